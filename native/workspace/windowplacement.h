#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWindow>

namespace tessary::workspace {

// Keeps normal top-level windows on their screen, and remembers which windows
// carry a shown modal popup, so that tab drags, floating panels and dropped
// data sources can refuse a window that a modal popup covers. One instance per
// QML engine (the singleton WindowPlacement), GUI thread only. Null arguments
// are ignored; nothing is reported to the caller.
class WindowPlacement : public QObject
{
    Q_OBJECT
public:
    explicit WindowPlacement(QObject *parent = nullptr);

    // Moves, and if need be shrinks, a windowed top-level window so that its
    // frame lies within the available area of its screen. Maximised,
    // minimised, full-screen and hidden windows are left alone.
    Q_INVOKABLE void ensureVisible(QWindow *window);
    // Registers a shown modal popup with its host window; a second call for
    // the same popup replaces its host. The entry goes with the popup.
    Q_INVOKABLE void prepare(QObject *popup, QWindow *window);
    Q_INVOKABLE void release(QObject *popup);
    // True while some registered popup has this (still existing) window as host.
    Q_INVOKABLE bool hasModal(QWindow *window) const;

    // From now on every top-level window, dialog and tool window of the
    // application is brought inside the available area of its screen when it
    // is shown, and once more when it is first exposed (a window manager's
    // frame is known only then). Windows positioned before they are shown
    // (a panel floated where its dock was, a window a platform placed) thus
    // never open partly off the screen. Call once the application object
    // exists; later calls do nothing.
    static void keepShownWindowsOnScreen();

    // Registers WindowDragTracker and the singleton WindowPlacement of
    // Tessary.Workspace 1.0.
    static void registerQmlTypes();

private:
    struct HostEntry
    {
        QPointer<QWindow> host;
        QMetaObject::Connection destroyedConnection;
    };

    QHash<QObject *, HostEntry> m_hosts;
};

} // namespace tessary::workspace
