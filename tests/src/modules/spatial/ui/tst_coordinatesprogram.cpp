// The coordinate dialogs in the real program on an X server, worked through
// real pointer and key events (xdotool through XTEST): the manager applies
// EPSG:4549 and the map redraws; the tools page converts Nanjing; the file
// dialog converts a 1,000,000-point shapefile, is cancelled, and is then
// sent to the background and reopened while it runs.
#include "programshell.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Links the statically built QML plugin into this test binary. Without the import the linker has
// no reference to it, and its QML types would be unavailable at run time.
Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::spatial::SpatialDocument;
using tessary::test::grabScreen;
using tessary::test::grabSteady;
using tessary::test::ProgramShell;
using tessary::test::xdo;

// One long slot carries the whole scenario, because each stage builds on the program state the
// previous one left: the loaded source, the fixed camera, the applied projection, the file
// dialog's entries. The pointers are null until initTestCase fills them from m_shell.
class TestCoordinatesProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void managerToolsAndFileConversion();

private:
    QQuickItem *item(const QString &name) const { return m_shell.item(name); }
    void click(const QString &name) { m_shell.click(name); }
    void typeInto(const QString &name, const QString &text) { m_shell.typeInto(name, text); }
    void chooseCrs(const QString &controlName, const QString &search);
    QImage grabMap() const;

    ProgramShell m_shell;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_page = nullptr;
    SpatialDocument *m_document = nullptr;
    MapCanvas *m_canvas = nullptr;
    QString m_points;
};

namespace {

// Counts unequal pixels on every second row and column, so two images of equal size give at most
// about a quarter of their area. For 1000 x 800 that is 200,000, and the caller's threshold of
// area / 40 is 20,000, a tenth of the samples.
int differingPixels(const QImage &a, const QImage &b)
{
    // Images of different sizes can't be compared point by point, so the full area of the first is
    // returned, which for a non-empty image exceeds the caller's threshold.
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
    // GEOMETRY=AS_XY puts X and Y in the first two CSV columns, ahead of the attributes.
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
    // EPSG:4326 has latitude as its first axis, and cs2cs follows the axis order of the authority,
    // so latitude is written first.
    process.write(QByteArray::number(latitude, 'f', 6) + ' ' + QByteArray::number(longitude, 'f', 6) + '\n');
    // cs2cs reads until end of input. With the channel left open it would keep waiting and the
    // call below would run into its timeout.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    // cs2cs separates its columns with tabs and spaces; simplified() reduces them to single spaces
    // so that the split gives clean fields.
    const QList<QByteArray> values = process.readAllStandardOutput().simplified().split(' ');
    // EPSG:4549 lists northing before easting, hence the swapped indexes.
    return { values.value(1).toDouble(), values.value(0).toDouble() };
}

} // namespace

// Works any CRS picker whose items are named controlName plus "Choice" and "Search", using the
// keyboard alone once the popup is open.
void TestCoordinatesProgram::chooseCrs(const QString &controlName, const QString &search)
{
    click(controlName + QStringLiteral("Choice"));
    // xdotool types into whatever holds the focus, so the keys may only be sent once the search
    // field has it.
    QTRY_VERIFY(item(controlName + QStringLiteral("Search")) && item(controlName + QStringLiteral("Search"))->hasActiveFocus());
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), search });
    xdo({ QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return") });
    // The popup counts as closed whether its search field has been destroyed or only hidden.
    QTRY_VERIFY(!item(controlName + QStringLiteral("Search"))
        || !item(controlName + QStringLiteral("Search"))->isVisible());
}

// Maps the canvas from scene to screen coordinates, rounded outwards to whole pixels, since the
// photograph is taken from the screen.
QImage TestCoordinatesProgram::grabMap() const
{
    const QRect area = m_canvas->mapRectToScene(m_canvas->boundingRect()).toAlignedRect();
    return grabSteady(m_window, QRect(m_window->mapToGlobal(area.topLeft()), area.size()));
}

void TestCoordinatesProgram::initTestCase()
{
    QVERIFY(m_shell.start());
    m_window = m_shell.window();
    m_page = m_shell.page();
    m_document = m_shell.document();
    m_canvas = m_shell.canvas();
    QVERIFY(QDir().mkpath(m_shell.filePath(QStringLiteral("out"))));

    // 1,000,000 points on a grid inside EPSG:4549's area, made with awk and ogr2ogr.
    m_points = m_shell.filePath(QStringLiteral("points.shp"));
    const QString csv = m_shell.filePath(QStringLiteral("points.csv"));
    // Point i lies in column i % 1000 and row i / 1000, 0.002 degrees apart: i = 0 is (118.5,
    // 30.5), i = 1001 is (118.502, 30.502), the last is (120.498, 32.498). The space in "i % 1000"
    // matters: written "%1000" it would be taken by arg() as a place marker. The && passes a
    // failure of either tool on to the exit code.
    QCOMPARE(QProcess::execute(QStringLiteral("sh"), { QStringLiteral("-c"),
        QStringLiteral("awk 'BEGIN { print \"id,lon,lat\"; for (i = 0; i < 1000000; i++) "
                       "printf \"%d,%.6f,%.6f\\n\", i, 118.5 + (i % 1000) * 0.002, 30.5 + int(i / 1000) * 0.002 }' > '%1' "
                       "&& ogr2ogr -f 'ESRI Shapefile' -a_srs EPSG:4326 -oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat "
                       "-oo KEEP_GEOM_COLUMNS=NO '%2' '%1'").arg(csv, m_points) }), 0);
}

void TestCoordinatesProgram::cleanupTestCase()
{
    // Qt Test runs this even after initTestCase has failed, so stop() can follow a start() that
    // returned false.
    m_shell.stop();
}

void TestCoordinatesProgram::managerToolsAndFileConversion()
{
    // Something to draw in both projections: the countries of Natural Earth.
    const QString countries
        = QStringLiteral("/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_lowres/naturalearth_lowres.shp");
    const QString china = m_shell.filePath(QStringLiteral("asia.gpkg"));
    QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"), { QStringLiteral("-where"), QStringLiteral("continent = 'Asia'"),
                                                             china, countries }), 0);
    QVERIFY(m_document->executeCommand(QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), china } })
                .value(QStringLiteral("ok")).toBool());
    // "ok" only answers the command; the source is loaded by a job that goes on afterwards, so the
    // test waits until it is no longer busy.
    QTRY_VERIFY_WITH_TIMEOUT(!m_document->sourceJob().value(QStringLiteral("busy")).toBool(), 60000);
    m_canvas->setCamera({ { QStringLiteral("longitude"), 118.8 }, { QStringLiteral("latitude"), 32.0 },
        { QStringLiteral("zoom"), 5.0 } });
    // The map is drawn once the service's green tiles cover it (under the
    // countries' pale fill): it is photographed again until they do.
    const auto tiled = [](const QImage &map) {
        int green = 0;
        // Samples a 9 x 9 grid at tenths of the width and height, leaving out the edges. At least
        // 64 of the 81 points must be clearly greener than red.
        for (int row = 1; row < 10; ++row) {
            for (int column = 1; column < 10; ++column) {
                const QRgb pixel = map.pixel(map.width() * column / 10, map.height() * row / 10);
                green += qGreen(pixel) > qRed(pixel) + 40 ? 1 : 0;
            }
        }
        return green >= 81 * 8 / 10;
    };
    // Declared outside the lambda so that the last photograph, the one that passed, stays
    // available for the comparison after the projection changes.
    QImage before;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     before = grabMap();
                     return tiled(before);
                 },
                 30000),
        "the map was never drawn");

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
    // The easting is below 500,000 because Nanjing lies west of the zone's central meridian,
    // 120°E: about 1.22 degrees, or 115.4 km, at this latitude.
    QTRY_VERIFY(item(QStringLiteral("coordinateResult"))->property("text").toString().startsWith(
        QStringLiteral("≈ 384582.111, 3549344.390 m")));
    click(QStringLiteral("coordinateClose"));
    QTRY_VERIFY(!item(QStringLiteral("coordinateClose")) || !item(QStringLiteral("coordinateClose"))->isVisible());

    // The map has redrawn in the new projection: it is photographed again
    // until it shows the change.
    QImage after;
    // The result of the wait is not checked here. The same threshold is tested again below, after
    // both images are saved, so a failure still leaves them to look at.
    QTest::qWaitFor(
        [&] {
            after = grabMap();
            return differingPixels(before, after) > before.width() * before.height() / 40;
        },
        30000);
    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QVERIFY(QDir().mkpath(folder));
    before.save(folder + QStringLiteral("/coordinates-map-3857.png"));
    after.save(folder + QStringLiteral("/coordinates-map-4549.png"));
    const int changed = differingPixels(before, after);
    QVERIFY2(changed > before.width() * before.height() / 40, qPrintable(QString::number(changed)));

    // The file dialog: a million points into EPSG:4549, cancelled.
    QObject *dialog = m_shell.slotItem(QStringLiteral("coordinateFileDialog"));
    QVERIFY(dialog);
    QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
    typeInto(QStringLiteral("coordinateFileSourcePath"), m_points);
    // The preview arrives some time after the path is typed; its fingerprint shows that the source
    // has been read.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("preview").toMap().contains(QStringLiteral("fingerprint")), 20000);
    chooseCrs(QStringLiteral("coordinateFileTarget"), QStringLiteral("4549"));
    const QString cancelled = m_shell.filePath(QStringLiteral("out/cancelled.gpkg"));
    typeInto(QStringLiteral("coordinateFileDestination"), cancelled);
    click(QStringLiteral("coordinateFileStart"));
    QTRY_VERIFY(dialog->property("converting").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(m_document->sourceJob().value(QStringLiteral("processed")).toLongLong() > 0, 30000);
    const qint64 first = m_document->sourceJob().value(QStringLiteral("processed")).toLongLong();
    // The count must grow between two readings, unless the job ends first on a fast machine.
    QTRY_VERIFY(m_document->sourceJob().value(QStringLiteral("processed")).toLongLong() > first
        || !dialog->property("converting").toBool());
    QVERIFY(item(QStringLiteral("coordinateFileProcessed"))->property("text").toString().startsWith(QStringLiteral("已处理 ")));
    click(QStringLiteral("coordinateFileCancel"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("converting").toBool(), 20000);
    QCOMPARE(dialog->property("message").toString(), QStringLiteral("转换已取消，未生成结果文件。"));
    QVERIFY(!QFileInfo::exists(cancelled));
    // Hidden entries are listed too, so a leftover temporary or journal file fails the test. This
    // must run before the second conversion writes into the same folder.
    QCOMPARE(QDir(m_shell.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());

    // Again, sent to the background and reopened while it runs.
    const QString result = m_shell.filePath(QStringLiteral("out/points-4549.gpkg"));
    // Only the destination is typed again; the dialog still holds the source and the target CRS.
    typeInto(QStringLiteral("coordinateFileDestination"), result);
    click(QStringLiteral("coordinateFileStart"));
    // Seeing the job start first keeps the later wait for its end from passing before it has
    // begun.
    QTRY_VERIFY(dialog->property("converting").toBool());
    QTRY_COMPARE(item(QStringLiteral("coordinateFileClose"))->property("text").toString(), QStringLiteral("后台运行"));
    grabScreen(m_window).save(folder + QStringLiteral("/coordinates-file-running.png"));
    click(QStringLiteral("coordinateFileClose"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
    QTRY_VERIFY(dialog->property("visible").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("converting").toBool(), 120000);
    // The end of converting doesn't tell success from failure; the message does, with its layer
    // and feature counts.
    QVERIFY2(dialog->property("message").toString().startsWith(QStringLiteral("转换完成：1 个图层，1000000 个要素。")),
        qPrintable(dialog->property("message").toString()));
    const QPointF sample = firstPoint(result);
    // These are the coordinates of grid point 0, the first one written to the shapefile.
    const QPointF expected = cs2cs4549(118.5, 30.5);
    // The tolerance is one millimetre on each axis, as EPSG:4549 is in metres.
    QVERIFY2(qAbs(sample.x() - expected.x()) < 0.001 && qAbs(sample.y() - expected.y()) < 0.001,
        qPrintable(QStringLiteral("%1 %2 against cs2cs %3 %4").arg(sample.x(), 0, 'f', 4).arg(sample.y(), 0, 'f', 4)
                       .arg(expected.x(), 0, 'f', 4).arg(expected.y(), 0, 'f', 4)));
    click(QStringLiteral("coordinateFileClose"));
}

// The moc output is included below because the Q_OBJECT class is defined in this source file
// rather than in a header.
QTEST_MAIN(TestCoordinatesProgram)
#include "tst_coordinatesprogram.moc"
