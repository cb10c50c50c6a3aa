/*
 * Defines the constants the header declares extern, so each has one object for the whole program.
 */
#include "common/processconstants.h"

namespace tessary {

const QString reservedNameField = QStringLiteral("KVR_NAME");
// Repeats reservedNameField's text after "attr:"; the two must change together.
const QString reservedNameAttributeKey = QStringLiteral("attr:KVR_NAME");
const QString nameSourceFieldKey = QStringLiteral("nameSourceField");
const QByteArray webTileUserAgent = QByteArrayLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/132.0.0.0 Safari/537.36 Tessary/0.1");

} // namespace tessary
