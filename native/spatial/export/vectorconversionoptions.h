#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The conversion of a local vector file into another format and coordinate
// system: its table of output formats, the local paths it accepts and the
// check of its options, which the document runs before it starts a
// conversion job. Free functions without state, callable from any thread.

// The eight output formats in table order, each a map of "id", "label",
// "suffix", "driver", "description" and, only where true, "multiLayer" and
// "wgs84Only". A new copy on every call.
QVariantList conversionFormats();
// The format whose "id" is exactly `id`, or an empty map.
QVariantMap conversionFormat(const QString &id);

// The cleaned absolute local path of a path or local file URL; the empty
// text for a relative path, another scheme, an empty text, or a path that is
// not a plain local file (control characters, GDAL virtual files).
QString absoluteLocalPath(const QString &pathOrUrl);

// The Chinese sentence for the first invalid option, or the empty text. With
// `inspect` only the source and the layer page are checked.
QString validateConversionOptions(const QVariantMap &options, bool inspect);

} // namespace tessary::spatial
