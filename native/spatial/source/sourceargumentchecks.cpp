/*
 * Matches a text encoding name against a fixed list; the comparison is exact, so "utf-8" is
 * refused.
 */
#include "spatial/source/sourceargumentchecks.h"

#include <QMetaType>
#include <QStringList>

namespace tessary::spatial {

bool isSourceEncoding(const QString &encoding)
{
    static const QStringList encodings { QStringLiteral("UTF-8"), QStringLiteral("GB18030"), QStringLiteral("CP936"),
        QStringLiteral("BIG5") };
    return encodings.contains(encoding);
}

} // namespace tessary::spatial
