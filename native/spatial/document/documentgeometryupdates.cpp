// Geometry updates of existing features: new vertices ("updateGeometry"), new
// curve controls ("updateCurve") and moves of many features at once ("move").
// All three check every item and keep the results before they write any
// feature, so a command that fails at its last item leaves every feature as it
// was. The map's vertex editor proves with the feature's edit state token that
// it edits the geometry it has shown.

#include "maps/crs/displayprojection.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/geometry/constructedline.h"
#include "spatial/geometry/coordinatelist.h"

#include <algorithm>
#include <optional>

namespace tessary::spatial {

namespace {

constexpr double curveToleranceMetres = 0.1;

// What the commit phase writes into one feature.
struct GeometryUpdate
{
    QList<QPointF> points;
    std::optional<QVariantMap> construction;
    std::optional<SourceGeometry> sourceGeometry;
};

QVariant failWith(QString &error, const char *code)
{
    error = QString::fromLatin1(code);
    return {};
}

// Moves every part of `geometry` but `editedPart` by `offset` in display world
// coordinates and puts `points` in place of the edited part. False when a
// moved point leaves the display projection.
bool moveOtherParts(SourceGeometry &geometry, int editedPart, const QList<QPointF> &points, const QPointF &offset,
    const DisplayProjection &projection)
{
    for (qsizetype part = 0; part < geometry.parts.size(); ++part) {
        if (part == editedPart) {
            geometry.parts[part] = points;
            continue;
        }
        for (QPointF &point : geometry.parts[part]) {
            point = projection.fromWorld(projection.toWorld(point) + offset);
            if (!isFinitePoint(point))
                return false;
        }
    }
    return true;
}

// The bounds of a feature with all its source parts.
QRectF sourceFeatureBounds(const SpatialNode &node)
{
    QList<QPointF> corners;
    for (const QList<QPointF> &part : nodeGeometry(node, false).parts) {
        if (part.isEmpty())
            continue;
        const QRectF bounds = pointBounds(part);
        corners.append(bounds.topLeft());
        corners.append(bounds.bottomRight());
    }
    return pointBounds(corners);
}

} // namespace

QVariant SpatialDocument::applyGeometryCommand(
    const QString &name, const QString &id, const QVariantMap &arguments, QString &error)
{
    const bool move = name.endsWith(QLatin1String("move"));
    const bool curveCommand = name == QLatin1String("spatial.feature.updateCurve");

    const auto expectedState = arguments.constFind(QStringLiteral("expectedState"));
    if (!move && expectedState != arguments.cend()) {
        const QString expected = expectedState.value().toString();
        if (expected.isEmpty())
            return failWith(error, "invalid_edit_state");
        const SpatialNode *node = lookupNode(id);
        if (!node || node->kind != SpatialNode::Feature || geometryEditState(*node) != expected)
            return failWith(error, "geometry_conflict");
    }

    const QVariantList items = move
        ? arguments.value(QStringLiteral("moves")).toList()
        : QVariantList { QVariantMap { { QStringLiteral("id"), id },
            { QStringLiteral("coordinates"), arguments.value(QStringLiteral("coordinates")) } } };
    // The command's schema asks for at least one move; an empty list would
    // otherwise count as a change that moved nothing.
    if (move && items.isEmpty())
        return failWith(error, "invalid_argument:moves");

    // Check phase. The hash also finds an id named twice.
    QHash<QString, GeometryUpdate> updates;
    updates.reserve(items.size());
    std::optional<DisplayProjection> projection;
    for (const QVariant &itemValue : items) {
        const QVariantMap item = itemValue.toMap();
        const QString featureId = item.value(QStringLiteral("id")).toString();
        const SpatialNode *node = lookupNode(featureId);
        if (!node || node->kind != SpatialNode::Feature || updates.contains(featureId))
            return failWith(error, "invalid_feature");
        const bool constructed = !node->construction.isEmpty();
        if (!move && constructed && !curveCommand)
            return failWith(error, "curve_requires_control_points");
        if (!move && !constructed && curveCommand)
            return failWith(error, "feature_is_not_constructed_line");

        GeometryUpdate update;
        if (!parseCoordinateList(item.value(QStringLiteral("coordinates")).toList(), node->geometryType, update.points))
            return failWith(error, "invalid_geometry");
        if (move) {
            const qsizetype count
                = constructed ? nodeControlPoints(*node).size() : (node->geometry ? node->geometry->size() : 0);
            if (update.points.size() != count)
                return failWith(error, "invalid_geometry");
        }

        if (constructed) {
            const QVariantMap options = curveCommand && arguments.contains(QStringLiteral("curveOptions"))
                ? arguments.value(QStringLiteral("curveOptions")).toMap()
                : constructionOptions(node->construction);
            const QList<QPointF> controls = update.points;
            QVariantMap construction;
            if (!constructLine(node->construction.value(QStringLiteral("tool")).toString(), controls, options,
                    update.points, construction, error, curveToleranceMetres))
                return {};
            update.construction = std::move(construction);
        }

        if (move && node->sourceGeometry && node->sourceGeometry->parts.size() > 1) {
            // A feature without vertices of its own has no edited part to
            // measure the offset from.
            if (!node->geometry || node->geometry->isEmpty())
                return failWith(error, "invalid_geometry");
            if (!projection) {
                projection.emplace();
                if (!projection->setCrs(coordinateDisplayId, coordinateApproximateAllowed, &error))
                    return {};
            }
            SourceGeometry geometry = nodeGeometry(*node, false);
            // Where nodeGeometry put the node's own vertices.
            const int editedPart = std::clamp(node->sourcePart, 0, int(geometry.parts.size()) - 1);
            const QPointF offset
                = projection->toWorld(update.points.first()) - projection->toWorld(node->geometry->first());
            if (!moveOtherParts(geometry, editedPart, update.points, offset, *projection))
                return failWith(error, "invalid_geometry");
            update.sourceGeometry = std::move(geometry);
        }
        updates.insert(featureId, std::move(update));
    }

    // Commit phase. Writing through editableNode detaches the node table from
    // the history's snapshots, which keep the old nodes.
    for (auto it = updates.begin(); it != updates.end(); ++it) {
        SpatialNode *node = editableNode(it.key());
        node->geometry = std::make_shared<const QList<QPointF>>(std::move(it->points));
        if (it->sourceGeometry)
            node->sourceGeometry = std::make_shared<const SourceGeometry>(std::move(*it->sourceGeometry));
        if (it->construction)
            node->construction = std::move(*it->construction);
        node->bounds = node->sourceGeometry ? sourceFeatureBounds(*node) : pointBounds(*node->geometry);
        gridIndex.insert(it.key(), node->bounds, node->sourceRow != 0 && node->construction.isEmpty());
    }
    return true;
}

} // namespace tessary::spatial
