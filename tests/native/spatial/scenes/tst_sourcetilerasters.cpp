// Rasters in the source tile scene over an offline map canvas in a real
// window, loaded through the document's commands from stars' real files: the
// land cover of Puerto Rico (lc.tif, 24 classes in a colour table, a thematic
// band) and three bands of its Landsat scene, beside Natural Earth countries
// and North Carolina's counties. What the window shows is read back pixel by
// pixel: a raster of classes keeps its classes' colours at every zoom, one of
// measurements stays smooth, and a raster whose sidecar changed after the
// import stops drawing alone, in the session and after the project is opened
// again, its failure going once it is hidden or removed.

#include "projectcommandfixture.h"
#include "scenetestwindow.h"
#include "sourcejobfixture.h"
#include "spatial/scenes/sourcetilescene.h"

#include <QFile>
#include <QSet>
#include <QTest>
#include <gdal.h>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

const QString kLandCover = QStringLiteral("/usr/lib/R/site-library/stars/tif/lc.tif");
const QString kLandsat = QStringLiteral("/usr/lib/R/site-library/stars/tif/L7_ETMs.tif");
const QString kChanged = QStringLiteral("raster_changed:影像已变化，请重新加载");
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kWhite = SceneTestWindow::kBackground.rgb();

// Inside Puerto Rico, under the land cover; in the Dominican Republic, west
// of the raster; in North Carolina. Views of the first two are centred
// between them, views of all three on the Caribbean at zoom 4.
const QPointF kPuertoRico(-66.45, 18.2);
const QPointF kDominicanRepublic(-68.9, 18.7);
const QPointF kNorthCarolina(-79.0, 35.6);
const QPointF kIslands(-67.3, 18.3);
const QPointF kCaribbean(-72.0, 27.0);

struct RasterWindow : SceneTestWindow
{
    RasterWindow(SpatialDocument *document, const QPointF &centre, double zoom)
        : SceneTestWindow({ 800, 600 })
    {
        scene = addScene<SourceTileScene>(document);
        setCamera(centre.x(), centre.y(), zoom);
        show();
    }

    QVariantMap stats() const { return scene->statistics(); }
    QString error() const { return stats().value(QStringLiteral("error")).toString(); }

    // Every tile of the view shown, nothing queued or running.
    bool settle(int timeout = 60000)
    {
        return QTest::qWaitFor(
            [&] {
                const QVariantMap s = stats();
                return !scene->loading() && s.value(QStringLiteral("frameTiles")).toLongLong() > 0
                    && s.value(QStringLiteral("fallbackTiles")).toLongLong() == 0;
            },
            timeout);
    }

    QPoint at(const QPointF &coordinate) const { return canvas->positionForCoordinate(coordinate).toPoint(); }
    QRgb colourAt(const QPointF &coordinate)
    {
        return grab().convertToFormat(QImage::Format_RGB32).pixel(at(coordinate));
    }

    // Waits until the settled window shows `colour` at `coordinate`; blue
    // stands for the counties, whose edges at small zooms tint what they
    // touch.
    bool showsAt(const QPointF &coordinate, QRgb colour)
    {
        const auto matches = [colour](QRgb shown) {
            return colour == kBlue ? qBlue(shown) >= 0xc0 && qRed(shown) <= 0x60 && qGreen(shown) <= 0x20
                                   : shown == colour;
        };
        if (QTest::qWaitFor([&] { return settle(1000) && matches(colourAt(coordinate)); }, 30000))
            return true;
        // A tile that keeps failing leaves the frame on its fallbacks (an
        // image of another zoom) or on nothing: never settled.
        qWarning("%s at %g, %g; %lld fallback tiles, %lld tiles in the frame, error %s",
            qPrintable(QColor(colourAt(coordinate)).name()), coordinate.x(), coordinate.y(),
            stats().value(QStringLiteral("fallbackTiles")).toLongLong(),
            stats().value(QStringLiteral("frameTiles")).toLongLong(), qPrintable(error()));
        return false;
    }

    SourceTileScene *scene = nullptr;
};

// The distinct colours of an image.
QSet<QRgb> coloursOf(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            colours.insert(line[x] | 0xff000000u);
    }
    return colours;
}

// The colours of the entries of lc.tif's colour table.
QSet<QRgb> colourTable()
{
    QSet<QRgb> colours;
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpenEx(kLandCover.toUtf8().constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
    if (!dataset)
        return colours;
    if (GDALColorTableH table = GDALGetRasterColorTable(GDALGetRasterBand(dataset, 1))) {
        for (int i = 0; i < GDALGetColorEntryCount(table); ++i) {
            const GDALColorEntry *entry = GDALGetColorEntry(table, i);
            colours.insert(qRgb(entry->c1, entry->c2, entry->c3));
        }
    }
    GDALClose(dataset);
    return colours;
}

QString hexList(const QSet<QRgb> &colours)
{
    QStringList names;
    for (const QRgb colour : colours) {
        names.append(QColor(colour).name());
        if (names.size() == 8)
            break;
    }
    return names.join(u' ');
}

bool command(SpatialDocument &document, const QString &name, const QVariantMap &arguments)
{
    // A bound project stores each change before it takes the next.
    waitIdle(document);
    const QVariantMap answer = document.executeCommand(name, arguments);
    if (!answer.value(QStringLiteral("ok")).toBool())
        qWarning() << name << answer;
    return answer.value(QStringLiteral("ok")).toBool();
}

bool fill(SpatialDocument &document, const QString &layerId, const QString &colour)
{
    return command(document, QStringLiteral("spatial.layer.style"),
        { { QStringLiteral("layerId"), layerId },
            { QStringLiteral("style"),
                QVariantMap { { QStringLiteral("fill"), colour }, { QStringLiteral("fillOpacity"), 100 },
                    { QStringLiteral("stroke"), colour }, { QStringLiteral("width"), 0 } } } });
}

bool setVisible(SpatialDocument &document, const QString &id, bool visible)
{
    return command(document, QStringLiteral("spatial.node.setVisible"),
        { { QStringLiteral("id"), id }, { QStringLiteral("visible"), visible } });
}

// What GIS tools do to a raster they compute statistics of: gdalinfo -hist
// writes the histogram into the raster's .aux.xml.
void computeHistogram(const QString &raster)
{
    runTool(QStringLiteral("gdalinfo"), { QStringLiteral("-hist"), raster });
}

} // namespace

class SourceTileRastersTest : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    tessary::test::TempFolder data;
    QString countries;
    QString cities;
    QString counties;

    // A copy of lc.tif with its .aux.xml in a folder of its own.
    QString landCoverCopy(const QString &name)
    {
        QDir().mkpath(data.filePath(name));
        const QString copy = data.filePath(name + QStringLiteral("/lc.tif"));
        if (!QFile::exists(copy)) {
            QFile::copy(kLandCover, copy);
            QFile::copy(kLandCover + QStringLiteral(".aux.xml"), copy + QStringLiteral(".aux.xml"));
        }
        return copy;
    }

    // Loads a file into `group` (a group of its own when empty), the new
    // layer on top of it; answers the layer's id.
    static QString load(SpatialDocument &document, const QString &path, const QString &group)
    {
        QVariantMap arguments { { QStringLiteral("path"), path } };
        if (!group.isEmpty())
            arguments.insert(QStringLiteral("groupId"), group);
        waitIdle(document);
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.load"), arguments);
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            qWarning() << path << answer;
            return {};
        }
        const QVariantMap job = waitForSourceJob(document, answer.value(QStringLiteral("value")).toString());
        if (!job.value(QStringLiteral("error")).toString().isEmpty())
            qWarning() << path << job;
        return job.value(QStringLiteral("layerIds")).toStringList().value(0);
    }

    // One group, bottom first: countries in red, Natural Earth's cities,
    // counties in blue, the land cover copy on top. The three vector layers
    // hold more tiles than the scene keeps: they are merged into composite
    // tiles.
    struct Layers
    {
        QString countries;
        QString counties;
        QString raster;
    };
    Layers loadLayers(SpatialDocument &document, const QString &raster)
    {
        Layers layers;
        layers.countries = load(document, countries, {});
        const QString group = layers.countries.isEmpty() ? QString() : document.lookupNode(layers.countries)->parentId;
        if (load(document, cities, group).isEmpty())
            return {};
        layers.counties = load(document, counties, group);
        layers.raster = load(document, raster, group);
        if (layers.countries.isEmpty() || layers.counties.isEmpty() || layers.raster.isEmpty()
            || !fill(document, layers.countries, QStringLiteral("#ff0000"))
            || !fill(document, layers.counties, QStringLiteral("#0000ff")))
            return {};
        return layers;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(kLandCover) && QFile::exists(kLandsat), "r-cran-stars is not installed");
        qApp->setProperty("offlineMaps", true);
        environment.isolate();
        countries = data.filePath(QStringLiteral("countries.shp"));
        runTool(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-where"), QStringLiteral("continent <> 'Antarctica'"), countries,
                tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")) });
        counties = tessary::test::rPackageFile(QStringLiteral("sf/gpkg/nc.gpkg"));
        cities = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"));
    }

    void cleanup() { settleSourceWork(); }

    // lc.tif drawn at whole and fractional zooms, its pixels from a fifth of
    // a screen pixel to fifteen screen pixels wide: every pixel of the window
    // is the background or one of the colour table's colours, however the
    // tiles are scaled to the view.
    void classRasterShowsOnlyItsClassesColours()
    {
        SpatialDocument document;
        const QString raster = loadSource(document, landCoverCopy(QStringLiteral("classes")));
        QVERIFY(!raster.isEmpty());
        QSet<QRgb> allowed = colourTable();
        QVERIFY(allowed.size() > 2);
        allowed.insert(kWhite);
        RasterWindow view(&document, kPuertoRico, 6.5);
        QSet<QRgb> all;
        for (const double zoom : { 6.5, 8.0, 8.6, 9.7, 11.3 }) {
            view.setCamera(kPuertoRico.x(), kPuertoRico.y(), zoom);
            QVERIFY(view.settle());
            const QSet<QRgb> shown = coloursOf(view.grab());
            const QSet<QRgb> foreign = shown - allowed;
            QVERIFY2(foreign.isEmpty(),
                qPrintable(QStringLiteral("zoom %1: %2 colours shown, %3 in no class, such as %4")
                               .arg(zoom)
                               .arg(shown.size())
                               .arg(foreign.size())
                               .arg(hexList(foreign))));
            QVERIFY2(
                !(shown - QSet<QRgb> { kWhite }).isEmpty(), qPrintable(QStringLiteral("zoom %1: no raster").arg(zoom)));
            all += shown;
        }
        QVERIFY2(all.size() >= 10, qPrintable(QString::number(all.size())));
    }

    // Three bands of the Landsat scene, magnified about ten times at a
    // fractional zoom: smoothed, the window holds many times more colours
    // than the few thousand pixels of the scene in view.
    void continuousRasterStaysSmooth()
    {
        const QString rgb = data.filePath(QStringLiteral("rgb.tif"));
        runTool(QStringLiteral("gdal_translate"),
            { QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("3"), QStringLiteral("-b"),
                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("1"), kLandsat, rgb });
        SpatialDocument document;
        const QString raster = loadSource(document, rgb);
        QVERIFY(!raster.isEmpty());
        const QPointF centre = document.lookupNode(raster)->source->extent.center();
        RasterWindow view(&document, centre, 15.6);
        QVERIFY(view.settle());
        const QSet<QRgb> shown = coloursOf(view.grab());
        // 800 x 600 pixels of some 3.3 m over pixels of 28.5 m: about 93 x
        // 70 pixels of the scene, 6,500 colours at most unsmoothed.
        QVERIFY2(shown.size() > 10000, qPrintable(QString::number(shown.size())));
    }

    // The vector layers are merged into composite tiles. lc.tif's .aux.xml
    // is then rewritten by gdalinfo -hist: the raster's tiles fail, and only
    // the raster stops drawing, the images it drew before included; the
    // countries and counties stay. Hiding the raster ends the failure;
    // showing it brings it back, removing it ends it again.
    void changedRasterStopsDrawingAlone()
    {
        SpatialDocument document;
        const QString path = landCoverCopy(QStringLiteral("changed"));
        const Layers layers = loadLayers(document, path);
        QVERIFY(!layers.raster.isEmpty());
        RasterWindow view(&document, kCaribbean, 4.0);
        QVERIFY(view.showsAt(kNorthCarolina, kBlue));
        QVERIFY(view.showsAt(kDominicanRepublic, kRed));
        view.setCamera(kIslands.x(), kIslands.y(), 7.0);
        QVERIFY(view.settle());
        const QRgb landCover = view.colourAt(kPuertoRico);
        QVERIFY2(landCover != kRed && landCover != kWhite, qPrintable(QColor(landCover).name()));
        QVERIFY(view.stats().value(QStringLiteral("compositedLayers")).toInt() >= 3);
        QCOMPARE(view.error(), QString());

        computeHistogram(path);
        // A new level: every tile is asked for again.
        view.setCamera(kIslands.x(), kIslands.y(), 8.0);
        QVERIFY(QTest::qWaitFor([&] { return view.error() == kChanged; }, 30000));
        QVERIFY2(view.showsAt(kDominicanRepublic, kRed), "the countries are not drawn beside the changed raster");
        QVERIFY2(view.showsAt(kPuertoRico, kRed), "the changed raster is still drawn over the countries");
        // Back at the level drawn before the change: its images are gone.
        view.setCamera(kIslands.x(), kIslands.y(), 7.0);
        QVERIFY2(view.showsAt(kPuertoRico, kRed), "the changed raster's earlier images are still shown");
        view.setCamera(kCaribbean.x(), kCaribbean.y(), 4.0);
        QVERIFY(view.showsAt(kNorthCarolina, kBlue));
        QCOMPARE(view.error(), kChanged);

        QVERIFY(setVisible(document, layers.raster, false));
        QVERIFY2(QTest::qWaitFor([&] { return view.error().isEmpty(); }, 30000),
            qPrintable(QStringLiteral("still reported after hiding: ") + view.error()));
        QVERIFY(view.showsAt(kNorthCarolina, kBlue));

        QVERIFY(setVisible(document, layers.raster, true));
        QVERIFY(QTest::qWaitFor([&] { return view.error() == kChanged; }, 30000));
        QVERIFY(view.showsAt(kDominicanRepublic, kRed));
        QVERIFY(command(
            document, QStringLiteral("spatial.layer.delete"), { { QStringLiteral("layerId"), layers.raster } }));
        QVERIFY2(QTest::qWaitFor([&] { return view.error().isEmpty(); }, 30000),
            qPrintable(QStringLiteral("still reported after removing: ") + view.error()));
        QVERIFY(view.showsAt(kDominicanRepublic, kRed));
        QVERIFY(view.showsAt(kNorthCarolina, kBlue));
    }

    // The raster changed while the program was closed, hidden when the
    // project was saved: the project opens with every other layer drawn,
    // and showing the raster leaves them drawn.
    void changedRasterAfterTheProjectIsOpenedAgain()
    {
        const QString project = data.filePath(QStringLiteral("reopened.tessary"));
        const QString path = landCoverCopy(QStringLiteral("reopened"));
        QString raster;
        {
            SpatialDocument document;
            QVERIFY(bindNewProject(document, project));
            const Layers layers = loadLayers(document, path);
            QVERIFY(!layers.raster.isEmpty());
            raster = layers.raster;
            QVERIFY(setVisible(document, raster, false));
            QVERIFY(QTest::qWaitFor([&] { return !stateOf(document, "dirty").toBool(); }, 30000));
            QVERIFY(waitIdle(document));
            QCOMPARE(stateOf(document, "error"), QVariant(QString()));
        }
        computeHistogram(path);

        SpatialDocument reopened;
        QVERIFY(run(reopened, QStringLiteral("spatial.project.open"), { { QStringLiteral("path"), project } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        QVERIFY(waitIdle(reopened));
        QVERIFY(reopened.lookupNode(raster));
        RasterWindow view(&reopened, kCaribbean, 4.0);
        QVERIFY(view.showsAt(kNorthCarolina, kBlue));
        QVERIFY(view.showsAt(kDominicanRepublic, kRed));
        QCOMPARE(view.error(), QString());

        QVERIFY(setVisible(reopened, raster, true));
        QVERIFY(QTest::qWaitFor([&] { return view.error() == kChanged; }, 30000));
        view.setCamera(kIslands.x(), kIslands.y(), 7.5);
        QVERIFY2(view.showsAt(kDominicanRepublic, kRed), "the countries are not drawn beside the changed raster");
        QVERIFY2(view.showsAt(kPuertoRico, kRed), "the changed raster is drawn over the countries");
        view.setCamera(kCaribbean.x(), kCaribbean.y(), 4.0);
        QVERIFY(view.showsAt(kNorthCarolina, kBlue));
    }
};

QTEST_MAIN(SourceTileRastersTest)
#include "tst_sourcetilerasters.moc"
