#include "maps/crs/pathprojection.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace tessary::spatial;

namespace {

const QRectF extent(-10, -10, 20, 20);

QPointF identity(const QPointF &p)
{
    return p;
}

// A projection that bends: y grows with x², so straight steps deviate from
// their projected midpoints and are refined.
QPointF bending(const QPointF &p)
{
    return { p.x() * 10, p.y() * 10 + p.x() * p.x() };
}

} // namespace

class TestPathProjection : public QObject
{
    Q_OBJECT

private slots:
    void wholePathInside();
    void openPathClippedSegmentBySegment();
    void closedPathClippedAsPolygon();
    void unprojectablePiecesDropped();
    void refinementDepthLimited();
};

void TestPathProjection::wholePathInside()
{
    const QList<QPointF> path { { -5, 0 }, { 5, 0 }, { 5, 5 } };
    const auto straight = projectDisplayPath(path, false, extent, false, identity);
    QCOMPARE(straight.size(), 1);
    QCOMPARE(straight.first(), path);
    const auto bent = projectDisplayPath(path, false, extent, false, bending);
    QCOMPARE(bent.size(), 1);
    QVERIFY(bent.first().size() > path.size());
    QCOMPARE(bent.first().first(), bending(path.first()));
    QCOMPARE(bent.first().last(), bending(path.last()));
    QVERIFY(projectDisplayPath({}, false, extent, false, identity).isEmpty());
    // Web Mercator needs no clipping.
    const QList<QPointF> outside { { -50, 0 }, { 50, 0 } };
    QCOMPARE(projectDisplayPath(outside, false, extent, true, identity), QList<QList<QPointF>> { outside });
}

void TestPathProjection::openPathClippedSegmentBySegment()
{
    // Two inside segments around a vertex inside, then one leaving, one
    // wholly outside and one coming back: every visible segment is its own
    // two-point piece, even where consecutive segments meet.
    const QList<QPointF> path { { -5, 0 }, { 0, 0 }, { 5, 0 }, { 15, 0 }, { 15, 5 }, { 5, 5 } };
    const auto pieces = projectDisplayPath(path, false, extent, false, identity);
    const QList<QList<QPointF>> expected { { { -5, 0 }, { 0, 0 } }, { { 0, 0 }, { 5, 0 } }, { { 5, 0 }, { 10, 0 } },
        { { 10, 5 }, { 5, 5 } } };
    QCOMPARE(pieces, expected);
    // A vertical segment left of the extent gives nothing.
    QVERIFY(projectDisplayPath({ { -20, -5 }, { -20, 5 }, { 50, 50 } }, false, extent, false, identity).isEmpty());
    // One point outside gives nothing.
    QVERIFY(projectDisplayPath({ { 20, 0 } }, false, extent, false, identity).isEmpty());
}

void TestPathProjection::closedPathClippedAsPolygon()
{
    const QList<QPointF> ring { { 0, 0 }, { 20, 0 }, { 20, 5 }, { 0, 5 } };
    const auto pieces = projectDisplayPath(ring, true, extent, false, identity);
    QCOMPARE(pieces.size(), 1);
    const QList<QPointF> &piece = pieces.first();
    QVERIFY(piece.first() != piece.last());
    QCOMPARE(piece.size(), 4);
    for (const QPointF &p : piece)
        QVERIFY2(p.x() >= 0 && p.x() <= 10 && p.y() >= 0 && p.y() <= 5, qPrintable(QString::number(p.x())));
}

void TestPathProjection::unprojectablePiecesDropped()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Points with x > 3 do not project: the second and third pieces fail,
    // the first stays.
    auto partial = [nan](const QPointF &p) { return p.x() > 3 ? QPointF(nan, nan) : p; };
    const QList<QPointF> path { { 0, 0 }, { 2, 0 }, { 15, 0 }, { 15, 5 }, { 4, 5 } };
    const auto pieces = projectDisplayPath(path, false, extent, false, partial);
    QCOMPARE(pieces, (QList<QList<QPointF>> { { { 0, 0 }, { 2, 0 } } }));
    // Inside the extent the path is one piece, dropped whole.
    QVERIFY(projectDisplayPath({ { 0, 0 }, { 4, 0 }, { 1, 1 } }, false, extent, false, partial).isEmpty());
}

void TestPathProjection::refinementDepthLimited()
{
    // A projection whose midpoints always deviate splits each step 8 levels
    // deep: 255 intermediate points and the end.
    auto wild = [](const QPointF &p) { return QPointF(p.x(), std::sin(p.x() * 1e6) * 100); };
    const auto pieces = projectDisplayPath({ { 0, 0 }, { 1, 0 } }, false, extent, false, wild);
    QCOMPARE(pieces.size(), 1);
    QCOMPARE(pieces.first().size(), 257);
}

QTEST_APPLESS_MAIN(TestPathProjection)
#include "tst_pathprojection.moc"
