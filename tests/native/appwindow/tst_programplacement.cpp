// Where the program's new windows open, on a 1920 x 1080 X server, bare and
// under openbox (which the test then starts itself), worked by real pointer
// events: the attribute table floated from its dock at the bottom of a
// maximised window and a file window opened over a window low on the screen
// both open with their whole frame inside the screen's available area.
#include "programshell.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;

namespace {

QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QWindow *shownWindow(const QString &name)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == name && window->isVisible() && window->isExposed())
            return window;
    }
    return nullptr;
}

} // namespace

class TestProgramPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void floatedAttributeTableOpensOnTheScreen();
    void fileWindowOpensOnTheScreen();

private:
    QString run(const QString &command, const QVariantMap &arguments);
    void click(const QString &name, int button = 1);

    TestWindowManager m_windowManager;
    ProgramShell m_shell;
};

void TestProgramPlacement::initTestCase()
{
    if (m_windowManager.wanted())
        m_windowManager.start(m_shell.filePath(QString()));
    QVERIFY(m_shell.start(QSize(1500, 900)));
}

void TestProgramPlacement::cleanupTestCase()
{
    m_shell.stop();
    m_windowManager.stop();
}

QString TestProgramPlacement::run(const QString &command, const QVariantMap &arguments)
{
    const QVariantMap answer = m_shell.document()->executeCommand(command, arguments, -1);
    return answer.value(QStringLiteral("ok")).toBool()
        ? answer.value(QStringLiteral("value")).toString()
        : QStringLiteral("error: ") + answer.value(QStringLiteral("error")).toString();
}

void TestProgramPlacement::click(const QString &name, int button)
{
    QQuickItem *target = nullptr;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     target = m_shell.item(name);
                     return target && target->isVisible() && target->width() > 0;
                 },
                 10000),
        qPrintable(name));
    QVERIFY2(waitForSteadyPlace(target), qPrintable(name));
    pointerTo(globalCentre(target));
    clickHere(button);
}

// The dock lies along the bottom of a maximised window: the floating window
// was put at the dock's corner, 194 pixels below the bottom of the screen.
void TestProgramPlacement::floatedAttributeTableOpensOnTheScreen()
{
    QQuickWindow *window = m_shell.window();
    window->showMaximized();
    QTRY_COMPARE(window->visibility(), QWindow::Maximized);
    QVERIFY(waitForSteadyPlace(m_shell.page()));
    const QString group
        = run(QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("道路") } });
    const QString layer = run(QStringLiteral("spatial.layer.create"),
        { { QStringLiteral("groupId"), group }, { QStringLiteral("name"), QStringLiteral("路灯") },
            { QStringLiteral("type"), QStringLiteral("point") } });
    QVERIFY2(!layer.startsWith(QStringLiteral("error")), qPrintable(group + layer));

    click(QStringLiteral("layerNode-") + layer, 3);
    click(QStringLiteral("layerAttributesAction"));
    click(QStringLiteral("dockToggle-attributeTable"));
    QQuickWindow *floating = nullptr;
    QTRY_VERIFY((floating = qobject_cast<QQuickWindow *>(shownWindow(QStringLiteral("floatingPanel-attributeTable"))))
        != nullptr);
    const QRect area = floating->screen()->availableGeometry();
    QTRY_VERIFY2(area.contains(floating->frameGeometry()),
        qPrintable(describe(floating->frameGeometry()) + QStringLiteral(" outside ") + describe(area)));
    QCOMPARE(floating->size(), QSize(960, 480));
    grabScreen(floating).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/placement-attribute-table.png"));

    // Docked again, the table is back in the main window.
    QQuickItem *toggle = findItem(floating->contentItem(), QStringLiteral("dockToggle-attributeTable"));
    QVERIFY(toggle);
    QVERIFY(waitForSteadyPlace(toggle));
    pointerTo(globalCentre(toggle));
    clickHere();
    QTRY_VERIFY(!floating->isVisible());
    window->showNormal();
    QTRY_COMPARE(window->visibility(), QWindow::Windowed);
}

// A file window, 1280 x 760 with its frame, opened over a window that
// stands low on the screen: the platform (or the window manager) centres it
// on that window, partly below the bottom of the screen.
void TestProgramPlacement::fileWindowOpensOnTheScreen()
{
    QQuickWindow *host = m_shell.window();
    host->showNormal();
    QTRY_COMPARE(host->visibility(), QWindow::Windowed);
    host->setPosition(200, 700);
    QTRY_COMPARE(host->position(), QPoint(200, 700));
    QQmlEngine *engine = qmlEngine(m_shell.root());
    QVERIFY(engine);
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Tessary/modules/files/FileWindow.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    std::unique_ptr<QObject> made(component.create());
    auto *files = qobject_cast<QQuickWindow *>(made.get());
    QVERIFY(files);
    files->setTransientParent(host);
    files->show();
    QVERIFY(QTest::qWaitForWindowExposed(files));
    const QRect area = files->screen()->availableGeometry();
    QTRY_VERIFY2(area.contains(files->frameGeometry()),
        qPrintable(describe(files->frameGeometry()) + QStringLiteral(" outside ") + describe(area)));
    if (m_windowManager.wanted())
        QVERIFY(files->frameGeometry().height() > files->height());
    files->close();
    host->setPosition(40, 40);
}

QTEST_MAIN(TestProgramPlacement)
#include "tst_programplacement.moc"
