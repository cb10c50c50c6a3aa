/*
 * Creates the tables of a project database and checks that an opened file holds those tables and
 * nothing else. The CREATE statements serve twice: they build a new file, and they run in a
 * scratch database whose schema is read back as the pattern for checkProjectSchema, so editing
 * their text changes which existing files are accepted. Per-layer tables share a name root derived
 * from the layer id, and each function that pastes this root into SQL passes it through
 * requirePrefix first. Errors leave as exceptions whose text is a code or a message.
 */
#include "spatial/project/projectschema.h"

#include "common/shorthash.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// A prefix outside the fixed form would put foreign text into SQL.
void requirePrefix(const QString &prefix)
{
    // Tests the form only; whether a layer with this prefix exists is not looked up.
    if (!isLayerStoragePrefix(prefix))
        throw std::runtime_error("invalid_project_table");
}

} // namespace

QString layerStoragePrefix(const QString &layerId)
{
    // The result has to satisfy isLayerStoragePrefix, otherwise the table functions below refuse
    // it. The same id gives the same prefix, so a layer's tables can be found again from its id
    // alone.
    return QStringLiteral("l_") + shortHash(layerId);
}

bool isLayerStoragePrefix(const QString &prefix)
{
    // Hexadecimal digits must be lower case, so a prefix with A to F fails. Compiled once and
    // shared by later calls.
    static const QRegularExpression form(QStringLiteral("^l_[0-9a-f]{32}$"));
    return form.match(prefix).hasMatch();
}

qint64 queryProjectInteger(sqlite3 *db, const QString &sql)
{
    SqliteStatement statement = prepareStatement(db, sql);
    // A statement that yields no row counts as a broken database, so use this only for queries
    // that must return one. Further rows are ignored.
    if (!stepStatement(statement.get()))
        throw std::runtime_error("invalid_project_database");
    return columnInt64(statement.get(), 0);
}

void execProjectSql(sqlite3 *db, const QString &sql)
{
    // There is no way to bind values here: whatever the text contains runs as SQL, including
    // several statements in one string.
    execSql(db, sql);
}

void checkProjectIdentity(sqlite3 *db)
{
    // The application id goes first, so that another program's database is reported as not being a
    // project rather than as a project of the wrong version. A plain SQLite file has the id 0 and
    // stops here.
    if (queryProjectInteger(db, QStringLiteral("PRAGMA application_id")) != kProjectApplicationId)
        throw std::runtime_error("not_tessary_project");
    if (queryProjectInteger(db, QStringLiteral("PRAGMA user_version")) != kProjectUserVersion)
        throw std::runtime_error("unsupported_project_version");
}

void configureProjectConnection(sqlite3 *db, const std::shared_ptr<SourceTaskControl> &control)
{
    // SQLite keeps foreign_keys per connection and ignores a change inside a transaction, so this
    // has to run on each connection before BEGIN. Without it the ON DELETE CASCADE clauses of the
    // schema do nothing.
    execProjectSql(db, QStringLiteral("PRAGMA foreign_keys=ON; PRAGMA trusted_schema=OFF; PRAGMA synchronous=FULL;"));
    // SQLite applies this limit to a whole row as well as to single values, so the blobs of one
    // row must fit into it together. The value, 67108864, fits an int.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, int(kProjectRecordLimit));
    // Only a raw pointer is passed and no share is kept here, so the caller has to keep the
    // control alive while statements run on this connection.
    installCancelHandler(db, control.get(), 1000);
}

void createProjectSchema(sqlite3 *db)
{
    // Must run outside a transaction, because SQLite cannot switch to WAL inside one. SQLite
    // stores the text of each CREATE statement and checkProjectSchema compares that text, so even
    // a changed space or column order makes files written earlier fail the check.
    execProjectSql(db,
        QStringLiteral(
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
            "CREATE TABLE project(id TEXT PRIMARY KEY,name TEXT NOT NULL,revision INTEGER NOT NULL,"
            "next_id INTEGER NOT NULL,settings BLOB NOT NULL,updated_utc TEXT NOT NULL);"
            "CREATE TABLE groups(id TEXT PRIMARY KEY,name TEXT NOT NULL,position INTEGER NOT NULL,"
            "visible INTEGER NOT NULL,expanded INTEGER NOT NULL,check_state INTEGER NOT NULL,"
            "creation_id INTEGER NOT NULL);"
            "CREATE TABLE layers(id TEXT PRIMARY KEY,group_id TEXT NOT NULL REFERENCES groups(id),"
            "name TEXT NOT NULL,position INTEGER NOT NULL,geometry_type TEXT NOT NULL,"
            "storage_prefix TEXT NOT NULL UNIQUE,visible INTEGER NOT NULL,expanded INTEGER NOT NULL,"
            "check_state INTEGER NOT NULL,creation_id INTEGER NOT NULL,style BLOB NOT NULL,"
            "symbol_visible INTEGER NOT NULL,labels BLOB NOT NULL,defaults BLOB NOT NULL,source BLOB NOT NULL,"
            "source_first_id INTEGER NOT NULL,edit_generation INTEGER NOT NULL);"
            "CREATE INDEX layers_group_order ON layers(group_id,position);"
            "CREATE TABLE layer_fields(layer_id TEXT NOT NULL REFERENCES layers(id) ON DELETE CASCADE,"
            "name TEXT NOT NULL,definition BLOB NOT NULL,PRIMARY KEY(layer_id,name));"
            "CREATE TABLE layer_business_tables(layer_id TEXT NOT NULL REFERENCES layers(id) ON DELETE CASCADE,"
            "table_id TEXT NOT NULL,position INTEGER NOT NULL,definition BLOB NOT NULL,"
            "PRIMARY KEY(layer_id,table_id));"
            "CREATE TABLE resources(kind TEXT NOT NULL,id TEXT NOT NULL,position INTEGER NOT NULL,"
            "name TEXT NOT NULL,definition BLOB NOT NULL,PRIMARY KEY(kind,id));"
            "CREATE INDEX resources_name ON resources(kind,name);"
            "CREATE TABLE assets(id TEXT PRIMARY KEY,kind TEXT NOT NULL,uri TEXT NOT NULL,"
            "managed INTEGER NOT NULL DEFAULT 0,byte_size INTEGER,modified_utc TEXT,sha256 TEXT,metadata BLOB);"
            "CREATE TABLE raster_sources(id TEXT PRIMARY KEY,layer_id TEXT REFERENCES layers(id) ON DELETE CASCADE,"
            "asset_id TEXT NOT NULL REFERENCES assets(id),width INTEGER NOT NULL,height INTEGER NOT NULL,"
            "bands INTEGER NOT NULL,block_width INTEGER NOT NULL,block_height INTEGER NOT NULL,"
            "overview_count INTEGER NOT NULL,crs TEXT,geotransform BLOB,render_settings BLOB,"
            "preparation_state TEXT NOT NULL DEFAULT 'pending');"));
    // Written last, so a creation that stops earlier leaves a new file with application id 0,
    // which checkProjectIdentity refuses. The id goes into the SQL as decimal 1414746713.
    execProjectSql(db,
        QStringLiteral("PRAGMA application_id=%1; PRAGMA user_version=%2;")
            .arg(kProjectApplicationId)
            .arg(kProjectUserVersion));
}

void createLayerObjectTables(sqlite3 *db, const QString &prefix)
{
    requirePrefix(prefix);
    // Deleting an object removes its _business rows by cascade, but _files has no reference to the
    // objects, so its rows have to be deleted separately. An R*Tree key is an integer, so an
    // object's text id cannot serve as the id in _object_bounds.
    execProjectSql(db,
        QStringLiteral(
            "CREATE TABLE %1_objects(id TEXT PRIMARY KEY,creation_id INTEGER NOT NULL UNIQUE,"
            "source_row INTEGER NOT NULL,position INTEGER NOT NULL,geometry_type TEXT NOT NULL,name TEXT NOT NULL,"
            "text TEXT NOT NULL,visible INTEGER NOT NULL,inherit_style INTEGER NOT NULL,"
            "symbol_visible INTEGER NOT NULL,minx REAL NOT NULL,maxx REAL NOT NULL,miny REAL NOT NULL,"
            "maxy REAL NOT NULL,geometry BLOB NOT NULL,attributes BLOB NOT NULL,style BLOB NOT NULL);"
            "CREATE VIRTUAL TABLE %1_object_bounds USING rtree(id,minx,maxx,miny,maxy);"
            "CREATE INDEX %1_objects_source ON %1_objects(source_row);"
            "CREATE TABLE %1_deleted(source_row INTEGER PRIMARY KEY);"
            "CREATE TABLE %1_business(feature_id TEXT NOT NULL REFERENCES %1_objects(id) ON DELETE CASCADE,"
            "table_id TEXT NOT NULL,record_id TEXT NOT NULL,position INTEGER NOT NULL,values_blob BLOB NOT NULL,"
            "PRIMARY KEY(feature_id,table_id,record_id));"
            "CREATE TABLE %1_files(feature_id TEXT NOT NULL,asset_id TEXT NOT NULL REFERENCES assets(id),"
            "role TEXT NOT NULL DEFAULT '',position INTEGER NOT NULL DEFAULT 0,PRIMARY KEY(feature_id,asset_id));")
            .arg(prefix));
}

void createLayerFeatureTables(sqlite3 *db, const QString &prefix)
{
    requirePrefix(prefix);
    // An R*Tree stores coordinates as 32-bit floats rounded outwards, so a box from _bounds can be
    // slightly larger than the one in _features, whose REAL columns keep full doubles.
    execProjectSql(db,
        QStringLiteral("CREATE TABLE %1_features(id INTEGER PRIMARY KEY,fid INTEGER,name TEXT,attrs BLOB,geom BLOB,"
                       "minx REAL,maxx REAL,miny REAL,maxy REAL,vertices INTEGER,search TEXT);"
                       "CREATE VIRTUAL TABLE %1_bounds USING rtree(id,minx,maxx,miny,maxy);")
            .arg(prefix));
}

namespace {

// One row of the schema table, without its name, which is the hash key. The root page is left out
// because it differs between files with the same schema.
struct SchemaEntry
{
    QString type, table, sql;
    bool operator==(const SchemaEntry &) const = default;
};

using SchemaEntries = QHash<QString, SchemaEntry>;

// Stands for a layer's prefix in the declared per-layer entries.
const QString kTemplatePrefix = QStringLiteral("l_00000000000000000000000000000000");

SchemaEntries readSchema(sqlite3 *db)
{
    SchemaEntries entries;
    // Unqualified, sqlite_schema covers the main database only, so temporary tables and attached
    // databases are not seen. Automatic indexes are listed too, with a NULL statement.
    SqliteStatement rows = prepareStatement(db, QStringLiteral("SELECT type,name,tbl_name,sql FROM sqlite_schema"));
    while (stepStatement(rows.get())) {
        const QString name = columnText(rows.get(), 1);
        // Two objects of one name cannot exist; a damaged schema table that
        // lists one twice is not this store's.
        if (entries.contains(name))
            throw std::runtime_error("invalid_project_schema");
        entries.insert(name,
            SchemaEntry { columnText(rows.get(), 0), columnText(rows.get(), 2), columnText(rows.get(), 3) });
    }
    return entries;
}

// What the store declares, read back from a scratch database built by the
// same statements, so the comparison never drifts from the statements.
struct DeclaredSchema
{
    // Entries outside any layer, the archive tables included.
    SchemaEntries fixed;
    // Every per-layer entry, indexes and R*Tree shadow tables included, named with the template
    // prefix.
    SchemaEntries layer;
    // Names of the fixed entries a project file may lack: its indexes, and
    // the attachment archive's tables, which only a backup holds.
    QSet<QString> optional;
    // Template names of the tables of a layer's objects, which every layer
    // has, and of its features, which a layer read from a source has.
    QSet<QString> layerObjects;
    QSet<QString> layerFeatures;
};

// Sorts entries by reading the schema after each building step: what a step added is what the
// later reading has and the earlier one lacks. The order of the steps therefore decides which set
// an entry lands in.
DeclaredSchema declaredSchema()
{
    DeclaredSchema declared;
    sqlite3 *scratch = nullptr;
    if (sqlite3_open_v2(":memory:", &scratch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, and it still has to be closed;
        // closing a null handle does nothing.
        sqlite3_close(scratch);
        throw std::runtime_error("invalid_project_schema");
    }
    SqliteDatabase db(scratch);
    createProjectSchema(db.get());
    // Taken before the archive tables exist, which is what marks them as optional below.
    const SchemaEntries required = readSchema(db.get());
    // A backup carries the project's attachment folders in two tables that
    // the file workspace's archive writes, and reads back when the backup is
    // opened: a project file may hold them, exactly as the archive makes them.
    execProjectSql(db.get(),
        QStringLiteral("CREATE TABLE IF NOT EXISTS file_archive(path TEXT PRIMARY KEY,directory "
                       "INTEGER,size INTEGER,modified INTEGER,metadata BLOB);CREATE TABLE IF NOT EXISTS "
                       "file_archive_chunks(path TEXT,part INTEGER,data BLOB,PRIMARY KEY(path,part));"));
    declared.fixed = readSchema(db.get());
    // For example, project is a table in the first reading and stays mandatory, layers_group_order
    // is an index and becomes optional, and file_archive is missing from the first reading and
    // becomes optional.
    for (auto it = declared.fixed.cbegin(); it != declared.fixed.cend(); ++it)
        if (!required.contains(it.key()) || it->type != QLatin1String("table"))
            declared.optional.insert(it.key());
    createLayerObjectTables(db.get(), kTemplatePrefix);
    const SchemaEntries objects = readSchema(db.get());
    createLayerFeatureTables(db.get(), kTemplatePrefix);
    const SchemaEntries all = readSchema(db.get());
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (declared.fixed.contains(it.key()))
            continue;
        declared.layer.insert(it.key(), it.value());
        // Indexes enter neither set, so a layer may lack one, though one that is present must
        // still match. Shadow tables such as the template's _object_bounds_node are tables to
        // SQLite and are therefore required.
        if (it->type == QLatin1String("table"))
            (objects.contains(it.key()) ? declared.layerObjects : declared.layerFeatures).insert(it.key());
    }
    return declared;
}

} // namespace

// Works in two passes: each entry found must match a declared one, then each mandatory entry must
// have been found. The first pass alone would accept an empty database.
void checkProjectSchema(sqlite3 *db)
{
    // Built on the first call and reused. If building throws, the next call tries again.
    static const DeclaredSchema declared = declaredSchema();
    // Captures the prefix from both l_<digits>_objects and sqlite_autoindex_l_<digits>_objects_1.
    // The end is left open because the lookup of the full name below decides about the rest.
    static const QRegularExpression layerName(QStringLiteral("^(?:sqlite_autoindex_)?(l_[0-9a-f]{32})_"));
    const SchemaEntries entries = readSchema(db);
    // Template names of the layer entries found, per layer prefix.
    QHash<QString, QSet<QString>> layers;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const auto fixed = declared.fixed.constFind(it.key());
        if (fixed != declared.fixed.cend()) {
            if (*fixed != it.value())
                throw std::runtime_error("invalid_project_schema");
            continue;
        }
        const QRegularExpressionMatch match = layerName.match(it.key());
        if (!match.hasMatch())
            throw std::runtime_error("invalid_project_schema");
        const QString prefix = match.captured(1);
        QString name = it.key();
        // Turns the file's name into its template name, so one declared entry serves every layer.
        name.replace(prefix, kTemplatePrefix);
        const auto expected = declared.layer.constFind(name);
        if (expected == declared.layer.cend())
            throw std::runtime_error("invalid_project_schema");
        SchemaEntry entry = it.value();
        entry.table.replace(prefix, kTemplatePrefix);
        // Replaces each occurrence: the statement of _business holds the prefix twice, in its own
        // name and in its reference to _objects.
        entry.sql.replace(prefix, kTemplatePrefix);
        if (entry != *expected)
            throw std::runtime_error("invalid_project_schema");
        layers[prefix].insert(name);
    }
    // A table that is missing opens as if it were empty, and every later
    // save then fails on it: the file is refused as a whole instead.
    for (auto it = declared.fixed.cbegin(); it != declared.fixed.cend(); ++it) {
        if (!declared.optional.contains(it.key()) && !entries.contains(it.key()))
            throw std::runtime_error("invalid_project_schema");
    }
    for (const QSet<QString> &found : std::as_const(layers)) {
        // A subset test: all the object tables must be among the names found for this prefix.
        if (!found.contains(declared.layerObjects))
            throw std::runtime_error("invalid_project_schema");
        // Feature tables come all together or not at all. A layer with _features but without
        // _bounds is refused, while one with neither passes.
        if (found.intersects(declared.layerFeatures) && !found.contains(declared.layerFeatures))
            throw std::runtime_error("invalid_project_schema");
    }
}

void checkProjectIntegrity(sqlite3 *db)
{
    // The argument stops the check at the first problem. A sound file gives the single row "ok";
    // otherwise the row describes the problem, and that text is dropped in favour of the error
    // code.
    SqliteStatement check = prepareStatement(db, QStringLiteral("PRAGMA quick_check(1)"));
    if (!stepStatement(check.get()) || columnText(check.get(), 0) != QLatin1String("ok"))
        throw std::runtime_error("project_file_damaged");
}

void dropLayerTables(sqlite3 *db, const QString &prefix)
{
    requirePrefix(prefix);
    // _business goes before _objects, which it references, so dropping the objects has no rows
    // left to cascade to. Indexes and R*Tree shadow tables disappear with their tables and need no
    // entry here. Each DROP is a statement of its own, so only a surrounding transaction makes the
    // removal all or nothing.
    for (const char *suffix :
        { "_business", "_files", "_objects", "_object_bounds", "_deleted", "_features", "_bounds" })
        execProjectSql(db, QStringLiteral("DROP TABLE IF EXISTS ") + prefix + QLatin1String(suffix));
}

} // namespace tessary::spatial
