#pragma once

#include <QImage>
#include <QList>
#include <QtGlobal>

// The value types shared by the map canvas and the web tile store: the key of
// one web tile, a wanted tile with its urgency, and a decoded tile.
class MapTiles
{
public:
    // One 256 x 256 web tile of the Web Mercator grid: level z has 2^z x 2^z
    // tiles, column 0 at longitude -180 and row 0 at the north edge. `imagery`
    // selects the imagery map instead of the vector map.
    struct Key
    {
        int z = 0;
        int x = 0;
        int y = 0;
        bool imagery = false;

        // imagery in bit 63, z in bits 58-62, x in bits 29-57, y in bits 0-28;
        // the packed form keys every hash and cache of tiles.
        quint64 packed() const;
        static Key fromPacked(quint64 packed);

        friend bool operator==(const Key &, const Key &) = default;
    };

    // One wanted tile; lower priorities are more urgent. A key may appear more
    // than once in a list: the store keeps its lowest priority.
    struct Request
    {
        Key key;
        double priority = 0.0;
    };

    // One decoded tile: a 256 x 256 image in 32-bit RGB (null when the tile
    // could not be composed) and the time in milliseconds since the epoch at
    // which it entered the store's cache (0 before).
    struct Tile
    {
        QImage image;
        qint64 loadedAt = 0;
    };

    // The side of a web tile in pixels.
    static constexpr int tileSize = 256;
};
