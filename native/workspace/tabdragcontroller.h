#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWindow>
#include <memory>

class SystemMoveSource;

// Turns the pointer into a stream of global positions while a tab or a docked
// panel is dragged, and reports when one of the program's top-level windows is
// moved by the window system. A drag keeps the pointer captured by the window
// it began on until the left button is released, Escape is pressed or the drag
// is abandoned. System moves are observed through a SystemMoveSource (window
// messages on Windows, Qt's window and input events elsewhere); their end is
// reported one event-loop turn later and never for a destroyed window. Lives
// on the GUI thread; every instance works on its own.
class TabDragController : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit TabDragController(QObject *parent = nullptr);
    ~TabDragController() override;

    Q_INVOKABLE void begin(QWindow *window);
    Q_INVOKABLE void finish();

    bool isDragging() const { return !m_dragWindow.isNull(); }

    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void moved(QPointF globalPosition);
    void released(QPointF globalPosition);
    void canceled();
    void systemMoveUpdated(QWindow *window, QPointF globalPosition);
    void systemMoveFinished(QWindow *window, QPointF globalPosition, bool canceled);

private:
    static bool anyDragActive();
    bool filterDragEvent(QObject *watched, QEvent *event);
    void followSystemMove(QWindow *window, QPointF globalPosition);
    void cancelSystemMove();
    void endSystemMove(QPointF globalPosition, bool escapeHeld);

    QPointer<QWindow> m_dragWindow;
    QPointer<QWindow> m_moveWindow;
    bool m_moveCanceled = false;
    std::unique_ptr<SystemMoveSource> m_moveSource;
};
