// The drawing tool's plan: the request checked against the document and the
// view as they are now and turned into the map clicks a confirmed drawing
// will make, answered as a confirmation card. Nothing changes here; the
// feature is created later by the drawing tool the clicks drive.

#include "maps/canvas/mapcanvas.h"
#include "spatial/automation/hostkeys_p.h"
#include "spatial/automation/spatialaitoolhost.h"
#include "spatial/core/spatialnode.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editors/uiinputplan.h"
#include "spatial/geometry/areashape.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/geometry/sampleshapes.h"

#include <algorithm>

namespace tessary::spatial {

namespace {

// The test is a plain "less than" on each axis, so a view of exactly 160 by 160 passes and one of
// 400 by 159 is refused.
constexpr double kMinDrawingView = 160.0;

using hostkeys::key;

// A shape missing from the table gives an empty title, which would leave a gap in the card's
// summary. The caller has checked the shape before it asks.
QString shapeTitle(const QString &shape)
{
    static const QMap<QString, QString> titles { { key("point"), QStringLiteral("点") },
        { key("line"), QStringLiteral("折线") }, { key("polygon"), QStringLiteral("多边形") },
        { key("rectangle"), QStringLiteral("长方形") }, { key("star"), QStringLiteral("五角星") } };
    return titles.value(shape);
}

// Counts the points the request gives, not the corners of the finished shape: a rectangle is
// described by two points and constructArea makes its ring from them. An unknown shape passes
// here, so the shape has to be checked first.
bool rightPointCount(const QString &shape, qsizetype count)
{
    if (shape == QLatin1String("point"))
        return count == 1;
    if (shape == QLatin1String("rectangle"))
        return count == 2;
    if (shape == QLatin1String("line"))
        return count >= 2;
    if (shape == QLatin1String("polygon"))
        return count >= 3;
    return true; // a star keeps its sample points
}

} // namespace

// Runs the checks in a fixed order and answers the code of the first that fails, so moving a check
// changes which error the assistant sees. Even the successful answer has "ok" false: it carries
// "confirmation_required" and the click plan, because nothing has been drawn yet.
QVariantMap SpatialAiToolHost::planDrawFeature(const QVariantMap &arguments, qlonglong expectedRevision)
{
    const auto fail = [](const QString &code) { return errorResult(code); };
    if (!m_map || !m_document || m_map->width() < kMinDrawingView || m_map->height() < kMinDrawingView)
        return fail(key("map_unavailable"));
    // A negative revision means the caller expects none, and the check is skipped. The sign has to
    // be tested before the cast, since -1 as quint64 would become the largest value and never
    // match.
    if (expectedRevision >= 0 && quint64(expectedRevision) != m_document->revision())
        return fail(key("revision_conflict"));
    static const QStringList allowed { key("coordinateSpace"), key("coordinates"), key("layerId"), key("routeId"),
        key("shape") };
    // The first unknown key ends the loop, so with both "color" and "zoom" given the answer is
    // "invalid_drawing_argument:color".
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) { // ascending key order
        if (!allowed.contains(it.key()))
            return fail(key("invalid_drawing_argument:") + it.key());
    }

    const QVariant shapeValue = arguments.value(key("shape"));
    const QString shape = shapeValue.toString();
    // The type is tested as well because toString would also turn a number into text. An empty
    // sample list is what marks a shape as unknown, so a new shape needs sample points even if it
    // is meant to be drawn from given coordinates.
    if (shapeValue.typeId() != QMetaType::QString || sampleShapePoints(shape).isEmpty())
        return fail(key("invalid_drawing_shape"));
    // A star is clicked with the polygon tool. From here on `tool` serves the geometry and
    // availability checks and the plan, while `shape` still selects the sample points, the point
    // count and the title.
    const QString tool = shape == QLatin1String("star") ? key("polygon") : shape;

    const QVariant layerValue = arguments.value(key("layerId"));
    const QString layerId = layerValue.toString();
    // An id that is not a string is never looked up; it ends as "layer_not_found", just like an
    // unknown id or the id of a group or feature.
    const SpatialNode *layer
        = layerValue.typeId() == QMetaType::QString ? m_document->lookupNode(layerId) : nullptr;
    if (!layer || layer->kind != SpatialNode::Layer)
        return fail(key("layer_not_found"));
    if (!geometryTypeAccepts(layer->geometryType, geometryTypeForTool(tool)))
        return fail(key("incompatible_geometry"));
    // The plan does not switch layers: the layer named in the request must already be the active
    // one.
    if (m_document->activeLayerSummary().toMap().value(key("id")).toString() != layerId)
        return fail(key("drawing_layer_not_active"));
    if (!m_document->canUseTool(tool) || !layer->visible || layer->checkState == SpatialNode::Unchecked)
        return fail(key("tool_unavailable"));
    const QString layerName = layer->name; // the node pointer is not kept past here

    const bool hasCoordinates = arguments.contains(key("coordinates"));
    const bool hasRoute = arguments.contains(key("routeId"));
    // The default follows the source of the points: given coordinates and routes are read as
    // longitude and latitude, sample shapes as fractions of the view. An explicit
    // "coordinateSpace" replaces the default, so "wgs84" without coordinates or route ends in
    // "drawing_coordinates_required" below.
    QString space = hasCoordinates || hasRoute ? key("wgs84") : key("viewport");
    if (arguments.contains(key("coordinateSpace"))) {
        const QVariant value = arguments.value(key("coordinateSpace"));
        if (value.typeId() != QMetaType::QString)
            return fail(key("invalid_coordinate_space"));
        space = value.toString();
    }
    if (space != QLatin1String("wgs84") && space != QLatin1String("viewport"))
        return fail(key("invalid_coordinate_space"));
    const bool viewport = space == QLatin1String("viewport");

    QList<QPointF> points;
    bool samples = false;
    if (hasRoute) {
        const QVariant routeValue = arguments.value(key("routeId"));
        // A route brings its own points, so it excludes a "coordinates" argument and view
        // fractions, and it can only become a line.
        if (hasCoordinates || shape != QLatin1String("line") || viewport
            || routeValue.typeId() != QMetaType::QString)
            return fail(key("invalid_route_drawing"));
        // The store keeps only the last few plans and is emptied when the project or document
        // changes. A dropped id and one that never existed both read as an empty map and give the
        // same code.
        const QVariantMap plan = m_routePlans.lookup(routeValue.toString());
        if (plan.isEmpty())
            return fail(key("route_plan_expired"));
        // The whole road line, neither simplified nor cut.
        if (!validCoordinateList(plan.value(key("coordinates")), false, points))
            return fail(key("invalid_route_geometry"));
    } else if (hasCoordinates) {
        // A star is only ever drawn from its sample points. Other shapes are checked in the space
        // they were given in, so view fractions must keep clear of the edges.
        if (shape == QLatin1String("star") || !validCoordinateList(arguments.value(key("coordinates")), viewport, points))
            return fail(key("invalid_drawing_coordinates"));
    } else {
        if (!viewport)
            return fail(key("drawing_coordinates_required"));
        // No points were given, so the built-in shape is used; `samples` makes the conversion
        // below keep its proportions.
        points = sampleShapePoints(shape);
        samples = true;
    }
    if (!rightPointCount(shape, points.size()))
        return fail(key("invalid_drawing_point_count"));

    const double width = m_map->width();
    const double height = m_map->height();
    // In a view of 800 by 600 the square side is 600: the sample point (0.25, 0.5) lands at x =
    // 400 - 0.25 * 600 = 250 and y = 300. The same pair given by the caller is scaled per axis and
    // lands at (200, 300).
    if (viewport) {
        // Sample shapes keep their proportions in a centred square.
        const double side = std::min(width, height);
        for (QPointF &point : points) {
            const QPointF position = samples
                ? QPointF(width * 0.5 + (point.x() - 0.5) * side, height * 0.5 + (point.y() - 0.5) * side)
                : QPointF(point.x() * width, point.y() * height);
            // The result depends on the camera and projection of this moment, which is why both
            // are put into the plan.
            point = m_map->coordinateAt(position);
        }
    }
    // View positions have only now become map coordinates and may lie beyond the longitude or
    // latitude bounds, for example when the view shows more than the world. `checked` only
    // receives the accepted pairs; the plan uses `coordinates`.
    QList<QPointF> checked;
    const QVariantList coordinates = coordinateListVariant(points);
    if (!validCoordinateList(coordinates, false, checked))
        return fail(key("invalid_drawing_coordinates"));
    // A trial construction: the ring is thrown away and only the error matters, so that a
    // rectangle which cannot be built fails before the card is shown. The plan keeps the two given
    // points.
    if (shape == QLatin1String("rectangle")) {
        QList<QPointF> ring;
        QString error;
        if (!constructArea(key("rectangle"), coordinates, {}, ring, error))
            return fail(error);
    }

    // "fit" is true for points given as longitude and latitude, which may lie outside the present
    // view, and false for points taken from the view itself. Camera, projection and size record
    // the view the plan was computed for.
    const QVariantMap plan { { key("layerId"), layerId }, { key("tool"), tool }, { key("coordinates"), coordinates },
        { key("fit"), !viewport }, { key("camera"), m_map->camera() }, { key("projection"), m_map->projection() },
        { key("width"), width }, { key("height"), height } };
    const QString routeNote = hasRoute ? QStringLiteral("使用天地图驾车规划的完整路线点，不简化或截断。") : QString();
    // The summary fills its places with a single arg call on purpose: a layer name that itself
    // contains "%2" is then left as it is, which chained calls would not ensure.
    return {
        { key("ok"), false },
        { key("error"), key("confirmation_required") },
        { key("requiresConfirmation"), true },
        { key("actionId"), key("spatial.feature.create") },
        { key("uiIntent"), key("ui.spatial.feature.draw") },
        { key("execution"), key("control_events") },
        { key("revision"), QVariant::fromValue(m_document->revision()) },
        { key("title"), QStringLiteral("模拟点击绘制图形") },
        { key("summary"),
            QStringLiteral("在图层“%1”通过 %2 次地图点击绘制%3，完成后保存一个要素。%4")
                .arg(layerName, QString::number(points.size()), shapeTitle(shape), routeNote) },
        { key("uiDrawing"), plan },
    };
}

} // namespace tessary::spatial
