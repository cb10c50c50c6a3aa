#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWindow>

// Turns the pointer into a stream of global positions while a tab or a docked
// panel is dragged, and reports when one of the program's top-level windows is
// moved by the window system. A drag keeps the pointer captured by the window
// it began on until the left button is released, Escape is pressed or the drag
// is abandoned. Lives on the GUI thread; every instance works on its own.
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
    QPointer<QWindow> m_dragWindow;
    QPointer<QWindow> m_moveWindow;
    bool m_moveCanceled = false;
};
