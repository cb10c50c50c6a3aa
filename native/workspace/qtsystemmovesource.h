#pragma once

#include "workspace/systemmovesource.h"

// The system move loop built from Qt's own events, for platforms without the
// Windows move messages. A top-level window that receives Move events while
// the left button is held is being moved by the window system (a title-bar
// drag, or a move started with QWindow::startSystemMove); the move ends with
// the first mouse event that no longer holds the left button, normally its
// release, and Escape pressed meanwhile cancels it. Whether the left button is
// held is taken from the mouse events the application sees.
class QtSystemMoveSource : public SystemMoveSource
{
public:
    explicit QtSystemMoveSource(Handlers handlers);

    void applicationEvent(QObject *watched, QEvent *event) override;

private:
    bool m_leftHeld = false;
};
