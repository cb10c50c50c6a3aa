/*
 * Packs a tile key into one 64-bit number and back. The masks cut each field to its width, so the
 * round trip holds for z from 0 to 31 and for x and y from 0 to 2^29 - 1.
 */
#include "maps/tiles/maptiles.h"

namespace {

constexpr quint64 kRowMask = (quint64(1) << 29) - 1;
constexpr quint64 kColumnMask = (quint64(1) << 29) - 1;
constexpr quint64 kZoomMask = (quint64(1) << 5) - 1;

} // namespace

// For z 1, x 1, y 0 without imagery the result is 2^58 + 2^29.
quint64 MapTiles::Key::packed() const
{
    return (imagery ? quint64(1) << 63 : 0) | ((quint64(z) & kZoomMask) << 58) | ((quint64(x) & kColumnMask) << 29)
        | (quint64(y) & kRowMask);
}

MapTiles::Key MapTiles::Key::fromPacked(quint64 packed)
{
    Key key;
    key.imagery = (packed >> 63) != 0;
    key.z = int((packed >> 58) & kZoomMask);
    key.x = int((packed >> 29) & kColumnMask);
    key.y = int(packed & kRowMask);
    return key;
}
