/*
 * Checks that a project saved to its SQLite file reads back unchanged, that a later save writes
 * only what changed, and that refused saves and damaged files leave nothing half done. Snapshots
 * go in through saveProjectStore and come back through openProjectStore, while small helpers reach
 * past both with plain SQL to mark, damage or count rows. The result of a creation or an open owns
 * the project's lock, so a test has to let that result go before it opens the same path again.
 * Limits, cancellation and layers that draw on an outside source cache are covered as well.
 */
#include "projectfixtures.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/project/layerobjectwriter.h"
#include "spatial/project/projectblobs.h"
#include "spatial/project/projectopen.h"
#include "spatial/project/projectsave.h"
#include "spatial/project/projectschema.h"
#include "spatial/project/sourcerecord.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimeZone>
#include <sqlite3.h>

using namespace tessary::spatial;
using tessary::test::TempFolder;

// Names every field in which the two snapshots differ.
#define EXPECT_SAME_SNAPSHOT(expected, actual)                                                                         \
    do {                                                                                                               \
        const QStringList differences_ = tessary::test::snapshotDifferences((expected), (actual));                     \
        QVERIFY2(differences_.isEmpty(), qPrintable(differences_.join(QStringLiteral(", "))));                         \
    } while (false)

namespace {

// The empty base snapshot and the final true make this a creation and not a save in place. The
// result owns the project's lock: a caller that reads only .error drops the result, and with it
// the lock, at the end of that statement.
ProjectResult create(const QString &path, const ProjectSnapshot &snapshot)
{
    return saveProjectStore(path, snapshot, ProjectSnapshot(), nullptr, true);
}

// Opens, keeps the snapshot and lets the lock go, as a closed project would.
ProjectResult reopen(const QString &path)
{
    ProjectResult result = openProjectStore(path, nullptr);
    // A result that kept the lock would make the next open of the same path answer project_in_use,
    // as roundTrip shows. The nodes stay usable without it.
    result.lock.reset();
    return result;
}

// Changes the file behind the store's back, without its lock or checks. One statement is prepared
// and stepped once, so sql must be a single statement that returns no rows of interest.
void exec(const QString &path, const QString &sql, const QByteArray &blob = QByteArray())
{
    SqliteDatabase db = openSqlite(path, true);
    // The setting holds for this connection alone. It lets the damage tests write rows that name a
    // missing group or layer, whatever references the tables declare.
    execSql(db.get(), QStringLiteral("PRAGMA foreign_keys=OFF"));
    SqliteStatement statement = prepareStatement(db.get(), sql);
    // Most statements carry no parameter, and binding one that isn't there is an error in SQLite.
    // The count is the highest parameter number, so a statement with both ? and ?1 still takes a
    // single blob.
    if (sqlite3_bind_parameter_count(statement.get()) > 0)
        bindBlob(statement.get(), 1, blob);
    stepStatement(statement.get());
}

// Returns the first column of the first row. A query without rows gives -1, which no comparison
// with a real count, 0 included, can mistake for an answer.
qint64 count(const QString &path, const QString &sql)
{
    SqliteDatabase db = openSqlite(path, false);
    SqliteStatement statement = prepareStatement(db.get(), sql);
    return stepStatement(statement.get()) ? columnInt64(statement.get(), 0) : -1;
}

// Name of the table that holds a layer's own features. The name comes from the layer id alone, so
// a test can work it out without asking the file.
QString objects(const QString &layerId)
{
    return layerStoragePrefix(layerId) + QStringLiteral("_objects");
}

// A source cache file with `rows` features, laid out as the cache writes it.
QString makeSourceCache(const QString &path, int rows)
{
    SqliteDatabase db = openSqlite(path, true);
    execSql(db.get(),
        QStringLiteral("CREATE TABLE features(id INTEGER PRIMARY KEY,fid INTEGER,name TEXT,attrs BLOB,geom BLOB,"
                       "minx REAL,maxx REAL,miny REAL,maxy REAL,vertices INTEGER,search TEXT);"
                       "CREATE VIRTUAL TABLE bounds USING rtree(id,minx,maxx,miny,maxy);"));
    // QString::arg replaces every %1, so feature i gets the same number as id, fid, name suffix
    // and key of its box in the R*Tree. For i = 2 that is row 2, named 'row 2', with the box 0 to
    // 1 on both axes.
    for (int i = 1; i <= rows; ++i)
        execSql(db.get(),
            QStringLiteral("INSERT INTO features VALUES(%1,%1,'row %1',NULL,NULL,0,1,0,1,1,'row');"
                           "INSERT INTO bounds VALUES(%1,0,1,0,1);")
                .arg(i));
    return path;
}

// Describes a line source over a cache file. The key is what a save compares to decide whether the
// rows must be copied again. The count stays at 3 even where a test pairs it with a cache of 5 or
// 7 rows, and those tests expect all 5 or 7 to arrive: the copy goes by the rows in the cache.
std::shared_ptr<SpatialSource> vectorSource(const QString &databasePath, const QString &key)
{
    auto source = std::make_shared<SpatialSource>();
    source->key = key;
    source->path = QStringLiteral("/data/roads.shp");
    source->databasePath = databasePath;
    source->name = QStringLiteral("roads");
    source->type = 3;
    source->count = 3;
    source->extent = QRectF(0, 0, 1, 1);
    source->fields = { QVariantMap { { QStringLiteral("name"), QStringLiteral("name") } } };
    return source;
}

} // namespace

// The class has no fields, so no test depends on another: those that need a disk make their own
// TempFolder. Qt Test runs each slot whose name ends in _data before the slot of the same name and
// then calls that one once per row.
class TestProjectStore : public QObject
{
    Q_OBJECT
private slots:
    // Follows one project through creation, a refused second open, release of the lock and a
    // proper open, checking the lock file at each stage.
    void roundTrip()
    {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("sub/dir/a.tessary"));
        const ProjectSnapshot snapshot = tessary::test::sampleSnapshot();
        const ProjectResult created = create(path, snapshot);
        QCOMPARE(created.error, QString());
        QVERIFY(created.lock && created.lock->isLocked());
        QVERIFY(QFile::exists(path + QStringLiteral(".lock")));
        // The creation result still holds the lock here, so even an open from the same process is
        // refused. That refused open must leave the lock file in place, because it belongs to the
        // first holder.
        QCOMPARE(openProjectStore(path, nullptr).error, QStringLiteral("project_in_use"));
        QVERIFY(QFile::exists(path + QStringLiteral(".lock")));
        // QDir::Hidden matters: work files whose names start with a dot would otherwise go unseen.
        // The exact list also rules out a log or log index left beside the project.
        const QStringList leftovers = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(leftovers, QStringList({ QStringLiteral("a.tessary"), QStringLiteral("a.tessary.lock") }));

        const_cast<ProjectResult &>(created).lock.reset();
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
        const ProjectResult opened = openProjectStore(path, nullptr);
        QCOMPARE(opened.error, QString());
        QVERIFY(opened.lock && opened.lock->isLocked());
        QCOMPARE(opened.path, QFileInfo(path).absoluteFilePath());
        EXPECT_SAME_SNAPSHOT(snapshot, opened);
        QVERIFY(opened.residentBytes > 0);
        // Creation adds up the size from the snapshot it was given, the open from what it read.
        // The two must agree, or a project could be accepted by a save and then refused by the
        // limit on the next open.
        QCOMPARE(opened.residentBytes, created.residentBytes);
    }

    // Reads the file with the sqlite3 command line program, which has to be on the PATH, so what
    // is checked is the file itself and not this program's view of it.
    void outsideReaderSeesTheSchema()
    {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("a.tessary"));
        QCOMPARE(create(path, tessary::test::sampleSnapshot()).error, QString());
        QProcess sqlite;
        // The underscore is a wildcard in LIKE, so it is escaped: a bare 'l_%' would also match
        // layers and layer_fields and drop them from the list, while 'l\_%' leaves out just the
        // tables that belong to single layers. The journal mode is stored in the file, so an
        // outside reader sees wal too.
        sqlite.start(QStringLiteral("sqlite3"),
            { path,
                QStringLiteral("PRAGMA application_id; PRAGMA user_version; PRAGMA journal_mode; "
                               "PRAGMA integrity_check; PRAGMA foreign_key_check; "
                               "SELECT group_concat(name) FROM (SELECT name FROM sqlite_schema "
                               "WHERE type='table' AND name NOT LIKE 'l\\_%' ESCAPE '\\' ORDER BY name); "
                               "SELECT count(*) FROM sqlite_schema WHERE name IN ('%1_objects','%1_object_bounds',"
                               "'%1_objects_source','%1_deleted','%1_business','%1_files');")
                    .arg(layerStoragePrefix(QStringLiteral("layer-2"))) });
        QVERIFY(sqlite.waitForFinished(10000));
        const QStringList lines = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed().split(u'\n');
        // Seven statements give six lines, because foreign_key_check prints nothing when every
        // reference holds. A broken reference would add a line and shift the rest, which fails the
        // comparison. The last line counts the six tables and indexes expected for layer-2.
        QCOMPARE(lines,
            QStringList(
                { QStringLiteral("1414746713"), QStringLiteral("1"), QStringLiteral("wal"), QStringLiteral("ok"),
                    QStringLiteral(
                        "assets,groups,layer_business_tables,layer_fields,layers,project,raster_sources,resources"),
                    QStringLiteral("6") }));
    }

    // Finds out which rows a save wrote by marking them first. Each row gets the text 'mark' with
    // plain SQL, which the snapshots know nothing of; a row the save rewrites gets its own text
    // back, so the marks that remain are the untouched rows. Every save takes the snapshot of the
    // previous result as its base, since the base has to describe what the file holds.
    void incrementalSaveWritesOnlyChanges()
    {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("a.tessary"));
        ProjectSnapshot base = tessary::test::largeSnapshot(2, 50);
        ProjectResult created = create(path, base);
        QCOMPARE(created.error, QString());
        created.lock.reset();
        base = created.snapshot();
        const QString layer = base.nodes.value(QStringLiteral("group-1")).children.first();
        const QString table = objects(layer);
        // Rows the save does not rewrite keep this mark.
        exec(path, QStringLiteral("UPDATE %1 SET text='mark'").arg(table));
        exec(path, QStringLiteral("UPDATE layer_fields SET name=name"));

        ProjectSnapshot same = base;
        ProjectResult saved = saveProjectStore(path, same, base, nullptr, false);
        QCOMPARE(saved.error, QString());
        // A save into an existing file hands no lock back, unlike a creation.
        QVERIFY(!saved.lock);
        // Snapshot and base are equal, so all 50 rows keep their mark.
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM %1 WHERE text='mark'").arg(table)), 50);

        ProjectSnapshot changed = saved.snapshot();
        changed.revision = 2;
        const QString featureId = changed.nodes.value(layer).children.at(7);
        // The reference is read again further down for its geometry, so changed.nodes must not
        // gain or lose entries in between.
        SpatialNode &feature = changed.nodes[featureId];
        feature.attributes.insert(QStringLiteral("index"), -1);
        saved = saveProjectStore(path, changed, saved.snapshot(), nullptr, false);
        QCOMPARE(saved.error, QString());
        // One attribute of one feature changed: 50 rows less the rewritten one leaves 49 marks.
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM %1 WHERE text='mark'").arg(table)), 49);

        // A new buffer with equal points counts as a change: identity, not content.
        ProjectSnapshot copied = saved.snapshot();
        copied.nodes[featureId].geometry = std::make_shared<const QList<QPointF>>(*feature.geometry);
        // Marks all 50 rows afresh, as the row saved before has lost its mark. Without this the
        // count below would be 49 even if the save had skipped the copied buffer.
        exec(path, QStringLiteral("UPDATE %1 SET text='mark'").arg(table));
        saved = saveProjectStore(path, copied, saved.snapshot(), nullptr, false);
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM %1 WHERE text='mark'").arg(table)), 49);

        // Inserting at the front moves every later row.
        ProjectSnapshot front = saved.snapshot();
        SpatialNode added = tessary::test::makeFeature(
            QStringLiteral("feature-new"), layer, 3, { QPointF(1, 1), QPointF(2, 2) }, 9999);
        front.nodes.insert(added.id, added);
        front.nodes[layer].children.prepend(added.id);
        exec(path, QStringLiteral("UPDATE %1 SET text='mark'").arg(table));
        saved = saveProjectStore(path, front, saved.snapshot(), nullptr, false);
        QCOMPARE(saved.error, QString());
        // The table now holds 51 rows. The new one never had a mark, and the 50 others were
        // rewritten because their position went up by one.
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM %1 WHERE text='mark'").arg(table)), 0);

        // Removing a feature takes its row, R*Tree entry and business rows.
        ProjectSnapshot removed = saved.snapshot();
        // A feature is held in two places, the layer's ordered list and the node table, and has to
        // leave both.
        removed.nodes[layer].children.removeOne(added.id);
        removed.nodes.remove(added.id);
        saved = saveProjectStore(path, removed, saved.snapshot(), nullptr, false);
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM %1").arg(table)), 50);
        // 9999 is the number the feature was made with. An entry left in the R*Tree would still
        // turn up in searches by area after its row had gone.
        QCOMPARE(
            count(path,
                QStringLiteral("SELECT count(*) FROM %1_object_bounds WHERE id=9999").arg(layerStoragePrefix(layer))),
            0);

        exec(path, QStringLiteral("UPDATE %1 SET text=''").arg(table));
        const ProjectResult opened = reopen(path);
        QCOMPARE(opened.error, QString());
        EXPECT_SAME_SNAPSHOT(removed, opened);
        // The total kept up through the incremental saves must equal the one an open works out
        // from nothing.
        QCOMPARE(opened.residentBytes, saved.residentBytes);
    }

    // One save that moves a layer to another group and deletes its old group together with a
    // second layer, so the order of the writes inside the save is what is tested.
    void layersAndGroupsMoveAndGo()
    {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("a.tessary"));
        ProjectSnapshot base = tessary::test::sampleSnapshot();
        QCOMPARE(create(path, base).error, QString());

        // Move layer-2 into group-9, then delete group-1 with layer-3: the
        // group row may only go once no layer row names it.
        ProjectSnapshot next = base;
        next.revision = base.revision + 1;
        // The tree stores this link in both directions, so the group's list and the layer's
        // parentId change together.
        next.nodes[QStringLiteral("group-9")].children = { QStringLiteral("layer-2") };
        next.nodes[QStringLiteral("layer-2")].parentId = QStringLiteral("group-9");
        // value() returns a copy, so the loop walks a list that the removals from next.nodes don't
        // touch.
        for (const QString &id : next.nodes.value(QStringLiteral("layer-3")).children)
            next.nodes.remove(id);
        next.nodes.remove(QStringLiteral("layer-3"));
        next.nodes.remove(QStringLiteral("group-1"));
        next.groupIds = { QStringLiteral("group-9") };
        const ProjectResult saved = saveProjectStore(path, next, base, nullptr, false);
        QCOMPARE(saved.error, QString());

        const QString gone = layerStoragePrefix(QStringLiteral("layer-3"));
        // The pattern is the layer's prefix followed by a wildcard, so it catches its tables,
        // their indexes and the tables SQLite keeps behind an R*Tree. An underscore in the prefix
        // matches any character, which could only raise the count and never hide something left
        // over.
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name LIKE '%1%'").arg(gone)), 0);
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM groups")), 1);
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM layer_fields WHERE layer_id='layer-3'")), 0);
        EXPECT_SAME_SNAPSHOT(next, reopen(path));
    }

    // The number in the first column selects the case of the switch in saveRefusals, so the two
    // must be kept in step.
    void saveRefusals_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("revision-conflict") << 0 << "project_revision_conflict";
        QTest::newRow("feature-in-two-layers") << 1 << "duplicate_project_node";
        QTest::newRow("construction-on-polygon") << 2 << "invalid_project_construction";
        QTest::newRow("zoned-time-attribute") << 3 << "project_encode_failed";
        QTest::newRow("too-many-groups") << 4 << "project_group_limit";
        QTest::newRow("too-many-business-records") << 5 << "business_record_limit";
        QTest::newRow("canceled") << 6 << "canceled";
        QTest::newRow("feature-id-of-a-group") << 7 << "duplicate_project_node";
    }

    // Each case spoils one input of an otherwise valid save. The save must name the error and
    // leave the project as it was, which is checked twice: by the bytes of the file, and by
    // opening it, since rows in a write-ahead log would not show in the main file's bytes.
    void saveRefusals()
    {
        QFETCH(int, kind);
        QFETCH(QString, error);
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("a.tessary"));
        const ProjectSnapshot base = tessary::test::sampleSnapshot();
        QCOMPARE(create(path, base).error, QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        // The snapshot to save and the base it claims to build on start out equal. Case 0 changes
        // only the base, case 6 only the task, the others only the snapshot.
        ProjectSnapshot next = base;
        ProjectSnapshot claimedBase = base;
        auto task = std::make_shared<SourceTaskControl>();
        switch (kind) {
        case 0:
            claimedBase.revision = 3;
            break;
        case 1:
            // feature-10 stays in the list of layer-2 too, so the save meets the same id twice.
            next.nodes[QStringLiteral("layer-3")].children.append(QStringLiteral("feature-10"));
            break;
        case 2:
            next.nodes[QStringLiteral("feature-12")].construction
                = { { QStringLiteral("tool"), QStringLiteral("bezier") } };
            // A geometry is compared by its buffer and not by its points, so a new buffer makes
            // sure this row counts as changed and gets encoded.
            next.nodes[QStringLiteral("feature-12")].geometry = std::make_shared<const QList<QPointF>>();
            break;
        case 3:
            // The time carries a named zone, which the record format refuses to encode.
            next.nodes[QStringLiteral("feature-11")].attributes.insert(QStringLiteral("t"),
                QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone(QByteArrayLiteral("Asia/Shanghai"))));
            next.nodes[QStringLiteral("feature-11")].geometry = std::make_shared<const QList<QPointF>>();
            break;
        case 4:
            // The loop alone adds as many groups as the limit allows; the groups already in the
            // sample take the total past it.
            for (int i = 0; i < kProjectGroupLimit; ++i) {
                const QString id = QStringLiteral("g%1").arg(i);
                next.nodes.insert(id, tessary::test::makeGroup(id, id, 100 + i));
                next.groupIds.append(id);
            }
            break;
        case 5: {
            QVariantList records;
            // The <= makes one record more than the limit, the smallest number that has to be
            // refused.
            for (int i = 0; i <= kBusinessRecordLimit; ++i)
                records.append(QVariantMap { { QStringLiteral("id"), QString::number(i) } });
            next.nodes[QStringLiteral("feature-10")].businessRecords.insert(QStringLiteral("many"), records);
            break;
        }
        case 6:
            task->canceled = true;
            break;
        case 7: {
            // Takes feature-11 out of the table and puts group-9 in the layer's list instead. That
            // id exists, but as a group, so a check for missing nodes would not notice; the save
            // has to see that the id is already in use.
            SpatialNode impostor = next.nodes.value(QStringLiteral("feature-11"));
            next.nodes.remove(impostor.id);
            next.nodes[QStringLiteral("layer-2")].children.replace(1, QStringLiteral("group-9"));
            break;
        }
        }
        const ProjectResult saved = saveProjectStore(path, next, claimedBase, task, false);
        QCOMPARE(saved.error, error);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        EXPECT_SAME_SNAPSHOT(base, reopen(path));
    }

    // A creation that fails must leave the folder as it found it, whether it stops at an existing
    // file, at a cancelled task or after much of the data has been written.
    void createRefusals()
    {
        TempFolder folder;
        // The content is not a database, so the refusal rests on the file being there and not on
        // what it holds.
        const QString existing = folder.writeFile(QStringLiteral("taken.tessary"), "keep");
        QCOMPARE(create(existing, tessary::test::sampleSnapshot()).error, QStringLiteral("project_already_exists"));
        QVERIFY(!QFile::exists(existing + QStringLiteral(".lock")));
        QFile kept(existing);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep"));

        // A cancelled creation leaves nothing behind: no file, side files or lock.
        auto task = std::make_shared<SourceTaskControl>();
        task->canceled = true;
        const QString path = folder.filePath(QStringLiteral("new.tessary"));
        QCOMPARE(saveProjectStore(path, tessary::test::sampleSnapshot(), ProjectSnapshot(), task, true).error,
            QStringLiteral("canceled"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({ QStringLiteral("taken.tessary") }));

        // Over the resident limit after the writes: rolled back, nothing published.
        ProjectSnapshot heavy = tessary::test::largeSnapshot(1, 1);
        const QString layer = heavy.nodes.value(QStringLiteral("group-1")).children.first();
        // Five blobs of 60 MiB go into the attributes of one layer. They are encoded together, so
        // that single record of about 300 MiB is over the limit for one record.
        for (int i = 0; i < 5; ++i)
            heavy.nodes[layer].attributes.insert(QString::number(i), QByteArray(60 * 1024 * 1024, 'x'));
        QCOMPARE(create(path, heavy).error, QStringLiteral("project_record_limit"));
        // Without this the layer's record would fail first again and the limit on the total would
        // never be reached.
        for (int i = 0; i < 5; ++i)
            heavy.nodes[layer].attributes.remove(QString::number(i));
        // The same 300 MiB, now spread over five features. Each record of 60 MiB is within the
        // limit for one record, so only the sum can be refused.
        for (int i = 0; i < 5; ++i) {
            SpatialNode feature = tessary::test::makeFeature(
                QStringLiteral("heavy-%1").arg(i), layer, 3, { QPointF(0, 0), QPointF(1, 1) }, 1000 + i);
            feature.attributes.insert(QStringLiteral("blob"), QByteArray(60 * 1024 * 1024, 'x'));
            tessary::test::addFeature(heavy, feature);
        }
        QCOMPARE(create(path, heavy).error, QStringLiteral("project_resident_byte_limit"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({ QStringLiteral("taken.tessary") }));
    }

    // Takes a layer with an outside source through its whole life in a project: its rows are
    // copied in, its pending edits are stored, an unchanged source is not copied again, a new one
    // replaces the rows, and a pasted layer gets rows of its own.
    void sourceLayers()
    {
        TempFolder folder;
        const QString cache = makeSourceCache(folder.filePath(QStringLiteral("line.sqlite")), 3);
        const QString path = folder.filePath(QStringLiteral("a.tessary"));
        ProjectSnapshot snapshot = tessary::test::sampleSnapshot();
        SpatialNode layer = tessary::test::makeLayer(QStringLiteral("layer-20"), QStringLiteral("group-9"), 3, 20);
        layer.source = vectorSource(cache, QStringLiteral("k1-line"));
        layer.sourceFirstId = 1000;
        auto edits = std::make_shared<SourceEdits>();
        SpatialNode changed = tessary::test::makeFeature(
            QStringLiteral("feature-1002"), layer.id, 3, { QPointF(3, 3), QPointF(4, 4) }, 1002);
        changed.sourceRow = 2;
        changed.sourceGeometry = std::make_shared<const SourceGeometry>(nodeGeometry(changed, false));
        // Edits are keyed by the row in the source. Row 2 is changed and rows 1 and 3 are removed,
        // so between them the edits touch all three rows of the cache.
        edits->changes.insert(2, changed);
        edits->removed = { 1, 3 };
        edits->generation = 5;
        layer.edits = edits;
        snapshot.nodes.insert(layer.id, layer);
        snapshot.nodes[QStringLiteral("group-9")].children.append(layer.id);

        ProjectResult created = create(path, snapshot);
        QCOMPARE(created.error, QString());
        created.lock.reset();
        const SpatialNode &rebound = created.nodes.value(layer.id);
        // The returned snapshot reads from the project file and no longer from the cache: the
        // source now names the project's path and the layer's own table prefix.
        QCOMPARE(rebound.source->databasePath, created.path);
        QCOMPARE(rebound.source->projectTable, layerStoragePrefix(layer.id));
        // All 3 rows are there although the edits remove two of them. The copy holds the source as
        // it was, and the edits are stored beside it, still pending.
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM %1_features").arg(layerStoragePrefix(layer.id))), 3);
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM %1_bounds").arg(layerStoragePrefix(layer.id))), 3);

        ProjectResult opened = reopen(path);
        QCOMPARE(opened.error, QString());
        // Opening puts the stored pending features into the tree as well.
        ProjectSnapshot expected = snapshot;
        expected.nodes[layer.id].children.append(changed.id);
        expected.nodes.insert(changed.id, changed);
        // The sample's counter (40) is behind the layer's block of source
        // ids (1000 to 1002); the open raises it past them.
        expected.nextId = 1002;
        EXPECT_SAME_SNAPSHOT(expected, opened);
        const SpatialNode &read = opened.nodes.value(layer.id);
        QCOMPARE(read.edits->changes.value(2).id, changed.id);
        QCOMPARE(read.edits->removed, QSet<qint64>({ 1, 3 }));
        QCOMPARE(read.edits->generation, 5);
        QVERIFY(!opened.nodes.contains(changed.id) || opened.nodes.value(changed.id).parentId == layer.id);

        // The same key is not copied again; a new key replaces the rows.
        ProjectSnapshot base = opened.snapshot();
        ProjectSnapshot next = base;
        next.revision = base.revision;
        // Deleting a row behind the store's back shows whether the save copies: with the same key
        // 2 rows remain, while a fresh copy from the source would bring back the third.
        exec(path, QStringLiteral("DELETE FROM %1_features WHERE id=3").arg(layerStoragePrefix(layer.id)));
        QCOMPARE(saveProjectStore(path, next, base, nullptr, false).error, QString());
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM %1_features").arg(layerStoragePrefix(layer.id))), 2);
        const QString other = makeSourceCache(folder.filePath(QStringLiteral("other.sqlite")), 5);
        // The new key makes the save drop the old rows before it copies: 5 rows are expected,
        // where adding to the 2 left over would give 7.
        next.nodes[layer.id].source = vectorSource(other, QStringLiteral("k2-line"));
        QCOMPARE(saveProjectStore(path, next, base, nullptr, false).error, QString());
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM %1_features").arg(layerStoragePrefix(layer.id))), 5);

        // A copy of the layer whose source already lives in this file is
        // copied inside the file.
        base = reopen(path).snapshot();
        next = base;
        SpatialNode pasted = next.nodes.value(layer.id);
        pasted.id = QStringLiteral("layer-30");
        // Copying the node copies only the pointer, so without a fresh object both layers would
        // share one set of pending edits.
        pasted.edits = std::make_shared<SourceEdits>();
        next.nodes.insert(pasted.id, pasted);
        next.nodes[QStringLiteral("group-9")].children.append(pasted.id);
        QCOMPARE(saveProjectStore(path, next, base, nullptr, false).error, QString());
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM %1_features").arg(layerStoragePrefix(pasted.id))), 5);

        // Raster sources get no feature tables and come back unbound.
        SpatialSource raster = *vectorSource(QString(), QStringLiteral("r1"));
        // A filled raster map is what makes this a raster source. Reading its record back must
        // ignore the path and prefix passed in, since there are no feature tables to point to.
        raster.raster = { { QStringLiteral("bands"), 3 } };
        const auto read2 = sourceFromProjectRecord(sourceToProjectRecord(raster), path, QStringLiteral("l_x"));
        QVERIFY(read2->databasePath.isEmpty() && read2->projectTable.isEmpty());
        QCOMPARE(read2->key, raster.key);
        QCOMPARE(read2->raster, raster.raster);
        // An empty record stands for a layer without a source and gives a null pointer, not an
        // empty source.
        QVERIFY(!sourceFromProjectRecord(QVariantMap(), path, QStringLiteral("l_x")));
    }

    // Runs the same import twice, once with room to attach the cache to the project's connection
    // and once without. SQLite refuses ATTACH at a limit of 0, so the second pass has to get the
    // rows over some other way and end with the same content.
    void importRowByRowWhenNoAttachSlotIsFree()
    {
        TempFolder folder;
        const QString cache = makeSourceCache(folder.filePath(QStringLiteral("line.sqlite")), 7);
        const auto source = vectorSource(cache, QStringLiteral("k"));
        const QString prefix = layerStoragePrefix(QStringLiteral("layer-1"));
        QStringList contents;
        for (const int attachLimit : { 10, 0 }) {
            const QString path = folder.filePath(QStringLiteral("p%1.sqlite").arg(attachLimit));
            SqliteDatabase db = openSqlite(path, true);
            // The limit belongs to this connection, so it has to be set after the open and before
            // the import.
            sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, attachLimit);
            importLayerFeatures(db.get(), *source, prefix, path, nullptr);
            SqliteStatement rows = prepareStatement(
                db.get(), QStringLiteral("SELECT group_concat(id||name||minx||search) FROM %1_features").arg(prefix));
            QVERIFY(stepStatement(rows.get()));
            SqliteStatement boxes
                = prepareStatement(db.get(), QStringLiteral("SELECT count(*) FROM %1_bounds").arg(prefix));
            QVERIFY(stepStatement(boxes.get()));
            contents.append(columnText(rows.get(), 0) + u'|' + columnText(boxes.get(), 0));
        }
        QCOMPARE(contents.at(1), contents.at(0));
        // Equal contents alone would also hold if both passes had copied nothing. The ending
        // proves that all 7 boxes arrived.
        QVERIFY(contents.at(0).endsWith(QStringLiteral("|7")));
    }

    // Each row holds one statement that damages a freshly created sample, the blob for its
    // parameter if it has one, and the error the open must give. lines is the table of layer-2,
    // areas that of layer-3.
    void damagedFiles_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<QString>("error");
        const QString lines = objects(QStringLiteral("layer-2"));
        const QString areas = objects(QStringLiteral("layer-3"));
        QTest::newRow("plain-sqlite") << "PRAGMA application_id=0" << QByteArray() << "not_tessary_project";
        // 0 is the application id of a SQLite file that never had one set, so this is how any
        // other program's database looks.
        QTest::newRow("future-version") << "PRAGMA user_version=2" << QByteArray() << "unsupported_project_version";
        QTest::newRow("no-project-row") << "DELETE FROM project" << QByteArray() << "invalid_project_metadata";
        QTest::newRow("settings-not-a-record")
            << "UPDATE project SET settings=?" << QByteArray("\x01\x02", 2) << "invalid_project_record";
        // The record in front of the extra byte is still whole, so the reader has to check that it
        // used up the entire blob.
        QTest::newRow("settings-stray-byte")
            << "UPDATE project SET settings=settings||x'00'" << QByteArray() << "invalid_project_record";
        // The blob ends right after the count 7ffffff0, which claims 2147483632 entries. The count
        // has to be held against the bytes that are left before anything is reserved for it.
        QTest::newRow("style-list-count-beyond-bytes")
            << "UPDATE layers SET style=?" << QByteArray::fromHex("0000000900 7ffffff0") << "invalid_project_record";
        QTest::newRow("geometry-count-beyond-bytes")
            << QStringLiteral("UPDATE %1 SET geometry=?").arg(lines) << QByteArray::fromHex("00000001 7ffffff0")
            << "invalid_project_geometry";
        QTest::newRow("construction-on-polygon") << QStringLiteral("UPDATE %1 SET geometry=?").arg(areas)
                                                 << QByteArray("TSCG1")
                + encodeProjectRecord(QVariantMap {
                    { QStringLiteral("geometry"), QByteArray() }, { QStringLiteral("construction"), QVariantMap() } })
                                                 << "invalid_project_construction";
        QTest::newRow("foreign-prefix") << "UPDATE layers SET storage_prefix='l_00000000000000000000000000000000' "
                                           "WHERE id='layer-2'"
                                        << QByteArray() << "invalid_project_layer";
        QTest::newRow("missing-group") << "UPDATE layers SET group_id='group-404' WHERE id='layer-3'" << QByteArray()
                                       << "invalid_project_layer";
        // Unlike the missing group, layer-2 does exist, so looking the id up is not enough: the
        // parent must also be a group.
        QTest::newRow("layer-in-a-layer")
            << "UPDATE layers SET group_id='layer-2' WHERE id='layer-3'" << QByteArray() << "invalid_project_layer";
        // Each layer keeps its features in its own table, so no key in the file stops feature-10
        // of layer-2 from appearing in layer-3 as well. Only the open, which sees all layers, can
        // find it.
        QTest::newRow("feature-id-twice")
            << QStringLiteral("INSERT INTO %1 SELECT 'feature-10',99,source_row,position,geometry_type,name,text,"
                              "visible,inherit_style,symbol_visible,minx,maxx,miny,maxy,geometry,attributes,style "
                              "FROM %1")
                   .arg(areas)
            << QByteArray() << "duplicate_project_node";
        QTest::newRow("feature-id-of-a-group")
            << QStringLiteral("UPDATE %1 SET id='group-1'").arg(areas) << QByteArray() << "duplicate_project_node";
        QTest::newRow("orphan-business") << QStringLiteral("INSERT INTO %1_business VALUES('ghost','t','r',0,?)")
                                                .arg(layerStoragePrefix(QStringLiteral("layer-2")))
                                         << encodeProjectRecord(1) << "orphan_business_record";
        // Blobs of the wrong kind, as a column swap leaves them.
        const QString business = layerStoragePrefix(QStringLiteral("layer-2")) + QStringLiteral("_business");
        // These blobs decode without error, so the damage shows only if the reader also checks
        // that the content has the form its column calls for.
        QTest::newRow("layer-labels-holding-a-style")
            << "UPDATE layers SET labels=style WHERE id='layer-2'" << QByteArray() << "invalid_project_record";
        QTest::newRow("layer-labels-holding-a-list")
            << "UPDATE layers SET labels=? WHERE id='layer-3'" << encodeProjectRecord(QVariantList { 1, 2 })
            << "invalid_project_record";
        QTest::newRow("layer-style-holding-a-list")
            << "UPDATE layers SET style=? WHERE id='layer-2'" << encodeProjectRecord(QVariantList { 1 })
            << "invalid_project_record";
        QTest::newRow("feature-attributes-holding-a-text")
            << QStringLiteral("UPDATE %1 SET attributes=?").arg(lines) << encodeProjectRecord(QStringLiteral("长安街"))
            << "invalid_project_record";
        QTest::newRow("settings-holding-a-list")
            << "UPDATE project SET settings=?" << encodeProjectRecord(QVariantList { 1 }) << "invalid_project_record";
        // The labels sit one level down, inside the feature's own style blob, so the check on the
        // layer's labels column does not reach them.
        QTest::newRow("feature-labels-holding-a-style")
            << QStringLiteral("UPDATE %1 SET style=? WHERE id='feature-10'").arg(lines)
            << QByteArray("TSFS1")
                + encodeProjectRecord(QVariantMap { { QStringLiteral("symbol"), QVariantMap() },
                    { QStringLiteral("labels"),
                        QVariantMap { { QStringLiteral("color"), QStringLiteral("#00ff00") } } } })
            << "invalid_project_record";
        QTest::newRow("business-values-holding-labels")
            << QStringLiteral("UPDATE %1 SET values_blob=(SELECT labels FROM layers WHERE id='layer-2')").arg(business)
            << QByteArray() << "invalid_project_record";
        QTest::newRow("business-values-holding-a-list")
            << QStringLiteral("UPDATE %1 SET values_blob=?").arg(business)
            << encodeProjectRecord(QVariantMap { { QStringLiteral("result"), QVariantList { 1 } } })
            << "invalid_project_record";
        QTest::newRow("business-values-not-a-map")
            << QStringLiteral("UPDATE %1 SET values_blob=?").arg(business)
            << encodeProjectRecord(QStringLiteral("良好")) << "invalid_project_record";
        QTest::newRow("feature-attributes-holding-labels")
            << QStringLiteral("UPDATE %1 SET attributes=(SELECT labels FROM layers WHERE id='layer-2')").arg(lines)
            << QByteArray() << "invalid_project_record";
        QTest::newRow("layer-defaults-holding-labels")
            << "UPDATE layers SET defaults=labels WHERE id='layer-2'" << QByteArray() << "invalid_project_record";
        QTest::newRow("layer-defaults-holding-a-style")
            << "UPDATE layers SET defaults=? WHERE id='layer-3'"
            << encodeProjectRecord(QVariantMap { { QStringLiteral("layers"), QVariantList { QVariantMap() } } })
            << "invalid_project_record";
        QTest::newRow("symbol-holding-a-business-record")
            << QStringLiteral("UPDATE resources SET definition=(SELECT values_blob FROM %1 LIMIT 1) WHERE id='s-1'")
                   .arg(business)
            << QByteArray() << "invalid_project_record";
        QTest::newRow("symbol-holding-a-list") << "UPDATE resources SET definition=? WHERE id='s-2'"
                                               << encodeProjectRecord(QVariantList { 1 }) << "invalid_project_record";
        QTest::newRow("business-table-holding-a-field")
            << "UPDATE layer_business_tables SET definition=(SELECT definition FROM layer_fields LIMIT 1)"
            << QByteArray() << "invalid_project_record";
        QTest::newRow("field-holding-a-text") << "UPDATE layer_fields SET definition=?"
                                              << encodeProjectRecord(QStringLiteral("String")) << "invalid_project_record";
        // The record itself is intact, but the row names a table that layer-2 does not declare.
        QTest::newRow("business-table-not-on-the-layer")
            << QStringLiteral("UPDATE %1 SET table_id='elsewhere'").arg(business) << QByteArray()
            << "invalid_project_record";
        QTest::newRow("fields-of-no-layer") << "INSERT INTO layer_fields VALUES('layer-404','x',?)"
                                            << encodeProjectRecord(1) << "invalid_project_layer";
        QTest::newRow("objects-table-gone") << QStringLiteral("DROP TABLE %1").arg(lines) << QByteArray()
                                            << QStringLiteral("invalid_project_schema");
        // The recursion stops at i = 10000, so 10000 rows join the groups the sample already has.
        // The limit cases below build their rows the same way, which is far quicker than saving
        // such a project.
        QTest::newRow("too-many-groups")
            << "INSERT INTO groups WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10000) "
               "SELECT 'extra-'||i,'g',i+5,1,1,2,i+100 FROM n"
            << QByteArray() << "project_group_limit";
        QTest::newRow("too-many-features")
            << QStringLiteral("INSERT INTO %1 WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
                              "i<100000) SELECT 'x'||i,1000+i,0,i,'polygon','','',1,1,1,0,0,0,0,x'0000000000000000',"
                              "x'000000080000000000',x'000000080000000000' FROM n")
                   .arg(areas)
            << QByteArray() << "project_resident_feature_limit";
        // This one runs to 10001, so a single feature goes over without help from the sample's own
        // records.
        QTest::newRow("too-many-business-records")
            << QStringLiteral("INSERT INTO %1_business WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                              "WHERE i<10001) SELECT 'feature-10','t','r'||i,i,x'000000020000000001' FROM n")
                   .arg(layerStoragePrefix(QStringLiteral("layer-2")))
            << QByteArray() << "business_record_limit";
        // Entries without an id, as their rows name them.
        const QByteArray half = encodeProjectRecord(
            QVariantMap { { QStringLiteral("image"), QByteArray(33 * 1024 * 1024, 'r') } });
        // ? and ?1 are the same parameter, so one blob of 33 MiB is stored twice. Each entry fits
        // by itself; together they make 66 MiB, over the 64 MiB for all resources.
        QTest::newRow("resources-over-64-MiB") << "INSERT INTO resources VALUES('symbols','',5,'',?),"
                                                  "('markers','',6,'',?1)"
                                               << half << "project_resource_limit";
        // One byte past the record limit. The error is SQLite's own text for a value longer than
        // the connection allows, so the read fails before any record is decoded.
        QTest::newRow("value-over-sqlite-limit")
            << "UPDATE project SET settings=?" << QByteArray(kProjectRecordLimit + 1, '\0') << "string or blob too big";
    }

    void damagedFiles()
    {
        QFETCH(QString, sql);
        QFETCH(QByteArray, blob);
        QFETCH(QString, error);
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("a.tessary"));
        QCOMPARE(create(path, tessary::test::sampleSnapshot()).error, QString());
        exec(path, sql, blob);
        const ProjectResult opened = openProjectStore(path, nullptr);
        QCOMPARE(opened.error, error);
        QVERIFY(!opened.lock);
        // A failed open hands back an empty result, even when the damage turns up after other
        // parts have been read, so a caller can't go on with half a project.
        QVERIFY(opened.nodes.isEmpty() && opened.id.isEmpty() && opened.groupIds.isEmpty());
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
    }

    // A table dropped by an outside program: the file must not open as if
    // the table were empty, or every later save fails on it.
    void missingTables_data()
    {
        QTest::addColumn<QString>("table");
        const QString prefix = layerStoragePrefix(QStringLiteral("layer-2"));
        // Row names replace the layer's long prefix with the word layer, to keep them readable in
        // the test output.
        for (const QString &table : { QStringLiteral("assets"), QStringLiteral("raster_sources"),
                 QStringLiteral("resources"), QStringLiteral("layer_fields"), QStringLiteral("layer_business_tables"),
                 QStringLiteral("groups"), prefix + QStringLiteral("_files"), prefix + QStringLiteral("_deleted"),
                 prefix + QStringLiteral("_business"), prefix + QStringLiteral("_object_bounds") })
            QTest::newRow(qPrintable(table.startsWith(prefix) ? QStringLiteral("layer") + table.mid(prefix.size()) : table))
                << table;
    }

    void missingTables()
    {
        QFETCH(QString, table);
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("a.tessary"));
        QCOMPARE(create(path, tessary::test::sampleSnapshot()).error, QString());
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), { path, QStringLiteral("DROP TABLE %1;").arg(table) });
        QVERIFY(sqlite.waitForFinished(10000));
        QCOMPARE(sqlite.exitCode(), 0);
        // Makes sure the table is gone before the open is judged, so a failure below speaks about
        // the open and not about the DROP.
        QCOMPARE(count(path, QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name='%1'").arg(table)), 0);
        const ProjectResult opened = openProjectStore(path, nullptr);
        QCOMPARE(opened.error, QStringLiteral("invalid_project_schema"));
        QVERIFY(!opened.lock && opened.nodes.isEmpty());
    }

    // Covers paths without a project, files cut short and a cancelled open. None of them may
    // return a lock.
    void truncatedAndMissingFiles()
    {
        TempFolder folder;
        QCOMPARE(openProjectStore(folder.path(), nullptr).error, QStringLiteral("project_not_found"));
        QCOMPARE(openProjectStore(folder.filePath(QStringLiteral("none.tessary")), nullptr).error,
            QStringLiteral("project_not_found"));
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("none.tessary.lock"))));

        const QString path = folder.filePath(QStringLiteral("a.tessary"));
        QCOMPARE(create(path, tessary::test::largeSnapshot(2, 200)).error, QString());
        const qint64 size = QFileInfo(path).size();
        // The same file is cut again in each round, so the sizes must go down; a larger one would
        // pad it with zeros. 100 bytes is just SQLite's header, and SQLite takes a file of 0 bytes
        // for a valid empty database, so the store has to refuse that one itself.
        for (const qint64 keep : { size / 2, qint64(4096), qint64(100), qint64(0) }) {
            QVERIFY(QFile::resize(path, keep));
            const ProjectResult opened = openProjectStore(path, nullptr);
            // Which check fails depends on where the cut falls, so any error will do.
            QVERIFY2(!opened.error.isEmpty(), qPrintable(QString::number(keep)));
            QVERIFY(!opened.lock);
        }
        // A creation refuses an existing file, even an empty one, so the remains have to go first.
        QVERIFY(QFile::remove(path));
        QCOMPARE(create(path, tessary::test::sampleSnapshot()).error, QString());
        const ProjectResult canceled = openProjectStore(path, [] {
            auto task = std::make_shared<SourceTaskControl>();
            task->canceled = true;
            return task;
        }());
        QCOMPARE(canceled.error, QStringLiteral("canceled"));
    }

    // collectProjectNodes walks down from the group ids and keeps what a save stores from the node
    // table. The sample gets one of each thing to pass over: a feature below a source layer,
    // listed ids without a node, and a node that no list names.
    void collectsWhatASaveStores()
    {
        ProjectSnapshot snapshot = tessary::test::sampleSnapshot();
        SpatialNode sourced = tessary::test::makeLayer(QStringLiteral("layer-20"), QStringLiteral("group-9"), 3, 20);
        sourced.source = vectorSource(QStringLiteral("x"), QStringLiteral("k"));
        sourced.children = { QStringLiteral("feature-99") };
        snapshot.nodes.insert(sourced.id, sourced);
        snapshot.nodes.insert(QStringLiteral("feature-99"),
            tessary::test::makeFeature(QStringLiteral("feature-99"), sourced.id, 3, { QPointF(), QPointF(1, 1) }, 99));
        snapshot.nodes[QStringLiteral("group-9")].children = { sourced.id, QStringLiteral("layer-404") };
        snapshot.nodes.insert(QStringLiteral("stray"), tessary::test::makeGroup(QStringLiteral("stray"), QString(), 5));
        const auto collected
            = collectProjectNodes(snapshot.groupIds + QStringList { QStringLiteral("group-404") }, snapshot.nodes);
        QVERIFY(collected.contains(QStringLiteral("layer-20")));
        QVERIFY(!collected.contains(QStringLiteral("feature-99")));
        QVERIFY(!collected.contains(QStringLiteral("stray")));
        QVERIFY(collected.contains(QStringLiteral("feature-12")));
        // Compares the pointers: the geometry is shared with the snapshot, not copied. A copied
        // buffer would count as a change in the next save.
        QCOMPARE(collected.value(QStringLiteral("feature-12")).geometry,
            snapshot.nodes.value(QStringLiteral("feature-12")).geometry);
        // With nothing to leave out the table comes back as it is, not copied.
        QVERIFY(!collected.isSharedWith(snapshot.nodes));
        // group-9 still lists layer-404 here. An id without a node is nothing to leave out of the
        // table, so it doesn't force a copy.
        QVERIFY(collectProjectNodes(snapshot.groupIds, collected).isSharedWith(collected));
    }
};

// The tests open no window, so an application object without a GUI is enough, and they run on a
// machine without a display.
QTEST_GUILESS_MAIN(TestProjectStore)
#include "tst_projectstore.moc"
