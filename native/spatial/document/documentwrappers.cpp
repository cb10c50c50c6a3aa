// Small invokable shortcuts for QML controls: each builds the argument map of
// one command and runs it through executeCommand without a revision check, so
// every call is a full command with its checks, revision, history and
// signals. They add no behaviour and keep only "value" or "ok" of the answer.

#include "spatial/commands/resourceentries.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/geometry/geometrytype.h"

namespace tessary::spatial {

namespace {

// A key missing from the answer reads as an invalid QVariant, whose text is empty. An empty string
// is therefore all a caller sees when the command gave no "value", and any other key in the answer
// is dropped here.
QString valueText(const QVariantMap &result)
{
    return result.value(QStringLiteral("value")).toString();
}

// A missing "ok" reads as false, so an answer without that key counts as a failure.
bool succeeded(const QVariantMap &result)
{
    return result.value(QStringLiteral("ok")).toBool();
}

} // namespace

// The coordinates travel as one nested list under a single key and are not examined here. The -1
// in this and the other calls stands in the place of the expected revision and turns that check
// off.
QString SpatialDocument::addFeature(
    const QString &layerId, const QString &tool, const QVariantList &coordinates, const QString &text)
{
    return valueText(executeCommand(QStringLiteral("spatial.feature.create"),
        { { QStringLiteral("layerId"), layerId }, { QStringLiteral("tool"), tool },
            { QStringLiteral("coordinates"), coordinates }, { QStringLiteral("text"), text } },
        -1));
}

QString SpatialDocument::createGroup(const QString &name)
{
    return valueText(executeCommand(QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), name } }, -1));
}

QString SpatialDocument::createLayer(const QString &groupId, const QString &name, const QString &type)
{
    return valueText(executeCommand(QStringLiteral("spatial.layer.create"),
        { { QStringLiteral("groupId"), groupId }, { QStringLiteral("name"), name }, { QStringLiteral("type"), type } },
        -1));
}

// The entry stays a nested map under "entry", so its own keys cannot collide with "kind" or other
// argument names.
QString SpatialDocument::saveResource(const QString &kind, const QVariantMap &entry)
{
    return valueText(executeCommand(QStringLiteral("spatial.resource.save"),
        { { QStringLiteral("kind"), kind }, { QStringLiteral("entry"), entry } }, -1));
}

bool SpatialDocument::updateFeatureCoordinates(const QString &id, const QVariantList &coordinates)
{
    return succeeded(executeCommand(QStringLiteral("spatial.feature.updateGeometry"),
        { { QStringLiteral("id"), id }, { QStringLiteral("coordinates"), coordinates } }, -1));
}

// The whole list goes into one command, so moving several features is one run of executeCommand
// and not one per feature. Calling this once per feature instead would give each move its own run.
bool SpatialDocument::moveFeatures(const QVariantList &moves)
{
    return succeeded(
        executeCommand(QStringLiteral("spatial.feature.move"), { { QStringLiteral("moves"), moves } }, -1));
}

bool SpatialDocument::renameNode(const QString &id, const QString &name)
{
    return succeeded(executeCommand(
        QStringLiteral("spatial.node.rename"), { { QStringLiteral("id"), id }, { QStringLiteral("name"), name } }, -1));
}

// The value is passed on as the QVariant it arrived in, so its type is kept. Turning it into text
// here would change what type the command sees, for example a number 5 would arrive as the text
// "5".
bool SpatialDocument::setFeatureAttribute(const QString &id, const QString &key, const QVariant &value)
{
    return succeeded(executeCommand(QStringLiteral("spatial.feature.setAttribute"),
        { { QStringLiteral("id"), id }, { QStringLiteral("key"), key }, { QStringLiteral("value"), value } }, -1));
}

// The command takes no arguments, so the map is empty. isHistoryNeutralCommand lists this name, so
// copying does not count as an undoable edit.
bool SpatialDocument::copySelectedFeatures()
{
    return succeeded(executeCommand(QStringLiteral("spatial.selection.copy"), {}, -1));
}

bool SpatialDocument::applyDefaults(const QString &symbolId, const QString &templateId)
{
    return succeeded(executeCommand(QStringLiteral("spatial.style.apply"),
        { { QStringLiteral("symbolId"), symbolId }, { QStringLiteral("templateId"), templateId } }, -1));
}

bool SpatialDocument::useQuickTemplate(const QString &id, bool createLayer)
{
    return succeeded(executeCommand(QStringLiteral("spatial.template.use"),
        { { QStringLiteral("id"), id }, { QStringLiteral("createLayer"), createLayer } }, -1));
}

// From here on the answer of executeCommand is discarded, so a caller cannot tell from these
// methods whether the command succeeded. A control that needs to know must use one of the methods
// above that return a value.
void SpatialDocument::selectNode(const QString &id)
{
    executeCommand(QStringLiteral("spatial.node.select"), { { QStringLiteral("id"), id } }, -1);
}

void SpatialDocument::selectTreeNode(const QString &id)
{
    executeCommand(QStringLiteral("spatial.tree.select"), { { QStringLiteral("id"), id } }, -1);
}

// The ids are stored in the map as one QStringList value. An empty list is passed on like any
// other and gets no special handling here.
void SpatialDocument::selectFeatures(const QStringList &ids, bool includeHidden)
{
    executeCommand(QStringLiteral("spatial.selection.set"),
        { { QStringLiteral("ids"), ids }, { QStringLiteral("includeHidden"), includeHidden } }, -1);
}

void SpatialDocument::chooseTool(const QString &tool)
{
    executeCommand(QStringLiteral("spatial.tool.choose"), { { QStringLiteral("tool"), tool } }, -1);
}

// This name is in the list of isUndoableCommand, unlike the tree and selection commands sent by
// the neighbouring methods.
void SpatialDocument::setVisible(const QString &id, bool visible)
{
    executeCommand(QStringLiteral("spatial.node.setVisible"),
        { { QStringLiteral("id"), id }, { QStringLiteral("visible"), visible } }, -1);
}

void SpatialDocument::toggleExpanded(const QString &id)
{
    executeCommand(QStringLiteral("spatial.tree.toggle"), { { QStringLiteral("id"), id } }, -1);
}

void SpatialDocument::collapseAll()
{
    executeCommand(QStringLiteral("spatial.tree.collapseAll"), {}, -1);
}

// Cutting is listed as history neutral, while deleting and pasting are listed as undoable, so the
// three must keep their separate command names.
void SpatialDocument::cutSelectedFeatures()
{
    executeCommand(QStringLiteral("spatial.selection.cut"), {}, -1);
}

void SpatialDocument::deleteSelectedFeatures()
{
    executeCommand(QStringLiteral("spatial.selection.delete"), {}, -1);
}

void SpatialDocument::pasteFeatures()
{
    executeCommand(QStringLiteral("spatial.selection.paste"), {}, -1);
}

// The kind is needed beside the id because resources are kept in separate lists, as the
// "templates" list read in quickTemplateTarget shows.
void SpatialDocument::removeResource(const QString &kind, const QString &id)
{
    executeCommand(QStringLiteral("spatial.resource.remove"),
        { { QStringLiteral("kind"), kind }, { QStringLiteral("id"), id } }, -1);
}

void SpatialDocument::setCoordinateDisplay(const QString &crs)
{
    executeCommand(QStringLiteral("spatial.coordinates.setDisplay"), { { QStringLiteral("crs"), crs } }, -1);
}

// Tells in advance where a quick template would draw, without running a command. With "ok" true
// the answer has two forms: "create" false with the id of an existing layer, or "create" true with
// an empty "layerId" and the description of the layer to be made.
QVariantMap SpatialDocument::quickTemplateTarget(const QString &id) const
{
    // An empty entry is taken to mean that no template has this id.
    const QVariantMap entry = entryById(resources.value(QStringLiteral("templates")), id);
    if (entry.isEmpty())
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("template_not_found") } };
    // The tool text stored in the template decides the geometry. A template without a "tool"
    // passes an empty text here.
    const GeometryType toolType = geometryTypeForTool(entry.value(QStringLiteral("tool")).toString());
    if (toolType == GeometryNone)
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("invalid_tool") } };

    // The same search "spatial.template.use" makes, so that the answer is the
    // layer the template will really draw into.
    const QString name = entry.value(QStringLiteral("name")).toString();
    if (const QString layerId = templateLayerId(name, toolType); !layerId.isEmpty()) {
        // The id comes from templateLayerId and the node is dereferenced directly, so that search
        // must return only ids of nodes that lookupNode can find.
        const SpatialNode *layer = lookupNode(layerId);
        // The geometry reported is the type of the layer itself, not of the template's tool,
        // because the two may differ.
        return { { QStringLiteral("ok"), true }, { QStringLiteral("layerId"), layerId },
            { QStringLiteral("layerName"), layer->name },
            { QStringLiteral("geometry"), geometryTypeName(layer->geometryType) },
            { QStringLiteral("create"), false } };
    }

    // Texts go into point layers and curves into line layers.
    GeometryType layerType = toolType;
    // For example, a text template reports the name of GeometryPoint and a curve template that of
    // GeometryLine. Other tool types keep their own type.
    if (toolType == GeometryText)
        layerType = GeometryPoint;
    else if (toolType == GeometryCurve)
        layerType = GeometryLine;
    // The template's name doubles as the layer name. "templateName" and "templateId" appear only
    // in this form of the answer, so readers should test "create" before using them.
    return { { QStringLiteral("ok"), true }, { QStringLiteral("layerId"), QString() },
        { QStringLiteral("layerName"), name }, { QStringLiteral("geometry"), geometryTypeName(layerType) },
        { QStringLiteral("create"), true }, { QStringLiteral("templateName"), name },
        { QStringLiteral("templateId"), id } };
}

} // namespace tessary::spatial
