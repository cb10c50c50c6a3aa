// Applying a symbol and an attribute template to the current layer
// ("spatial.style.apply") and making a quick drawing template current
// ("spatial.template.use"): finding or creating the layer it draws into,
// giving that layer the template's symbol, fields and business tables, and
// switching to its tool.
//
// Both commands run every check first (the inputs, the target layer, the
// symbol, the attribute template's merge, the business tables and the label
// settings) and change the document only afterwards, so a refused command
// leaves it exactly as it was: no layer is created, and neither the selected
// node nor the tool moves.

#include "spatial/commands/resourceentries.h"
#include "spatial/attributes/attributetemplates.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/labels/labelsettings.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/rewrite/sourcerewritefile.h"
#include "spatial/schema/layerdefinition.h"

#include <optional>

namespace tessary::spatial {

namespace {

// The group a quick template's layer goes into when the project has none.
const QString kNewGroupName = QStringLiteral("新建分组");

constexpr qsizetype maxLayerBusinessTables = 32;

QVariant fail(QString &error, const char *code)
{
    error = QString::fromLatin1(code);
    return {};
}

// What the two commands apply; a quick template gives all of it, the style
// command only the symbol and the attribute template.
struct StyleTemplateInputs
{
    QString symbolId;
    QString templateId;
    QString tool;
    // The quick template's name, which is also the name of its layer.
    QString layerName;
    QVariantList businessTableIds;
    QVariantMap labelSettings;
};

// The layer's business tables with the listed definitions added where the
// layer does not hold a table of that id yet.
bool mergeBusinessTables(const QVariantList &definitions, const QVariantList &ids, QVariantList &tables, QString &error)
{
    for (const QVariant &entry : ids) {
        const QString id = entry.toString();
        const QVariantMap definition = entryById(definitions, id);
        if (definition.isEmpty()) {
            fail(error, "template_not_found");
            return false;
        }
        if (entryById(tables, id).isEmpty())
            tables.append(definition);
    }
    if (tables.size() > maxLayerBusinessTables) {
        fail(error, "business_table_limit");
        return false;
    }
    return true;
}

void applySymbolToNode(const QVariantMap &symbol, SpatialNode &node)
{
    if (symbol.isEmpty())
        return;
    node.style = symbol;
    node.inheritStyle = false;
    node.symbolVisible = true;
}

} // namespace

QString SpatialDocument::templateLayerId(const QString &name, int toolType) const
{
    for (const QString &groupId : groupIds) {
        const SpatialNode *group = lookupNode(groupId);
        if (!group)
            continue;
        for (const QString &childId : group->children) {
            const SpatialNode *layer = lookupNode(childId);
            if (layer && layer->kind == SpatialNode::Layer && layer->name == name
                && geometryTypeAccepts(layer->geometryType, toolType))
                return childId;
        }
    }
    return {};
}

bool SpatialDocument::planTemplateLayer(
    const QString &name, const QString &tool, SpatialNode &layer, QString &error) const
{
    const SpatialNode *owner = owningGroup(selectedNodeId);
    const QString groupId = owner ? owner->id : groupIds.value(0);
    const SpatialNode *group = lookupNode(groupId);
    // A new project has no group yet: the layer is planned for a new
    // visible one (its parent stays empty until the group is made).
    SpatialNode newGroup;
    if (groupIds.isEmpty() && !owner)
        group = &newGroup;
    else if (!group || group->kind != SpatialNode::Group) {
        fail(error, "group_not_found");
        return false;
    }

    // Texts are drawn into point layers and curves into line layers.
    const int toolType = geometryTypeForTool(tool);
    const QString type = toolType == GeometryText ? QStringLiteral("point")
        : toolType == GeometryCurve               ? QStringLiteral("line")
                                                  : tool;
    LayerDefinition definition;
    if (!prepareLayerDefinition({ { QStringLiteral("name"), name }, { QStringLiteral("type"), type },
                                    { QStringLiteral("fieldDefinitions"), QVariantList() } },
            definition, error))
        return false;

    layer = layerNodeFromDefinition(definition, *group);
    return true;
}

QVariant SpatialDocument::applyStyleTemplateCommand(
    const QString &name, const QString &id, const QVariantMap &arguments, QString &error)
{
    const bool useTemplate = name == QLatin1String("spatial.template.use");
    StyleTemplateInputs inputs;
    if (useTemplate) {
        const QVariantMap quickTemplate = entryById(resources.value(QStringLiteral("templates")), id);
        inputs.tool = quickTemplate.value(QStringLiteral("tool")).toString();
        if (quickTemplate.isEmpty() || geometryTypeForTool(inputs.tool) == GeometryNone)
            return fail(error, "template_unavailable");
        inputs.symbolId = quickTemplate.value(QStringLiteral("symbolId")).toString();
        inputs.templateId = quickTemplate.value(QStringLiteral("attributeTemplateId")).toString();
        inputs.layerName = quickTemplate.value(QStringLiteral("name")).toString();
        inputs.businessTableIds = quickTemplate.value(QStringLiteral("businessTableIds")).toList();
        inputs.labelSettings = quickTemplate.value(QStringLiteral("labelSettings")).toMap();
    } else {
        inputs.symbolId = arguments.value(QStringLiteral("symbolId")).toString();
        inputs.templateId = arguments.value(QStringLiteral("templateId")).toString();
    }

    // The target: an existing layer, or one planned here and created only
    // once every check has passed.
    QString targetId;
    std::optional<SpatialNode> newLayer;
    if (useTemplate) {
        targetId = templateLayerId(inputs.layerName, geometryTypeForTool(inputs.tool));
        if (targetId.isEmpty()) {
            if (!arguments.value(QStringLiteral("createLayer")).toBool())
                return fail(error, "template_layer_required");
            newLayer.emplace();
            if (!planTemplateLayer(inputs.layerName, inputs.tool, *newLayer, error))
                return {};
        }
    } else {
        const SpatialNode *layer = owningLayer(selectedNodeId);
        if (!layer)
            return fail(error, "layer_not_found");
        targetId = layer->id;
    }
    const SpatialNode &target = newLayer ? *newLayer : *lookupNode(targetId);

    const QVariantMap symbol = entryById(resources.value(QStringLiteral("symbols")), inputs.symbolId);
    if (!inputs.symbolId.isEmpty() && symbol.isEmpty())
        return fail(error, "symbol_not_found");
    const QString symbolGeometry = symbol.value(QStringLiteral("geometry")).toString();
    if (!symbolGeometry.isEmpty()
        && (symbolGeometry != geometryTypeName(target.geometryType)
            || (!inputs.tool.isEmpty()
                && !geometryTypeAccepts(geometryTypeForTool(symbolGeometry), geometryTypeForTool(inputs.tool)))))
        return fail(error, "incompatible_symbol_geometry");

    const QVariantMap attributeTemplate = entryById(resources.value(QStringLiteral("attributes")), inputs.templateId);
    if (!inputs.templateId.isEmpty() && attributeTemplate.isEmpty())
        return fail(error, "template_not_found");
    std::optional<TemplateFieldMerge> merge;
    if (!attributeTemplate.isEmpty()) {
        merge.emplace();
        if (!planTemplateFields(
                target, [this](const QString &nodeId) { return lookupNode(nodeId); }, selectedFeatureSet,
                attributeTemplate, *merge, error))
            return {};
    }

    QVariantList businessTables = target.businessTables;
    if (!inputs.businessTableIds.isEmpty()
        && !mergeBusinessTables(
            resources.value(QStringLiteral("businessTables")), inputs.businessTableIds, businessTables, error))
        return {};

    // Label settings may show the id, the name and the layer's fields as the
    // template leaves them.
    if (!inputs.labelSettings.isEmpty()) {
        QSet<QString> keys { QStringLiteral("id"), QStringLiteral("name") };
        const QVariantMap fields = merge ? merge->fields : target.fields;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            keys.insert(QStringLiteral("attr:") + it.key());
        error = validateLabelSettings(inputs.labelSettings, keys);
        if (!error.isEmpty())
            return {};
    }

    if (newLayer) {
        if (error = storeTreeLimit(newLayer->parentId.isEmpty() ? 1 : 0, 1); !error.isEmpty())
            return {};
    }

    // Every check has passed; from here on nothing fails.
    if (newLayer && newLayer->parentId.isEmpty()) {
        newLayer->parentId
            = applyCommand(QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), kNewGroupName } }, error)
                  .toString();
        if (!error.isEmpty())
            return {};
    }
    if (newLayer) {
        targetId = nextId(QStringLiteral("layer"));
        newLayer->id = targetId;
        newLayer->creationId = idCounter;
        const QString groupId = newLayer->parentId;
        nodes.insert(targetId, std::move(*newLayer));
        SpatialNode *group = editableNode(groupId);
        group->children.append(targetId);
        group->expanded = true;
        updateCheckStates(groupId);
    }
    setSelectedId(targetId);

    if (merge) {
        for (const auto &[featureId, attributes] : std::as_const(merge->features)) {
            SpatialNode *feature = editableNode(featureId);
            feature->attributes = attributes;
            refreshFeatureName(*feature);
        }
        SpatialNode *layer = editableNode(targetId);
        layer->fields = merge->fields;
        layer->attributes = merge->layerAttributes;
    }
    if (!inputs.businessTableIds.isEmpty())
        editableNode(targetId)->businessTables = businessTables;
    if (!inputs.labelSettings.isEmpty())
        editableNode(targetId)->labels = inputs.labelSettings;

    applySymbolToNode(symbol, *editableNode(targetId));
    if (!symbol.isEmpty()) {
        for (const QString &featureId : std::as_const(selectedFeatureList)) {
            SpatialNode *feature = editableNode(featureId);
            if (feature && feature->parentId == targetId)
                applySymbolToNode(symbol, *feature);
        }
    }
    if (!inputs.tool.isEmpty())
        activeToolName = inputs.tool;
    return true;
}

} // namespace tessary::spatial
