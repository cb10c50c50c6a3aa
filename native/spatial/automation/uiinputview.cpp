// Judging a view action from the live page: whether the window, panel, tool,
// tab, zoom or base map it asked for is there, and, for an attribute query,
// whether the table shows the confirmed query's first page at the bound
// revision. Nothing here changes the document.

#include "spatial/automation/hostkeys_p.h"
#include "spatial/automation/spatialuiinput.h"
#include "spatial/automation/uiinputvalues_p.h"

#include <QQuickItem>
#include <QJSValue>
#include <QWindow>
#include <cmath>

namespace tessary::spatial {

using hostkeys::key;
using uiinput::sameValue;

namespace {

// Must stay the same test as the one click() uses: there it decides that the confirm button sets
// the clicked flag, and here that the flag and the table are judged together.
bool isAttributeQuery(const QVariantMap &action)
{
    return action.value(key("action")).toString() == QLatin1String("attribute_query")
        && action.contains(key("expression"));
}

// Zero and false are not empty, so a table filtered by the value 0 still counts as filtered.
// Invalid and null variants, "", {} and [] are empty.
bool emptyValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString)
        return value.toString().isEmpty();
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap().isEmpty();
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList().isEmpty();
    return false;
}

} // namespace

// Builds the answer for a state already judged as reached; it checks nothing itself. The revision
// is the one bound by beginViewAction(), which verifyViewAction() has just matched against the
// document. tableResult matters only for a query and is empty otherwise.
QVariantMap SpatialUiInput::viewReceipt(const QVariantMap &action, const QVariantMap &tableResult) const
{
    QVariantMap receipt { { key("ok"), true }, { key("command"), key("spatial.ui.action") },
        { key("revision"), QVariant::fromValue(m_viewRevision) }, { key("action"), action.value(key("action")) },
        { key("id"), action.value(key("id")).toString() }, { key("enabled"), action.value(key("enabled"), true) },
        { key("execution"), key("control_events") } };
    if (isAttributeQuery(action)) {
        receipt.insert(key("expression"), action.value(key("expression")));
        receipt.insert(key("ignoreFieldCase"), action.value(key("ignoreFieldCase"), true));
        for (const char *name : { "filtered", "total", "offset" })
            receipt.insert(key(name), tableResult.value(key(name)));
        // The rows on the loaded page, not the matches: with 250 matches and 100 items loaded,
        // filtered is 250 and displayed 100.
        receipt.insert(key("displayed"), tableResult.value(key("items")).toList().size());
        receipt.insert(key("message"),
            QStringLiteral("已应用属性表条件，匹配 %1 条").arg(tableResult.value(key("filtered")).toLongLong()));
    }
    return receipt;
}

// An open popup is not enough when it could be showing another layer or mode. Each test below can
// only refuse, so an action that none of them names is judged by the popup being open.
bool SpatialUiInput::viewPopupReached(const QVariantMap &action, QObject *popup) const
{
    if (!popup || !readProperty(popup, "opened").toBool())
        return false;
    const QObject *editor = propertyObject(popup, "editor");
    const QString name = action.value(key("action")).toString();
    const QString route = action.value(key("route")).toString();
    const QVariant id = action.value(key("id")).toString();
    // The style editor keeps its layer as a map with an id, whereas the editors tested next expose
    // a plain layerId.
    if (name == QLatin1String("style_settings")
        && readProperty(editor, "target").toMap().value(key("id")).toString() != id.toString())
        return false;
    if ((name == QLatin1String("label_settings") || name == QLatin1String("edit_layer")
            || name == QLatin1String("attribute_fields"))
        && readProperty(editor, "layerId").toString() != id.toString())
        return false;
    // The editor must not be in its editing state, or the popup would be open on an existing layer
    // instead of a new one.
    if (name == QLatin1String("create_layer") && readProperty(editor, "editing").toBool())
        return false;
    if ((name == QLatin1String("attribute_find") || name == QLatin1String("attribute_query")
            || name == QLatin1String("attribute_template"))
        && readProperty(popup, "layerId").toString() != id.toString())
        return false;
    if (name == QLatin1String("draw_templates") && readProperty(popup, "kind").toString() != QLatin1String("templates"))
        return false;
    // Both the popup's kind and the checked state of the control that was asked for must agree,
    // since the same popup also appears with other kinds.
    if (route == QLatin1String("coordinates")
        && (readProperty(popup, "kind").toString() != QLatin1String("coordinates")
            || !readProperty(find(action.value(key("control")).toString()), "checked").toBool()))
        return false;
    // The import dialog is told apart by its format, so being open for a different format does not
    // count.
    if (popup->objectName() == QLatin1String("sourceImportDialog")
        && readProperty(popup, "sourceFormat").toString() != action.value(key("key")).toString())
        return false;
    return true;
}

// Judges actions that name no popup. Routes whose end state can look the same before and after the
// input also need m_viewControlClicked; an unknown route is never reached. m_document, m_scope and
// its window are used unchecked here, as verifyViewAction() tests them first.
bool SpatialUiInput::viewRouteReached(const QVariantMap &action) const
{
    const QString route = action.value(key("route")).toString();
    const QString wantedKey = action.value(key("key")).toString();
    const bool enabled = action.value(key("enabled"), true).toBool();
    const QObject *viewState = propertyObject(m_scope, "viewState");
    const QObject *session = propertyObject(m_scope, "session");
    const QObject *map = propertyObject(m_scope, "navigationMap");
    const bool panelsHidden = readProperty(viewState, "panelsHidden").toBool();
    const QVariantMap layout = readProperty(viewState, "layout").toMap();

    if (route == QLatin1String("table")) {
        const QObject *table = find(key("spatialAttributeTable"));
        return readProperty(table, "visible").toBool()
            && readProperty(table, "layerId").toString() == action.value(key("id")).toString()
            && (action.value(key("action")).toString() != QLatin1String("attribute_refresh") || m_viewControlClicked);
    }
    if (route == QLatin1String("tool"))
        return m_document->activeTool() == wantedKey;
    if (route == QLatin1String("tab")) {
        bool number = false;
        const int tab = wantedKey.toInt(&number);
        // Without the two validity tests, a key that is no number and an unreadable property would
        // both read as 0 and pass for the first tab.
        return number && readProperty(session, "spatialRibbonTab").isValid()
            && readProperty(session, "spatialRibbonTab").toInt() == tab;
    }
    if (route == QLatin1String("basemap")) {
        const bool wanted = wantedKey == QLatin1String("true");
        // Session and map must agree. Both must also exist, because a missing one would read as
        // false and match a request to turn imagery off.
        return session && map && readProperty(session, "mapImagery").toBool() == wanted
            && readProperty(map, "imagery").toBool() == wanted;
    }
    if (route == QLatin1String("panel_toggle")) {
        static const QStringList hideable { key("ai"), key("properties"), key("quickDraw"), key("layers") };
        static const QStringList sides { key("ai"), key("properties"), key("quickDraw") };
        // The layout may still list a panel while all panels are hidden: with ai true in the
        // layout and panelsHidden set, ai counts as not shown, which satisfies a request to switch
        // it off.
        const bool hidden = hideable.contains(wantedKey) && panelsHidden;
        const bool shown = layout.value(wantedKey).toBool() && !hidden;
        if (shown != enabled)
            return false;
        // The side panels have one active entry between them, so switching one on also requires it
        // to be that entry. Switching one off, or toggling layers, does not.
        return !(enabled && sides.contains(wantedKey))
            || readProperty(viewState, "activeSidePanel").toString() == wantedKey;
    }
    // Here enabled means panels visible, hence the inequality: enabled true is reached when
    // panelsHidden is false. Without viewState the flag would read false and look like success.
    if (route == QLatin1String("panels"))
        return viewState && panelsHidden != enabled;
    if (route == QLatin1String("fullscreen"))
        return (m_scope->window()->visibility() == QWindow::FullScreen) == enabled;
    // Reached when the layout equals what viewState's own defaults() returns. The click is
    // required because a layout already at its defaults would otherwise pass untouched.
    if (route == QLatin1String("layout")) {
        QVariant defaults;
        if (!m_viewControlClicked || !viewState
            || !QMetaObject::invokeMethod(const_cast<QObject *>(viewState), "defaults", Q_RETURN_ARG(QVariant, defaults)))
            return false;
        // A script function's object can arrive wrapped in a QJSValue; unwrapped, it is a plain
        // map that sameValue() can compare entry by entry.
        if (defaults.metaType() == QMetaType::fromType<QJSValue>())
            defaults = defaults.value<QJSValue>().toVariant();
        return sameValue(QVariant(layout), defaults) && !panelsHidden;
    }
    if (route == QLatin1String("zoom")) {
        // At a zoom limit the click changes nothing, so the zoom alone could not show that it
        // happened.
        if (!m_viewControlClicked || !map)
            return false;
        const double maximum = readProperty(map, "maximumZoom").toDouble();
        const double minimum = readProperty(map, "minimumZoom").toDouble();
        // The key is a signed step from the zoom recorded before the click, held within the map's
        // limits: from 17 with step 2 and a maximum of 18, the wanted zoom is 18.
        const double wanted = std::max(std::min(maximum, m_viewZoom + wantedKey.toInt()), minimum);
        return std::abs(readProperty(map, "zoom").toDouble() - wanted) < 0.001;
    }
    return false;
}

// Answers only for the request that beginViewAction() bound last, and only while the document is
// still at that request's revision. Changes nothing, so it can be asked repeatedly while the page
// settles.
QVariantMap SpatialUiInput::verifyViewAction(const QVariantMap &context)
{
    const QString requestId = context.value(key("requestId")).toString();
    if (!m_document || !m_scope || !m_scope->isVisible() || !m_scope->window() || !scopeActive()
        || requestId.isEmpty() || requestId != m_viewRequestId
        || context.value(key("actionId")).toString() != QLatin1String("spatial.ui.action")
        || context.value(key("viewOnly")).toBool() != true)
        return errorResult(key("ui_intent_unavailable"));
    if (m_viewRevision != m_document->revision())
        return errorResult(key("revision_conflict"));
    const QVariantMap action = context.value(key("uiAction")).toMap();
    const QVariantMap notReached = errorResult(key("ui_state_not_reached"));

    if (isAttributeQuery(action)) {
        const QObject *table = find(key("spatialAttributeTable"));
        const QObject *dialog = find(action.value(key("popup")).toString());
        // A failure counts only after the confirm click, so one left in the dialog from an earlier
        // attempt is not reported as this query's.
        if (m_viewControlClicked && readProperty(dialog, "failed").toBool())
            return errorResult(key("invalid_expression:") + readProperty(dialog, "feedback").toString());
        const QVariantMap result = readProperty(table, "result").toMap();
        const QVariantMap options = readProperty(table, "resultQueryOptions").toMap();
        // The table must be idle and show the first page of exactly this query, with no selection,
        // field, search or value filter on top. The extra tests on revision and offset matter
        // because a missing entry would read as 0, which is a valid offset and could equal the
        // bound revision.
        const bool reached = m_viewControlClicked && readProperty(table, "visible").toBool()
            && readProperty(table, "layerId").toString() == action.value(key("id")).toString()
            && !readProperty(dialog, "visible").toBool() && emptyValue(readProperty(table, "sourceRequest"))
            && !readProperty(table, "sourceRefreshPending").toBool() && result.value(key("ok")).toBool()
            && result.value(key("revision")).toULongLong() == m_viewRevision
            && result.value(key("revision")).isValid() && result.value(key("offset")).toLongLong() == 0
            && result.contains(key("offset"))
            && options.value(key("expression")).toString() == action.value(key("expression")).toString()
            && options.value(key("ignoreFieldCase"), true).toBool()
                == action.value(key("ignoreFieldCase"), true).toBool()
            && !options.value(key("selectedOnly")).toBool() && emptyValue(options.value(key("field")))
            && emptyValue(options.value(key("search"))) && emptyValue(options.value(key("value")));
        return reached ? viewReceipt(action, result) : notReached;
    }
    const QString popupName = action.value(key("popup")).toString();
    const bool reached = popupName.isEmpty() ? viewRouteReached(action) : viewPopupReached(action, find(popupName));
    return reached ? viewReceipt(action, {}) : notReached;
}

// Records the starting point of a view action, then decides whether input is needed at all and
// whether an open dialog stands in its way. It must run before the input, since the later
// verifyViewAction() calls depend on the request, revision and zoom stored here.
QVariantMap SpatialUiInput::beginViewAction(const QVariantMap &context)
{
    m_viewRequestId = context.value(key("requestId")).toString();
    m_viewRevision = context.value(key("revision")).toULongLong();
    m_viewZoom = readProperty(propertyObject(m_scope, "navigationMap"), "zoom").toDouble();
    m_viewControlClicked = false;
    // Needs the four fields above. With the clicked flag just cleared, queries, refreshes, layout
    // resets and zooms cannot be reached yet, so they are never reported as unchanged.
    QVariantMap result = verifyViewAction(context);
    const QVariantMap action = context.value(key("uiAction")).toMap();
    const QString wantedPopup = action.value(key("popup")).toString();
    const QVariantList popups = openBlockingPopups();
    // One blocking popup that is not this action's own is enough to refuse the action, even if its
    // state is already reached.
    for (const QVariant &value : popups) {
        const QObject *popup = value.value<QObject *>();
        if (!popup)
            continue;
        if (isAttributeQuery(action) && result.value(key("error")).toString() == QLatin1String("ui_state_not_reached")
            && popup->objectName() == wantedPopup
            && readProperty(popup, "layerId").toString() == action.value(key("id")).toString()
            && !readProperty(popup, "busy").toBool()) {
            const QVariantMap initial = readProperty(popup, "initialOptions").toMap();
            const QVariant shownExpression = readProperty(find(key("conditionExpression")), "text");
            const QVariant shownCase = readProperty(find(key("conditionIgnoreFieldCase")), "checked");
            // A query dialog that is already open may be reused only while it still shows the
            // options it was opened with; an edited condition makes it block like a foreign
            // dialog.
            if (shownExpression.isValid() && shownExpression.toString() == initial.value(key("expression")).toString()
                && shownCase.isValid() && shownCase.toBool() == initial.value(key("ignoreFieldCase"), true).toBool()) {
                // The result keeps its ui_state_not_reached error; this entry only adds that the
                // open dialog can be carried on with.
                result.insert(key("resumePopup"), true);
                continue;
            }
        }
        // A popup of the wanted name counts as own if the state is already reached. The
        // coordinates popup also counts before that, as its kind can be right while the wanted
        // control is still unchecked.
        const bool own = popup->objectName() == wantedPopup
            && (result.value(key("ok")).toBool()
                || (action.value(key("route")).toString() == QLatin1String("coordinates")
                    && readProperty(popup, "kind").toString() == QLatin1String("coordinates")));
        if (!own)
            return errorResult(key("ui_dialog_already_open"));
    }
    if (result.value(key("ok")).toBool())
        result.insert(key("unchanged"), true);
    return result;
}

// Confirms, without any input, that a node already has the visibility asked for. A revision that
// is missing is refused explicitly, because it would read as 0.
QVariantMap SpatialUiInput::unchangedVisibility(const QVariantMap &context)
{
    if (!m_document || context.value(key("requestId")).toString().isEmpty()
        || context.value(key("actionId")).toString() != QLatin1String("spatial.node.setVisible")
        || !context.value(key("revision")).isValid()
        || context.value(key("revision")).toULongLong() != m_document->revision())
        return errorResult(key("revision_conflict"));
    const QVariantMap arguments = context.value(key("arguments")).toMap();
    const QVariantMap summary = m_document->nodeSummary(arguments.value(key("id")).toString());
    // A checkState of 1 matches neither value, so such a node is refused for showing and for
    // hiding alike. A missing visible argument reads as a request to hide.
    const int wanted = arguments.value(key("visible")).toBool() ? 2 : 0;
    if (summary.isEmpty() || summary.value(key("checkState")).toInt() != wanted)
        return errorResult(key("ui_input_rejected"));
    // The value entry is true for hiding as well as for showing, so it does not tell the node's
    // visibility.
    return { { key("ok"), true }, { key("command"), context.value(key("actionId")) },
        { key("revision"), QVariant::fromValue(m_document->revision()) }, { key("value"), true },
        { key("unchanged"), true } };
}

} // namespace tessary::spatial
