// The source label placement on real source caches loaded through the
// document: the 2-pixel gap, the topmost layer first, cached images not
// counted as rendered, the memory limit, Chinese names, and the label pass of
// a source tile scene showing them.

#include "documenttestaccess.h"
#include "maps/crs/displayprojection.h"
#include "sourcejobfixture.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/labels/labellayout.h"
#include "spatial/labels/labelsettings.h"
#include "spatial/render/sourcelabelrender.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <cmath>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

constexpr double kPixelsPerWorld = 100000.0;

struct NamedPoint
{
    QString name;
    // Degrees, with longitude in x and latitude in y, the order GeoJSON coordinates take.
    QPointF lonLat;
};

// Returns the path so that a call can be nested in load, or an empty string when the file cannot
// be opened. Names go into the JSON text unescaped, so they must hold no quotes, backslashes or %n
// markers.
QString writePoints(const QString &path, const QList<NamedPoint> &points)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray json = "{\"type\":\"FeatureCollection\",\"features\":[";
    for (qsizetype i = 0; i < points.size(); ++i) {
        // Seventeen significant digits bring back the same double when the file is read, which
        // keeps pixel gaps and the 1e-9 position check in topmostLayerFirst exact.
        json += (i ? "," : "")
            + QStringLiteral("{\"type\":\"Feature\",\"properties\":{\"label\":\"%1\"},"
                             "\"geometry\":{\"type\":\"Point\",\"coordinates\":[%2,%3]}}")
                  .arg(points[i].name)
                  .arg(points[i].lonLat.x(), 0, 'g', 17)
                  .arg(points[i].lonLat.y(), 0, 'g', 17)
                  .toUtf8();
    }
    json += "]}";
    file.write(json);
    return path;
}

// The field names the "label" property that writePoints writes. Tests give the same map to
// layoutLabel and to the loaded layer, so a size measured beforehand holds for the rendered label
// too.
QVariantMap labelSettings(double size = 14.0)
{
    QVariantMap labels = defaultLabelSettings();
    labels.insert(QStringLiteral("enabled"), true);
    labels.insert(QStringLiteral("field"), QStringLiteral("attr:label"));
    labels.insert(QStringLiteral("size"), size);
    return labels;
}

// The longitude `pixels` label pixels east of `lon`.
double eastBy(double lon, double pixels)
{
    // Web Mercator x is linear in longitude, so this holds at any latitude: 300 pixels are 300 /
    // 100000 * 360 = 1.08 degrees.
    return lon + pixels / kPixelsPerWorld * 360.0;
}

// Each load appends one layer, and the order of loading is the stacking order: the layer loaded
// last is the topmost in the request.
struct LabelFixture
{
    SpatialDocument document;
    QList<SpatialNode> layers;

    bool load(const QString &path, const QVariantMap &labels)
    {
        const QString layerId = loadSource(document, path);
        if (layerId.isEmpty())
            return false;
        for (const SpatialNode &layer : document.sourceLayerNodes(false)) {
            if (layer.id == layerId) {
                // The label settings go on a copy that only the request sees; the document's own
                // node keeps its settings.
                SpatialNode copy = layer;
                copy.labels = labels;
                layers.append(copy);
                return true;
            }
        }
        return false;
    }

    SourceLabelRequest request(const QPointF &centreLonLat, bool maximumZoom = false) const
    {
        SourceLabelRequest request;
        request.nodes = layers;
        request.crs = QStringLiteral("EPSG:3857");
        const QPointF centre = lonLatToWorld(centreLonLat);
        // A square of 0.01 world units is 1000 by 1000 pixels at this scale, so points up to 500
        // pixels from the centre along either axis lie inside it.
        request.worldRect = QRectF(centre - QPointF(0.005, 0.005), QSizeF(0.01, 0.01));
        request.pixelsPerWorld = kPixelsPerWorld;
        request.scaleDenominator = 1000.0;
        request.atMaximumZoom = maximumZoom;
        return request;
    }
};

// The logical width of a label's box.
double labelWidth(const QString &text, const QVariantMap &labels)
{
    const LabelLayout layout = layoutLabel(labels, { text }, 1.0);
    return layout.imageSize.width();
}

} // namespace

class SourceLabelsTest : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    tessary::test::TempFolder data;

private slots:
    void initTestCase() { environment.isolate(); }
    // Qt Test runs this after each test function and each data row, when the fixture local to that
    // test is already destroyed.
    void cleanup() { settleSourceWork(); }

    // Two labels side by side: a 1-pixel gap is refused, a 3-pixel gap is
    // kept, and at the highest zoom both are kept whatever the gap.
    void gapBetweenLabels_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<bool>("maximumZoom");
        QTest::addColumn<int>("placed");
        // The rows stand one pixel to either side of the 2-pixel limit, so a small rounding
        // difference cannot change the outcome.
        QTest::newRow("1 px") << 1.0 << false << 1;
        QTest::newRow("3 px") << 3.0 << false << 2;
        QTest::newRow("1 px at the highest zoom") << 1.0 << true << 2;
    }
    void gapBetweenLabels()
    {
        QFETCH(double, gap);
        QFETCH(bool, maximumZoom);
        QFETCH(int, placed);
        const QVariantMap labels = labelSettings();
        // The width depends on the fonts of the machine, so it is measured rather than written
        // down.
        const double width = labelWidth(QStringLiteral("ABCD"), labels);
        QVERIFY(width > 10);
        LabelFixture f;
        // Each row gets a file of its own: gap10, gap30 and gap11.
        const QString name = QStringLiteral("gap%1%2.geojson").arg(int(gap)).arg(maximumZoom);
        // Both boxes have the same width, so moving the second point by width + gap leaves exactly
        // the gap between them, wherever the box sits relative to its point.
        QVERIFY(f.load(writePoints(data.filePath(name),
                           { { QStringLiteral("ABCD"), { 10.0, 10.0 } },
                               { QStringLiteral("ABCD"), { eastBy(10.0, width + gap), 10.0 } } }),
            labels));
        const SourceLabelResult result
            = renderSourceLabels(f.request({ 10.0, 10.0 }, maximumZoom), std::make_shared<SourceTaskControl>());
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.candidates, 2);
        QCOMPARE(result.labels.size(), placed);
        // Equal texts share one image, and an earlier row may have left it cached, so zero is as
        // valid as one.
        QVERIFY(result.rasterized <= 1);
    }

    // The topmost layer (the last node) places its label first; the one
    // below at the same place is refused.
    void topmostLayerFirst()
    {
        const QVariantMap labels = labelSettings();
        LabelFixture f;
        // Loaded first, so it lies below the layer of the next call.
        QVERIFY(f.load(writePoints(data.filePath(QStringLiteral("below.geojson")), { { QStringLiteral("下层"), { 20.0, 0.0 } } }), labels));
        QVERIFY(f.load(writePoints(data.filePath(QStringLiteral("above.geojson")),
                           { { QStringLiteral("上层"), { eastBy(20.0, 3), 0.0 } } }),
            labels));
        const SourceLabelResult result = renderSourceLabels(f.request({ 20.0, 0.0 }), std::make_shared<SourceTaskControl>());
        QCOMPARE(result.labels.size(), 1);
        // The points are 3 pixels, or 0.00003 world units, apart: close enough for the labels to
        // collide, yet far beyond the tolerance, so the position tells which layer won.
        QVERIFY(std::abs(result.labels.first().worldPosition.x() - lonLatToWorld({ eastBy(20.0, 3), 0.0 }).x()) < 1e-9);
    }

    // Equal texts share one image: it is rendered once, and a second job
    // renders none; Chinese names come out as images with ink.
    void cachedImagesAreNotRenderedAgain()
    {
        const QVariantMap labels = labelSettings();
        LabelFixture f;
        // The outer points lie 300 pixels from the centre, inside the 500-pixel half width of the
        // request. Three labels carry two distinct texts, hence at most two renderings.
        QVERIFY(f.load(writePoints(data.filePath(QStringLiteral("cache.geojson")),
                           { { QStringLiteral("北京"), { 30.0, 0.0 } }, { QStringLiteral("北京"), { eastBy(30.0, 300), 0.0 } },
                               { QStringLiteral("上海"), { eastBy(30.0, -300), 0.0 } } }),
            labels));
        const SourceLabelRequest request = f.request({ 30.0, 0.0 });
        const SourceLabelResult first = renderSourceLabels(request, std::make_shared<SourceTaskControl>());
        QCOMPARE(first.labels.size(), 3);
        QVERIFY(first.rasterized <= 2);
        const SourceLabelResult second = renderSourceLabels(request, std::make_shared<SourceTaskControl>());
        QCOMPARE(second.labels.size(), 3);
        QCOMPARE(second.rasterized, 0);
        QCOMPARE(first.labels.first().key.size(), 64);
        int ink = 0;
        const QImage image = first.labels.first().image;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ink += qAlpha(image.pixel(x, y)) > 128;
        }
        QVERIFY(ink > 20);
    }

    // The Chinese country names of @surbowl/world-geo-json-zh (without
    // Antarctica, which reaches past the Web Mercator limit) come out as
    // label images with ink over East Asia; one of them is China's, placed
    // inside China and as large as the layout of its name.
    void chineseCountryNames()
    {
        const QString world = tessary::test::npmDataFile(QStringLiteral("@surbowl/world-geo-json-zh/world.zh.json"));
        if (!QFile::exists(world))
            QSKIP("@surbowl/world-geo-json-zh is missing (tools/install-deps.sh installs it)");
        const QString path = data.filePath(QStringLiteral("world-zh.geojson"));
        QProcess ogr2ogr;
        // ogr2ogr takes the destination before the source.
        ogr2ogr.start(QStringLiteral("ogr2ogr"), { QStringLiteral("-f"), QStringLiteral("GeoJSON"), path, world,
                                                     QStringLiteral("-where"), QStringLiteral("iso_a3 <> 'ATA'") });
        // Also false when the program could not be started.
        QVERIFY(ogr2ogr.waitForFinished(60000));
        QCOMPARE(ogr2ogr.exitCode(), 0);
        QVariantMap labels = labelSettings();
        labels.insert(QStringLiteral("field"), QStringLiteral("attr:name"));
        LabelFixture f;
        QVERIFY(f.load(path, labels));
        SourceLabelRequest request = f.request({ 105.0, 35.0 });
        // At the fixture's scale the 90 degrees of longitude below would span 25000 pixels; here
        // they span 90 / 360 * 4096 = 1024.
        request.pixelsPerWorld = 4096.0;
        // The corners are north-west and south-east; normalized() gives a positive size whichever
        // way world y runs.
        request.worldRect = QRectF(lonLatToWorld({ 60.0, 55.0 }), lonLatToWorld({ 150.0, 0.0 })).normalized();
        const SourceLabelResult result = renderSourceLabels(request, std::make_shared<SourceTaskControl>());
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY2(result.labels.size() >= 5, qPrintable(QString::number(result.labels.size())));
        // China's label is recognised by its size together with its position, since another
        // two-character name could have the same size.
        const QSizeF china = layoutLabel(labels, { QStringLiteral("中国") }, 1.0).imageSize;
        const QRectF chinaBox = QRectF(lonLatToWorld({ 73.0, 54.0 }), lonLatToWorld({ 135.0, 18.0 })).normalized();
        bool chinaFound = false;
        for (const SourceLabelItem &label : result.labels) {
            int ink = 0;
            for (int y = 0; y < label.image.height(); ++y) {
                for (int x = 0; x < label.image.width(); ++x)
                    ink += qAlpha(label.image.pixel(x, y)) > 128;
            }
            QVERIFY(ink > 20);
            // Once true it stays true, while the loop goes on to check the ink of the remaining
            // labels.
            chinaFound = chinaFound
                || (label.image.deviceIndependentSize() == china && chinaBox.contains(label.worldPosition));
        }
        QVERIFY(chinaFound);
    }

    // Large labels at the highest zoom stop at the image budget.
    void memoryLimit()
    {
        const QVariantMap labels = labelSettings(200.0);
        QList<NamedPoint> points;
        // The texts differ so that no image is shared, and all points coincide, which the highest
        // zoom allows; only the budget can then keep labels out.
        for (int i = 0; i < 40; ++i)
            points.append({ QStringLiteral("很大的标注%1").arg(i), { 40.0, 0.0 } });
        LabelFixture f;
        QVERIFY(f.load(writePoints(data.filePath(QStringLiteral("memory.geojson")), points), labels));
        const SourceLabelResult result
            = renderSourceLabels(f.request({ 40.0, 0.0 }, true), std::make_shared<SourceTaskControl>());
        QVERIFY(result.memoryLimited);
        QVERIFY(result.labels.size() > 0);
        QVERIFY(result.labels.size() < 40);
        qint64 bytes = 0;
        // Counts 80 bytes for each label on top of its pixels; the total must stay within 32 MiB.
        for (const SourceLabelItem &item : result.labels)
            bytes += item.image.sizeInBytes() + 80;
        QVERIFY(bytes <= 33554432);
    }

    void canceledJobPlacesNothing()
    {
        LabelFixture f;
        QVERIFY(f.load(writePoints(data.filePath(QStringLiteral("cancel.geojson")), { { QStringLiteral("A"), { 50.0, 0.0 } } }),
            labelSettings()));
        auto control = std::make_shared<SourceTaskControl>();
        // Set before the call, so this covers a job canceled from the start, not one stopped
        // midway.
        control->canceled = true;
        QVERIFY(renderSourceLabels(f.request({ 50.0, 0.0 }), control).labels.isEmpty());
    }
};

// Supplies main with the Qt application object that text layout needs; the .moc include follows
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(SourceLabelsTest)
#include "tst_sourcelabels.moc"
