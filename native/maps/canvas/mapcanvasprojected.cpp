// The base map of MapCanvas in display projections other than Web Mercator:
// the Web Mercator tiles are warped through triangle meshes that follow the
// projection, cached per tile slot while the view stays put.

#include "maps/canvas/mapcanvas.h"
#include "maps/canvas/mapcanvasmath_p.h"
#include "maps/tiles/maptilestore.h"

#include <QSet>
#include <QtMath>
#include <cmath>

using mapcanvasmath::mercatorWorldY;
using mapcanvasmath::sameValue;
using tessary::spatial::isFinitePoint;
using tessary::spatial::worldToLonLat;

namespace {

// Picks the Web Mercator tiles that cover the view and bends their images into the display
// projection. prepareProjectedTiles() takes a level and range from projectedTileRange(), finds an
// image for each slot through addProjectedTile(), and fills drawList with meshes from
// projectedTileMesh(). projectedTileRequests() asks for the same range and its ancestors, whose
// images stand in while sharper ones are absent. meshCache is keyed by slot and holds item pixels,
// so it is valid for one centre, zoom and item size only.
constexpr int kMaximumProjectedTiles = 96;
// Equals 4096 quads of 6 vertices, one whole tile split to depth 6 (64 by 64). Since it is a
// multiple of 6, the mesh ends exactly at the limit.
constexpr int kMaximumMeshVertices = 24576;
constexpr int kMaximumDepth = 6;
constexpr int kAlwaysSplitDepth = 2;
constexpr double kSplitError = 0.5; // pixels
constexpr double kKeepError = 1.0; // pixels

double distance(const QPointF &a, const QPointF &b)
{
    // A midpoint that cannot be projected becomes an infinite error, which forces a split and
    // finally rejects the quad. A NaN would make the comparisons in std::max unreliable.
    const double d = std::hypot(a.x() - b.x(), a.y() - b.y());
    return std::isfinite(d) ? d : INFINITY;
}

QPointF middle(const QPointF &a, const QPointF &b)
{
    return (a + b) / 2.0;
}

} // namespace

// Starts at the level suited to the zoom and goes coarser until the range fits the tile limit: 16
// by 8 tiles are 128, too many, while one level up leaves about 32. Level 1 is accepted whatever
// its count.
std::pair<int, QRect> MapCanvas::projectedTileRange() const
{
    const QRectF seen = visibleExtent(QRectF(0.0, 0.0, width(), height()));
    int z = tileLevel(m_zoom);
    QRect range;
    while (true) {
        const int n = 1 << z;
        const auto clampIndex = [n](double value) {
            // Converting a non-finite value to int is undefined. Positive infinity goes to the
            // last index, NaN and negative infinity to 0.
            if (!std::isfinite(value))
                return value > 0 ? n - 1 : 0;
            return int(std::clamp(std::floor(value), 0.0, double(n - 1)));
        };
        const int left = clampIndex((seen.left() + 180.0) / 360.0 * n);
        const int right = clampIndex((seen.right() + 180.0) / 360.0 * n);
        // The extent's bottom is its north edge, while Mercator y and tile rows grow southwards,
        // so bottom gives the first row.
        const int top = clampIndex(mercatorWorldY(seen.bottom()) * n);
        const int bottom = clampIndex(mercatorWorldY(seen.top()) * n);
        range = QRect(QPoint(left, top), QPoint(right, bottom));
        if (qint64(range.width()) * range.height() <= kMaximumProjectedTiles || z <= 1)
            break;
        --z;
    }
    return { z, range };
}

QList<MapTiles::Request> MapCanvas::projectedTileRequests() const
{
    const auto [level, range] = projectedTileRange();
    QList<MapTiles::Request> requests;
    QSet<quint64> seen;
    for (int m = level; m >= 1; --m) {
        const int f = 1 << (level - m);
        const double priority = m == level ? 0.0 : 10.0 * (level - m) + 100.0;
        // Dividing both ends of the range by f gives the ancestors: columns 17 to 20 become 8 to
        // 10 one level up.
        for (int row = range.top() / f; row <= range.bottom() / f; ++row) {
            for (int column = range.left() / f; column <= range.right() / f; ++column) {
                const MapTiles::Key key { m, column, row, m_imagery };
                if (!seen.contains(key.packed())) {
                    seen.insert(key.packed());
                    requests.append({ key, priority });
                }
            }
        }
    }
    return requests;
}

void MapCanvas::prepareProjectedTiles()
{
    // Both values are taken before the list and displayedImagery change, since finishPrepare()
    // needs the state from before.
    const bool hadMap = !drawList.isEmpty();
    const bool wasSwitching = switchingMap();
    drawList.clear();
    fading = false;

    const QSizeF size(width(), height());
    if (!sameValue(center.x(), meshCenter.x()) || !sameValue(center.y(), meshCenter.y()) || m_zoom != meshZoom
        || !sameValue(size.width(), meshSize.width()) || !sameValue(size.height(), meshSize.height())) {
        meshCache.clear();
        meshCenter = center;
        meshZoom = m_zoom;
        meshSize = size;
    }

    const auto [level, range] = projectedTileRange();
    // The old kind of map stays on screen until every slot of the new kind has its image at this
    // level, so the two are not mixed. Without a store the switch waits.
    if (displayedImagery != m_imagery) {
        bool complete = true;
        for (int row = range.top(); row <= range.bottom() && complete; ++row)
            for (int column = range.left(); column <= range.right() && complete; ++column)
                complete = store && store->tile({ level, column, row, m_imagery });
        if (range.isEmpty() || complete) {
            displayedImagery = m_imagery;
            meshCache.clear();
        }
    }

    for (int row = range.top(); row <= range.bottom(); ++row) {
        for (int column = range.left(); column <= range.right(); ++column) {
            const MapTiles::Key slot { level, column, row, displayedImagery };
            if (addProjectedTile(slot, slot))
                continue;
            // Nearest ancestor first, so the sharpest image present is used: column 21 at level 5
            // tries column 10 at level 4, then 5 at level 3.
            for (int m = level - 1; m >= 1; --m) {
                const int f = 1 << (level - m);
                if (addProjectedTile(slot, { m, column / f, row / f, displayedImagery }))
                    break;
            }
        }
    }
    finishPrepare(hadMap, wasSwitching);
}

// The slot says where to draw, the source whose image to use: the same tile or an ancestor. False
// means only that the source has no image; a slot with nothing to draw answers true, which ends
// the search through its ancestors.
bool MapCanvas::addProjectedTile(const MapTiles::Key &slot, const MapTiles::Key &source)
{
    const MapTiles::Tile *tile = store ? store->tile(source) : nullptr;
    if (!tile)
        return false;
    const QImage image = tile->image;
    auto it = meshCache.find(slot.packed());
    // Empty meshes are cached too, so a slot that yields no triangles is not subdivided again
    // while the view rests.
    if (it == meshCache.end())
        it = meshCache.insert(slot.packed(), projectedTileMesh(slot));
    if (it->isEmpty())
        return true;
    // A copy, because the cached mesh must keep the slot's own 0..1 texture coordinates for a
    // later, sharper source.
    QList<TextureVertex> mesh = *it;
    const int b = 1 << (slot.z - source.z);
    if (b > 1) {
        for (TextureVertex &vertex : mesh) {
            // Narrows the coordinates to the slot's part of the ancestor image. With slot x 21 and
            // a source two levels up, b is 4 and 21 % 4 is 1, so u runs from 0.25 to 0.5.
            vertex.u = ((slot.x % b) + vertex.u) / b;
            vertex.v = ((slot.y % b) + vertex.v) / b;
        }
    }
    drawList.append({ source.packed(), image, {}, {}, 1.0, mesh });
    return true;
}

// Cuts the slot to the projection's extent, then splits it into quads until straight edges follow
// the projection closely enough. Positions depend on the current camera. The result is empty where
// slot and extent do not overlap.
QList<MapCanvas::TextureVertex> MapCanvas::projectedTileMesh(const MapTiles::Key &key) const
{
    const double n = std::exp2(key.z);
    const QRectF area = m_projection.extent();
    const QRectF areaWorld(QPointF((area.left() + 180.0) / 360.0, mercatorWorldY(area.bottom())),
        QPointF((area.right() + 180.0) / 360.0, mercatorWorldY(area.top())));
    const QRectF cell = QRectF(key.x / n, key.y / n, 1.0 / n, 1.0 / n).intersected(areaWorld);
    QList<TextureVertex> mesh;
    if (cell.isEmpty())
        return mesh;

    const QRectF clip(-2.0, -2.0, width() + 4.0, height() + 4.0);
    const double s = scale();
    const QPointF half(width() / 2.0, height() / 2.0);
    const bool wraps = m_projection.wrapsLongitude();

    struct Corner
    {
        QPointF position;
        TextureVertex vertex;
    };
    const auto project = [&](const QPointF &q, int copy) -> Corner {
        const QPointF lonLat = worldToLonLat(q);
        QPointF position;
        if (wraps) {
            const QPointF w = m_projection.toWorld(lonLat);
            // A wrapping map can show the same place more than once, so each copy is placed by
            // shifting it whole world widths.
            position = QPointF((w.x() - center.x() - copy) * s + half.x(), (w.y() - center.y()) * s + half.y());
        } else {
            position = positionForCoordinate(lonLat);
        }
        // Texture coordinates refer to the whole tile even when the cell was cropped: with n 4 and
        // key.x 2, a world x of 0.625 gives u 0.5.
        return { position, { position.x(), position.y(), q.x() * n - key.x, q.y() * n - key.y } };
    };

    const std::function<void(const QRectF &, int, int)> subdivide = [&](const QRectF &r, int depth, int copy) {
        const Corner topLeft = project(r.topLeft(), copy);
        const Corner topRight = project(r.topRight(), copy);
        const Corner bottomLeft = project(r.bottomLeft(), copy);
        const Corner bottomRight = project(r.bottomRight(), copy);
        const Corner middlePoint = project(r.center(), copy);
        // One corner or centre without a position drops the whole quad, with no further split.
        for (const Corner *c : { &topLeft, &topRight, &bottomLeft, &bottomRight, &middlePoint })
            if (!isFinitePoint(c->position))
                return;
        const QPointF top = project(QPointF(r.center().x(), r.top()), copy).position;
        const QPointF bottom = project(QPointF(r.center().x(), r.bottom()), copy).position;
        const QPointF left = project(QPointF(r.left(), r.center().y()), copy).position;
        const QPointF right = project(QPointF(r.right(), r.center().y()), copy).position;
        // The centre is compared with the middle of the top-right to bottom-left diagonal because
        // the two triangles below meet along it. The other terms measure how far each edge bends
        // away from a straight line.
        const double error = std::max({ distance(middlePoint.position, middle(topRight.position, bottomLeft.position)),
            distance(top, middle(topLeft.position, topRight.position)),
            distance(bottom, middle(bottomLeft.position, bottomRight.position)),
            distance(left, middle(topLeft.position, bottomLeft.position)),
            distance(right, middle(topRight.position, bottomRight.position)) });

        // The first two splits happen regardless of the error, since a bend that is symmetric
        // about the sampled points can look flat on a large quad.
        if (depth < kMaximumDepth && (depth < kAlwaysSplitDepth || error > kSplitError)) {
            const double w = r.width() / 2.0;
            const double h = r.height() / 2.0;
            subdivide(QRectF(r.left(), r.top(), w, h), depth + 1, copy);
            subdivide(QRectF(r.left() + w, r.top(), w, h), depth + 1, copy);
            subdivide(QRectF(r.left(), r.top() + h, w, h), depth + 1, copy);
            subdivide(QRectF(r.left() + w, r.top() + h, w, h), depth + 1, copy);
            return;
        }
        const double minX = std::min(
            { topLeft.position.x(), topRight.position.x(), bottomLeft.position.x(), bottomRight.position.x() });
        const double maxX = std::max(
            { topLeft.position.x(), topRight.position.x(), bottomLeft.position.x(), bottomRight.position.x() });
        const double minY = std::min(
            { topLeft.position.y(), topRight.position.y(), bottomLeft.position.y(), bottomRight.position.y() });
        const double maxY = std::max(
            { topLeft.position.y(), topRight.position.y(), bottomLeft.position.y(), bottomRight.position.y() });
        const bool meets = maxX >= clip.left() && minX <= clip.right() && maxY >= clip.top() && minY <= clip.bottom();
        // An error between 0.5 and 1 pixel is tolerated at the greatest depth. A larger one, as
        // where the projection tears neighbouring points apart, would smear the image across the
        // gap.
        if (error > kKeepError || mesh.size() >= kMaximumMeshVertices || !meets)
            return;
        mesh.append({ topLeft.vertex, topRight.vertex, bottomLeft.vertex, topRight.vertex, bottomRight.vertex,
            bottomLeft.vertex });
    };

    if (wraps) {
        // Finds the copy nearest the camera: a cell at 0.95 seen from 0.05 differs by 0.9, rounds
        // to 1 and lands 0.1 left of the centre. The neighbours on both sides cover wide views,
        // and quads off the screen are dropped by the clip test.
        const int k0 = int(std::nearbyint(m_projection.toWorld(worldToLonLat(cell.center())).x() - center.x()));
        for (int copy = k0 - 1; copy <= k0 + 1; ++copy)
            subdivide(cell, 0, copy);
    } else {
        subdivide(cell, 0, 0);
    }
    return mesh;
}
