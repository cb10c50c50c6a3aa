// Node maps: how QML, the models and the assistant see a node, and the reads
// that answer single nodes.

#include "common/datastreamversion.h"
#include "common/processconstants.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/projectstate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/symbols/builtinsymbols.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

namespace tessary::spatial {

namespace {

// nodeToMap uses the node kind as an index into this array, so the order must follow the kind
// values.
const QString kindNames[] = { QStringLiteral("group"), QStringLiteral("layer"), QStringLiteral("feature") };

// Reaches QML as null, whereas an invalid QVariant would arrive there as undefined.
QVariant nullValue()
{
    return QVariant::fromValue(nullptr);
}

bool isRasterSource(const SpatialNode &node)
{
    // A source counts as raster when its raster description isn't empty; a node without a source
    // never does.
    return node.source && !node.source->raster.isEmpty();
}

// The default symbol family of a geometry kind: curves draw like lines, texts
// and groups have none.
QString defaultStyleFamily(int geometryType)
{
    switch (geometryType) {
    case GeometryPoint:
        return QStringLiteral("point");
    case GeometryLine:
    case GeometryCurve:
        return QStringLiteral("line");
    case GeometryPolygon:
        return QStringLiteral("polygon");
    default:
        return {};
    }
}

} // namespace

// Counts the child list for a node without a source, which for a group means its layers. With a
// source, the edits decide how many rows are visible; without edits a negative count such as -1 is
// reported as 0.
qint64 SpatialDocument::featureCountOf(const SpatialNode &node) const
{
    if (!node.source)
        return node.children.size();
    return node.edits ? node.edits->visibleCount(node.source->count) : std::max<qint64>(node.source->count, 0);
}

QVariantMap SpatialDocument::effectiveSymbolOf(const SpatialNode &node) const
{
    QVariantMap symbol = node.style;
    // An inheriting feature ignores its own style even when it has one. If its layer can't be
    // found the symbol is empty, and the default below steps in.
    if (node.kind == SpatialNode::Feature && node.inheritStyle) {
        const SpatialNode *layer = lookupNode(node.parentId);
        symbol = layer ? layer->style : QVariantMap();
    }
    // Groups return here even with an empty style, as they have no default. When a layer's style
    // is empty, an inheriting feature gets the default for its own geometry type, not for the
    // layer's.
    if (!symbol.isEmpty() || node.kind == SpatialNode::Group)
        return symbol;
    return defaultGeometryStyle(defaultStyleFamily(node.geometryType));
}

bool SpatialDocument::effectiveSymbolVisibleOf(const SpatialNode &node) const
{
    if (node.kind == SpatialNode::Feature && node.inheritStyle) {
        const SpatialNode *layer = lookupNode(node.parentId);
        // An inheriting feature whose layer can't be found counts as hidden, although
        // effectiveSymbolOf still gives it a default symbol.
        return layer && layer->symbolVisible;
    }
    return node.symbolVisible;
}

QVariantMap SpatialDocument::effectiveSymbol(const QString &id) const
{
    // The thread test comes first, so the node table isn't read at all from another thread.
    const SpatialNode *node = onOwnerThread() ? lookupNode(id) : nullptr;
    return node ? effectiveSymbolOf(*node) : QVariantMap();
}

bool SpatialDocument::effectiveSymbolVisible(const QString &id) const
{
    const SpatialNode *node = onOwnerThread() ? lookupNode(id) : nullptr;
    return node && effectiveSymbolVisibleOf(*node);
}

// The two flags set the cost: withChildren brings in the whole subtree, and withGeometry adds
// coordinates and construction data to each feature in it.
QVariantMap SpatialDocument::nodeToMap(const SpatialNode &node, bool withChildren, bool withGeometry) const
{
    QVariantMap map;
    map.insert(QStringLiteral("id"), node.id);
    // Guards the array access; a kind outside the range leaves the key out.
    if (node.kind >= SpatialNode::Group && node.kind <= SpatialNode::Feature)
        map.insert(QStringLiteral("kind"), kindNames[node.kind]);
    map.insert(QStringLiteral("name"), node.name);
    map.insert(QStringLiteral("visible"), node.visible);
    map.insert(QStringLiteral("checkState"), node.checkState);
    map.insert(QStringLiteral("expanded"), node.expanded);
    map.insert(QStringLiteral("featureCount"), featureCountOf(node));
    const bool raster = isRasterSource(node);
    // fileSource and rasterSource are never both true, and both are false for a node without a
    // source.
    map.insert(QStringLiteral("fileSource"), node.source && !raster);
    map.insert(QStringLiteral("rasterSource"), raster);

    if (raster) {
        const QVariantMap &description = node.source->raster;
        map.insert(QStringLiteral("rasterWidth"), description.value(QStringLiteral("width")));
        map.insert(QStringLiteral("rasterHeight"), description.value(QStringLiteral("height")));
        map.insert(QStringLiteral("rasterBands"), description.value(QStringLiteral("bands")));
        map.insert(QStringLiteral("rasterBytes"), node.source->bytes);
    }
    if (node.source) {
        map.insert(QStringLiteral("sourcePath"), node.source->path);
        map.insert(QStringLiteral("sourceEncoding"), node.source->encoding);
        map.insert(QStringLiteral("sourceApproximate"), node.source->approximate);
        // Edits may exist and still be at generation 0, which doesn't count as changed.
        map.insert(QStringLiteral("sourceDirty"), node.edits && node.edits->generation != 0);
    }
    if (node.kind == SpatialNode::Layer || node.kind == SpatialNode::Feature)
        map.insert(
            QStringLiteral("geometryType"), raster ? QStringLiteral("raster") : geometryTypeName(node.geometryType));

    if (node.kind == SpatialNode::Layer) {
        // A layer shows its own style, or null when it has none, so the reader can tell that a
        // default applies. A feature below gets the symbol that is really in effect.
        map.insert(QStringLiteral("symbol"), node.style.isEmpty() ? nullValue() : QVariant(node.style));
        map.insert(QStringLiteral("defaultAttributes"), node.attributes);
    } else if (node.kind == SpatialNode::Feature) {
        const QVariant nameValue = node.attributes.value(reservedNameField);
        // The name attribute decides, not node.name: when it is missing, null or empty the
        // placeholder is shown, and node.name still stands under "name".
        const bool named = !nameValue.isNull() && !nameValue.toString().isEmpty();
        map.insert(QStringLiteral("displayName"), named ? node.name : QStringLiteral("空"));
        map.insert(QStringLiteral("text"), node.text);
        const QVariantMap symbol = effectiveSymbolOf(node);
        map.insert(QStringLiteral("symbol"), symbol.isEmpty() ? nullValue() : QVariant(symbol));
        map.insert(QStringLiteral("inheritSymbol"), node.inheritStyle);
        map.insert(QStringLiteral("symbolVisible"), effectiveSymbolVisibleOf(node));
        map.insert(QStringLiteral("attributes"), node.attributes);

        QVariantMap labels;
        if (const SpatialNode *layer = lookupNode(node.parentId)) {
            // Only attributes the feature holds are looked up, and a field without a label is left
            // out of the map.
            for (auto it = node.attributes.cbegin(); it != node.attributes.cend(); ++it) {
                const QString label = layer->fields.value(it.key()).toMap().value(QStringLiteral("label")).toString();
                if (!label.isEmpty())
                    labels.insert(it.key(), label);
            }
        }
        map.insert(QStringLiteral("attributeLabels"), labels);
        // Counts are given even without geometry, so a summary can show them without building the
        // coordinate list. Missing geometry counts as 0.
        map.insert(QStringLiteral("vertexCount"), qint64(node.geometry ? node.geometry->size() : 0));
        map.insert(
            QStringLiteral("sourcePartCount"), qint64(node.sourceGeometry ? node.sourceGeometry->parts.size() : 0));
        map.insert(QStringLiteral("sourcePart"), node.sourcePart);

        if (withGeometry) {
            if (node.geometry)
                map.insert(QStringLiteral("coordinates"), coordinateListVariant(*node.geometry));
            if (!node.construction.isEmpty()) {
                map.insert(QStringLiteral("drawingTool"), node.construction.value(QStringLiteral("tool")));
                map.insert(QStringLiteral("controlPoints"), node.construction.value(QStringLiteral("controls")));
                // The options are whatever remains after tool and controls, which have keys of
                // their own above. The removal works on a copy, so the node keeps its full
                // construction.
                QVariantMap options = node.construction;
                options.remove(QStringLiteral("tool"));
                options.remove(QStringLiteral("controls"));
                map.insert(QStringLiteral("curveOptions"), options);
            }
        }
    }

    if (withChildren && node.kind != SpatialNode::Feature) {
        QVariantList children;
        children.reserve(node.children.size());
        for (const QString &childId : node.children) {
            // Passes true on, so a group's map holds its layers and, inside them, their features.
            // A child that can't be found is skipped, and the list may then be shorter than the
            // child list.
            if (const SpatialNode *child = lookupNode(childId))
                children.append(nodeToMap(*child, true, withGeometry));
        }
        map.insert(node.kind == SpatialNode::Group ? QStringLiteral("layers") : QStringLiteral("features"), children);
    }
    return map;
}

// Every reader of the cache has to call this first. All entries belong to one content stamp, and
// once the stamp of the nodes differs the whole cache is dropped.
void SpatialDocument::syncNodeMapCache() const
{
    if (nodeMapCache.stamp == nodes.contentStamp())
        return;
    // Freed off this thread: a large layer's map holds every feature's map.
    if (!nodeMapCache.layers.isEmpty() || !nodeMapCache.groups.maps.isEmpty())
        disposeInBackground(std::exchange(nodeMapCache, NodeMapCache()));
    else
        nodeMapCache = NodeMapCache();
    // Set last, because replacing the cache above also replaced its stamp.
    nodeMapCache.stamp = nodes.contentStamp();
}

QVariantMap SpatialDocument::cachedLayerMap(const SpatialNode &layer) const
{
    // A few layers are enough for the panels that ask again and again.
    constexpr qsizetype maxCachedLayers = 8;
    // Comes before the lookup, or a map from before the last change could be returned.
    syncNodeMapCache();
    const auto cached = nodeMapCache.layers.constFind(layer.id);
    if (cached != nodeMapCache.layers.cend())
        return cached.value();
    // A full cache is emptied as a whole instead of giving up one entry: with eight layers stored,
    // a ninth clears them and is then the only one.
    if (nodeMapCache.layers.size() >= maxCachedLayers)
        disposeInBackground(std::exchange(nodeMapCache.layers, {}));
    const QVariantMap map = nodeToMap(layer, true, true);
    nodeMapCache.layers.insert(layer.id, map);
    return map;
}

QVariant SpatialDocument::findNode(const QString &id) const
{
    const SpatialNode *node = onOwnerThread() ? lookupNode(id) : nullptr;
    if (!node)
        return nullValue();
    const SpatialNode *layer = owningLayer(id);
    const SpatialNode *group = owningGroup(id);
    // The node comes with geometry but without children, and the layer complete from the cache.
    // The group is kept bare, since its children would pull in every layer it has.
    return QVariantMap { { QStringLiteral("node"), nodeToMap(*node, false, true) },
        { QStringLiteral("layer"), layer ? QVariant(cachedLayerMap(*layer)) : nullValue() },
        { QStringLiteral("group"), group ? QVariant(nodeToMap(*group, false, false)) : nullValue() } };
}

QVariant SpatialDocument::featureDetails(const QString &id) const
{
    const SpatialNode *node = onOwnerThread() ? lookupNode(id) : nullptr;
    if (!node || node->kind != SpatialNode::Feature)
        return nullValue();
    QVariantMap map = nodeToMap(*node, false, true);
    map.insert(QStringLiteral("layerId"), node->parentId);
    // Computed from the same node as the map, so the coordinates and the state the caller receives
    // belong together.
    map.insert(QStringLiteral("geometryEditState"), geometryEditState(*node));
    return map;
}

// The cheap view of a node, with neither children nor coordinates. An unknown id gives an empty
// map here, where findNode and featureDetails give null.
QVariantMap SpatialDocument::nodeSummary(const QString &id) const
{
    const SpatialNode *node = onOwnerThread() ? lookupNode(id) : nullptr;
    return node ? nodeToMap(*node, false, false) : QVariantMap();
}

// Hashes what identifies the feature and its shape, so two equal results mean the geometry is
// unchanged. Names, attributes and styles aren't part of it, and editing them leaves the state as
// it was.
QString SpatialDocument::geometryEditState(const SpatialNode &node) const
{
    if (!node.geometry)
        return {};
    // Project id and path go into the hash, so a feature with the same id in another project gets
    // a different state.
    const QVariantMap project = projectState();
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Has to run before the first write, since stream settings affect only what is written after
    // them.
    prepareDataStream(stream);
    // The casts fix the width of each number, so the bytes don't depend on how the members are
    // declared. Changing the order or adding a value changes every state.
    stream << project.value(QStringLiteral("id")).toString() << project.value(QStringLiteral("path")).toString()
           << node.id << node.parentId << qint32(node.geometryType) << qint64(node.sourceRow) << qint32(node.sourcePart)
           << *node.geometry;
    // The entry count separates the geometry from the pairs that follow. The map is walked in key
    // order, so equal contents give equal bytes.
    stream << quint32(node.construction.size());
    for (auto it = node.construction.cbegin(); it != node.construction.cend(); ++it)
        stream << it.key() << it.value();
    // The 32 bytes of the hash become 64 hexadecimal characters; the empty string returned for
    // missing geometry can't be confused with them.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace tessary::spatial
