#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <memory>

namespace tessary::spatial {

class SpatialSource;

// One tile job of the source tile scene: which source, in which display
// coordinate system, at which zoom level, column and row.
struct SourceTileRequest
{
    std::shared_ptr<const SpatialSource> source;
    QString crs;
    bool allowApproximate = false;
    int z = 0;
    int x = 0;
    int y = 0;

    // The tile's square in world coordinates (the map's width spans 0 to 1).
    QRectF worldRect() const
    {
        const double size = 1.0 / double(qint64(1) << z);
        return QRectF(x * size, y * size, size, size);
    }
};

// The answer of a tile job: a 272 x 272 image (the tile and 8 pixels of
// margin on every side at 256 pixels per tile), or the error text.
struct SourceTileResult
{
    QImage image;
    QString error;
    qint64 milliseconds = 0;
    qint64 count = 0;
    bool diskHit = false;
    bool overview = false;
};

} // namespace tessary::spatial
