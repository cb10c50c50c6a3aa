/*
 * Writes a project snapshot into its SQLite file, either as a new file or as the difference from
 * the base the file already holds. The snapshot is checked before the database is opened; then one
 * transaction compares the stored revision, drops removed layers, upserts groups and layers with
 * their contents, and stores the project row. One writer carries the prepared statements and a
 * running count of resident bytes through these steps. A new project is built under a temporary
 * name and published only after its connection is closed. Errors are thrown as codes, which the
 * save turns into the result's error.
 */
#include "spatial/project/projectsave.h"

#include "common/claimedworkname.h"
#include "common/localpathcheck.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/project/layerobjectwriter.h"
#include "spatial/project/projectblobs.h"
#include "spatial/project/projectlock.h"
#include "spatial/project/projectschema.h"
#include "spatial/project/projectservices.h"
#include "spatial/project/sourcerecord.h"
#include "sqlite/sqlitesidefiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// The sweep for abandoned work and the claim of a new work name both use this prefix; if the two
// differed, leftovers of a killed create would not be recognised.
const QString kCreatePrefix = QStringLiteral(".tessary-create-");

// The code becomes the exception's text, which saveProjectStore copies into the result's error.
// Other callers of the functions that throw it have to catch it themselves.
[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

// For statements that return no rows. The reset lets the same prepared statement take the bindings
// of the next row; SQLite refuses to bind to one that was stepped and not reset.
void run(sqlite3_stmt *statement)
{
    stepStatement(statement);
    resetStatement(statement);
}

// Runs after a failed create, whatever stage that reached: removing a file that does not exist
// just returns false, so nothing is tested first.
void removeDatabaseFiles(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
}

// Feature tables are imported and dropped only for sources that pass here; a layer without a
// source or with a raster gets none from a save.
bool isVectorSource(const std::shared_ptr<const SpatialSource> &source)
{
    return source && source->raster.isEmpty();
}

// First column of the first row as a byte count; 0 without a row.
qint64 queryBytes(sqlite3 *db, const QString &sql, const QString &id = QString())
{
    // A null id means the SQL has no placeholder. The queries with total() yield a floating point
    // value, 0.0 over no rows, hence the read as a double.
    SqliteStatement statement = prepareStatement(db, sql);
    if (!id.isNull())
        bindText(statement.get(), 1, id);
    return stepStatement(statement.get()) ? qint64(sqlite3_column_double(statement.get(), 0)) : 0;
}

bool tableExists(sqlite3 *db, const QString &name)
{
    SqliteStatement statement
        = prepareStatement(db, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type='table' AND name=?"));
    bindText(statement.get(), 1, name);
    return stepStatement(statement.get());
}

qint64 layerTableBytes(sqlite3 *db, const QString &prefix)
{
    // Preparing a query on a missing table fails, so the objects table is looked up first; its
    // presence stands for the business table too.
    if (!tableExists(db, prefix + QStringLiteral("_objects")))
        return 0;
    return queryBytes(db,
               QStringLiteral("SELECT total(length(geometry)+length(attributes)+length(style)) FROM %1_objects")
                   .arg(prefix))
        + queryBytes(db, QStringLiteral("SELECT total(length(values_blob)) FROM %1_business").arg(prefix));
}

// Kept without a WHERE so that it can measure all layers at once; removeLayers appends one to
// measure a single layer.
const QString kLayerRowBytes
    = QStringLiteral("SELECT total(length(style)+length(labels)+length(defaults)+length(source)) FROM layers");

// The resident bytes of the whole file, for a base whose count is unknown.
qint64 fileResidentBytes(sqlite3 *db)
{
    // The count has two parts: the four blobs of each layer row and the contents of each layer's
    // own tables. SaveWriter::writeLayer subtracts and adds the same four blobs, so a change to
    // that set has to be made in both places.
    qint64 total = queryBytes(db, kLayerRowBytes);
    SqliteStatement prefixes = prepareStatement(db, QStringLiteral("SELECT storage_prefix FROM layers"));
    while (stepStatement(prefixes.get())) {
        const QString prefix = columnText(prefixes.get(), 0);
        // The prefix is read from the file and becomes part of a table name, which cannot be bound
        // as a parameter, so only the expected form may reach the SQL text.
        if (isLayerStoragePrefix(prefix))
            total += layerTableBytes(db, prefix);
    }
    return total;
}

QString businessTableId(const QVariant &entry)
{
    return entry.metaType().id() == QMetaType::QVariantMap ? entry.toMap().value(QStringLiteral("id")).toString()
                                                           : QString();
}

// The statements and running totals of one save transaction.
class SaveWriter
{
public:
    // The database path is the file being written, which during a create is the temporary one. The
    // final path reaches writeLayer through the result instead.
    SaveWriter(sqlite3 *db, const QString &databasePath, const std::shared_ptr<SourceTaskControl> &task)
        : m_db(db)
        , m_databasePath(databasePath)
        , m_task(task)
    {
    }

    // The caller sets this to the count before the save. The steps then subtract what they replace
    // and add what they write, and the caller compares the total with the limit just before the
    // commit.
    qint64 resident = 0;
    // Features stored under another layer than their parent id names.
    QStringList strays;

    void removeLayers(const ProjectSnapshot &snapshot, const ProjectSnapshot &base)
    {
        SqliteStatement deleteLayer = prepareStatement(m_db, QStringLiteral("DELETE FROM layers WHERE id=?"));
        for (auto it = base.nodes.constBegin(); it != base.nodes.constEnd(); ++it) {
            // Membership in the snapshot's node table decides here, not a place among some group's
            // children.
            if (it->kind != SpatialNode::Layer || snapshot.nodes.contains(it.key()))
                continue;
            const QString prefix = layerStoragePrefix(it.key());
            // Measured before the drop and the delete, since afterwards neither the tables nor the
            // row can tell their size.
            resident -= layerTableBytes(m_db, prefix)
                + queryBytes(m_db, kLayerRowBytes + QStringLiteral(" WHERE id=?"), it.key());
            dropLayerTables(m_db, prefix);
            bindText(deleteLayer.get(), 1, it.key());
            run(deleteLayer.get());
        }
    }

    void writeGroups(const ProjectSnapshot &snapshot)
    {
        // Groups are written before layers so that a new group exists when a layer row names it.
        // The creation id is bound for the insert but missing from the update, so an existing row
        // keeps its first one.
        SqliteStatement upsert = prepareStatement(m_db,
            QStringLiteral("INSERT INTO groups VALUES(?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET "
                           "name=excluded.name,position=excluded.position,visible=excluded.visible,"
                           "expanded=excluded.expanded,check_state=excluded.check_state"));
        // The position is the index in groupIds, so an id without a node leaves a gap: with the
        // second of three missing, the others get 0 and 2.
        for (int i = 0; i < snapshot.groupIds.size(); ++i) {
            const auto group = snapshot.nodes.constFind(snapshot.groupIds.at(i));
            if (group == snapshot.nodes.constEnd())
                continue;
            bindText(upsert.get(), 1, group->id);
            bindText(upsert.get(), 2, group->name);
            bindInt64(upsert.get(), 3, i);
            bindInt64(upsert.get(), 4, group->visible ? 1 : 0);
            bindInt64(upsert.get(), 5, group->expanded ? 1 : 0);
            bindInt64(upsert.get(), 6, group->checkState);
            bindInt64(upsert.get(), 7, group->creationId);
            run(upsert.get());
        }
    }

    // Prepares the two statements that writeLayer reuses for each layer, then walks the groups and
    // their children in order. Layers are read from the result's own copy of the nodes and rebound
    // sources are put back there, so the caller's snapshot stays as it was.
    void writeLayers(const ProjectSnapshot &snapshot, const ProjectSnapshot &base, ProjectResult &result)
    {
        // The storage prefix and the creation id are bound for the insert but not updated, so an
        // existing row keeps both.
        m_upsertLayer = prepareStatement(m_db,
            QStringLiteral("INSERT INTO layers VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET "
                           "group_id=excluded.group_id,name=excluded.name,position=excluded.position,"
                           "geometry_type=excluded.geometry_type,visible=excluded.visible,expanded=excluded.expanded,"
                           "check_state=excluded.check_state,style=excluded.style,"
                           "symbol_visible=excluded.symbol_visible,labels=excluded.labels,defaults=excluded.defaults,"
                           "source=excluded.source,source_first_id=excluded.source_first_id,"
                           "edit_generation=excluded.edit_generation"));
        m_oldLayerBytes = prepareStatement(m_db,
            QStringLiteral(
                "SELECT length(style)+length(labels)+length(defaults)+length(source) FROM layers WHERE id=?"));
        for (const QString &groupId : snapshot.groupIds) {
            const auto group = snapshot.nodes.constFind(groupId);
            if (group == snapshot.nodes.constEnd())
                continue;
            for (int position = 0; position < group->children.size(); ++position) {
                throwIfCanceled(m_task);
                const auto found = result.nodes.constFind(group->children.at(position));
                if (found == result.nodes.constEnd())
                    continue;
                // A copy, because writeLayer replaces the source in it; the found node must still
                // show the old source for the comparison below.
                SpatialNode layer = *found;
                writeLayer(snapshot, base, groupId, position, layer, result.path);
                // Only a rebound source changes the node; the other layers
                // keep sharing the snapshot's hash.
                if (layer.source != found->source)
                    result.nodes.insert(layer.id, layer);
            }
        }
    }

    void removeGroups(const ProjectSnapshot &snapshot, const ProjectSnapshot &base)
    {
        SqliteStatement deleteGroup = prepareStatement(m_db, QStringLiteral("DELETE FROM groups WHERE id=?"));
        for (const QString &groupId : base.groupIds) {
            if (snapshot.nodes.contains(groupId))
                continue;
            bindText(deleteGroup.get(), 1, groupId);
            run(deleteGroup.get());
        }
    }

    void writeResources(const ProjectSnapshot &snapshot)
    {
        struct Row
        {
            QString kind, id;
            int position;
            QString name;
            QByteArray definition;
        };
        // Everything is encoded and measured before the table is touched. The limit covers all
        // kinds together: if it were 100 bytes, entries of 60 and 50 would fail at the second.
        QList<Row> rows;
        qint64 bytes = 0;
        for (auto kind = snapshot.resources.constBegin(); kind != snapshot.resources.constEnd(); ++kind) {
            for (int i = 0; i < kind.value().size(); ++i) {
                throwIfCanceled(m_task);
                const QVariantMap entry = kind.value().at(i).toMap();
                QByteArray definition = encodeProjectRecord(entry);
                bytes += definition.size();
                if (bytes > kProjectResourceLimit)
                    fail("project_resource_limit");
                rows.append({ kind.key(), entry.value(QStringLiteral("id")).toString(), i,
                    entry.value(QStringLiteral("name")).toString(), std::move(definition) });
            }
        }
        // The table is replaced as a whole, so removed entries and changed positions need no
        // comparison. The caller skips this step when the resources equal those of the base.
        execProjectSql(m_db, QStringLiteral("DELETE FROM resources;"));
        SqliteStatement insert = prepareStatement(m_db, QStringLiteral("INSERT INTO resources VALUES(?,?,?,?,?)"));
        for (const Row &row : std::as_const(rows)) {
            bindText(insert.get(), 1, row.kind);
            bindText(insert.get(), 2, row.id);
            bindInt64(insert.get(), 3, row.position);
            bindText(insert.get(), 4, row.name);
            bindBlob(insert.get(), 5, row.definition);
            run(insert.get());
        }
    }

    void writeProjectRow(const ProjectSnapshot &snapshot)
    {
        // SQLite itself supplies the time, in UTC. The revision stored here is the one the next
        // save has to bring as its base revision.
        SqliteStatement project = prepareStatement(m_db,
            QStringLiteral("INSERT INTO project VALUES(?,?,?,?,?,strftime('%Y-%m-%dT%H:%M:%fZ','now')) "
                           "ON CONFLICT(id) DO UPDATE SET name=excluded.name,revision=excluded.revision,"
                           "next_id=excluded.next_id,settings=excluded.settings,updated_utc=excluded.updated_utc"));
        bindText(project.get(), 1, snapshot.id);
        bindText(project.get(), 2, snapshot.name);
        bindInt64(project.get(), 3, snapshot.revision);
        bindInt64(project.get(), 4, snapshot.nextId);
        bindBlob(project.get(), 5, encodeProjectRecord(snapshot.settings));
        run(project.get());
    }

private:
    void writeLayer(const ProjectSnapshot &snapshot, const ProjectSnapshot &base, const QString &groupId, int position,
        SpatialNode &layer, const QString &projectPath)
    {
        // When the base has no such layer, value() gives a default node, so the id is tested as
        // well as the kind.
        const SpatialNode baseLayer = base.nodes.value(layer.id);
        const bool inBase = baseLayer.kind == SpatialNode::Layer && !baseLayer.id.isEmpty();
        const QString prefix = layerStoragePrefix(layer.id);
        if (!inBase)
            createLayerObjectTables(m_db, prefix);
        // An unchanged key means the features are already in this file. With a new key the old
        // feature tables go first, but only if the base had a vector source; otherwise there are
        // none, and DROP TABLE would fail.
        if (isVectorSource(layer.source) && (!baseLayer.source || baseLayer.source->key != layer.source->key)) {
            if (isVectorSource(baseLayer.source)) {
                execProjectSql(m_db, QStringLiteral("DROP TABLE %1_features").arg(prefix));
                execProjectSql(m_db, QStringLiteral("DROP TABLE %1_bounds").arg(prefix));
            }
            importLayerFeatures(m_db, *layer.source, prefix, m_databasePath, m_task);
        }
        QVariantMap sourceRecord;
        // Has to follow the import, which still needs the database the old source names. The new
        // source is given the final project path even during a create, because the temporary name
        // is gone once the file is published.
        if (layer.source) {
            sourceRecord = sourceToProjectRecord(*layer.source);
            layer.source = sourceFromProjectRecord(sourceRecord, projectPath, prefix);
        }
        const QByteArray style = encodeProjectRecord(layer.style);
        const QByteArray labels = encodeProjectRecord(layer.labels);
        const QByteArray defaults = encodeProjectRecord(layer.attributes);
        const QByteArray source = encodeProjectRecord(sourceRecord);
        // Swaps the row's old size for its new one: blobs of 200 bytes replaced by 210 raise the
        // count by 10. The old size must be read before the upsert overwrites it.
        if (inBase) {
            bindText(m_oldLayerBytes.get(), 1, layer.id);
            if (stepStatement(m_oldLayerBytes.get()))
                resident -= columnInt64(m_oldLayerBytes.get(), 0);
            resetStatement(m_oldLayerBytes.get());
        }
        resident += qint64(style.size()) + labels.size() + defaults.size() + source.size();

        sqlite3_stmt *row = m_upsertLayer.get();
        bindText(row, 1, layer.id);
        // The group whose children hold the layer is where opening puts it,
        // whatever the node's own parent id says.
        bindText(row, 2, groupId);
        bindText(row, 3, layer.name);
        bindInt64(row, 4, position);
        bindText(row, 5, geometryTypeName(layer.geometryType));
        bindText(row, 6, prefix);
        bindInt64(row, 7, layer.visible ? 1 : 0);
        bindInt64(row, 8, layer.expanded ? 1 : 0);
        bindInt64(row, 9, layer.checkState);
        bindInt64(row, 10, layer.creationId);
        bindBlob(row, 11, style);
        bindInt64(row, 12, layer.symbolVisible ? 1 : 0);
        bindBlob(row, 13, labels);
        bindBlob(row, 14, defaults);
        bindBlob(row, 15, source);
        bindInt64(row, 16, layer.sourceFirstId);
        bindInt64(row, 17, layer.edits ? layer.edits->generation : 0);
        run(row);

        // For a layer missing from the base, the base layer is a default node and says nothing
        // about the file, so its fields and business tables are written without comparing.
        if (!inBase || layer.fields != baseLayer.fields)
            writeFields(layer);
        if (!inBase || layer.businessTables != baseLayer.businessTables)
            writeBusinessTables(layer);
        // The ids it adds to strays are judged later by checkStrayFeatures, once all layers have
        // been written.
        writeLayerObjects(m_db, prefix, snapshot, layer, base, baseLayer, m_task, &resident, &strays);
    }

    void writeFields(const SpatialNode &layer)
    {
        // Deleting first removes the rows of fields the layer no longer has; inserting alone would
        // leave them behind.
        SqliteStatement remove = prepareStatement(m_db, QStringLiteral("DELETE FROM layer_fields WHERE layer_id=?"));
        bindText(remove.get(), 1, layer.id);
        run(remove.get());
        SqliteStatement insert = prepareStatement(m_db, QStringLiteral("INSERT INTO layer_fields VALUES(?,?,?)"));
        for (auto field = layer.fields.constBegin(); field != layer.fields.constEnd(); ++field) {
            bindText(insert.get(), 1, layer.id);
            bindText(insert.get(), 2, field.key());
            bindBlob(insert.get(), 3, encodeProjectRecord(field.value()));
            run(insert.get());
        }
    }

    void writeBusinessTables(const SpatialNode &layer)
    {
        SqliteStatement remove
            = prepareStatement(m_db, QStringLiteral("DELETE FROM layer_business_tables WHERE layer_id=?"));
        bindText(remove.get(), 1, layer.id);
        run(remove.get());
        SqliteStatement insert
            = prepareStatement(m_db, QStringLiteral("INSERT INTO layer_business_tables VALUES(?,?,?,?)"));
        // The list index is stored as the position, so a mere change of order also has to rewrite
        // the rows.
        for (int i = 0; i < layer.businessTables.size(); ++i) {
            const QVariant &entry = layer.businessTables.at(i);
            bindText(insert.get(), 1, layer.id);
            bindText(insert.get(), 2, businessTableId(entry));
            bindInt64(insert.get(), 3, i);
            bindBlob(insert.get(), 4, encodeProjectRecord(entry.toMap()));
            run(insert.get());
        }
    }

    sqlite3 *m_db;
    QString m_databasePath;
    std::shared_ptr<SourceTaskControl> m_task;
    SqliteStatement m_upsertLayer;
    SqliteStatement m_oldLayerBytes;
};

} // namespace

// Looks at the snapshot alone and throws at the first violation, before saveProjectStore creates
// or opens a file. The two sets span all groups: one gathers the listed layers, the other the
// edited features of source-backed layers, so an id used again under another group is still found.
void checkSnapshotLimits(const ProjectSnapshot &snapshot)
{
    int groups = 0;
    // Ids without a node are not counted, as writeGroups skips them too. Exactly the limit passes;
    // one more fails.
    for (const QString &groupId : snapshot.groupIds)
        if (snapshot.nodes.contains(groupId) && ++groups > kProjectGroupLimit)
            fail("project_group_limit");
    QSet<QString> layerIds;
    QSet<QString> pending;
    for (const QString &groupId : snapshot.groupIds) {
        const auto group = snapshot.nodes.constFind(groupId);
        if (group == snapshot.nodes.constEnd())
            continue;
        for (const QString &layerId : group->children) {
            const auto layer = snapshot.nodes.constFind(layerId);
            if (layer == snapshot.nodes.constEnd())
                continue;
            // Catches a layer listed by two groups or twice by one. The layers table has one row
            // per id, so the second upsert would overwrite the group and position of the first.
            if (layerIds.contains(layerId))
                fail("duplicate_project_node");
            layerIds.insert(layerId);
            if (layerIds.size() > kProjectLayerLimit)
                fail("project_layer_limit");
            if (!layer->source) {
                // Children beyond the limit may still be duplicates or
                // missing nodes; only then count the rows exactly.
                if (layer->children.size() > kPlainLayerFeatureLimit) {
                    QSet<QString> rows;
                    for (const QString &id : layer->children)
                        if (snapshot.nodes.contains(id))
                            rows.insert(id);
                    if (rows.size() > kPlainLayerFeatureLimit)
                        fail("project_resident_feature_limit");
                }
                continue;
            }
            if (!layer->edits)
                continue;
            // Pending features of a source-backed layer are few: each is
            // checked here in full.
            QSet<QString> rows;
            for (const SpatialNode &feature : layer->edits->changes) {
                // A repeat within this layer's changes is skipped and counted once; the same id
                // among another layer's changes is found in the pending set and fails.
                if (rows.contains(feature.id))
                    continue;
                rows.insert(feature.id);
                // The tree may hold the same feature under this layer (an
                // opened project does); anything else under its id clashes.
                const auto node = snapshot.nodes.constFind(feature.id);
                if (pending.contains(feature.id)
                    || (node != snapshot.nodes.constEnd()
                        && (node->kind != SpatialNode::Feature || node->parentId != layerId)))
                    fail("duplicate_project_node");
                pending.insert(feature.id);
                for (const QVariantList &records : feature.businessRecords)
                    if (records.size() > kBusinessRecordLimit)
                        fail("business_record_limit");
            }
            if (rows.size() > kSourceLayerFeatureLimit)
                fail("project_resident_feature_limit");
        }
    }
    // Groups and layers share the ids of one node table. This runs last, when the set of layers is
    // complete, since a group's id may turn up among the children of a later group.
    for (const QString &groupId : snapshot.groupIds)
        if (layerIds.contains(groupId))
            fail("duplicate_project_node");
}

namespace {

// A feature stored under a layer other than its parent: stored twice when it
// came up twice, or when its own layer stores it as well.
void checkStrayFeatures(const ProjectSnapshot &snapshot, const QStringList &strays)
{
    QSet<QString> seen;
    for (const QString &id : strays) {
        if (seen.contains(id))
            fail("duplicate_project_node");
        seen.insert(id);
        // With its parent missing or not a layer, the feature has no other layer that could store
        // it again.
        const auto owner = snapshot.nodes.constFind(snapshot.nodes.value(id).parentId);
        if (owner == snapshot.nodes.constEnd() || owner->kind != SpatialNode::Layer)
            continue;
        // A layer that no group lists is not written by writeLayers, so it cannot add a second
        // copy.
        bool listed = false;
        for (const QString &groupId : snapshot.groupIds)
            listed = listed || snapshot.nodes.value(groupId).children.contains(owner->id);
        if (!listed)
            continue;
        // What the owner stores depends on its kind: the pending changes for a source-backed
        // layer, the children for a plain one.
        if (owner->source) {
            if (owner->edits)
                for (const SpatialNode &feature : owner->edits->changes)
                    if (feature.id == id)
                        fail("duplicate_project_node");
        } else if (owner->children.contains(id)) {
            fail("duplicate_project_node");
        }
    }
}

} // namespace

// Copies a source's features and bounds into new tables under the given prefix. There are three
// ways: inside the file when the source already lives in it, from an attached database, or row by
// row through a second connection when no attach slot is left.
void importLayerFeatures(sqlite3 *db, const SpatialSource &source, const QString &prefix, const QString &databasePath,
    const std::shared_ptr<SourceTaskControl> &task)
{
    // Both prefixes are pasted into SQL text below, so they are checked before any statement is
    // built. An empty project table is allowed and means table names without a prefix.
    if (!isLayerStoragePrefix(prefix) || (!source.projectTable.isEmpty() && !isLayerStoragePrefix(source.projectTable)))
        fail("invalid_project_table");
    const bool sameFile
        = QFileInfo(source.databasePath).absoluteFilePath() == QFileInfo(databasePath).absoluteFilePath();
    createLayerFeatureTables(db, prefix);
    const QString tablePrefix = source.projectTable.isEmpty() ? QString() : source.projectTable + u'_';
    QString schema = QStringLiteral("main.");
    if (!sameFile) {
        const QStorageInfo volume(QFileInfo(databasePath).absolutePath());
        // Asks for twice the source's size plus 256 MiB, so a source of 100 MiB needs 456 MiB
        // free. If the volume cannot be queried, the test is passed over and a full disk shows up
        // as an SQLite error instead.
        const qint64 needed = 2 * QFileInfo(source.databasePath).size() + 268435456LL;
        if (volume.isValid() && volume.isReady() && volume.bytesAvailable() < needed)
            fail("project_disk_space_low");
        // main and temp take no attach slot, so they are left out of the count. The inner block
        // finalises the listing statement before anything is attached.
        int attached = 0;
        {
            SqliteStatement list = prepareStatement(db, QStringLiteral("PRAGMA database_list"));
            while (stepStatement(list.get())) {
                const QString name = columnText(list.get(), 1);
                if (name != QLatin1String("main") && name != QLatin1String("temp"))
                    ++attached;
            }
        }
        // Passing -1 reads the limit without changing it. This function does not detach what it
        // attaches, so earlier imports on the same connection still hold their slots.
        if (attached >= sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, -1)) {
            // Every attach slot is taken: copy row by row instead.
            SqliteDatabase from = openSourceDatabase(source);
            for (const QString &table : { QStringLiteral("features"), QStringLiteral("bounds") }) {
                SqliteStatement select = prepareStatement(from.get(), QStringLiteral("SELECT * FROM ") + table);
                const int columns = sqlite3_column_count(select.get());
                QStringList marks;
                for (int i = 0; i < columns; ++i)
                    marks.append(QStringLiteral("?"));
                SqliteStatement insert = prepareStatement(
                    db, QStringLiteral("INSERT INTO %1_%2 VALUES(%3)").arg(prefix, table, marks.join(u',')));
                while (stepStatement(select.get())) {
                    throwIfCanceled(task);
                    // Binding the value just as it was read keeps its type, so blobs, numbers and
                    // nulls arrive unchanged.
                    for (int i = 0; i < columns; ++i)
                        throwOnSqliteError(insert.get(),
                            sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(select.get(), i)));
                    run(insert.get());
                }
            }
            return;
        }
        // The alias carries the layer's prefix so that sources attached for several layers do not
        // collide. The file path can be bound as a parameter, the alias cannot.
        SqliteStatement attach = prepareStatement(db, QStringLiteral("ATTACH DATABASE ? AS import_%1").arg(prefix));
        bindText(attach.get(), 1, source.databasePath);
        stepStatement(attach.get());
        schema = QStringLiteral("import_%1.").arg(prefix);
    }
    // SELECT * matches columns by position, so source and project tables must have the same
    // columns in the same order.
    execProjectSql(db,
        QStringLiteral("INSERT INTO %1_features SELECT * FROM %2%3features;"
                       "INSERT INTO %1_bounds SELECT * FROM %2%3bounds")
            .arg(prefix, schema, tablePrefix));
}

ProjectResult saveProjectStore(const QString &path, const ProjectSnapshot &snapshot, const ProjectSnapshot &base,
    const std::shared_ptr<SourceTaskControl> &task, bool create)
{
    ProjectResult result;
    result.setSnapshot(snapshot);
    result.path = QFileInfo(path).absoluteFilePath();
    QElapsedTimer timer;
    timer.start();
    // Holds a name only while an unpublished file may have to be removed at the end.
    QString temporaryName;
    // Released last, once the new file is published or removed.
    std::unique_ptr<ClaimedWorkName> claim;
    try {
        throwIfCanceled(task);
        if (!isPlainLocalPath(path) || !isPlainLocalPath(result.path))
            fail("local_project_path_required");
        checkSnapshotLimits(snapshot);
        const QFileInfo target(result.path);
        // exists() follows links and is false for one whose target is gone, so links are tested
        // separately; a create must not take such a name either.
        const bool exists = target.exists() || target.isSymLink();
        QString databasePath = result.path;
        if (create) {
            if (exists)
                fail("project_already_exists");
            // The folder has to exist before a work name can be claimed in it.
            if (!QDir().mkpath(target.absolutePath()))
                fail("project_directory_not_writable");
            result.lock = lockProjectFile(result.path);
            // New projects killed on the way stay for good unless a later one
            // in the folder takes them away, with the journal or log a file
            // has (the suffixes of the side files).
            removeAbandonedWork(target.absolutePath(), { kCreatePrefix }, sqliteSideFiles(QString()));
            claim
                = std::make_unique<ClaimedWorkName>(target.absolutePath(), kCreatePrefix, ClaimedWorkName::Kind::File);
            if (!claim->isValid())
                fail("project_create_failed");
            temporaryName = claim->path();
            databasePath = temporaryName;
        } else if (!exists) {
            fail("project_not_found");
        }

        {
            // This scope closes the connection before the file is published. When something
            // throws, it closes with the transaction still open, and SQLite rolls that back.
            SqliteDatabase connection = openSqlite(databasePath, true);
            sqlite3 *db = connection.get();
            configureProjectConnection(db, task);
            if (create) {
                createProjectSchema(db);
            } else {
                checkProjectIdentity(db);
                // A trigger put into the file since it was opened would run
                // inside this save.
                checkProjectSchema(db);
            }
            // Takes the write lock before the revision is read, so no other connection can commit
            // between the check and the writes.
            execProjectSql(db, QStringLiteral("BEGIN IMMEDIATE;"));
            if (!create && queryProjectInteger(db, QStringLiteral("SELECT revision FROM project")) != base.revision)
                fail("project_revision_conflict");

            // Declared after the connection, so its prepared statements are finalised before the
            // database closes.
            SaveWriter writer(db, databasePath, task);
            // A base whose resident count is unknown is measured from the file.
            writer.resident = create ? 0 : (base.residentBytes >= 0 ? base.residentBytes : fileResidentBytes(db));
            writer.removeLayers(snapshot, base);
            writer.writeGroups(snapshot);
            writer.writeLayers(snapshot, base, result);
            checkStrayFeatures(snapshot, writer.strays);
            // Removed groups go only now: a layer row that named one has been
            // moved by the layer upserts, so the group foreign key holds.
            writer.removeGroups(snapshot, base);
            if (snapshot.resources != base.resources)
                writer.writeResources(snapshot);
            writer.writeProjectRow(snapshot);
            // Tested inside the transaction, so a project over the limit leaves the stored one as
            // it was.
            if (writer.resident > kProjectResidentByteLimit)
                fail("project_resident_byte_limit");
            throwIfCanceled(task);
            execProjectSql(db, QStringLiteral("COMMIT;"));
            // The commit already stands, so the outcome is not looked at; a passive checkpoint
            // moves what it can from the log without waiting for readers.
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            result.residentBytes = writer.resident;
        }
        if (create) {
            QString stale;
            // When publishing reports a stale name, it is appended to the code after a colon, so
            // this error can be longer than the bare code.
            if (!publishSqliteDatabase(temporaryName, result.path, &stale)) {
                if (!stale.isEmpty())
                    throw std::runtime_error("project_publish_failed:" + stale.toStdString());
                fail("project_publish_failed");
            }
            // The file now carries its final name; clearing this keeps the cleanup below from
            // running.
            temporaryName.clear();
        }
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
        result.lock.reset();
    }
    if (!temporaryName.isEmpty())
        removeDatabaseFiles(temporaryName);
    // The catalogue learns of a project only after its data is committed and, for a new one,
    // published.
    if (result.error.isEmpty())
        ProjectServices::recordCatalogProject(result.path, result.id, result.name);
    result.milliseconds = timer.elapsed();
    return result;
}

} // namespace tessary::spatial
