// The import of outside geometries ("spatial.external.import"): finds or
// makes a group and a layer by name and adds one feature per geometry, through
// nested commands of the executor, so each step passes the same routing and
// guard as when it is sent alone.
//
// The import is all or nothing. Its own checks run first; a nested step that
// fails afterwards (a layer kind no layer takes, a text without a name, a
// name that does not convert) puts back every member the steps may have
// changed, so the document is left exactly as it was, the id counter
// included.

#include "common/processconstants.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/rewrite/sourcerewritefile.h"

#include <algorithm>
#include <limits>

namespace tessary::spatial {

namespace {

constexpr qsizetype maxImportItems = 500;

struct ImportItem
{
    QString name;
    QVariantMap attributes;
    QList<QPointF> points;
};

// Smallest and largest x and y over every imported point. A single point
// widens it like any other; QRectF::united would pass over such an empty
// rectangle.
struct ImportExtent
{
    bool ok = false;
    double west = std::numeric_limits<double>::max();
    double south = std::numeric_limits<double>::max();
    double east = std::numeric_limits<double>::lowest();
    double north = std::numeric_limits<double>::lowest();

    void add(const QList<QPointF> &points)
    {
        for (const QPointF &point : points) {
            west = std::min(west, point.x());
            south = std::min(south, point.y());
            east = std::max(east, point.x());
            north = std::max(north, point.y());
            ok = true;
        }
    }

    QVariantMap toMap() const
    {
        return { { QStringLiteral("ok"), ok }, { QStringLiteral("west"), ok ? west : 0.0 },
            { QStringLiteral("south"), ok ? south : 0.0 }, { QStringLiteral("east"), ok ? east : 0.0 },
            { QStringLiteral("north"), ok ? north : 0.0 } };
    }
};

bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// The coordinates of one item in the form the feature needs: a point may come
// as one flat pair, and a geometry given as a list of rings keeps its first
// (outer) ring.
QVariantList itemCoordinates(const QVariantMap &item, GeometryType type)
{
    QVariantList coordinates = item.value(QStringLiteral("coordinates")).toList();
    if (type == GeometryPoint && coordinates.size() == 2 && !isList(coordinates.at(0)))
        coordinates = QVariantList { QVariant(coordinates) };
    if (!coordinates.isEmpty() && isList(coordinates.at(0))) {
        const QVariantList first = coordinates.at(0).toList();
        if (!first.isEmpty() && isList(first.at(0)) && first.at(0).toList().size() == 2)
            coordinates = first;
    }
    return coordinates;
}

} // namespace

QVariant SpatialDocument::applyExternalImport(const QVariantMap &arguments, QString &error)
{
    const QString geometryType = arguments.value(QStringLiteral("geometryType")).toString();
    const GeometryType type = geometryTypeForTool(geometryType);
    const QVariantList items = arguments.value(QStringLiteral("items")).toList();
    if (type == GeometryNone || items.isEmpty() || items.size() > maxImportItems) {
        error = QStringLiteral("invalid_external_geometry");
        return {};
    }
    const QString groupName = arguments.value(QStringLiteral("groupName")).toString();
    const QString layerName = arguments.value(QStringLiteral("layerName")).toString();
    // Creation trims the names it stores, so the search compares trimmed
    // names too: " Roads " finds the group "Roads" made by an earlier import.
    const QString wantedGroup = groupName.trimmed();
    const QString wantedLayer = layerName.trimmed();
    if (wantedGroup.isEmpty() || wantedLayer.isEmpty()) {
        error = QStringLiteral("invalid_name");
        return {};
    }

    QList<ImportItem> imports;
    imports.reserve(items.size());
    ImportExtent extent;
    for (const QVariant &itemValue : items) {
        const QVariantMap item = itemValue.toMap();
        ImportItem import;
        if (!parseCoordinateList(itemCoordinates(item, type), type, import.points)) {
            error = QStringLiteral("invalid_external_geometry");
            return {};
        }
        extent.add(import.points);
        import.name = item.value(QStringLiteral("name")).toString();
        import.attributes = item.value(QStringLiteral("attributes")).toMap();
        imports.append(std::move(import));
    }

    // Everything the nested group, layer and feature creation may change.
    // Copies share their data until the steps write, so taking them is cheap.
    const NodeTable nodesBefore = nodes;
    const QStringList groupIdsBefore = groupIds;
    const FeatureGridIndex gridIndexBefore = gridIndex;
    const qint64 idCounterBefore = idCounter;
    const QString selectedIdBefore = selectedNodeId;
    const QString activeToolBefore = activeToolName;
    const auto failed = [&]() -> QVariant {
        nodes = nodesBefore;
        groupIds = groupIdsBefore;
        gridIndex = gridIndexBefore;
        idCounter = idCounterBefore;
        selectedNodeId = selectedIdBefore;
        activeToolName = activeToolBefore;
        return {};
    };

    // Links that name no node are passed over.
    QString groupId;
    for (const QString &candidate : std::as_const(groupIds)) {
        const SpatialNode *group = lookupNode(candidate);
        if (group && group->kind == SpatialNode::Group && group->name.trimmed() == wantedGroup) {
            groupId = candidate;
            break;
        }
    }
    if (groupId.isEmpty()) {
        groupId = applyCommand(QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), groupName } }, error)
                      .toString();
        if (!error.isEmpty())
            return failed();
    }

    QString layerId;
    const SpatialNode *group = lookupNode(groupId);
    const QStringList layerIds = group ? group->children : QStringList();
    for (const QString &candidate : layerIds) {
        const SpatialNode *layer = lookupNode(candidate);
        if (layer && layer->kind == SpatialNode::Layer && layer->geometryType == type
            && layer->name.trimmed() == wantedLayer) {
            layerId = candidate;
            break;
        }
    }
    if (layerId.isEmpty()) {
        layerId = applyCommand(QStringLiteral("spatial.layer.create"),
            { { QStringLiteral("groupId"), groupId }, { QStringLiteral("name"), layerName },
                { QStringLiteral("type"), geometryType } },
            error)
                      .toString();
        if (!error.isEmpty())
            return failed();
    }

    for (const ImportItem &import : std::as_const(imports)) {
        const QString featureId = applyCommand(QStringLiteral("spatial.feature.create"),
            { { QStringLiteral("layerId"), layerId }, { QStringLiteral("tool"), geometryType },
                { QStringLiteral("coordinates"), coordinateListVariant(import.points) },
                { QStringLiteral("text"), import.name } },
            error)
                                      .toString();
        if (!error.isEmpty())
            return failed();
        SpatialNode *feature = editableNode(featureId);
        const QString trimmedName = import.name.trimmed();
        const QString name = trimmedName.isEmpty() ? feature->name : trimmedName;
        if (!import.attributes.isEmpty())
            feature->attributes = import.attributes;
        if (!import.attributes.contains(reservedNameField))
            feature->attributes.insert(reservedNameField, name);
        refreshFeatureName(*feature);
    }

    setSelectedId(layerId);
    return QVariantMap { { QStringLiteral("groupId"), groupId }, { QStringLiteral("layerId"), layerId },
        { QStringLiteral("created"), int(imports.size()) }, { QStringLiteral("extent"), extent.toMap() } };
}

} // namespace tessary::spatial
