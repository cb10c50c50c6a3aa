/*
 * Runs the source cache queries against small caches built on the spot and compares the rows that
 * reach the callback. One cache of ten points is built once before the tests and shared by most of
 * them; they only read it and express changes through a separate edits object passed beside it.
 * The overview tests build their own line caches, because they need exact row and vertex counts.
 * Query rectangles are in world units, so degree corners are converted first.
 */
#include "maps/crs/displayprojection.h"
#include "sourcecachefixture.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/query/sourcespatialqueries.h"
#include "sqlite/sqlitehelpers.h"
#include "testsupport.h"

#include <QTest>
#include <cmath>

using namespace tessary::spatial;
using namespace tessary::test::query;
using tessary::test::TempFolder;

namespace {

// The world rectangle spanned by two corners in degrees.
QRectF worldRect(const QPointF &a, const QPointF &b)
{
    // normalized() swaps edges that come out reversed after the conversion, so width and height
    // are not negative whichever two opposite corners a caller names. A negative size would make
    // the rectangle count as empty.
    return QRectF(lonLatToWorld(a), lonLatToWorld(b)).normalized();
}

// Gathers the rows in the order the visit delivers them, since callers check that order. A failed
// visit is only logged and the rows gathered so far are returned, so the caller notices the
// failure through its row comparison.
QList<qint64> visitedRows(const SpatialSource &source, const SourceEdits &edits, const QRectF &rect,
    QList<SourceGeometry> *geometries = nullptr)
{
    QList<qint64> rows;
    QString error;
    const bool ok = visitSourceFeatures(
        source, edits, rect, std::make_shared<SourceTaskControl>(),
        [&](SpatialNode node, SourceGeometry geometry) {
            // An added feature has no cache row and carries 0 there, so it is listed by its
            // negated creation number: creation 77 appears as -77 and cannot be mistaken for a
            // cache row.
            rows.append(node.sourceRow != 0 ? node.sourceRow : -node.creationId);
            if (geometries)
                geometries->append(geometry);
            return true;
        },
        error);
    if (!ok)
        qWarning("visitSourceFeatures: %s", qPrintable(error));
    return rows;
}

// Line rows of `vertices` points each, all inside the degree box (0..1, 0..1).
std::shared_ptr<SpatialSource> buildLines(const QString &folder, const QList<int> &vertices)
{
    QList<FixtureRow> rows;
    for (int i = 0; i < vertices.size(); ++i) {
        SourceGeometry geometry;
        QList<QPointF> line;
        // Rows fill a 64 x 64 grid with a step of 0.8 / 64 = 0.0125 degrees, and row 4096 lands on
        // row 0 again. The 1e-7 step between vertices keeps even a line of 300000 vertices about
        // 0.03 degrees long, so it stays inside the box.
        for (int k = 0; k < vertices.at(i); ++k)
            line.append(QPointF(0.1 + 0.8 * (i % 64) / 64.0 + k * 1e-7, 0.1 + 0.8 * (i / 64 % 64) / 64.0));
        geometry.parts.append(line);
        rows.append(FixtureRow { {}, geometry });
    }
    return buildSourceCache(folder, 3, {}, rows);
}

} // namespace

class TestSourceSpatialQueries : public QObject
{
    Q_OBJECT
private:
    // Declared before m_points and therefore destroyed after it, so the source is released before
    // the folder that holds its cache.
    TempFolder m_folder;
    std::shared_ptr<SpatialSource> m_points;
    QRectF m_all;

private slots:
    void initTestCase()
    {
        // The expected rows below rely on row n lying at n / 100 degrees on both axes, for example
        // row 3 at (0.03, 0.03).
        m_points = buildNumberedPoints(m_folder.filePath(QStringLiteral("p10")), 10);
        m_all = worldRect(QPointF(0, 0), QPointF(1, 1));
    }

    // Keys in edits.changes are the cache row for a changed feature and a negative number for an
    // added one. The visit has to leave removed and changed rows out of its cache pass, then
    // deliver the changed ones that are visible and inside the rectangle.
    void featuresWithEdits()
    {
        SourceEdits edits;
        edits.removed.insert(2);
        // Row 3 changed in place (attributes only), row 4 moved out of the
        // rectangle, row 5 hidden, an added row inside with its own geometry.
        SpatialNode attributesOnly
            = editedNode(QStringLiteral("f-3"), QStringLiteral("三"), {}, QRectF(0.03, 0.03, 0, 0));
        // The key 3 and sourceRow have to agree: the key replaces the cached version of the row,
        // while sourceRow is what visitedRows reports.
        attributesOnly.sourceRow = 3;
        edits.changes.insert(3, attributesOnly);
        SpatialNode moved
            = editedNode(QStringLiteral("f-4"), QStringLiteral("四"), {}, QRectF(50, 50, 0, 0), { QPointF(50, 50) });
        moved.sourceRow = 4;
        edits.changes.insert(4, moved);
        SpatialNode hidden = editedNode(QStringLiteral("f-5"), QStringLiteral("五"), {}, QRectF(0.05, 0.05, 0, 0));
        // Its box at 0.05 degrees lies inside the small rectangle below, so the visibility flag is
        // the reason row 5 is left out.
        hidden.visible = false;
        edits.changes.insert(5, hidden);
        SpatialNode added = editedNode(
            QStringLiteral("f-9"), QStringLiteral("新"), {}, QRectF(0.5, 0.5, 0, 0), { QPointF(0.5, 0.5) });
        // Chosen to differ from the key -1, so the -77 expected below can come only from the node
        // itself.
        added.creationId = 77;
        edits.changes.insert(-1, added);
        SpatialNode addedWithout = editedNode(QStringLiteral("f-10"), QStringLiteral("空"), {}, QRectF(0.6, 0.6, 0, 0));
        addedWithout.creationId = 78;
        edits.changes.insert(-2, addedWithout);

        QList<SourceGeometry> geometries;
        const QList<qint64> rows
            = visitedRows(*m_points, edits, worldRect(QPointF(0, 0), QPointF(0.055, 0.055)), &geometries);
        // Cache rows 1 (row 2 removed; 3, 4, 5 edited), then the changed row 3
        // with its stored point.
        QCOMPARE(rows, (QList<qint64> { 1, 3 }));
        // The edit of row 3 was made without points, so this geometry has to come from the cache.
        // The tolerance absorbs the rounding of converting to world units and back.
        TESSARY_COMPARE_POINT(worldToLonLat(geometries.at(1).parts.first().first()), QPointF(0.03, 0.03), 1e-9);

        // Then the edited rows in ascending key order: the added row -2 has no
        // geometry of its own and no cache row, so only -1 (creation 77) and 3.
        const QList<qint64> all = visitedRows(*m_points, edits, m_all);
        // Cache rows come in the R*Tree's order.
        QList<qint64> cacheRows = all.mid(0, 6);
        // Ten rows less 2, 3, 4 and 5 leave six from the cache. Sorting is limited to this head,
        // so the order of the edited tail, key -1 before key 3, is still checked.
        std::sort(cacheRows.begin(), cacheRows.end());
        QCOMPARE(cacheRows, (QList<qint64> { 1, 6, 7, 8, 9, 10 }));
        QCOMPARE(all.mid(6), (QList<qint64> { -77, 3 }));
        // This rectangle is given directly in world units and has no width, which must yield no
        // rows.
        QCOMPARE(visitedRows(*m_points, edits, QRectF(0.5, 0.4, 0, 0.1)), QList<qint64>());
    }

    // Separates two ways of ending early. A callback that returns false is a normal end: the query
    // returns true and leaves the error empty. Cancelling through the control makes the query
    // return false with the error set to "canceled".
    void stoppingAndCancelling()
    {
        QString error;
        int calls = 0;
        const auto stop = [&](SpatialNode, SourceGeometry) {
            ++calls;
            return false;
        };
        auto control = std::make_shared<SourceTaskControl>();
        QVERIFY(visitSourceFeatures(*m_points, SourceEdits(), m_all, control, stop, error));
        QVERIFY(collectLabelCandidates(*m_points, SourceEdits(), m_all, control, 10, stop, error));
        QVERIFY(visitSourceBounds(
            *m_points, m_all, {},
            [&](qint64, const QByteArray &, const QRectF &) {
                ++calls;
                return false;
            },
            error));
        // Three queries ran and each stopped after its first callback, hence 3.
        QCOMPARE(calls, 3);
        QCOMPARE(error, QString());
        // A limit of 0, and below it a rectangle without height, both succeed without reaching the
        // callback, so the count stays at 3.
        QVERIFY(collectLabelCandidates(*m_points, SourceEdits(), m_all, control, 0, stop, error));
        QVERIFY(collectLabelCandidates(*m_points, SourceEdits(), QRectF(0.5, 0.5, 0.1, 0), control, 5, stop, error));
        QCOMPARE(calls, 3);

        control->canceled = true;
        QVERIFY(!visitSourceFeatures(*m_points, SourceEdits(), m_all, control, stop, error));
        QCOMPARE(error, QStringLiteral("canceled"));
        // Starts as true so that the last check shows the function resets it even when it fails.
        bool sampled = true;
        // The previous query left "canceled" here; without clearing it, the comparison below would
        // pass on the old text.
        error.clear();
        QVERIFY(!sampleSourceOverview(
            *m_points, m_all, control, [](qint64, const QByteArray &, const QRectF &) { return true; }, sampled, error,
            SourceEdits(), 100));
        QCOMPARE(error, QStringLiteral("canceled"));
        QVERIFY(!sampled);
    }

    void rawBounds()
    {
        QList<qint64> ids;
        QString error;
        SourceEdits ignored;
        ignored.removed.insert(1);
        // Of the points 0.01 degrees apart, just those at 0.02 and 0.03 lie between 0.015 and
        // 0.035.
        QVERIFY(visitSourceBounds(
            *m_points, worldRect(QPointF(0.015, 0.015), QPointF(0.035, 0.035)), {},
            [&](qint64 id, const QByteArray &blob, const QRectF &box) {
                SourceGeometry geometry;
                // Returning false ends the visit without an error, so a blob that cannot be
                // decoded shows up as a missing id in the final comparison.
                if (!decodeSourceGeometry(blob, geometry))
                    return false;
                // The box of a single point has no extent, so its corner must be the decoded point
                // itself.
                if (geometry.parts.first().first() != box.topLeft())
                    return false;
                ids.append(id);
                return true;
            },
            error));
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, (QList<qint64> { 2, 3 }));
    }

    void containsRow()
    {
        SourceEdits edits;
        edits.removed.insert(4);
        edits.changes.insert(-1, editedNode(QStringLiteral("a"), QString(), {}));
        // A positive key replaces an existing row, so unlike the key -1 it does not change the
        // count.
        edits.changes.insert(7, editedNode(QStringLiteral("b"), QString(), {}));
        // 10 rows - 1 removed + 1 added.
        QVERIFY(containsSourceRow(*m_points, edits, 9));
        // The argument acts as a zero-based position: with 10 rows left, 9 is the last one
        // accepted and 10 the first refused.
        QVERIFY(!containsSourceRow(*m_points, edits, 10));
    }

    void overviewThresholds_data()
    {
        QTest::addColumn<QList<int>>("vertices");
        QTest::addColumn<qint64>("threshold");
        QTest::addColumn<bool>("sampled");
        // -1 means the number of rows is not fixed in advance; the test then checks the limits of
        // a sample instead.
        QTest::addColumn<int>("visited");

        QTest::newRow("at the threshold all rows") << QList<int>(10, 2) << qint64(10) << false << 10;
        // Passing the threshold does not itself cause sampling. The rows and vertices are then
        // counted, and 10 rows with 20 vertices are few enough to draw them all.
        QTest::newRow("one above the threshold counts") << QList<int>(10, 2) << qint64(9) << false << 10;
        // Meets both limits exactly, 4096 rows and 4096 * 64 = 262144 vertices, and must still be
        // drawn in full.
        QTest::newRow("4096 rows and 262144 vertices") << QList<int>(4096, 64) << qint64(0) << false << 4096;
        QList<int> oneMore(4096, 64);
        // One extra vertex breaks the vertex limit while the row count stays at its allowed 4096,
        // so the two limits are tested apart.
        oneMore[100] = 65;
        QTest::newRow("262145 vertices") << oneMore << qint64(0) << true << -1;
        QTest::newRow("4097 rows") << QList<int>(4097, 1) << qint64(0) << true << -1;
        // This one line is larger than the whole vertex budget of 262144, yet it must be drawn, or
        // the overview would be blank.
        QTest::newRow("first sampled row always drawn") << QList<int> { 300000 } << qint64(0) << true << 1;
    }

    void overviewThresholds()
    {
        QFETCH(QList<int>, vertices);
        QFETCH(qint64, threshold);
        QFETCH(bool, sampled);
        QFETCH(int, visited);
        TempFolder folder;
        const auto source = buildLines(folder.path(), vertices);
        QList<qint64> ids;
        qint64 vertexSum = 0;
        // Starts as the opposite of the expected value, so the comparison fails unless the
        // function writes it.
        bool wasSampled = !sampled;
        QString error;
        QVERIFY(sampleSourceOverview(
            *source, m_all, std::make_shared<SourceTaskControl>(),
            [&](qint64 id, const QByteArray &blob, const QRectF &) {
                SourceGeometry geometry;
                decodeSourceGeometry(blob, geometry);
                vertexSum += geometry.pointCount();
                ids.append(id);
                return true;
            },
            wasSampled, error, SourceEdits(), threshold));
        QCOMPARE(error, QString());
        QCOMPARE(wasSampled, sampled);
        if (visited >= 0)
            QCOMPARE(ids.size(), visited);
        if (sampled && visited < 0) {
            // 16 rows from each of 16 x 16 = 256 cells give at most 4096.
            QVERIFY(ids.size() <= 16 * 256);
            QVERIFY(vertexSum <= 262144);
            // A set drops duplicates, so equal sizes mean that no row was delivered twice.
            QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), ids.size());
        }
    }

    // A sample spread over the cells: no cell gives more than 16 rows, rows
    // of every part of a dense cell are drawn, and a source held in a
    // project file's tables samples through the same search as a cache file.
    void overviewSampleSpreadsOverCells()
    {
        TempFolder folder;
        // 64 x 64 columns of rows, 3 rows each, evenly over most of the map.
        const auto source = buildLines(folder.path(), QList<int>(64 * 64 * 3, 1));
        // 12288 rows with a threshold of 0 exceed the 4096 that may be drawn in full. The helper
        // therefore accepts a run only if it reports sampling.
        const auto sample = [&](const SpatialSource &from, QList<QPointF> &points) {
            bool sampled = false;
            QString error;
            points.clear();
            const bool ok = sampleSourceOverview(
                from, m_all, std::make_shared<SourceTaskControl>(),
                [&](qint64, const QByteArray &blob, const QRectF &) {
                    SourceGeometry geometry;
                    decodeSourceGeometry(blob, geometry);
                    points.append(geometry.parts.first().first());
                    return true;
                },
                sampled, error, SourceEdits(), 0);
            return ok && sampled && error.isEmpty();
        };
        QList<QPointF> points;
        QVERIFY(sample(*source, points));
        QVERIFY(points.size() <= 16 * 256);
        // Nine in ten of the places of a 64 x 64 grid (the 16 x 16 cells'
        // 4 x 4 sub-cells) that hold rows have one drawn (95% here; the
        // first rows of each cell in the search tree's order held 27%).
        const auto placesOf = [&](const QList<QPointF> &list) {
            QSet<QPair<int, int>> places;
            for (const QPointF &p : list) {
                const QPointF at = p - m_all.topLeft();
                // Scales the offset to 64 columns and rows: a point a quarter of the way across
                // falls in column 16.
                places.insert({ int(std::floor(at.x() * 64 / m_all.width())),
                    int(std::floor(at.y() * 64 / m_all.height())) });
            }
            return places;
        };
        // The rows' places, in degrees as the fixture writes them.
        QList<QPointF> all;
        // 4096 steps cover all places, because the three rows that share a grid position coincide.
        for (int i = 0; i < 64 * 64; ++i)
            all.append(lonLatToWorld(QPointF(0.1 + 0.8 * (i % 64) / 64.0, 0.1 + 0.8 * (i / 64) / 64.0)));
        // The fixture's step of 0.0125 degrees is smaller than a place of 1 / 64 = 0.015625, so
        // some grid positions share a place. The target is therefore counted from the data and not
        // taken as 4096.
        const qsizetype drawn = placesOf(points).size();
        const qsizetype withRows = placesOf(all).size();
        QVERIFY2(drawn >= withRows * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(drawn).arg(withRows)));

        // The same rows as a project file's tables.
        const QString project = folder.filePath(QStringLiteral("p.tessary"));
        const QString table = QStringLiteral("l_0123456789abcdef0123456789abcdef");
        {
            // The block ends the connection's lifetime before the sampler reads the file.
            tessary::SqliteDatabase db = tessary::openSqlite(project, true);
            // An R*Tree table takes an id followed by min/max pairs, and SELECT * copies by
            // position, so the column order here has to match that of the cache's bounds table.
            // Passing both values in one arg() call keeps a percent sign in the path from being
            // replaced.
            tessary::execSql(db.get(),
                QStringLiteral("ATTACH '%2' AS s; CREATE TABLE %1_features AS SELECT * FROM s.features;"
                               "CREATE VIRTUAL TABLE %1_bounds USING rtree(id,minx,maxx,miny,maxy);"
                               "INSERT INTO %1_bounds SELECT * FROM s.bounds; DETACH s;")
                    .arg(table, source->databasePath));
        }
        // The path and the table prefix have to change together, as the project file holds its
        // tables under prefixed names.
        SpatialSource held = *source;
        held.databasePath = project;
        held.projectTable = table;
        QList<QPointF> heldPoints;
        QVERIFY(sample(held, heldPoints));
        QVERIFY(!heldPoints.isEmpty() && heldPoints.size() <= 16 * 256);
    }

    void labelCandidates()
    {
        // Three edited rows in the cells visited first (0, 37, 74), the second
        // with more than 20000 vertices; no cache row lies in the rectangle.
        const QRectF rect = worldRect(QPointF(60, 30), QPointF(72, 22));
        const auto cellCentre = [&](int c, int r) {
            return worldToLonLat(
                QPointF(rect.x() + rect.width() * (c + 0.5) / 12, rect.y() + rect.height() * (r + 0.5) / 8));
        };
        SourceEdits edits;
        // Column and row in a grid of 12 x 8, counted row by row: 3 * 12 + 1 = 37 and 6 * 12 + 2 =
        // 74.
        const QList<QPair<int, int>> cells { { 0, 0 }, { 1, 3 }, { 2, 6 } };
        for (int i = 0; i < 3; ++i) {
            const QPointF centre = cellCentre(cells.at(i).first, cells.at(i).second);
            const QList<QPointF> points(i == 1 ? 20001 : 1, centre);
            SpatialNode node = editedNode(
                QStringLiteral("n%1").arg(i), QStringLiteral("n%1").arg(i), {}, QRectF(centre, centre), points);
            node.creationId = i + 1;
            edits.changes.insert(-(i + 1), node);
        }
        QStringList names;
        QString error;
        const auto collect = [&](SpatialNode node, SourceGeometry) {
            names.append(node.name);
            return true;
        };
        auto control = std::make_shared<SourceTaskControl>();
        QVERIFY(collectLabelCandidates(*m_points, edits, rect, control, 3, collect, error));
        // n1 has 20001 vertices and is passed over without an error, so a limit of 3 still yields
        // two names.
        QCOMPARE(names, (QStringList { QStringLiteral("n0"), QStringLiteral("n2") }));
        names.clear();
        // With a limit of 1 the search ends at the first cell, which shows that cell 0 comes
        // first.
        QVERIFY(collectLabelCandidates(*m_points, edits, rect, control, 1, collect, error));
        QCOMPARE(names, (QStringList { QStringLiteral("n0") }));

        // Cache rows fill in beside the edited ones, each at most once.
        names.clear();
        QVERIFY(collectLabelCandidates(*m_points, SourceEdits(), m_all, control, 100, collect, error));
        QCOMPARE(names.size(), 10);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 10);
    }
};

// No window system is needed. The moc include after this line is required because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSourceSpatialQueries)
#include "tst_sourcespatialqueries.moc"
