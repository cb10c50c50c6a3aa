#pragma once

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QJSValue>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <memory>

#include "app/qmltypes.h"
#include "app/startup.h"
#include "programhomes.h"
#include "testsupport.h"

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

inline void pointerTo(QPoint global)
{
    xdo({ QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()) });
}

// Presses at `from`, moves to `to` in steps the program sees one by one.
inline void pressAndMove(QPoint from, QPoint to)
{
    pointerTo(from);
    xdo({ QStringLiteral("mousedown"), QStringLiteral("1") });
    QTest::qWait(60);
    const int steps = 16;
    for (int i = 1; i <= steps; ++i) {
        pointerTo(from + (to - from) * i / steps);
        QTest::qWait(25);
    }
    QTest::qWait(150);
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
// project services, the Basic style and the QML types.
inline void startProgramServices()
{
    tessary::app::setApplicationIdentity();
    tessary::app::installQtTranslations();
    tessary::app::configureSettingsStore();
    tessary::app::configureGdalData(QCoreApplication::applicationDirPath());
    tessary::app::installFileStoreServices();
    tessary::app::installProjectServices();
    tessary::app::configureQuickScene();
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
    for (int i = 0; i < windows.property(QStringLiteral("length")).toInt(); ++i)
        QMetaObject::invokeMethod(windows.property(quint32(i)).toQObject(), "close");
    QTest::qWait(50);
}

// What the X server shows of a window, frame by frame as the user sees it.
inline QImage grabScreen(QQuickWindow *window)
{
    QTest::qWait(300);
    return window->screen()
        ->grabWindow(0, window->x(), window->y(), window->width(), window->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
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
