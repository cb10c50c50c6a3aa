#pragma once

#include <QColor>
#include <QCursor>
#include <QEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QFileInfo>
#include <QImage>
#include <QJSValue>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/qmltypes.h"
#include "app/startup.h"
#include "programhomes.h"
#include "testsupport.h"
#include "workspace/windowplacement.h"

#include <QCoreApplication>

namespace tessary::test {

// What the window tests share on a real X server: real input through
// xdotool (the XTEST extension), run while the program keeps handling its
// events as it would while the user works the mouse and keyboard; the
// optional window manager; the shell's root object; calls into QML; and
// screen grabs of what the user sees.

inline void xdo(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QVERIFY2(process.waitForStarted(5000), "xdotool did not start");
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(process.exitCode(), 0);
}

// What this process's windows have been handed of the pointer and the
// keyboard, as Qt delivers it to them. A step of real input waits until the
// program has it: on a busy machine the X server's events reach the program
// late, and a pause of a fixed length is then too short.
class InputWatch : public QObject
{
public:
    // The watch, first among the application's event filters, so that a
    // filter that takes events for itself (a tab drag's) does not hide them.
    static InputWatch &instance()
    {
        static InputWatch *watch = new InputWatch(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watch);
        return *watch;
    }

    // The global place of the last pointer event, and whether there was one
    // since forgetPointer().
    QPoint pointer() const { return m_pointer; }
    bool pointerSeen() const { return m_pointerSeen; }
    void forgetPointer() { m_pointerSeen = false; }
    int releases() const { return m_releases; }
    int wheels() const { return m_wheels; }
    int keyReleases() const { return m_keyReleases; }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(receiver);
        if (!window)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            ++m_releases;
            [[fallthrough]];
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            seen(static_cast<QMouseEvent *>(event)->globalPosition());
            break;
        case QEvent::Enter:
            seen(static_cast<QEnterEvent *>(event)->globalPosition());
            break;
        case QEvent::Wheel:
            ++m_wheels;
            seen(static_cast<QWheelEvent *>(event)->globalPosition());
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // A drag in progress takes the pointer's moves and hands the
            // window these instead.
            seen(window->mapToGlobal(static_cast<QDropEvent *>(event)->position()));
            break;
        case QEvent::KeyRelease:
            ++m_keyReleases;
            break;
        default:
            break;
        }
        return false;
    }

private:
    using QObject::QObject;
    void seen(QPointF global)
    {
        m_pointer = global.toPoint();
        m_pointerSeen = true;
    }

    QPoint m_pointer;
    bool m_pointerSeen = false;
    int m_releases = 0;
    int m_wheels = 0;
    int m_keyReleases = 0;
};

// Whether the X server would hand the pointer's events at `global` to a
// window of this process (the window manager's frames and other programs'
// windows are not).
inline bool ownWindowAt(QPoint global)
{
    return QGuiApplication::topLevelAt(global) != nullptr;
}

// Moves the pointer; returns once the program has the move, when the
// pointer is over one of its windows. With a button held the window
// manager may hold the pointer (it moves or resizes a window for the
// user, and tells the program at its own pace): the move is then only
// known to have reached the X server, and the test waits for what it
// expects of the drag.
inline void pointerTo(QPoint global)
{
    InputWatch &watch = InputWatch::instance();
    // A move to where the pointer already is makes no event.
    const bool moves = QCursor::pos() != global;
    const bool held = QGuiApplication::mouseButtons() != Qt::NoButton;
    watch.forgetPointer();
    xdo({ QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()) });
    if (held) {
        QGuiApplication::sync();
        return;
    }
    if (moves && ownWindowAt(global)) {
        QVERIFY2(QTest::qWaitFor([&] { return watch.pointerSeen() && watch.pointer() == global; }, 20000),
            qPrintable(QStringLiteral("the program never saw the pointer at %1,%2").arg(global.x()).arg(global.y())));
    }
}

// Clicks `button` where the pointer is; returns once the program has the
// release, when the pointer is over one of its windows. The wheel's
// buttons (4 to 7) count as one notch.
inline void clickHere(int button = 1, const QStringList &options = {})
{
    InputWatch &watch = InputWatch::instance();
    const bool wheel = button >= 4;
    const int before = wheel ? watch.wheels() : watch.releases();
    xdo(QStringList { QStringLiteral("click") } + options + QStringList { QString::number(button) });
    if (ownWindowAt(QCursor::pos())) {
        QVERIFY2(QTest::qWaitFor([&] { return (wheel ? watch.wheels() : watch.releases()) > before; }, 20000),
            "the program never saw the click");
    }
}

// Presses the keys (xdotool's chords, one after the other); returns once
// the window with the focus has had a key released for each chord.
inline void pressKeys(const QStringList &chords)
{
    InputWatch &watch = InputWatch::instance();
    const int before = watch.keyReleases();
    xdo(QStringList { QStringLiteral("key") } + chords);
    if (QGuiApplication::focusWindow()) {
        QVERIFY2(QTest::qWaitFor([&] { return watch.keyReleases() >= before + chords.size(); }, 20000),
            qPrintable(QStringLiteral("the program never saw %1").arg(chords.join(u' '))));
    }
}

// Presses at `from`, moves to `to` in steps the program sees one by one.
inline void pressAndMove(QPoint from, QPoint to)
{
    pointerTo(from);
    xdo({ QStringLiteral("mousedown"), QStringLiteral("1") });
    if (ownWindowAt(from)) {
        QVERIFY2(QTest::qWaitFor([] { return QGuiApplication::mouseButtons() != Qt::NoButton; }, 20000),
            "the program never saw the press");
    }
    const int steps = 16;
    for (int i = 1; i <= steps; ++i)
        pointerTo(from + (to - from) * i / steps);
}

inline QPoint globalCentre(QQuickItem *item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

inline bool sameColour(QRgb a, QRgb b, int tolerance = 6)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

inline QString colourName(QRgb rgb)
{
    return QColor(rgb).name();
}

// Openbox, started when TESSARY_TEST_WINDOW_MANAGER is "openbox" and
// stopped with this object.
class TestWindowManager
{
public:
    TestWindowManager() = default;
    TestWindowManager(const TestWindowManager &) = delete;
    TestWindowManager &operator=(const TestWindowManager &) = delete;
    ~TestWindowManager() { stop(); }

    bool wanted() const { return qEnvironmentVariable("TESSARY_TEST_WINDOW_MANAGER") == QLatin1String("openbox"); }

    // Openbox runs its start-up command once it manages the screen; the
    // command leaves a file in `folder`.
    void start(const QString &folder)
    {
        const QString ready = folder + QStringLiteral("/wm-ready");
        m_process.start(QStringLiteral("openbox"),
            { QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("touch ") + ready });
        QVERIFY2(m_process.waitForStarted(5000), "openbox did not start");
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(ready); }, 15000), "openbox never became ready");
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

// The start-up steps of the program's main function that a shell made in a
// test's own process needs: identity, settings, GDAL data, the file and
// project services, the Basic style, new windows kept on their screen and the
// QML types.
inline void startProgramServices()
{
    tessary::app::setApplicationIdentity();
    tessary::app::installQtTranslations();
    tessary::app::configureSettingsStore();
    tessary::app::configureGdalData(QCoreApplication::applicationDirPath());
    tessary::app::installFileStoreServices();
    tessary::app::installProjectServices();
    tessary::app::configureQuickScene();
    tessary::workspace::WindowPlacement::keepShownWindowsOnScreen();
    tessary::app::registerQmlTypes();
}

// The shell's root object, without stored projects or layouts; null with
// the component's errors in `error` when it cannot be made.
inline std::unique_ptr<QObject> createShellRoot(QQmlEngine *engine, QObject *bridge, QString &error)
{
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Tessary/app/Main.qml")));
    std::unique_ptr<QObject> root(component.createWithInitialProperties({
        { QStringLiteral("dragBridge"), QVariant::fromValue(bridge) },
        { QStringLiteral("persistProjects"), false },
        { QStringLiteral("persistUserLayout"), false },
    }));
    if (!root)
        error = component.errorString();
    return root;
}

// Calls a QML function with up to two arguments; answers its object result.
inline QObject *callQml(QObject *target, const char *function, const QVariantList &args = {})
{
    QVariant result;
    bool ok = false;
    switch (args.size()) {
    case 0:
        ok = QMetaObject::invokeMethod(target, function, Q_RETURN_ARG(QVariant, result));
        break;
    case 1:
        ok = QMetaObject::invokeMethod(target, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args[0]));
        break;
    case 2:
        ok = QMetaObject::invokeMethod(
            target, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args[0]), Q_ARG(QVariant, args[1]));
        break;
    default:
        qFatal("too many arguments");
    }
    if (!ok)
        qWarning("calling %s failed", function);
    return result.value<QObject *>();
}

// Lets go of the pointer and closes every window of the shell `root`.
inline void closeShellWindows(QObject *root)
{
    xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
    const QJSValue windows = QQmlProperty::read(root, QStringLiteral("windows")).value<QJSValue>();
    QList<QPointer<QWindow>> closed;
    for (int i = 0; i < windows.property(QStringLiteral("length")).toInt(); ++i) {
        auto *window = qobject_cast<QWindow *>(windows.property(quint32(i)).toQObject());
        closed.append(window);
        QMetaObject::invokeMethod(window, "close");
    }
    // A window that closed is destroyed on a later turn of the event loop;
    // it goes before its shell does.
    QTest::qWaitFor(
        [&] { return std::all_of(closed.cbegin(), closed.cend(), [](const QPointer<QWindow> &w) { return !w; }); },
        10000);
}

// Returns once `window` has drawn a frame begun after this call: what its
// scene holds now, the layout of new rows included, is on the X server.
// False when no frame came (the window is hidden).
inline bool waitForFrame(QQuickWindow *window)
{
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    return QTest::qWaitFor([&] { return swapped.count() > 0; }, 20000);
}

// Returns once the item stands still on screen: its centre is where it
// was before the last frame (a row placed on the next frame, a popup that
// slides in). False when the item went or its window drew nothing.
inline bool waitForSteadyPlace(QQuickItem *item)
{
    QPointer<QQuickItem> watched(item);
    QPoint before = globalCentre(item);
    // Counted in frames: however slowly they come, an item still moving
    // after this many is moving for good.
    for (int frame = 0; frame < 120; ++frame) {
        if (!watched || !watched->window() || !waitForFrame(watched->window()) || !watched)
            return false;
        const QPoint now = globalCentre(watched);
        if (now == before)
            return true;
        before = now;
    }
    return false;
}

// What the X server shows of an area of the screen (global coordinates)
// that `window` draws, once the picture holds still: two frames of the
// window drawn one after the other show the same. An animation that runs
// for good ends the wait after a number of frames.
inline QImage grabSteady(QQuickWindow *window, const QRect &area)
{
    const auto grab = [&] {
        return window->screen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    QImage last;
    for (int frame = 0; frame < 60; ++frame) {
        if (!waitForFrame(window))
            break;
        QImage now = grab();
        if (now == last)
            return now;
        last = std::move(now);
    }
    return last.isNull() ? grab() : last;
}

// What the X server shows of a window, frame by frame as the user sees it,
// once the picture holds still.
inline QImage grabScreen(QQuickWindow *window)
{
    return grabSteady(window, window->geometry());
}

// The folders a shell test writes to (settings, projects, loaded sources and
// every other home of the program), all below one temporary home that lives
// as long as this object.
class ShellTestHome
{
public:
    ShellTestHome()
        : m_homes(m_home.path())
    {
    }
    QString path() const { return m_home.path(); }
    QString filePath(const QString &name) const { return m_home.filePath(name); }

private:
    TempFolder m_home;
    ProgramHomes m_homes;
};

// A window of the shell `root` with a new spatial tab (its session in
// `sessionOut` when given, also when the window does not come up), at the
// top left of the screen, exposed and active; null when the shell refused.
inline QQuickWindow *openSpatialWindow(QObject *root, QSize size = QSize(1500, 900), QObject **sessionOut = nullptr)
{
    QObject *session = callQml(root, "newSession", { QStringLiteral("spatial"), true });
    if (sessionOut)
        *sessionOut = session;
    if (!session)
        return nullptr;
    auto *window
        = qobject_cast<QQuickWindow *>(callQml(root, "createWindow", { QVariant::fromValue(session), QVariant() }));
    if (!window)
        return nullptr;
    window->setPosition(0, 0);
    window->resize(size);
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    window->requestActivate();
    return QTest::qWaitForWindowActive(window) ? window : nullptr;
}

} // namespace tessary::test
