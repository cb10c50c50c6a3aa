#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <memory>

class QQuickWindow;

namespace tessary::app {

// The window's frame shown at once at start-up: a window of the workspace
// window's first size, place and colour, on screen within a frame's time,
// while the engine loads the interface behind it (a second or more). Once a
// workspace window of the program has shown its first frame, this one
// closes, so that the user sees one window throughout.
//
// GUI thread only. `show` waits for the frame's first picture, at most
// `waitMs`, so that it is on screen before the engine blocks the event loop.
class StartupFrame : public QObject
{
    Q_OBJECT

public:
    StartupFrame();
    ~StartupFrame() override;

    void show(int waitMs = 500);
    // Closes the frame once another visible window of the program has
    // swapped its first frame; closes it at once when there is none.
    void handOver();
    bool isShown() const;
    // The frame's place on screen while it is shown.
    QPoint position() const;

private:
    void close();

    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace tessary::app
