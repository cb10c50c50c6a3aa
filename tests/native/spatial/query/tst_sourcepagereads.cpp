/*
 * Checks how pages of rows are read from a source cache while a set of edits is laid over it, and
 * how single features and field descriptors are looked up. The paging tests put removed, changed
 * and added rows into a SourceEdits, call readSourcePage and compare the row ids and counts in the
 * returned map. They share one ten-row point source that is built before the first test, so a test
 * that needs a different source builds its own or alters a copy. The last test compares a real
 * country file with what ogrinfo reports, and is skipped where the tools for that are absent.
 */
#include "sourcecachefixture.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/query/sourcefields.h"
#include "spatial/query/sourcepagereads.h"
#include "testsupport.h"

#include <QStandardPaths>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::test::query;
using tessary::test::TempFolder;

namespace {

// Keeps the page order, so comparisons check order as well as membership. A page without "items"
// gives an empty list, the same as a page with no rows.
QStringList rows(const QVariantMap &page)
{
    QStringList ids;
    for (const QVariant &item : page.value(QStringLiteral("items")).toList())
        ids.append(item.toMap().value(QStringLiteral("row")).toString());
    return ids;
}

SourceEdits removedRows(const QList<qint64> &ids)
{
    SourceEdits edits;
    for (const qint64 id : ids)
        edits.removed.insert(id);
    return edits;
}

} // namespace

class TestSourcePageReads : public QObject
{
    Q_OBJECT
private:
    TempFolder m_folder;
    // Shared by the tests, so it must stay unmodified; edits travel beside it in SourceEdits. Its
    // files lie in m_folder, which lives as long as the test object.
    std::shared_ptr<SpatialSource> m_points10;

private slots:
    // Qt Test runs this once before the first test function, so the tests can dereference
    // m_points10 without building it.
    void initTestCase() { m_points10 = buildNumberedPoints(m_folder.filePath(QStringLiteral("p10")), 10); }

    void refusals_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("searchLength");
        QTest::addColumn<bool>("ok");

        // The rows sit on both sides of the limits: a page size of 0 or 1001 is refused and 1000
        // accepted, a search of 201 characters is refused and one of 200 accepted.
        QTest::newRow("negative offset") << qint64(-1) << 10 << 0 << false;
        QTest::newRow("limit 0") << qint64(0) << 0 << 0 << false;
        QTest::newRow("limit 1001") << qint64(0) << 1001 << 0 << false;
        QTest::newRow("search 201") << qint64(0) << 10 << 201 << false;
        QTest::newRow("limit 1000") << qint64(0) << 1000 << 0 << true;
        QTest::newRow("search 200") << qint64(0) << 10 << 200 << true;
    }

    void refusals()
    {
        QFETCH(qint64, offset);
        QFETCH(int, limit);
        QFETCH(int, searchLength);
        QFETCH(bool, ok);
        const QVariantMap page
            = readSourcePage(*m_points10, SourceEdits(), offset, limit, QString(searchLength, u'x'), {});
        QCOMPARE(page.value(QStringLiteral("ok")).toBool(), ok);
        if (!ok)
            QCOMPARE(page.value(QStringLiteral("error")).toString(), QStringLiteral("invalid_source_query"));
    }

    // The offset counts rows that survive the edits, not ids. The expected count is 10 cached rows
    // minus the removed ones plus the added ones.
    void keysetPages_data()
    {
        QTest::addColumn<QList<qint64>>("removed");
        QTest::addColumn<int>("added");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<qint64>("count");

        // Offset 2 passes over rows 1 and 2. Rows 3 and 4 are gone, so three rows from there are
        // 5, 6 and 7, and the count is 10 - 2 = 8.
        QTest::newRow("removed rows skipped")
            << QList<qint64> { 3, 4 } << 0 << qint64(2) << 3
            << QStringList { QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7") } << qint64(8);
        // Eight cached rows survive. Offset 7 passes over 1, 2, 5, 6, 7, 8 and 9, which leaves row
        // 10, and the page is filled up with added rows -1 and -2.
        QTest::newRow("added rows follow")
            << QList<qint64> { 3, 4 } << 2 << qint64(7) << 3
            << QStringList { QStringLiteral("10"), QStringLiteral("-1"), QStringLiteral("-2") } << qint64(10);
        // Offset 9 is one past the eight surviving cached rows, so it also uses up added row -1
        // and the page starts inside the added rows.
        QTest::newRow("only added rows") << QList<qint64> { 3, 4 } << 2 << qint64(9) << 3
                                         << QStringList { QStringLiteral("-2") } << qint64(10);
        // An offset past the end is no error: the page is ok and empty, and still reports the full
        // count.
        QTest::newRow("beyond the end") << QList<qint64> {} << 0 << qint64(50) << 3 << QStringList {} << qint64(10);
        QTest::newRow("first page") << QList<qint64> { 1 } << 0 << qint64(0) << 2
                                    << QStringList { QStringLiteral("2"), QStringLiteral("3") } << qint64(9);
    }

    void keysetPages()
    {
        QFETCH(QList<qint64>, removed);
        QFETCH(int, added);
        QFETCH(qint64, offset);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        QFETCH(qint64, count);
        SourceEdits edits = removedRows(removed);
        // Added rows have negative keys, so they cannot collide with the cached ids, which start
        // at 1.
        for (int i = 1; i <= added; ++i)
            edits.changes.insert(-i, editedNode(QStringLiteral("f-%1").arg(i), QStringLiteral("new %1").arg(i), {}));
        const QVariantMap page = readSourcePage(*m_points10, edits, offset, limit, QString(), {});
        QVERIFY(page.value(QStringLiteral("ok")).toBool());
        QCOMPARE(rows(page), expected);
        // Without a search text nothing is filtered out, so both counts must be equal.
        QCOMPARE(page.value(QStringLiteral("filtered")).toLongLong(), count);
        QCOMPARE(page.value(QStringLiteral("total")).toLongLong(), count);
        QCOMPARE(page.value(QStringLiteral("offset")).toLongLong(), offset);
    }

    void changedRowKeepsItsPlace()
    {
        SourceEdits edits;
        // The edit replaces the whole attribute set: the cached label is absent from the expected
        // values below. The rectangle runs from y 20 to y 22, and its top edge is reported as
        // south because y grows northwards.
        edits.changes.insert(2,
            editedNode(QStringLiteral("f-2"), QStringLiteral("二号"),
                QVariantMap { { QStringLiteral("n"), qint64(200) }, { QStringLiteral("x"), QVariant() } },
                QRectF(QPointF(100, 20), QPointF(101, 22))));
        const QVariantMap page = readSourcePage(*m_points10, edits, 0, 3, QString(), {});
        QCOMPARE(rows(page), (QStringList { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3") }));
        const QVariantMap item = page.value(QStringLiteral("items")).toList().at(1).toMap();
        QCOMPARE(item.value(QStringLiteral("name")).toString(), QStringLiteral("二号"));
        // Values come back as text: the number 200 becomes "200" and an invalid variant becomes an
        // empty string.
        QCOMPARE(item.value(QStringLiteral("values")).toMap(),
            (QVariantMap { { QStringLiteral("n"), QStringLiteral("200") }, { QStringLiteral("x"), QString() } }));
        const QVariantMap extent = item.value(QStringLiteral("extent")).toMap();
        QCOMPARE(extent.value(QStringLiteral("west")).toDouble(), 100.0);
        QCOMPARE(extent.value(QStringLiteral("east")).toDouble(), 101.0);
        QCOMPARE(extent.value(QStringLiteral("south")).toDouble(), 20.0);
        QCOMPARE(extent.value(QStringLiteral("north")).toDouble(), 22.0);
        // Row 3 has no edit, so its values and extent must still come from the cache, on the same
        // page as the edited row.
        const QVariantMap cached = page.value(QStringLiteral("items")).toList().at(2).toMap();
        QCOMPARE(cached.value(QStringLiteral("values")).toMap().value(QStringLiteral("label")).toString(),
            QStringLiteral("row 3"));
        TESSARY_COMPARE_NEAR(
            cached.value(QStringLiteral("extent")).toMap().value(QStringLiteral("north")).toDouble(), 0.03, 1e-9);
        QCOMPARE(page.value(QStringLiteral("fields")).toList(), m_points10->fields);
    }

    // Search ignores case and looks at names and attribute values, with an edited row judged by
    // its edited content. Ten cached rows minus row 7 plus three added ones give a total of 12;
    // rows 1 and -3 do not match "Row", so 10 are left.
    void search()
    {
        SourceEdits edits = removedRows({ 7 });
        edits.changes.insert(1, editedNode(QStringLiteral("f-1"), QStringLiteral("Apple tree"), {}));
        // Matches through its label value alone, while row -2 below matches through its name
        // alone.
        edits.changes.insert(-1,
            editedNode(QStringLiteral("f-a"), QStringLiteral("other"),
                QVariantMap { { QStringLiteral("label"), QStringLiteral("ROW X") } }));
        edits.changes.insert(-2, editedNode(QStringLiteral("f-b"), QStringLiteral("ROW Y"), {}));
        edits.changes.insert(-3, editedNode(QStringLiteral("f-c"), QStringLiteral("nothing"), {}));
        // "row" is in every cached label; row 1 was renamed and lost its label.
        QVariantMap page = readSourcePage(*m_points10, edits, 0, 100, QStringLiteral("Row"), {});
        // Matching cached rows come first in id order. The added rows are expected as -2 before -1
        // here, whereas an unfiltered page lists -1 first.
        QCOMPARE(rows(page),
            (QStringList { QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"),
                QStringLiteral("-2"), QStringLiteral("-1") }));
        QCOMPARE(page.value(QStringLiteral("filtered")).toLongLong(), 10);
        QCOMPARE(page.value(QStringLiteral("total")).toLongLong(), 12);
        // In a search the offset counts matches. Row 1 is the only match and offset 1 passes over
        // it, so the page is empty while the filtered count stays 1.
        page = readSourcePage(*m_points10, edits, 1, 2, QStringLiteral("APPLE"), {});
        QCOMPARE(rows(page), QStringList());
        QCOMPARE(page.value(QStringLiteral("filtered")).toLongLong(), 1);
        // Row 10 matches because the text may be just a part of the name. Row 1 must not appear,
        // since its edited name "Apple tree" hides the cached one.
        page = readSourcePage(*m_points10, edits, 0, 2, QStringLiteral("点 1"), {});
        QCOMPARE(rows(page), (QStringList { QStringLiteral("10") }));
    }

    void canceled()
    {
        // The flag is set before the call, so the read has to notice it and answer with its own
        // error code instead of a page.
        auto control = std::make_shared<SourceTaskControl>();
        control->canceled = true;
        const QVariantMap page = readSourcePage(*m_points10, SourceEdits(), 0, 10, QString(), control);
        QCOMPARE(page.value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));
    }

    // The start is the last id passed over, so a page takes the ids above it. With 3 and 4
    // removed, offset 2 gives 2 and not 4: removed rows directly after the start do not move it.
    void pageStart_data()
    {
        QTest::addColumn<QList<qint64>>("removed");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("start");
        QTest::newRow("no removals") << QList<qint64> {} << qint64(5) << qint64(5);
        QTest::newRow("removed at the start") << QList<qint64> { 1, 2 } << qint64(1) << qint64(3);
        QTest::newRow("removed after the offset") << QList<qint64> { 3, 4 } << qint64(2) << qint64(2);
        QTest::newRow("removed above") << QList<qint64> { 9 } << qint64(2) << qint64(2);
        // Rows 1 to 3 are removed, so the two surviving rows to pass over are 4 and 5 and the
        // start is 5. Removed row 7 lies above that and has no effect.
        QTest::newRow("chain") << QList<qint64> { 1, 2, 3, 7 } << qint64(2) << qint64(5);
        // Key -4 belongs to an added row and must not shift the start. Only removed row 1 counts,
        // so offset 1 passes over row 2.
        QTest::newRow("added keys ignored") << QList<qint64> { -4, 1 } << qint64(1) << qint64(2);
    }

    void pageStart()
    {
        QFETCH(QList<qint64>, removed);
        QFETCH(qint64, offset);
        QFETCH(qint64, start);
        QCOMPARE(pageStartId(removedRows(removed), offset), start);
    }

    void feature()
    {
        TempFolder folder;
        const QList<QPointF> outer { { 10, 10 }, { 20, 10 }, { 20, 20 }, { 10, 20 } };
        const QList<QPointF> hole { { 12, 12 }, { 14, 12 }, { 14, 14 } };
        const QList<QPointF> second { { 30, -5 }, { 31, -5 }, { 31, -4 } };
        // The starts 0 and 2 index the list of rings: outer and hole form the first polygon, and
        // the third ring begins the second one.
        const auto source = buildSourceCache(folder.path(), 5,
            { fieldDefinition(QStringLiteral("名称"), QStringLiteral("String"), 20) },
            { FixtureRow { QVariantMap { { QStringLiteral("名称"), QStringLiteral("南京") } },
                polygonOf({ outer, hole, second }, { 0, 2 }) } });
        QString error;
        SpatialNode node = readSourceFeature(*source, 1, error);
        QCOMPARE(error, QString());
        QCOMPARE(node.kind, SpatialNode::Feature);
        QCOMPARE(node.geometryType, 5);
        QCOMPARE(node.sourceRow, 1);
        QCOMPARE(node.name, QStringLiteral("面 1"));
        QCOMPARE(node.attributes.value(QStringLiteral("名称")).toString(), QStringLiteral("南京"));
        // QVERIFY leaves the test function on failure, so the pointer is not dereferenced below
        // when it is null.
        QVERIFY(node.geometry);
        // The simple geometry holds just the four points of the first outer ring; the hole and the
        // second polygon are found in sourceGeometry.
        QCOMPARE(node.geometry->size(), 4);
        TESSARY_COMPARE_POINT(node.geometry->at(2), QPointF(20, 20), 1e-9);
        QVERIFY(node.sourceGeometry);
        QCOMPARE(node.sourceGeometry->parts.size(), 3);
        QCOMPARE(node.sourceGeometry->polygonStarts, (QList<int> { 0, 2 }));
        // The bounds cover both polygons: x 31 and y -5 come from the second one. The top left
        // corner holds the smallest x and y.
        TESSARY_COMPARE_POINT(node.bounds.topLeft(), QPointF(10, -5), 1e-9);
        TESSARY_COMPARE_POINT(node.bounds.bottomRight(), QPointF(31, 20), 1e-9);

        readSourceFeature(*source, 2, error);
        QCOMPARE(error, QStringLiteral("source_feature_not_found"));
        // Works on a copy, so only the table name differs from the source that was just read. The
        // error is cleared first so that the code checked below comes from this call.
        SpatialSource broken = *source;
        broken.projectTable = QStringLiteral("L_0123456789abcdef0123456789abcdef");
        error.clear();
        readSourceFeature(broken, 1, error);
        QCOMPARE(error, QStringLiteral("invalid_project_table"));
    }

    void fieldDescriptors()
    {
        const QVariantList descriptors = sourceFieldDescriptors(*m_points10);
        // The id column has no entry in the source's fields, so it is put in front as an extra,
        // read-only descriptor.
        QCOMPARE(descriptors.size(), 1 + m_points10->fields.size());
        QCOMPARE(descriptors.first().toMap(),
            (QVariantMap { { QStringLiteral("key"), QStringLiteral("id") },
                { QStringLiteral("name"), QStringLiteral("ID") },
                { QStringLiteral("type"), QStringLiteral("Integer64") }, { QStringLiteral("editable"), false } }));
        const QVariantMap name = descriptors.at(1).toMap();
        QCOMPARE(name.value(QStringLiteral("key")).toString(), QStringLiteral("attr:KVR_NAME"));
        QCOMPARE(name.value(QStringLiteral("displayName")).toString(), QStringLiteral("名称"));
        QVERIFY(name.value(QStringLiteral("editable")).toBool());

        // Changes the key of the last field in copies of the source and its list, which leaves the
        // shared source as it was.
        SpatialSource source = *m_points10;
        QVariantList fields = source.fields;
        QVariantMap odd = fields.last().toMap();
        odd.insert(QStringLiteral("key"), QStringLiteral("custom"));
        fields.last() = odd;
        source.fields = fields;
        // Lookup needs the "attr:" prefix, so a bare "label" finds nothing. With the prefix the
        // field is found by name, and its descriptor keeps its own key "custom".
        QCOMPARE(fieldDescriptorForKey(source, QStringLiteral("label"), {}), QVariantMap());
        QCOMPARE(
            fieldDescriptorForKey(source, QStringLiteral("attr:label"), {}).value(QStringLiteral("key")).toString(),
            QStringLiteral("custom"));
        // For a name that is not a field of the source, the type is derived from the given
        // attribute value, and the result holds nothing but that type. Without a value there is no
        // descriptor.
        QCOMPARE(fieldDescriptorForKey(source, QStringLiteral("attr:extra"), { { QStringLiteral("extra"), 2.5 } }),
            (QVariantMap { { QStringLiteral("type"), QStringLiteral("Double") } }));
        QCOMPARE(fieldDescriptorForKey(source, QStringLiteral("attr:extra"), { { QStringLiteral("extra"), true } }),
            (QVariantMap { { QStringLiteral("type"), QStringLiteral("Boolean") } }));
        QCOMPARE(fieldDescriptorForKey(source, QStringLiteral("attr:extra"), {}), QVariantMap());
    }

    // Deep pages of a real file list the same features as ogrinfo does for
    // the same feature ids.
    void agreesWithOgrinfo()
    {
        const QString gpkg = mapCountries(m_folder.path());
        if (gpkg.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ogrinfo")).isEmpty())
            QSKIP("python3-geopandas or gdal-bin is not installed");
        QString error;
        const auto source = loadRealSource(gpkg, m_folder.filePath(QStringLiteral("cache")), error);
        QVERIFY2(source, qPrintable(error));
        // Offset 150 with limit 20 must give the same rows as fid 151 to 170 in the query below.
        // That holds only while the ids run from 1 without gaps, because the offset counts rows.
        const QVariantMap page = readSourcePage(*source, SourceEdits(), 150, 20, QString(), {});
        QStringList names;
        for (const QVariant &item : page.value(QStringLiteral("items")).toList())
            names.append(item.toMap().value(QStringLiteral("values")).toMap().value(QStringLiteral("name")).toString());
        QCOMPARE(names,
            ogrSqlColumn(gpkg, QStringLiteral("SELECT name FROM countries WHERE fid > 150 AND fid <= 170"),
                QStringLiteral("name")));
        const QVariantMap found = readSourcePage(*source, SourceEdits(), 0, 100, QStringLiteral("ivoire"), {});
        // The size is checked before first() is called below, which needs a non-empty list.
        QCOMPARE(rows(found).size(), 1);
        QCOMPARE(found.value(QStringLiteral("items"))
                     .toList()
                     .first()
                     .toMap()
                     .value(QStringLiteral("values"))
                     .toMap()
                     .value(QStringLiteral("name")),
            QVariant(QStringLiteral("Côte d'Ivoire")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSourcePageReads)
#include "tst_sourcepagereads.moc"
