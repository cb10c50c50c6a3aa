/*
 * Builds Qt input events on the stack and delivers them with sendEvent, which returns only after
 * the handlers have run, so a test can check the result at once. Keys and drags enter through the
 * item's window, while a composition goes straight to the item. No state is kept between calls.
 */
#include "inputevents.h"

#include <QClipboard>
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

void InputEvents::keyClick(QQuickItem *item, int key, int modifiers, bool autoRepeat, const QString &text)
{
    if (!item || !item->window())
        return;
    QQuickWindow *window = item->window();
    const auto mods = Qt::KeyboardModifiers(modifiers);
    // The item only selects the window. The window hands the key to the item with active focus, so
    // a test sets the focus first.
    QKeyEvent press(QEvent::KeyPress, key, mods, text, autoRepeat);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text, autoRepeat);
    QCoreApplication::sendEvent(window, &release);
}

void InputEvents::preedit(QQuickItem *item, const QString &preeditText, const QString &commitText)
{
    if (!item)
        return;
    QList<QInputMethodEvent::Attribute> attributes;
    // The cursor goes after the last composed character, with length 1 to keep it visible: "abc"
    // puts it at 3. With both texts empty, the event ends a composition without inserting
    // anything.
    if (!preeditText.isEmpty())
        attributes.append({ QInputMethodEvent::Cursor, int(preeditText.size()), 1, QVariant() });
    QInputMethodEvent event(preeditText, attributes);
    if (!commitText.isEmpty())
        event.setCommitString(commitText);
    QCoreApplication::sendEvent(item, &event);
}

bool InputEvents::dropUrls(QQuickItem *item, qreal x, qreal y, const QStringList &urls)
{
    if (!item || !item->window())
        return false;
    QQuickWindow *window = item->window();
    QMimeData data;
    QList<QUrl> list;
    for (const QString &url : urls)
        list.append(QUrl(url));
    data.setUrls(list);
    // Events sent to a window take its own coordinates. For an unscaled item at (100, 50), the
    // point (10, 5) becomes (110, 55).
    const QPoint at = item->mapToScene(QPointF(x, y)).toPoint();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    // The move decides whether a drop follows. When it is refused, the leave ends the drag, so no
    // item goes on acting as if files were still over it.
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window, &leave);
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

void InputEvents::setClipboardText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void InputEvents::setClipboardImage(int width, int height, const QString &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A colour such as #80FF0000 keeps its transparency, as the format has an alpha channel.
    image.fill(QColor(color));
    QGuiApplication::clipboard()->setImage(image);
}

void InputEvents::registerQmlType()
{
    // The QML engine owns the object this returns and deletes it.
    qmlRegisterSingletonType<InputEvents>(
        "Tessary.Test", 1, 0, "InputEvents", [](QQmlEngine *, QJSEngine *) -> QObject * { return new InputEvents; });
}
