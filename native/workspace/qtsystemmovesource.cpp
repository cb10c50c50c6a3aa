#include "workspace/qtsystemmovesource.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

QtSystemMoveSource::QtSystemMoveSource(Handlers handlers)
    : SystemMoveSource(std::move(handlers))
    , m_leftHeld(QGuiApplication::mouseButtons().testFlag(Qt::LeftButton))
{
}

void QtSystemMoveSource::applicationEvent(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        m_leftHeld = mouse->buttons().testFlag(Qt::LeftButton);
        const bool leftPress = mouse->button() == Qt::LeftButton
            && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::NonClientAreaMouseButtonPress);
        if (leftPress && watched && watched->isWindowType()) {
            QWindow *window = static_cast<QWindow *>(watched);
            while (window->parent())
                window = window->parent();
            m_pressedWindow = window;
        }
        // The window manager may hold the pointer during the move, so the
        // release itself can be missing; any later event without the left
        // button ends the move just as well.
        if (!m_leftHeld && handlers().followedWindow())
            handlers().exited(mouse->globalPosition(), false);
        return;
    }
    case QEvent::KeyPress:
        if (static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape && handlers().followedWindow())
            handlers().cancelRequested();
        return;
    case QEvent::Move: {
        if (!m_leftHeld || !watched || watched != m_pressedWindow.data())
            return;
        auto *window = static_cast<QWindow *>(watched);
        if (!window->handle())
            return;
        handlers().moving(window, QPointF(QCursor::pos()));
        return;
    }
    default:
        return;
    }
}
