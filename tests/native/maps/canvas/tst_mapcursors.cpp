/*
 * Checks that a cursor name becomes the right QCursor and that the canvas puts such cursors on
 * items lying over it. Names in the drawn table must give a bitmap cursor with a fixed hot spot,
 * while other names fall back to the standard arrow. Pixmap cache keys serve as identity: equal
 * keys mean the same drawing is shared, which is how the tests tell reuse from redrawing.
 */
#include "maps/canvas/mapcanvas.h"
#include "maps/canvas/mapcursors.h"

#include <QImage>
#include <QPixmap>
#include <QtTest>

// The cursors drawn in code and how items over the map take them.
class TestMapCursors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setProperty("offlineMaps", true); }
    void drawnCursor_data();
    void drawnCursor();
    void standardArrow_data();
    void standardArrow();
    void drawnOnce();
    void applyMapCursor();
};

void TestMapCursors::drawnCursor_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPoint>("hotSpot");
    QTest::newRow("pan") << QStringLiteral("pan") << QPoint(15, 10);
    // Hot spots are in logical pixels. The 64 x 64 bitmap has a device pixel ratio of 2, so the
    // cursor measures 32 x 32 and (16, 16) is its exact centre.
    QTest::newRow("drag") << QStringLiteral("drag") << QPoint(16, 16);
    QTest::newRow("cross") << QStringLiteral("cross") << QPoint(16, 16);
    QTest::newRow("pen") << QStringLiteral("pen") << QPoint(7, 25);
    QTest::newRow("add") << QStringLiteral("add") << QPoint(6, 4);
    QTest::newRow("move") << QStringLiteral("move") << QPoint(16, 16);
    QTest::newRow("delete") << QStringLiteral("delete") << QPoint(6, 4);
}

void TestMapCursors::drawnCursor()
{
    QFETCH(QString, kind);
    QFETCH(QPoint, hotSpot);
    const QCursor cursor = mapCursor(kind);
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), hotSpot);
    const QPixmap pixmap = cursor.pixmap();
    QCOMPARE(pixmap.size(), QSize(64, 64));
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);

    // Drawn, transparent around the drawing, with the white halo that keeps
    // it visible on dark maps and a coloured core.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    int white = 0;
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Half-transparent edge pixels count neither as white nor as coloured, so smoothing
            // cannot blur the two totals.
            if (c.alpha() < 250)
                continue;
            ++opaque;
            if (c.red() > 245 && c.green() > 245 && c.blue() > 245)
                ++white;
            else
                ++coloured;
        }
    }
    // The upper bound is 2048 of the 4096 pixels: a cursor must leave over half of its square free
    // of solid colour.
    QVERIFY2(opaque > 150 && opaque < 64 * 64 / 2, qPrintable(QString::number(opaque)));
    QVERIFY(white > 20);
    QVERIFY(coloured > 20);
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(63, 0).alpha(), 0);
}

void TestMapCursors::standardArrow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("arrow") << QStringLiteral("arrow");
    QTest::newRow("empty") << QString();
    // Names are matched case-sensitively, so "Pan" is as unknown as "hand".
    QTest::newRow("other letter case") << QStringLiteral("Pan");
    QTest::newRow("unknown") << QStringLiteral("hand");
}

void TestMapCursors::standardArrow()
{
    QFETCH(QString, kind);
    QCOMPARE(mapCursor(kind).shape(), Qt::ArrowCursor);
}

void TestMapCursors::drawnOnce()
{
    const QCursor first = mapCursor(QStringLiteral("drag"));
    const QCursor second = mapCursor(QStringLiteral("drag"));
    // Copies of a pixmap keep its cache key, whereas a second drawing would get a new one.
    QCOMPARE(first.pixmap().cacheKey(), second.pixmap().cacheKey());
    QCOMPARE(second.hotSpot(), QPoint(16, 16));
    QVERIFY(mapCursor(QStringLiteral("pan")).pixmap().cacheKey() != first.pixmap().cacheKey());
}

void TestMapCursors::applyMapCursor()
{
    MapCanvas canvas;
    // At rest the canvas shows the open hand.
    QCOMPARE(canvas.cursor().hotSpot(), QPoint(15, 10));
    QCOMPARE(canvas.cursor().pixmap().cacheKey(), mapCursor(QStringLiteral("pan")).pixmap().cacheKey());

    QQuickItem overlay;
    canvas.applyMapCursor(&overlay, QStringLiteral("pen"));
    QCOMPARE(overlay.cursor().hotSpot(), QPoint(7, 25));
    canvas.applyMapCursor(&overlay, QStringLiteral("arrow"));
    QCOMPARE(overlay.cursor().shape(), Qt::ArrowCursor);
    // A null item must be accepted without a crash; there is no result to compare.
    canvas.applyMapCursor(nullptr, QStringLiteral("pen"));

    // An item of another thread is left alone.
    QThread other;
    QQuickItem foreign;
    // The thread is never started: belonging to it is enough. The arrow expected below is the
    // shape of an item whose cursor was never set.
    foreign.moveToThread(&other);
    canvas.applyMapCursor(&foreign, QStringLiteral("cross"));
    QCOMPARE(foreign.cursor().shape(), Qt::ArrowCursor);
}

QTEST_MAIN(TestMapCursors)
#include "tst_mapcursors.moc"
