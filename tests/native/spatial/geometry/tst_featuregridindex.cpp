#include "spatial/geometry/featuregridindex.h"

#include <QElapsedTimer>
#include <QTest>
#include <limits>

using tessary::spatial::FeatureGridIndex;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

QRectF box(double x1, double y1, double x2, double y2)
{
    return QRectF(QPointF(x1, y1), QPointF(x2, y2));
}

qint64 key(qint32 i, qint32 j)
{
    return FeatureGridIndex::cellKey(i, j);
}

QSet<QString> ids(std::initializer_list<const char *> names)
{
    QSet<QString> set;
    for (const char *name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

QString describe(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list.join(QLatin1Char(','));
}

// Every invariant of the index, with a readable reason when one is broken.
QString checkInvariants(const FeatureGridIndex &index)
{
    const FeatureGridIndex::Grid *grids[] = { &index.primary, &index.secondary };
    for (const FeatureGridIndex::Grid *grid : grids) {
        const FeatureGridIndex::Grid *other = grid == &index.primary ? &index.secondary : &index.primary;
        qsizetype filings = 0;
        for (auto it = grid->idCells.cbegin(); it != grid->idCells.cend(); ++it) {
            if (other->idCells.contains(it.key()))
                return QStringLiteral("%1 is in both grids").arg(it.key());
            if (it.value().isEmpty() != grid->oversize.contains(it.key()))
                return QStringLiteral("%1: empty cell list and oversize disagree").arg(it.key());
            for (const qint64 cell : it.value()) {
                if (!grid->cells.value(cell).contains(it.key()))
                    return QStringLiteral("%1 missing from cell %2").arg(it.key()).arg(cell);
            }
            filings += it.value().size();
        }
        qsizetype stored = 0;
        for (auto it = grid->cells.cbegin(); it != grid->cells.cend(); ++it) {
            if (it.value().isEmpty())
                return QStringLiteral("empty cell %1 kept").arg(it.key());
            stored += it.value().size();
        }
        if (stored != filings)
            return QStringLiteral("cells hold %1 filings, id lists %2").arg(stored).arg(filings);
        for (const QString &id : grid->oversize) {
            if (!grid->idCells.contains(id))
                return QStringLiteral("oversize %1 has no cell list").arg(id);
        }
    }
    return QString();
}

#define VERIFY_INVARIANTS(index)                                                                                       \
    do {                                                                                                               \
        const QString broken_ = checkInvariants(index);                                                                \
        QVERIFY2(broken_.isEmpty(), qPrintable(broken_));                                                              \
    } while (false)

} // namespace

class TestFeatureGridIndex : public QObject
{
    Q_OBJECT
private:
    // Primary: a Beijing point, a small box at the origin, a point just below
    // the origin, one box too big for the cells and one with NaN bounds.
    // Secondary: a second Beijing point, a point at (10, 10), infinite bounds.
    static FeatureGridIndex fixture()
    {
        FeatureGridIndex index;
        index.insert(QStringLiteral("a"), box(116.4, 39.9, 116.4, 39.9), false);
        index.insert(QStringLiteral("b"), box(0, 0, 3, 3), false);
        index.insert(QStringLiteral("neg"), box(-0.5, -0.5, -0.5, -0.5), false);
        index.insert(QStringLiteral("big"), box(0, 0, 40, 40), false);
        index.insert(QStringLiteral("nan"), box(kNaN, 0, 1, 1), false);
        index.insert(QStringLiteral("s1"), box(116.5, 39.5, 116.5, 39.5), true);
        index.insert(QStringLiteral("s2"), box(10, 10, 10, 10), true);
        index.insert(QStringLiteral("sbig"), box(-kInf, -kInf, kInf, kInf), true);
        return index;
    }

private slots:
    void cellKeys()
    {
        QCOMPARE(key(-1, -1), qint64(-1));
        QCOMPARE(key(0, 0), qint64(0));
        QCOMPARE(key(58, 19), (qint64(58) << 32) | 19);
        QCOMPARE(key(0, -1), qint64(0xFFFFFFFF));
        QCOMPARE(key(-1, 0), qint64(-1) * (qint64(1) << 32));
        // Distinct cells never share a key, also at the ends of the range.
        const qint32 edges[] = { std::numeric_limits<qint32>::min(), -1, 0, 1, std::numeric_limits<qint32>::max() };
        QSet<qint64> seen;
        for (const qint32 i : edges) {
            for (const qint32 j : edges)
                seen.insert(key(i, j));
        }
        QCOMPARE(seen.size(), 25);
    }

    void cellsOf_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QList<qint64>>("expected");

        QTest::newRow("Beijing point") << box(116.4, 39.9, 116.4, 39.9) << QList<qint64> { key(58, 19) };
        QTest::newRow("point below origin") << box(-0.5, -0.5, -0.5, -0.5) << QList<qint64> { -1 };
        QTest::newRow("negative cell edge is floor, not truncation")
            << box(-2, -2.0001, -2, -2.0001) << QList<qint64> { key(-1, -2) };
        QTest::newRow("point on a cell edge") << box(2, 4, 2, 4) << QList<qint64> { key(1, 2) };
        QTest::newRow("columns outer, rows inner")
            << box(0, 0, 3, 5) << QList<qint64> { key(0, 0), key(0, 1), key(0, 2), key(1, 0), key(1, 1), key(1, 2) };
        QTest::newRow("across the origin")
            << box(-1, -1, 1, 1) << QList<qint64> { key(-1, -1), key(-1, 0), key(0, -1), key(0, 0) };
        QTest::newRow("inverted x") << box(3, 0, 1, 1) << QList<qint64>();
        QTest::newRow("inverted y") << box(0, 3, 1, 1) << QList<qint64>();
        QTest::newRow("inverted both") << box(9, 9, 1, 1) << QList<qint64>();
        QTest::newRow("inverted, right far below the cell range") << box(0, 0, -1e300, 1) << QList<qint64>();
        QTest::newRow("inverted, top far above the cell range") << box(0, 1e300, 1, 1) << QList<qint64>();
        QTest::newRow("NaN left") << box(kNaN, 0, 1, 1) << QList<qint64>();
        QTest::newRow("NaN bottom") << box(0, 0, 1, kNaN) << QList<qint64>();
        QTest::newRow("infinite right") << box(0, 0, kInf, 1) << QList<qint64>();
        QTest::newRow("minus infinity top") << box(0, -kInf, 1, 1) << QList<qint64>();
        QTest::newRow("301 rows in one column") << box(0, 0, 0, 600) << QList<qint64>();
        QTest::newRow("257 columns in one row") << box(0, 0, 512, 0) << QList<qint64>();
        QTest::newRow("largest column index")
            << box(4294967294.0, 0, 4294967294.0, 0) << QList<qint64> { key(std::numeric_limits<qint32>::max(), 0) };
        QTest::newRow("smallest row index")
            << box(0, -4294967296.0, 0, -4294967296.0) << QList<qint64> { key(0, std::numeric_limits<qint32>::min()) };
        QTest::newRow("column index past 32 bits") << box(4294967296.0, 0, 4294967296.0, 0) << QList<qint64>();
        QTest::newRow("row index below 32 bits") << box(0, -4294967298.0, 0, -4294967298.0) << QList<qint64>();
        // Both spans are 2^32 cells: their product does not fit a 64-bit
        // integer and must not wrap to a small number or start a loop.
        QTest::newRow("full 32-bit range both ways")
            << box(-4294967296.0, -4294967296.0, 4294967295.0, 4294967295.0) << QList<qint64>();
        QTest::newRow("full 32-bit columns, one row") << box(-4294967296.0, 0, 4294967295.0, 0) << QList<qint64>();
        QTest::newRow("huge finite") << box(-1e300, -1e300, 1e300, 1e300) << QList<qint64>();
        QTest::newRow("largest doubles") << box(
            -std::numeric_limits<double>::max(), 0, std::numeric_limits<double>::max(), 1)
                                         << QList<qint64>();
    }

    void cellsOf()
    {
        QFETCH(QRectF, rect);
        QFETCH(QList<qint64>, expected);
        QCOMPARE(FeatureGridIndex::cellsOf(rect), expected);
    }

    void cellLimit_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<int>("cells");

        QTest::newRow("16 x 16 = 256") << box(0, 0, 31.9, 31.9) << 256;
        QTest::newRow("17 x 17 = 289") << box(0, 0, 32, 32) << 0;
        QTest::newRow("1 x 256") << box(0, 0, 1, 511.9) << 256;
        QTest::newRow("2 x 129 = 258") << box(0, 0, 2.5, 257) << 0;
        QTest::newRow("negative 16 x 16") << box(-31.9, -31.9, -0.1, -0.1) << 256;
    }

    void cellLimit()
    {
        QFETCH(QRectF, rect);
        QFETCH(int, cells);
        const QList<qint64> keys = FeatureGridIndex::cellsOf(rect);
        QCOMPARE(keys.size(), cells);
        QCOMPARE(QSet<qint64>(keys.cbegin(), keys.cend()).size(), cells);
    }

    // Bounds too large or unusable for the cells go to the oversize set at
    // once, whatever their size.
    void oversizeBounds_data()
    {
        QTest::addColumn<QRectF>("bounds");
        QTest::newRow("289 cells") << box(0, 0, 32, 32);
        QTest::newRow("NaN side") << box(0, 0, kNaN, 1);
        QTest::newRow("all NaN") << box(kNaN, kNaN, kNaN, kNaN);
        QTest::newRow("infinite") << box(-kInf, -kInf, kInf, kInf);
        QTest::newRow("huge") << box(-1e308, -1e308, 1e308, 1e308);
        QTest::newRow("2^32 x 2^32 cells") << box(-4294967296.0, -4294967296.0, 4294967295.0, 4294967295.0);
    }

    void oversizeBounds()
    {
        QFETCH(QRectF, bounds);
        FeatureGridIndex index;
        QElapsedTimer timer;
        timer.start();
        index.insert(QStringLiteral("f"), bounds, false);
        QVERIFY2(timer.elapsed() < 1000, "filing unusable bounds must not walk cells");
        QVERIFY(index.primary.oversize.contains(QStringLiteral("f")));
        QVERIFY(index.primary.idCells.value(QStringLiteral("f")).isEmpty());
        QVERIFY(index.primary.idCells.contains(QStringLiteral("f")));
        QVERIFY(index.primary.cells.isEmpty());
        VERIFY_INVARIANTS(index);
        // Found by a query anywhere, and gone after removal.
        QCOMPARE(index.query(box(100, 30, 100, 30)), ids({ "f" }));
        index.remove(QStringLiteral("f"));
        QVERIFY(index.primary.isEmpty());
        QVERIFY(index.primary.oversize.isEmpty());
    }

    void reinsertMovesAndSwitchesGrid()
    {
        FeatureGridIndex index;
        const QString id = QStringLiteral("f");
        index.insert(id, box(0, 0, 3, 1), false);
        QCOMPARE(index.primary.idCells.value(id), (QList<qint64> { key(0, 0), key(1, 0) }));
        VERIFY_INVARIANTS(index);

        // New bounds: only the new cells hold it, the old ones are erased.
        index.insert(id, box(10, 10, 10, 10), false);
        QCOMPARE(index.primary.idCells.value(id), QList<qint64> { key(5, 5) });
        QCOMPARE(index.primary.cells.keys(), QList<qint64> { key(5, 5) });
        VERIFY_INVARIANTS(index);

        // Into the oversize set and back out again.
        index.insert(id, box(0, 0, 100, 100), false);
        QVERIFY(index.primary.oversize.contains(id));
        QVERIFY(index.primary.cells.isEmpty());
        index.insert(id, box(1, 1, 1, 1), false);
        QVERIFY(index.primary.oversize.isEmpty());
        QCOMPARE(index.primary.cells.keys(), QList<qint64> { key(0, 0) });
        VERIFY_INVARIANTS(index);

        // The other grid flag moves it to the other grid, also from oversize.
        index.insert(id, box(1, 1, 1, 1), true);
        QVERIFY(index.primary.isEmpty());
        QVERIFY(index.primary.cells.isEmpty());
        QCOMPARE(index.secondary.idCells.value(id), QList<qint64> { key(0, 0) });
        index.insert(id, box(kNaN, 0, 0, 0), false);
        QVERIFY(index.secondary.isEmpty());
        QVERIFY(index.secondary.cells.isEmpty());
        QVERIFY(index.primary.oversize.contains(id));
        VERIFY_INVARIANTS(index);
    }

    void removeKeepsSharedCells()
    {
        FeatureGridIndex index;
        index.insert(QStringLiteral("x"), box(0, 0, 3, 1), false);
        index.insert(QStringLiteral("y"), box(1, 1, 1, 1), false);
        index.insert(QStringLiteral("z"), box(3, 3, 3, 3), true);

        const FeatureGridIndex before = index;
        index.remove(QStringLiteral("unknown"));
        QCOMPARE(index.primary.cells, before.primary.cells);
        QCOMPARE(index.primary.idCells, before.primary.idCells);
        QCOMPARE(index.secondary.idCells, before.secondary.idCells);

        // Cell (0,0) is shared with y and stays; cell (1,0) held only x and goes.
        index.remove(QStringLiteral("x"));
        QCOMPARE(index.primary.cells.value(key(0, 0)), ids({ "y" }));
        QVERIFY(!index.primary.cells.contains(key(1, 0)));
        VERIFY_INVARIANTS(index);

        index.remove(QStringLiteral("z"));
        QVERIFY(index.secondary.cells.isEmpty());
        QVERIFY(index.secondary.isEmpty());
        VERIFY_INVARIANTS(index);

        index.clear();
        QVERIFY(index.primary.isEmpty() && index.secondary.isEmpty() && index.primary.cells.isEmpty());
    }

    void query_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QSet<QString>>("skip");
        QTest::addColumn<QString>("refusedPrefix");
        QTest::addColumn<bool>("includeSecondary");
        QTest::addColumn<QSet<QString>>("expected");

        const QRectF beijing = box(116, 39, 117, 40);
        const QRectF world = box(-180, -90, 180, 90);
        QTest::newRow("Beijing, primary")
            << beijing << QSet<QString>() << QString() << false << ids({ "a", "big", "nan" });
        QTest::newRow("Beijing, both grids")
            << beijing << QSet<QString>() << QString() << true << ids({ "a", "big", "nan", "s1", "sbig" });
        QTest::newRow("no filed feature: oversize only")
            << box(50, 50, 51, 51) << QSet<QString>() << QString() << false << ids({ "big", "nan" });
        QTest::newRow("no filed feature, both grids")
            << box(50, 50, 51, 51) << QSet<QString>() << QString() << true << ids({ "big", "nan", "sbig" });
        QTest::newRow("cell below the origin")
            << box(-1, -1, -1, -1) << QSet<QString>() << QString() << false << ids({ "neg", "big", "nan" });
        QTest::newRow("cell at the origin")
            << box(1, 1, 1, 1) << QSet<QString>() << QString() << false << ids({ "b", "big", "nan" });
        QTest::newRow("whole world, primary")
            << world << QSet<QString>() << QString() << false << ids({ "a", "b", "neg", "big", "nan" });
        QTest::newRow("whole world, both grids") << world << QSet<QString>() << QString() << true
                                                 << ids({ "a", "b", "neg", "big", "nan", "s1", "s2", "sbig" });
        QTest::newRow("NaN rectangle lists every id")
            << box(kNaN, 0, 1, 1) << QSet<QString>() << QString() << false << ids({ "a", "b", "neg", "big", "nan" });
        QTest::newRow("skip cell and oversize ids")
            << beijing << ids({ "a", "big", "sbig" }) << QString() << true << ids({ "nan", "s1" });
        QTest::newRow("skip in the whole-grid fallback")
            << world << ids({ "b", "s2", "nan" }) << QString() << true << ids({ "a", "neg", "big", "s1", "sbig" });
        QTest::newRow("filter refuses secondary ids")
            << world << QSet<QString>() << QStringLiteral("s") << true << ids({ "a", "b", "neg", "big", "nan" });
        QTest::newRow("filter refuses oversize")
            << box(50, 50, 51, 51) << QSet<QString>() << QStringLiteral("big") << false << ids({ "nan" });
        QTest::newRow("filter and skip together")
            << beijing << ids({ "nan" }) << QStringLiteral("s") << true << ids({ "a", "big" });
    }

    void query()
    {
        QFETCH(QRectF, rect);
        QFETCH(QSet<QString>, skip);
        QFETCH(QString, refusedPrefix);
        QFETCH(bool, includeSecondary);
        QFETCH(QSet<QString>, expected);

        const FeatureGridIndex index = fixture();
        VERIFY_INVARIANTS(index);
        FeatureGridIndex::Filter filter;
        if (!refusedPrefix.isEmpty())
            filter = [refusedPrefix](const QString &id) { return !id.startsWith(refusedPrefix); };
        const QSet<QString> found = index.query(rect, skip, filter, includeSecondary);
        QVERIFY2(found == expected, qPrintable(describe(found) + QStringLiteral(" != ") + describe(expected)));
    }

    // An id filed under several cells that a query covers is returned once and
    // offered to the filter once, whether the filter takes it or not.
    void queryOffersEachIdOnce_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }

    void queryOffersEachIdOnce()
    {
        QFETCH(bool, accept);
        FeatureGridIndex index;
        index.insert(QStringLiteral("wide"), box(0, 0, 9, 9), false);
        QCOMPARE(index.primary.idCells.value(QStringLiteral("wide")).size(), 25);
        int calls = 0;
        const QSet<QString> found = index.query(box(0, 0, 9, 9), {}, [&calls, accept](const QString &) {
            ++calls;
            return accept;
        });
        QCOMPARE(found, accept ? ids({ "wide" }) : QSet<QString>());
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestFeatureGridIndex)
#include "tst_featuregridindex.moc"
