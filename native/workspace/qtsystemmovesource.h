#pragma once

#include "workspace/systemmovesource.h"

#include <QPointer>
#include <QWindow>

// The system move loop built from Qt's own events, for platforms without the
// Windows move messages. A top-level window that the left button was pressed
// on and that receives Move events while the button is still held is being
// moved by the window system (a move started with QWindow::startSystemMove
// from a press on a tab or a title bar); the move ends with the first mouse
// event that no longer holds the left button, normally its release, and
// Escape pressed meanwhile cancels it. Windows that merely appear or are
// placed while the button is held elsewhere are not followed. Whether the
// left button is held is taken from the mouse events the application sees.
class QtSystemMoveSource : public SystemMoveSource
{
public:
    explicit QtSystemMoveSource(Handlers handlers);

    void applicationEvent(QObject *watched, QEvent *event) override;

private:
    bool m_leftHeld = false;
    QPointer<QWindow> m_pressedWindow;
};
