/*
 * Tests that migrateSourceFields writes a layer's cached features to a new SQLite file with a
 * changed field list or new names. The usual path is to build a source cache, describe the change
 * as an AttributeFieldMigration, optionally add pending edits, run the migration, then read the
 * new file back with storedRows and compare it with the original. Several tests share one
 * ten-point source whose file hash is taken at the start, so a test must not write to that file.
 * Results are held in locals of the test functions, because the check after each test expects
 * their folders to be gone from the shared cache directory.
 */
#include "../query/sourcecachefixture.h"
#include "common/processconstants.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/rewrite/sourcefieldmigration.h"
#include "spatial/schema/fielddefinition.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <thread>

using namespace tessary::spatial;
using namespace tessary::test::query;
using tessary::reservedNameField;
using tessary::test::TempFolder;

namespace {

// Every column but name, attrs and search, and the spatial index, as text:
// what a migration must carry over unchanged.
QStringList untouchedColumns(const SpatialSource &source)
{
    QStringList rows;
    // The connection is declared before the statements, so it is destroyed after them. SQLite
    // cannot fully close a connection that still has unfinalized statements.
    SqliteDatabase db = openSourceDatabase(source);
    // quote() keeps a null fid apart from the text 'NULL' and a number apart from the same digits
    // stored as text. hex() turns the geometry blob into text that can be joined and compared.
    // ORDER BY makes the list independent of the order in which rows were written, so lists from
    // two files can be compared directly.
    SqliteStatement features = prepareStatement(db.get(),
        QStringLiteral("SELECT id,quote(fid),hex(geom),minx,maxx,miny,maxy,vertices FROM features ORDER BY id"));
    while (stepStatement(features.get())) {
        QStringList columns;
        // The loop limit has to match the number of columns in the SELECT above. A column added to
        // the query but not counted here would be left out of the comparison.
        for (int i = 0; i < 8; ++i)
            columns.append(columnText(features.get(), i));
        rows.append(columns.join(u'|'));
    }
    SqliteStatement bounds
        = prepareStatement(db.get(), QStringLiteral("SELECT id,minx,maxx,miny,maxy FROM bounds ORDER BY id"));
    while (stepStatement(bounds.get())) {
        QStringList columns;
        for (int i = 0; i < 5; ++i)
            columns.append(columnText(bounds.get(), i));
        // The prefix marks index rows, so a row of bounds cannot pass for a row of features in the
        // combined list.
        rows.append(QStringLiteral("b:") + columns.join(u'|'));
    }
    return rows;
}

// A file that cannot be opened gives an empty array, not an error. Two unreadable files would
// therefore compare as equal, which is why initTestCase checks that its reference hash is not
// empty.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// A cache directory that does not exist gives an empty list too, so this can be called before
// anything has been migrated. The pattern has to follow the folder names the migration uses;
// fieldListChange checks that prefix on a live result, and without that check a changed prefix
// would make cleanup() pass without finding anything.
QStringList migrationFolders(const QString &cacheDirectory)
{
    return QDir(cacheDirectory).entryList({ QStringLiteral("fields-*") }, QDir::Dirs);
}

QVariantMap nameField()
{
    return fieldDefinition(reservedNameField, QStringLiteral("String"), 255);
}

// A field-list plan: each entry is a target definition and the field it takes
// its values from.
AttributeFieldMigration fieldPlan(const QList<QPair<QVariantMap, QString>> &targets)
{
    AttributeFieldMigration plan;
    for (const auto &target : targets) {
        // fields and sourceFields run in parallel, so both must be appended in the same step. An
        // empty source name means that the target has no field to take values from. For the plan
        // in fieldListChange, the sources are "", "n" and "KVR_NAME" for the targets note, count
        // and KVR_NAME.
        plan.fields.append(target.first);
        plan.sourceFields.append(target.second);
        // The definitions are keyed by the target name, not the source name: a field renamed from
        // n to count is found under "count".
        plan.definitions.insert(target.first.value(QStringLiteral("name")).toString(), target.first);
    }
    return plan;
}

// Keeps the given fields as they are, each one being its own source, and asks for new names on
// top. namesFromField starts from the same plan and switches generateNames off to take the names
// from a field instead.
AttributeFieldMigration generatedNamesPlan(const QVariantList &fields)
{
    AttributeFieldMigration plan;
    plan.fields = fields;
    for (const QVariant &field : fields) {
        const QString name = field.toMap().value(QStringLiteral("name")).toString();
        plan.sourceFields.append(name);
        plan.definitions.insert(name, field);
    }
    plan.generateNames = true;
    plan.geometryType = 1;
    return plan;
}

// Builds one pending edit with an empty name, so a name found in the record afterwards was put
// there by the migration. The row is the cache row for a changed feature and negative for an added
// one, and callers use the same number as the key in edits.changes. The creation id gives the node
// its id, as in "f21" for 21, and comes back as recordId when a conversion fails.
SpatialNode changeRecord(qint64 row, qint64 creationId, const QVariantMap &attributes)
{
    SpatialNode node = editedNode(QStringLiteral("f%1").arg(creationId), QString(), attributes);
    node.sourceRow = row;
    node.creationId = creationId;
    return node;
}

QStringList names(const QList<StoredRow> &rows)
{
    QStringList result;
    for (const StoredRow &row : rows)
        result.append(row.name);
    return result;
}

} // namespace

// Holds the shared ten-point source, its reference hash and the cache directory that the
// migrations write to. Members are destroyed in reverse order, so the class lets go of the source
// before the temporary folder that holds its file.
class TestSourceFieldMigration : public QObject
{
    Q_OBJECT
private:
    TempFolder m_folder;
    QString m_cache;
    std::shared_ptr<SpatialSource> m_points10;
    QByteArray m_points10Hash;

    // The layer's source file is only read: after any call it is byte for
    // byte what it was.
    void verifyOriginalUntouched() { QCOMPARE(fileHash(m_points10->databasePath), m_points10Hash); }

private slots:
    void initTestCase()
    {
        m_cache = m_folder.filePath(QStringLiteral("cache"));
        m_points10 = buildNumberedPoints(m_folder.filePath(QStringLiteral("p10")), 10);
        // The hash is taken once, after the fixture is complete and before the first migration, so
        // later comparisons cover everything the tests did to the file up to that point.
        m_points10Hash = fileHash(m_points10->databasePath);
        QVERIFY(!m_points10Hash.isEmpty());
    }

    // Qt Test runs this after each test function and each data row, when the locals of that
    // function have been destroyed. A result kept in a member would still own its folder here and
    // make this check fail.
    void cleanup()
    {
        // No call leaves a folder behind once its result is gone.
        QCOMPARE(migrationFolders(m_cache), QStringList());
    }

    // Renaming, retyping, dropping and adding fields rewrites every row's
    // attribute map, name and search text, and leaves every other column and
    // the spatial index as they were.
    void fieldListChange()
    {
        QVariantMap count = fieldDefinition(QStringLiteral("count"), QStringLiteral("String"), 10);
        QVariantMap note = fieldDefinition(QStringLiteral("note"), QStringLiteral("String"), 20);
        // The default value is set to show that it is not used to fill existing rows: note has no
        // source field, and the rows below are expected to hold a null value, not "x".
        note.insert(QStringLiteral("defaultValue"), QStringLiteral("x"));
        // The targets are deliberately not in key order. The new source's field list must keep
        // this order, while the search text follows the sorted keys of the attribute map. The
        // field label is in no entry, so it is dropped.
        const AttributeFieldMigration plan
            = fieldPlan({ { note, QString() }, { count, QStringLiteral("n") }, { nameField(), reservedNameField } });
        auto control = std::make_shared<SourceTaskControl>();
        SourceFieldResult result = migrateSourceFields(*m_points10, {}, plan, m_cache, control);
        QCOMPARE(result.error, QString());
        QCOMPARE(result.errorDetails, QVariantMap());
        QVERIFY(result.source);

        const QList<StoredRow> rows = storedRows(*result.source);
        QCOMPARE(rows.size(), 10);
        for (const StoredRow &row : rows) {
            // Comparing the whole map also proves that dropped fields are gone. The source field n
            // holds the row's number, so row 3 must have count as the text "3", converted from an
            // integer.
            QCOMPARE(row.attributes,
                (QVariantMap { { QStringLiteral("note"), nullFieldValue() },
                    { QStringLiteral("count"), QString::number(row.id) },
                    { reservedNameField, QStringLiteral("点 %1").arg(row.id) } }));
            QCOMPARE(row.name, QStringLiteral("点 %1").arg(row.id));
            // Values in key order: KVR_NAME, count, note.
            QCOMPARE(row.search, QStringLiteral("点 %1\x1f%1\x1f").arg(row.id));
        }
        QCOMPARE(untouchedColumns(*result.source), untouchedColumns(*m_points10));

        // The new source: its own file, the plan's fields with keys, the rest
        // copied.
        const SpatialSource &source = *result.source;
        QVERIFY(source.key != m_points10->key && source.key.size() == 36);
        QCOMPARE(QFileInfo(source.databasePath).fileName(), QStringLiteral("fields.sqlite"));
        QVERIFY(QFileInfo(source.databasePath).absolutePath().startsWith(QDir(m_cache).absolutePath()));
        QCOMPARE(source.projectTable, QString());
        QCOMPARE(source.bytes, QFileInfo(source.databasePath).size());
        QCOMPARE(source.count, m_points10->count);
        QCOMPARE(source.extent, m_points10->extent);
        QCOMPARE(source.fields.size(), 3);
        // Each field of the new source is its plan definition plus two entries. For note, the key
        // is "attr:note" and editable is true; everything else, the default value included, must
        // be carried over.
        for (int i = 0; i < 3; ++i) {
            QVariantMap expected = plan.fields.at(i).toMap();
            expected.insert(
                QStringLiteral("key"), QStringLiteral("attr:") + expected.value(QStringLiteral("name")).toString());
            expected.insert(QStringLiteral("editable"), true);
            QCOMPARE(source.fields.at(i).toMap(), expected);
        }
        QCOMPARE(control->phase.load(), 2);
        QCOMPARE(control->progress.load(), -1);
        QCOMPARE(control->total.load(), 10);
        QCOMPARE(control->processed.load(), 10);

        // The folder lives exactly as long as the new source.
        const QString folder = QFileInfo(source.databasePath).absolutePath();
        QVERIFY(QFileInfo(folder).fileName().startsWith(QStringLiteral("fields-")));
        // The variable source refers to the object released here and must not be used after this
        // line. The folder path was copied beforehand for that reason.
        result.source.reset();
        QVERIFY(!QFileInfo::exists(folder));
        verifyOriginalUntouched();
    }

    // Generated names follow the record numbers of the layer as the user
    // sees it: removed rows close the gap, added rows follow the cache rows.
    void generatedNamesWithEdits()
    {
        // The edits cover each kind of row: 3 is removed, 7 is changed, -1 and -2 are added, and 9
        // is both removed and changed. The original names already read "点 1" to "点 10", so a
        // removed row is needed to tell generated names from copied ones: row 4 must become "点 3".
        SourceEdits edits;
        edits.removed.insert(3);
        edits.generation = 4;
        edits.changes.insert(7, changeRecord(7, 7, { { reservedNameField, QStringLiteral("改") } }));
        edits.changes.insert(-1, changeRecord(-1, 21, { { reservedNameField, QStringLiteral("新") } }));
        edits.changes.insert(-2, changeRecord(-2, 22, {}));
        // A change record of a removed row is left as it is.
        edits.removed.insert(9);
        edits.changes.insert(9, changeRecord(9, 9, { { reservedNameField, QStringLiteral("删") } }));
        const AttributeFieldMigration plan = generatedNamesPlan(m_points10->fields);
        const SourceFieldResult result = migrateSourceFields(*m_points10, edits, plan, m_cache, nullptr);
        QCOMPARE(result.error, QString());

        // Cache rows 1..10 without 3 and 9 are records 1..8; -1 and -2 are 9
        // and 10. Removed and changed rows keep only a null name in the file.
        QCOMPARE(names(storedRows(*result.source)),
            (QStringList { QStringLiteral("点 1"), QStringLiteral("点 2"), QStringLiteral("NULL"),
                QStringLiteral("点 3"), QStringLiteral("点 4"), QStringLiteral("点 5"), QStringLiteral("NULL"),
                QStringLiteral("点 7"), QStringLiteral("NULL"), QStringLiteral("点 8") }));
        const QList<StoredRow> rows = storedRows(*result.source);
        QCOMPARE(rows.at(2).attributes, (QVariantMap { { reservedNameField, nullFieldValue() } }));
        QCOMPARE(rows.at(4).attributes.value(QStringLiteral("label")).toString(), QStringLiteral("row 5"));
        QCOMPARE(rows.at(4).attributes.value(QStringLiteral("n")), QVariant(qint64(5)));

        // The returned edits are one generation further than the 4 that was passed in.
        QCOMPARE(result.edits.generation, 5);
        // Row 7 is the sixth visible row, since 3 is gone, so its new name goes into the change
        // record while the file holds a null one. Added rows count downwards from -1: -1 is record
        // 9 and -2 is record 10, although -2 is the smaller number.
        QCOMPARE(result.edits.changes.value(7).name, QStringLiteral("点 6"));
        QCOMPARE(result.edits.changes.value(-1).name, QStringLiteral("点 9"));
        QCOMPARE(
            result.edits.changes.value(-2).attributes.value(reservedNameField).toString(), QStringLiteral("点 10"));
        QCOMPARE(result.edits.changes.value(9).name, QString());
        QCOMPARE(result.edits.removed, edits.removed);
        verifyOriginalUntouched();
    }

    // Names taken from a field: rows that the layer hides get a null name,
    // since their stored values are not read.
    void namesFromField()
    {
        SourceEdits edits;
        edits.removed.insert(2);
        SpatialNode text = changeRecord(4, 4, { { QStringLiteral("label"), QStringLiteral("标注") } });
        // Makes the record a text feature, which is what the check of its text at the end depends
        // on.
        text.geometryType = 2;
        edits.changes.insert(4, text);
        AttributeFieldMigration plan = generatedNamesPlan(m_points10->fields);
        // The two ways of naming are exchanged here: generation is switched off and a source field
        // is given.
        plan.generateNames = false;
        plan.nameSourceField = QStringLiteral("label");
        const SourceFieldResult result = migrateSourceFields(*m_points10, edits, plan, m_cache, nullptr);
        QCOMPARE(result.error, QString());
        const QList<StoredRow> rows = storedRows(*result.source);
        QCOMPARE(rows.at(0).name, QStringLiteral("row 1"));
        QCOMPARE(rows.at(1).attributes, (QVariantMap { { reservedNameField, nullFieldValue() } }));
        QCOMPARE(rows.at(3).name, QStringLiteral("NULL"));
        // Names taken from a field stay with their own row. Row 2 is removed, yet row 10 still
        // gets "row 10", where a generated name would have moved up by one.
        QCOMPARE(rows.at(9).attributes.value(reservedNameField).toString(), QStringLiteral("row 10"));
        // A text feature's text follows its new name.
        QCOMPARE(result.edits.changes.value(4).name, QStringLiteral("标注"));
        QCOMPARE(result.edits.changes.value(4).text, QStringLiteral("标注"));
    }

    // A value that does not convert ends the call with the record and the
    // field it failed on; nothing is left in the cache directory.
    void conversionFailures_data()
    {
        QTest::addColumn<bool>("inChangeRecord");
        QTest::addColumn<qint64>("sourceRow");
        QTest::addColumn<qint64>("recordId");
        QTest::addColumn<QString>("value");

        // The bad value in the cache is 200 characters long, but the error is expected to carry
        // its first 160. A cache row has no change record, so its recordId is 0.
        QTest::newRow("cache row") << false << qint64(6) << qint64(0) << QString(160, u'长');
        QTest::newRow("change record") << true << qint64(2) << qint64(77) << QStringLiteral("二十");
    }

    void conversionFailures()
    {
        QFETCH(bool, inChangeRecord);
        QFETCH(qint64, sourceRow);
        QFETCH(qint64, recordId);
        QFETCH(QString, value);
        TempFolder folder;
        QList<FixtureRow> fixture;
        for (int i = 1; i <= 8; ++i) {
            // Rows other than 6 hold numbers as text, "10" to "80", which convert to Integer64.
            // Row 6 is bad in both data rows, so in the change record case the migration could
            // fail in two places, and the expected details show that the change record is
            // reported.
            const QString code = i == 6 ? QString(200, u'长') : QString::number(i * 10);
            fixture.append(FixtureRow { { { QStringLiteral("code"), code } }, pointAt(i, i) });
        }
        const auto source = buildSourceCache(
            folder.path(), 1, { fieldDefinition(QStringLiteral("code"), QStringLiteral("String"), 255) }, fixture);
        SourceEdits edits;
        if (inChangeRecord)
            edits.changes.insert(2, changeRecord(2, 77, { { QStringLiteral("code"), value } }));
        // The target has a label that differs from its name, so the details can be checked for
        // carrying both.
        QVariantMap number = fieldDefinition(QStringLiteral("number"), QStringLiteral("Integer64"));
        number.insert(QStringLiteral("label"), QStringLiteral("编号"));
        const AttributeFieldMigration plan
            = fieldPlan({ { nameField(), reservedNameField }, { number, QStringLiteral("code") } });
        auto control = std::make_shared<SourceTaskControl>();
        const SourceFieldResult result = migrateSourceFields(*source, edits, plan, m_cache, control);
        // The number after the colon is the same for row 2 and row 6, so it does not identify the
        // row; that has to be read from errorDetails.
        QCOMPARE(result.error, QStringLiteral("field_conversion_failed:1"));
        QVERIFY(!result.source);
        QCOMPARE(result.errorDetails,
            (QVariantMap { { QStringLiteral("sourceRow"), sourceRow }, { QStringLiteral("recordId"), recordId },
                { QStringLiteral("target"), QStringLiteral("number") },
                { QStringLiteral("label"), QStringLiteral("编号") },
                { QStringLiteral("type"), QStringLiteral("Integer64") }, { QStringLiteral("value"), value } }));
        // A change record fails before any row is copied.
        QCOMPARE(control->phase.load(), inChangeRecord ? 0 : 1);
    }

    // Failures of the call itself: the layer's source and file stay as they
    // were, and no folder is left.
    void callFailures()
    {
        const AttributeFieldMigration plan = generatedNamesPlan(m_points10->fields);
        SpatialSource huge = *m_points10;
        // The space check goes by the size recorded in the source. Raising that number in a copy,
        // to 2^60 bytes, triggers the failure without a large file, and the shared source keeps
        // its real size.
        huge.bytes = qint64(1) << 60;
        QCOMPARE(migrateSourceFields(huge, {}, plan, m_cache, nullptr).error, QStringLiteral("source_disk_space"));

        auto canceled = std::make_shared<SourceTaskControl>();
        // Cancelled before the call starts, so the migration must stop before it reports a row
        // total.
        canceled->canceled = true;
        QCOMPARE(migrateSourceFields(*m_points10, {}, plan, m_cache, canceled).error, QStringLiteral("canceled"));
        QCOMPARE(canceled->total.load(), 0);

        // A path below a regular file cannot be created as a directory, so this fails whatever
        // permissions the user running the tests has.
        const QString blocked = m_folder.writeFile(QStringLiteral("blocked"), "a file, not a folder");
        QCOMPARE(migrateSourceFields(*m_points10, {}, plan, blocked + QStringLiteral("/cache"), nullptr).error,
            QStringLiteral("source_cache_not_writable"));

        SpatialSource damaged = *m_points10;
        damaged.projectTable = QStringLiteral("l_nothex");
        QCOMPARE(
            migrateSourceFields(damaged, {}, plan, m_cache, nullptr).error, QStringLiteral("invalid_project_table"));
        verifyOriginalUntouched();
    }

    // A migrated attribute map above SQLite's 64 MiB value limit fails with
    // SQLite's own message.
    void oversizedAttributes()
    {
        TempFolder folder;
        const auto source = buildSourceCache(folder.path(), 1,
            { fieldDefinition(QStringLiteral("text"), QStringLiteral("String"), 65535) },
            { FixtureRow { { { QStringLiteral("text"), QString(60000, u'x') } }, pointAt(1, 1) } });
        // A template may let many fields take the same field: 600 copies of
        // 120,000 bytes each.
        AttributeFieldMigration plan;
        // 600 copies of 120,000 bytes come to 72,000,000 bytes, above the limit of 67,108,864. The
        // 60,000 characters stay within the declared field length of 65,535, so a single value is
        // acceptable and it is the combined map that is too large.
        for (int i = 0; i < 600; ++i) {
            plan.fields.append(fieldDefinition(QStringLiteral("t%1").arg(i), QStringLiteral("String"), 65535));
            plan.sourceFields.append(QStringLiteral("text"));
        }
        const SourceFieldResult result = migrateSourceFields(*source, {}, plan, m_cache, nullptr);
        QVERIFY2(result.error.contains(QLatin1String("too big")), qPrintable(result.error));
        QVERIFY(!result.source);
    }

    // Cancelling while the rows are copied answers "canceled", removes the
    // half-written file and leaves the layer's file as it was.
    void cancelDuringCopy()
    {
        const auto source = buildNumberedPoints(m_folder.filePath(QStringLiteral("p20000")), 20000);
        const QByteArray before = fileHash(source->databasePath);
        auto control = std::make_shared<SourceTaskControl>();
        // Lets the thread end when the migration finishes before the condition below is met.
        // Without it, join() would wait forever.
        std::atomic<bool> done { false };
        bool canceledWhileCopying = false;
        std::thread canceller([&] {
            while (!done.load()) {
                // Waiting for phase 1 and 100 processed rows makes sure that the cancel arrives in
                // the middle of the copy. The 20,000 rows leave time for the thread to notice this
                // before the copy ends.
                if (control->phase.load() == 1 && control->processed.load() >= 100) {
                    canceledWhileCopying = true;
                    control->canceled = true;
                    return;
                }
                std::this_thread::yield();
            }
        });
        const SourceFieldResult result
            = migrateSourceFields(*source, {}, generatedNamesPlan(source->fields), m_cache, control);
        // No check that can return early may stand between starting the thread and join(), because
        // destroying a joinable std::thread terminates the program. canceledWhileCopying is a
        // plain bool, and join() is what makes the thread's write visible to the checks below.
        done = true;
        canceller.join();
        QVERIFY2(canceledWhileCopying, "the copy ended before it could be cancelled");
        QCOMPARE(result.error, QStringLiteral("canceled"));
        QVERIFY(!result.source);
        QVERIFY(control->processed.load() < 20000);
        QCOMPARE(fileHash(source->databasePath), before);
    }

    // Real files read by the loader: the renamed field of every row holds
    // what ogrinfo reads from the original file, in the same order.
    void realFiles_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("shapefile") << QStringLiteral("shp");
        QTest::newRow("GeoJSON") << QStringLiteral("geojson");
        QTest::newRow("GeoPackage") << QStringLiteral("gpkg");
    }

    void realFiles()
    {
        QFETCH(QString, format);
        const QString countries = naturalEarthCountries();
        if (countries.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ogr2ogr")).isEmpty())
            QSKIP("python3-geopandas or gdal-bin is not installed");
        const QString cities = QFileInfo(countries).absoluteDir().filePath(
            QStringLiteral("../naturalearth_cities/naturalearth_cities.shp"));
        TempFolder folder;
        QString path;
        QString layer;
        QString error;
        if (format == QLatin1String("shp")) {
            // canonicalFilePath() is empty for a file that does not exist, so a missing shapefile
            // is caught by the path check below.
            path = QFileInfo(cities).canonicalFilePath();
            layer = QStringLiteral("naturalearth_cities");
        } else if (format == QLatin1String("geojson")) {
            path = folder.filePath(QStringLiteral("cities.geojson"));
            runProgram(
                QStringLiteral("ogr2ogr"), { QStringLiteral("-f"), QStringLiteral("GeoJSON"), path, cities }, error);
            layer = QStringLiteral("naturalearth_cities");
        } else {
            path = mapCountries(folder.path());
            layer = QStringLiteral("countries");
        }
        QCOMPARE(error, QString());
        QVERIFY(!path.isEmpty());
        const QStringList expected
            = ogrSqlColumn(path, QStringLiteral("SELECT name FROM ") + layer, QStringLiteral("name"));
        // Guards against a query that returned little or nothing, since comparing two empty lists
        // would pass without testing anything.
        QVERIFY(expected.size() > 100);

        const auto source = loadRealSource(path, folder.filePath(QStringLiteral("cache")), error);
        QVERIFY2(source, qPrintable(error));
        QCOMPARE(source->count, expected.size());
        const QByteArray before = fileHash(source->databasePath);

        // Keep the name field, rename "name" to "地名" and add an empty field;
        // every other field is dropped.
        const AttributeFieldMigration plan = fieldPlan({ { nameField(), reservedNameField },
            { fieldDefinition(QStringLiteral("地名"), QStringLiteral("String"), 254), QStringLiteral("name") },
            { fieldDefinition(QStringLiteral("备注"), QStringLiteral("String"), 20), QString() } });
        auto control = std::make_shared<SourceTaskControl>();
        const SourceFieldResult result = migrateSourceFields(*source, {}, plan, m_cache, control);
        QCOMPARE(result.error, QString());
        QStringList actual;
        for (const StoredRow &row : storedRows(*result.source)) {
            // keys() lists the map in ascending order of character codes, which here happens to be
            // the order of the plan. The exact list also shows that the other fields of the
            // original file are gone.
            QCOMPARE(row.attributes.keys(),
                (QStringList { QStringLiteral("KVR_NAME"), QStringLiteral("地名"), QStringLiteral("备注") }));
            actual.append(row.attributes.value(QStringLiteral("地名")).toString());
        }
        QCOMPARE(actual, expected);
        QCOMPARE(untouchedColumns(*result.source), untouchedColumns(*source));
        QCOMPARE(control->processed.load(), qint64(expected.size()));

        // Retyping the names to numbers fails on the first row, with its name.
        const AttributeFieldMigration retype = fieldPlan({ { nameField(), reservedNameField },
            { fieldDefinition(QStringLiteral("name"), QStringLiteral("Double")), QStringLiteral("name") } });
        const SourceFieldResult failed = migrateSourceFields(*source, {}, retype, m_cache, nullptr);
        QCOMPARE(failed.error, QStringLiteral("field_conversion_failed:1"));
        QCOMPARE(failed.errorDetails.value(QStringLiteral("sourceRow")), QVariant(qint64(1)));
        QCOMPARE(failed.errorDetails.value(QStringLiteral("value")).toString(), expected.first());
        QCOMPARE(fileHash(source->databasePath), before);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSourceFieldMigration)
#include "tst_sourcefieldmigration.moc"
