/*
 * Runs attribute rewrites on small SQLite source caches and checks the stored rows, the returned
 * edits and nodes, and the spatial index. A test fills in a write with request(), passes it to
 * writeSourceAttributes, in many cases through run(), and reads the new file back with
 * storedRows() or plain SQL. The tests share one five-row source and one cache directory, both set
 * up in initTestCase. Some tests expect that directory to hold no rewrite folder, so a result must
 * not outlive the test that made it.
 */
#include "../query/sourcecachefixture.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/query/sourcerowvalues.h"
#include "spatial/rewrite/sourceattributewrite.h"
#include "testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::test::query;
using tessary::test::TempFolder;

namespace {

// Counts the index entries over a connection of its own, closed again on return. A count(*) query
// gives one row even for an empty table, so the result of the step needs no check.
qint64 boundsRows(const SpatialSource &source)
{
    SqliteDatabase db = openSourceDatabase(source);
    SqliteStatement count = prepareStatement(db.get(), QStringLiteral("SELECT count(*) FROM bounds"));
    stepStatement(count.get());
    return columnInt64(count.get(), 0);
}

// Every entry of a file's R*Tree and the ids it finds in a box: what a
// reader of the tree sees.
QStringList treeEntries(sqlite3 *db, const QString &table)
{
    QStringList entries;
    // Sorting by id makes two trees comparable even if their nodes are laid out differently
    // inside.
    SqliteStatement all = prepareStatement(db, QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table));
    while (stepStatement(all.get())) {
        entries.append(QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(columnInt64(all.get(), 0))
                           .arg(columnDouble(all.get(), 1))
                           .arg(columnDouble(all.get(), 2))
                           .arg(columnDouble(all.get(), 3))
                           .arg(columnDouble(all.get(), 4)));
    }
    // An entry is found when it overlaps the box or touches its edge: its maximum is not below the
    // box's minimum and its minimum not above the box's maximum, on both axes. QRectF's y grows
    // downwards, so top() is bound as the lower y and bottom() as the upper one.
    const QRectF box = degreesToWorldBox(QRectF(QPointF(5.0, 5.0), QPointF(7.5, 7.5)));
    SqliteStatement inBox = prepareStatement(db,
        QStringLiteral("SELECT id FROM %1 WHERE maxx>=? AND minx<=? AND maxy>=? AND miny<=? ORDER BY id").arg(table));
    bindDouble(inBox.get(), 1, box.left());
    bindDouble(inBox.get(), 2, box.right());
    bindDouble(inBox.get(), 3, box.top());
    bindDouble(inBox.get(), 4, box.bottom());
    QStringList found;
    while (stepStatement(inBox.get()))
        found.append(QString::number(columnInt64(inBox.get(), 0)));
    // This line is added even if the box finds nothing, so the list has one string more than the
    // tree has entries, and an empty answer reads just "box: ".
    entries.append(QStringLiteral("box: ") + found.join(u' '));
    return entries;
}

// Names the rewrite folders directly inside the cache directory. A directory that does not exist
// gives an empty list too, so the callers need not create it first.
QStringList rewriteFolders(const QString &cacheDirectory)
{
    return QDir(cacheDirectory).entryList({ QStringLiteral("attributes-*") }, QDir::Dirs);
}

// Fills in only what the kinds of write have in common. The caller adds start and end, expression,
// generator or nodes as its kind needs; without a value the write carries an invalid QVariant,
// which the randomize tests leave in place.
SourceAttributeWrite request(const QString &kind, const QString &key, const QVariant &value = {})
{
    SourceAttributeWrite write;
    write.kind = kind;
    write.key = key;
    write.value = value;
    return write;
}

} // namespace

// Qt Test calls the private slots in the order they are declared, initTestCase first, and calls a
// slot once for each row of the slot with the same name plus _data. The members are destroyed in
// reverse order, so the shared source is released before the folder that its files were built in.
class TestSourceAttributeWrite : public QObject
{
    Q_OBJECT
private:
    TempFolder m_folder;
    // Input of every run() call. The expected lists below count on its labels being "row 1" to
    // "row 5" at the start of each test, so a rewrite must leave this source as it was.
    std::shared_ptr<SpatialSource> m_points5;
    QString m_cache;

    // The default control is built anew at each call, since C++ evaluates default arguments per
    // call; progress or a cancel flag from one run can't reach the next.
    SourceAttributeResult run(const SourceAttributeWrite &write, const SourceEdits &edits = {},
        const std::shared_ptr<SourceTaskControl> &control = std::make_shared<SourceTaskControl>())
    {
        return writeSourceAttributes(*m_points5, edits, write, m_cache, control);
    }

    // Lists the labels in the order of storedRows(), with an empty string for a row that has none.
    // It dereferences the new source, so check the error first. Values are compared as text: a
    // stored 42 and a stored "42" look the same here.
    QStringList labels(const SourceAttributeResult &result)
    {
        QStringList values;
        for (const StoredRow &row : storedRows(*result.source))
            values.append(row.attributes.value(QStringLiteral("label")).toString());
        return values;
    }

private slots:
    void initTestCase()
    {
        m_points5 = buildNumberedPoints(m_folder.filePath(QStringLiteral("p5")), 5);
        m_cache = m_folder.filePath(QStringLiteral("cache"));
    }

    // Range positions count the rows that are left, starting at 1. With row 2 removed, rows 1, 3,
    // 4 and 5 stand at positions 1 to 4, so the range 3 to 4 writes rows 4 and 5. The removed row
    // stays in the file with its old label, which is why five labels and five index entries are
    // expected.
    void rangeSkipsRemovedRows()
    {
        SourceEdits edits;
        edits.removed.insert(2);
        edits.generation = 7;
        SourceAttributeWrite write
            = request(QStringLiteral("fillRange"), QStringLiteral("attr:label"), QStringLiteral("新"));
        write.start = 3;
        write.end = 4;
        auto control = std::make_shared<SourceTaskControl>();
        const SourceAttributeResult result = run(write, edits, control);
        QCOMPARE(result.error, QString());
        QVERIFY(result.source);
        QCOMPARE(result.count, 2);
        QCOMPARE(labels(result),
            (QStringList { QStringLiteral("row 1"), QStringLiteral("row 2"), QStringLiteral("row 3"),
                QStringLiteral("新"), QStringLiteral("新") }));
        const QList<StoredRow> rows = storedRows(*result.source);
        // The search text has to follow the new label, with the parts separated by the character
        // 0x1f. The literal is split because a hex escape takes in every hex digit after it:
        // written in one piece, \x1f5 would be a single character.
        QCOMPARE(rows.at(4).search, QStringLiteral("点 5\x1f新\x1f") + QStringLiteral("5"));
        // The edits come in with generation 7 and go out with the next number.
        QCOMPARE(result.edits.generation, 8);
        QCOMPARE(boundsRows(*result.source), 5);
        QCOMPARE(control->phase.load(), 2);
        QCOMPARE(control->progress.load(), 100);
        // Progress counts the rows that are looked at, not those written: five rows less the
        // removed one make 4, although only two got a value.
        QCOMPARE(control->total.load(), 4);
        QCOMPARE(control->processed.load(), 4);

        // The new source is a copy with a fresh key and its own file, which
        // lives exactly as long as the source.
        QVERIFY(result.source->key != m_points5->key);
        // Only the start of the key is checked, as the pattern has no end anchor: eight lowercase
        // hex digits, a dash, four more and a dash.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-")).match(result.source->key).hasMatch());
        QCOMPARE(result.source->count, 5);
        QCOMPARE(result.source->fields, m_points5->fields);
        QCOMPARE(QFileInfo(result.source->databasePath).fileName(), QStringLiteral("attributes.sqlite"));
        QCOMPARE(result.source->bytes, QFileInfo(result.source->databasePath).size());
        const QString folder = QFileInfo(result.source->databasePath).absolutePath();
        QVERIFY(QFileInfo(folder).fileName().startsWith(QStringLiteral("attributes-")));
        // A second owner, so that dropping the result's pointer must leave the folder in place.
        // Only the reset of this last one may delete it.
        std::shared_ptr<SpatialSource> kept = result.source;
        const_cast<SourceAttributeResult &>(result).source.reset();
        QVERIFY(QFileInfo::exists(folder));
        kept.reset();
        QVERIFY(!QFileInfo::exists(folder));
    }

    // One fill has to reach three places: the rows in the file, the change records in the edits,
    // and the nodes held in memory. Row 1 is a plain cache row with a node, row 2 has a change
    // record, and row -25 is an added row that exists only in the edits and nodes.
    void editsAndNodes()
    {
        SourceEdits edits;
        SpatialNode changed = editedNode(QStringLiteral("f-2"), QStringLiteral("二"),
            { { QStringLiteral("KVR_NAME"), QStringLiteral("二") },
                { QStringLiteral("label"), QStringLiteral("edited") } });
        // The row number is given twice, here and as the key in changes, and the two agree. Rows
        // of the cache have positive numbers, added rows negative ones.
        changed.sourceRow = 2;
        edits.changes.insert(2, changed);
        SpatialNode added = editedNode(
            QStringLiteral("f-25"), QStringLiteral("新"), { { QStringLiteral("KVR_NAME"), QStringLiteral("新") } });
        added.sourceRow = -25;
        edits.changes.insert(-25, added);
        SourceAttributeWrite write = request(QStringLiteral("fillWhere"), QStringLiteral("attr:label"), 42);
        // With a first id of 11, cache row 1 has the ID 11 and row 2 the ID 12, while 25 finds the
        // added row -25. That makes the three matches counted below. The lowercase [id] checks
        // that the case of the name does not matter.
        write.expression = QStringLiteral("[ID] = 11 OR [id] = 25 OR [ID] = 12");
        write.sourceFirstId = 11;
        // The name is out of date on purpose: the stored row is called "点 1". The checks on the
        // returned node show that its name and attributes come from the row, while its id stays
        // f-1.
        SpatialNode inMemory = editedNode(QStringLiteral("f-1"), QStringLiteral("old"), {});
        inMemory.geometryType = 2;
        write.nodes.insert(1, inMemory);
        write.nodes.insert(-25, added);
        const SourceAttributeResult result = run(write, edits);
        QCOMPARE(result.error, QString());
        QCOMPARE(result.count, 3);
        // Cache row 1 written; changed row 2 keeps its stored content in the
        // file, its change record takes the value; the added row -25 too.
        QCOMPARE(labels(result),
            (QStringList { QStringLiteral("42"), QStringLiteral("row 2"), QStringLiteral("row 3"),
                QStringLiteral("row 4"), QStringLiteral("row 5") }));
        QCOMPARE(
            result.edits.changes.value(2).attributes.value(QStringLiteral("label")).toString(), QStringLiteral("42"));
        QCOMPARE(
            result.edits.changes.value(-25).attributes.value(QStringLiteral("label")).toString(), QStringLiteral("42"));
        QCOMPARE(result.edits.changes.value(-25).name, QStringLiteral("新"));
        // A text feature's text follows its name.
        const SpatialNode node = result.nodes.value(1);
        QCOMPARE(node.id, QStringLiteral("f-1"));
        QCOMPARE(node.name, QStringLiteral("点 1"));
        QCOMPARE(node.text, QString());
        QCOMPARE(node.attributes.value(QStringLiteral("label")).toString(), QStringLiteral("42"));
        QCOMPARE(result.nodes.value(-25).attributes.value(QStringLiteral("label")).toString(), QStringLiteral("42"));
        // Without edits nothing changes for the in-memory nodes of rows not written.
        QCOMPARE(m_points5->fields.size(), result.source->fields.size());
    }

    // Positions run through the cache rows first and then through the added rows in ascending
    // order of their negative numbers. The range 4 to 5 therefore crosses the border and writes
    // cache row 5 and added row -2.
    void addedRowsFollowCacheRows()
    {
        SourceEdits edits;
        edits.removed.insert(1);
        for (int k = 1; k <= 2; ++k) {
            SpatialNode node = editedNode(QStringLiteral("a%1").arg(k), QString(), {});
            node.sourceRow = -k;
            edits.changes.insert(-k, node);
        }
        SourceAttributeWrite write
            = request(QStringLiteral("fillRange"), QStringLiteral("attr:n"), QStringLiteral("7"));
        write.start = 4;
        write.end = 5;
        const SourceAttributeResult result = run(write, edits);
        QCOMPARE(result.error, QString());
        // Positions: rows 2..5 are 1..4, then -2 is 5 and -1 is 6.
        QCOMPARE(result.count, 2);
        // Index 4 is row 5, since the removed row 1 is still in the file. The value was given as
        // the text "7" and must arrive as a 64-bit integer, in the file as well as in the change
        // record.
        QCOMPARE(storedRows(*result.source).at(4).attributes.value(QStringLiteral("n")), QVariant(qint64(7)));
        QCOMPARE(result.edits.changes.value(-2).attributes.value(QStringLiteral("n")), QVariant(qint64(7)));
        // Row -1 stands at position 6, one past the range, and must not even gain an empty entry
        // for the field.
        QVERIFY(!result.edits.changes.value(-1).attributes.contains(QStringLiteral("n")));
        // A null name becomes the text NULL.
        const SourceAttributeResult nulled
            = run(request(QStringLiteral("fill"), QStringLiteral("attr:KVR_NAME"), QVariant()), edits);
        QCOMPARE(nulled.error, QString());
        QCOMPARE(storedRows(*nulled.source).at(3).name, QStringLiteral("NULL"));
        QCOMPARE(nulled.edits.changes.value(-1).name, QStringLiteral("NULL"));
    }

    // Each row gives a request that must be refused and the exact error expected for it. The
    // columns have to match the types and names that failures() fetches.
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariantMap>("generator");
        QTest::addColumn<QString>("error");

        QTest::newRow("not a number") << QStringLiteral("fill") << QStringLiteral("attr:n")
                                      << QVariant(QStringLiteral("abc")) << QVariantMap()
                                      << QStringLiteral("invalid_field_value");
        QTest::newRow("unknown field") << QStringLiteral("fill") << QStringLiteral("attr:nope") << QVariant(1)
                                       << QVariantMap() << QStringLiteral("field_not_found");
        // A field called label does exist in this source; the request fails only because the key
        // lacks the attr: prefix.
        QTest::newRow("key without prefix") << QStringLiteral("fill") << QStringLiteral("label") << QVariant(1)
                                            << QVariantMap() << QStringLiteral("field_not_found");
        // The expression is set in failures() and is just "[n]". It has three characters, so the
        // missing comparison operator is reported at character 4, right behind its end.
        QTest::newRow("bad condition") << QStringLiteral("fillWhere") << QStringLiteral("attr:n") << QVariant(1)
                                       << QVariantMap() << QStringLiteral("第 4 个字符：需要比较运算符");
        QTest::newRow("integer into text") << QStringLiteral("randomize") << QStringLiteral("attr:label") << QVariant()
                                           << QVariantMap { { QStringLiteral("type"), QStringLiteral("integer") } }
                                           << QStringLiteral("random_type_mismatch");
        // A generator type that is not known gives the same error as a known type that does not
        // suit the field.
        QTest::newRow("unknown kind") << QStringLiteral("randomize") << QStringLiteral("attr:label") << QVariant()
                                      << QVariantMap { { QStringLiteral("type"), QStringLiteral("uuid") } }
                                      << QStringLiteral("random_type_mismatch");
        QTest::newRow("inverted range") << QStringLiteral("randomize") << QStringLiteral("attr:n") << QVariant()
                                        << QVariantMap { { QStringLiteral("type"), QStringLiteral("integer") },
                                               { QStringLiteral("min"), 5 }, { QStringLiteral("max"), 4 } }
                                        << QStringLiteral("invalid_random_range");
        QTest::newRow("range not a number") << QStringLiteral("randomize") << QStringLiteral("attr:n") << QVariant()
                                            << QVariantMap { { QStringLiteral("type"), QStringLiteral("integer") },
                                                   { QStringLiteral("min"), QStringLiteral("x") } }
                                            << QStringLiteral("invalid_random_range");
        // The prefix of 195 characters and 6 random ones make 201. The row "string at limit" in
        // randomValues_data has one fewer, 200, and is accepted.
        QTest::newRow("prefix too long") << QStringLiteral("randomize") << QStringLiteral("attr:label") << QVariant()
                                         << QVariantMap { { QStringLiteral("type"), QStringLiteral("string") },
                                                { QStringLiteral("prefix"), QString(195, u'p') },
                                                { QStringLiteral("length"), 6 } }
                                         << QStringLiteral("invalid_random_length");
    }

    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QVariantMap, generator);
        QFETCH(QString, error);
        SourceAttributeWrite write = request(kind, key, value);
        write.generator = generator;
        if (kind == QLatin1String("fillWhere"))
            write.expression = QStringLiteral("[n]");
        const SourceAttributeResult result = run(write);
        QCOMPARE(result.error, error);
        QVERIFY(!result.source);
        // A refused write must leave no folder behind, whether it failed early or late. This also
        // relies on the earlier tests having released their sources, since a folder lives as long
        // as its source.
        QCOMPARE(rewriteFolders(m_cache), QStringList());
    }

    // The pattern has to match each value in its text form. The last column tells whether the 40
    // rows must show more than one value, which is false where the range leaves a single choice.
    void randomValues_data()
    {
        QTest::addColumn<QVariantMap>("generator");
        QTest::addColumn<int>("fieldLength");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("varied");

        // The blanks and the capital letter check that the type name is trimmed and compared
        // without regard to case.
        QTest::newRow("integer in range") << QVariantMap { { QStringLiteral("type"), QStringLiteral(" Integer ") },
            { QStringLiteral("min"), -3 }, { QStringLiteral("max"), 3 } }
                                          << 8 << QStringLiteral("^-?[0-3]$") << true;
        QTest::newRow("double fixed") << QVariantMap { { QStringLiteral("type"), QStringLiteral("double") },
            { QStringLiteral("min"), 1 }, { QStringLiteral("max"), 1 } }
                                      << 8 << QStringLiteral("^1$") << false;
        // Two decimals are an upper limit for the printed text: 12.5 or 12 is as good as 12.34,
        // because a double keeps no trailing zeros.
        QTest::newRow("double two decimals") << QVariantMap { { QStringLiteral("type"), QStringLiteral("double") },
            { QStringLiteral("min"), 0 }, { QStringLiteral("max"), 100 }, { QStringLiteral("decimals"), 2 } }
                                             << 8 << QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,2})?$") << true;
        QTest::newRow("string at limit") << QVariantMap { { QStringLiteral("type"), QStringLiteral("string") },
            { QStringLiteral("prefix"), QString(195, u'p') }, { QStringLiteral("length"), 5 } }
                                         << 255 << QStringLiteral("^p{195}[0-9A-Za-z]{5}$") << true;
        // No length is given, so the field's own length of 8 decides. The seed 9 has no effect
        // here, as randomValues() puts its own seed in its place.
        QTest::newRow("string field length")
            << QVariantMap { { QStringLiteral("type"), QStringLiteral("string") }, { QStringLiteral("seed"), 9 } } << 8
            << QStringLiteral("^[0-9A-Za-z]{8}$") << true;
        QTest::newRow("boolean") << QVariantMap { { QStringLiteral("type"), QStringLiteral("boolean") } } << 8
                                 << QStringLiteral("^(true|false)$") << true;
        // Both ends of the range belong to it, so equal ends still leave one day to draw. The day
        // is a leap day, which must count as valid.
        QTest::newRow("one day") << QVariantMap { { QStringLiteral("type"), QStringLiteral("date") },
            { QStringLiteral("from"), QStringLiteral("2024-02-29") },
            { QStringLiteral("to"), QStringLiteral("2024-02-29") } }
                                 << 8 << QStringLiteral("^2024-02-29$") << false;
    }

    // Runs the same write twice with one seed and expects equal values row by row. The fixed seed
    // also keeps the check for varied values from depending on chance from run to run.
    void randomValues()
    {
        QFETCH(QVariantMap, generator);
        QFETCH(int, fieldLength);
        QFETCH(QString, pattern);
        QFETCH(bool, varied);
        TempFolder folder;
        // Brings the type into the plain form before choosing the field type; " Integer " would
        // otherwise end up with a String field and be refused as a mismatch.
        const QString type = generator.value(QStringLiteral("type")).toString().trimmed().toLower();
        const QString fieldType = type == QLatin1String("integer") ? QStringLiteral("Integer64")
            : type == QLatin1String("double")                      ? QStringLiteral("Double")
            : type == QLatin1String("boolean")                     ? QStringLiteral("Boolean")
            : type == QLatin1String("date")                        ? QStringLiteral("Date")
                                                                   : QStringLiteral("String");
        QList<FixtureRow> rows;
        for (int i = 0; i < 40; ++i)
            rows.append(FixtureRow { {}, pointAt(i, 0) });
        const auto source = buildSourceCache(
            folder.path(), 1, { fieldDefinition(QStringLiteral("v"), fieldType, fieldLength) }, rows);
        SourceAttributeWrite write = request(QStringLiteral("randomize"), QStringLiteral("attr:v"));
        write.generator = generator;
        write.generator.insert(QStringLiteral("seed"), 12345);
        const SourceAttributeResult first
            = writeSourceAttributes(*source, {}, write, m_cache, std::make_shared<SourceTaskControl>());
        QCOMPARE(first.error, QString());
        QCOMPARE(first.count, 40);
        const SourceAttributeResult second
            = writeSourceAttributes(*source, {}, write, m_cache, std::make_shared<SourceTaskControl>());
        const QList<StoredRow> a = storedRows(*first.source);
        const QList<StoredRow> b = storedRows(*second.source);
        QSet<QString> distinct;
        const QRegularExpression re(pattern);
        for (int i = 0; i < a.size(); ++i) {
            const QVariant value = a.at(i).attributes.value(QStringLiteral("v"));
            QCOMPARE(value, b.at(i).attributes.value(QStringLiteral("v")));
            QVERIFY2(re.match(value.toString()).hasMatch(), qPrintable(value.toString()));
            distinct.insert(value.toString());
        }
        QCOMPARE(distinct.size() > 1, varied);
    }

    // An integer generator is refused for a text field, as the failures show, but must get past
    // that check for a Mixed field. What happens to the value after that is left open, so two
    // outcomes pass.
    void mixedFieldTakesAnyKind()
    {
        TempFolder folder;
        const auto source = buildSourceCache(folder.path(), 1,
            { fieldDefinition(QStringLiteral("v"), QStringLiteral("Mixed")) }, { FixtureRow { {}, pointAt(1, 1) } });
        SourceAttributeWrite write = request(QStringLiteral("randomize"), QStringLiteral("attr:v"));
        write.generator = { { QStringLiteral("type"), QStringLiteral("integer") }, { QStringLiteral("seed"), 1 } };
        const SourceAttributeResult result
            = writeSourceAttributes(*source, {}, write, m_cache, std::make_shared<SourceTaskControl>());
        // The random value is drawn; the Mixed type itself accepts no value.
        QVERIFY(result.error.isEmpty() || result.error == QLatin1String("invalid_field_value"));
        QVERIFY(result.error != QLatin1String("random_type_mismatch"));
    }

    // Both calls must give the same error for different reasons: first the range starts one day
    // after it ends, then its start has a month 13 and is no date at all.
    void dateRange()
    {
        TempFolder folder;
        const auto source = buildSourceCache(folder.path(), 1,
            { fieldDefinition(QStringLiteral("d"), QStringLiteral("Date")) }, { FixtureRow { {}, pointAt(1, 1) } });
        SourceAttributeWrite write = request(QStringLiteral("randomize"), QStringLiteral("attr:d"));
        write.generator = { { QStringLiteral("type"), QStringLiteral("date") },
            { QStringLiteral("from"), QStringLiteral("2024-03-02") },
            { QStringLiteral("to"), QStringLiteral("2024-03-01") } };
        QCOMPARE(writeSourceAttributes(*source, {}, write, m_cache, std::make_shared<SourceTaskControl>()).error,
            QStringLiteral("invalid_random_date_range"));
        write.generator.insert(QStringLiteral("from"), QStringLiteral("2024-13-01"));
        QCOMPARE(writeSourceAttributes(*source, {}, write, m_cache, std::make_shared<SourceTaskControl>()).error,
            QStringLiteral("invalid_random_date_range"));
    }

    // The rewrite takes the old spatial index over as it is, also from a
    // source kept in a project file's own tables, and rebuilds it entry by
    // entry from a file whose tree nodes have another size: either way the
    // same entries, the same answers to a box, and a tree SQLite finds sound.
    void spatialIndexIsKept_data()
    {
        QTest::addColumn<bool>("inProject");
        QTest::addColumn<int>("pageSize");
        QTest::newRow("cache file") << false << 4096;
        QTest::newRow("project table") << true << 4096;
        QTest::newRow("project table, larger pages") << true << 8192;
    }

    void spatialIndexIsKept()
    {
        QFETCH(bool, inProject);
        QFETCH(int, pageSize);
        TempFolder folder;
        // Enough points for a tree of more than one level.
        std::shared_ptr<SpatialSource> source = buildNumberedPoints(folder.filePath(QStringLiteral("p")), 3000);
        QString oldTable = QStringLiteral("bounds");
        if (inProject) {
            const QString table = QStringLiteral("l_0123456789abcdef0123456789abcdef");
            const QString project = folder.filePath(QStringLiteral("p.tessary"));
            // This connection lives only until the end of the block, so it is closed before the
            // rewrite reads the project file.
            SqliteDatabase db = openSqlite(project, true);
            // The cache file's path holds no quote.
            execSql(db.get(),
                QStringLiteral("PRAGMA page_size=%3; ATTACH '%2' AS cached;"
                               "CREATE TABLE %1_features AS SELECT * FROM cached.features;"
                               "CREATE VIRTUAL TABLE %1_bounds USING rtree(id,minx,maxx,miny,maxy);"
                               "INSERT INTO %1_bounds SELECT * FROM cached.bounds;")
                    .arg(table, source->databasePath)
                    .arg(pageSize));
            // The copy keeps the fields, the count and the rest, and changes only where the rows
            // are read from. The assignment lets go of the built source, which is fine at this
            // point since its rows are already copied into the project.
            source = std::make_shared<SpatialSource>(*source);
            source->databasePath = project;
            source->projectTable = table;
            oldTable = table + QStringLiteral("_bounds");
        }
        SourceAttributeWrite write
            = request(QStringLiteral("fill"), QStringLiteral("attr:label"), QStringLiteral("新"));
        const SourceAttributeResult result
            = writeSourceAttributes(*source, {}, write, m_cache, std::make_shared<SourceTaskControl>());
        QCOMPARE(result.error, QString());
        QCOMPARE(result.count, 3000);

        SqliteDatabase before = openSqlite(source->databasePath, false);
        SqliteDatabase after = openSqlite(result.source->databasePath, false);
        const QStringList entries = treeEntries(after.get(), QStringLiteral("bounds"));
        // 3000 points and the line for the box.
        QCOMPARE(entries.size(), 3001);
        QCOMPARE(entries, treeEntries(before.get(), oldTable));
        // The box must find at least one point; two empty answers would be equal as well and prove
        // nothing about searching the tree.
        QVERIFY(entries.last().size() > QStringLiteral("box: ").size());
        // SQLite's own check of the R*Tree returns the text ok, or else a description of what it
        // found broken.
        SqliteStatement check = prepareStatement(after.get(), QStringLiteral("SELECT rtreecheck('bounds')"));
        QVERIFY(stepStatement(check.get()));
        QCOMPARE(columnText(check.get(), 0), QStringLiteral("ok"));
    }

    void diskSpaceAndCancel()
    {
        SpatialSource huge = *m_points5;
        // Only the recorded size is changed, to 2 to the power of 60 bytes, more than a disk can
        // offer. The file itself stays small, so the error shows that the space check goes by this
        // field.
        huge.bytes = qint64(1) << 60;
        SourceAttributeResult result
            = writeSourceAttributes(huge, {}, request(QStringLiteral("fill"), QStringLiteral("attr:n"), 1), m_cache,
                std::make_shared<SourceTaskControl>());
        QCOMPARE(result.error, QStringLiteral("source_disk_space"));
        auto control = std::make_shared<SourceTaskControl>();
        // Set before the start, so the write has to notice the flag by itself and end with the
        // error canceled, leaving no folder.
        control->canceled = true;
        result = run(request(QStringLiteral("fill"), QStringLiteral("attr:n"), 1), {}, control);
        QCOMPARE(result.error, QStringLiteral("canceled"));
        QCOMPARE(rewriteFolders(m_cache), QStringList());
    }
};

// Creates a main() with a QCoreApplication, so the tests run without a display. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSourceAttributeWrite)
#include "tst_sourceattributewrite.moc"
