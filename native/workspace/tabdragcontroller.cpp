#include "workspace/tabdragcontroller.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

TabDragController::TabDragController(QObject *parent)
    : QObject(parent)
{
    if (auto *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        app->installNativeEventFilter(this);
    }
}

TabDragController::~TabDragController()
{
    finish();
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

bool TabDragController::eventFilter(QObject *watched, QEvent *event)
{
    if (!isDragging())
        return false;

    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        finish();
        emit canceled();
        return true;
    }
    if (!watched || !watched->isWindowType())
        return false;

    switch (event->type()) {
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() & Qt::LeftButton) {
            emit moved(mouse->globalPosition());
            return true;
        }
        finish();
        emit canceled();
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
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

bool TabDragController::nativeEventFilter(const QByteArray &, void *, qintptr *)
{
    // Window-system move loops are reported by the platform layer; the native
    // filter never consumes a message.
    return false;
}
