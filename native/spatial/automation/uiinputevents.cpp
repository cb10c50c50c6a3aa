// The six inputs of a UI intent step (click, double click, text, list
// choice, Return, clear to null), each a few real Qt events delivered
// synchronously to the control's window or item, under the intent guard.

#include "spatial/automation/hostkeys_p.h"
#include "spatial/automation/spatialuiinput.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>

namespace tessary::spatial {

using hostkeys::key;

namespace {

// Counted in UTF-16 units, as QString::size() does. fill() takes a text of exactly 65535 and
// refuses one of 65536.
constexpr qsizetype kMaxFillText = 65535;
// choose() sends one Down key pair per step, so this bounds how many synchronous events a single
// choice can cost. Index 10000 still passes; 10001 is refused.
constexpr int kMaxChoice = 10000;

// For a control that passed inspect() but cannot take this value: the reason entry tells that
// apart from other uses of the same error code.
QVariantMap notEditable()
{
    QVariantMap result = errorResult(key("ui_intent_unavailable"));
    result.insert(key("reason"), key("input_not_editable"));
    return result;
}

// Only the presence of the expression counts, so an empty expression is still a query, while an
// attribute_query without the key is treated like an ordinary action.
bool attributeQuery(const QVariantMap &action)
{
    return action.value(key("action")).toString() == QLatin1String("attribute_query")
        && action.contains(key("expression"));
}

} // namespace

// The window passes the key to whichever item holds focus, so the control must have focus
// beforehand. sendEvent() is synchronous: the handlers have run by the time this returns. The
// events carry no text, so they act by key code and modifiers alone.
void SpatialUiInput::sendKey(QQuickWindow *window, int key, Qt::KeyboardModifiers modifiers)
{
    if (!window)
        return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), false, 1);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), false, 1);
    QCoreApplication::sendEvent(window, &release);
}

// The scene position also serves as the local one, because a Quick window's own coordinates are
// its scene coordinates. `button` is the one that changed and `buttons` those held after the
// event: a left press is left/left, its release left/none, a move none/none.
void SpatialUiInput::sendMouse(QQuickWindow *window, QEvent::Type type, const QPointF &scenePosition,
    Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!window)
        return;
    const QPointF global = window->mapToGlobal(scenePosition);
    QMouseEvent event(type, scenePosition, scenePosition, global, button, buttons, modifiers,
        QPointingDevice::primaryPointingDevice(QString()));
    QCoreApplication::sendEvent(window, &event);
}

// Aims at the item's centre: an unscaled 80 by 20 item at scene (100, 50) is hit at (140, 60). The
// point is taken once, before any handler can move or delete the item, and the guarded window
// pointer turns the remaining events into no-ops if a handler destroys the window.
void SpatialUiInput::sendPointer(QQuickItem *item, Qt::MouseButton button)
{
    QPointer<QQuickWindow> window = item->window();
    const QPointF scene = item->mapToScene(QPointF(item->width() * 0.5, item->height() * 0.5));
    sendMouse(window, QEvent::MouseMove, scene, Qt::NoButton, Qt::NoButton);
    sendMouse(window, QEvent::MouseButtonPress, scene, button, button);
    sendMouse(window, QEvent::MouseButtonRelease, scene, button, Qt::NoButton);
}

// Sends move, press, release, press, double click, release. Window and point are read before the
// first click, since its handlers may move or delete the item; nothing after sendPointer() touches
// the item again.
void SpatialUiInput::sendDoubleClick(QQuickItem *item)
{
    QPointer<QQuickWindow> window = item->window();
    const QPointF scene = item->mapToScene(QPointF(item->width() * 0.5, item->height() * 0.5));
    sendPointer(item, Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonPress, scene, Qt::LeftButton, Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonDblClick, scene, Qt::LeftButton, Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonRelease, scene, Qt::LeftButton, Qt::NoButton);
}

// Sends the click through checkIntent() and, for a view action, records that the control which
// counts was pressed; verifyViewAction() relies on that record.
QVariantMap SpatialUiInput::click(QQuickItem *item, const QVariantMap &context, bool submit, bool rightButton)
{
    QVariantMap inspected = inspect(item, false);
    if (!inspected.value(key("ok")).toBool())
        return inspected;
    const QVariantMap action = context.value(key("uiAction")).toMap();
    const bool query = attributeQuery(action);
    if (query && item->objectName() == QLatin1String("conditionConfirm")) {
        // The dialog must hold exactly what was asked before it may run.
        const QVariant expression = readProperty(find(key("conditionExpression")), "text");
        const QVariant ignoreCase = readProperty(find(key("conditionIgnoreFieldCase")), "checked");
        const QVariant layer = readProperty(find(key("attributeConditionDialog")), "layerId");
        // Validity is tested as well as equality: an unreadable property and a key the action
        // lacks would both be invalid variants, and those compare equal.
        if (!expression.isValid() || expression != action.value(key("expression")) || !ignoreCase.isValid()
            || ignoreCase != action.value(key("ignoreFieldCase")) || !layer.isValid()
            || layer != action.value(key("id")))
            return errorResult(key("ui_input_rejected"));
    }
    // Copied before the click, whose handlers may destroy the item.
    const QString name = item->objectName();
    QPointer<QQuickItem> target = item;
    const QVariantMap result = checkIntent(context, submit, [target, rightButton] {
        if (target)
            sendPointer(target, rightButton ? Qt::RightButton : Qt::LeftButton);
    });
    if (result.value(key("ok")).toBool() && context.value(key("viewOnly")).toBool()) {
        // A query counts as clicked only at the dialog's confirm button; clicks on other controls
        // along the way leave the flag alone.
        const QString expected = query ? key("conditionConfirm") : action.value(key("control")).toString();
        if (name == expected)
            m_viewControlClicked = true;
    }
    return result;
}

QVariantMap SpatialUiInput::doubleClick(QQuickItem *item, const QVariantMap &context)
{
    QVariantMap inspected = inspect(item, false);
    if (!inspected.value(key("ok")).toBool())
        return inspected;
    QPointer<QQuickItem> target = item;
    return checkIntent(context, false, [target] {
        if (target)
            sendDoubleClick(target);
    });
}

// Replaces the whole text and then reads it back, so success means the control really holds what
// was asked. Longer texts and read-only controls are refused before any event is sent; a control
// without a readOnly property counts as writable.
QVariantMap SpatialUiInput::fill(QQuickItem *item, const QString &text, const QVariantMap &context)
{
    QVariantMap inspected = inspect(item, true);
    if (!inspected.value(key("ok")).toBool())
        return inspected;
    if (text.size() > kMaxFillText || item->property("readOnly").toBool())
        return notEditable();
    QPointer<QQuickItem> target = item;
    QPointer<QQuickWindow> window = item->window();
    const QVariantMap result = checkIntent(context, false, [target, window, text] {
        // Select everything first, so that the commit or the Backspace below replaces the old text
        // instead of adding to it.
        sendKey(window, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) {
            sendKey(window, Qt::Key_Backspace);
        } else if (target) {
            // One input method commit carries the whole text, whatever its characters, without a
            // key event for each. The zero offsets ask for no replacement beyond the selection.
            QInputMethodEvent commit;
            commit.setCommitString(text, 0, 0);
            QCoreApplication::sendEvent(target, &commit);
        }
    });
    // A control may alter or cut its input: "abcdef" in a field limited to four characters reads
    // back as "abcd" and is rejected. The field is not restored.
    if (result.value(key("ok")).toBool() && (!target || target->property("text").toString() != text))
        return errorResult(key("ui_input_rejected"));
    return result;
}

QVariantMap SpatialUiInput::choose(QQuickItem *item, int index, const QVariantMap &context)
{
    if (!available(item) || index < 0)
        return errorResult(key("ui_input_rejected"));
    // An item without a numeric count leaves this false and is refused, rather than passing for an
    // empty list.
    bool counted = false;
    const int count = item->property("count").toInt(&counted);
    if (!counted || index >= count || index > kMaxChoice)
        return errorResult(key("ui_input_rejected"));
    QPointer<QQuickItem> target = item;
    QPointer<QQuickWindow> window = item->window();
    const QVariantMap result = checkIntent(context, false, [window, index] {
        // Home makes the steps independent of the current choice: index 2 is Home, Down, Down,
        // Return.
        sendKey(window, Qt::Key_Home);
        for (int step = 0; step < index; ++step)
            sendKey(window, Qt::Key_Down);
        sendKey(window, Qt::Key_Return);
    });
    // Reading the index back catches a list that ignored or skipped a key.
    if (result.value(key("ok")).toBool() && (!target || target->property("currentIndex").toInt() != index))
        return errorResult(key("ui_input_rejected"));
    return result;
}

// Unlike fill() and choose(), nothing is read back here: the answer is checkIntent()'s own.
QVariantMap SpatialUiInput::accept(QQuickItem *item, const QVariantMap &context, bool submit)
{
    QVariantMap inspected = inspect(item, true);
    if (!inspected.value(key("ok")).toBool())
        return inspected;
    QPointer<QQuickWindow> window = item->window();
    return checkIntent(context, submit, [window] { sendKey(window, Qt::Key_Return); });
}

QVariantMap SpatialUiInput::clearValue(QQuickItem *item, const QVariantMap &context)
{
    QVariantMap inspected = inspect(item, true);
    if (!inspected.value(key("ok")).toBool())
        return inspected;
    // A control must declare that it accepts null; a missing property reads as false. Null differs
    // from the empty text that fill() can leave.
    if (item->property("acceptsNullValue").toBool() != true)
        return notEditable();
    QPointer<QQuickWindow> window = item->window();
    return checkIntent(context, false, [window] { sendKey(window, Qt::Key_Delete, Qt::ControlModifier); });
}

} // namespace tessary::spatial
