#include "../document/sourcejobfixture.h"
#include "maps/canvas/mapcanvas.h"
#include "spatial/drawing/drawingsnapper.h"

#include <QRegularExpression>
#include <QtTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

// Snapping onto a loaded Natural Earth layer, whose features live only in
// the source cache: the candidate job collects them, and the snapped vertex
// is the one ogrinfo reads from the file.
class TestSourceSnapping : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { environment.isolate(); }
    void snapsOntoACachedVertex();

private:
    SourceJobEnvironment environment;
};

void TestSourceSnapping::snapsOntoACachedVertex()
{
    const QString path = tessary::test::naturalEarthShapefile(u"naturalearth_cities"_qs);
    const QByteArray out = runTool(
        u"ogrinfo"_qs, { u"-ro"_qs, u"-q"_qs, path, u"naturalearth_cities"_qs, u"-where"_qs, u"name='Beijing'"_qs });
    const QRegularExpressionMatch match
        = QRegularExpression(u"POINT \\(([-\\d.]+) ([-\\d.]+)\\)"_qs).match(QString::fromUtf8(out));
    QVERIFY(match.hasMatch());
    const QPointF beijing(match.captured(1).toDouble(), match.captured(2).toDouble());

    SpatialDocument document;
    const QString layer = loadSource(document, path);
    QVERIFY(!layer.isEmpty());

    MapCanvas canvas;
    canvas.setSize({ 800, 600 });
    canvas.setCamera({ { u"longitude"_qs, beijing.x() }, { u"latitude"_qs, beijing.y() }, { u"zoom"_qs, 8.0 } });
    DrawingSnapper snapper;
    snapper.setDocument(&document);
    snapper.setMapCanvas(&canvas);
    const QPointF centre = canvas.positionForCoordinate(beijing);
    snapper.updateAt(centre.x() + 4, centre.y() - 3);
    // The first update starts the job; its landing re-evaluates the pointer.
    QTRY_COMPARE(snapper.result().value(u"kind"_qs).toString(), u"vertex"_qs);
    const QVariantMap result = snapper.result();
    QVERIFY(result.value(u"featureId"_qs).toString().startsWith(layer + u"/source/"_qs));
    const QVariantList coordinate = result.value(u"coordinate"_qs).toList();
    QVERIFY2(std::abs(coordinate.value(0).toDouble() - beijing.x()) < 1e-9
            && std::abs(coordinate.value(1).toDouble() - beijing.y()) < 1e-9,
        qPrintable(u"%1 %2"_qs.arg(coordinate.value(0).toDouble(), 0, 'g', 17)
                       .arg(coordinate.value(1).toDouble(), 0, 'g', 17)));

    // Panning discards the candidates; away from every city nothing snaps.
    canvas.setCamera({ { u"longitude"_qs, -150.0 }, { u"latitude"_qs, -50.0 }, { u"zoom"_qs, 8.0 } });
    snapper.updateAt(400, 300);
    QTest::qWait(200);
    QCOMPARE(snapper.result().value(u"kind"_qs).toString(), QString());
    settleSourceWork();
}

QTEST_MAIN(TestSourceSnapping)
#include "tst_sourcesnapping.moc"
