/*
 * Checks a grid index that files features by bounding box, against hand-worked cells and against a
 * plain scan. levelOf picks a level for the bounds and cellsOf turns them into packed cell keys,
 * while a level of -1 sends a feature to an oversize set. The two grids each keep filings, cells,
 * counts and slots, which the tests read directly. checkInvariants rebuilds the expected tables
 * from the filings, so a stale entry shows even where a query would still answer correctly. Slots
 * ending in _data feed the test of the same name.
 */
#include "spatial/geometry/featuregridindex.h"

#include <QTest>
#include <QRandomGenerator>
#include <array>
#include <cmath>
#include <limits>

using tessary::spatial::FeatureGridIndex;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes two corners, but QRectF stores the first corner with a width and height and does not
// normalize. box(9, 9, 1, 1) therefore keeps a width of -8, which the inverted rows rely on. The
// smaller y is top() and the larger is bottom().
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

// QSet iterates in no fixed order, so the ids are sorted to keep failure messages comparable
// between runs.
QString describe(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list.join(QLatin1Char(','));
}

// Every invariant of the index, with a readable reason when one is broken:
// each filing sits in exactly the cells its bounds cover at its level, its
// slot names it, and every cell's count of filings in and below it matches.
QString checkInvariants(const FeatureGridIndex &index)
{
    // Both grids get the same checks, and the result is the first broken rule found. The default
    // QString at the end means that nothing is broken.
    const FeatureGridIndex::Grid *grids[] = { &index.primary, &index.secondary };
    for (const FeatureGridIndex::Grid *grid : grids) {
        const FeatureGridIndex::Grid *other = grid == &index.primary ? &index.secondary : &index.primary;
        // Counts entries in cells, not features: a box covering four cells adds four.
        qsizetype filings = 0;
        // Rebuilt from the filings alone and compared below with the counts the index maintained
        // step by step.
        std::array<QHash<qint64, qint32>, FeatureGridIndex::levelCount> reach;
        for (auto it = grid->filings.cbegin(); it != grid->filings.cend(); ++it) {
            const FeatureGridIndex::Grid::Filing &filing = it.value();
            if (other->contains(it.key()))
                return QStringLiteral("%1 is in both grids").arg(it.key());
            // Level -1 and membership of the oversize set must go together. A filing with just one
            // of the two would be looked for in the wrong place when it is queried or removed.
            if ((filing.level < 0) != grid->oversize.contains(it.key()))
                return QStringLiteral("%1: level and oversize disagree").arg(it.key());
            // The level is worked out again from the stored bounds, so an update that changed the
            // bounds but left the old level is caught.
            if (filing.level != FeatureGridIndex::levelOf(filing.bounds))
                return QStringLiteral("%1 filed at level %2").arg(it.key()).arg(filing.level);
            // Cells store slots instead of ids, so a slot that leads back to another id would make
            // queries return the wrong feature.
            if (grid->ids.value(filing.slot) != it.key())
                return QStringLiteral("%1: slot names another id").arg(it.key());
            // Oversize filings occupy no cells. Going on would also index the cells array with -1.
            if (filing.level < 0)
                continue;
            const QList<qint64> keys = FeatureGridIndex::cellsOf(filing.bounds, filing.level);
            if (keys.isEmpty())
                return QStringLiteral("%1 filed without cells").arg(it.key());
            for (const qint64 cell : keys) {
                // value() gives an empty container for an absent cell, so a missing cell is
                // reported here like a missing slot, and the const index stays unchanged.
                if (!grid->cells[filing.level].value(cell).contains(filing.slot))
                    return QStringLiteral("%1 missing from cell %2").arg(it.key()).arg(cell);
                // The column is the high half of the key and the row the low half. The shift keeps
                // the column's sign, and the cast to qint32 restores the row's: 0xFFFFFFFF unpacks
                // to column 0, row -1.
                qint64 i = cell >> 32;
                qint64 j = qint32(cell & 0xFFFFFFFF);
                // A cell is four times finer per side than one a level up, so dropping two bits
                // gives its parent. Column 327680 at level 8 becomes 5 after eight steps, the
                // level-0 cell of x = 10. The shift rounds down for negative indexes too: -16384
                // ends at -1, as floor(-0.5 / 2) does.
                for (int level = filing.level; level >= 0; --level, i >>= 2, j >>= 2)
                    ++reach[level][FeatureGridIndex::cellKey(qint32(i), qint32(j))];
            }
            filings += keys.size();
        }
        // The loop above proved that the expected entries are present. Comparing totals proves
        // that there are no extra ones, such as a slot left behind in a cell after a move.
        qsizetype stored = 0;
        for (int level = 0; level < FeatureGridIndex::levelCount; ++level) {
            for (auto it = grid->cells[level].cbegin(); it != grid->cells[level].cend(); ++it) {
                // A cell must be erased with its last filing, or moves would leave a growing trail
                // of empty cells.
                if (it.value().isEmpty())
                    return QStringLiteral("empty cell %1 kept").arg(it.key());
                stored += it.value().size();
            }
            // The hashes are compared by key as well as value, so a count that fell to zero but
            // was not erased also fails.
            if (grid->reach[level] != reach[level])
                return QStringLiteral("counts of level %1 disagree with the filings").arg(level);
        }
        if (stored != filings)
            return QStringLiteral("cells hold %1 filings, id lists %2").arg(stored).arg(filings);
        // The reverse of the level check above: an id left in the oversize set after its filing
        // went would still turn up in queries.
        for (const QString &id : grid->oversize) {
            if (!grid->contains(id))
                return QStringLiteral("oversize %1 has no filing").arg(id);
        }
        // Slots are reused, so ids may be longer than the number of filings. The difference must
        // be exactly the free slots, otherwise one was leaked or freed twice.
        if (grid->ids.size() - grid->freeSlots.size() != grid->filings.size())
            return QStringLiteral("%1 slots in use for %2 filings")
                .arg(grid->ids.size() - grid->freeSlots.size())
                .arg(grid->filings.size());
    }
    return QString();
}

// The ids of one cell of `level`.
QSet<QString> idsIn(const FeatureGridIndex::Grid &grid, int level, qint64 cell)
{
    // Turns slots back into ids, so that expectations don't depend on which slot a feature got. An
    // absent cell gives an empty set.
    QSet<QString> found;
    for (const qint32 slot : grid.cells[level].value(cell))
        found.insert(grid.ids.at(slot));
    return found;
}

// Every non-empty cell key of a grid, over all levels.
int cellCount(const FeatureGridIndex::Grid &grid)
{
    int count = 0;
    for (const auto &level : grid.cells)
        count += int(level.size());
    return count;
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in. Here that
// ends the calling test and reports the line of the call.
#define VERIFY_INVARIANTS(index)                                                                                       \
    do {                                                                                                               \
        const QString broken_ = checkInvariants(index);                                                                \
        QVERIFY2(broken_.isEmpty(), qPrintable(broken_));                                                              \
    } while (false)

} // namespace

// QTest runs the private slots as tests and creates a new object for none of them, so each test
// builds its own index and shares no state with the others.
class TestFeatureGridIndex : public QObject
{
    Q_OBJECT
private:
    // Primary: a Beijing point, a small box at the origin, a point just below
    // the origin, one box too big for the cells and one with NaN bounds.
    // Secondary: a second Beijing point, a point at (10, 10), infinite bounds.
    static FeatureGridIndex fixture()
    {
        // "big" spans 21 x 21 = 441 level-0 cells, over the limit of 256, and so becomes oversize.
        // "nan" and "sbig" have no usable cells at all. These three are expected in query results
        // wherever their grid is searched, unless skipped or filtered out.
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
        // Both halves have all their bits set, which reads as -1 in 64 bits.
        QCOMPARE(key(-1, -1), qint64(-1));
        QCOMPARE(key(0, 0), qint64(0));
        QCOMPARE(key(58, 19), (qint64(58) << 32) | 19);
        // The row has to be cut to 32 bits before it is combined. Sign-extended, row -1 would
        // overwrite the column and give key(-1, -1) again.
        QCOMPARE(key(0, -1), qint64(0xFFFFFFFF));
        // The expected value is written as a product because left-shifting a negative number is
        // undefined before C++20.
        QCOMPARE(key(-1, 0), qint64(-1) * (qint64(1) << 32));
        // Distinct cells never share a key, also at the ends of the range.
        const qint32 edges[] = { std::numeric_limits<qint32>::min(), -1, 0, 1, std::numeric_limits<qint32>::max() };
        QSet<qint64> seen;
        for (const qint32 i : edges) {
            for (const qint32 j : edges)
                seen.insert(key(i, j));
        }
        // Five edge values for the column times five for the row, so one collision would leave
        // fewer than 25.
        QCOMPARE(seen.size(), 25);
    }

    // These rows use the level-0 grid, whose cells are 2 units wide: 116.4 / 2 = 58.2 and 39.9 / 2
    // = 19.95 give cell (58, 19). An empty list means that the rectangle has no usable cells.
    void cellsOf_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QList<qint64>>("expected");

        QTest::newRow("Beijing point") << box(116.4, 39.9, 116.4, 39.9) << QList<qint64> { key(58, 19) };
        QTest::newRow("point below origin") << box(-0.5, -0.5, -0.5, -0.5) << QList<qint64> { -1 };
        // -2.0001 / 2 is -1.00005, which floors to -2 but truncates to -1. Truncation would also
        // merge the cells on both sides of zero.
        QTest::newRow("negative cell edge is floor, not truncation")
            << box(-2, -2.0001, -2, -2.0001) << QList<qint64> { key(-1, -2) };
        // A cell owns its lower edge, so x = 2 belongs to column 1 and not to column 0.
        QTest::newRow("point on a cell edge") << box(2, 4, 2, 4) << QList<qint64> { key(1, 2) };
        // The lists are compared in order, so the loop order is part of what is checked. Here 3 /
        // 2 gives columns 0 to 1 and 5 / 2 gives rows 0 to 2.
        QTest::newRow("columns outer, rows inner")
            << box(0, 0, 3, 5) << QList<qint64> { key(0, 0), key(0, 1), key(0, 2), key(1, 0), key(1, 1), key(1, 2) };
        QTest::newRow("across the origin")
            << box(-1, -1, 1, 1) << QList<qint64> { key(-1, -1), key(-1, 0), key(0, -1), key(0, 0) };
        QTest::newRow("inverted x") << box(3, 0, 1, 1) << QList<qint64>();
        QTest::newRow("inverted y") << box(0, 3, 1, 1) << QList<qint64>();
        // Columns run from 4 to 0 and rows likewise, a count of -3 each. The product is 9, so a
        // test of the product alone would accept this rectangle; each side must be checked by
        // itself.
        QTest::newRow("inverted both") << box(9, 9, 1, 1) << QList<qint64>();
        // -1e300 fits no integer type, and converting it would be undefined, so the range has to
        // be tested while the values are still doubles.
        QTest::newRow("inverted, right far below the cell range") << box(0, 0, -1e300, 1) << QList<qint64>();
        QTest::newRow("inverted, top far above the cell range") << box(0, 1e300, 1, 1) << QList<qint64>();
        // Comparisons with NaN are false, so a check must be written to accept good values and not
        // to reject bad ones.
        QTest::newRow("NaN left") << box(kNaN, 0, 1, 1) << QList<qint64>();
        QTest::newRow("NaN bottom") << box(0, 0, 1, kNaN) << QList<qint64>();
        QTest::newRow("infinite right") << box(0, 0, kInf, 1) << QList<qint64>();
        QTest::newRow("minus infinity top") << box(0, -kInf, 1, 1) << QList<qint64>();
        // 600 / 2 = 300 is the last row, and counting row 0 makes 301.
        QTest::newRow("301 rows in one column") << box(0, 0, 0, 600) << QList<qint64>();
        QTest::newRow("257 columns in one row") << box(0, 0, 512, 0) << QList<qint64>();
        // 4294967294 / 2 = 2147483647, the last index that fits 32 bits. The row after next starts
        // one cell further and must give nothing.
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
        // Here the product fits 64 bits, yet walking it would take over four billion steps, so the
        // limit must apply before the loop.
        QTest::newRow("full 32-bit columns, one row") << box(-4294967296.0, 0, 4294967295.0, 0) << QList<qint64>();
        QTest::newRow("huge finite") << box(-1e300, -1e300, 1e300, 1e300) << QList<qint64>();
        // The width overflows to infinity inside QRectF, so right() is infinite although both
        // corners were finite.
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

    // The limit applies to the total, not to a side: 1 x 256 passes and 2 x 129 fails. 31.9 / 2
    // ends in column 15, giving 16 columns, while 32 / 2 starts column 16 and gives 17.
    void cellLimit_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<int>("cells");

        QTest::newRow("16 x 16 = 256") << box(0, 0, 31.9, 31.9) << 256;
        QTest::newRow("17 x 17 = 289") << box(0, 0, 32, 32) << 0;
        QTest::newRow("1 x 256") << box(0, 0, 1, 511.9) << 256;
        QTest::newRow("2 x 129 = 258") << box(0, 0, 2.5, 257) << 0;
        // -31.9 / 2 floors to -16 and -0.1 / 2 to -1, again 16 columns. Truncation would find 15
        // to 0 and hide a sign error behind the same count.
        QTest::newRow("negative 16 x 16") << box(-31.9, -31.9, -0.1, -0.1) << 256;
    }

    void cellLimit()
    {
        QFETCH(QRectF, rect);
        QFETCH(int, cells);
        const QList<qint64> keys = FeatureGridIndex::cellsOf(rect);
        QCOMPARE(keys.size(), cells);
        // The right number of keys could still include repeats, so they are counted once more as a
        // set.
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
        // Filing unusable bounds must not walk cells: none are made.
        index.insert(QStringLiteral("f"), bounds, false);
        QVERIFY(index.primary.oversize.contains(QStringLiteral("f")));
        // Read after the filing is known to exist, as value() on a missing id would return a
        // default filing.
        QCOMPARE(index.primary.filings.value(QStringLiteral("f")).level, -1);
        QVERIFY(index.primary.contains(QStringLiteral("f")));
        QCOMPARE(cellCount(index.primary), 0);
        VERIFY_INVARIANTS(index);
        // Found by a query anywhere, and gone after removal.
        QCOMPARE(index.query(box(100, 30, 100, 30)), ids({ "f" }));
        index.remove(QStringLiteral("f"));
        QVERIFY(index.primary.isEmpty());
        QVERIFY(index.primary.oversize.isEmpty());
    }

    // A box too wide for the finer levels goes to level 0, a point to the
    // finest level; a box of one finer level's size to that level.
    void filingLevels_data()
    {
        // Cells shrink by four per level: 2 units at level 0, 0.5 at level 1, 0.125 at level 2 and
        // 1/32768 at level 8.
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<int>("level");
        QTest::addColumn<QList<qint64>>("cells");

        // 10 * 32768 = 327680, and for the next row -0.5 * 32768 = -16384.
        QTest::newRow("point") << box(10, 10, 10, 10) << 8 << QList<qint64> { key(327680, 327680) };
        QTest::newRow("point below the origin") << box(-0.5, -0.5, -0.5, -0.5) << 8 << QList<qint64> { key(-16384, -16384) };
        QTest::newRow("two level-0 cells") << box(0, 0, 3, 1) << 0 << QList<qint64> { key(0, 0), key(1, 0) };
        // With cells of 0.125, 0.1 falls in index 0 and 0.2 in index 1, so each side takes two
        // cells.
        QTest::newRow("2 x 2 cells of level 2")
            << box(0.1, 0.1, 0.2, 0.2) << 2 << QList<qint64> { key(0, 0), key(0, 1), key(1, 0), key(1, 1) };
        QTest::newRow("2 x 2 cells of level 1") << box(0.3, 0.3, 0.7, 0.7) << 1
                                                 << QList<qint64> { key(0, 0), key(0, 1), key(1, 0), key(1, 1) };
        // Level 4 has 128 cells per unit, giving index 1280000000. Level 5 would give 5120000000,
        // past the 32-bit range, so the point must stay at a coarser level than other points.
        QTest::newRow("far beyond the finer levels' range") << box(1e7, 1e7, 1e7, 1e7) << 4
                                                           << QList<qint64> { key(1280000000, 1280000000) };
        QTest::newRow("too big") << box(0, 0, 40, 40) << -1 << QList<qint64>();
        QTest::newRow("NaN") << box(kNaN, 0, 1, 1) << -1 << QList<qint64>();
        QTest::newRow("inverted") << box(1, 1, 0, 0) << -1 << QList<qint64>();
    }

    void filingLevels()
    {
        QFETCH(QRectF, bounds);
        QFETCH(int, level);
        QFETCH(QList<qint64>, cells);
        QCOMPARE(FeatureGridIndex::levelOf(bounds), level);
        FeatureGridIndex index;
        index.insert(QStringLiteral("f"), bounds, false);
        QCOMPARE(index.primary.filings.value(QStringLiteral("f")).level, level);
        // A level of -1 has no entry in the cells array, so the cell checks apply to filed bounds
        // alone.
        if (level >= 0) {
            QCOMPARE(FeatureGridIndex::cellsOf(bounds, level), cells);
            QCOMPARE(index.primary.cells[level].size(), cells.size());
        }
        VERIFY_INVARIANTS(index);
    }

    // Takes one id through successive inserts. Inserting a known id replaces its filing, so each
    // step must also undo what the last one left in cells, counts, oversize set and the other
    // grid.
    void reinsertMovesAndSwitchesGrid()
    {
        FeatureGridIndex index;
        const QString id = QStringLiteral("f");
        index.insert(id, box(0, 0, 3, 1), false);
        QCOMPARE(index.primary.cells[0].keys().size(), 2);
        VERIFY_INVARIANTS(index);

        // New bounds: only the new cells hold it, the old ones are erased.
        index.insert(id, box(10, 10, 10, 10), false);
        QCOMPARE(index.primary.cells[8].keys(), QList<qint64> { key(327680, 327680) });
        QCOMPARE(cellCount(index.primary), 1);
        // Nine levels count it, one cell each.
        int counted = 0;
        for (const auto &level : index.primary.reach)
            counted += int(level.size());
        // The point has one cell at level 8 and one ancestor on each of the eight levels above.
        // More than nine would mean that counts of the earlier box remain.
        QCOMPARE(counted, 9);
        VERIFY_INVARIANTS(index);

        // A move within the same cell keeps the filing and updates its bounds.
        index.insert(id, box(10.00001, 10, 10.00001, 10), false);
        QCOMPARE(index.primary.filings.value(id).bounds, box(10.00001, 10, 10.00001, 10));
        // The query point is the old position. It would still match if the stored bounds had been
        // left as they were, because the cell is unchanged.
        QCOMPARE(index.query(box(10, 10, 10, 10)), QSet<QString>());
        VERIFY_INVARIANTS(index);

        // Into the oversize set and back out again.
        index.insert(id, box(0, 0, 100, 100), false);
        QVERIFY(index.primary.oversize.contains(id));
        QCOMPARE(cellCount(index.primary), 0);
        index.insert(id, box(1, 1, 1, 1), false);
        QVERIFY(index.primary.oversize.isEmpty());
        QCOMPARE(index.primary.cells[8].keys(), QList<qint64> { key(32768, 32768) });
        VERIFY_INVARIANTS(index);

        // The other grid flag moves it to the other grid, also from oversize.
        index.insert(id, box(1, 1, 1, 1), true);
        QVERIFY(index.primary.isEmpty());
        QCOMPARE(cellCount(index.primary), 0);
        QCOMPARE(index.secondary.filings.value(id).level, 8);
        // Changes two things at once: the id leaves a level-8 cell of the secondary grid and
        // enters the oversize set of the primary one.
        index.insert(id, box(kNaN, 0, 0, 0), false);
        QVERIFY(index.secondary.isEmpty());
        QCOMPARE(cellCount(index.secondary), 0);
        QVERIFY(index.primary.oversize.contains(id));
        VERIFY_INVARIANTS(index);
    }

    void removeKeepsSharedCells()
    {
        FeatureGridIndex index;
        index.insert(QStringLiteral("x"), box(0, 0, 3, 1), false);
        // At level 1 this box would take 2 columns and 3 rows. It is expected at level 0, where it
        // lies wholly in cell (0, 0), next to x.
        index.insert(QStringLiteral("y"), box(1, 0.5, 1.9, 1.5), false);
        index.insert(QStringLiteral("z"), box(3, 3, 3, 3), true);
        QCOMPARE(idsIn(index.primary, 0, key(0, 0)), ids({ "x", "y" }));

        // A copy taken before the call, to show that removing an unknown id changes neither grid.
        const FeatureGridIndex before = index;
        index.remove(QStringLiteral("unknown"));
        QCOMPARE(index.primary.cells, before.primary.cells);
        QCOMPARE(index.primary.filings.keys(), before.primary.filings.keys());
        QCOMPARE(index.secondary.filings.keys(), before.secondary.filings.keys());

        // Cell (0,0) is shared with y and stays; cell (1,0) held only x and goes.
        index.remove(QStringLiteral("x"));
        QCOMPARE(idsIn(index.primary, 0, key(0, 0)), ids({ "y" }));
        QVERIFY(!index.primary.cells[0].contains(key(1, 0)));
        // The count has to go along with the cell, since reach is kept apart from cells.
        QVERIFY(!index.primary.reach[0].contains(key(1, 0)));
        VERIFY_INVARIANTS(index);

        // A freed slot is taken by the next filing.
        index.insert(QStringLiteral("w"), box(5, 5, 5, 5), false);
        // x and y took two slots and x gave one back, so w must leave the list at two and not
        // extend it to three.
        QCOMPARE(index.primary.ids.size(), 2);
        VERIFY_INVARIANTS(index);

        // remove is given no grid, so it has to find z in the secondary grid by itself.
        index.remove(QStringLiteral("z"));
        QCOMPARE(cellCount(index.secondary), 0);
        QVERIFY(index.secondary.isEmpty());
        VERIFY_INVARIANTS(index);

        index.clear();
        QVERIFY(index.primary.isEmpty() && index.secondary.isEmpty() && cellCount(index.primary) == 0);
    }

    // Expected sets combine three rules: filed features must meet the rectangle, oversize ones are
    // added regardless, and a rectangle without usable cells lists the whole grid. The skip set,
    // the filter and the secondary flag then narrow the result.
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
        // "big" ends at 40 and does not reach this rectangle, but it is listed because it is
        // oversize.
        QTest::newRow("no filed feature: oversize only")
            << box(50, 50, 51, 51) << QSet<QString>() << QString() << false << ids({ "big", "nan" });
        QTest::newRow("no filed feature, both grids")
            << box(50, 50, 51, 51) << QSet<QString>() << QString() << true << ids({ "big", "nan", "sbig" });
        // Bounds are closed: the rectangle ends at -0.5, exactly where the point lies, and that
        // counts as meeting.
        QTest::newRow("touching the point below the origin")
            << box(-1, -1, -0.5, -0.5) << QSet<QString>() << QString() << false << ids({ "neg", "big", "nan" });
        // Both points are in level-0 cell (-1, -1), so sharing a coarse cell must not be enough;
        // the bounds decide.
        QTest::newRow("same level-0 cell, bounds apart")
            << box(-1, -1, -1, -1) << QSet<QString>() << QString() << false << ids({ "big", "nan" });
        // Exactly at the limit, with 16 columns and 16 rows, so this still runs as a cell search
        // and leaves out s2.
        QTest::newRow("large finite box of 256 level-0 cells")
            << box(100, 24, 131.9, 55.9) << QSet<QString>() << QString() << true << ids({ "a", "big", "nan", "s1", "sbig" });
        QTest::newRow("cell at the origin")
            << box(1, 1, 1, 1) << QSet<QString>() << QString() << false << ids({ "b", "big", "nan" });
        // 181 columns by 91 rows is 16471 cells, far over the limit, so the grid is listed whole
        // instead of searched by cell.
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
        // Rows without a prefix pass a default-constructed filter, which also checks that a query
        // works with none set.
        FeatureGridIndex::Filter filter;
        if (!refusedPrefix.isEmpty())
            filter = [refusedPrefix](const QString &id) { return !id.startsWith(refusedPrefix); };
        const QSet<QString> found = index.query(rect, skip, filter, includeSecondary);
        // Prints both sets as sorted lists, so a failing row shows which ids differ.
        QVERIFY2(found == expected, qPrintable(describe(found) + QStringLiteral(" != ") + describe(expected)));
    }

    // The answer equals a scan of every filing, on tables of extents from a
    // cluster of points a metre apart to the whole world, features at the
    // antimeridian, projected-size coordinates and unusable bounds, before
    // and after a round of moves and removals.
    void queryEqualsScan()
    {
        // The fixed seed repeats the same draws, so a failure can be reproduced. Adding or
        // removing a draw shifts all the values after it.
        QRandomGenerator random(20261214);
        const auto uniform = [&random](double low, double high) { return low + random.generateDouble() * (high - low); };
        // These two hashes are the model that the index is compared with. They must be changed
        // together with it, or the scan would describe another set of features.
        QHash<QString, QRectF> bounds;
        QHash<QString, bool> secondary;
        // Writes to the model alone; the caller passes the same values on to the index afterwards.
        const auto place = [&](const QString &id, int kind) {
            QRectF rect;
            // The first round passes the running number, which spreads 3000 ids evenly over the
            // seven kinds.
            switch (kind % 7) {
            // The cluster is about three level-8 cells wide, since 0.0001 * 32768 = 3.3, so many
            // features share the finest cells.
            case 0: { // tiny cluster near Beijing: 0.0001 degrees wide
                const double x = uniform(116.39, 116.3901), y = uniform(39.9, 39.9001);
                rect = box(x, y, x + uniform(0, 1e-5), y + uniform(0, 1e-5));
                break;
            }
            case 1: { // points over the whole world
                const double x = uniform(-180, 180), y = uniform(-90, 90);
                rect = box(x, y, x, y);
                break;
            }
            case 2: { // at the antimeridian, on either side
                const double x = random.bounded(2) ? uniform(179.5, 180) : uniform(-180, -179.5);
                const double y = uniform(-60, 60);
                // Clamped at 180, so no box runs past the antimeridian; neither side is expected
                // to match the other.
                rect = box(x, y, std::min(180.0, x + uniform(0, 0.5)), y + uniform(0, 0.2));
                break;
            }
            case 3: { // boxes from metres to tens of degrees
                // Sizes run from 0.00001 to about 31.6, with heights up to twice that. The largest
                // exceed 256 cells, so this kind yields both filed and oversize features.
                const double x = uniform(-180, 170), y = uniform(-90, 80), size = std::pow(10.0, uniform(-5, 1.5));
                rect = box(x, y, x + size, y + size * uniform(0.1, 2));
                break;
            }
            case 4: { // cell edges of the finest levels, exactly
                // 2^-14 is two level-8 cells, so the edges fall exactly on cell borders without
                // rounding. Both closed bounds and floor are tested at their limit here.
                const double x = std::ldexp(double(random.bounded(-64, 64)), -14);
                rect = box(x, -x, x + std::ldexp(1.0, -14), -x);
                break;
            }
            case 5: { // projected-size coordinates
                // At 2e7 a level-4 index would be 2560000000, past 32 bits, so the farthest
                // features are confined to coarser levels.
                const double x = uniform(-2e7, 2e7), y = uniform(-2e7, 2e7);
                rect = box(x, y, x + uniform(0, 100), y);
                break;
            }
            default: // the whole world, infinite and NaN bounds
                rect = random.bounded(3) == 0 ? box(-180, -90, 180, 90)
                    : random.bounded(2)       ? box(-kInf, 0, 1, 1)
                                              : box(kNaN, 0, 1, 1);
            }
            bounds.insert(id, rect);
            secondary.insert(id, random.bounded(3) == 0);
        };
        FeatureGridIndex index;
        for (int n = 0; n < 3000; ++n) {
            const QString id = QStringLiteral("f%1").arg(n);
            place(id, n);
            index.insert(id, bounds.value(id), secondary.value(id));
        }
        VERIFY_INVARIANTS(index);

        // The last two differ by one column and one row: 16 x 16 = 256 cells is searched, 17 x 17
        // = 289 lists everything. The inverted and NaN rectangles take that second path too.
        const QList<QRectF> fixed { box(116.39, 39.9, 116.3901, 39.9001), box(116.39005, 39.90005, 116.39005, 39.90005),
            box(-180, -90, 180, 90), box(179.9, -10, 180, 10), box(-180, -10, -179.9, 10), box(-1, -1, 1, 1),
            box(0, 0, 0, 0), box(-1e7, -1e7, 1e7, 1e7), box(1, 1, 0, 0), box(0, kNaN, 1, 1), box(100, 20, 131.9, 51.9),
            box(100, 20, 132, 52) };
        // Works out the answer by visiting all the modelled features. It borrows cellsOf and
        // levelOf from the index to decide what is unusable or oversize, so it checks the search
        // and leaves those two functions to their own tables.
        const auto check = [&](const QRectF &rect, bool includeSecondary) -> QString {
            const bool usable = !FeatureGridIndex::cellsOf(rect).isEmpty();
            QSet<QString> expected;
            for (auto it = bounds.cbegin(); it != bounds.cend(); ++it) {
                if (secondary.value(it.key()) && !includeSecondary)
                    continue;
                const QRectF &b = it.value();
                const bool oversize = FeatureGridIndex::levelOf(b) < 0;
                // NaN bounds fail all four comparisons, so it is the oversize term that keeps such
                // features in the expected set.
                if (!usable || oversize
                    || (b.left() <= rect.right() && b.right() >= rect.left() && b.top() <= rect.bottom()
                        && b.bottom() >= rect.top()))
                    expected.insert(it.key());
            }
            const QSet<QString> found = index.query(rect, {}, {}, includeSecondary);
            if (found == expected)
                return QString();
            // Gives the rectangle and the two counts, as listing the ids could run to thousands.
            return QStringLiteral("(%1, %2, %3, %4): %5 found, %6 expected")
                .arg(rect.left())
                .arg(rect.top())
                .arg(rect.right())
                .arg(rect.bottom())
                .arg(found.size())
                .arg(expected.size());
        };
        // Returns a message instead of verifying in place, because QVERIFY2 uses a plain return,
        // which a lambda returning QString can't contain.
        const auto checkAll = [&]() -> QString {
            QList<QRectF> rects = fixed;
            for (int n = 0; n < 300; ++n) {
                // Sizes reach about 39.8, or some 20 cells a side, so a few random rectangles also
                // go over the limit. The generator runs on, so the second call tries new ones.
                const double x = uniform(-181, 181), y = uniform(-91, 91), size = std::pow(10.0, uniform(-6, 1.6));
                rects.append(box(x, y, x + size, y + size));
            }
            for (const QRectF &rect : rects) {
                for (const bool both : { false, true }) {
                    const QString failure = check(rect, both);
                    if (!failure.isEmpty())
                        return failure;
                }
            }
            return QString();
        };
        QString failure = checkAll();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // Moves, grid changes and removals, then the same comparison.
        for (int n = 0; n < 3000; n += 2) {
            const QString id = QStringLiteral("f%1").arg(n);
            if (n % 6 == 0) {
                index.remove(id);
                // The entry in secondary may stay, since the scan goes through bounds.
                bounds.remove(id);
                continue;
            }
            // The offset is 1 to 6 and kinds repeat every 7, so the kind is always a different one
            // and the feature really changes its sort of bounds.
            place(id, n + 1 + int(random.bounded(6)));
            index.insert(id, bounds.value(id), secondary.value(id));
        }
        VERIFY_INVARIANTS(index);
        failure = checkAll();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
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
        // 9 / 2 ends in index 4, so 5 x 5 cells hold the id and a search meets it 25 times.
        QCOMPARE(index.primary.cells[0].size(), 25);
        int calls = 0;
        // A refused id must be remembered as seen as well. If only accepted ids were noted, the
        // filter would be asked again at each further cell.
        const QSet<QString> found = index.query(box(0, 0, 9, 9), {}, [&calls, accept](const QString &) {
            ++calls;
            return accept;
        });
        QCOMPARE(found, accept ? ids({ "wide" }) : QSet<QString>());
        QCOMPARE(calls, 1);
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFeatureGridIndex)
#include "tst_featuregridindex.moc"
