// The coordinate dialogs in the real program on an X server, worked through
// real pointer and key events (xdotool through XTEST): the manager applies
// EPSG:4549 and the map redraws; the tools page converts Nanjing; the file
// dialog converts a 1,000,000-point shapefile, is cancelled, and is then
// sent to the background and reopened while it runs.
#include "app/qmltypes.h"
#include "app/startup.h"
#include "maps/canvas/mapcanvas.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "wmtsserver.h"
#include "workspace/tabdragcontroller.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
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
using tessary::test::TempFolder;
using tessary::test::WmtsServer;
using tessary::test::findItem;

class TestCoordinatesProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void managerToolsAndFileConversion();

private:
    QQuickItem *item(const QString &name) const;
    void click(const QString &name);
    void typeInto(const QString &name, const QString &text);
    void chooseCrs(const QString &controlName, const QString &search);
    QImage grabMap() const;

    std::unique_ptr<TempFolder> m_folder;
    std::vector<std::unique_ptr<EnvOverride>> m_environment;
    std::unique_ptr<WmtsServer> m_server;
    std::unique_ptr<TabDragController> m_bridge;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_page = nullptr;
    SpatialDocument *m_document = nullptr;
    MapCanvas *m_canvas = nullptr;
    QString m_points;
};

namespace {

// Runs one xdotool command to its end while the program keeps handling
// events, as it would while the user works the mouse and keyboard.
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
        QMetaObject::invokeMethod(target, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args[0]),
            Q_ARG(QVariant, args.value(1)));
    return result.value<QObject *>();
}

// The page's dialog in a slot, by the slot's name.
QObject *slotItem(QQuickItem *page, const QString &slot)
{
    const QJSValue pageSlots = QQmlProperty::read(page, QStringLiteral("slots")).value<QJSValue>();
    QObject *loader = pageSlots.property(slot).toQObject();
    return loader ? loader->property("item").value<QObject *>() : nullptr;
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); y += 2) {
        for (int x = 0; x < a.width(); x += 2)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return count;
}

// The first point of a converted GeoPackage as read back by ogr2ogr.
QPointF firstPoint(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ogr2ogr"), { QStringLiteral("-f"), QStringLiteral("CSV"), QStringLiteral("/vsistdout/"),
                                                 path, QStringLiteral("-lco"), QStringLiteral("GEOMETRY=AS_XY"),
                                                 QStringLiteral("-limit"), QStringLiteral("1") });
    process.waitForFinished(60000);
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    const QList<QByteArray> values = lines.value(1).split(',');
    return { values.value(0).toDouble(), values.value(1).toDouble() };
}

// cs2cs answer for a WGS 84 longitude and latitude in EPSG:4549, easting first.
QPointF cs2cs4549(double longitude, double latitude)
{
    QProcess process;
    process.start(QStringLiteral("cs2cs"), { QStringLiteral("-f"), QStringLiteral("%.6f"), QStringLiteral("EPSG:4326"),
                                               QStringLiteral("EPSG:4549") });
    process.write(QByteArray::number(latitude, 'f', 6) + ' ' + QByteArray::number(longitude, 'f', 6) + '\n');
    process.closeWriteChannel();
    process.waitForFinished(30000);
    const QList<QByteArray> values = process.readAllStandardOutput().simplified().split(' ');
    return { values.value(1).toDouble(), values.value(0).toDouble() };
}

} // namespace

QQuickItem *TestCoordinatesProgram::item(const QString &name) const
{
    return findItem(m_window->contentItem(), name);
}

void TestCoordinatesProgram::click(const QString &name)
{
    QQuickItem *target = nullptr;
    QTRY_VERIFY2((target = item(name)) && target->isVisible() && target->isEnabled(), qPrintable(name));
    QTest::qWait(100);
    const QPoint centre = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QVERIFY(xdo({ QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
        QStringLiteral("click"), QStringLiteral("1") }));
}

void TestCoordinatesProgram::typeInto(const QString &name, const QString &text)
{
    click(name);
    QTRY_VERIFY2(item(name)->hasActiveFocus(), qPrintable(name));
    QVERIFY(xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") }));
    QVERIFY(xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text }));
    QTRY_COMPARE(item(name)->property("text").toString(), text);
}

void TestCoordinatesProgram::chooseCrs(const QString &controlName, const QString &search)
{
    click(controlName + QStringLiteral("Choice"));
    QTRY_VERIFY(item(controlName + QStringLiteral("Search")) && item(controlName + QStringLiteral("Search"))->hasActiveFocus());
    QVERIFY(xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), search }));
    QVERIFY(xdo({ QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return") }));
    QTRY_VERIFY(!item(controlName + QStringLiteral("Search"))
        || !item(controlName + QStringLiteral("Search"))->isVisible());
}

QImage TestCoordinatesProgram::grabMap() const
{
    QTest::qWait(800);
    const QRect area = m_canvas->mapRectToScene(m_canvas->boundingRect()).toAlignedRect();
    const QPoint origin = m_window->mapToGlobal(area.topLeft());
    return m_window->screen()->grabWindow(0, origin.x(), origin.y(), area.width(), area.height()).toImage();
}

void TestCoordinatesProgram::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this case needs a real X server");
    m_folder = std::make_unique<TempFolder>();
    m_server = std::make_unique<WmtsServer>();
    QVERIFY(m_server->listen());
    m_server->setScript([](const WmtsServer::Request &) { return WmtsServer::tileAnswer(0xFF3C8C50); });
    const auto set = [&](const char *name, const QString &value) {
        m_environment.push_back(std::make_unique<EnvOverride>(name, value.toUtf8()));
    };
    for (const char *folder : { "config", "projects", "sources", "tiles", "out" })
        QVERIFY(QDir(m_folder->path()).mkpath(QLatin1String(folder)));
    set("TESSARY_CONFIG_HOME", m_folder->filePath(QStringLiteral("config")));
    set("TESSARY_PROJECT_HOME", m_folder->filePath(QStringLiteral("projects")));
    set("TESSARY_SOURCE_CACHE", m_folder->filePath(QStringLiteral("sources")));
    set("TESSARY_MAP_CACHE", m_folder->filePath(QStringLiteral("tiles")));
    set("TESSARY_TDT_KEY", QStringLiteral("local-test-key"));
    set("TESSARY_MAP_BASE_URL", m_server->baseUrl().toString());

    // 1,000,000 points on a grid inside EPSG:4549's area, made with awk and ogr2ogr.
    m_points = m_folder->filePath(QStringLiteral("points.shp"));
    const QString csv = m_folder->filePath(QStringLiteral("points.csv"));
    QCOMPARE(QProcess::execute(QStringLiteral("sh"), { QStringLiteral("-c"),
        QStringLiteral("awk 'BEGIN { print \"id,lon,lat\"; for (i = 0; i < 1000000; i++) "
                       "printf \"%d,%.6f,%.6f\\n\", i, 118.5 + (i % 1000) * 0.002, 30.5 + int(i / 1000) * 0.002 }' > '%1' "
                       "&& ogr2ogr -f 'ESRI Shapefile' -a_srs EPSG:4326 -oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat "
                       "-oo KEEP_GEOM_COLUMNS=NO '%2' '%1'").arg(csv, m_points) }), 0);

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
    m_canvas = qobject_cast<MapCanvas *>(findItem(m_page, QStringLiteral("spatialMapCanvas")));
    QVERIFY(m_document && m_canvas);
}

void TestCoordinatesProgram::cleanupTestCase()
{
    if (m_window)
        QMetaObject::invokeMethod(m_window, "close");
    QTest::qWait(50);
    m_root.reset();
    m_engine.reset();
    m_bridge.reset();
}

void TestCoordinatesProgram::managerToolsAndFileConversion()
{
    // Something to draw in both projections: the countries of Natural Earth.
    const QString countries
        = QStringLiteral("/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_lowres/naturalearth_lowres.shp");
    const QString china = m_folder->filePath(QStringLiteral("asia.gpkg"));
    QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"), { QStringLiteral("-where"), QStringLiteral("continent = 'Asia'"),
                                                             china, countries }), 0);
    QVERIFY(m_document->executeCommand(QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), china } })
                .value(QStringLiteral("ok")).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!m_document->sourceJob().value(QStringLiteral("busy")).toBool(), 60000);
    m_canvas->setCamera({ { QStringLiteral("longitude"), 118.8 }, { QStringLiteral("latitude"), 32.0 },
        { QStringLiteral("zoom"), 5.0 } });
    const QImage before = grabMap();

    // The manager: search "4549", choose it, apply.
    QVERIFY(QMetaObject::invokeMethod(m_page, "openManager", Q_ARG(QVariant, QStringLiteral("coordinates"))));
    typeInto(QStringLiteral("coordinateSearch"), QStringLiteral("4549"));
    click(QStringLiteral("coordinateCrs-EPSG:4549"));
    click(QStringLiteral("applyCoordinates"));
    QTRY_COMPARE(m_document->coordinateDisplay(), QStringLiteral("EPSG:4549"));
    QTRY_VERIFY(item(QStringLiteral("coordinateFeedback"))->property("text").toString().startsWith(
        QStringLiteral("已应用地图投影与坐标设置")));

    // The tools page: Nanjing into EPSG:4549.
    click(QStringLiteral("coordinateTransformTab"));
    typeInto(QStringLiteral("coordinateX"), QStringLiteral("118.77778"));
    typeInto(QStringLiteral("coordinateY"), QStringLiteral("32.06167"));
    chooseCrs(QStringLiteral("coordinateTarget"), QStringLiteral("4549"));
    click(QStringLiteral("coordinateTransformApproximate"));
    click(QStringLiteral("coordinateConvert"));
    QTRY_VERIFY(item(QStringLiteral("coordinateResult"))->property("text").toString().startsWith(
        QStringLiteral("≈ 384582.111, 3549344.390 m")));
    click(QStringLiteral("coordinateClose"));
    QTRY_VERIFY(!item(QStringLiteral("coordinateClose")) || !item(QStringLiteral("coordinateClose"))->isVisible());

    // The map has redrawn in the new projection.
    const QImage after = grabMap();
    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QVERIFY(QDir().mkpath(folder));
    before.save(folder + QStringLiteral("/coordinates-map-3857.png"));
    after.save(folder + QStringLiteral("/coordinates-map-4549.png"));
    const int changed = differingPixels(before, after);
    QVERIFY2(changed > before.width() * before.height() / 40, qPrintable(QString::number(changed)));

    // The file dialog: a million points into EPSG:4549, cancelled.
    QObject *dialog = slotItem(m_page, QStringLiteral("coordinateFileDialog"));
    QVERIFY(dialog);
    QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
    typeInto(QStringLiteral("coordinateFileSourcePath"), m_points);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("preview").toMap().contains(QStringLiteral("fingerprint")), 20000);
    chooseCrs(QStringLiteral("coordinateFileTarget"), QStringLiteral("4549"));
    const QString cancelled = m_folder->filePath(QStringLiteral("out/cancelled.gpkg"));
    typeInto(QStringLiteral("coordinateFileDestination"), cancelled);
    click(QStringLiteral("coordinateFileStart"));
    QTRY_VERIFY(dialog->property("converting").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(m_document->sourceJob().value(QStringLiteral("processed")).toLongLong() > 0, 30000);
    const qint64 first = m_document->sourceJob().value(QStringLiteral("processed")).toLongLong();
    QTRY_VERIFY(m_document->sourceJob().value(QStringLiteral("processed")).toLongLong() > first
        || !dialog->property("converting").toBool());
    QVERIFY(item(QStringLiteral("coordinateFileProcessed"))->property("text").toString().startsWith(QStringLiteral("已处理 ")));
    click(QStringLiteral("coordinateFileCancel"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("converting").toBool(), 20000);
    QCOMPARE(dialog->property("message").toString(), QStringLiteral("转换已取消，未生成结果文件。"));
    QVERIFY(!QFileInfo::exists(cancelled));
    QCOMPARE(QDir(m_folder->filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());

    // Again, sent to the background and reopened while it runs.
    const QString result = m_folder->filePath(QStringLiteral("out/points-4549.gpkg"));
    typeInto(QStringLiteral("coordinateFileDestination"), result);
    click(QStringLiteral("coordinateFileStart"));
    QTRY_VERIFY(dialog->property("converting").toBool());
    QTRY_COMPARE(item(QStringLiteral("coordinateFileClose"))->property("text").toString(), QStringLiteral("后台运行"));
    QTest::qWait(300);
    {
        const QImage running = m_window->screen()->grabWindow(0, m_window->x(), m_window->y(), m_window->width(),
            m_window->height()).toImage();
        running.save(folder + QStringLiteral("/coordinates-file-running.png"));
    }
    click(QStringLiteral("coordinateFileClose"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
    QTRY_VERIFY(dialog->property("visible").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("converting").toBool(), 120000);
    QVERIFY2(dialog->property("message").toString().startsWith(QStringLiteral("转换完成：1 个图层，1000000 个要素。")),
        qPrintable(dialog->property("message").toString()));
    const QPointF sample = firstPoint(result);
    const QPointF expected = cs2cs4549(118.5, 30.5);
    QVERIFY2(qAbs(sample.x() - expected.x()) < 0.001 && qAbs(sample.y() - expected.y()) < 0.001,
        qPrintable(QStringLiteral("%1 %2 against cs2cs %3 %4").arg(sample.x(), 0, 'f', 4).arg(sample.y(), 0, 'f', 4)
                       .arg(expected.x(), 0, 'f', 4).arg(expected.y(), 0, 'f', 4)));
    click(QStringLiteral("coordinateFileClose"));
}

QTEST_MAIN(TestCoordinatesProgram)
#include "tst_coordinatesprogram.moc"
