/*
 * Checks what a label says, at which scales it shows and where it is anchored. Small cases worked
 * out by hand come first; the label points are then compared with OGR on real country polygons and
 * rail lines. For that, ogr2ogr turns the data into GeoJSON, the C++ functions compute the points,
 * and a short Python script that reads JSON from standard input gives OGR's own answers. Requests
 * and answers are matched by position alone, so both sides must keep the same order. Those
 * comparisons need ogr2ogr and a system Python with the osgeo module.
 */
#include "programrunner.h"
#include "spatial/core/sourceedits.h"
#include "spatial/labels/labelsettings.h"
#include "spatial/labels/labeltext.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;

namespace {

// Default labels are switched off, so without this the visibility checks would fail for that
// reason alone.
QVariantMap enabledSettings()
{
    QVariantMap settings = defaultLabelSettings();
    settings.insert(u"enabled"_s, true);
    return settings;
}

// Reads the first two numbers of each position; a height, if there is one, is ignored.
QList<QPointF> pointsOf(const QJsonArray &ring)
{
    QList<QPointF> points;
    for (const QJsonValue &value : ring)
        points.append(QPointF(value.toArray().at(0).toDouble(), value.toArray().at(1).toDouble()));
    return points;
}

// Every polygon of a GeoJSON document as its rings, with the feature's index.
struct PolygonPart
{
    // Position of the feature in the document. ogrWithin uses it to pick the geometry to test
    // against, so it counts features and not polygons: all parts of one country share it.
    int feature;
    QString name;
    // The outer ring comes first, as in GeoJSON, followed by any holes.
    QList<QPolygonF> rings;
};

QList<PolygonPart> polygonParts(const QByteArray &geojson, const QString &nameKey)
{
    QList<PolygonPart> parts;
    const QJsonArray features = QJsonDocument::fromJson(geojson).object().value(u"features"_s).toArray();
    for (int i = 0; i < features.size(); ++i) {
        const QJsonObject feature = features.at(i).toObject();
        const QJsonObject geometry = feature.value(u"geometry"_s).toObject();
        QJsonArray polygons = geometry.value(u"coordinates"_s).toArray();
        // A Polygon's coordinates are nested one level less than a MultiPolygon's. Putting them
        // into an array of one lets the loop below treat both alike.
        if (geometry.value(u"type"_s).toString() == u"Polygon"_s)
            polygons = QJsonArray { polygons };
        for (const QJsonValue &polygon : std::as_const(polygons)) {
            PolygonPart part { i, feature.value(u"properties"_s).toObject().value(nameKey).toString(), {} };
            for (const QJsonValue &ring : polygon.toArray())
                part.rings.append(QPolygonF(pointsOf(ring.toArray())));
            parts.append(part);
        }
    }
    return parts;
}

QRectF ringBounds(const QPolygonF &ring)
{
    return ring.boundingRect();
}

// Asks OGR, through its Python binding, for each [feature, x, y] whether the
// point lies within that feature's geometry.
QList<bool> ogrWithin(const QString &path, const QJsonArray &points)
{
    QProcess python;
    // The script loads all geometries in layer order, which has to be the feature order of the
    // GeoJSON. Each geometry is cloned because the reference belongs to its feature and would not
    // outlive it. A point on the boundary is not "within" for OGR, so a distance below 1e-9 also
    // counts as inside.
    python.start(u"/usr/bin/python3"_s,
        { u"-c"_s,
            u"import json,sys\n"
            "from osgeo import ogr\n"
            "source = ogr.Open(sys.argv[1])\n"
            "layer = source.GetLayer(0)\n"
            "features = [f.GetGeometryRef().Clone() for f in layer]\n"
            "for i, x, y in json.load(sys.stdin):\n"
            "    point = ogr.Geometry(ogr.wkbPoint); point.AddPoint_2D(x, y)\n"
            "    inside = point.Within(features[i]) or point.Distance(features[i].Boundary()) < 1e-9\n"
            "    print(1 if inside else 0)\n"_s,
            path });
    python.waitForStarted();
    python.write(QJsonDocument(points).toJson(QJsonDocument::Compact));
    // json.load reads until the end of its input, so the script would wait forever if the channel
    // stayed open.
    python.closeWriteChannel();
    // Waits up to two minutes. The result is not looked at here: a script that fails or runs out
    // of time gives fewer answers, and the caller notices by comparing the counts.
    python.waitForFinished(120000);
    QList<bool> answers;
    for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            answers.append(line.trimmed() == "1");
    }
    return answers;
}

} // namespace

class TestLabelText : public QObject
{
    Q_OBJECT

private slots:
    void scaleVisibility()
    {
        QVariantMap settings = enabledSettings();
        // The scale range is not applied until scaleEnabled is set, so even one to a billion is
        // visible.
        QVERIFY(labelVisibleAtScale(settings, 1e9));
        settings.insert(u"scaleEnabled"_s, true);
        // Both ends of the range, 500 and 50000, are included. Zero and negative scales count as
        // visible too, whereas NaN, in the next loop, hides the label.
        for (const double scale : { 500.0, 50000.0, 0.0, -3.0 })
            QVERIFY2(labelVisibleAtScale(settings, scale), qPrintable(QString::number(scale)));
        for (const double scale : { 499.0, 50001.0, qQNaN() })
            QVERIFY2(!labelVisibleAtScale(settings, scale), qPrintable(QString::number(scale)));
        settings.insert(u"enabled"_s, false);
        QVERIFY(!labelVisibleAtScale(settings, 1000));
        // A record without any settings counts as switched off.
        QVERIFY(!labelVisibleAtScale({}, 1000));

        SpatialNode layer;
        layer.labels = defaultLabelSettings();
        // The layer's own labels are off, so what follows depends on the edits alone. One changed
        // feature with labels switched on makes the layer visible.
        QVERIFY(!layerLabelsVisibleAtScale(layer, 1000));
        auto edits = std::make_shared<SourceEdits>();
        SpatialNode changed;
        changed.labels = enabledSettings();
        edits->changes.insert(7, changed);
        layer.edits = edits;
        QVERIFY(layerLabelsVisibleAtScale(layer, 1000));
        // The change for feature 7 is still stored, but a removed feature no longer counts. The
        // layer shares the edits object through its pointer, so it sees this insertion at once.
        edits->removed.insert(7);
        QVERIFY(!layerLabelsVisibleAtScale(layer, 1000));
    }

    void composedText_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("error");
        QTest::newRow("field id") << QVariantMap { { u"field"_s, u"id"_s } } << QStringList { u"5"_s } << QString();
        // A missing attribute and a null one both give one empty line and no error.
        QTest::newRow("missing attribute")
            << QVariantMap { { u"field"_s, u"attr:NONE"_s } } << QStringList { QString() } << QString();
        QTest::newRow("null attribute") << QVariantMap { { u"field"_s, u"attr:EMPTY"_s } } << QStringList { QString() }
                                        << QString();
        // The text is cut at 512 UTF-16 units. That would fall between the two halves of the wave
        // character at positions 511 and 512, so the whole character goes and 511 letters remain.
        QTest::newRow("long text cut") << QVariantMap { { u"field"_s, u"attr:LONG"_s } }
                                       << QStringList { QString(511, u'x') } << QString();
        // The layout decides how many regions are used: "three" takes the first three of six and
        // ignores the others.
        QTest::newRow("three of six") << QVariantMap { { u"source"_s, u"expression"_s }, { u"layout"_s, u"three"_s },
            { u"regions"_s, QStringList { u"'a'"_s, u"'b'"_s, u"'c'"_s, u"'d'"_s, u"'e'"_s, u"'f'"_s } } }
                                      << QStringList { u"a"_s, u"b"_s, u"c"_s } << QString();
        // The id is 5 and the result is "51", not 6: here the plus sign joins texts. A list gives
        // as many lines as it has entries.
        QTest::newRow("list of two") << QVariantMap { { u"source"_s, u"expression"_s }, { u"layout"_s, u"list"_s },
            { u"regions"_s, QStringList { u"[id] + 1"_s, u"[attr:KVR_NAME]"_s } } }
                                     << QStringList { u"51"_s, u"长江"_s } << QString();
        // Empty regions keep their place in the result, because the position in the list tells the
        // layout which slot a text belongs to.
        QTest::newRow("four with empties") << QVariantMap { { u"source"_s, u"expression"_s },
            { u"layout"_s, u"four"_s }, { u"regions"_s, QStringList { u"'a'"_s, u""_s, u"'c'"_s, u""_s } } }
                                           << QStringList { u"a"_s, QString(), u"c"_s, QString() } << QString();
        // An error in one region discards the whole label, including the "a" already worked out
        // for the first.
        QTest::newRow("error in second") << QVariantMap { { u"source"_s, u"expression"_s }, { u"layout"_s, u"two"_s },
            { u"regions"_s, QStringList { u"'a'"_s, u"1/0"_s, u""_s, u""_s } } }
                                         << QStringList() << u"不能除以 0"_s;
    }

    void composedText()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QStringList, lines);
        QFETCH(QString, error);
        SpatialNode feature;
        // This is the value that the "id" field and [id] in an expression give.
        feature.creationId = 5;
        // 511 letters and a character outside the BMP across the cut at 512.
        feature.attributes = { { u"KVR_NAME"_s, u"长江"_s }, { u"EMPTY"_s, QVariant::fromValue(nullptr) },
            { u"LONG"_s, QString(511, u'x') + u"\U0001F30A"_s + QString(88, u'y') } };
        QVariantMap settings = enabledSettings();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            settings.insert(it.key(), it.value());
        QString message;
        QCOMPARE(composeLabelText(settings, feature, message), lines);
        QCOMPARE(message, error);
    }

    void anchors()
    {
        // For lines the anchor lies halfway along the length and not at the middle vertex.
        QCOMPARE(labelAnchorPoint(3, { { 0, 0 }, { 10, 0 } }), QPointF(5, 0));
        // Total 4 + 20 = 24: half way is 8 into the second segment.
        QCOMPARE(labelAnchorPoint(4, { { 0, 0 }, { 4, 0 }, { 4, 20 } }), QPointF(4, 8));
        // A line without length has no halfway point to calculate; its position is returned
        // instead of a division by zero.
        QCOMPARE(labelAnchorPoint(3, { { 2, 2 }, { 2, 2 } }), QPointF(2, 2));
        // Kind 1 takes the first point, and an empty list gives the "no anchor" value that
        // isNoLabelAnchor recognises.
        QCOMPARE(labelAnchorPoint(1, { { 7, 8 }, { 9, 9 } }), QPointF(7, 8));
        QVERIFY(isNoLabelAnchor(labelAnchorPoint(1, {})));

        // A U opening upwards: the centre of its bounds is in the gap.
        const QList<QPointF> u { { 0, 0 }, { 2, 0 }, { 2, 6.5 }, { 8, 6.5 }, { 8, 0 }, { 10, 0 }, { 10, 10 },
            { 0, 10 } };
        // The bounds run from 0 to 10 both ways, so their centre is (5, 5), between the arms,
        // which span x from 0 to 2 and from 8 to 10 below y = 6.5.
        const QPointF inside = labelAnchorPoint(5, u);
        QVERIFY(QPolygonF(u).containsPoint(inside, Qt::OddEvenFill));
        // 5 tenths: two 2-wide arms; 7 tenths is the first line across the
        // top, 10 wide, which the later ones only equal.
        QCOMPARE(inside, QPointF(5, 7));

        const QRectF view(0, 0, 100, 100);
        QVERIFY(isNoLabelAnchor(visibleLabelAnchor(5, { { 200, 200 }, { 300, 200 }, { 300, 300 } }, view)));
        QVERIFY(isNoLabelAnchor(visibleLabelAnchor(3, { { -10, -10 }, { -20, 50 } }, view)));
        // A single point makes no segment, so there is no line anchor although the point lies
        // inside the view.
        QVERIFY(isNoLabelAnchor(visibleLabelAnchor(3, { { 50, 50 } }, view)));
        // Leaves and re-enters: the longer visible piece wins.
        QCOMPARE(visibleLabelAnchor(3, { { 40, 80 }, { 150, 80 }, { 150, 50 }, { 10, 50 } }, view), QPointF(55, 50));
        // For points the first one inside the view is taken. (-1, 5) lies outside, and (100, 100)
        // on the corner counts as inside, so it wins over the later (5, 5).
        QCOMPARE(visibleLabelAnchor(1, { { -1, 5 }, { 100, 100 }, { 5, 5 } }, view), QPointF(100, 100));
        // The callback asks whether to stop. When it answers yes the search ends without an
        // anchor, although this polygon has one in this view.
        QVERIFY(isNoLabelAnchor(polygonLabelPoint({ QPolygonF(u) }, view, [] { return true; })));
        // A view without width shows nothing, so there is no anchor.
        QVERIFY(isNoLabelAnchor(visibleLabelAnchor(5, u, QRectF(0, 0, 0, 10))));
    }

    // The countries of Natural Earth and Chinese-named countries: every
    // polygon's label point lies within it, as OGR sees it.
    void polygonPointsInsideRealCountries_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("nameKey");
        QTest::newRow("natural earth") << tessary::test::naturalEarthShapefile(u"naturalearth_lowres"_s) << u"name"_s;
        QTest::newRow("chinese names") << tessary::test::testDataDir() + u"/labels/chinese-countries.geojson"_s
                                       << u"name"_s;
    }

    void polygonPointsInsideRealCountries()
    {
        QFETCH(QString, path);
        QFETCH(QString, nameKey);
        QString error;
        const QByteArray geojson
            = tessary::test::toolOutput(u"ogr2ogr"_s, { u"-f"_s, u"GeoJSON"_s, u"/vsistdout/"_s, path }, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QList<PolygonPart> parts = polygonParts(geojson, nameKey);
        QVERIFY(parts.size() > 12);
        QJsonArray points;
        QStringList names;
        for (const PolygonPart &part : parts) {
            // The view is the bounds of the outer ring itself, so nothing is clipped away and the
            // point depends on the shape alone. The empty callback means that the search is never
            // interrupted.
            const QPointF point = polygonLabelPoint(part.rings, ringBounds(part.rings.first()), {});
            QVERIFY2(!isNoLabelAnchor(point), qPrintable(part.name));
            points.append(QJsonArray { part.feature, point.x(), point.y() });
            names.append(part.name);
        }
        const QList<bool> within = ogrWithin(path, points);
        // This comes before the loop, so a script that stopped early fails the test instead of
        // leaving polygons unchecked.
        QCOMPARE(within.size(), names.size());
        for (qsizetype i = 0; i < within.size(); ++i)
            QVERIFY2(within.at(i), qPrintable(names.at(i)));
    }

    // The CTA rail lines in a view that cuts them: the anchor is the middle
    // of the longest visible piece of a segment, as OGR intersects them.
    void visibleAnchorsOnRailLines()
    {
        QString error;
        const QByteArray geojson = tessary::test::toolOutput(u"ogr2ogr"_s,
            { u"-f"_s, u"GeoJSON"_s, u"-dim"_s, u"XY"_s, u"/vsistdout/"_s, tessary::test::ctaRailLinesKml() }, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QJsonArray features = QJsonDocument::fromJson(geojson).object().value(u"features"_s).toArray();
        QList<QList<QPointF>> lines;
        for (const QJsonValue &feature : features) {
            const QJsonObject geometry = feature.toObject().value(u"geometry"_s).toObject();
            QJsonArray parts = geometry.value(u"coordinates"_s).toArray();
            // A LineString's coordinates are a single line and a MultiLineString's a list of them,
            // so the single line is wrapped to fit the loop.
            if (geometry.value(u"type"_s).toString() == u"LineString"_s)
                parts = QJsonArray { parts };
            for (const QJsonValue &part : std::as_const(parts))
                lines.append(pointsOf(part.toArray()));
        }
        QVERIFY(lines.size() >= 5);
        // The same rectangle is written out as a polygon in the Python script below; the two must
        // be changed together.
        const QRectF view(QPointF(-87.70, 41.90), QPointF(-87.64, 41.95));
        QJsonArray request;
        QList<QPointF> anchors;
        for (const QList<QPointF> &line : std::as_const(lines)) {
            anchors.append(visibleLabelAnchor(3, line, view));
            QJsonArray coordinates;
            for (const QPointF &point : line)
                coordinates.append(QJsonArray { point.x(), point.y() });
            request.append(coordinates);
        }
        QProcess python;
        // Cuts each segment with the view and keeps the longest piece. Segments that only touch
        // the view in a point are skipped, and of equally long pieces the first stays. It prints
        // one answer per line, "none" if nothing is visible, with twelve decimals so that rounding
        // stays well below the tolerance of 1e-9.
        python.start(u"/usr/bin/python3"_s,
            { u"-c"_s,
                u"import json,sys\n"
                "from osgeo import ogr\n"
                "view = ogr.CreateGeometryFromWkt("
                "'POLYGON((-87.70 41.90,-87.64 41.90,-87.64 41.95,-87.70 41.95,-87.70 41.90))')\n"
                "for line in json.load(sys.stdin):\n"
                "    best = None\n"
                "    for a, b in zip(line, line[1:]):\n"
                "        seg = ogr.Geometry(ogr.wkbLineString); seg.AddPoint_2D(*a); seg.AddPoint_2D(*b)\n"
                "        piece = seg.Intersection(view)\n"
                "        if piece is None or piece.IsEmpty(): continue\n"
                "        if ogr.GT_Flatten(piece.GetGeometryType()) != ogr.wkbLineString: continue\n"
                "        if best is None or piece.Length() > best.Length(): best = piece\n"
                "    if best is None: print('none'); continue\n"
                "    (x0, y0), (x1, y1) = best.GetPoint_2D(0), best.GetPoint_2D(1)\n"
                "    print('%.12f %.12f' % ((x0 + x1) / 2, (y0 + y1) / 2))\n"_s });
        python.waitForStarted();
        python.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(60000));
        // The output ends with a line break; without trimming, the split would add an empty last
        // answer and the counts would differ.
        const QList<QByteArray> answers = python.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(answers.size(), anchors.size());
        int visible = 0;
        for (qsizetype i = 0; i < answers.size(); ++i) {
            if (answers.at(i) == "none") {
                QVERIFY(isNoLabelAnchor(anchors.at(i)));
                continue;
            }
            ++visible;
            const QList<QByteArray> xy = answers.at(i).split(' ');
            QVERIFY2(std::abs(anchors.at(i).x() - xy.at(0).toDouble()) < 1e-9, answers.at(i).constData());
            QVERIFY2(std::abs(anchors.at(i).y() - xy.at(1).toDouble()) < 1e-9, answers.at(i).constData());
        }
        // If every line missed the view, all answers would be "none" and the coordinates would
        // never be compared.
        QVERIFY(visible >= 2);
    }
};

// Text and anchor points need no fonts or windows, so no graphical application is started.
QTEST_GUILESS_MAIN(TestLabelText)
#include "tst_labeltext.moc"
