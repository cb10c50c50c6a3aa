#pragma once

#include "workspace/systemmovesource.h"
#include "workspace/x11pointerstate.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <optional>

// The system move loop built from Qt's own events and, on X11, from the
// server's own knowledge, for platforms without the Windows move messages.
// A top-level window that the left button was pressed on and that moves while
// the button is still held is being moved: by the window manager
// (QWindow::startSystemMove), or, where no window manager offers the move, by
// the program following the pointer itself. Windows that merely appear or are
// placed while the button is held elsewhere are not followed.
//
// A window manager's move hides itself from the program: the manager holds
// the pointer and the keyboard, the release goes to it, and the window's new
// place may reach the program only when the move is over. So while the left
// button is held on a window, the X server is polled for the button, for
// Escape and for where the window really is; the program's own events count
// as well (a move the program makes itself, or a test that drives the
// program by events alone).
class QtSystemMoveSource : public SystemMoveSource
{
public:
    using ServerQuery = std::function<std::optional<X11PointerState>(QWindow *window)>;

    explicit QtSystemMoveSource(Handlers handlers, ServerQuery serverQuery = &X11PointerState::query);

    void applicationEvent(QObject *watched, QEvent *event) override;

private:
    std::optional<X11PointerState> queryServer(QWindow *window) const;
    bool serverLeftHeld() const;
    void watchPress(QWindow *window);
    void poll();

    ServerQuery m_serverQuery;
    bool m_leftHeld = false;
    QPointer<QWindow> m_pressedWindow;
    // Where the server had the pressed window when last looked at.
    std::optional<QPoint> m_serverPosition;
    QTimer m_poll;
};
