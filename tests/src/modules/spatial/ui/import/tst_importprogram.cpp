// The import dialogs in the real program on an X server, worked through
// real pointer and key events (xdotool through XTEST): the ribbon's "加载
// SHP" imports naturalearth_cities with a red point fill, and the cities
// show red on the map where ogr2ogr places them; a 1,000,000-point
// shapefile is cancelled from the progress window, which closes, and leaves
// no layer and no cache entry; R's storms without .prj load once the source
// system is typed where the dialog asks for it; readxl's
// quakes sheet imports the rows Python finds on the map and skips the rest;
// a PostGIS table loads after a wrong, then the right password, which the
// pane then forgets; "浏览…" in the SHP, Excel and FileGDB dialogs picks the
// file or folder through Qt's chooser, and the next import's chooser opens
// where that pick was; a geodatabase import that leaves a layer out names it
// and its reason in the progress window. Each dialog is photographed for the
// record.
#include "programshell.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::spatial::SpatialDocument;
using tessary::test::ProgramShell;
using tessary::test::findItem;
using tessary::test::grabScreen;
using tessary::test::grabSteady;
using tessary::test::xdo;

namespace {

const QString kCities
    = QStringLiteral("/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp");
// Storm tracks without attribute fields and without .prj.
const QString kStorms = QStringLiteral("/usr/lib/R/site-library/sf/shape/storms_xyz.shp");
const QString kWorkbook = QStringLiteral("/usr/lib/R/site-library/readxl/extdata/datasets.xlsx");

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
    void cancelledLoad();
    void textlessShapefileWithoutPrj();
    void otherDialogs();
    void browse_data();
    void browse();
    void quakesWorkbook();
    void batchNamesTheLayersLeftOut();
    void postgisWrongThenRightPassword();

private:
    QQuickItem *item(const QString &name) const { return m_shell.item(name); }
    void click(const QString &name) { m_shell.click(name); }
    void typeInto(const QString &name, const QString &text) { m_shell.typeInto(name, text); }
    void openFromRibbon(const QString &format);
    void photograph(const QString &name) const;
    int layerCount() const;
    void loadAndCount(const QString &button, int features);

    ProgramShell m_shell;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_page = nullptr;
    SpatialDocument *m_document = nullptr;
    MapCanvas *m_canvas = nullptr;
    QObject *m_dialog = nullptr;
    QString m_points;
};

void TestImportProgram::openFromRibbon(const QString &format)
{
    click(QStringLiteral("spatialRibbonTab-2"));
    click(QStringLiteral("spatialAction-source-") + format);
}

void TestImportProgram::photograph(const QString &name) const
{
    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QDir().mkpath(folder);
    grabScreen(m_window).save(folder + QLatin1Char('/') + name);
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
    QVERIFY(m_shell.start());
    m_window = m_shell.window();
    m_page = m_shell.page();
    m_document = m_shell.document();
    m_canvas = m_shell.canvas();
    QTRY_VERIFY((m_dialog = m_shell.slotItem(QStringLiteral("sourceDialog"))) != nullptr);
    QVERIFY(QDir().mkpath(m_shell.filePath(QStringLiteral("data"))));

    QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"),
                 { QStringLiteral("-f"), QStringLiteral("OpenFileGDB"), m_shell.filePath(QStringLiteral("data/cities.gdb")),
                     kCities, QStringLiteral("-nln"), QStringLiteral("城市") }),
        0);

    // The 1,000,188 points of the benchmarks' inputs are made the same way:
    // a grid written by awk, turned into a shapefile by ogr2ogr.
    m_points = m_shell.filePath(QStringLiteral("data/points.shp"));
    const QString csv = m_shell.filePath(QStringLiteral("data/points.csv"));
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
}

void TestImportProgram::cleanupTestCase()
{
    m_shell.stop();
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
    const QRect area = m_canvas->mapRectToScene(m_canvas->boundingRect()).toAlignedRect();
    const QPoint origin = m_window->mapToGlobal(area.topLeft());
    const QHash<QString, QPointF> cities = cityPositions(
        { QStringLiteral("Paris"), QStringLiteral("Berlin"), QStringLiteral("Rome"), QStringLiteral("Madrid") });
    QCOMPARE(cities.size(), 4);
    // The cities without a red mark on a picture of the map.
    const auto unmarked = [&](const QImage &map) {
        QStringList missing;
        for (auto it = cities.cbegin(); it != cities.cend(); ++it) {
            const QPoint at = m_canvas->positionForCoordinate(it.value()).toPoint();
            bool found = false;
            for (int dy = -5; dy <= 5 && !found; ++dy) {
                for (int dx = -5; dx <= 5 && !found; ++dx) {
                    const QPoint p = at + QPoint(dx, dy);
                    found = map.rect().contains(p) && red(map.pixel(p));
                }
            }
            if (!found)
                missing.append(it.key() + QStringLiteral(" at %1,%2").arg(at.x()).arg(at.y()));
        }
        return missing;
    };
    // The layer is drawn on the new view in the background: the map is
    // photographed again until the marks show.
    QImage map;
    QTest::qWaitFor(
        [&] {
            map = grabSteady(m_window, QRect(origin, area.size()));
            return unmarked(map).isEmpty();
        },
        30000);
    map.save(QStringLiteral(TESSARY_ARTIFACT_DIR) + QStringLiteral("/import-red-cities.png"));
    QVERIFY2(unmarked(map).isEmpty(), qPrintable(unmarked(map).join(QStringLiteral(", ")) + QStringLiteral(" not red")));
}

void TestImportProgram::cancelledLoad()
{
    const int layers = layerCount();
    openFromRibbon(QStringLiteral("shp"));
    QTRY_VERIFY(m_dialog->property("visible").toBool());
    typeInto(QStringLiteral("sourcePathInput"), m_points);
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog->property("previewReady").toBool(), 30000);
    typeInto(QStringLiteral("sourceTargetName"), QStringLiteral("grid"));
    click(QStringLiteral("sourceTab-2"));
    typeInto(QStringLiteral("sourceStyleColor-fill"), QStringLiteral("#00aa00"));
    const QStringList cacheBefore = filesBelow(m_shell.filePath(QStringLiteral("sources")));
    click(QStringLiteral("sourceLoadButton"));
    QTRY_VERIFY(item(QStringLiteral("sourceLoadCancel")) && item(QStringLiteral("sourceLoadCancel"))->isVisible());
    photograph(QStringLiteral("import-load-progress.png"));
    QVERIFY(m_document->sourceJob().value(QStringLiteral("busy")).toBool());
    click(QStringLiteral("sourceLoadCancel"));
    QObject *progress = m_dialog->property("loadProgress").value<QObject *>();
    QTRY_VERIFY(!progress->property("visible").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!m_document->sourceJob().value(QStringLiteral("busy")).toBool(), 60000);
    QCOMPARE(m_document->sourceJob().value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));
    QCOMPARE(layerCount(), layers);
    QCOMPARE(filesBelow(m_shell.filePath(QStringLiteral("sources"))), cacheBefore);
    photograph(QStringLiteral("import-load-cancelled.png"));
}

// R's storms hold no text and no .prj: the dialog asks for no encoding,
// asks for the source system where it is shown before the start, and a bare
// EPSG number typed there loads every storm.
void TestImportProgram::textlessShapefileWithoutPrj()
{
    openFromRibbon(QStringLiteral("shp"));
    QTRY_VERIFY(m_dialog->property("visible").toBool());
    typeInto(QStringLiteral("sourcePathInput"), kStorms);
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog->property("previewReady").toBool(), 20000);
    QVERIFY(!item(QStringLiteral("sourceLoadButton"))->isEnabled());
    QQuickItem *hint = item(QStringLiteral("sourceStartHint"));
    QVERIFY(hint && hint->isVisible());
    QCOMPARE(hint->property("text").toString(),
        QStringLiteral("文件未声明源坐标系（缺少 .prj）：请在“源坐标系”中填写真实源 EPSG，如 4326 或 EPSG:4326。"));
    typeInto(QStringLiteral("sourceCrsShown"), QStringLiteral("4326"));
    QTRY_VERIFY(item(QStringLiteral("sourceLoadButton"))->isEnabled());
    photograph(QStringLiteral("import-storms-crs.png"));
    loadAndCount(QStringLiteral("sourceLoadButton"), 71);
    QTRY_VERIFY(!m_dialog->property("visible").toBool());
}

void TestImportProgram::otherDialogs()
{
    const QString gdb = m_shell.filePath(QStringLiteral("data/cities.gdb"));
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

// "浏览…" in each import dialog opens Qt's chooser over the window; the file
// or folder picked there becomes the dialog's path and is read. The next
// import of that kind opens its chooser in the folder of that pick, the
// picked entry listed there.
void TestImportProgram::browse_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("importer"); // the dialog's property, or empty for the source dialog
    QTest::addColumn<QString>("browse");
    QTest::addColumn<QString>("chooser");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("read"); // the importer's property that says its read is ready
    QTest::newRow("shapefile") << QStringLiteral("shp") << QString() << QStringLiteral("sourceBrowse")
                               << QStringLiteral("sourceShpFileChooser") << kCities << QStringLiteral("previewReady");
    QTest::newRow("workbook") << QStringLiteral("excel") << QStringLiteral("excelDialog")
                              << QStringLiteral("excelBrowse") << QStringLiteral("excelFileChooser") << kWorkbook
                              << QStringLiteral("ready");
    QTest::newRow("geodatabase") << QStringLiteral("gdb") << QStringLiteral("gdbDialog")
                                 << QStringLiteral("gdbBrowse") << QStringLiteral("gdbFolderChooser")
                                 << QStringLiteral("data/cities.gdb") << QStringLiteral("catalogReady");
}

void TestImportProgram::browse()
{
    QFETCH(QString, format);
    QFETCH(QString, importer);
    QFETCH(QString, browse);
    QFETCH(QString, chooser);
    QFETCH(QString, path);
    QFETCH(QString, read);
    if (QFileInfo(path).isRelative())
        path = m_shell.filePath(path);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QObject *dialog = importer.isEmpty() ? m_dialog : m_dialog->property(importer.toUtf8()).value<QObject *>();
    openFromRibbon(format);
    QTRY_VERIFY(dialog->property("visible").toBool());
    click(browse);
    const auto chooserObject = [&] {
        for (QObject *object : dialog->findChildren<QObject *>()) {
            if (object->objectName() == chooser)
                return object;
        }
        return static_cast<QObject *>(nullptr);
    };
    m_shell.choose(chooserObject(), path);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property(read.toUtf8()).toBool(), 30000);
    photograph(QStringLiteral("import-browse-%1.png").arg(format));
    const auto closeDialog = [&] {
        QVERIFY(QMetaObject::invokeMethod(dialog, format == QLatin1String("excel") ? "closeImporter" : "close"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
    };
    closeDialog();

    // A new import makes a new chooser, which starts where the last pick was.
    openFromRibbon(format);
    QTRY_VERIFY(dialog->property("visible").toBool());
    click(browse);
    QObject *again = chooserObject();
    QVERIFY(again);
    // A failed check leaves neither the chooser nor the dialog in the way of
    // the next case.
    const auto tidy = qScopeGuard([&] {
        QMetaObject::invokeMethod(again, "close");
        QMetaObject::invokeMethod(dialog, format == QLatin1String("excel") ? "closeImporter" : "close");
    });
    QTRY_VERIFY2_WITH_TIMEOUT(again->property("visible").toBool(), "the chooser did not show", 10000);
    const QFileInfo picked(QDir::cleanPath(path));
    QCOMPARE(again->property("currentFolder").toUrl().toLocalFile(), picked.absolutePath());
    QTRY_VERIFY2_WITH_TIMEOUT(m_shell.chooserEntry(picked.fileName()), qPrintable(picked.fileName()), 10000);
    photograph(QStringLiteral("import-browse-again-%1.png").arg(format));
    QVERIFY(QMetaObject::invokeMethod(again, "close"));
    QTRY_VERIFY(!again->property("visible").toBool());
    closeDialog();
    QTRY_VERIFY(!dialog->property("visible").toBool());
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
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    // Settled: the preview shows, no read runs or waits, and the read window
    // (modal while it shows) is gone. Return reads at once while the typing's
    // quiet timer still runs, so a second read follows the first one; the
    // window it opens under load would swallow the next click.
    const auto settled = [excel] {
        return excel->property("ready").toBool() && !excel->property("inspecting").toBool()
            && !excel->property("refreshTimer").value<QObject *>()->property("running").toBool()
            && !excel->property("readProgress").value<QObject *>()->property("visible").toBool();
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
    // The sheets in the workbook's order: iris, mtcars, chickwts, quakes.
    QQuickItem *sheet = item(QStringLiteral("excelSheet"));
    QTRY_COMPARE(sheet->property("count").toInt(), 4);
    click(QStringLiteral("excelSheet"));
    QTRY_VERIFY(sheet->property("popup").value<QObject *>()->property("opened").toBool());
    for (int step = sheet->property("currentIndex").toInt(); step < 3; ++step)
        xdo({ QStringLiteral("key"), QStringLiteral("Down") });
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    QTRY_COMPARE(sheet->property("currentText").toString(), QStringLiteral("quakes"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
    QTRY_COMPARE(item(QStringLiteral("excelXColumn"))->property("currentText").toString(), QStringLiteral("long"));
    QCOMPARE(item(QStringLiteral("excelYColumn"))->property("currentText").toString(), QStringLiteral("lat"));
    photograph(QStringLiteral("import-excel-quakes.png"));
    loadAndCount(QStringLiteral("excelImportButton"), onMap);
    photograph(QStringLiteral("import-excel-quakes-loaded.png"));
}

// A geodatabase of two layers, one with a point beyond the map's latitude
// limit, imported whole through the FileGDB dialog: the other layer loads,
// and the progress window stays open to name the layer left out and why.
void TestImportProgram::batchNamesTheLayersLeftOut()
{
    const QString folder = m_shell.filePath(QStringLiteral("mixed"));
    QVERIFY(QDir().mkpath(folder));
    QString error;
    const QString gdb = tessary::test::writeGdbWithALayerBeyondTheMap(folder, &error);
    QVERIFY2(!gdb.isEmpty(), qPrintable(error));
    QObject *gdbDialog = m_dialog->property("gdbDialog").value<QObject *>();
    openFromRibbon(QStringLiteral("gdb"));
    QTRY_VERIFY(gdbDialog->property("visible").toBool());
    typeInto(QStringLiteral("gdbPathInput"), gdb);
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    QTRY_VERIFY_WITH_TIMEOUT(gdbDialog->property("catalogReady").toBool(), 30000);
    QCOMPARE(gdbDialog->property("total").toInt(), 2);
    click(QStringLiteral("gdbSelectPage"));
    QTRY_COMPARE(gdbDialog->property("choices").toList().size(), 2);
    const int layers = layerCount();
    click(QStringLiteral("gdbLoadButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_document->sourceJob().value(QStringLiteral("busy")).toBool()
            && m_document->sourceJob().value(QStringLiteral("kind")).toString() == QLatin1String("load"),
        60000);
    QCOMPARE(m_document->sourceJob().value(QStringLiteral("error")).toString(), QString());
    QCOMPARE(layerCount(), layers + 1);

    QObject *progress = m_dialog->property("loadProgress").value<QObject *>();
    QVERIFY(progress);
    const auto skipped = [this](int row) {
        QQuickItem *line = item(QStringLiteral("sourceLoadSkipped-%1").arg(row));
        return line && line->isVisible() ? line : nullptr;
    };
    QTRY_VERIFY(skipped(0));
    QVERIFY(progress->property("visible").toBool());
    QCOMPARE(progress->property("title").toString(), QStringLiteral("部分图层未加载"));
    QCOMPARE(skipped(0)->property("text").toString(),
        QStringLiteral("未加载“beyond”：数据中有坐标超出地图范围（经度须在 ±180° 之内，纬度须在 ±85.05° 之内），"
                       "请检查数据的坐标系，或剔除越界的要素后再导入。第 1 条记录的坐标为经度 118、纬度 86。"
                       "（coordinate_outside_map_extent）"));
    QVERIFY(!skipped(1));
    QVERIFY(!item(QStringLiteral("sourceRetrySettings"))->isVisible());
    photograph(QStringLiteral("import-batch-left-out.png"));
    click(QStringLiteral("sourceLoadCancel"));
    QTRY_VERIFY(!progress->property("visible").toBool());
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
        xdo({ QStringLiteral("key"), QStringLiteral("Down") });
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    QTRY_COMPARE(ssl->property("currentIndex").toInt(), 4);
    click(QStringLiteral("postgresConnect"));
    QTRY_COMPARE_WITH_TIMEOUT(gdbDialog->property("errorText").toString(),
        QStringLiteral("读取未完成：无法连接 PostgreSQL 数据库。连接失败，请检查主机、端口、数据库、账户、密码及 SSL 设置。（postgres_connection_failed）"),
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
