#pragma once

#include "app/appbuildinfo.h"
#include "programwindow.h"
#include "testsupport.h"
#include "workspace/tabdragcontroller.h"
#include "xinput.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <optional>

namespace tessary::test {

// What the AI window tests share: a home of temporary folders with the chat
// service moved to a loopback stand-in and no keyring (the key goes to its
// private file in the config folder), and the shell made in the test's own
// process with one spatial tab, worked by real X pointer events.
class AiShellHome
{
public:
    explicit AiShellHome(const QUrl &chatBase)
        : m_ai("TESSARY_AI_HOME", m_home.filePath(QStringLiteral("ai")).toUtf8())
        , m_chat("TESSARY_AI_BASE_URL", chatBase.toString().toUtf8())
        , m_noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt)
        , m_noRuntime("XDG_RUNTIME_DIR", std::nullopt)
    {
    }
    QString filePath(const QString &name) const { return m_home.filePath(name); }

private:
    ShellTestHome m_home;
    EnvOverride m_ai;
    EnvOverride m_chat;
    EnvOverride m_noBus;
    EnvOverride m_noRuntime;
};

class AiShellWindow
{
public:
    ~AiShellWindow() { close(); }

    // The shell with a spatial tab in a window of its own, its map page made.
    void open()
    {
        m_bridge = std::make_unique<TabDragController>();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), tessary::app::appBuildInfo());
        QString error;
        m_root = createShellRoot(m_engine.get(), m_bridge.get(), error);
        QVERIFY2(m_root, qPrintable(error));
        m_window = openSpatialWindow(m_root.get(), QSize(1500, 900), &m_session);
        QVERIFY(m_session);
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitFor([&] { return spatialMapPage(m_window) != nullptr; }, 5000));
        QVERIFY(assistant());
        QTest::qWait(200);
    }

    void close()
    {
        if (!m_root)
            return;
        closeShellWindows(m_root.get());
        m_root.reset();
        m_engine.reset();
        m_bridge.reset();
        m_window = nullptr;
        m_session = nullptr;
    }

    bool isOpen() const { return m_root != nullptr; }
    QQuickWindow *window() const { return m_window; }
    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }
    QObject *assistant() const { return m_session->property("aiAssistant").value<QObject *>(); }

    // A click on the named item once it shows and takes input.
    void click(const QString &name)
    {
        QQuickItem *target = nullptr;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         target = item(name);
                         return target && target->isVisible() && target->width() > 0 && target->isEnabled();
                     },
                     10000),
            qPrintable(name));
        QTest::qWait(100);
        clickAt(globalCentre(target));
    }

    static void clickAt(QPoint global)
    {
        pointerTo(global);
        QTest::qWait(50);
        xdo({ QStringLiteral("click"), QStringLiteral("1") });
        QTest::qWait(100);
    }

    // The panel through the ribbon's "AI 助手" (which lists it among the side
    // panels) and then its side-panel tab.
    void showAiPanel()
    {
        const auto shown = [&] {
            QQuickItem *panel = item(QStringLiteral("spatialAiPanel"));
            return panel && panel->isVisible();
        };
        if (shown())
            return;
        if (!item(QStringLiteral("sidePanelTab-ai"))) {
            click(QStringLiteral("spatialRibbonTab-5"));
            click(QStringLiteral("view-ai"));
        }
        if (!QTest::qWaitFor(shown, 1000))
            click(QStringLiteral("sidePanelTab-ai"));
        QTRY_VERIFY(shown());
    }

    // A question typed into the composer and sent with Enter.
    void ask(const QString &question)
    {
        click(QStringLiteral("aiInput"));
        xdo({ QStringLiteral("type"), question });
        QTRY_COMPARE(item(QStringLiteral("aiInput"))->property("text").toString(), question);
        xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    }

private:
    std::unique_ptr<TabDragController> m_bridge;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    QObject *m_session = nullptr;
};

} // namespace tessary::test
