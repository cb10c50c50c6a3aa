// Web Mercator base map of MapCanvas: which tiles the camera wants, and the
// draw list built from what the tile store already holds, with coarser and
// finer tiles beneath missing ones and a short fade for arriving tiles.

#include "maps/canvas/mapcanvas.h"
#include "maps/tiles/maptilestore.h"

#include <QDateTime>
#include <cmath>

namespace {

constexpr int kMinimumLevel = 1;
constexpr int kMaximumLevel = 18;
constexpr double kFadeMilliseconds = 180.0;
// Added to margin tiles that lie outside the view, on top of their distance from its centre.
constexpr double kOutsidePenalty = 300.0;
constexpr double kPrefetchPriority = 600.0;

// Maps any column to 0..n-1, so the map repeats sideways. C++ keeps the sign of the dividend in %,
// hence the added n: for n = 8, column -1 gives (8 - 1) % 8 = 7 and column 8 gives 0.
int wrapColumn(int column, int n)
{
    return (n + column % n) % n;
}

} // namespace

// Nearest whole level, with halves rounded up: zoom 4.5 gives 5, while 0.3 rounds to 0 and is
// raised to 1.
int MapCanvas::tileLevel(double zoom)
{
    return std::clamp(int(std::lround(zoom)), kMinimumLevel, kMaximumLevel);
}

// Takes the unwrapped column, so repeated copies of the world land side by side instead of on top
// of each other. With a width of 800, a scale of 1024 and the centre at x = 0.5, column 2 of level
// 2 starts at 400 and is 256 wide.
QRectF MapCanvas::tileRect(int z, int column, int row) const
{
    const double s = scale();
    const double n = std::exp2(z);
    return { width() / 2.0 + (column / n - center.x()) * s, height() / 2.0 + (row / n - center.y()) * s, s / n, s / n };
}

// Appends nothing and returns false when the store does not hold the tile, which callers use to
// try another level. The empty last field is the mesh: MapRenderRoot draws an item without one as
// a square tile.
bool MapCanvas::addTile(const MapTiles::Key &key, const QRectF &target, const QRectF &source, double opacity)
{
    const MapTiles::Tile *tile = store ? store->tile(key) : nullptr;
    if (!tile)
        return false;
    drawList.append({ key.packed(), tile->image, target, source, opacity, {} });
    return true;
}

void MapCanvas::requestTiles()
{
    // Written as !(width > 0) so that a NaN size is turned away as well as zero and negative ones.
    if (!isVisible() || !(width() > 0.0) || !(height() > 0.0) || !store)
        return;
    store->request(this, tileRequests());
}

// The list may name a tile more than once: when the view is wider than the world, different
// columns wrap to one key, and level - 2 is collected by two of the passes below.
QList<MapTiles::Request> MapCanvas::tileRequests() const
{
    if (!isVisible() || !(width() > 0.0) || !(height() > 0.0))
        return {};
    if (!m_projection.isWebMercator())
        return projectedTileRequests();
    const int level = tileLevel(m_zoom);
    const double s = scale();
    QList<MapTiles::Request> requests;

    // Collects the tiles of level z in view plus a margin. Rows stop at the poles, but columns run
    // on past the date line and are wrapped only in the key, so the distance to the centre is
    // measured to the copy actually in view.
    const auto collectTiles = [&](int z, int margin, double base) {
        const int n = 1 << z;
        const double worldLeft = (0.0 - width() / 2.0) / s + center.x();
        const double worldRight = (width() - width() / 2.0) / s + center.x();
        const double worldTop = (0.0 - height() / 2.0) / s + center.y();
        const double worldBottom = (height() - height() / 2.0) / s + center.y();
        // A plain int() would cut towards zero and turn -0.3 into column 0 instead of -1, losing
        // the tile at the left edge.
        const int left = int(std::floor(worldLeft * n));
        const int right = int(std::floor(worldRight * n));
        const int top = int(std::floor(worldTop * n));
        const int bottom = int(std::floor(worldBottom * n));
        const double cx = n * center.x();
        const double cy = n * center.y();
        for (int row = std::max(top - margin, 0); row <= std::min(bottom + margin, n - 1); ++row) {
            for (int column = left - margin; column <= right + margin; ++column) {
                double priority = base + std::hypot(column + 0.5 - cx, row + 0.5 - cy);
                if (column < left || column > right || row < top || row > bottom)
                    priority += kOutsidePenalty;
                requests.append({ { z, wrapColumn(column, n), row, m_imagery }, priority });
            }
        }
    };

    // With nothing drawn yet, tiles two levels up get the lowest numbers, because one of them
    // covers 16 tiles of the wanted level. Otherwise they get 120, the same base the loop below
    // gives them.
    if (level > 2)
        collectTiles(level - 2, 0, drawList.isEmpty() ? -100.0 : 120.0);
    collectTiles(level, 1, 0.0);
    // The base grows by 10 a level: from level 10, level 9 gets 110 and level 1 gets 190.
    for (int z = level - 1; z >= 1; --z)
        collectTiles(z, 0, 10.0 * (level - z) + 100.0);

    // Only while the camera rests: the 3 by 3 block around the centre one level finer, for a
    // likely zoom in. The level check keeps level + 1 within the maximum.
    if (!m_dragging && !zoomAnimating && !settleTimer.isActive() && level < kMaximumLevel) {
        const int c = 1 << (level + 1);
        const int column0 = int(c * center.x());
        const int row0 = int(c * center.y());
        for (int row = std::max(row0 - 1, 0); row <= std::min(row0 + 1, c - 1); ++row)
            for (int column = column0 - 1; column <= column0 + 1; ++column)
                requests.append({ { level + 1, wrapColumn(column, c), row, m_imagery }, kPrefetchPriority });
    }
    return requests;
}

void MapCanvas::prepareTiles()
{
    if (!isVisible() || !(width() > 0.0) || !(height() > 0.0))
        return;
    if (!m_projection.isWebMercator()) {
        prepareProjectedTiles();
        return;
    }
    // Both states must be read before the list is cleared and the imagery possibly switched, since
    // finishPrepare compares them with the new ones.
    const bool hadMap = !drawList.isEmpty();
    const bool wasSwitching = switchingMap();
    drawList.clear();
    fading = false;

    const int level = tileLevel(m_zoom);
    const int n = 1 << level;
    const QPointF topLeft = worldAt({ 0.0, 0.0 }) * n;
    const QPointF bottomRight = worldAt({ width(), height() }) * n;
    const int left = int(std::floor(topLeft.x()));
    const int right = int(std::floor(bottomRight.x()));
    const int top = std::max(int(std::floor(topLeft.y())), 0);
    const int bottom = std::min(int(std::floor(bottomRight.y())), n - 1);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    // The old imagery stays on screen until each tile in view is held in the new one, so a switch
    // never shows a half-filled mixture. Without a store the switch waits.
    if (displayedImagery != m_imagery) {
        bool complete = true;
        for (int row = top; row <= bottom && complete; ++row)
            for (int column = left; column <= right && complete; ++column)
                complete = store && store->tile({ level, wrapColumn(column, n), row, m_imagery });
        if (complete)
            displayedImagery = m_imagery;
    }

    const QRectF wholeImage(0.0, 0.0, MapTiles::tileSize, MapTiles::tileSize);
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            const int x = wrapColumn(column, n);
            const MapTiles::Key key { level, x, row, displayedImagery };
            const MapTiles::Tile *tile = store ? store->tile(key) : nullptr;
            // The tile pointer is only good until the store next changes its
            // cache, which reading other tiles may do: keep what is needed.
            const bool present = tile != nullptr;
            // Opacity by age: a tile loaded 90 ms ago gets 0.5, and from 180 ms on it is opaque.
            const double alpha = present ? std::clamp((now - tile->loadedAt) / kFadeMilliseconds, 0.0, 1.0) : 0.0;
            bool covered = false;
            if (!present || alpha < 1.0) {
                // Looks for the nearest coarser tile and cuts out the part under this one. At
                // level 5, tile (13, 6) finds in level 3 (f = 4) the tile (3, 1), and the source
                // starts one side across and two down.
                for (int m = level - 1; m >= 1; --m) {
                    const int f = 1 << (level - m);
                    const double side = double(MapTiles::tileSize) / f;
                    const QRectF source(side * (x % f), side * (row % f), side, side);
                    if (addTile({ m, x / f, row / f, displayedImagery }, tileRect(level, column, row), source, 1.0)) {
                        covered = true;
                        break;
                    }
                }
                // Finer tiles go over the coarse one, level + 2 before level + 1 so that the
                // nearer level ends on top. The addTile call stands left of && so that it still
                // runs after a miss and draws whatever is held; only a full set counts as cover.
                for (int d = 2; d >= 1; --d) {
                    if (level + d > kMaximumLevel)
                        continue;
                    const int count = 1 << d;
                    bool all = true;
                    for (int j = 0; j < count; ++j)
                        for (int i = 0; i < count; ++i)
                            all = addTile({ level + d, x * count + i, row * count + j, displayedImagery },
                                      tileRect(level + d, column * count + i, row * count + j), wholeImage, 1.0)
                                && all;
                    if (all)
                        covered = true;
                }
            }
            if (present) {
                addTile(key, tileRect(level, column, row), wholeImage, covered ? alpha : 1.0);
                if (covered && alpha < 1.0)
                    fading = true;
            }
        }
    }
    finishPrepare(hadMap, wasSwitching);
}

// Last step of a prepare: keeps the timers going, reports a changed state and schedules the
// repaint that hands the list to updatePaintNode.
void MapCanvas::finishPrepare(bool hadMap, bool wasSwitching)
{
    if (fading && !animationTimer.isActive()) {
        lastTick = clock.elapsed();
        animationTimer.start();
    }
    // A running timer is left alone, because starting it again would push the request back with
    // each prepare during a long movement.
    if (!requestTimer.isActive())
        requestTimer.start();
    if (hadMap != hasMap() || wasSwitching != switchingMap())
        emit statusChanged();
    update();
}
