#include "canvaswindow.h"
#include "maps/canvas/maprenderroot_p.h"

#include <QSGOpacityNode>
#include <QtTest>

namespace {

MapCanvas::DrawItem squareItem(const QImage &image, double opacity = 1.0)
{
    MapCanvas::DrawItem item;
    item.image = image;
    item.target = QRectF(0, 0, 256, 256);
    item.source = QRectF(0, 0, image.width(), image.height());
    item.opacity = opacity;
    return item;
}

QImage tileImage(int side, int seed)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(seed % 256, (seed / 256) % 256, 77));
    return image;
}

} // namespace

// The scene-graph root of the canvas: nodes reused by position and the tile
// texture cache with its budget.
class TestMapRenderRoot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setProperty("offlineMaps", true); }
    void nodesFollowDrawList();
    void evictsOldestBeyondCount();
    void evictsOldestBeyondBytes();
    void keepsCurrentFrame();
};

void TestMapRenderRoot::nodesFollowDrawList()
{
    CanvasWindow view;
    MapRenderRoot root;
    const QImage a = tileImage(8, 1);
    const QImage b = tileImage(8, 2);
    root.update(&view.window, { squareItem(a), squareItem(b, 0.25), squareItem(a) });
    QCOMPARE(root.childCount(), 3);
    QCOMPARE(root.textureCount(), 2); // one texture an image
    QCOMPARE(static_cast<QSGOpacityNode *>(root.childAtIndex(1))->opacity(), 0.25);
    QSGNode *first = root.childAtIndex(0);
    root.update(&view.window, { squareItem(b) });
    QCOMPARE(root.childCount(), 1);
    QCOMPARE(root.childAtIndex(0), first); // reused, not rebuilt
    QCOMPARE(root.textureCount(), 2); // well within the budget: kept for later
}

void TestMapRenderRoot::evictsOldestBeyondCount()
{
    CanvasWindow view;
    MapRenderRoot root;
    QList<QImage> images;
    for (int i = 0; i < 1025; ++i) {
        images.append(tileImage(4, i));
        root.update(&view.window, { squareItem(images.last()) });
    }
    // The 1,025th texture pushed out the oldest one, and only that.
    QCOMPARE(root.textureCount(), 1024);
    QVERIFY(!root.holdsTexture(images.first().cacheKey()));
    QVERIFY(root.holdsTexture(images[1].cacheKey()));
    QVERIFY(root.holdsTexture(images.last().cacheKey()));
    // Showing an old one again makes it the newest.
    root.update(&view.window, { squareItem(images[1]) });
    images.append(tileImage(4, 5000));
    root.update(&view.window, { squareItem(images.last()) });
    QVERIFY(root.holdsTexture(images[1].cacheKey()));
    QVERIFY(!root.holdsTexture(images[2].cacheKey()));
}

void TestMapRenderRoot::evictsOldestBeyondBytes()
{
    CanvasWindow view;
    MapRenderRoot root;
    QList<QImage> images; // 16 MiB each
    for (int i = 0; i < 5; ++i) {
        images.append(tileImage(2048, i));
        root.update(&view.window, { squareItem(images.last()) });
    }
    QCOMPARE(root.textureCount(), 4);
    QCOMPARE(root.textureBytesHeld(), qint64(4) * 2048 * 2048 * 4);
    QVERIFY(!root.holdsTexture(images.first().cacheKey()));
}

void TestMapRenderRoot::keepsCurrentFrame()
{
    CanvasWindow view;
    MapRenderRoot root;
    // One frame of five 16 MiB images is over the budget, but nothing it
    // shows may go.
    QList<MapCanvas::DrawItem> frame;
    for (int i = 0; i < 5; ++i)
        frame.append(squareItem(tileImage(2048, i)));
    root.update(&view.window, frame);
    QCOMPARE(root.textureCount(), 5);
    root.update(&view.window, { frame.first() });
    QCOMPARE(root.textureCount(), 4);
    QVERIFY(root.holdsTexture(frame.first().image.cacheKey()));
    QVERIFY(!root.holdsTexture(frame[1].image.cacheKey()));
}

QTEST_MAIN(TestMapRenderRoot)
#include "tst_maprenderroot.moc"
