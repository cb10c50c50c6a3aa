#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// Checks of the pictures a symbol source may carry. Symbol pictures arrive
// from users' files and symbol packs and are drawn by worker threads, so only
// a plain static SVG subset and small PNG pictures are admitted.
// Nothing here throws; everything may run on any thread (the picture cache
// is per thread).
namespace tessary::spatial {

// True when `svg` is an acceptable symbol SVG: 1 to 500,000 bytes; no DOCTYPE,
// entity or processing instruction; only whitelisted elements and attributes
// (no text, pictures, scripts, styles, reuse, links, animation, filters,
// masks or clip paths); an "svg" root; references only of the form
// "url(#id)"; at most 2048 elements, 32 levels and 64,000 characters of path
// data; and a picture the Qt SVG renderer accepts with a non-empty view box.
// Otherwise false with `error` = "invalid_symbol_svg".
bool validateSymbolSvg(const QByteArray &svg, QString &error);

// Decodes picture bytes, or answers a null picture. `strict` is the mode of
// stored image sources: PNG only, at most 1024 pixels a side and 1,048,576
// pixels. Otherwise (imported files) PNG, JPEG, BMP or WebP of at most 8192
// pixels a side and 16,777,216 pixels. The announced size is checked before
// any pixel is read; the recorded orientation is applied; larger pictures are
// scaled to fit 1024 x 1024.
QImage decodeSymbolImage(const QByteArray &bytes, bool strict);

// The picture of an image source's Base64 "data" (strict mode), or a null
// picture. Served from a cache of the calling thread (16 MiB, least recently
// used first out) keyed by the SHA-256 of the text.
QImage decodeImageSource(const QString &data);

// True when decodeImageSource(data) is not null. Otherwise false with `error`
// = "invalid_symbol_image".
bool validateImageSource(const QString &data, QString &error);

// Turns a local SVG or picture file of at most 8 MiB into a symbol source:
// {"kind": "svg", "name", "svg"} after the SVG check, or {"kind": "image",
// "name", "data"} holding the picture re-encoded as PNG (at most 1 MiB). On
// failure `source` is untouched and `error` is "symbol_file_error",
// "invalid_symbol_svg" or "invalid_symbol_image". Reads synchronously.
bool importSymbolFile(const QUrl &file, QVariantMap &source, QString &error);

} // namespace tessary::spatial
