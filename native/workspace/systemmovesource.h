#pragma once

#include <QPointF>
#include <functional>
#include <memory>

class QByteArray;
class QEvent;
class QObject;
class QWindow;

// Watches the window system's move loop of the program's top-level windows
// and reports it as three plain observations, so that the drag controller
// keeps one state machine for every platform. A source only observes: it never
// consumes an event or a native message. Lives on the GUI thread, owned by its
// controller.
class SystemMoveSource
{
public:
    struct Handlers
    {
        // The window whose move is being followed, or null.
        std::function<QWindow *()> followedWindow;
        // The window system moved `window`; the cursor is at `globalPosition`.
        std::function<void(QWindow *window, QPointF globalPosition)> moving;
        // The user or the system asked to cancel the followed move.
        std::function<void()> cancelRequested;
        // The move loop of the followed window ended; `escapeHeld` when Escape
        // is down at that moment.
        std::function<void(QPointF globalPosition, bool escapeHeld)> exited;
    };

    explicit SystemMoveSource(Handlers handlers);
    virtual ~SystemMoveSource();
    SystemMoveSource(const SystemMoveSource &) = delete;
    SystemMoveSource &operator=(const SystemMoveSource &) = delete;

    // Every event of every object of the application.
    virtual void applicationEvent(QObject *watched, QEvent *event);
    // Every native message of the application.
    virtual void nativeMessage(const QByteArray &eventType, void *message);

    // The source that fits the platform the program runs on: window messages
    // on Windows, Qt's own window and input events elsewhere.
    static std::unique_ptr<SystemMoveSource> create(Handlers handlers);

protected:
    const Handlers &handlers() const { return m_handlers; }

private:
    Handlers m_handlers;
};
