// The import dialogs in the real program on an X server, worked through
// real pointer and key events (xdotool through XTEST): the ribbon's "加载
// SHP" imports naturalearth_cities with a red point fill, and the cities
// show red on the map where ogr2ogr places them; a 1,000,000-point
// shapefile is cancelled from the progress window, leaves no layer and no
// cache entry, and the retry reopens the dialog with its settings; readxl's
// quakes sheet imports the rows Python finds on the map and skips the rest;
// a PostGIS table loads after a wrong, then the right password, which the
// pane then forgets. Each dialog is photographed for the record.
#include "app/qmltypes.h"
#include "app/startup.h"
#include "maps/canvas/mapcanvas.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "wmtsserver.h"
#include "workspace/tabdragcontroller.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJSValue>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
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

namespace {

const QString kCities
    = QStringLiteral("/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp");
const QString kWorkbook = QStringLiteral("/usr/lib/R/site-library/readxl/extdata/datasets.xlsx");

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

QObject *slotItem(QQuickItem *page, const QString &slot)
{
    const QJSValue pageSlots = QQmlProperty::read(page, QStringLiteral("slots")).value<QJSValue>();
    QObject *loader = pageSlots.property(slot).toQObject();
    return loader ? loader->property("item").value<QObject *>() : nullptr;
}

// Where ogr2ogr places the named cities, longitude and latitude.
QHash<QString, QPointF> cityPositions(const QStringList &names)
{
    QProcess process;
    process.start(QStringLiteral("ogr2ogr"),
        { QStringLiteral("-f"), QStringLiteral("CSV"), QStringLiteral("/vsistdout/"), kCities, QStringLiteral("-lco"),
            QStringLiteral("GEOMETRY=AS_XY") });
    process.waitForFinished(60000);
    QHash<QString, QPointF> positions;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> values = line.trimmed().split(',');
        if (values.size() == 3 && names.contains(QString::fromUtf8(values[2])))
            positions.insert(QString::fromUtf8(values[2]), QPointF(values[0].toDouble(), values[1].toDouble()));
    }
    return positions;
}

bool red(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 70 && qBlue(pixel) < 70;
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

} // namespace

class TestImportProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shapefileWithRedFill();
    void cancelledLoadAndRetry();
    void otherDialogs();
    void quakesWorkbook();
    void postgisWrongThenRightPassword();

private:
    QQuickItem *item(const QString &name) const;
    void click(const QString &name);
    void typeInto(const QString &name, const QString &text);
    void openFromRibbon(const QString &format);
    void photograph(const QString &name) const;
    int layerCount() const;
    void loadAndCount(const QString &button, int features);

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
    QObject *m_dialog = nullptr;
    QString m_points;
};

QQuickItem *TestImportProgram::item(const QString &name) const
{
    return findItem(m_window->contentItem(), name);
}

void TestImportProgram::click(const QString &name)
{
    QQuickItem *target = nullptr;
    QTRY_VERIFY2((target = item(name)) && target->isVisible() && target->isEnabled(), qPrintable(name));
    QTest::qWait(100);
    const QPoint centre = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QVERIFY(xdo({ QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
        QStringLiteral("click"), QStringLiteral("1") }));
}

void TestImportProgram::typeInto(const QString &name, const QString &text)
{
    click(name);
    QTRY_VERIFY2(item(name)->hasActiveFocus(), qPrintable(name));
    QVERIFY(xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") }));
    QVERIFY(xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text }));
    QTRY_COMPARE(item(name)->property("text").toString(), text);
}

void TestImportProgram::openFromRibbon(const QString &format)
{
    click(QStringLiteral("spatialRibbonTab-2"));
    click(QStringLiteral("spatialAction-source-") + format);
}

void TestImportProgram::photograph(const QString &name) const
{
    QTest::qWait(400);
    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QDir().mkpath(folder);
    m_window->screen()
        ->grabWindow(0, m_window->x(), m_window->y(), m_window->width(), m_window->height())
        .toImage()
        .save(folder + QLatin1Char('/') + name);
}

int TestImportProgram::layerCount() const
{
    int count = 0;
    for (const QVariant &row : m_document->filteredRows(QString()))
        count += row.toMap().value(QStringLiteral("depth")).toInt() == 1 ? 1 : 0;
    return count;
}

// Clicks the dialog's load button and waits for the load: one new layer
// with `features` features, no error.
void TestImportProgram::loadAndCount(const QString &button, int features)
{
    const int layers = layerCount();
    click(button);
    QTRY_VERIFY_WITH_TIMEOUT(!m_document->sourceJob().value(QStringLiteral("busy")).toBool()
            && m_document->sourceJob().value(QStringLiteral("kind")).toString() == QLatin1String("load"),
        60000);
    QCOMPARE(m_document->sourceJob().value(QStringLiteral("error")).toString(), QString());
    QCOMPARE(m_document->sourceJob().value(QStringLiteral("featureCount")).toInt(), features);
    QCOMPARE(layerCount(), layers + 1);
}

void TestImportProgram::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this case needs a real X server");
    m_folder = std::make_unique<TempFolder>();
    m_server = std::make_unique<WmtsServer>();
    QVERIFY(m_server->listen());
    m_server->setScript([](const WmtsServer::Request &) { return WmtsServer::tileAnswer(0xFF3C8C50); });
    const auto set = [&](const char *name, const QString &value) {
        m_environment.push_back(std::make_unique<EnvOverride>(name, value.toUtf8()));
    };
    for (const char *folder : { "config", "projects", "sources", "tiles", "data" })
        QVERIFY(QDir(m_folder->path()).mkpath(QLatin1String(folder)));
    set("TESSARY_CONFIG_HOME", m_folder->filePath(QStringLiteral("config")));
    set("TESSARY_PROJECT_HOME", m_folder->filePath(QStringLiteral("projects")));
    set("TESSARY_SOURCE_CACHE", m_folder->filePath(QStringLiteral("sources")));
    set("TESSARY_MAP_CACHE", m_folder->filePath(QStringLiteral("tiles")));
    set("TESSARY_TDT_KEY", QStringLiteral("local-test-key"));
    set("TESSARY_MAP_BASE_URL", m_server->baseUrl().toString());

    // The 1,000,188 points of the benchmarks' inputs are made the same way:
    // a grid written by awk, turned into a shapefile by ogr2ogr.
    m_points = m_folder->filePath(QStringLiteral("data/points.shp"));
    const QString csv = m_folder->filePath(QStringLiteral("data/points.csv"));
    QCOMPARE(
        QProcess::execute(QStringLiteral("sh"),
            { QStringLiteral("-c"),
                QStringLiteral(
                    "awk 'BEGIN { print \"id,lon,lat\"; for (i = 0; i < 1000188; i++) "
                    "printf \"%d,%.6f,%.6f\\n\", i, 100 + (i % 1000) * 0.02, 20 + int(i / 1000) * 0.02 }' > '%1' "
                    "&& ogr2ogr -f 'ESRI Shapefile' -a_srs EPSG:4326 -oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat "
                    "-oo KEEP_GEOM_COLUMNS=NO '%2' '%1'")
                    .arg(csv, m_points) }),
        0);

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
    QTRY_VERIFY((m_dialog = slotItem(m_page, QStringLiteral("sourceDialog"))) != nullptr);
}

void TestImportProgram::cleanupTestCase()
{
    if (m_window)
        QMetaObject::invokeMethod(m_window, "close");
    QTest::qWait(50);
    m_root.reset();
    m_engine.reset();
    m_bridge.reset();
}

void TestImportProgram::shapefileWithRedFill()
{
    openFromRibbon(QStringLiteral("shp"));
    QTRY_VERIFY(m_dialog->property("visible").toBool());
    typeInto(QStringLiteral("sourcePathInput"), kCities);
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog->property("previewReady").toBool(), 20000);
    click(QStringLiteral("sourceTab-2"));
    typeInto(QStringLiteral("sourceStyleColor-fill"), QStringLiteral("#ff0000"));
    photograph(QStringLiteral("import-source-dialog.png"));
    click(QStringLiteral("sourceLoadButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_document->sourceJob().value(QStringLiteral("busy")).toBool(), 60000);
    QCOMPARE(m_document->sourceJob().value(QStringLiteral("error")).toString(), QString());
    QTRY_VERIFY(!m_dialog->property("visible").toBool());

    m_canvas->setCamera({ { QStringLiteral("longitude"), 8.0 }, { QStringLiteral("latitude"), 47.0 },
        { QStringLiteral("zoom"), 4.0 } });
    QTest::qWait(1200);
    const QRect area = m_canvas->mapRectToScene(m_canvas->boundingRect()).toAlignedRect();
    const QPoint origin = m_window->mapToGlobal(area.topLeft());
    const QImage map = m_window->screen()->grabWindow(0, origin.x(), origin.y(), area.width(), area.height()).toImage();
    map.save(QStringLiteral(TESSARY_ARTIFACT_DIR) + QStringLiteral("/import-red-cities.png"));
    const QHash<QString, QPointF> cities = cityPositions(
        { QStringLiteral("Paris"), QStringLiteral("Berlin"), QStringLiteral("Rome"), QStringLiteral("Madrid") });
    QCOMPARE(cities.size(), 4);
    for (auto it = cities.cbegin(); it != cities.cend(); ++it) {
        const QPoint at = m_canvas->positionForCoordinate(it.value()).toPoint();
        bool found = false;
        for (int dy = -5; dy <= 5 && !found; ++dy) {
            for (int dx = -5; dx <= 5 && !found; ++dx) {
                const QPoint p = at + QPoint(dx, dy);
                found = map.rect().contains(p) && red(map.pixel(p));
            }
        }
        QVERIFY2(found, qPrintable(it.key() + QStringLiteral(" is not red at %1,%2").arg(at.x()).arg(at.y())));
    }
}

void TestImportProgram::cancelledLoadAndRetry()
{
    const int layers = layerCount();
    openFromRibbon(QStringLiteral("shp"));
    QTRY_VERIFY(m_dialog->property("visible").toBool());
    typeInto(QStringLiteral("sourcePathInput"), m_points);
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog->property("previewReady").toBool(), 30000);
    typeInto(QStringLiteral("sourceTargetName"), QStringLiteral("grid"));
    click(QStringLiteral("sourceTab-2"));
    typeInto(QStringLiteral("sourceStyleColor-fill"), QStringLiteral("#00aa00"));
    const QStringList cacheBefore = filesBelow(m_folder->filePath(QStringLiteral("sources")));
    click(QStringLiteral("sourceLoadButton"));
    QTRY_VERIFY(item(QStringLiteral("sourceLoadCancel")) && item(QStringLiteral("sourceLoadCancel"))->isVisible());
    photograph(QStringLiteral("import-load-progress.png"));
    QVERIFY(m_document->sourceJob().value(QStringLiteral("busy")).toBool());
    click(QStringLiteral("sourceLoadCancel"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_document->sourceJob().value(QStringLiteral("busy")).toBool(), 60000);
    QCOMPARE(m_document->sourceJob().value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));
    QCOMPARE(layerCount(), layers);
    QCOMPARE(filesBelow(m_folder->filePath(QStringLiteral("sources"))), cacheBefore);
    photograph(QStringLiteral("import-load-cancelled.png"));
    click(QStringLiteral("sourceRetrySettings"));
    QTRY_VERIFY(m_dialog->property("visible").toBool());
    QTRY_COMPARE(item(QStringLiteral("sourcePathInput"))->property("text").toString(), m_points);
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog->property("previewReady").toBool(), 30000);
    QCOMPARE(item(QStringLiteral("sourceTargetName"))->property("text").toString(), QStringLiteral("grid"));
    QCOMPARE(item(QStringLiteral("sourceStyleColor-fill"))->property("text").toString(), QStringLiteral("#00aa00"));
    QVERIFY(QMetaObject::invokeMethod(m_dialog, "close"));
}

void TestImportProgram::otherDialogs()
{
    const QString gdb = m_folder->filePath(QStringLiteral("data/cities.gdb"));
    QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"),
                 { QStringLiteral("-f"), QStringLiteral("OpenFileGDB"), gdb, kCities, QStringLiteral("-nln"),
                     QStringLiteral("城市") }),
        0);
    QVERIFY(QMetaObject::invokeMethod(
        m_dialog, "openImport", Q_ARG(QVariant, QStringLiteral("gdb")), Q_ARG(QVariant, gdb)));
    QObject *gdbDialog = m_dialog->property("gdbDialog").value<QObject *>();
    QTRY_VERIFY_WITH_TIMEOUT(gdbDialog->property("previewReady").toBool(), 30000);
    photograph(QStringLiteral("import-gdb-dialog.png"));
    QVERIFY(QMetaObject::invokeMethod(gdbDialog, "close"));

    QVERIFY(QMetaObject::invokeMethod(m_dialog, "openImport", Q_ARG(QVariant, QStringLiteral("excel")),
        Q_ARG(QVariant, QStringLiteral("/usr/lib/R/site-library/readxl/extdata/datasets.xlsx"))));
    QObject *excel = m_dialog->property("excelDialog").value<QObject *>();
    QTRY_VERIFY_WITH_TIMEOUT(excel->property("ready").toBool(), 30000);
    photograph(QStringLiteral("import-excel-dialog.png"));
    QVERIFY(QMetaObject::invokeMethod(excel, "closeImporter"));

    openFromRibbon(QStringLiteral("postgres"));
    QTRY_VERIFY(gdbDialog->property("visible").toBool());
    photograph(QStringLiteral("import-postgres-dialog.png"));
    QVERIFY(QMetaObject::invokeMethod(gdbDialog, "close"));
}

// The quakes sheet of readxl's workbook through the ribbon's "加载 Excel":
// the path typed, the sheet chosen from its list with the keyboard, the
// long/lat columns found, and the import keeps exactly the rows whose
// longitude Python finds on the map (708 of the 1000 lie beyond 180°).
void TestImportProgram::quakesWorkbook()
{
    // The counts of the import dialogs' oracle, read from the workbook's XML
    // by Python's standard library.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { tessary::test::testDataDir() + QStringLiteral("/../src/modules/spatial/ui/import/import-oracle.py"),
            QStringLiteral("--quakes"), kWorkbook });
    QVERIFY(python.waitForFinished(60000));
    const QVariantMap counted = QJsonDocument::fromJson(python.readAllStandardOutput()).toVariant().toMap();
    const int onMap = counted.value(QStringLiteral("valid")).toInt();
    QCOMPARE(counted.value(QStringLiteral("rows")).toInt(), 1000);
    QCOMPARE(counted.value(QStringLiteral("invalid")).toInt(), 708);

    openFromRibbon(QStringLiteral("excel"));
    QObject *excel = m_dialog->property("excelDialog").value<QObject *>();
    QTRY_VERIFY(excel->property("visible").toBool());
    typeInto(QStringLiteral("excelPathInput"), kWorkbook);
    QVERIFY(xdo({ QStringLiteral("key"), QStringLiteral("Return") }));
    QTRY_VERIFY_WITH_TIMEOUT(excel->property("ready").toBool(), 30000);
    // The sheets in the workbook's order: iris, mtcars, chickwts, quakes.
    QQuickItem *sheet = item(QStringLiteral("excelSheet"));
    QTRY_COMPARE(sheet->property("count").toInt(), 4);
    click(QStringLiteral("excelSheet"));
    QTRY_VERIFY(sheet->property("popup").value<QObject *>()->property("opened").toBool());
    for (int step = sheet->property("currentIndex").toInt(); step < 3; ++step)
        QVERIFY(xdo({ QStringLiteral("key"), QStringLiteral("Down") }));
    QVERIFY(xdo({ QStringLiteral("key"), QStringLiteral("Return") }));
    QTRY_COMPARE(sheet->property("currentText").toString(), QStringLiteral("quakes"));
    QTRY_VERIFY_WITH_TIMEOUT(excel->property("ready").toBool(), 30000);
    QTRY_COMPARE(item(QStringLiteral("excelXColumn"))->property("currentText").toString(), QStringLiteral("long"));
    QCOMPARE(item(QStringLiteral("excelYColumn"))->property("currentText").toString(), QStringLiteral("lat"));
    photograph(QStringLiteral("import-excel-quakes.png"));
    loadAndCount(QStringLiteral("excelImportButton"), onMap);
    photograph(QStringLiteral("import-excel-quakes-loaded.png"));
}

// A throwaway PostGIS cluster filled as the dialog's own test fills it
// (the cities by ogr2ogr, the countries by shp2pgsql, 150 more tables, the
// role tessary_reader): "连接 PostgreSQL" typed into with a wrong password
// gives the refusal, the right one the catalogue; the cities found by the
// search load with the count ogrinfo gives over the same connection, and
// the password field is empty once the dialog has hidden.
void TestImportProgram::postgisWrongThenRightPassword()
{
    const QString tests = tessary::test::testDataDir() + QStringLiteral("/..");
    const QString clusterScript = tests + QStringLiteral("/support/postgis-cluster.sh");
    // The server's account must reach the folder, which a private
    // temporary folder would deny.
    const QString cluster = QDir::tempPath() + QStringLiteral("/tessary-program-pg-")
        + QString::number(QCoreApplication::applicationPid());
    QCOMPARE(QProcess::execute(QStringLiteral("bash"), { clusterScript, QStringLiteral("start"), cluster }), 0);
    const auto stop = qScopeGuard(
        [&] { QProcess::execute(QStringLiteral("bash"), { clusterScript, QStringLiteral("stop"), cluster }); });
    const QString password = QStringLiteral("program-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    QCOMPARE(QProcess::execute(QStringLiteral("sh"),
                 { tests + QStringLiteral("/src/modules/spatial/ui/import/postgis/postgis-setup.sh"), cluster,
                     password }),
        0);
    const auto readText = [&](const QString &name) {
        QFile file(cluster + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };
    const QString port = readText(QStringLiteral("port"));
    const int cities = readText(QStringLiteral("cities.count")).toInt();
    QVERIFY(port.toInt() > 0 && cities > 0);

    openFromRibbon(QStringLiteral("postgres"));
    QObject *gdbDialog = m_dialog->property("gdbDialog").value<QObject *>();
    QTRY_VERIFY(gdbDialog->property("visible").toBool());
    typeInto(QStringLiteral("postgresHost"), QStringLiteral("127.0.0.1"));
    typeInto(QStringLiteral("postgresPort"), port);
    typeInto(QStringLiteral("postgresDatabase"), QStringLiteral("gis"));
    typeInto(QStringLiteral("postgresUser"), QStringLiteral("tessary_reader"));
    typeInto(QStringLiteral("postgresPassword"), QStringLiteral("wrong-") + password);
    // SSL "disable" from its list, with the keyboard: the cluster speaks none.
    QQuickItem *ssl = item(QStringLiteral("postgresSsl"));
    click(QStringLiteral("postgresSsl"));
    QTRY_VERIFY(ssl->property("popup").value<QObject *>()->property("opened").toBool());
    for (int step = ssl->property("currentIndex").toInt(); step < 4; ++step)
        QVERIFY(xdo({ QStringLiteral("key"), QStringLiteral("Down") }));
    QVERIFY(xdo({ QStringLiteral("key"), QStringLiteral("Return") }));
    QTRY_COMPARE(ssl->property("currentIndex").toInt(), 4);
    click(QStringLiteral("postgresConnect"));
    QTRY_COMPARE_WITH_TIMEOUT(gdbDialog->property("errorText").toString(),
        QStringLiteral("读取未完成：postgres_connection_failed:连接失败，请检查主机、端口、数据库、账户、密码及 SSL 设置"),
        30000);
    photograph(QStringLiteral("import-postgres-refused.png"));

    typeInto(QStringLiteral("postgresPassword"), password);
    click(QStringLiteral("postgresConnect"));
    // Idle: no catalogue read, inspection or preview pending, and the
    // read window (modal while it shows) gone.
    const auto idle = [&] {
        return !gdbDialog->property("catalogBusy").toBool() && !gdbDialog->property("inspecting").toBool()
            && !gdbDialog->property("pendingPreview").toBool()
            && !m_document->sourceJob().value(QStringLiteral("busy")).toBool()
            && !gdbDialog->property("readProgress").value<QObject *>()->property("visible").toBool();
    };
    QTRY_VERIFY_WITH_TIMEOUT(gdbDialog->property("catalogReady").toBool() && idle(), 30000);
    QCOMPARE(gdbDialog->property("errorText").toString(), QString());
    QCOMPARE(gdbDialog->property("total").toInt(), 153);
    typeInto(QStringLiteral("postgresSearch"), QStringLiteral("cities"));
    QTRY_VERIFY_WITH_TIMEOUT(gdbDialog->property("total").toInt() == 1 && idle(), 30000);
    click(QStringLiteral("postgresSelectPage"));
    QTRY_COMPARE(gdbDialog->property("choices").toList().size(), 1);
    photograph(QStringLiteral("import-postgres-dialog-connected.png"));
    loadAndCount(QStringLiteral("postgresLoadButton"), cities);
    QTRY_VERIFY(!gdbDialog->property("visible").toBool());
    QQuickItem *passwordField = findItem(
        gdbDialog->property("contentItem").value<QQuickItem *>(), QStringLiteral("postgresPassword"));
    QVERIFY(passwordField);
    QCOMPARE(passwordField->property("text").toString(), QString());
}

QTEST_MAIN(TestImportProgram)
#include "tst_importprogram.moc"
