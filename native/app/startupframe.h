#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <memory>

class QQuickWindow;
class QWindow;

namespace tessary::app {

// The window's frame shown at once at start-up: a window of the workspace
// window's first size, place and colour, on screen within a frame's time,
// while the engine loads the interface behind it (a second or more). Once a
// workspace window of the program has shown its first frame, this one
// closes, so that the user sees one window throughout.
//
// The user may close the frame as a window of the program (the window
// manager's Alt+F4) while the interface loads: that close is the
// program's. It reaches the workspace window once there is one, which then
// closes as it always does (once its projects allow); with none, the
// program ends.
//
// GUI thread only. `show` waits for the frame's first picture, at most
// `waitMs`, so that it is on screen before the engine blocks the event loop:
// on a busy machine the window manager maps it and the software renderer
// paints it seconds late, and a frame that missed its picture would stay
// black until the interface has loaded.
class StartupFrame : public QObject
{
    Q_OBJECT

public:
    StartupFrame();
    ~StartupFrame() override;

    void show(int waitMs = 10000);
    // Closes the frame once another visible window of the program has
    // swapped its first frame; closes it at once when there is none.
    void handOver();
    bool isShown() const;
    // The frame's place on screen while it is shown.
    QPoint position() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void close();
    void passCloseOn();

    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QWindow> m_workspace;
    bool m_handedOver = false;
    bool m_closing = false;
    bool m_closeAsked = false;
};

} // namespace tessary::app
