#pragma once

#include <QByteArray>
#include <QString>

// Checks of the pictures a symbol source may carry. Symbol pictures arrive
// from users' files and symbol packs and are drawn by worker threads, so only
// a plain static SVG subset and small PNG pictures are admitted.
// Both checks use only local objects, never throw and may run on any thread.
namespace tessary::spatial {

// True when `svg` is an acceptable symbol SVG: 1 to 500,000 bytes; no DOCTYPE,
// entity or processing instruction; only whitelisted elements and attributes
// (no text, pictures, scripts, styles, reuse, links, animation, filters,
// masks or clip paths); an "svg" root; references only of the form
// "url(#id)"; at most 2048 elements, 32 levels and 64,000 characters of path
// data; and a picture the Qt SVG renderer accepts with a non-empty view box.
// Otherwise false with `error` = "invalid_symbol_svg".
bool validateSymbolSvg(const QByteArray &svg, QString &error);

// True when `data` is standard Base64 of a PNG picture of at most 1 MiB and
// 1024 pixels a side (1,048,576 pixels in all) that decodes. Otherwise false
// with `error` = "invalid_symbol_image".
bool validateImageSource(const QString &data, QString &error);

} // namespace tessary::spatial
