// The tile worker, its keys and its tile file, on real caches: Natural Earth
// countries without Antarctica, Natural Earth cities and the CTA rail lines,
// loaded through the vector loader. Tiles are compared with gdal_rasterize of
// the same features in EPSG:3857 over the tile grown by its 8-pixel margin,
// which catches a flipped axis, a lost margin or a wrong scale; the tile file
// is read back with SQLite and its blobs with GDAL.

#include "maps/crs/displayprojection.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/core/sourcetilerecords.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/query/sourcepointtable_p.h"
#include "spatial/render/pointstamp.h"
#include "spatial/render/sourcetilerender.h"
#include "spatial/render/tilecachekeys.h"
#include "spatial/render/tilediskcache.h"
#include "spatial/render/tilepng.h"
#include "spatial/render/tilepools.h"
#include "spatial/symbols/symbolrenderer.h"
#include "sqlite/sqlitehelpers.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <cmath>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace tessary::spatial;

namespace {

// The equator's length in EPSG:3857 metres, 2π times the radius 6378137. It ties the renderer's
// world square, where x and y run from 0 to 1, to the coordinates GDAL expects: x = 0.5 is 0 m and
// x = 1 is 20037508.34 m.
constexpr double kCircumference = 40075016.68557849;

// A load that fails or yields no source ends the whole run through qFatal, so the tests can use
// the returned pointer without checking it. Of several sources in one file the first is taken.
std::shared_ptr<SpatialSource> loadFirst(const QString &path, const QString &cache)
{
    const SourceLoadResult result
        = loadSource(path, QString(), QString(), cache, std::make_shared<SourceTaskControl>(), true);
    if (!result.error.isEmpty() || result.sources.isEmpty())
        qFatal("load of %s failed: %s", qPrintable(path), qPrintable(result.error));
    return result.sources.first();
}

// Waits up to two minutes for the program. A non-zero exit code is logged but not returned: the
// caller gets whatever reached standard output, and its own check on that text or on the output
// file is what fails the test.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    if (process.exitCode() != 0)
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The tile's square grown by its margin, in EPSG:3857 metres: xmin ymin xmax ymax.
QStringList tileExtentMetres(const SourceTileRequest &request, double marginPixels)
{
    const QRectF r = request.worldRect();
    // The margin is given in tile pixels, and a tile's square is 256 of them. For 8 pixels each
    // side grows by 8/256, or 1/32 of the tile's width, which makes the 272-pixel image of 8 + 256
    // + 8.
    const double grow = r.width() * marginPixels / 256;
    const QRectF g = r.adjusted(-grow, -grow, grow, grow);
    auto mx = [](double x) { return QString::number((x - 0.5) * kCircumference, 'f', 6); };
    // World y grows southwards while EPSG:3857 y grows northwards, so the sign turns here. That is
    // also why the bottom edge of the rectangle supplies ymin and the top edge ymax in the list
    // below.
    auto my = [](double y) { return QString::number((0.5 - y) * kCircumference, 'f', 6); };
    return { mx(g.left()), my(g.bottom()), mx(g.right()), my(g.top()) };
}

// Burns the layer into a one-band mask on the same pixel grid as a rendered tile: 272 by 272
// pixels over the tile grown by 8. Pixel (x, y) of the mask can then be compared directly with
// pixel (x, y) of the tile.
QImage rasterize(const QString &gpkg, const QString &layer, const SourceTileRequest &request, const QString &out)
{
    QStringList arguments { QStringLiteral("-q"), QStringLiteral("-burn"), QStringLiteral("255"), QStringLiteral("-ot"),
        QStringLiteral("Byte"), QStringLiteral("-of"), QStringLiteral("BMP"), QStringLiteral("-ts"),
        QStringLiteral("272"), QStringLiteral("272"), QStringLiteral("-l"), layer, QStringLiteral("-te") };
    arguments << tileExtentMetres(request, 8) << gpkg << out;
    // The point test runs several times with one output name. With the old picture gone, a failed
    // run of gdal_rasterize gives a null image instead of the previous row's mask.
    QFile::remove(out);
    run(QStringLiteral("gdal_rasterize"), arguments);
    return QImage(out);
}

// Intersection over union of two masks: alpha of the tile at least half,
// the oracle's burnt pixels.
double coverageIou(const QImage &tile, const QImage &oracle)
{
    // A mask that could not be made is a null image and has another size. The -1 lies below any
    // threshold the tests use, so it fails there instead of reading pixels out of range.
    if (tile.size() != oracle.size())
        return -1;
    const QImage a = tile.convertToFormat(QImage::Format_ARGB32);
    const QImage b = oracle.convertToFormat(QImage::Format_Grayscale8);
    qint64 both = 0, either = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // The tile is antialiased while the mask knows only burnt or not, so a pixel counts as
            // covered from half alpha on. An edge pixel can still fall on different sides of the
            // two rules, which is why callers ask for less than a perfect 1.
            const bool inA = qAlpha(a.pixel(x, y)) >= 128;
            const bool inB = qGray(b.pixel(x, y)) >= 128;
            both += inA && inB;
            either += inA || inB;
        }
    }
    // Two empty masks count as a full match, which also avoids dividing by zero. Otherwise 90
    // shared pixels out of 100 covered by either give 0.9.
    return either == 0 ? 1.0 : double(both) / double(either);
}

// The width is 0 so that no stroke widens the shape: the mask from GDAL covers the bare polygon,
// and an outline would add pixels to the tile alone.
QVariantMap fillStyle(const QString &colour)
{
    return { { QStringLiteral("style"), QVariantMap { { QStringLiteral("fill"), colour }, { QStringLiteral("width"), 0 } } } };
}

// A plain circle whose size is its diameter in view pixels. With width 0 no outline is added, so a
// size of 10 can be compared with a buffer of radius 5.
QVariantMap pointStyle(double size)
{
    return { { QStringLiteral("source"), QVariantMap { { QStringLiteral("kind"), QStringLiteral("shape") },
                                             { QStringLiteral("shape"), QStringLiteral("circle") } } },
        { QStringLiteral("style"), QVariantMap { { QStringLiteral("fill"), QStringLiteral("#00ff00") },
                                       { QStringLiteral("size"), size }, { QStringLiteral("width"), 0 } } } };
}

// Counts a pixel from alpha 1 on, so even the faintest antialiased edge shows up. A result of 0
// therefore means a wholly transparent image.
qint64 countAlpha(const QImage &image)
{
    qint64 count = 0;
    const QImage a = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += qAlpha(a.pixel(x, y)) > 0;
    return count;
}

// Builds a pending row as an edit would hold it, with coordinates in degrees. The list needs at
// least one point, because its first one is read unconditionally. The tests pass type 1 for a
// single point and 5 for a polygon ring.
SpatialNode editedRow(qint64 row, const QList<QPointF> &degrees, int type, const QVariantMap &style)
{
    SpatialNode node;
    node.kind = SpatialNode::Feature;
    node.sourceRow = row;
    node.geometryType = type;
    node.geometry = std::make_shared<const QList<QPointF>>(degrees);
    QRectF bounds(degrees.first(), QSizeF(0, 0));
    for (const QPointF &p : degrees)
        bounds = bounds.united(QRectF(p, QSizeF(0, 0)));
    node.bounds = bounds;
    // An empty map leaves the node's inheritance flag as constructed. A given style has to clear
    // it too, as for the blue square that lies in a red layer.
    if (!style.isEmpty()) {
        node.inheritStyle = false;
        node.style = style;
    }
    return node;
}

// Runs a query on a connection opened for this one call and returns the first column of its first
// row. Without a row it returns -1, which no count(*) can be mistaken for.
qint64 scalar(const QString &file, const QString &sql)
{
    tessary::SqliteDatabase db = tessary::openSqlite(file, false);
    tessary::SqliteStatement statement = tessary::prepareStatement(db.get(), sql);
    return tessary::stepStatement(statement.get()) ? tessary::columnInt64(statement.get(), 0) : -1;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, on one object. The three sources
// and the cache folder are therefore shared: a tile stored by one test is a disk hit for a later
// one that asks for the same key. A new test needs its own tile address, style or threshold if it
// expects a miss.
class SourceTileRenderTest : public QObject
{
    Q_OBJECT

    tessary::test::TempFolder folder;
    // A member and not a local of initTestCase, so that the override object lives as long as the
    // test object and the later slots still find the folder.
    std::unique_ptr<tessary::test::EnvOverride> cacheEnv;
    std::shared_ptr<SpatialSource> countries;
    std::shared_ptr<SpatialSource> cities;
    std::shared_ptr<SpatialSource> rail;
    QString countries3857;
    // The control for renders that are meant to finish. It is shared by many tests, so cancelling
    // it would stop all renders after that point; tests of cancellation make controls of their
    // own.
    const std::shared_ptr<SourceTaskControl> control = std::make_shared<SourceTaskControl>();

    // The one folder handed both to the vector loader and, through the environment variable, to
    // the tile file code.
    QString tileFolder() const { return folder.filePath(QStringLiteral("cache")); }

    // A composite of red countries under green cities.
    QList<SpatialNode> countriesUnderCities() const
    {
        // The list is in painting order, bottom layer first. compositeStacksLayersInOrder depends
        // on this, and the test of later storing expects its tiles back in the same order.
        SpatialNode bottom;
        bottom.id = QStringLiteral("countries");
        bottom.source = countries;
        bottom.style = fillStyle(QStringLiteral("#ff0000"));
        SpatialNode top;
        top.id = QStringLiteral("cities");
        top.source = cities;
        top.style = pointStyle(12);
        return { bottom, top };
    }

private slots:
    // Prepares each dataset once. The reprojected copy is made from the already filtered
    // shapefile, so GDAL and the tile worker see the same set of countries and their feature
    // counts can be compared.
    void initTestCase()
    {
        // This comes before the first use of a tile path, so the tests write into the temporary
        // folder from the start.
        cacheEnv = std::make_unique<tessary::test::EnvOverride>("TESSARY_SOURCE_CACHE", tileFolder().toUtf8());
        const QString countriesPath = folder.filePath(QStringLiteral("countries.shp"));
        // Antarctica's polygon reaches the pole, where EPSG:3857 has no finite y, so it is
        // filtered out before anything is reprojected.
        QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"),
                     { QStringLiteral("-where"), QStringLiteral("continent <> 'Antarctica'"), countriesPath,
                         tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")) }),
            0);
        countries3857 = folder.filePath(QStringLiteral("countries3857.gpkg"));
        QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"),
                     { QStringLiteral("-t_srs"), QStringLiteral("EPSG:3857"), QStringLiteral("-nln"),
                         QStringLiteral("countries"), countries3857, countriesPath }),
            0);
        countries = loadFirst(countriesPath, tileFolder());
        cities = loadFirst(tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities")), tileFolder());
        rail = loadFirst(tessary::test::ctaRailLinesKml(), tileFolder());
        // Several tests walk the rows from 1 to this count to remove them all, and the overview
        // test expects every one of them drawn. A changed dataset shows up here first.
        QCOMPARE(countries->count, 176);
    }

    void requestDefaultsAndDerivedValues()
    {
        SourceTileRequest request;
        QCOMPARE(request.worldRect(), QRectF(0, 0, 1, 1));
        QCOMPARE(request.symbolScale(), 1.0);
        QCOMPARE(request.crs, QStringLiteral("EPSG:3857"));
        QCOMPARE(request.displayThreshold, qint64(100000));
        request.z = 3;
        request.x = 5;
        request.y = 2;
        // At level 3 the world is 8 tiles wide, so a side is 1/8 = 0.125. Tile 5, 2 starts at 5/8
        // = 0.625 and 2/8 = 0.25.
        QCOMPARE(request.worldRect(), QRectF(0.625, 0.25, 0.125, 0.125));
        request.z = 10;
        request.viewZoom = 10.5;
        // The scale is 2 to the power of level minus view zoom. A level 10 tile seen at zoom 10.5
        // is enlarged on screen, so its symbols are drawn at 2^-0.5 = 0.7071 and come out at their
        // proper size. At zoom 9.5 it is 2^0.5 = 1.4142.
        QVERIFY(std::abs(request.symbolScale() - 0.70710678) < 1e-6);
        request.viewZoom = 9.5;
        QVERIFY(std::abs(request.symbolScale() - 1.41421356) < 1e-6);
        const SourceLabelRequest label;
        QVERIFY(label.crs.isEmpty());
        QCOMPARE(label.pixelsPerWorld, 1.0);
        QCOMPARE(label.devicePixelRatio, 1.0);
        QCOMPARE(label.scaleDenominator, 0.0);
    }

    // Works through the cache key in stages, changing one property at a time on the same request.
    // Two requests that draw different pixels must not share a key, or one would be served the
    // other's stored tile.
    void keys()
    {
        SourceTileRequest request;
        request.source = countries;
        request.z = 10;
        request.x = 845;
        request.y = 387;
        request.viewZoom = 10.5;
        const QString key = tileCacheKey(request);
        // The pattern is anchored at both ends, so an added, dropped or reordered part fails. It
        // fixes the display threshold, the source's key, the CRS, a digest of 64 hex digits, then
        // level, column and row, and last the view zoom.
        static const QRegularExpression shape(QStringLiteral(
            "^symbols-v6-threshold/100000/(.+)/EPSG:3857/0/([0-9a-f]{64})//0/10/845/387/screen-v1/10\\.5$"));
        const auto match = shape.match(key);
        QVERIFY2(match.hasMatch(), qPrintable(key));
        QCOMPARE(match.captured(1), countries->key);

        request.viewZoom = 10.75;
        QVERIFY(tileCacheKey(request) != key);
        // View zooms are written with 17 significant digits, enough to tell any two doubles apart.
        // The double nearest to 12.3 then reads 12.300000000000001, while 10.5 is exact in binary
        // and stays short.
        request.viewZoom = 12.3;
        QVERIFY(tileCacheKey(request).endsWith(QStringLiteral("/screen-v1/12.300000000000001")));
        // A negative view zoom means the tile's own level. Such a key has no view zoom part, so
        // these tiles are shared by all views that ask for the plain level.
        request.viewZoom = -1;
        QVERIFY(!tileCacheKey(request).contains(QStringLiteral("screen-v1")));

        // The style digest tells two styles of one source apart; the layer
        // key enters only while edits are pending.
        SourceTileRequest styled = request;
        styled.style = fillStyle(QStringLiteral("#ff0000"));
        QVERIFY(requestCacheKey(styled) != requestCacheKey(request));
        styled.layerKey = QStringLiteral("3/layer-a");
        QVERIFY(!requestCacheKey(styled).contains(QStringLiteral("layer-a")));
        // Edits that undo emptied again are no pending edits.
        const QString unedited = requestCacheKey(styled);
        // The generation alone does not count as an edit. The key changes once a removed or
        // changed row is present, as the next step shows.
        styled.edits.generation = 2;
        QCOMPARE(requestCacheKey(styled), unedited);
        // With a pending edit the key gains the layer's key and the edit generation, here
        // 3/layer-a and 2. Each later generation then gets a key of its own.
        styled.edits.removed.insert(7);
        QVERIFY(requestCacheKey(styled).endsWith(QStringLiteral("/3/layer-a/2")));
        // A prefix computed by the scene replaces the request's own key.
        styled.cacheKey = QStringLiteral("prefix");
        // The prefix wins even though this request still carries a style and a pending edit; just
        // level, column and row are appended. The view zoom is -1 here, so no zoom part follows.
        QCOMPARE(tileCacheKey(styled), QStringLiteral("prefix/10/845/387"));

        SourceTileRequest composite = request;
        SpatialNode layer;
        layer.id = QStringLiteral("a");
        layer.source = countries;
        composite.nodes = { layer };
        const QString compositeKey = requestCacheKey(composite);
        QVERIFY(compositeKey.startsWith(QStringLiteral("composite-v3-threshold/")));
        // The prefix composite-v3-threshold/ has 23 characters and the digest 64 hex digits, 87
        // together. The layers are folded into the digest, so the key's length does not grow with
        // their number.
        QCOMPARE(compositeKey.size(), 23 + 64);
        // The style of a single layer must reach the digest, or a recoloured layer would still
        // match the old composite.
        composite.nodes[0].style = fillStyle(QStringLiteral("#00ff00"));
        QVERIFY(requestCacheKey(composite) != compositeKey);
    }

    // A tile of countries over East Asia against gdal_rasterize of the same
    // polygons; its feature count against ogrinfo over the query rectangle.
    void polygonTileMatchesGdal()
    {
        SourceTileRequest request;
        request.source = countries;
        request.style = fillStyle(QStringLiteral("#ff0000"));
        // Tile 3, 1 of level 2 covers the world square from 0.75, 0.25 with sides of 0.25, which
        // is longitude 90 to 180 east and latitude 0 to about 66.5 north.
        request.z = 2;
        request.x = 3;
        request.y = 1;
        const SourceTileResult result = renderSourceTile(request, control);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.image.size(), QSize(272, 272));
        // The image comes back premultiplied. Tests that compare exact colours convert it to plain
        // ARGB first, and those that compare with a tile read from a file convert that tile to
        // this format.
        QCOMPARE(result.image.format(), QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!result.overview);
        // The overview flag is also written into the image as text. The PNG carries it into the
        // tile file, which is how a tile read back still knows what it is.
        QCOMPARE(result.image.text(QStringLiteral("tessary.overview")), QStringLiteral("0"));
        const QImage oracle = rasterize(countries3857, QStringLiteral("countries"), request,
            folder.filePath(QStringLiteral("tile.bmp")));
        const double iou = coverageIou(result.image, oracle);
        // The remaining 5 percent leave room for coast pixels, where antialiasing and GDAL's
        // all-or-nothing rule disagree. A flipped axis or a shift by the margin costs far more
        // than that.
        QVERIFY2(iou >= 0.95, qPrintable(QString::number(iou)));
        // The style's colour is what is drawn.
        const QImage argb = result.image.convertToFormat(QImage::Format_ARGB32);
        int red = 0;
        // Every fourth pixel in both directions gives 68 by 68 = 4624 samples. The comparison is
        // with opaque pure red, so swapped colour channels or a half-transparent fill fail even
        // where the shape is right.
        for (int y = 0; y < 272; y += 4)
            for (int x = 0; x < 272; x += 4)
                red += argb.pixel(x, y) == qRgba(255, 0, 0, 255);
        QVERIFY(red > 100);

        // The query rectangle is the tile grown by the margin and the symbol's reach.
        const double reach = 8 + symbolPixelExtent(resolvedLayerSymbol(request.style, 5));
        QStringList arguments { QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-spat") };
        arguments << tileExtentMetres(request, reach) << countries3857 << QStringLiteral("countries");
        const QString summary = run(QStringLiteral("ogrinfo"), arguments);
        static const QRegularExpression count(QStringLiteral("Feature Count: (\\d+)"));
        const auto match = count.match(summary);
        QVERIFY2(match.hasMatch(), qPrintable(summary));
        QCOMPARE(result.features, match.captured(1).toLongLong());
    }

    // Lines lie within a 2-pixel band of gdal_rasterize's, both ways.
    void lineTileMatchesGdal()
    {
        const QString rail3857 = folder.filePath(QStringLiteral("rail3857.gpkg"));
        // KML coordinates may carry an altitude, and -dim XY drops it so the copy holds flat
        // lines. Overlap would be a poor measure for lines: GDAL's are a pixel thin, while the
        // tile's are 2 pixels wide and antialiased.
        QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"),
                     { QStringLiteral("-t_srs"), QStringLiteral("EPSG:3857"), QStringLiteral("-nln"),
                         QStringLiteral("rail"), QStringLiteral("-dim"), QStringLiteral("XY"), rail3857,
                         tessary::test::ctaRailLinesKml() }),
            0);
        SourceTileRequest request;
        request.source = rail;
        request.style = { { QStringLiteral("style"),
            QVariantMap { { QStringLiteral("stroke"), QStringLiteral("#0000ff") }, { QStringLiteral("width"), 2 } } } };
        request.z = 12;
        const QPointF loop = lonLatToWorld(QPointF(-87.6549, 41.95));
        // At level 12 the world is 2^12 = 4096 tiles wide. Multiplying the world coordinate by
        // that and cutting off the fraction gives the tile that holds the point.
        request.x = int(loop.x() * 4096);
        request.y = int(loop.y() * 4096);
        const SourceTileResult result = renderSourceTile(request, control);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        const QImage oracle = rasterize(rail3857, QStringLiteral("rail"), request, folder.filePath(QStringLiteral("rail.bmp")))
                                  .convertToFormat(QImage::Format_Grayscale8);
        const QImage drawn = result.image.convertToFormat(QImage::Format_ARGB32);
        // Tells whether any pixel in the 5 by 5 square around (x, y) satisfies the given test. The
        // square is clipped to the image, so the function can be called for pixels at the border.
        auto near = [](const QImage &image, int x, int y, auto inside) {
            for (int j = std::max(0, y - 2); j <= std::min(image.height() - 1, y + 2); ++j)
                for (int i = std::max(0, x - 2); i <= std::min(image.width() - 1, x + 2); ++i)
                    if (inside(image, i, j))
                        return true;
            return false;
        };
        auto drawnAt = [](const QImage &image, int x, int y) { return qAlpha(image.pixel(x, y)) >= 128; };
        auto burntAt = [](const QImage &image, int x, int y) { return qGray(image.pixel(x, y)) >= 128; };
        int drawnPixels = 0, burntPixels = 0;
        // The margin's outer 2 pixels see only one side of the band.
        for (int y = 2; y < 270; ++y) {
            for (int x = 2; x < 270; ++x) {
                if (drawnAt(drawn, x, y)) {
                    ++drawnPixels;
                    // This direction finds strokes the tile has and GDAL has not; the check on
                    // burnt pixels below finds lines the tile lost. Either one alone would pass
                    // with an image that is far too empty.
                    QVERIFY2(near(oracle, x, y, burntAt), qPrintable(QStringLiteral("drawn %1,%2").arg(x).arg(y)));
                }
                if (burntAt(oracle, x, y)) {
                    ++burntPixels;
                    QVERIFY2(near(drawn, x, y, drawnAt), qPrintable(QStringLiteral("burnt %1,%2").arg(x).arg(y)));
                }
            }
        }
        // With both images empty the loops would have nothing to check and would pass, so a
        // minimum number of pixels is asked of each side.
        QVERIFY2(drawnPixels > 100, qPrintable(QStringLiteral("%1 drawn, %2 burnt").arg(drawnPixels).arg(burntPixels)));
        QVERIFY(burntPixels > 100);
    }

    // Points against gdal_rasterize of the same points buffered by the
    // symbol's radius.
    // At the tile's own zoom and, scaled, when the view lies between two
    // tile levels: symbols keep their size in view pixels and their place.
    void pointTileMatchesGdal_data()
    {
        QTest::addColumn<double>("viewZoom");
        // The level is 3 in all rows, and -1 keeps the scale at 1. A view zoom of 2.3 gives 2^0.7
        // = 1.62, a radius of about 8.1 tile pixels for the 10-pixel symbol; 3.6 gives 2^-0.6 =
        // 0.66 and a radius of about 3.3.
        QTest::newRow("tile zoom") << -1.0;
        QTest::newRow("view zoomed out, symbols grown") << 2.3;
        QTest::newRow("view zoomed in, symbols shrunk") << 3.6;
    }

    void pointTileMatchesGdal()
    {
        QFETCH(double, viewZoom);
        SourceTileRequest request;
        request.source = cities;
        request.style = pointStyle(10);
        request.z = 3;
        request.x = 4;
        request.y = 2;
        request.viewZoom = viewZoom;
        const SourceTileResult result = renderSourceTile(request, control);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        // The symbol is 10 view pixels wide: in tile pixels, times the scale.
        const double metresPerPixel = request.worldRect().width() * kCircumference / 256 * request.symbolScale();
        const QString buffered = folder.filePath(QStringLiteral("cities_buffered.gpkg"));
        // Each data row needs circles of another size under the same file name, and ogr2ogr does
        // not create a dataset over an existing one without being told to.
        QFile::remove(buffered);
        // The points are transformed before they are buffered, so the radius is in projected
        // metres and the shapes are round in the tile at every latitude. Buffering first would
        // measure in degrees and stretch them towards the poles.
        QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"),
                     { QStringLiteral("-t_srs"), QStringLiteral("EPSG:3857"), QStringLiteral("-nln"),
                         QStringLiteral("cities"), QStringLiteral("-dialect"), QStringLiteral("SQLite"),
                         QStringLiteral("-sql"),
                         QStringLiteral("SELECT ST_Buffer(ST_Transform(geometry, 3857), %1, 16) AS geometry FROM "
                                        "naturalearth_cities")
                             .arg(5 * metresPerPixel, 0, 'f', 3),
                         buffered, tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities")) }),
            0);
        const QImage oracle
            = rasterize(buffered, QStringLiteral("cities"), request, folder.filePath(QStringLiteral("cities.bmp")));
        const double iou = coverageIou(result.image, oracle);
        // The threshold is lower than for polygons because small circles are mostly edge: with a
        // radius of a few pixels, the pixels in dispute are a large share of the whole.
        QVERIFY2(iou >= 0.85, qPrintable(QString::number(iou)));
    }

    void pointsReachAcrossTheEdgeWithinTheirSymbol()
    {
        // One city just left of a tile's image and one farther out: only the
        // symbol of the near one reaches into the tile.
        SourceTileRequest request;
        request.source = cities;
        request.style = pointStyle(16);
        request.z = 6;
        request.edits.generation = 1; // nothing stored, nothing read
        SpatialNode tokyoLike = editedRow(-1, { QPointF(0, 0) }, 1, {});
        // The tile's square as plain numbers: at level 6 a side is 1/64, and 0.875 and 0.375 times
        // 64 give column 56 and row 24 without rounding.
        const QRectF tile(0.875, 0.375, 1.0 / 64, 1.0 / 64);
        request.x = int(tile.left() * 64);
        request.y = int(tile.top() * 64);
        // 8 + 6 pixels left of the tile's square: 6 pixels outside the image,
        // within the 8-pixel half size of the symbol.
        const double pixel = tile.width() / 256;
        // The image begins 8 pixels left of the tile's square. At 14 pixels the centre lies 6
        // outside it, and a symbol with a half size of 8 reaches 2 pixels in. At 60 pixels it
        // falls 44 short.
        const QPointF near = worldToLonLat(QPointF(tile.left() - 14 * pixel, tile.center().y()));
        const QPointF far = worldToLonLat(QPointF(tile.left() - 60 * pixel, tile.center().y()));
        SourceEdits edits;
        edits.generation = 1;
        // Source rows are numbered from 1, so this hides every stored city. What is then drawn can
        // come from the edited row alone.
        for (qint64 row = 1; row <= cities->count; ++row)
            edits.removed.insert(row);
        edits.changes.insert(-1, editedRow(-1, { near }, 1, {}));
        request.edits = edits;
        SourceTileResult result = renderSourceTile(request, control);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(countAlpha(result.image) > 0);
        // The new position goes in under the same key, -1, and takes the place of the near point.
        // Negative rows stand for features the source itself does not have.
        edits.changes.insert(-1, editedRow(-1, { far }, 1, {}));
        request.edits = edits;
        result = renderSourceTile(request, control);
        QCOMPARE(countAlpha(result.image), qint64(0));
        Q_UNUSED(tokyoLike);
    }

    void editsAreDrawnOverBaseRowsAndNeverStored()
    {
        SourceTileRequest request;
        request.source = countries;
        request.style = fillStyle(QStringLiteral("#ff0000"));
        request.z = 2;
        request.x = 3;
        request.y = 1;
        // This unedited render comes first so that the tile file exists with its table when the
        // rows are counted below. The count must then be the same before and after the edited
        // render.
        const SourceTileResult base = renderSourceTile(request, control);
        QVERIFY(base.error.isEmpty());
        // Every row removed but one new square with its own blue style.
        SourceEdits edits;
        edits.generation = 4;
        for (qint64 row = 1; row <= countries->count; ++row)
            edits.removed.insert(row);
        // The square spans longitude 110 to 130 and latitude 20 to 40, well inside this tile, and
        // land of the base countries lies under part of it.
        const QList<QPointF> square { { 110, 20 }, { 130, 20 }, { 130, 40 }, { 110, 40 } };
        edits.changes.insert(-1, editedRow(-1, square, 5, fillStyle(QStringLiteral("#0000ff"))));
        request.edits = edits;
        request.layerKey = QStringLiteral("1/layer");
        const QString file = tileCacheFilePath(request);
        const qint64 rowsBefore = scalar(file, QStringLiteral("SELECT count(*) FROM tiles"));
        const SourceTileResult edited = renderSourceTile(request, control);
        QVERIFY2(edited.error.isEmpty(), qPrintable(edited.error));
        QVERIFY(!edited.diskHit);
        // Removed rows do not count as drawn features, so of all the countries and the one new
        // square just the square is left.
        QCOMPARE(edited.features, qint64(1));
        const QImage argb = edited.image.convertToFormat(QImage::Format_ARGB32);
        const QPointF centre = lonLatToWorld(QPointF(120, 30));
        const QRectF tile = request.worldRect();
        // Turns a world position into an image pixel: the fraction of the tile times 256, plus the
        // 8 pixels of margin. For 120 east, 30 north this gives pixel (93, 174), the inside of the
        // blue square.
        const QPoint p((centre.x() - tile.left()) / tile.width() * 256 + 8, (centre.y() - tile.top()) / tile.width() * 256 + 8);
        QCOMPARE(argb.pixel(p), qRgba(0, 0, 255, 255));
        // Pixel (20, 20) lies near 94 east, 65 north, in Siberia. The base tile is red there, so a
        // transparent pixel shows that the removed rows are really gone.
        QCOMPARE(qAlpha(argb.pixel(20, 20)), 0);
        QCOMPARE(scalar(file, QStringLiteral("SELECT count(*) FROM tiles")), rowsBefore);
        // And a request with pending edits never reads the file either.
        QVERIFY(loadCachedTile(request).isNull());
    }

    void diskCacheRoundTrip()
    {
        SourceTileRequest request;
        request.source = rail;
        request.z = 10;
        const QPointF chicago = lonLatToWorld(QPointF(-87.6549, 41.95));
        request.x = int(chicago.x() * 1024);
        request.y = int(chicago.y() * 1024);
        request.viewZoom = 10.5;
        const QString file = tileCacheFilePath(request);
        // Each source has one tile file, named after the source's key. All its levels, styles and
        // view zooms share that file and are told apart by the row's key.
        QCOMPARE(QFileInfo(file).fileName(), rail->key + QStringLiteral(".tiles"));
        const SourceTileResult first = renderSourceTile(request, control);
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        QVERIFY(!first.diskHit);
        QVERIFY(first.features > 0);
        QVERIFY2(countAlpha(first.image) > 20, qPrintable(QString::number(countAlpha(first.image))));
        const SourceTileResult second = renderSourceTile(request, control);
        QVERIFY(second.diskHit);
        // On a hit nothing is painted, and the number of features is not kept with the tile, so it
        // is 0. Code that wants the real count has to look at a fresh render.
        QCOMPARE(second.features, qint64(0));
        // The flag returns through the image's text entry and not through a column of its own.
        QCOMPARE(second.overview, first.overview);
        // A decoded PNG need not be in the premultiplied format, hence the conversion before an
        // exact comparison of the pixels.
        QCOMPARE(second.image.convertToFormat(QImage::Format_ARGB32_Premultiplied), first.image);

        // The file as SQLite and the blob as GDAL see them.
        const QString schema = run(QStringLiteral("sqlite3"), { file, QStringLiteral(".schema tiles") });
        // The text is compared in full, so renaming or reordering a column fails here. The trim
        // test inserts its rows without naming columns and relies on this order: key, image,
        // touched.
        QVERIFY2(schema.contains(QStringLiteral("CREATE TABLE tiles(key TEXT PRIMARY KEY,image BLOB,touched INTEGER);")),
            qPrintable(schema));
        const QString keyed = run(QStringLiteral("sqlite3"),
            { file, QStringLiteral("SELECT key, touched > 1700000000 FROM tiles") });
        // The sqlite3 shell puts a bar between columns and prints a true comparison as 1, so the
        // text looked for is this tile's key followed by |1.
        QVERIFY2(keyed.contains(tileCacheKey(request) + QStringLiteral("|1")), qPrintable(keyed));
        const QString png = folder.filePath(QStringLiteral("blob.png"));
        // writefile is a function of the sqlite3 shell and not of the library, which is why this
        // goes through the program. LIMIT 1 may pick another tile of this source, such as the one
        // from the line test, so the checks below hold for any plain tile in the file.
        run(QStringLiteral("sqlite3"), { file, QStringLiteral("SELECT writefile('%1', image) FROM tiles LIMIT 1").arg(png) });
        const QString info = run(QStringLiteral("gdalinfo"), { png });
        QVERIFY2(info.contains(QStringLiteral("Size is 272, 272")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("tessary.overview=0")), qPrintable(info));

        // Storing a key again keeps one row.
        storeCachedTile(request, first.image);
        QCOMPARE(scalar(file, QStringLiteral("SELECT count(*) FROM tiles WHERE key='%1'").arg(tileCacheKey(request))),
            qint64(1));
    }

    // The tile file's own PNG writer reads back, through QImage and GDAL,
    // exactly as QImage's writer does: every alpha level of a premultiplied
    // image, with its text entries.
    void tilePngReadsBackLikeQImagesOwn()
    {
        QImage image(272, 272, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Alpha runs through 0 to 255 and starts over. A row of 272 pixels is longer than
                // one cycle, so each row holds every level, combined with changing colours.
                const int a = (x + y * 272) % 256;
                image.setPixel(x, y, qPremultiply(qRgba((x * 7) % 256, (y * 13) % 256, (x ^ y) % 256, a)));
            }
        }
        image.setText(QStringLiteral("tessary.overview"), QStringLiteral("1"));
        // The two encoders may compress differently, so their bytes are not compared. Both results
        // are decoded by the same reader and must agree in every pixel.
        const QByteArray ours = encodeTilePng(image);
        QByteArray qts;
        {
            QBuffer buffer(&qts);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(image.save(&buffer, "PNG"));
        }
        QImage a, b;
        QVERIFY(a.loadFromData(ours, "PNG"));
        QVERIFY(b.loadFromData(qts, "PNG"));
        QCOMPARE(a.convertToFormat(QImage::Format_ARGB32_Premultiplied),
            b.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        QCOMPARE(a.text(QStringLiteral("tessary.overview")), QStringLiteral("1"));
        // A null image encodes to an empty array, which a caller can test for before it stores
        // anything.
        QVERIFY(encodeTilePng(QImage()).isEmpty());

        const QString png = folder.filePath(QStringLiteral("ours.png"));
        QFile out(png);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(ours);
        out.close();
        // The checksum makes gdalinfo decode every band instead of just reading the header, so the
        // pixel data passes through a second PNG reader. Band 4 is the alpha channel.
        const QString info = run(QStringLiteral("gdalinfo"), { QStringLiteral("-checksum"), png });
        QVERIFY2(info.contains(QStringLiteral("Size is 272, 272")) && info.contains(QStringLiteral("Band 4")),
            qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("tessary.overview=1")), qPrintable(info));
    }

    // Tile and label jobs run niced on Linux, where QThread::LowPriority
    // changes nothing; the thread that starts them keeps its priority.
    void tileWorkersRunAtLowPriority()
    {
#ifdef Q_OS_LINUX
        // On Linux a nice value belongs to a thread. getpriority takes the kernel's thread id
        // here, so the same lambda reports on whichever thread runs it.
        const auto niceOfThisThread = [] { return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))); };
        const int before = niceOfThisThread();
        for (QThreadPool *pool : { sourceTilePool(), sourceLabelPool() })
            QCOMPARE(runAtLowPriority(pool, niceOfThisThread).result(), std::min(before + kLowPriorityNice, 19));
        QCOMPARE(niceOfThisThread(), before);
#else
        QSKIP("nice values are Linux's");
#endif
    }

    // A read of many tiles answers as one read per tile would, over two
    // sources' files, with misses, a request with pending edits, a tile
    // cancelled before its read, and the overview entry kept.
    void readsOfManyTilesAnswerAsSingleReads()
    {
        // Indices 0 to 2 are the countries' tiles and 3 to 5 the rail lines'; the edited request
        // appended later is 6. The checks at the end go by these positions.
        QList<SourceTileRequest> requests;
        for (const auto &source : { countries, rail }) {
            for (int x = 0; x < 3; ++x) {
                SourceTileRequest request;
                request.source = source;
                request.z = 2;
                request.x = x;
                request.y = 1;
                requests.append(request);
            }
        }
        // Stored: the first two of each source; the third is a miss.
        for (const int i : { 0, 1, 3, 4 }) {
            QImage image(272, 272, QImage::Format_ARGB32_Premultiplied);
            // The blue value tells the stored tiles apart: 0, 40, 120 and 160 for indices 0, 1, 3
            // and 4. A result handed to the wrong request would show another blue.
            image.fill(qRgba(0, 0, i * 40, 255));
            image.setText(QStringLiteral("tessary.overview"), i == 4 ? QStringLiteral("1") : QStringLiteral("0"));
            storeCachedTile(requests[i], image);
        }
        // A copy of request 0, whose tile is in the file. With one removed row it must come back
        // empty all the same, because the stored image does not show the edit.
        SourceTileRequest edited = requests[0];
        edited.edits.generation = 2;
        edited.edits.removed.insert(1);
        edited.layerKey = QStringLiteral("1/layer");
        requests.append(edited);

        QList<std::shared_ptr<SourceTaskControl>> controls;
        for (qsizetype i = 0; i < requests.size(); ++i)
            controls.append(std::make_shared<SourceTaskControl>());
        controls[1]->canceled = true;
        // Requests, controls and results belong together by position, so the result list has to
        // keep its length even where a tile was cancelled or not found.
        const QList<SourceTileResult> results = readStoredTiles(requests, controls);
        QCOMPARE(results.size(), requests.size());
        for (qsizetype i = 0; i < requests.size(); ++i) {
            // The single read takes no control, so for index 1 it still finds the stored tile.
            // That shows the batch left it out because of the cancellation and not because it was
            // absent.
            const QImage single = loadCachedTile(requests[i]);
            const SourceTileResult &result = results[i];
            if (i == 1) {
                QCOMPARE(result.error, QStringLiteral("canceled"));
                QVERIFY(result.image.isNull());
                QVERIFY(!single.isNull());
                continue;
            }
            QVERIFY(result.error.isEmpty());
            QCOMPARE(result.image, single);
            QCOMPARE(result.diskHit, !single.isNull());
            QCOMPARE(result.overview, i == 4);
            if (!single.isNull())
                QCOMPARE(result.image.text(QStringLiteral("tessary.overview")), single.text(QStringLiteral("tessary.overview")));
        }
        QVERIFY(results[2].image.isNull());
        QVERIFY(results[6].image.isNull());
        QCOMPARE(results[3].image.pixel(5, 5), qRgba(0, 0, 120, 255));
    }

    void trimDropsTheOldestRowsOverTheBudget()
    {
        SourceTileRequest request;
        request.source = cities;
        request.z = 5;
        const QString file = tileCacheFilePath(request);
        // The first store creates the file and its table, which the plain INSERT below needs.
        storeCachedTile(request, QImage(272, 272, QImage::Format_ARGB32_Premultiplied));
        {
            // 300 old rows of 256 KiB: the file is over its 64 MiB.
            tessary::SqliteDatabase db = tessary::openSqlite(file, true);
            // Row i gets i as its touched value, so the rows have a known age from 1 to 300, and
            // all are older than a tile stored now. Together they are 300 times 256 KiB, or 75
            // MiB.
            tessary::execSql(db.get(),
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
                               "INSERT INTO tiles SELECT 'old/'||i, zeroblob(262144), i FROM n"));
        }
        request.x = 1;
        QImage image(272, 272, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        // Storing is what starts the trim; opening or reading the file in between plays no part in
        // this test.
        storeCachedTile(request, image);
        // The 256 oldest rows go in one step and 44 remain, which is more than needed to get back
        // under 64 MiB. The smallest touched value left is then 257, and the tile just stored
        // survives as one of the newest.
        QCOMPARE(scalar(file, QStringLiteral("SELECT count(*) FROM tiles WHERE key LIKE 'old/%'")), qint64(300 - 256));
        QCOMPARE(scalar(file, QStringLiteral("SELECT min(touched) FROM tiles WHERE key LIKE 'old/%'")), qint64(257));
        QVERIFY(!loadCachedTile(request).isNull());
    }

    void brokenCacheFoldersStillRender()
    {
        // A folder path that is a file: nothing can be created below it.
        const QString blocked = folder.filePath(QStringLiteral("blocked"));
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Replaces the folder set for the whole class until this slot ends. The later override is
        // destroyed before this one, in reverse order of their construction.
        tessary::test::EnvOverride env("TESSARY_SOURCE_CACHE", blocked.toUtf8());
        SourceTileRequest request;
        request.source = countries;
        request.z = 1;
        SourceTileResult result = renderSourceTile(request, control);
        // A tile that cannot be stored is still a result: the failure to write must not turn into
        // an error of the render.
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(countAlpha(result.image) > 1000);

        // A corrupt tile file: a miss, and the tile renders; the damaged file
        // is made anew, so the next view is a disk hit again.
        const QString corrupt = folder.filePath(QStringLiteral("corrupt"));
        QDir().mkpath(corrupt);
        tessary::test::EnvOverride corruptEnv("TESSARY_SOURCE_CACHE", corrupt.toUtf8());
        // The path depends on the environment at the moment of the call, so it is taken after the
        // second override. Taken earlier, it would point below the blocked path and the file could
        // not be opened.
        QFile garbage(tileCacheFilePath(request));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // 8192 bytes that do not start with SQLite's header, so the file exists and has content
        // but is not a database.
        garbage.write(QByteArray(8192, 'x'));
        garbage.close();
        result = renderSourceTile(request, control);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(!result.diskHit);
        QVERIFY(countAlpha(result.image) > 1000);
        // The test stores the tile itself, so the hit below does not depend on whether the render
        // already stored one in the file it had found damaged.
        storeCachedTile(request, result.image);
        const SourceTileResult again = renderSourceTile(request, control);
        QVERIFY2(again.diskHit, "the damaged tile file was not made anew");
        QCOMPARE(again.image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
            result.image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void folderCapDeletesTheOldestFiles()
    {
        const QString capped = folder.filePath(QStringLiteral("capped"));
        QDir().mkpath(capped);
        QStringList names;
        for (int i = 0; i < 4; ++i) {
            const QString path = QDir(capped).filePath(QStringLiteral("s%1.tiles").arg(i));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1000, 'x'));
            // The bytes have to leave the buffer before the time is set. Written at close instead,
            // they would give the file the current time again and spoil the order of ages.
            f.flush();
            f.setFileTime(QDateTime::currentDateTime().addSecs(-100 + i * 10), QFileDevice::FileModificationTime);
            f.close();
            names << path;
        }
        // Budget for two files; the oldest is the one being stored, so it
        // stays and the next two oldest go.
        QCOMPARE(trimTileFolder(capped, 2000, names[0]), 2);
        QVERIFY(QFile::exists(names[0]));
        QVERIFY(!QFile::exists(names[1]));
        QVERIFY(!QFile::exists(names[2]));
        QVERIFY(QFile::exists(names[3]));
    }

    void compositeOfLayersOutsideTheTile()
    {
        SourceTileRequest request;
        request.z = 8;
        // Over the South Atlantic: no rail line, no city.
        const QPointF sea = lonLatToWorld(QPointF(-20, -40));
        // At level 8 the world is 256 tiles wide in each direction.
        request.x = int(sea.x() * 256);
        request.y = int(sea.y() * 256);
        SpatialNode a;
        a.id = QStringLiteral("rail");
        a.source = rail;
        request.nodes = { a };
        request.source = rail;
        const SourceTileResult result = renderSourceTile(request, control);
        QVERIFY(result.error.isEmpty());
        // No layer has anything to draw here, and the result is still reported as a disk hit. A
        // caller must not take the flag as proof that a row for this tile exists in a file.
        QVERIFY(result.diskHit);
        QCOMPARE(result.features, qint64(0));
        QCOMPARE(result.image.text(QStringLiteral("tessary.overview")), QStringLiteral("0"));
        QCOMPARE(countAlpha(result.image), qint64(0));
    }

    void compositeStacksLayersInOrder()
    {
        SourceTileRequest request;
        request.z = 2;
        request.x = 3;
        request.y = 1;
        request.nodes = countriesUnderCities();
        request.source = countries;
        // The composite is rendered before the single layer. A tile read back from its file
        // reports 0 features, as diskCacheRoundTrip shows, so the other way round the composite
        // could be left with nothing to count.
        const SourceTileResult result = renderSourceTile(request, control);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        SourceTileRequest alone;
        alone.source = cities;
        alone.style = request.nodes.at(1).style;
        alone.z = 2;
        alone.x = 3;
        alone.y = 1;
        alone.layerKey = QStringLiteral("/cities");
        const SourceTileResult cityTile = renderSourceTile(alone, control);
        QVERIFY(result.features > cityTile.features);
        // Where a city is drawn, the composite shows the city's green on top.
        const QImage c = result.image.convertToFormat(QImage::Format_ARGB32);
        const QImage t = cityTile.image.convertToFormat(QImage::Format_ARGB32);
        int checked = 0;
        for (int y = 0; y < 272; ++y)
            for (int x = 0; x < 272; ++x)
                if (t.pixel(x, y) == qRgba(0, 255, 0, 255)) {
                    QCOMPARE(c.pixel(x, y), qRgba(0, 255, 0, 255));
                    ++checked;
                }
        // Without a lower bound the loop would pass on a tile with no city in it.
        QVERIFY(checked > 50);
    }

    void laterStoringHandsEachLayerTileToTheCaller()
    {
        SourceTileRequest request;
        request.z = 4;
        request.x = 13;
        request.y = 6;
        // The threshold is part of the cache key, so a value no other test uses gives keys of its
        // own, and the first render is sure to be a miss.
        request.displayThreshold = 100017; // tiles of their own in the files
        request.nodes = countriesUnderCities();
        request.source = countries;
        const SourceTileResult later = renderSourceTile(request, control, TileStoring::Later);
        QVERIFY2(later.error.isEmpty(), qPrintable(later.error));
        QVERIFY(!later.diskHit);
        // Each entry pairs a layer's request with its image. The request is the one to store
        // under: its source decides the file and its other values the key. Entries follow the
        // layer order, countries before cities.
        QCOMPARE(later.unstored.size(), 2);
        const SourceTileRequest &countryLayer = later.unstored.at(0).first;
        const SourceTileRequest &cityLayer = later.unstored.at(1).first;
        QCOMPARE(countryLayer.source, countries);
        QCOMPARE(cityLayer.source, cities);
        // Nothing went into either layer's file.
        for (const auto &[layer, image] : later.unstored) {
            QVERIFY(!image.isNull());
            const QString file = tileCacheFilePath(layer);
            // The file is opened only if it exists. Otherwise no row can be in it and the first
            // condition settles the check.
            QVERIFY(!QFile::exists(file)
                || scalar(file, QStringLiteral("SELECT count(*) FROM tiles WHERE key='%1'").arg(tileCacheKey(layer)))
                    == 0);
        }
        // Once the caller stores them, the same composite comes from the files.
        for (const auto &[layer, image] : later.unstored)
            storeCachedTile(layer, image);
        // With both layers on disk nothing is left for the caller to store, and the flag is set
        // for the composite as a whole.
        const SourceTileResult again = renderSourceTile(request, control, TileStoring::Later);
        QVERIFY(again.diskHit);
        QVERIFY(again.unstored.isEmpty());
        QCOMPARE(again.image.convertToFormat(QImage::Format_ARGB32_Premultiplied), later.image);
    }

    void aTileJustMissedInItsFileIsDrawnWithoutLookingAgain()
    {
        // A stored image that is not the layer's drawing: looked up, the
        // tile is that image; drawn at once (the scene's batched read has
        // just missed it), the tile is drawn and stored over it.
        SourceTileRequest request;
        request.source = countries;
        request.z = 4;
        request.x = 13;
        request.y = 6;
        request.displayThreshold = 100019;
        QImage marker(kTileImageSize, kTileImageSize, QImage::Format_ARGB32_Premultiplied);
        // Opaque magenta occurs nowhere in a drawing of the countries, so one pixel is enough to
        // tell the stored image from a drawn one.
        marker.fill(qRgba(255, 0, 255, 255));
        storeCachedTile(request, marker);
        const SourceTileResult looked = renderSourceTile(request, control, TileStoring::Later, TileLookup::Look);
        QVERIFY(looked.diskHit);
        QCOMPARE(looked.image.pixel(100, 100), marker.pixel(100, 100));
        const SourceTileResult drawn = renderSourceTile(request, control, TileStoring::Later, TileLookup::Draw);
        QVERIFY2(drawn.error.isEmpty(), qPrintable(drawn.error));
        QVERIFY(!drawn.diskHit);
        QVERIFY(drawn.image.pixel(100, 100) != marker.pixel(100, 100));
        // With later storing the new image is handed back, one entry for a request without nodes.
        // It replaces the marker in the file once the caller stores it.
        QCOMPARE(drawn.unstored.size(), 1);
    }

    void cancelledJobsFailAndStoreNothing()
    {
        SourceTileRequest request;
        request.source = countries;
        request.z = 3;
        request.x = 6;
        request.y = 3;
        auto cancelled = std::make_shared<SourceTaskControl>();
        cancelled->canceled = true;
        const SourceTileResult result = renderSourceTile(request, cancelled);
        // Cancellation is reported as an error text and not as an empty success, so callers can
        // tell it from a tile with nothing in it.
        QCOMPARE(result.error, QStringLiteral("canceled"));
        QVERIFY(result.image.isNull());
        // No other test stores this address for the unstyled countries, so a row found here could
        // come from the cancelled job alone.
        QVERIFY(loadCachedTile(request).isNull());
    }

    void rasterSourcesGoToTheRasterRenderer()
    {
        // A copy, because the shared source must stay a vector one for the tests that follow. A
        // filled raster map is all it takes to send the request the other way.
        auto raster = std::make_shared<SpatialSource>(*countries);
        raster->raster = { { QStringLiteral("bands"), 1 } };
        SourceTileRequest request;
        request.source = raster;
        // A vector cache dressed as a raster: the raster renderer, not the
        // vector painter, answers, and refuses it.
        const SourceTileResult result = renderSourceTile(request, control);
        QVERIFY2(result.error.startsWith(QStringLiteral("raster_")), qPrintable(result.error));
        QVERIFY(result.image.isNull());
    }

    void overviewDrawsSmallPolygonsAsDots()
    {
        // With a display threshold below the count the tile of the whole
        // world is an overview; every country still leaves a mark.
        SourceTileRequest request;
        // Level, column and row keep their default of 0, so the tile is the whole world.
        request.source = countries;
        request.style = fillStyle(QStringLiteral("#ff0000"));
        // The threshold of 10 lies below the 176 rows.
        request.displayThreshold = 10;
        request.edits.generation = 1;
        const SourceTileResult result = renderSourceTile(request, control);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        // 176 rows, far below the sample limits: still drawn in full.
        QCOMPARE(result.features, countries->count);
        QVERIFY(countAlpha(result.image) > 1000);
    }

    void pointStampMatchesThePainter_data()
    {
        QTest::addColumn<QVariantMap>("symbol");
        QTest::addColumn<bool>("onClear");
        QTest::addColumn<double>("scale");
        QTest::newRow("default marker on a clear tile") << resolvedLayerSymbol({}, 1) << true << 1.0;
        QTest::newRow("default marker over other pixels") << resolvedLayerSymbol({}, 1) << false << 1.0;
        QTest::newRow("small filled circle") << pointStyle(3) << false << 1.0;
        QTest::newRow("large filled circle") << pointStyle(31) << false << 1.0;
        // Tiles drawn for a view zoom above their level (parents among them).
        QTest::newRow("default marker, parent tile") << resolvedLayerSymbol({}, 1) << false << 0.5;
        QTest::newRow("default marker, two levels up") << resolvedLayerSymbol({}, 1) << true << 0.25;
        // Scales follow the rule of symbolScale, 2 to the power of level minus view zoom: 3 - 3.7
        // gives 2^-0.7 = 0.62, and a parent tile one level up gives 0.5.
        QTest::newRow("default marker, zoom 3.7 on level 3") << resolvedLayerSymbol({}, 1) << false
                                                             << std::exp2(-0.7);
        QTest::newRow("large filled circle, zoom 5.3 on level 5") << pointStyle(31) << false << std::exp2(-0.3);
        QTest::newRow("small filled circle, zoom 6.9 on level 6") << pointStyle(3) << true << std::exp2(-0.9);
    }

    void pointStampMatchesThePainter()
    {
        // The stamp put straight into the pixels against QPainter's own
        // drawing of it: random positions, half-pixel ones (which round
        // away from zero on either side of the image's edge) and whole ones,
        // reaching past every edge; any pixel apart fails.
        QFETCH(QVariantMap, symbol);
        QFETCH(bool, onClear);
        QFETCH(double, scale);
        // The symbol is rendered once around the point (0, 0). Its rectangle is then an offset
        // from any point, and shifting it by a position gives the place to draw.
        QPainterPath origin;
        origin.moveTo(0, 0);
        const double reach = symbolPixelExtent(symbol) + 2;
        const SymbolImage symbolImage
            = renderSymbolImage(symbol, origin, QRectF(-reach, -reach, 2 * reach, 2 * reach), scale, false);
        QVERIFY(!symbolImage.image.isNull());
        const QRectF stampRect = symbolImage.rect();
        QImage painted(kTileImageSize, kTileImageSize, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        // A fixed seed repeats the same background and positions in each run, so a failure can be
        // reproduced.
        QRandomGenerator random(55);
        if (!onClear) {
            for (int y = 0; y < painted.height(); ++y) {
                auto *line = reinterpret_cast<quint32 *>(painted.scanLine(y));
                for (int x = 0; x < painted.width(); ++x) {
                    // Each colour channel is drawn from 0 to the pixel's own alpha. A
                    // premultiplied pixel may not exceed it, and blending onto invalid values
                    // would test nothing that occurs in a tile.
                    const quint32 a = random.bounded(256);
                    line[x] = (a << 24) | (random.bounded(a + 1) << 16) | (random.bounded(a + 1) << 8)
                        | random.bounded(a + 1);
                }
            }
        }
        // The copy is taken before anything is drawn, so both images start from the same pixels
        // and then receive the same stamps in the same order.
        QImage stamped = painted.copy();
        QPainter painter(&painted);
        painter.setRenderHint(QPainter::Antialiasing);
        // As a tile's painter: its units are the view's pixels.
        painter.scale(scale, scale);
        QVERIFY(canStampDirectly(painter, painted, symbolImage.image));
        const PointStamp stamp(symbolImage.image, painter.transform());
        // Positions are in view pixels, so the image is kTileImageSize / scale wide: 544 for a
        // scale of 0.5 and 272 pixels. They run from 2 reaches before the edge to 2 past it, so
        // some stamps are cut off and some miss the image.
        const double span = kTileImageSize / scale + 4 * reach;
        for (int i = 0; i < 20000; ++i) {
            QPointF u(random.generateDouble() * span - 2 * reach, random.generateDouble() * span - 2 * reach);
            // One third of the positions is arbitrary, one third lies on half pixels and one third
            // on whole ones. The last two are where a different rounding rule would move a stamp
            // by a full pixel.
            if (i % 3 == 1)
                u = QPointF(std::floor(u.x()) + 0.5, std::floor(u.y()) + 0.5);
            else if (i % 3 == 2)
                u = QPointF(std::floor(u.x()), std::floor(u.y()));
            painter.drawImage(stampRect.translated(u), symbolImage.image);
            stampPoint(stamped, stamp, stampRect.topLeft() + u);
        }
        // The painter must be finished before its image is compared, and before a second one is
        // opened on it.
        painter.end();
        QCOMPARE(stamped, painted);
        // A painter that scales smoothly, rotates or clips is no place for
        // the stamp.
        QPainter other(&painted);
        other.scale(scale, scale);
        other.setRenderHint(QPainter::SmoothPixmapTransform);
        // At scale 1 the image is not resampled, so smooth scaling changes nothing and the stamp
        // may still be used. At every other scale it would alter the pixels.
        QCOMPARE(canStampDirectly(other, painted, symbolImage.image), scale == 1.0);
        other.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Smooth scaling was switched off again just before, so the rotation alone is what gets
        // refused. Resetting the transform below does the same for the clip.
        other.rotate(30);
        QVERIFY(!canStampDirectly(other, painted, symbolImage.image));
        other.resetTransform();
        other.setClipRect(QRect(0, 0, 10, 10));
        QVERIFY(!canStampDirectly(other, painted, symbolImage.image));
    }

    void densePointTilesReadTheSameRowsFromThePointTable()
    {
        // 6,000 places in a small square, some on one spot: one tile holds
        // more rows than a tile reads one by one, so the first one reads the
        // source's point table. Every tile, in full and as an overview
        // sample, equals the one drawn from the features table (the same
        // source taken for a multi-point one, which never has a table).
        const QString path = folder.filePath(QStringLiteral("dense.geojson"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Seeded, so the places are the same each time. Every tenth lies at exactly 10.5,
            // 50.5, which puts 600 points on one spot and makes the order of drawing and the
            // handling of equal positions matter.
            QRandomGenerator random(7);
            QByteArray json = "{\"type\":\"FeatureCollection\",\"features\":[";
            for (int i = 0; i < 6000; ++i) {
                const double lon = i % 10 == 0 ? 10.5 : 10 + random.generateDouble();
                const double lat = i % 10 == 0 ? 50.5 : 50 + random.generateDouble();
                // 17 significant digits bring a double back unchanged from its text, so the loaded
                // points are the ones generated here.
                json += (i ? "," : "") + QByteArray("{\"type\":\"Feature\",\"properties\":{\"n\":")
                    + QByteArray::number(i) + "},\"geometry\":{\"type\":\"Point\",\"coordinates\":["
                    + QByteArray::number(lon, 'g', 17) + ',' + QByteArray::number(lat, 'g', 17) + "]}}";
            }
            file.write(json + "]}");
        }
        const std::shared_ptr<SpatialSource> dense = loadFirst(path, tileFolder());
        QCOMPARE(dense->count, 6000);
        QVERIFY(SourcePointTable::eligible(*dense));
        // A copy with the same key and rows; the flag makes it ineligible for the point table.
        // Both sources therefore lead to one tile file, which is why the file is removed before
        // each of the two renders in the loop.
        auto joined = std::make_shared<SpatialSource>(*dense);
        joined->multiPoint = true;
        QVERIFY(!SourcePointTable::eligible(*joined));
        // Asks for the table without having it built: the last argument is false, and before the
        // first render the answer is null although the source is eligible.
        auto hasTable = [&] {
            tessary::SqliteDatabase db = openSourceDatabase(*dense);
            return SourcePointTable::forSource(*dense, db.get(), nullptr, false) != nullptr;
        };
        QVERIFY(!hasTable());
        const QPointF centre = lonLatToWorld(QPointF(10.5, 50.5));
        for (const int z : { 4, 6, 8, 12 }) {
            // Drawn for its own level, for a view zoomed in between two
            // levels and as the parent of the next level's tiles: the
            // stamps are put straight into the pixels, the rows of the
            // features table go through the painter.
            for (const auto &[threshold, lift] : { std::pair { qint64(100000), -1.0 }, std::pair { qint64(10), -1.0 },
                     std::pair { qint64(100000), 0.6 }, std::pair { qint64(100000), 1.0 },
                     std::pair { qint64(10), 0.3 } }) {
                const QString name = QStringLiteral("z%1, threshold %2, lift %3").arg(z).arg(threshold).arg(lift);
                SourceTileRequest request;
                request.source = dense;
                request.displayThreshold = threshold;
                request.viewZoom = lift < 0 ? -1.0 : z + lift;
                request.z = z;
                request.x = int(centre.x() * (1 << z));
                request.y = int(centre.y() * (1 << z));
                // Both draw: neither finds the other's tile in the file.
                QFile::remove(tileCacheFilePath(request));
                const SourceTileResult fromTable = renderSourceTile(request, control);
                QVERIFY2(fromTable.error.isEmpty(), qPrintable(fromTable.error));
                QFile::remove(tileCacheFilePath(request));
                request.source = joined;
                const SourceTileResult fromRows = renderSourceTile(request, control);
                QVERIFY2(fromRows.error.isEmpty(), qPrintable(fromRows.error));
                // The images must be identical, not merely similar. This covers which rows are
                // chosen, the order they are drawn in and the rounding of each position.
                QVERIFY2(fromTable.image == fromRows.image, qPrintable(name));
                QCOMPARE(fromTable.features, fromRows.features);
                QCOMPARE(fromTable.overview, fromRows.overview);
                QVERIFY2(countAlpha(fromTable.image) > 0, qPrintable(name));
            }
            QVERIFY(hasTable());
        }
        // Over the budget the table goes; the tiles read their rows again.
        const qint64 budget = SourcePointTable::budgetBytes();
        // The budget is shared static state. It is saved and put back because any later use of a
        // point table in this process would otherwise start with a budget of 0.
        SourcePointTable::setBudgetBytes(0);
        QVERIFY(!hasTable());
        SourcePointTable::setBudgetBytes(budget);
    }

    void overviewPointRowsLeaveTheCornerEmpty()
    {
        // A point row drawn with its own symbol in an overview tile: only
        // its marker, nothing at the image's corner, however many rows.
        QImage image(kTileImageSize, kTileImageSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        DisplayProjection projection;
        QVERIFY(projection.setCrs(QStringLiteral("EPSG:3857"), false));
        SourceTileCanvas canvas;
        canvas.painter = &painter;
        canvas.projection = &projection;
        canvas.type = 1;
        // One world is 256 pixels wide, as at level 0. The point at 0.5, 0.5 then lands at 128
        // plus the margin of 8, the pixel (136, 136) checked below.
        canvas.pixelsPerWorld = 256;
        canvas.overview = true;
        SourceGeometry geometry;
        geometry.parts = { { QPointF(0.5, 0.5) } };
        // The same row is painted three times on one canvas, so state left behind by one call
        // would show in the next. The canvas counts every call as a feature.
        for (int i = 0; i < 3; ++i)
            QVERIFY(paintSourceFeature(canvas, geometry, resolvedLayerSymbol({}, 1)));
        painter.end();
        QCOMPARE(canvas.features, 3);
        QVERIFY(qAlpha(image.pixel(136, 136)) > 0);
        for (int x = 0; x < 16; ++x) {
            for (int y = 0; y < 16; ++y)
                QCOMPARE(qAlpha(image.pixel(x, y)), 0);
        }
    }
};

// Creates the application object the image and painting classes may need and runs the slots. The
// test class is declared in this source file, so its moc code is included below it.
QTEST_MAIN(SourceTileRenderTest)
#include "tst_sourcetilerender.moc"
