/*
 * Shortens text of any length to a fixed-size name.
 */
#include "common/shorthash.h"

#include <QCryptographicHash>

namespace tessary {

QString shortHash(const QString &text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
    // 32 digits are half the digest, 128 bits.
    return QString::fromLatin1(digest.left(32));
}

} // namespace tessary
