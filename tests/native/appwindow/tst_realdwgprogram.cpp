// A real DWG drawing (z88-data's b16_n.dwg, AutoCAD 2004) on the map of the
// real program, on an X server: imported through the document's source
// commands with the converter that ships beside the program (this test is
// built into a folder whose "tools" is the program's own), placed in
// CGCS2000 / 3-degree Gauss-Kruger zone 38 (EPSG:4547). The mesh's outline
// shows where PROJ puts its corners and nothing is drawn beside it. The
// picture is kept for the record.
#include "app/startup.h"
#include "maps/canvas/mapcanvas.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "localprogramrun.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <ogr_srs_api.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)


namespace {

constexpr QRgb kTileColour = 0xFF3C8C50;
const QString kDrawing = QStringLiteral("/usr/share/z88/b16_n.dwg");

// Drawing units (metres of EPSG:4547) to longitude and latitude, by PROJ.
QPointF lonLat(double x, double y)
{
    OGRSpatialReferenceH source = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH target = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(source, 4547);
    OSRImportFromEPSG(target, 4326);
    OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(source, target);
    double px = x, py = y;
    if (!transform || !OCTTransform(transform, 1, &px, &py, nullptr))
        px = py = qQNaN();
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(source);
    OSRDestroySpatialReference(target);
    return { px, py };
}

// Pixels within `radius` of `centre` that are not the base map.
int inked(const QImage &image, const QPoint &centre, int radius)
{
    int count = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y) {
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
            if (image.rect().contains(x, y) && image.pixel(x, y) != kTileColour)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestRealDwgProgram : public QObject
{
    Q_OBJECT

private slots:
    void realDrawingOnTheMap();
};

void TestRealDwgProgram::realDrawingOnTheMap()
{
    QVERIFY2(QFileInfo::exists(kDrawing), "z88-data is not installed");
    tessary::test::LocalProgramRun run(kTileColour);
    QVERIFY(run.listening());

    // The mesh is the rectangle (100, 125) - (200, 175) divided into elements.
    const QPointF centre = lonLat(150, 150);
    const QList<QPointF> outline { lonLat(120, 125), lonLat(180, 125), lonLat(200, 140), lonLat(200, 160),
        lonLat(120, 175), lonLat(180, 175), lonLat(100, 150) };
    const QList<QPointF> beside { lonLat(60, 150), lonLat(240, 150), lonLat(150, 100), lonLat(150, 200) };

    int stage = 0;
    QString failure;
    QImage shot;
    QList<int> outlineInk, besideInk;
    MapCanvas *canvas = nullptr;
    QVariantList layers;
    for (const char *layer : { "0", "Z88EIO", "Z88GEN", "Z88KNR", "Z88NET" })
        layers.append(QVariantMap { { QStringLiteral("layer"), QString::fromLatin1(layer) } });
    tessary::test::MapPageLoad load({ { QStringLiteral("path"), kDrawing }, { QStringLiteral("layers"), layers },
        { QStringLiteral("crs"), QStringLiteral("EPSG:4547") } });
    const int status = tessary::test::runProgramUntil(
        [&](QQuickWindow *window, qint64 elapsed) {
            if (!failure.isEmpty())
                return true;
            if (stage == 0) {
                if (!load.step(window, failure))
                    return !failure.isEmpty();
                canvas = load.canvas;
                canvas->setCamera({ { QStringLiteral("longitude"), centre.x() },
                    { QStringLiteral("latitude"), centre.y() }, { QStringLiteral("zoom"), 18.0 } });
                stage = 1;
                return false;
            }
            shot = tessary::test::grabWindowShot(window);
            outlineInk.clear();
            besideInk.clear();
            for (const QPointF &point : outline)
                outlineInk << inked(shot, tessary::test::mapWindowPoint(canvas, point.x(), point.y()), 2);
            for (const QPointF &point : beside)
                besideInk << inked(shot, tessary::test::mapWindowPoint(canvas, point.x(), point.y()), 2);
            QQuickItem *scene = tessary::test::findItem(window->contentItem(), QStringLiteral("sourceTileScene"));
            const bool drawn = scene && !scene->property("loading").toBool() && !outlineInk.contains(0);
            return drawn || elapsed > 60000;
        },
        90000, 200);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(stage, 1);
    QVERIFY(!shot.isNull());
    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/tessary-real-dwg.png");
    QVERIFY(shot.save(file));
    qInfo("screenshot kept at %s", qPrintable(file));
    QCOMPARE(status, 0);
    for (qsizetype i = 0; i < outlineInk.size(); ++i)
        QVERIFY2(outlineInk.at(i) > 0, qPrintable(QStringLiteral("outline point %1 is not drawn").arg(i)));
    for (qsizetype i = 0; i < besideInk.size(); ++i)
        QVERIFY2(besideInk.at(i) == 0, qPrintable(QStringLiteral("something is drawn beside the mesh (%1)").arg(i)));
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestRealDwgProgram test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_realdwgprogram.moc"
