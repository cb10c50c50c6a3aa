/*
 * Translates Windows messages into the handlers' calls. WM_MOVING is matched against all top-level
 * windows, because no window need be followed yet when a move starts; the messages that cancel or
 * end a move count only for the window followedWindow names.
 */
#include "workspace/winsystemmovesource.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QCursor>
#include <QGuiApplication>
#include <QWindow>
#include <windows.h>

namespace {

bool isWindowOf(const QWindow *window, HWND handle)
{
    // handle() is tested first because winId() would create a native window for a QWindow that has
    // none.
    return window && window->handle() && reinterpret_cast<HWND>(window->winId()) == handle;
}

} // namespace

WinSystemMoveSource::WinSystemMoveSource(Handlers handlers)
    : SystemMoveSource(std::move(handlers))
{
}

void WinSystemMoveSource::nativeMessage(const QByteArray &, void *message)
{
    // The event type is not examined: every message of this application's
    // dispatcher is a MSG.
    const MSG *msg = static_cast<const MSG *>(message);
    if (!msg)
        return;

    if (msg->message == WM_MOVING) {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        for (QWindow *window : windows) {
            if (isWindowOf(window, msg->hwnd)) {
                handlers().moving(window, QPointF(QCursor::pos()));
                return;
            }
        }
        return;
    }

    if (!isWindowOf(handlers().followedWindow(), msg->hwnd))
        return;
    switch (msg->message) {
    case WM_CANCELMODE:
        handlers().cancelRequested();
        break;
    case WM_KEYDOWN:
        if (msg->wParam == VK_ESCAPE)
            handlers().cancelRequested();
        break;
    case WM_EXITSIZEMOVE:
        // The high bit tells that Escape is down now, even if its key press never arrived here as
        // a message.
        handlers().exited(QPointF(QCursor::pos()), (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0);
        break;
    default:
        break;
    }
}

#endif
