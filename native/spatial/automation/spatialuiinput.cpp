// Finding controls by objectName, judging whether one can take input,
// bringing its window forward, and the guard every synthesised input runs
// under.

#include "spatial/automation/spatialuiinput.h"

#include "spatial/automation/hostkeys_p.h"

#include <QGuiApplication>
#include <QHash>
#include <QJSValue>
#include <QSet>
#include <QThread>

namespace tessary::spatial {

using hostkeys::key;

namespace {

// Depth-first through the visual tree, parent before children; an item that
// is not visible is neither matched nor descended into, nor is `skip` (a
// subtree already searched).
QQuickItem *findVisible(QQuickItem *item, const QString &name, const QQuickItem *skip = nullptr)
{
    if (!item || item == skip || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findVisible(child, name, skip))
            return found;
    }
    return nullptr;
}

// Follows QObject parents, not visual ones, since a popup or panel window has no visual parent
// under the page. The walk starts at the object's parent, so an object is not its own ancestor,
// and a null object gives false.
bool isAncestor(const QObject *ancestor, const QObject *object)
{
    for (const QObject *parent = object ? object->parent() : nullptr; parent; parent = parent->parent()) {
        if (parent == ancestor)
            return true;
    }
    return false;
}

} // namespace

SpatialUiInput::SpatialUiInput(QObject *parent)
    : QObject(parent)
{
}

SpatialUiInput::~SpatialUiInput() = default;

QVariantList SpatialUiInput::panelWindows() const
{
    QVariantList result;
    // The list is weak, so a window destroyed since it was set appears here as a null object
    // instead of dropping out; callers must expect null entries.
    for (const QPointer<QQuickWindow> &window : m_panelWindows)
        result.append(QVariant::fromValue<QObject *>(window.data()));
    return result;
}

void SpatialUiInput::setPanelWindows(const QVariantList &windows)
{
    QList<QPointer<QQuickWindow>> list;
    for (const QVariant &value : windows) {
        if (auto *window = qobject_cast<QQuickWindow *>(value.value<QObject *>()))
            list.append(window);
    }
    if (list != m_panelWindows)
        m_panelWindows = list;
}

QVariant SpatialUiInput::readProperty(const QObject *object, const char *name)
{
    if (!object)
        return {};
    const QVariant value = object->property(name);
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

// A null object, an unknown property and a value that holds no QObject all give null, so callers
// need only one check.
QObject *SpatialUiInput::propertyObject(const QObject *object, const char *name)
{
    const QVariant value = readProperty(object, name);
    if (!value.isValid())
        return nullptr;
    return value.value<QObject *>();
}

// Being listed as a panel is not enough: the window must also descend from the page through
// QObject parents. An entry whose window has been destroyed reads as null and cannot match,
// because a null argument is refused first.
bool SpatialUiInput::windowAllowed(const QQuickWindow *window) const
{
    if (!m_scope || !window)
        return false;
    if (window == m_scope->window())
        return true;
    for (const QPointer<QQuickWindow> &panel : m_panelWindows) {
        if (panel == window)
            return isAncestor(m_scope, window);
    }
    return false;
}

// Focus in one of the page's own floating panels counts as focus on the page, but the page itself
// must still be shown in a visible window in both cases.
bool SpatialUiInput::scopeActive() const
{
    if (!m_scope || !m_scope->isVisible() || !m_scope->window() || !m_scope->window()->isVisible())
        return false;
    if (m_scope->window()->isActive())
        return true;
    for (const QPointer<QQuickWindow> &panel : m_panelWindows) {
        if (panel && windowAllowed(panel) && panel->isVisible() && panel->isActive())
            return true;
    }
    return false;
}

// Stages run from the page outwards and the first match wins, so a control in the page takes
// precedence over one of the same name elsewhere in the window, in a panel or in a popup.
QObject *SpatialUiInput::findShown(const QString &name) const
{
    if (!m_scope || name.isEmpty())
        return nullptr;
    if (QQuickItem *found = findVisible(m_scope, name))
        return found;
    // The rest of the window is searched with the page's subtree skipped, as it has just been
    // walked without a match.
    if (QQuickWindow *window = m_scope->window()) {
        if (QQuickItem *found = findVisible(window->contentItem(), name, m_scope))
            return found;
    }
    for (const QPointer<QQuickWindow> &panel : m_panelWindows) {
        if (!panel || !windowAllowed(panel) || !panel->isVisible())
            continue;
        if (QQuickItem *found = findVisible(panel->contentItem(), name))
            return found;
    }
    // An open dialog or menu: its item is one of the few in a window's
    // overlay layer, so the walk of every object below is not needed. It is
    // remembered for when it has closed again.
    const QList<QObject *> open = openPopups();
    for (QObject *popup : open) {
        if (popup->objectName() == name) {
            m_hiddenObjects.insert(name, popup);
            return popup;
        }
    }
    return nullptr;
}

QObject *SpatialUiInput::find(const QString &name) const
{
    if (QObject *shown = findShown(name))
        return shown;
    if (!m_scope || name.isEmpty())
        return nullptr;
    // A closed one the last stage found before, the only object of its name
    // then: taken again while it lives under the page with that name and is
    // still not shown (shown, it would have been found just above).
    if (const QPointer<QObject> known = m_hiddenObjects.value(name);
        known && known->objectName() == name && isAncestor(m_scope, known)
        && !known->property("visible").toBool())
        return known;
    // The clock only serves to measure gaps between misses, so it starts at the first lookup that
    // needs it; an unstarted timer has no usable elapsed time.
    if (!m_clock.isValid())
        m_clock.start();
    const auto missing = m_missingNames.constFind(name);
    // With a miss noted at 1000 ms, a lookup at 1200 ms returns null without the walk, while one
    // at 1250 ms has a gap of 250, no longer below the limit, and walks again.
    if (missing != m_missingNames.cend() && m_clock.elapsed() - missing.value() < kMissingNameMs)
        return nullptr;
    // This walks the QObject tree, which also reaches objects outside the visual tree, such as a
    // closed dialog, that findVisible cannot see.
    const QList<QObject *> named = m_scope->findChildren<QObject *>(name, Qt::FindChildrenRecursively);
    for (QObject *object : named) {
        if (object->property("visible").toBool())
            return object;
    }
    // Nothing of that name is shown. A hidden item is passed over because it cannot take input,
    // but a hidden object that is not an item is still answered, so that a caller can get hold of
    // a closed dialog or menu.
    for (QObject *object : named) {
        if (!qobject_cast<QQuickItem *>(object)) {
            // With two objects of one name, the shortcut above would keep answering the remembered
            // one and bypass the choice made here, so only a sole match is remembered.
            if (named.size() == 1)
                m_hiddenObjects.insert(name, object);
            return object;
        }
    }
    // Also reached when the name belongs to hidden items alone. The time is read after the walk,
    // so the pause counts from its end.
    m_missingNames.insert(name, m_clock.elapsed());
    return nullptr;
}

// Checks run from the window inwards to the target, and the first that fails supplies the reason.
// The failure map is filled beforehand, so each reason carries the same window and target state.
// With a null item the page's window is reported on instead, which tells a missing target from a
// hidden or inactive window.
QVariantMap SpatialUiInput::inspect(QQuickItem *item, bool requireFocus)
{
    QQuickWindow *window = item ? item->window() : (m_scope ? m_scope->window() : nullptr);
    QVariantMap failure = errorResult(key("ui_intent_unavailable"));
    failure.insert(key("windowActive"), window && window->isActive());
    failure.insert(key("windowVisible"), window && window->isVisible());
    failure.insert(key("targetVisible"), item && item->isVisible());
    failure.insert(key("targetEnabled"), item && item->isEnabled());
    failure.insert(key("targetFocused"), item && item->hasActiveFocus());
    const auto fail = [&failure](const char *reason) {
        failure.insert(key("reason"), key(reason));
        return failure;
    };

    if (!m_scope || !m_scope->isVisible() || !window || !window->isVisible())
        return fail("window_hidden");
    if (!window->isActive())
        return fail("window_inactive");
    if (!item)
        return fail("target_missing");
    if (!windowAllowed(window))
        return fail("target_window_changed");
    // Written as "not greater than zero" so that a NaN size is refused along with zero and
    // negative ones.
    if (!item->isVisible() || !(item->width() > 0) || !(item->height() > 0))
        return fail("target_hidden");
    if (!item->isEnabled())
        return fail("control_disabled");
    // The centre stands for the whole control, as the point that must be reachable. A 100 by 40
    // button placed at y = 290 in a clipping view 300 high has its centre at y = 310, so it counts
    // as clipped although its top 10 units show.
    const QPointF centre(item->width() * 0.5, item->height() * 0.5);
    // The walk begins with the item itself. It is needed because opacity() gives an item's own
    // value only: a control with opacity 1 inside a fully transparent parent cannot be seen.
    for (QQuickItem *level = item; level; level = level->parentItem()) {
        if (!level->isVisible() || !level->isEnabled() || !(level->opacity() > 0))
            return fail("ancestor_unavailable");
        if (level->clip() && !level->contains(item->mapToItem(level, centre)))
            return fail("target_clipped");
    }
    // Clipping ancestors do not cover everything: without any of them an item can still lie beyond
    // the window's edge, where no pointer could reach it.
    QQuickItem *content = window->contentItem();
    if (!content || !content->contains(content->mapFromScene(item->mapToScene(centre))))
        return fail("target_outside_window");
    if (requireFocus && !item->hasActiveFocus())
        return fail("focus_not_acquired");
    return { { key("ok"), true } };
}

bool SpatialUiInput::available(QQuickItem *item)
{
    return inspect(item, false).value(key("ok")).toBool();
}

// Moves activation between the page's own windows only: scopeActive must hold first, so this does
// not pull the page forward while the user is working in some other window.
bool SpatialUiInput::activateTarget(QQuickItem *item)
{
    if (!item || !item->isVisible())
        return false;
    QQuickWindow *window = item->window();
    if (!windowAllowed(window) || !scopeActive())
        return false;
    if (QGuiApplication::focusWindow() != window) {
        window->raise();
        window->requestActivate();
    }
    // Activation is a request to the window system and may take effect later, so false right after
    // the request can simply mean that it has not arrived yet.
    return QGuiApplication::focusWindow() == window;
}

// Hands the input to the document to be run as part of evaluateUiCommand, together with the
// command it may trigger. A submitting input names the confirmed action; any other passes an empty
// name. Refusals made here return before the input is sent.
QVariantMap SpatialUiInput::checkIntent(const QVariantMap &context, bool submit, const Input &input)
{
    if (!m_document || context.value(key("requestId")).toString().isEmpty())
        return errorResult(key("ui_intent_unavailable"));
    // A context without a revision yields -1 rather than 0, so it is not mistaken for a real
    // revision 0.
    const qlonglong revision = context.value(key("revision"), -1).toLongLong();
    // A view-only request may submit just one kind of command, the choice of a tool. The command's
    // arguments are built from the action's own key, not taken from the context's arguments, and
    // other routes are rejected before any event is sent.
    if (submit && context.value(key("viewOnly")).toBool()) {
        const QVariantMap action = context.value(key("uiAction")).toMap();
        if (context.value(key("actionId")).toString() != QLatin1String("spatial.ui.action")
            || action.value(key("route")).toString() != QLatin1String("tool"))
            return errorResult(key("ui_input_rejected"));
        const QVariantMap result = m_document->evaluateUiCommand(key("spatial.tool.choose"),
            { { key("tool"), action.value(key("key")).toString() } }, revision, input);
        if (!result.value(key("ok")).toBool())
            return result;
        // Read after the input has run, so that the view check that follows starts from the
        // revision the tool choice left behind.
        m_viewRevision = m_document->revision();
        return verifyViewAction(context);
    }
    return m_document->evaluateUiCommand(submit ? context.value(key("actionId")).toString() : QString(),
        context.value(key("arguments")).toMap(), revision, input);
}

// A visible popup's item sits in the overlay layer of its window, and that
// item's QObject parent is the popup; so the few children of each window's
// overlay are looked at, not every object of a page that may hold thousands.
QList<QObject *> SpatialUiInput::openPopups() const
{
    QList<QObject *> result;
    if (!m_scope)
        return result;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    // A popup can be shown in any window, so all top-level ones are looked at; the ancestor test
    // below keeps the result to popups belonging to the page.
    for (QWindow *window : windows) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (!quick || !quick->contentItem())
            continue;
        const QList<QQuickItem *> layers = quick->contentItem()->childItems();
        for (QQuickItem *layer : layers) {
            // The overlay and popup classes are private to Qt Quick Controls, so they are
            // recognised by class name instead of by a cast.
            if (!layer->inherits("QQuickOverlay"))
                continue;
            const QList<QQuickItem *> items = layer->childItems();
            for (QQuickItem *item : items) {
                QObject *popup = item->parent();
                if (!popup || !popup->inherits("QQuickPopup") || !popup->property("visible").toBool())
                    continue;
                if (isAncestor(m_scope, popup) && !result.contains(popup))
                    result.append(popup);
            }
        }
    }
    return result;
}

// A name with no open popup adds nothing, so the result can be shorter than the names and its
// positions need not line up with them. Where several open popups share a name, the first one
// found is taken.
QVariantList SpatialUiInput::visiblePopups(const QStringList &names) const
{
    QVariantList result;
    if (!m_scope || names.isEmpty())
        return result;
    const QList<QObject *> open = openPopups();
    for (const QString &name : names) {
        for (QObject *popup : open) {
            if (popup->objectName() == name) {
                result.append(QVariant::fromValue(popup));
                break;
            }
        }
    }
    return result;
}

// Popups that block an action: open and modal, or an open menu.
QVariantList SpatialUiInput::openBlockingPopups() const
{
    QVariantList result;
    const QList<QObject *> open = openPopups();
    for (QObject *popup : open) {
        if (popup->property("modal").toBool() || popup->inherits("QQuickMenu"))
            result.append(QVariant::fromValue(popup));
    }
    return result;
}

} // namespace tessary::spatial
