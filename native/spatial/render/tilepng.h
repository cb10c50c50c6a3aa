#pragma once

#include <QByteArray>
#include <QImage>

namespace tessary::spatial {

// Encodes a tile image as PNG for the tile file: 8-bit RGBA rows without
// filtering, deflated at zlib's fastest level, with the image's text entries
// as tEXt chunks (Latin-1 keys and values). Any PNG reader, QImage's
// included, reads it back to the same pixels and texts. QImage's own writer
// spent more time choosing row filters and compressing than the tile took
// to draw. Returns an empty array for a null image. Thread-safe.
QByteArray encodeTilePng(const QImage &image);

} // namespace tessary::spatial
