// The attribute template manager in the real program on an X server, worked
// through real pointer and key events (xdotool through XTEST): opened from
// the ribbon's "属性模板", a template typed field by field, a name with a
// blank refused with its cell framed in #d96b73 on the screen, then saved;
// and a quick drawing template configured from its card in "绘制模板",
// bound to that template from the manager's footer.
#include "app/qmltypes.h"
#include "app/startup.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "wmtsserver.h"
#include "workspace/tabdragcontroller.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::spatial::SpatialDocument;
using tessary::test::EnvOverride;
using tessary::test::findItem;
using tessary::test::TempFolder;
using tessary::test::WmtsServer;

class TestTemplatesProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void templateFromTheRibbon();

private:
    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }
    void click(const QString &name);
    void typeInto(const QString &name, const QString &text);
    // How many pixels down the left edge of the item the screen shows in `colour`.
    int leftEdgePixels(QQuickItem *target, QRgb colour) const;

    std::unique_ptr<TempFolder> m_folder;
    std::vector<std::unique_ptr<EnvOverride>> m_environment;
    std::unique_ptr<WmtsServer> m_server;
    std::unique_ptr<TabDragController> m_bridge;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_page = nullptr;
    SpatialDocument *m_document = nullptr;
};

namespace {

bool xdo(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000))
        return false;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000))
        return false;
    QTest::qWait(60);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QObject *invoke(QObject *target, const char *function, const QVariantList &args = {})
{
    QVariant result;
    if (args.isEmpty())
        QMetaObject::invokeMethod(target, function, Q_RETURN_ARG(QVariant, result));
    else
        QMetaObject::invokeMethod(
            target, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args[0]), Q_ARG(QVariant, args.value(1)));
    return result.value<QObject *>();
}

// The page's dialog in a slot, by the slot's name.
QObject *slotItem(QQuickItem *page, const QString &slot)
{
    const QJSValue pageSlots = QQmlProperty::read(page, QStringLiteral("slots")).value<QJSValue>();
    QObject *loader = pageSlots.property(slot).toQObject();
    return loader ? loader->property("item").value<QObject *>() : nullptr;
}

// The visible item below `root` whose text is `text`.
QQuickItem *itemWithText(QQuickItem *root, const QString &text)
{
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (!child->isVisible())
            continue;
        if (child->property("text").toString() == text)
            return child;
        if (QQuickItem *found = itemWithText(child, text))
            return found;
    }
    return nullptr;
}

} // namespace

void TestTemplatesProgram::click(const QString &name)
{
    QQuickItem *target = nullptr;
    QTRY_VERIFY2((target = item(name)) && target->isVisible() && target->isEnabled(), qPrintable(name));
    QTest::qWait(100);
    const QPoint centre = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QVERIFY(xdo({ QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
        QStringLiteral("click"), QStringLiteral("1") }));
}

void TestTemplatesProgram::typeInto(const QString &name, const QString &text)
{
    click(name);
    QTRY_VERIFY2(item(name)->hasActiveFocus(), qPrintable(name));
    QVERIFY(xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") }));
    QVERIFY(xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text }));
    QTRY_COMPARE(item(name)->property("text").toString(), text);
}

int TestTemplatesProgram::leftEdgePixels(QQuickItem *target, QRgb colour) const
{
    QTest::qWait(300);
    const QPoint origin = target->mapToGlobal(QPointF(0, 0)).toPoint();
    const QImage shot = m_window->screen()
                            ->grabWindow(0, origin.x(), origin.y(), int(target->width()), int(target->height()))
                            .toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const QRgb pixel = shot.pixel(0, y);
        count += qAbs(qRed(pixel) - qRed(colour)) <= 6 && qAbs(qGreen(pixel) - qGreen(colour)) <= 6
                && qAbs(qBlue(pixel) - qBlue(colour)) <= 6
            ? 1
            : 0;
    }
    return count;
}

void TestTemplatesProgram::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this case needs a real X server");
    m_folder = std::make_unique<TempFolder>();
    m_server = std::make_unique<WmtsServer>();
    QVERIFY(m_server->listen());
    m_server->setScript([](const WmtsServer::Request &) { return WmtsServer::tileAnswer(0xFF3C8C50); });
    const auto set = [&](const char *name, const QString &value) {
        m_environment.push_back(std::make_unique<EnvOverride>(name, value.toUtf8()));
    };
    for (const char *folder : { "config", "projects", "sources", "tiles" })
        QVERIFY(QDir(m_folder->path()).mkpath(QLatin1String(folder)));
    set("TESSARY_CONFIG_HOME", m_folder->filePath(QStringLiteral("config")));
    set("TESSARY_PROJECT_HOME", m_folder->filePath(QStringLiteral("projects")));
    set("TESSARY_SOURCE_CACHE", m_folder->filePath(QStringLiteral("sources")));
    set("TESSARY_MAP_CACHE", m_folder->filePath(QStringLiteral("tiles")));
    set("TESSARY_TDT_KEY", QStringLiteral("local-test-key"));
    set("TESSARY_MAP_BASE_URL", m_server->baseUrl().toString());

    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    tessary::app::configureGdalData(QCoreApplication::applicationDirPath());
    tessary::app::installFileStoreServices();
    tessary::app::installProjectServices();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    tessary::app::registerQmlTypes();

    m_bridge = std::make_unique<TabDragController>();
    m_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(m_engine.get(), tessary::app::rootComponentUrl());
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    m_root.reset(component.createWithInitialProperties({
        { QStringLiteral("dragBridge"), QVariant::fromValue(static_cast<QObject *>(m_bridge.get())) },
        { QStringLiteral("persistProjects"), false },
        { QStringLiteral("persistUserLayout"), false },
    }));
    QVERIFY2(m_root, qPrintable(component.errorString()));
    QObject *session = invoke(m_root.get(), "newSession", { QStringLiteral("spatial"), true });
    QVERIFY(session);
    m_window = qobject_cast<QQuickWindow *>(invoke(m_root.get(), "createWindow", { QVariant::fromValue(session) }));
    QVERIFY(m_window);
    m_window->setPosition(0, 0);
    m_window->resize(1600, 960);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->requestActivate();
    QTRY_VERIFY(m_window->isActive());
    QTRY_VERIFY((m_page = tessary::test::spatialMapPage(m_window)) != nullptr);
    m_document = qobject_cast<SpatialDocument *>(m_page->property("document").value<QObject *>());
    QVERIFY(m_document);
}

void TestTemplatesProgram::cleanupTestCase()
{
    if (m_window)
        QMetaObject::invokeMethod(m_window, "close");
    QTest::qWait(50);
    m_root.reset();
    m_engine.reset();
    m_bridge.reset();
}

void TestTemplatesProgram::templateFromTheRibbon()
{
    // The ribbon's view tab, then "属性模板".
    click(QStringLiteral("spatialRibbonTab-5"));
    click(QStringLiteral("view-attributes"));
    QObject *manager = nullptr;
    QTRY_VERIFY((manager = slotItem(m_page, QStringLiteral("attributeManager"))) != nullptr);
    QCOMPARE(manager->objectName(), QStringLiteral("attributeTemplateManager"));
    QTRY_VERIFY(manager->property("opened").toBool());
    click(QStringLiteral("templateNew"));
    typeInto(QStringLiteral("templateName"), QStringLiteral("roads"));
    typeInto(QStringLiteral("templateField-0-label"), QStringLiteral("Road"));
    typeInto(QStringLiteral("templateField-0-name"), QStringLiteral("road name"));
    const quint64 revision = m_document->revision();
    click(QStringLiteral("templateSave"));
    QTRY_COMPARE(item(QStringLiteral("templateEditorFeedback"))->property("text").toString(),
        QStringLiteral("第 1 行：字段名称须唯一，以字母或下划线开头，仅含字母、数字、下划线"));
    QCOMPARE(m_document->revision(), revision);

    // The refused name cell is framed in red on the screen.
    QQuickItem *cell = item(QStringLiteral("templateField-0-name"));
    QVERIFY(cell);
    const QRgb red = qRgb(0xd9, 0x6b, 0x73);
    const int framed = leftEdgePixels(cell, red);
    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QVERIFY(QDir().mkpath(folder));
    tessary::test::grabWindowShot(m_window).save(folder + QStringLiteral("/templates-refused-name.png"));
    QVERIFY2(framed >= int(cell->height()) - 4, qPrintable(QString::number(framed)));

    // Corrected and saved: the list shows the new template.
    typeInto(QStringLiteral("templateField-0-name"), QStringLiteral("road_name"));
    QCOMPARE(leftEdgePixels(cell, red), 0);
    click(QStringLiteral("templateSave"));
    QTRY_VERIFY(!manager->property("editing").toBool());
    QObject *editor = manager->property("editor").value<QObject *>();
    const QString templateId = editor->property("templateId").toString();
    QCOMPARE(m_document->attributeTemplateDetails(templateId).value(QStringLiteral("name")).toString(),
        QStringLiteral("roads"));
    click(QStringLiteral("templateManagerClose"));
    QTRY_VERIFY(!manager->property("visible").toBool());

    // A quick drawing template bound to it from the manager's footer.
    const QString quick = m_document->saveResource(QStringLiteral("templates"),
        { { QStringLiteral("name"), QStringLiteral("road") }, { QStringLiteral("tool"), QStringLiteral("text") },
            { QStringLiteral("categoryId"), QStringLiteral("default") } });
    QVERIFY(!quick.isEmpty());
    // From the ribbon's "绘制模板": its card, then "属性表模板".
    click(QStringLiteral("view-templates"));
    click(QStringLiteral("quickManagerCard-") + quick);
    QQuickItem *configure = nullptr;
    QTRY_VERIFY((configure = itemWithText(m_window->contentItem(), QStringLiteral("属性表模板"))) != nullptr);
    const QPoint centre = configure->mapToGlobal(QPointF(configure->width() / 2, configure->height() / 2)).toPoint();
    QVERIFY(xdo({ QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
        QStringLiteral("click"), QStringLiteral("1") }));
    QTRY_VERIFY(manager->property("quickTemplateMode").toBool());
    QCOMPARE(manager->property("quickTemplateId").toString(), quick);
    QTRY_VERIFY(manager->property("visible").toBool());
    click(QStringLiteral("quickTemplateAttributeSave"));
    QTRY_COMPARE(manager->property("feedback").toString(), QStringLiteral("请先选择一个属性模板。"));
    click(QStringLiteral("attributeTemplateRow-") + templateId);
    click(QStringLiteral("quickTemplateAttributeSave"));
    QTRY_VERIFY(!manager->property("visible").toBool());
    QCOMPARE(
        m_document->quickTemplateDetails(quick).value(QStringLiteral("attributeTemplateId")).toString(), templateId);
}

QTEST_MAIN(TestTemplatesProgram)
#include "tst_templatesprogram.moc"
