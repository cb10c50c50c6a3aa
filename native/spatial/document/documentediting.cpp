// Editing, selection and view commands: rename, attribute assignment, node
// and feature selection, tool choice, tree flags, visibility and the
// coordinate display.
//
// Each command checks everything it needs before its first change, so a
// failure leaves the document as it was. None of them raises the revision or
// emits a signal: the dispatcher compares before and after and announces.

#include "common/processconstants.h"
#include "maps/crs/crscatalogue.h"
#include "maps/crs/displayprojection.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/rewrite/sourcerewritefile.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/layerdefinition.h"

namespace tessary::spatial {

namespace {

// Longest name a text feature may show.
constexpr qsizetype maxTextFeatureName = 200;

bool isOneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *candidate : names) {
        if (name == QLatin1String(candidate))
            return true;
    }
    return false;
}

QVariant fail(QString &error, const char *code)
{
    error = QString::fromLatin1(code);
    return {};
}

// A missing argument, or one QML sent as null, reads as absent.
bool given(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

} // namespace

QVariant SpatialDocument::applyEditingCommand(
    const QString &name, const QString &id, const QVariantMap &arguments, QString &error, bool &handled)
{
    handled = true;
    if (name == QLatin1String("spatial.node.rename"))
        return applyRename(id, arguments.value(QStringLiteral("name")).toString(), error);
    if (name == QLatin1String("spatial.feature.setAttribute"))
        return applySetAttribute(id, arguments, error);
    if (isOneOf(name, { "spatial.node.select", "spatial.tree.select" })) {
        const SpatialNode *node = lookupNode(id);
        if (!node)
            return fail(error, "node_not_found");
        if (name == QLatin1String("spatial.tree.select"))
            applyFeatureSelection(
                node->kind == SpatialNode::Feature ? QStringList { id } : QStringList(), true, false, false, false);
        setSelectedId(id);
        return true;
    }
    if (name == QLatin1String("spatial.selection.set")) {
        applyFeatureSelection(arguments.value(QStringLiteral("ids")).toStringList(),
            arguments.value(QStringLiteral("includeHidden")).toBool(), false,
            arguments.value(QStringLiteral("append")).toBool(), arguments.value(QStringLiteral("toggle")).toBool());
        return true;
    }
    if (name == QLatin1String("spatial.tool.choose")) {
        const QString tool = arguments.value(QStringLiteral("tool")).toString();
        if (!canUseTool(tool))
            return fail(error, "tool_unavailable");
        activeToolName = tool;
        return true;
    }
    if (name == QLatin1String("spatial.tree.toggle")) {
        const SpatialNode *node = lookupNode(id);
        if (!node || node->kind == SpatialNode::Feature)
            return fail(error, "invalid_node");
        SpatialNode *target = editableNode(id);
        target->expanded = !target->expanded;
        return true;
    }
    if (name == QLatin1String("spatial.tree.collapseAll")) {
        // Read first, write only the nodes that change: a write may copy the
        // part of the table that the undo history shares.
        QStringList expanded;
        for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
            if (it->kind != SpatialNode::Feature && it->expanded)
                expanded.append(it.key());
        }
        for (const QString &nodeId : std::as_const(expanded))
            editableNode(nodeId)->expanded = false;
        return true;
    }
    if (name == QLatin1String("spatial.node.setVisible"))
        return applySetVisible(id, arguments.value(QStringLiteral("visible")).toBool(), error);
    if (name == QLatin1String("spatial.coordinates.setDisplay"))
        return applyCoordinateDisplay(arguments, error);
    handled = false;
    return {};
}

QVariant SpatialDocument::applyRename(const QString &id, const QString &requested, QString &error)
{
    const SpatialNode *found = lookupNode(id);
    if (!found)
        return fail(error, "node_not_found");
    const QString name = requested.trimmed();
    if (name.isEmpty() || (found->geometryType == GeometryText && name.size() > maxTextFeatureName))
        return fail(error, "invalid_name");
    if (found->kind != SpatialNode::Feature && !isStorableNodeName(name))
        return fail(error, "invalid_name");

    if (found->kind != SpatialNode::Feature) {
        editableNode(id)->name = name;
        return true;
    }
    // A feature's name is the text of its name field, so the new name goes
    // through that field's conversion like any other value written to it.
    const SpatialNode *layer = owningLayer(id);
    const FieldDefinition definition = layer ? layer->fields.value(reservedNameField).toMap() : FieldDefinition();
    QVariant converted;
    if (!coerceFieldValue(name, definition, converted))
        return fail(error, "invalid_field_value");
    SpatialNode *node = editableNode(id);
    node->attributes.insert(reservedNameField, converted);
    refreshFeatureName(*node);
    return true;
}

QVariant SpatialDocument::applySetAttribute(const QString &id, const QVariantMap &arguments, QString &error)
{
    const QString key = arguments.value(QStringLiteral("key")).toString();
    const SpatialNode *found = lookupNode(id);
    if (!found || found->kind != SpatialNode::Feature || key.isEmpty())
        return fail(error, "invalid_attribute");
    // A key that is no field of the layer has no definition, and the value is
    // stored as given.
    const SpatialNode *layer = owningLayer(id);
    const FieldDefinition definition = layer ? layer->fields.value(key).toMap() : FieldDefinition();
    QVariant converted;
    if (!coerceFieldValue(arguments.value(QStringLiteral("value")), definition, converted))
        return fail(error, "invalid_field_value");
    SpatialNode *node = editableNode(id);
    node->attributes.insert(key, converted);
    refreshFeatureName(*node);
    return true;
}

QVariant SpatialDocument::applySetVisible(const QString &id, bool visible, QString &error)
{
    if (!lookupNode(id))
        return fail(error, "node_not_found");

    QSet<QString> hiddenFeatures;
    QStringList work { id };
    while (!work.isEmpty()) {
        SpatialNode *node = editableNode(work.takeLast());
        if (!node)
            continue;
        node->visible = visible;
        node->checkState = visible ? SpatialNode::Checked : SpatialNode::Unchecked;
        if (!visible && node->kind == SpatialNode::Feature)
            hiddenFeatures.insert(node->id);
        work.append(node->children);
    }
    updateCheckStates(id);

    // Hidden features leave the feature selection; the others keep their
    // order.
    QStringList kept;
    kept.reserve(selectedFeatureList.size());
    for (const QString &featureId : std::as_const(selectedFeatureList)) {
        if (!hiddenFeatures.contains(featureId))
            kept.append(featureId);
    }
    applyFeatureSelection(kept, true, false, false, false);
    return true;
}

QVariant SpatialDocument::applyCoordinateDisplay(const QVariantMap &arguments, QString &error)
{
    const QString crs = arguments.value(QStringLiteral("crs")).toString();
    if (crsDefinition(crs).isEmpty())
        return fail(error, "unsupported_crs");
    const QVariant formatArgument = arguments.value(QStringLiteral("format"));
    const QString format = given(formatArgument) ? formatArgument.toString() : coordinateFormatName;
    if (format != QLatin1String("decimal") && format != QLatin1String("dms"))
        return fail(error, "invalid_coordinate_format");
    const QVariant approximateArgument = arguments.value(QStringLiteral("allowApproximate"));
    const bool allowApproximate
        = given(approximateArgument) ? approximateArgument.toBool() : coordinateApproximateAllowed;

    // The projection only proves that the system can be used and reports how
    // well; the map canvas builds its own.
    DisplayProjection projection;
    if (!projection.setCrs(crs, allowApproximate, &error))
        return {};
    QVariantMap status = projection.status();
    status.insert(QStringLiteral("unchanged"),
        crs == coordinateDisplayId && format == coordinateFormatName
            && allowApproximate == coordinateApproximateAllowed);

    coordinateDisplayId = crs;
    coordinateFormatName = format;
    coordinateApproximateAllowed = allowApproximate;
    return status;
}

} // namespace tessary::spatial
