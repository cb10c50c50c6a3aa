#include "workspace/qtsystemmovesource.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace {

// Often enough for the drop highlight to follow the pointer and to end a
// merge without a noticeable pause after the release.
constexpr int kPollIntervalMs = 15;

} // namespace

QtSystemMoveSource::QtSystemMoveSource(Handlers handlers, ServerQuery serverQuery)
    : SystemMoveSource(std::move(handlers))
    , m_serverQuery(std::move(serverQuery))
    , m_leftHeld(QGuiApplication::mouseButtons().testFlag(Qt::LeftButton))
{
    m_poll.setInterval(kPollIntervalMs);
    m_poll.callOnTimeout([this] { poll(); });
}

std::optional<X11PointerState> QtSystemMoveSource::queryServer(QWindow *window) const
{
    return m_serverQuery ? m_serverQuery(window) : std::nullopt;
}

bool QtSystemMoveSource::serverLeftHeld() const
{
    const std::optional<X11PointerState> state = queryServer(nullptr);
    return state && state->leftHeld;
}

// A real press (one the server knows of) on a window: watch the server until
// the button comes up.
void QtSystemMoveSource::watchPress(QWindow *window)
{
    const std::optional<X11PointerState> state = queryServer(window);
    if (!state || !state->leftHeld)
        return;
    m_serverPosition = state->windowPosition;
    m_poll.start();
}

void QtSystemMoveSource::poll()
{
    QWindow *followed = handlers().followedWindow();
    QWindow *window = followed ? followed : m_pressedWindow.data();
    const std::optional<X11PointerState> state = queryServer(window);
    if (!state || !window) {
        m_poll.stop();
        return;
    }
    if (followed && state->escapeHeld)
        handlers().cancelRequested();
    if (!state->leftHeld) {
        m_poll.stop();
        if (followed)
            handlers().exited(QPointF(QCursor::pos()), state->escapeHeld);
        return;
    }
    // The window manager moved the pressed window without telling the
    // program yet.
    if (window == m_pressedWindow.data() && state->windowPosition && m_serverPosition
        && *state->windowPosition != *m_serverPosition && window->handle()) {
        m_serverPosition = state->windowPosition;
        handlers().moving(window, QPointF(QCursor::pos()));
    }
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
            // Only a press that came from the window system can be one the
            // server knows of; one sent within the program (the assistant's
            // automation clicks at every step) costs no round trip.
            if (event->spontaneous())
                watchPress(window);
        }
        // The window manager may keep the release, so the release itself can
        // be missing; any later event without the left button ends the move
        // just as well, unless the server says the button is still down (the
        // manager is still moving the window).
        if (!m_leftHeld && handlers().followedWindow() && !serverLeftHeld()) {
            m_poll.stop();
            handlers().exited(mouse->globalPosition(), false);
        }
        return;
    }
    case QEvent::KeyPress:
        if (static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape && handlers().followedWindow())
            handlers().cancelRequested();
        return;
    case QEvent::Move: {
        if (!watched || watched != m_pressedWindow.data())
            return;
        if (!m_leftHeld && !serverLeftHeld())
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
