// Node styles: what a layer or feature is drawn with, how a style command's
// arguments become a node style, the single-node style commands, the feature
// order and the feature context actions, and the two read-only views the
// style editors and the feature menu ask for. The three batch commands are
// in documentbatchstyles.cpp.

#include "spatial/document/spatialdocument.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbollibrary.h"
#include "spatial/symbols/symbolmodel.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// The geometry name a symbol must carry to fit a node: curves draw as lines.
QString styleGeometryName(int geometryType)
{
    return geometryTypeName(geometryType == GeometryCurve ? GeometryLine : geometryType);
}

// Groups carry no style of their own and are turned away here.
bool isStyledKind(const SpatialNode &node)
{
    return node.kind == SpatialNode::Layer || node.kind == SpatialNode::Feature;
}

// The keys a style patch may name: the properties of a symbol's "style".
const QSet<QString> &stylePatchKeys()
{
    // Read from the symbol schema once, on the first call, and kept for the life of the process.
    static const QSet<QString> keys = [] {
        const QVariantMap style
            = symbolSchema().value(u"properties"_s).toMap().value(u"style"_s).toMap().value(u"properties"_s).toMap();
        const QStringList names = style.keys();
        return QSet<QString>(names.cbegin(), names.cend());
    }();
    return keys;
}

// Sets the code and yields an invalid QVariant, so a command can refuse in a single return
// statement.
QVariant failWith(QString &error, const QString &code)
{
    error = code;
    return {};
}

} // namespace

// Works out the symbol a node is really drawn with, in three steps: take the style of the node or
// of the layer it inherits from, fall back to the default for the geometry when that is empty,
// then convert a symbol that lacks "style". resolveNodeStyle uses the result as the base of a
// patch. The answer is empty for a node that neither is a layer nor has one as its parent.
QVariantMap SpatialDocument::nodeStyleDetails(const SpatialNode &node) const
{
    const SpatialNode *layer = node.kind == SpatialNode::Layer ? &node : lookupNode(node.parentId);
    if (!layer || layer->kind != SpatialNode::Layer)
        return {};
    const QString geometry = styleGeometryName(node.geometryType);
    const bool inherits = node.kind == SpatialNode::Feature && node.inheritStyle;
    // Both the symbol and "shown" come from this node, so an inheriting feature reports its
    // layer's symbolVisible, not its own.
    const SpatialNode &origin = inherits ? *layer : node;
    QVariantMap symbol = origin.style;
    if (symbol.isEmpty())
        symbol = defaultGeometryStyle(geometry);
    // Readers such as the patch merge in resolveNodeStyle look for the drawing properties under
    // "style", so an older flat symbol is converted before it is handed out. The stored style
    // stays as it is.
    if (!symbol.isEmpty() && !symbol.contains(u"style"_s))
        symbol = convertLegacySymbol(symbol, geometry, u"custom"_s);
    return {
        { u"id"_s, node.id },
        { u"name"_s, node.name },
        { u"kind"_s, node.kind == SpatialNode::Layer ? u"layer"_s : u"feature"_s },
        { u"layerId"_s, layer->id },
        { u"layerName"_s, layer->name },
        { u"geometry"_s, geometry },
        { u"symbol"_s, symbol },
        { u"inherit"_s, inherits },
        { u"shown"_s, origin.symbolVisible },
        { u"revision"_s, revisionNumber },
    };
}

QVariantMap SpatialDocument::styleDetails(const QString &id) const
{
    // The node table is read only on the owner thread; a call from elsewhere gets an empty map.
    if (!onOwnerThread())
        return {};
    const SpatialNode *node = lookupNode(id);
    if (!node || !isStyledKind(*node) || node->geometryType == GeometryText)
        return {};
    return nodeStyleDetails(*node);
}

QVariantMap SpatialDocument::featureMenuState(const QString &id) const
{
    if (!onOwnerThread())
        return {};
    const SpatialNode *feature = lookupNode(id);
    if (!feature || feature->kind != SpatialNode::Feature)
        return {};
    const SpatialNode *layer = lookupNode(feature->parentId);
    const QStringList siblings = layer ? layer->children : QStringList();
    // Stays -1 when the layer is gone or does not list the feature, which makes both canUp and
    // canDown false below. With three siblings, position 0 can only go down (0 < 2) and position 2
    // can only go up.
    const qsizetype position = siblings.indexOf(id);

    // Pasting is all or nothing here: a single copied feature that the layer's geometry type does
    // not accept, or a text feature meant for a source-backed layer, turns it off.
    bool canPaste = layer && !clipboardFeatures.isEmpty();
    for (const SpatialNode &copied : clipboardFeatures) {
        if (!canPaste)
            break;
        canPaste = geometryTypeAccepts(layer->geometryType, copied.geometryType)
            && !(layer->source && copied.geometryType == GeometryText);
    }
    // A menu opened on a selected feature speaks for the whole selection, so editCount is the size
    // of that selection; on an unselected feature it is 1.
    const bool selectionTarget = selectedFeatureSet.contains(id);
    return {
        { u"id"_s, feature->id },
        { u"name"_s, feature->name },
        { u"layerId"_s, feature->parentId },
        { u"canUp"_s, position > 0 },
        { u"canDown"_s, position >= 0 && position < siblings.size() - 1 },
        { u"canPaste"_s, canPaste },
        { u"canStyle"_s, feature->geometryType != GeometryText },
        { u"selectionTarget"_s, selectionTarget },
        { u"editCount"_s, selectionTarget ? int(selectedFeatureList.size()) : 1 },
        { u"revision"_s, revisionNumber },
    };
}

// Turns a style command's arguments into the "inherit", "symbol" and "shown" values a node stores,
// without changing the document. A refusal returns an empty map with the code in error; success is
// never empty, so callers test isEmpty. A node passed as given is used as it stands and the ids in
// the arguments are not looked at.
QVariantMap SpatialDocument::resolveNodeStyle(
    const QVariantMap &arguments, QString &error, const SpatialNode *given) const
{
    const SpatialNode *node = given;
    if (!node) {
        // The presence of "id" decides, not its value: an empty "id" is still looked up and
        // "layerId" is then ignored.
        const QString id = arguments.contains(u"id"_s) ? arguments.value(u"id"_s).toString()
                                                       : arguments.value(u"layerId"_s).toString();
        node = lookupNode(id);
    }
    const auto fail = [&error](const QString &code) {
        error = code;
        return QVariantMap();
    };
    if (!node || !isStyledKind(*node))
        return fail(u"node_not_found"_s);
    if (node->geometryType == GeometryText)
        return fail(u"unsupported_style_geometry"_s);
    // Set by applyStyleCommand for the layer command. It demands a layer as the target and makes
    // "inherit" be ignored.
    const bool layerCommand = arguments.value(u"_layerCommand"_s).toBool();
    const bool inherit = !layerCommand && arguments.value(u"inherit"_s).toBool();
    if (layerCommand && node->kind != SpatialNode::Layer)
        return fail(u"invalid_layer"_s);
    const bool hasSymbol = arguments.contains(u"symbol"_s);
    const bool hasSymbolId = arguments.contains(u"symbolId"_s);
    const bool hasPatch = arguments.contains(u"style"_s);
    // Leaving out "shown" means visible; the node's current value is not kept.
    const QVariant shown = arguments.value(u"shown"_s, true);
    if (inherit && (node->kind == SpatialNode::Layer || hasSymbol || hasSymbolId || hasPatch))
        return fail(u"invalid_style_inheritance"_s);
    // An inheriting feature keeps no symbol of its own, so the empty map is intended and must not
    // reach normalizeSymbol.
    if (inherit)
        return { { u"inherit"_s, true }, { u"symbol"_s, QVariantMap() }, { u"shown"_s, shown } };
    // "symbol" is a complete symbol and stands alone, whereas "symbolId" and "style" may be
    // combined: the library symbol is the base and the patch goes on top.
    if (hasSymbol && (hasSymbolId || hasPatch))
        return fail(u"ambiguous_style_input"_s);

    QVariantMap base = arguments.value(u"symbol"_s).toMap();
    if (hasSymbolId) {
        base = symbolDetails(arguments.value(u"symbolId"_s).toString());
        if (base.isEmpty())
            return fail(u"symbol_not_found"_s);
    }
    if (hasPatch) {
        // Without a library symbol the patch starts from what the node shows now. For a feature
        // that inherits, that is the layer's symbol, so the feature ends up with its own patched
        // copy and stops inheriting.
        if (!hasSymbolId)
            base = nodeStyleDetails(*node).value(u"symbol"_s).toMap();
        if (base.isEmpty())
            return fail(u"invalid_symbol"_s);
        QVariantMap merged = base.value(u"style"_s).toMap();
        const QVariantMap patch = arguments.value(u"style"_s).toMap();
        // The patch replaces single keys and leaves the others of the base: patching one of three
        // properties keeps the other two. One unknown key refuses the whole patch, and the base is
        // still unmerged at that point.
        for (auto it = patch.cbegin(); it != patch.cend(); ++it) {
            if (!stylePatchKeys().contains(it.key()))
                return fail(u"unknown_style_property:"_s + it.key());
            merged.insert(it.key(), it.value());
        }
        base.insert(u"style"_s, merged);
        // A layered symbol also holds a style in its first layer. It is given the same merged
        // style so that the two agree; the further layers keep theirs.
        if (base.contains(u"layers"_s)) {
            QVariantList layers = symbolLayers(base);
            if (!layers.isEmpty()) {
                QVariantMap first = layers.first().toMap();
                first.insert(u"style"_s, merged);
                layers[0] = first;
                setSymbolLayers(base, layers);
            }
        }
    }
    QVariantMap normalized;
    QString code;
    // Falls back to a general code when normalizeSymbol refuses without naming a reason, because
    // an empty error would not read as a failure.
    if (!normalizeSymbol(base, normalized, code))
        return fail(code.isEmpty() ? u"invalid_symbol"_s : code);
    // Checked on the normalized symbol. The node's side goes through styleGeometryName, so a curve
    // takes a line symbol.
    if (normalized.value(u"geometry"_s).toString() != styleGeometryName(node->geometryType))
        return fail(u"incompatible_symbol_geometry"_s);
    return { { u"inherit"_s, inherit }, { u"symbol"_s, normalized }, { u"shown"_s, shown } };
}

// Batch commands are dispatched first because they find their own targets; what follows works on
// one node. The name is not checked at the end: whatever matched nothing above is handled as a
// feature context action.
QVariant SpatialDocument::applyStyleCommand(const QString &name, const QVariantMap &arguments, QString &error)
{
    if (name == "spatial.features.style"_L1) {
        const QVariantMap prepared = prepareScopedStyle(arguments, error);
        if (prepared.isEmpty())
            return {};
        // The matching rows of a source-backed layer are not known yet. The answer then carries a
        // job id, and the styles are written later, when finishSourceStyle commits the job.
        if (prepared.value(u"pending"_s).toBool())
            return startSourceStyle(arguments, error);
        // applyScopedStyle takes nodes, not ids, so the listed features are copied here;
        // applySourceStylesAttach hands it the rows of its query in the same form.
        QList<SpatialNode> records;
        for (const QVariant &id : prepared.value(u"ids"_s).toList()) {
            if (const SpatialNode *feature = lookupNode(id.toString()))
                records.append(*feature);
        }
        QVariantMap withCount = arguments;
        withCount.insert(u"_count"_s, prepared.value(u"count"_s));
        return applyScopedStyle(withCount, records, error);
    }
    if (name == "spatial.feature.batchStyle"_L1 || name == "spatial.layer.randomizeColors"_L1)
        return applyStyleItems(name, arguments, error);

    // The same choice between "id" and "layerId" as in resolveNodeStyle, so that the node checked
    // there is the node written here.
    const QString targetId
        = arguments.contains(u"id"_s) ? arguments.value(u"id"_s).toString() : arguments.value(u"layerId"_s).toString();
    SpatialNode *target = editableNode(targetId);
    if (!target || !isStyledKind(*target))
        return failWith(error, u"node_not_found"_s);

    if (name == "spatial.node.style"_L1 || name == "spatial.layer.style"_L1) {
        QVariantMap request = arguments;
        // Drops a marker sent by the caller, so that only the command's name decides whether the
        // layer rules apply.
        request.remove(u"_layerCommand"_s);
        if (name == "spatial.layer.style"_L1) {
            request.insert(u"id"_s, target->id);
            request.insert(u"_layerCommand"_s, true);
        }
        // Resolved in full before the target is touched, so a refused style leaves all three
        // fields below as they were.
        const QVariantMap style = resolveNodeStyle(request, error);
        if (style.isEmpty())
            return {};
        if (name == "spatial.layer.style"_L1 && target->kind != SpatialNode::Layer)
            return failWith(error, u"invalid_layer"_s);
        // The three fields are written together: turning on inheritance also empties the node's
        // own style, which is therefore not there to return to later.
        target->inheritStyle = style.value(u"inherit"_s).toBool();
        target->style = style.value(u"symbol"_s).toMap();
        target->symbolVisible = style.value(u"shown"_s).toBool();
        return true;
    }
    if (target->kind != SpatialNode::Feature)
        return failWith(error, u"invalid_feature"_s);
    if (name == "spatial.feature.order"_L1)
        return applyFeatureOrder(*target, arguments.value(u"direction"_s).toString(), error);
    return applyFeatureContext(*target, arguments.value(u"action"_s).toString(), error);
}

// Index 0 of the layer's children is the top. With a, b, c, "down" on b swaps positions 1 and 2
// and gives a, c, b, while "top" on c gives c, a, b.
QVariant SpatialDocument::applyFeatureOrder(SpatialNode &feature, const QString &direction, QString &error)
{
    if (direction != "top"_L1 && direction != "up"_L1 && direction != "down"_L1)
        return failWith(error, u"invalid_direction"_s);
    SpatialNode *layer = editableNode(feature.parentId);
    if (!layer)
        return failWith(error, u"invalid_feature"_s);
    const qsizetype position = layer->children.indexOf(feature.id);
    if (position < 0)
        return failWith(error, u"invalid_feature"_s);
    if (direction == "top"_L1) {
        // "top" on the first feature succeeds without a change, unlike "up", which is refused at
        // that boundary.
        if (position > 0)
            layer->children.move(position, 0);
        return true;
    }
    const qsizetype other = direction == "up"_L1 ? position - 1 : position + 1;
    if (other < 0 || other >= layer->children.size())
        return failWith(error, u"feature_order_boundary"_s);
    layer->children.swapItemsAt(position, other);
    return true;
}

QVariant SpatialDocument::applyFeatureContext(const SpatialNode &feature, const QString &action, QString &error)
{
    if (action != "copy"_L1 && action != "cut"_L1 && action != "paste"_L1 && action != "delete"_L1)
        return failWith(error, u"invalid_feature_action"_s);
    if (action == "copy"_L1 || action == "cut"_L1) {
        if (!copyToClipboard({ feature.id }, action == "cut"_L1, error))
            return {};
        return true;
    }
    // The clicked feature only names the layer to paste into.
    if (action == "paste"_L1)
        return applyPaste({ { u"layerId"_s, feature.parentId } }, error);
    // Copied first, because feature refers to the node that is removed from the table below.
    const QString id = feature.id;
    const QString layerId = feature.parentId;
    if (SpatialNode *layer = editableNode(layerId))
        layer->children.removeAll(id);
    gridIndex.remove(id);
    nodes.remove(id);
    // remove answers true only if the id was selected, so the list is searched and the selection
    // statistics dropped only then.
    if (selectedFeatureSet.remove(id)) {
        selectedFeatureList.removeAll(id);
        invalidateSelectionStats();
    }
    // Moves the current node to the parent layer, so that the selection does not name a removed
    // node.
    if (selectedNodeId == id)
        setSelectedId(layerId);
    // Comes last, when the feature is already gone from the layer's children and from the table.
    updateCheckStates(layerId);
    return true;
}

} // namespace tessary::spatial
