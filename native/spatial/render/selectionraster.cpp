/*
 * Paints the selected features as a transparent overlay for one map view. Ids are first resolved
 * to nodes with their effective style, then joined to the nodes the request brings along, and each
 * geometry is projected into logical pixels around the view's centre. Features with a visible
 * symbol image style are drawn by the symbol renderer, others as yellow discs or outlines. A
 * cancel leaves the loops early, and the end of renderSelection() then answers the error in place
 * of a partial image.
 */
#include "spatial/render/selectionraster.h"
#include "spatial/render/tilepools.h"

#include "maps/crs/displayprojection.h"
#include "maps/crs/pathprojection.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/render/vectorstylebatch.h"
#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbolrenderer.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <cmath>

namespace tessary::spatial {

namespace {

const QString kCanceled = QStringLiteral("canceled");

bool canceled(const std::shared_ptr<SourceTaskControl> &control)
{
    return control && control->canceled.load();
}

// A feature of `ids` with its effective style, or nothing when it must not be
// drawn (gone, hidden, constructed, not in a visible source-backed layer).
bool resolveFeature(const SelectionRasterRequest &request, const QString &id, SpatialNode &out)
{
    // Features, layers and groups share this one table, keyed by id.
    const auto feature = request.lookups.find(id);
    if (feature == request.lookups.end())
        return false;
    const SpatialNode &node = feature.value();
    if (!node.geometry || !node.visible || !node.construction.isEmpty())
        return false;
    const auto layer = request.lookups.find(node.parentId);
    if (layer == request.lookups.end() || !layer.value().source || !layer.value().visible)
        return false;
    const auto group = request.lookups.find(layer.value().parentId);
    // A layer without a known group still counts as visible, whereas a feature without a known
    // layer was refused above.
    if (group != request.lookups.end() && !group.value().visible)
        return false;
    out = node;
    // Style and symbol visibility come from the same owner, so a feature that inherits never mixes
    // its own values with those of its layer.
    const SpatialNode &styleOwner = node.inheritStyle ? layer.value() : node;
    out.style = styleOwner.style;
    if (out.style.isEmpty())
        out.style = defaultGeometryStyle(geometryTypeName(node.geometryType));
    out.symbolVisible = styleOwner.symbolVisible;
    return true;
}

} // namespace

QThreadPool *selectionRasterPool()
{
    // Created by the first call, with concurrent first calls waiting for it, and shared by later
    // ones.
    static QThreadPool *const pool = newPaintingPool(1, false);
    return pool;
}

SelectionRasterResult renderSelection(
    const SelectionRasterRequest &request, const std::shared_ptr<SourceTaskControl> &control)
{
    SelectionRasterResult result;
    if (canceled(control)) {
        result.error = kCanceled;
        return result;
    }
    QElapsedTimer timer;
    timer.start();
    const auto finish = [&]() {
        result.milliseconds = double(timer.nsecsElapsed()) / 1e6;
        return result;
    };
    DisplayProjection projection;
    QString error;
    if (!projection.setCrs(request.crs, request.allowApproximate, &error)) {
        result.error = error;
        return finish();
    }
    const double width = request.size.width();
    const double height = request.size.height();
    // The negated comparisons also refuse NaN. The result then carries neither an image nor an
    // error.
    if (!(width > 0.0) || !(height > 0.0) || !std::isfinite(request.devicePixelRatio)
        || !(request.devicePixelRatio > 0.0))
        return finish();
    // Lowers the pixel ratio until the longer side has at most 4096 pixels and the image at most
    // 4,194,304. For 3000 x 2000 at ratio 2 the limits are about 1.365 and 0.836, so the smallest
    // wins and the image becomes 2508 x 1672.
    const double ratio = std::min({ request.devicePixelRatio, 4096.0 / std::max(width, height),
        std::sqrt(4194304.0 / (width * height)) });
    QImage image(std::max(1, int(width * ratio)), std::max(1, int(height * ratio)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        result.error = QStringLiteral("selection_raster_allocation_failed");
        return finish();
    }
    // Set before the painter is created, so that all drawing below works in the request's logical
    // units whatever ratio was chosen.
    image.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents, which would show through wherever nothing is drawn.
    image.fill(Qt::transparent);

    // Logical pixels across the whole world: 2048 at zoom 3.
    const double scale = std::pow(2.0, request.zoom) * 256.0;
    const QPointF centreWorld = projection.toWorld(request.centre);
    const bool wraps = projection.wrapsLongitude();
    const auto map = [&](const QPointF &lonLat) {
        const QPointF w = projection.toWorld(lonLat);
        double dx = w.x() - centreWorld.x();
        // Picks the copy of the point nearest to the centre. With the centre at 0.98 and a point
        // at 0.01, dx is -0.97 and becomes 0.03, just right of the centre instead of almost a
        // world to the left.
        if (wraps)
            dx -= std::round(dx);
        return QPointF(width / 2.0 + dx * scale, height / 2.0 + (w.y() - centreWorld.y()) * scale);
    };
    const QRectF imageRect(0, 0, width, height);
    const QRectF extent = projection.extent();
    const bool webMercator = projection.isWebMercator();

    // These nodes bypass resolveFeature() and keep the style they came with; the exclusion test in
    // the drawing loop covers them too.
    QList<SpatialNode> features = request.nodes;
    for (const QString &id : request.ids) {
        if (canceled(control))
            break;
        if (request.excluded.contains(id))
            continue;
        SpatialNode node;
        if (resolveFeature(request, id, node))
            features.append(std::move(node));
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor yellow(QStringLiteral("#ffff00"));
    QPen pen(yellow, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const auto drawSymbolImage = [&](const QVariantMap &style, const QPainterPath &path) {
        const SymbolImage symbol = renderSymbolImage(style, path, imageRect, ratio, true);
        if (!symbol.image.isNull())
            painter.drawImage(symbol.topLeft, symbol.image);
    };
    for (const SpatialNode &feature : std::as_const(features)) {
        if (canceled(control))
            break;
        if (request.excluded.contains(feature.id))
            continue;
        const bool symbol = isSymbolImageStyle(feature.style) && feature.symbolVisible;
        const SourceGeometry geometry = nodeGeometry(feature, false);
        const bool polygon = feature.geometryType == GeometryPolygon;
        QPainterPath path;
        // Lets inner rings cut holes when the symbol renderer fills the path. The plain outline
        // has no brush and is not affected.
        path.setFillRule(Qt::OddEvenFill);
        // The break below leaves only the loop over parts, so this flag carries the cancel on to
        // the loop over features.
        bool stop = false;
        for (const QList<QPointF> &part : geometry.parts) {
            if (canceled(control)) {
                stop = true;
                break;
            }
            if (feature.geometryType == GeometryPoint) {
                const double size = feature.style.value(QStringLiteral("style"))
                                        .toMap()
                                        .value(QStringLiteral("size"), 10.0)
                                        .toDouble();
                // The disc reaches one unit beyond half the symbol's size: the default size 10
                // gives a radius of 6.
                const double r = size * 0.5 + 1.0;
                for (const QPointF &lonLat : part) {
                    if (!webMercator && !extent.contains(lonLat))
                        continue;
                    const QPointF p = map(lonLat);
                    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                        continue;
                    if (symbol) {
                        QPainterPath single;
                        single.moveTo(p);
                        drawSymbolImage(feature.style, single);
                    } else if (imageRect.adjusted(-r, -r, r, r).contains(p)) {
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(yellow);
                        painter.drawEllipse(p, r, r);
                    }
                }
                // Points are painted at once and add nothing to path, so the empty-path test after
                // the loop skips them.
                continue;
            }
            const QList<QList<QPointF>> pieces = projectDisplayPath(part, polygon, extent, webMercator, map);
            for (const QList<QPointF> &piece : pieces) {
                if (piece.isEmpty())
                    continue;
                path.moveTo(piece.first());
                QPointF last = piece.first();
                for (qsizetype i = 1; i < piece.size(); ++i) {
                    const QPointF &p = piece.at(i);
                    const QPointF d = p - last;
                    // Drops vertices less than a quarter unit from the last one kept (0.0625 is
                    // 0.25 squared). From x = 0, the vertices at 0.1 and 0.2 go and 0.3 stays.
                    // Measuring from the kept vertex stops small steps from adding up unnoticed.
                    // The final vertex and pieces of fewer than four points are kept whole.
                    if (i == piece.size() - 1 || piece.size() < 4 || d.x() * d.x() + d.y() * d.y() >= 0.0625) {
                        path.lineTo(p);
                        last = p;
                    }
                }
                if (polygon)
                    path.closeSubpath();
            }
        }
        if (stop)
            break;
        if (path.isEmpty())
            continue;
        if (symbol) {
            drawSymbolImage(feature.style, path);
        } else {
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
    }
    // Ended before the image is handed over, since copying a QImage that is still being painted on
    // makes a deep copy.
    painter.end();
    if (canceled(control)) {
        result.error = kCanceled;
        return finish();
    }
    result.image = image;
    return finish();
}

} // namespace tessary::spatial
