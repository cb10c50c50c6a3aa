#include "workspace/tabdragcontroller.h"

#include "workspace/systemmovesource.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

namespace {

// Every live controller of the process, GUI thread only.
QList<TabDragController *> &liveControllers()
{
    static QList<TabDragController *> controllers;
    return controllers;
}

bool isEscape(const QEvent *event)
{
    return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape;
}

} // namespace

TabDragController::TabDragController(QObject *parent)
    : QObject(parent)
{
    m_moveSource = SystemMoveSource::create({
        [this] { return m_moveWindow.data(); },
        [this](QWindow *window, QPointF position) { followSystemMove(window, position); },
        [this] { cancelSystemMove(); },
        [this](QPointF position, bool escapeHeld) { endSystemMove(position, escapeHeld); },
    });
    liveControllers().append(this);
    if (auto *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        app->installNativeEventFilter(this);
    }
}

TabDragController::~TabDragController()
{
    finish();
    liveControllers().removeOne(this);
    if (auto *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void TabDragController::begin(QWindow *window)
{
    finish();
    m_dragWindow = window;
    if (window)
        window->setMouseGrabEnabled(true);
}

void TabDragController::finish()
{
    QPointer<QWindow> window = m_dragWindow;
    m_dragWindow.clear();
    if (window)
        window->setMouseGrabEnabled(false);
}

bool TabDragController::anyDragActive()
{
    const QList<TabDragController *> &controllers = liveControllers();
    return std::any_of(controllers.cbegin(), controllers.cend(),
        [](const TabDragController *controller) { return controller->isDragging(); });
}

bool TabDragController::eventFilter(QObject *watched, QEvent *event)
{
    // The move source only observes; it sees every event so that its idea of
    // the held buttons stays right across drags.
    m_moveSource->applicationEvent(watched, event);
    return filterDragEvent(watched, event);
}

bool TabDragController::filterDragEvent(QObject *watched, QEvent *event)
{
    if (!isDragging())
        return false;

    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claim Escape before the shortcut map sees it, so that the key press
        // below reaches this filter instead of triggering an Escape shortcut.
        if (isEscape(event)) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (isEscape(event)) {
            finish();
            emit canceled();
            return true;
        }
        break;
    default:
        break;
    }

    if (!watched || !watched->isWindowType())
        return false;

    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        if (mouse->buttons().testFlag(Qt::LeftButton)) {
            emit moved(mouse->globalPosition());
            return true;
        }
        finish();
        emit canceled();
        return false;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            finish();
            emit released(mouse->globalPosition());
        }
        return false;
    }
    case QEvent::Hide:
    case QEvent::Close:
        if (watched == m_dragWindow.data()) {
            finish();
            emit canceled();
        }
        return false;
    default:
        return false;
    }
}

bool TabDragController::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    m_moveSource->nativeMessage(eventType, message);
    return false;
}

// While a drag of any controller holds the pointer, windows move only because
// the program moves them (a torn-off tab follows the pointer); those moves are
// not the window system's, so they are not followed.
void TabDragController::followSystemMove(QWindow *window, QPointF globalPosition)
{
    if (anyDragActive())
        return;
    if (m_moveWindow.data() != window)
        m_moveCanceled = false;
    m_moveWindow = window;
    emit systemMoveUpdated(window, globalPosition);
}

void TabDragController::cancelSystemMove()
{
    if (anyDragActive() || !m_moveWindow)
        return;
    m_moveCanceled = true;
}

void TabDragController::endSystemMove(QPointF globalPosition, bool escapeHeld)
{
    if (anyDragActive() || !m_moveWindow)
        return;
    const QPointer<QWindow> window = m_moveWindow;
    const bool canceled = m_moveCanceled || escapeHeld;
    m_moveWindow.clear();
    // Reported from the event loop, after the window system's move has
    // returned, and only if the window still exists then.
    QTimer::singleShot(0, this, [this, window, globalPosition, canceled] {
        if (window)
            emit systemMoveFinished(window, globalPosition, canceled);
    });
}
