#pragma once

#include <QDir>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <vector>

#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "maps/canvas/mapcanvas.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "wmtsserver.h"
#include "workspace/tabdragcontroller.h"
#include "xinput.h"

namespace tessary::test {

// The real program in the test's process, as a program test on an X server
// drives it: its homes (settings, projects, loaded sources, map tiles, the
// files home) below one temporary folder; the map service answered by a
// loopback WmtsServer with tiles of one colour; the start-up steps of the
// program's main function; and the shell with one spatial tab in a window
// at the top left, shown and active. Make it in initTestCase (or a test
// function) and check `start`; the shell and its windows go with the object.
class ProgramShell
{
public:
    ProgramShell() = default;
    ProgramShell(const ProgramShell &) = delete;
    ProgramShell &operator=(const ProgramShell &) = delete;
    ~ProgramShell() { stop(); }

    // False, with the test failed, when anything did not come up.
    bool start(QSize windowSize = QSize(1600, 960), quint32 tileColour = 0xFF3C8C50)
    {
        startInto(windowSize, tileColour);
        return !QTest::currentTestFailed() && m_document && m_canvas;
    }

    // Closes the shell's windows and destroys the shell before its engine.
    void stop()
    {
        if (m_root)
            closeShellWindows(m_root.get());
        m_root.reset();
        m_engine.reset();
        m_bridge.reset();
        m_window = nullptr;
        m_page = nullptr;
        m_document = nullptr;
        m_canvas = nullptr;
    }

    QString filePath(const QString &name) const { return m_folder.filePath(name); }
    WmtsServer &server() { return m_server; }
    QObject *root() const { return m_root.get(); }
    QObject *session() const { return m_session; }
    QQuickWindow *window() const { return m_window; }
    QQuickItem *page() const { return m_page; }
    spatial::SpatialDocument *document() const { return m_document; }
    MapCanvas *canvas() const { return m_canvas; }

    // The item of that name in the tab's window.
    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }

    // The map page's dialog in a slot, by the slot's name; null until made.
    QObject *slotItem(const QString &slot) const
    {
        const QJSValue pageSlots = QQmlProperty::read(m_page, QStringLiteral("slots")).value<QJSValue>();
        QObject *loader = pageSlots.property(slot).toQObject();
        return loader ? loader->property("item").value<QObject *>() : nullptr;
    }

    // Clicks the named control of the tab's window where the user sees it,
    // once it is visible and enabled.
    void click(const QString &name)
    {
        QQuickItem *target = nullptr;
        QTRY_VERIFY2((target = item(name)) && target->isVisible() && target->isEnabled(), qPrintable(name));
        // New rows are placed on the next frame.
        QTest::qWait(100);
        pointerTo(globalCentre(target));
        xdo({ QStringLiteral("click"), QStringLiteral("1") });
        QTest::qWait(60);
    }

    // Clicks the named field, empties it and types `text` key by key.
    void typeInto(const QString &name, const QString &text)
    {
        click(name);
        QTRY_VERIFY2(item(name)->hasActiveFocus(), qPrintable(name));
        xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") });
        xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text });
        QTRY_COMPARE(item(name)->property("text").toString(), text);
    }

private:
    void startInto(QSize windowSize, quint32 tileColour)
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this case needs a real X server");
        QVERIFY(m_server.listen());
        m_server.setScript([tileColour](const WmtsServer::Request &) { return WmtsServer::tileAnswer(tileColour); });
        const auto set = [&](const char *variable, const char *folder) {
            QVERIFY(QDir(m_folder.path()).mkpath(QLatin1String(folder)));
            m_environment.push_back(std::make_unique<EnvOverride>(variable, m_folder.filePath(QLatin1String(folder)).toUtf8()));
        };
        set("TESSARY_CONFIG_HOME", "config");
        set("TESSARY_PROJECT_HOME", "projects");
        set("TESSARY_SOURCE_CACHE", "sources");
        set("TESSARY_MAP_CACHE", "tiles");
        set("TESSARY_FILES_HOME", "files");
        m_environment.push_back(std::make_unique<EnvOverride>("TESSARY_TDT_KEY", QByteArray("local-test-key")));
        m_environment.push_back(
            std::make_unique<EnvOverride>("TESSARY_MAP_BASE_URL", m_server.baseUrl().toString().toUtf8()));

        tessary::app::setApplicationIdentity();
        tessary::app::configureSettingsStore();
        tessary::app::configureGdalData(QCoreApplication::applicationDirPath());
        tessary::app::installFileStoreServices();
        tessary::app::installProjectServices();
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        tessary::app::registerQmlTypes();

        m_bridge = std::make_unique<TabDragController>();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), tessary::app::appBuildInfo());
        QString error;
        m_root = createShellRoot(m_engine.get(), m_bridge.get(), error);
        QVERIFY2(m_root, qPrintable(error));
        m_window = openSpatialWindow(m_root.get(), windowSize, &m_session);
        QVERIFY(m_session && m_window);
        QTRY_VERIFY((m_page = spatialMapPage(m_window)) != nullptr);
        m_document = qobject_cast<spatial::SpatialDocument *>(m_page->property("document").value<QObject *>());
        m_canvas = qobject_cast<MapCanvas *>(findItem(m_page, QStringLiteral("spatialMapCanvas")));
        QVERIFY(m_document && m_canvas);
    }

    TempFolder m_folder;
    std::vector<std::unique_ptr<EnvOverride>> m_environment;
    WmtsServer m_server;
    std::unique_ptr<TabDragController> m_bridge;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QObject *m_session = nullptr;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_page = nullptr;
    spatial::SpatialDocument *m_document = nullptr;
    MapCanvas *m_canvas = nullptr;
};

} // namespace tessary::test
