// Feature creation commands: one feature drawn into a layer, and a batch of
// up to 500 features for several layers. Both turn a tool name and its
// coordinates into a feature the same way; the batch checks every item before
// it adds any. The import of outside geometries (documentexternalimport.cpp)
// builds on the single creation.

#include "spatial/document/spatialdocument.h"
#include "spatial/geometry/areashape.h"
#include "spatial/geometry/constructedline.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/schema/namefield.h"
#include "spatial/symbols/builtinsymbols.h"

namespace tessary::spatial {

struct SpatialDocument::PendingFeature
{
    QString layerId;
    GeometryType geometryType = GeometryNone;
    QList<QPointF> points;
    // Constructed lines only.
    QVariantMap construction;
    QString name;
    QVariantMap attributes;
    // The built-in marker's symbol for the marker tools, else empty.
    QVariantMap markerStyle;
};

namespace {

constexpr qsizetype maxBatchItems = 500;
constexpr qsizetype maxTextLength = 200;
// Curves are tessellated to within a tenth of a metre.
constexpr double curveToleranceMetres = 0.1;

bool fail(QString &error, const char *code)
{
    error = QString::fromLatin1(code);
    return false;
}

bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// The feature's points from the tool, its coordinates and the shape or curve
// options that `request` (the command's arguments or one batch item) holds.
bool buildFeaturePoints(const QString &tool, GeometryType type, const QVariantList &coordinates, const QString &text,
    const QVariantMap &request, QList<QPointF> &points, QVariantMap &construction, QString &error)
{
    const QString shapeOptionsKey = QStringLiteral("shapeOptions");
    const QString curveOptionsKey = QStringLiteral("curveOptions");
    if (isAreaShapeTool(tool)) {
        if (!constructArea(tool, coordinates, request.value(shapeOptionsKey).toMap(), points, error))
            return false;
    } else {
        if (request.contains(shapeOptionsKey))
            return fail(error, "shape_options_require_constructed_area");
        if (!parseCoordinateList(coordinates, type, points)
            || (type == GeometryText && (text.isEmpty() || text.size() > maxTextLength)))
            return fail(error, "invalid_geometry");
    }

    if (isConstructedLineTool(tool)) {
        const QList<QPointF> controls = points;
        return constructLine(
            tool, controls, request.value(curveOptionsKey).toMap(), points, construction, error, curveToleranceMetres);
    }
    if (request.contains(curveOptionsKey))
        return fail(error, "curve_options_require_constructed_line");
    return true;
}

// The new feature's attributes (the layer's defaults) with its name value:
// the text of a text feature, else the kind word and `number`, unless the
// layer takes names from a field.
bool nameFeature(const SpatialNode &layer, GeometryType type, const QString &text, qint64 number,
    QVariantMap &attributes, QString &name, QString &error)
{
    QVariantMap values = layer.attributes;
    const QString nameText = type == GeometryText ? text : defaultFeatureName(type, number);
    if (!applyNameSource(layer.fields, values, nameText))
        return fail(error, "invalid_name_field_value");
    name = featureNameText(values);
    attributes = std::move(values);
    return true;
}

} // namespace

QString SpatialDocument::commitFeature(const PendingFeature &pending)
{
    const SpatialNode *layer = lookupNode(pending.layerId);
    SpatialNode feature;
    feature.id = nextId(QStringLiteral("feature"));
    feature.creationId = idCounter;
    feature.parentId = pending.layerId;
    feature.kind = SpatialNode::Feature;
    feature.geometryType = pending.geometryType;
    feature.geometry = std::make_shared<const QList<QPointF>>(pending.points);
    feature.construction = pending.construction;
    feature.bounds = pointBounds(pending.points);
    feature.name = pending.name;
    if (pending.geometryType == GeometryText)
        feature.text = pending.name;
    feature.attributes = pending.attributes;
    if (!pending.markerStyle.isEmpty()) {
        feature.style = pending.markerStyle;
        feature.inheritStyle = false;
    } else {
        feature.style = layer->style;
    }
    feature.visible = isEffectivelyVisible(*layer);
    feature.checkState = feature.visible ? SpatialNode::Checked : SpatialNode::Unchecked;

    const QString id = feature.id;
    const QRectF bounds = feature.bounds;
    nodes.insert(id, std::move(feature));
    editableNode(pending.layerId)->children.append(id);
    // Made here, so never a source row: always the primary grid.
    gridIndex.insert(id, bounds, false);
    return id;
}

QVariant SpatialDocument::applyFeatureCreate(const QVariantMap &arguments, QString &error)
{
    PendingFeature feature;
    feature.layerId = arguments.value(QStringLiteral("layerId")).toString();
    const SpatialNode *layer = lookupNode(feature.layerId);
    if (!layer || layer->kind != SpatialNode::Layer) {
        error = QStringLiteral("layer_not_found");
        return {};
    }
    const QString tool = arguments.value(QStringLiteral("tool")).toString();
    feature.geometryType = geometryTypeForTool(tool);
    if (!geometryTypeAccepts(layer->geometryType, feature.geometryType)) {
        error = QStringLiteral("incompatible_geometry");
        return {};
    }
    if (error = storeFeatureLimit(*layer, 1); !error.isEmpty())
        return {};
    const QString text = arguments.value(QStringLiteral("text")).toString().trimmed();
    if (!buildFeaturePoints(tool, feature.geometryType, arguments.value(QStringLiteral("coordinates")).toList(), text,
            arguments, feature.points, feature.construction, error)
        || !nameFeature(
            *layer, feature.geometryType, text, featureCountOf(*layer) + 1, feature.attributes, feature.name, error))
        return {};
    feature.markerStyle = builtinMarker(tool);

    const QString id = commitFeature(feature);
    SpatialNode *layerNode = editableNode(feature.layerId);
    layerNode->expanded = true;
    // A feature joining a layer whose features all share its check state
    // (all checked, or all unchecked) changes no check state: skipping the
    // walk over every feature keeps drawing into a large layer from slowing
    // down as the layer grows.
    if (layerNode->children.size() == 1 || layerNode->checkState != lookupNode(id)->checkState)
        updateCheckStates(feature.layerId);
    return id;
}

QVariant SpatialDocument::applyFeatureBatchCreate(const QVariantMap &arguments, QString &error)
{
    const QVariantList items = arguments.value(QStringLiteral("items")).toList();
    if (items.isEmpty() || items.size() > maxBatchItems) {
        error = QStringLiteral("invalid_batch_features");
        return {};
    }

    // Check phase: nothing in the document changes until every item passed.
    QList<PendingFeature> pending;
    pending.reserve(items.size());
    QHash<QString, qint64> runningNumbers;
    QStringList touchedLayers;
    for (const QVariant &itemValue : items) {
        const QVariantMap item = itemValue.toMap();
        PendingFeature feature;
        feature.layerId = item.value(QStringLiteral("layerId")).toString().trimmed();
        const QString tool = item.value(QStringLiteral("tool")).toString().trimmed();
        const SpatialNode *layer = feature.layerId.isEmpty() ? nullptr : lookupNode(feature.layerId);
        if (!layer || layer->kind != SpatialNode::Layer) {
            error = QStringLiteral("layer_not_found");
            return {};
        }
        feature.geometryType = geometryTypeForTool(tool);
        if (feature.geometryType == GeometryNone) {
            error = QStringLiteral("invalid_tool");
            return {};
        }
        if (!geometryTypeAccepts(layer->geometryType, feature.geometryType)) {
            error = QStringLiteral("incompatible_geometry");
            return {};
        }
        QVariantList coordinates = item.value(QStringLiteral("coordinates")).toList();
        // A point may come as one flat [x, y] pair.
        if ((feature.geometryType == GeometryPoint || feature.geometryType == GeometryText) && coordinates.size() == 2
            && !isList(coordinates.at(0)) && !isList(coordinates.at(1)))
            coordinates = QVariantList { QVariant(coordinates) };
        const QString text = item.value(QStringLiteral("text")).toString().trimmed();
        const auto shapeOptions = item.constFind(QStringLiteral("shapeOptions"));
        if (isAreaShapeTool(tool) && shapeOptions != item.cend()
            && shapeOptions.value().typeId() != QMetaType::QVariantMap) {
            error = QStringLiteral("invalid_shape_options");
            return {};
        }
        if (!buildFeaturePoints(
                tool, feature.geometryType, coordinates, text, item, feature.points, feature.construction, error))
            return {};

        auto number = runningNumbers.find(feature.layerId);
        if (number == runningNumbers.end()) {
            number = runningNumbers.insert(feature.layerId, featureCountOf(*layer));
            touchedLayers.append(feature.layerId);
        }
        if (!nameFeature(*layer, feature.geometryType, text, ++number.value(), feature.attributes, feature.name, error))
            return {};
        feature.markerStyle = builtinMarker(tool);
        pending.append(std::move(feature));
    }

    QHash<QString, qsizetype> perLayer;
    for (const PendingFeature &feature : std::as_const(pending))
        ++perLayer[feature.layerId];
    for (auto it = perLayer.cbegin(); it != perLayer.cend(); ++it) {
        if (error = storeFeatureLimit(*lookupNode(it.key()), it.value()); !error.isEmpty())
            return {};
    }

    QHash<QString, int> createdPerLayer;
    for (const PendingFeature &feature : std::as_const(pending)) {
        commitFeature(feature);
        ++createdPerLayer[feature.layerId];
    }
    QVariantList layers;
    for (const QString &layerId : std::as_const(touchedLayers)) {
        updateCheckStates(layerId);
        layers.append(QVariantMap {
            { QStringLiteral("layerId"), layerId }, { QStringLiteral("created"), createdPerLayer.value(layerId) } });
    }
    return QVariantMap { { QStringLiteral("created"), qint64(pending.size()) },
        { QStringLiteral("layerCount"), qint64(touchedLayers.size()) }, { QStringLiteral("layers"), layers } };
}

} // namespace tessary::spatial
