#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <functional>

#include "app/startup.h"
#include "maps/canvas/mapcanvas.h"
#include "spatial/document/spatialdocument.h"
#include "qmlwarnings.h"

namespace tessary::test {

// The program's first visible window, or null while none shows.
inline QQuickWindow *firstVisibleWindow()
{
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isVisible())
            return quick;
    }
    return nullptr;
}

// The item of that name below `root`, found through the visual tree: items
// made by loaders and repeaters need not be object children of their parent.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The first visible item below `root` whose `text` is `text`, found through
// the visual tree (menu entries, dialog buttons and rows carry no name).
inline QQuickItem *findItemWithText(QQuickItem *root, const QString &text)
{
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (!child->isVisible())
            continue;
        if (child->property("text").toString() == text)
            return child;
        if (QQuickItem *found = findItemWithText(child, text))
            return found;
    }
    return nullptr;
}

// What the screen shows of the window.
inline QImage grabWindowShot(QQuickWindow *window)
{
    return window->screen()->grabWindow(0, window->x(), window->y(), window->width(), window->height()).toImage();
}

// Where the map shows a coordinate, in the window's scene.
inline QPoint mapWindowPoint(const MapCanvas *canvas, double longitude, double latitude)
{
    return canvas->mapToScene(canvas->positionForCoordinate({ longitude, latitude })).toPoint();
}

// The spatial tab's map page of a window, once its loader has made it.
inline QQuickItem *spatialMapPage(QQuickWindow *window)
{
    QQuickItem *loader = findItem(window->contentItem(), QStringLiteral("spatialMapLoader"));
    return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
}

// Whether the program run by runProgramUntil has bound its start-up
// project, which it does behind the first frame (slowly on a loaded
// machine), and no project task runs: until then the document refuses every
// command but the project's own ("project_not_bound").
inline bool startupProjectReady(const spatial::SpatialDocument *document)
{
    const QVariantMap state = document->projectState();
    return state.value(QStringLiteral("bound")).toBool() && !state.value(QStringLiteral("busy")).toBool();
}

// Runs the real program in this process, with the start-up steps of its main
// function but the command line. Every
// `intervalMs` while a window is exposed, `step` gets the window and the time
// since start-up; once it answers true the window closes and the program
// ends. Answers the program's exit status, or 2 when `timeoutMs` passed first.
inline int runProgramUntil(const std::function<bool(QQuickWindow *, qint64)> &step, int timeoutMs,
    int intervalMs = 100)
{
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    poll.setInterval(intervalMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QQuickWindow *window = firstVisibleWindow();
        if (window && window->isExposed() && step(window, clock.elapsed())) {
            poll.stop();
            window->close();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        } else if (clock.elapsed() > timeoutMs) {
            poll.stop();
            timedOut = true;
            QCoreApplication::exit(2);
        }
    });
    poll.start();
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    tessary::app::configureGdalData(QCoreApplication::applicationDirPath());
    tessary::app::installFileStoreServices();
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    QmlWarningWatch qmlWarnings;
    const int status = app ? tessary::app::runApplication(*app, tessary::app::rootComponentUrl()) : 1;
    qmlWarnings.verifyNone(__FILE__, __LINE__);
    return timedOut ? 2 : status;
}

} // namespace tessary::test
