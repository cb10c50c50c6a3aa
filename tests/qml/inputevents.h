#pragma once

#include <QObject>
#include <QString>

class QQuickItem;

// Input the QML test API cannot make (Tessary.Test 1.0 InputEvents, a
// singleton): key presses marked as auto-repeat, input-method composition,
// files dropped from outside the program, and clipboard contents of either
// kind. Keys go through the item's window,
// so shortcut overrides and window shortcuts take part as they do for a
// user. GUI thread only.
class InputEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A press (and its release) of `key` for the window of `item`.
    Q_INVOKABLE void keyClick(QQuickItem *item, int key, int modifiers, bool autoRepeat, const QString &text);
    // Sets (or with an empty commit, leaves) a composition on `item`.
    Q_INVOKABLE void preedit(QQuickItem *item, const QString &preeditText, const QString &commitText);
    // Files dragged in from another program and dropped on the window of
    // `item` at (x, y) in the item's coordinates, as the platform's
    // drag-and-drop delivers them (enter, move, drop). Answers whether the
    // drop was accepted.
    Q_INVOKABLE bool dropUrls(QQuickItem *item, qreal x, qreal y, const QStringList &urls);
    Q_INVOKABLE void setClipboardText(const QString &text);
    Q_INVOKABLE void setClipboardImage(int width, int height, const QString &color);

    static void registerQmlType();
};
