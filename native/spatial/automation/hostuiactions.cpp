// The UI action tool: a catalogue action checked against the document and
// its target node, answered as a UI intent carrying one action record for
// the intent player. Only the view changes, through the program's own
// controls; the document never does.

#include "spatial/aitools/uiactioncatalog.h"
#include "spatial/automation/hostkeys_p.h"
#include "spatial/automation/spatialaitoolhost.h"
#include "spatial/core/spatialnode.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editors/uiinputplan.h"

#include <QThread>

namespace tessary::spatial {

namespace {

constexpr qsizetype kMaxTargetId = 512;
constexpr qsizetype kMaxExpression = 4096;

using hostkeys::key;

// The routes whose actions switch something on or off; only these accept the argument "enabled".
bool switchRoute(const QString &route)
{
    return route == QLatin1String("panel_toggle") || route == QLatin1String("panels")
        || route == QLatin1String("fullscreen");
}

// Whether argument `name` with `value` is allowed for the catalogue entry.
bool allowedArgument(const QString &name, const QVariant &value, const QVariantMap &entry, const QVariantMap &arguments)
{
    // Rules depend on the catalogue entry: an id needs an entry with a target, a query expression
    // needs the attribute query. The right name with the wrong type or an excessive length is
    // refused in the same way as an unknown name.
    const bool query = entry.value(key("action")).toString() == QLatin1String("attribute_query");
    if (name == QLatin1String("id")) {
        return !entry.value(key("target")).toString().isEmpty() && value.typeId() == QMetaType::QString
            && !value.toString().trimmed().isEmpty() && value.toString().size() <= kMaxTargetId;
    }
    if (name == QLatin1String("enabled"))
        return switchRoute(entry.value(key("route")).toString()) && value.typeId() == QMetaType::Bool;
    // An empty expression is allowed; only type and length are tested.
    if (name == QLatin1String("expression"))
        return query && value.typeId() == QMetaType::QString && value.toString().size() <= kMaxExpression;
    // Has a meaning only together with an expression, so it is refused when given alone.
    if (name == QLatin1String("ignoreFieldCase"))
        return query && arguments.contains(key("expression")) && value.typeId() == QMetaType::Bool;
    return false;
}

} // namespace

// Starts from the catalogue entry and completes it step by step into the record the player
// receives. Each check that fails ends the call with its code, so a returned intent has passed all
// of them for the revision it carries.
QVariantMap SpatialAiToolHost::validateUiAction(const QVariantMap &arguments, qlonglong expectedRevision)
{
    if (!m_document || m_document->thread() != QThread::currentThread())
        return errorResult(key("document_unavailable"));
    // A negative revision skips the check, as in planDrawFeature.
    if (expectedRevision >= 0 && quint64(expectedRevision) != m_document->revision())
        return errorResult(key("revision_conflict"));
    const QVariant actionValue = arguments.value(key("action"));
    // An action that is not a string leaves the record empty and gets the same answer as an
    // unknown name.
    QVariantMap record
        = actionValue.typeId() == QMetaType::QString ? findUiAction(actionValue.toString()) : QVariantMap();
    if (record.isEmpty())
        return errorResult(key("unknown_ui_action"));
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) { // ascending key order
        if (it.key() != QLatin1String("action") && !allowedArgument(it.key(), it.value(), record, arguments))
            return errorResult(key("invalid_ui_argument:") + it.key());
    }

    const QString target = record.value(key("target")).toString();
    // Actions without a target need no node, and an "id" argument has already been refused for
    // them.
    if (!target.isEmpty()) {
        // Without an explicit id the active layer is meant.
        const QString id = arguments.contains(key("id"))
            ? arguments.value(key("id")).toString()
            : m_document->activeLayerSummary().toMap().value(key("id")).toString();
        const QVariantMap summary = m_document->nodeSummary(id);
        if (summary.isEmpty())
            return errorResult(key("active_layer_unavailable"));
        const SpatialNode *node = m_document->lookupNode(id);
        // A group is never a target. A "layer" target takes layers only, while any other non-empty
        // target takes a layer or a feature.
        if (!node || node->kind == SpatialNode::Group
            || (target == QLatin1String("layer") && node->kind != SpatialNode::Layer))
            return errorResult(key("invalid_ui_target"));
        const bool feature = node->kind == SpatialNode::Feature;
        // The menu state belongs to a layer, so for a feature the parent layer is asked.
        const QString layerId = feature ? node->parentId : node->id;
        const QVariantMap menu = m_document->layerMenuState(layerId);
        // Refuses raster layers, and features below them, for every action with a target.
        if (menu.value(key("rasterSource")).toBool())
            return errorResult(key("unsupported_ui_target"));
        const QString action = record.value(key("action")).toString();
        if (action == QLatin1String("edit_layer") && !menu.value(key("canEdit")).toBool())
            return errorResult(key("ui_control_disabled"));
        // Styles are looked up for the node itself, not for the layer of a feature.
        if (action == QLatin1String("style_settings") && m_document->styleDetails(id).isEmpty())
            return errorResult(key("unsupported_ui_target"));
        // The resolved id is written into the record, so the player acts on the node checked here
        // even if another layer becomes active in between.
        record.insert(key("id"), id);
        record.insert(key("name"), summary.value(key("name")).toString());
        record.insert(key("nodeKind"), feature ? key("feature") : key("layer"));
    }
    // For this route the entry's "key" is the name of the tool to be chosen.
    if (record.value(key("route")).toString() == QLatin1String("tool")
        && !m_document->canUseTool(record.value(key("key")).toString()))
        return errorResult(key("tool_unavailable"));

    // Always present in the record: an action called without the argument, or one that does not
    // accept it, carries true.
    record.insert(key("enabled"), arguments.value(key("enabled"), true).toBool());
    // With an expression the action runs a query, so it gets its own title in place of the
    // catalogue's. Field case is ignored unless the caller asks otherwise.
    if (arguments.contains(key("expression"))) {
        record.insert(key("expression"), arguments.value(key("expression")).toString());
        record.insert(key("ignoreFieldCase"), arguments.value(key("ignoreFieldCase"), true).toBool());
        record.insert(key("title"), QStringLiteral("执行属性表条件查询"));
    }
    // "ok" is false because nothing has happened yet; "requiresUiIntent" tells this answer from a
    // failure.
    return {
        { key("ok"), false },
        { key("requiresUiIntent"), true },
        { key("actionId"), key("spatial.ui.action") },
        { key("uiIntent"), key("ui.spatial.action") },
        { key("uiAction"), record },
        { key("revision"), QVariant::fromValue(m_document->revision()) },
        { key("execution"), key("control_events") },
        { key("title"), record.value(key("title")).toString() },
    };
}

} // namespace tessary::spatial
