#include "canvastilefixture.h"
#include "canvaswindow.h"

#include <QtTest>
#include <algorithm>

namespace {

// Share of the pixels of `image` within a few steps of `argb`.
double shareOf(const QImage &image, quint32 argb)
{
    const QColor wanted = QColor::fromRgba(argb);
    qint64 hits = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - wanted.red()) <= 6 && std::abs(c.green() - wanted.green()) <= 6
                && std::abs(c.blue() - wanted.blue()) <= 6)
                ++hits;
        }
    }
    return double(hits) / (qint64(image.width()) * image.height());
}

// Whether a frame is prepared and none of its tiles is still fading in.
bool allOpaque(const QList<MapCanvas::DrawItem> &items)
{
    return !items.isEmpty() && std::all_of(items.cbegin(), items.cend(), [](const MapCanvas::DrawItem &item) {
        return item.opacity == 1.0;
    });
}

} // namespace

// The canvas on screen: tiles served by a local WMTS server end up in the
// window, in Web Mercator squares and warped in other projections.
class TestMapCanvasRender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setProperty("offlineMaps", true); }
    void showsServedTiles_data();
    void showsServedTiles();
    void blankWithoutTiles();
};

void TestMapCanvasRender::showsServedTiles_data()
{
    QTest::addColumn<QString>("crs");
    QTest::addColumn<bool>("imagery");
    QTest::addColumn<quint32>("color");
    QTest::newRow("mercator, vector map") << QStringLiteral("EPSG:3857") << false << CanvasTileFixture::kVectorColor;
    QTest::newRow("mercator, imagery") << QStringLiteral("EPSG:3857") << true << CanvasTileFixture::kImageryColor;
    QTest::newRow("plate carree, warped") << QStringLiteral("EPSG:4326") << false << CanvasTileFixture::kVectorColor;
    QTest::newRow("utm, warped") << QStringLiteral("EPSG:32650") << false << CanvasTileFixture::kVectorColor;
}

void TestMapCanvasRender::showsServedTiles()
{
    QFETCH(QString, crs);
    QFETCH(bool, imagery);
    QFETCH(quint32, color);
    CanvasTileFixture tiles;
    CanvasWindow view({ 512, 384 });
    view.canvas->setProjection({ { QStringLiteral("crs"), crs }, { QStringLiteral("allowApproximate"), true } });
    view.canvas->setCamera(view.camera(117, 32, 8)); // inside UTM zone 50 (114°E to 120°E)
    view.canvas->setImagery(imagery);
    view.canvas->setTileStore(tiles.store.get());
    QTRY_VERIFY_WITH_TIMEOUT(view.canvas->hasMap() && !view.canvas->switchingMap(), 30000);
    // Let the tiles arrive and finish their fade-in, then let a frame show
    // them: the fade follows the clock, which a loaded machine may run past
    // before the canvas prepares its next frame.
    QTRY_VERIFY_WITH_TIMEOUT(tiles.store->inFlightCount() == 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(allOpaque(view.canvas->preparedTiles()), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(view.canvas->renderMilliseconds() >= 0.0, 30000);
    const QImage frame = view.window.grabWindow();
    QVERIFY(!frame.isNull());
    const double share = shareOf(frame, color);
    QVERIFY2(share > 0.95, qPrintable(QStringLiteral("%1 of the window shows the served colour").arg(share)));
}

void TestMapCanvasRender::blankWithoutTiles()
{
    CanvasTileFixture tiles;
    tiles.serves = [](int, bool) { return false; };
    CanvasWindow view({ 512, 384 });
    view.canvas->setTileStore(tiles.store.get());
    QTRY_VERIFY_WITH_TIMEOUT(tiles.server.requestCount() > 0, 30000);
    QTest::qWait(300);
    QVERIFY(!view.canvas->hasMap());
    const QImage frame = view.window.grabWindow();
    QCOMPARE(shareOf(frame, CanvasTileFixture::kVectorColor), 0.0);
}

QTEST_MAIN(TestMapCanvasRender)
#include "tst_mapcanvasrender.moc"
