#pragma once

#include "maps/canvas/mapcanvas.h"
#include "spatial/document/spatialdocument.h"

#include <QColor>
#include <QImage>
#include <QQuickWindow>
#include <QScreen>
#include <QScopeGuard>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>

namespace tessary::spatial::test {

// A window that tells when the GUI thread is inside an expose: there the
// threaded render loop holds the GUI thread until the frame in flight is
// drawn, a wait of Qt's own that a test of the render thread must allow.
class ExposeAwareWindow : public QQuickWindow
{
public:
    bool exposing() const { return m_exposing.load() > 0; }

protected:
    void exposeEvent(QExposeEvent *event) override
    {
        ++m_exposing;
        QQuickWindow::exposeEvent(event);
        --m_exposing;
    }

private:
    std::atomic<int> m_exposing { 0 };
};

// A real window for a map scene test: an offline map canvas whose own pixels
// are hidden (only the scenes' pixels are looked at) on a white background,
// and the scene items stacked over it in the order they are added, each
// sized to the window and wired to the canvas and the document.
struct SceneTestWindow
{
    static inline const QColor kBackground { 255, 255, 255 };

    explicit SceneTestWindow(QSize size)
    {
        window.resize(size);
        window.setColor(kBackground);
        canvas = new MapCanvas(window.contentItem());
        canvas->setSize(size);
        canvas->setOpacity(0.0);
    }

    template <typename Scene> Scene *addScene(SpatialDocument *document)
    {
        auto *scene = new Scene(window.contentItem());
        scene->setSize(window.size());
        scene->setMapCanvas(canvas);
        scene->setDocument(document);
        return scene;
    }

    void show()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the scene window was never exposed");
    }

    void setCamera(double longitude, double latitude, double zoom)
    {
        canvas->setCamera({ { QStringLiteral("longitude"), longitude }, { QStringLiteral("latitude"), latitude },
            { QStringLiteral("zoom"), zoom } });
    }

    QImage grab() { return window.grabWindow(); }

    // What the window shows on screen after the frames that follow a
    // change. The software renderer repaints only what it counts as
    // changed, while grab() repaints everything. Two frames, as the first
    // may have been in flight before the change.
    // The swaps are counted on the GUI thread: the threaded render loop
    // emits frameSwapped on its own thread, and a signal spy there appended
    // while this thread read and cleared it. The count outlives the call,
    // for a swap queued before the disconnect.
    QImage shownAfter(const std::function<void()> &change)
    {
        const auto swaps = std::make_shared<int>(0);
        const QMetaObject::Connection counting = QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window, [swaps] { ++*swaps; }, Qt::QueuedConnection);
        const auto stopCounting = qScopeGuard([&] { QObject::disconnect(counting); });
        change();
        if (!QTest::qWaitFor([&] { return *swaps > 0; }, 5000))
            return QImage();
        *swaps = 0;
        window.update();
        if (!QTest::qWaitFor([&] { return *swaps > 0; }, 5000))
            return QImage();
        return window.screen()->grabWindow(window.winId()).toImage();
    }

    ExposeAwareWindow window;
    MapCanvas *canvas = nullptr;
};

} // namespace tessary::spatial::test
