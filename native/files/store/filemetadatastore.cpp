#include "files/store/filemetadatastore.h"

#include "files/store/filelocations.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tessary::files {

namespace {

QVariantMap parseRecord(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

// The subtree statements take the key, the length of key + "/" in code
// points (as SQLite's substr counts) and key + "/".
void bindSubtree(sqlite3_stmt *statement, const QString &key)
{
    const QString prefix = key + u'/';
    bindText(statement, 1, key);
    bindInt64(statement, 2, prefix.toUcs4().size());
    bindText(statement, 3, prefix);
}

constexpr const char *kWriteRecord
    = "INSERT INTO file_meta VALUES(?,?,?) ON CONFLICT(path) DO UPDATE SET id=excluded.id,metadata=excluded.metadata";

// One row through a prepared write statement, which is reset for the next.
void writeRecord(sqlite3_stmt *statement, const QString &key, QVariantMap metadata)
{
    QString id = metadata.take(QStringLiteral("id")).toString();
    if (id.isEmpty())
        id = newId();
    bindText(statement, 1, key);
    bindText(statement, 2, id);
    bindBlob(statement, 3, compactJson(metadata));
    stepStatement(statement);
    resetStatement(statement);
}

// The store's user version: 1 once its records are keyed by pathKey; a
// store without it keys them by the case-folded path on every platform.
constexpr qint64 kCaseKeepingKeys = 1;

qint64 storeVersion(sqlite3 *db)
{
    SqliteStatement statement = prepareStatement(db, QStringLiteral("PRAGMA user_version"));
    return stepStatement(statement.get()) ? columnInt64(statement.get(), 0) : 0;
}

// The entries on disk whose case-folded path is `key`, sorted; several where
// names differ only in case ("Case.txt" and "case.txt"), none for an entry
// that is gone. Folder listings are kept in `listings` for the next key.
QStringList entriesOfFoldedKey(const QString &key, QHash<QString, QStringList> &listings)
{
    if (!key.startsWith(u'/'))
        return {};
    QStringList candidates { QString() };
    for (const QString &part : key.mid(1).split(u'/', Qt::SkipEmptyParts)) {
        QStringList next;
        for (const QString &folder : std::as_const(candidates)) {
            const QString directory = folder.isEmpty() ? QStringLiteral("/") : folder;
            auto names = listings.find(directory);
            if (names == listings.end())
                names = listings.insert(directory,
                    QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
            for (const QString &name : std::as_const(*names)) {
                if (name.toCaseFolded() == part)
                    next.append(folder + u'/' + name);
            }
            // A folder that cannot be listed may still hold the entry under
            // its folded name.
            if (names->isEmpty() && QFileInfo::exists(folder + u'/' + part))
                next.append(folder + u'/' + part);
        }
        candidates = next;
        if (candidates.isEmpty())
            return {};
    }
    if (candidates == QStringList { QString() })
        return { QStringLiteral("/") };
    candidates.sort();
    return candidates;
}

// The keys of records a rekey left under their folded key because no entry
// on disk had that folded path then (a disk not mounted, a folder not
// readable): they are rekeyed once their entry is seen again.
constexpr const char *kFoldedKeysTable = "file_meta_folded";

bool hasTable(sqlite3 *db, const char *name)
{
    SqliteStatement statement
        = prepareStatement(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    bindText(statement.get(), 1, QString::fromLatin1(name));
    return stepStatement(statement.get());
}

// The record of an entry that already has one under its own key, merged
// with the record its folded twin stood for: the entry's own record wins,
// and the twin adds the tags and keys it lacks.
QByteArray mergedWithTwin(const QByteArray &own, const QByteArray &twin)
{
    QVariantMap merged = parseRecord(own);
    const QVariantMap other = parseRecord(twin);
    QVariantList tags = merged.value(QStringLiteral("tags")).toList();
    QSet<QString> titles;
    for (const QVariant &tag : std::as_const(tags))
        titles.insert(tag.toMap().value(QStringLiteral("title")).toString().toCaseFolded());
    for (const QVariant &tag : other.value(QStringLiteral("tags")).toList()) {
        if (!titles.contains(tag.toMap().value(QStringLiteral("title")).toString().toCaseFolded()))
            tags.append(tag);
    }
    for (auto it = other.cbegin(); it != other.cend(); ++it) {
        if (!merged.contains(it.key()))
            merged.insert(it.key(), it.value());
    }
    if (!tags.isEmpty())
        merged.insert(QStringLiteral("tags"), tags);
    return compactJson(merged);
}

struct FoldedRow
{
    QString key, id;
    QByteArray metadata;
};

// Gives the entries on disk whose folded path is the row's key the record
// the row stood for. The one whose path is the key (or else the first)
// keeps the id that links name; an entry that has a record under its own
// key already keeps it, merged with the row's.
void rekeyRow(sqlite3 *db, const FoldedRow &row, const QStringList &entries)
{
    if (entries.isEmpty() || entries == QStringList { row.key })
        return;
    const QString keeper = entries.contains(row.key) ? row.key : entries.first();
    if (keeper != row.key) {
        SqliteStatement remove = prepareStatement(db, QStringLiteral("DELETE FROM file_meta WHERE path=?"));
        bindText(remove.get(), 1, row.key);
        stepStatement(remove.get());
    }
    SqliteStatement existing = prepareStatement(db, QStringLiteral("SELECT id,metadata FROM file_meta WHERE path=?"));
    SqliteStatement write = prepareStatement(db, QString::fromLatin1(kWriteRecord));
    for (const QString &entry : entries) {
        if (entry == row.key)
            continue;
        resetStatement(existing.get());
        bindText(existing.get(), 1, entry);
        const bool own = stepStatement(existing.get());
        bindText(write.get(), 1, entry);
        bindText(write.get(), 2, own ? columnText(existing.get(), 0) : entry == keeper ? row.id : newId());
        bindBlob(write.get(), 3, own ? mergedWithTwin(columnBlob(existing.get(), 1), row.metadata) : row.metadata);
        resetStatement(existing.get());
        stepStatement(write.get());
        resetStatement(write.get());
    }
}

// Rekeys the records of a store made before keys kept case: each goes to the
// entry on disk it stood for (rekeyRow). A record whose entry cannot be
// found now stays under its old key, which is still its path where that
// was in lower case, and its key is noted for a later rekey.
void rekeyFoldedRecords(sqlite3 *db)
{
    std::vector<FoldedRow> rows;
    {
        SqliteStatement all = prepareStatement(db, QStringLiteral("SELECT path,id,metadata FROM file_meta"));
        while (stepStatement(all.get()))
            rows.push_back({ columnText(all.get(), 0), columnText(all.get(), 1), columnBlob(all.get(), 2) });
    }
    QHash<QString, QStringList> listings;
    std::optional<SqliteStatement> note;
    for (const FoldedRow &row : rows) {
        const QStringList entries = entriesOfFoldedKey(row.key, listings);
        if (!entries.isEmpty()) {
            rekeyRow(db, row, entries);
            continue;
        }
        // A key with a capital letter was never folded: it is the path.
        if (row.key != row.key.toCaseFolded())
            continue;
        if (!note) {
            execSql(db,
                QStringLiteral("CREATE TABLE IF NOT EXISTS %1(path TEXT PRIMARY KEY);")
                    .arg(QLatin1String(kFoldedKeysTable)));
            note = prepareStatement(
                db, QStringLiteral("INSERT OR IGNORE INTO %1 VALUES(?)").arg(QLatin1String(kFoldedKeysTable)));
        }
        bindText(note->get(), 1, row.key);
        stepStatement(note->get());
        resetStatement(note->get());
    }
}

// Busy timeout 5000 ms, 4 MiB page cache, temporary data in files, schema
// functions untrusted.
void configureStore(sqlite3 *db)
{
    sqlite3_busy_timeout(db, 5000);
    execSql(db, QStringLiteral("PRAGMA cache_size=-4096; PRAGMA temp_store=FILE; PRAGMA trusted_schema=OFF;"));
}

// Whether the last failure on the connection was SQLite refusing to write.
// In a folder that cannot be written, even a read of a store in
// write-ahead-log mode is refused so: SQLite cannot make the shared-memory
// file that readers of the log need.
bool refusedForWriting(sqlite3 *db)
{
    return (sqlite3_extended_errcode(db) & 0xff) == SQLITE_READONLY;
}

// The store as its file holds it, for a files home that cannot be written
// (a read-only share, a locked-down profile): opened read-only as a file
// that nothing changes, so SQLite needs no file beside it.
SqliteDatabase openStoreAsItStands(const QString &path)
{
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    sqlite3 *raw = nullptr;
    const int rc
        = sqlite3_open_v2(uri.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteDatabase db(raw);
    if (rc != SQLITE_OK)
        throw std::runtime_error(raw ? sqlite3_errmsg(raw) : "out of memory");
    configureStore(db.get());
    return db;
}

// A connection to the store opened as openFileStore opens it and readied
// by `ready`; where SQLite refuses that for want of writing beside the file,
// the store as it stands.
template <typename Ready> SqliteDatabase openOrReadAsItStands(const QString &path, bool readOnly, Ready &&ready)
{
    SqliteDatabase db = openSqliteConnection(path, !readOnly);
    try {
        configureStore(db.get());
        ready(db.get());
    } catch (const std::exception &) {
        if (!refusedForWriting(db.get()))
            throw;
        return openStoreAsItStands(path);
    }
    return db;
}

// Makes sure the tables and the revision row exist and upgrades the store.
// When they already exist, nothing is written.
void prepareMetadataStore(sqlite3 *db)
{
    enableWriteAheadLog(db);
    bool ready = false;
    {
        SqliteStatement check = prepareStatement(db,
            QStringLiteral("SELECT (SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                           "name IN ('file_meta','file_settings','file_version'))=3"));
        ready = stepStatement(check.get()) && columnInt64(check.get(), 0) == 1;
    }
    if (ready) {
        SqliteStatement row = prepareStatement(db, QStringLiteral("SELECT 1 FROM file_version WHERE id=1"));
        ready = stepStatement(row.get());
    }
    if (!ready)
        execSql(db, fileStoreSchema());
    upgradeFileStore(db);
}

} // namespace

QMutex &fileStoreMutex()
{
    static QMutex mutex;
    return mutex;
}

QString metadataDatabasePath()
{
    const QString home = filesHome();
    if (!QDir().mkpath(home))
        throw std::runtime_error("storage_unavailable");
    return home + QStringLiteral("/metadata.sqlite");
}

SqliteDatabase openFileStore(const QString &path, bool readOnly)
{
    SqliteDatabase db = openSqliteConnection(path, !readOnly);
    configureStore(db.get());
    return db;
}

QString fileStoreSchema()
{
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS file_meta(path TEXT PRIMARY KEY,id TEXT NOT NULL,metadata BLOB NOT NULL);"
        "CREATE TABLE IF NOT EXISTS file_settings(key TEXT PRIMARY KEY,value BLOB NOT NULL);"
        "CREATE TABLE IF NOT EXISTS file_version(id INTEGER PRIMARY KEY CHECK(id=1),revision INTEGER NOT NULL);"
        "INSERT OR IGNORE INTO file_version VALUES(1,0);");
}

SqliteDatabase openMetadataStore()
{
    return openOrReadAsItStands(metadataDatabasePath(), false, prepareMetadataStore);
}

void upgradeFileStore(sqlite3 *db)
{
    // A store that cannot be written (a read-only files home) is read as
    // it is: its records with a key in lower case are still found.
    if (storeVersion(db) >= kCaseKeepingKeys || sqlite3_db_readonly(db, "main") == 1)
        return;
    // Taken before the version is read again: two programs upgrading one
    // store at once rekey it once.
    execSql(db, QStringLiteral("BEGIN IMMEDIATE;"));
    if (storeVersion(db) < kCaseKeepingKeys) {
        if (namesDifferInCase())
            rekeyFoldedRecords(db);
        execSql(db, QStringLiteral("PRAGMA user_version=%1;").arg(kCaseKeepingKeys));
    }
    execSql(db, QStringLiteral("COMMIT;"));
}

void rekeyReturnedRecords(sqlite3 *db, const QString &folder)
{
    try {
        if (!namesDifferInCase() || sqlite3_db_readonly(db, "main") == 1 || !hasTable(db, kFoldedKeysTable))
            return;
        const QString key = foldedPathKey(folder);
        if (key.isEmpty())
            return;
        // Every key below the folder starts with its key and "/", and sorts
        // before the same prefix ending in "0", the next character after "/".
        const QString prefix = key.endsWith(u'/') ? key : key + u'/';
        QString end = prefix;
        end.back() = u'0';
        QHash<QString, QStringList> listings;
        std::vector<std::pair<QString, QStringList>> found;
        {
            SqliteStatement noted = prepareStatement(db,
                QStringLiteral("SELECT path FROM %1 WHERE path=? OR (path>=? AND path<?)")
                    .arg(QLatin1String(kFoldedKeysTable)));
            bindText(noted.get(), 1, key);
            bindText(noted.get(), 2, prefix);
            bindText(noted.get(), 3, end);
            while (stepStatement(noted.get())) {
                const QString notedKey = columnText(noted.get(), 0);
                QStringList entries = entriesOfFoldedKey(notedKey, listings);
                if (!entries.isEmpty())
                    found.emplace_back(notedKey, std::move(entries));
            }
        }
        if (found.empty())
            return;
        execSql(db, QStringLiteral("BEGIN IMMEDIATE;"));
        // Read again inside the write lock: another program may have
        // rekeyed some of them meanwhile.
        SqliteStatement row = prepareStatement(db,
            QStringLiteral("SELECT id,metadata FROM file_meta WHERE path=?1 AND EXISTS(SELECT 1 FROM %1 WHERE path=?1)")
                .arg(QLatin1String(kFoldedKeysTable)));
        SqliteStatement done
            = prepareStatement(db, QStringLiteral("DELETE FROM %1 WHERE path=?").arg(QLatin1String(kFoldedKeysTable)));
        for (const auto &[noted, entries] : found) {
            bindText(row.get(), 1, noted);
            if (stepStatement(row.get())) {
                const FoldedRow record { noted, columnText(row.get(), 0), columnBlob(row.get(), 1) };
                resetStatement(row.get());
                rekeyRow(db, record, entries);
            }
            resetStatement(row.get());
            bindText(done.get(), 1, noted);
            stepStatement(done.get());
            resetStatement(done.get());
        }
        execSql(db, QStringLiteral("COMMIT;"));
    } catch (const std::exception &) {
        // Tried again at the next listing of the folder; the listing goes on.
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
}

SqliteDatabase openMetadataReader(const QString &path)
{
    {
        bool readied = false;
        bool current = false;
        SqliteDatabase reader = openOrReadAsItStands(path, true, [&](sqlite3 *db) {
            current = storeVersion(db) >= kCaseKeepingKeys;
            readied = true;
        });
        // A store read as it stands cannot be upgraded either.
        if (current || !readied)
            return reader;
    }
    try {
        SqliteDatabase writer = openFileStore(path, false);
        upgradeFileStore(writer.get());
    } catch (const std::exception &) {
        // A store that cannot be written (a read-only files home) is read
        // as it is: its records with a key in lower case are still found.
    }
    return openFileStore(path, true);
}

QVariantMap readFileMetadata(sqlite3 *db, const QString &path)
{
    return FileMetadataReader(db)(path);
}

FileMetadataReader::FileMetadataReader(sqlite3 *db)
    : m_statement(prepareStatement(db, QStringLiteral("SELECT id,metadata FROM file_meta WHERE path=?")))
{
}

QVariantMap FileMetadataReader::operator()(const QString &path)
{
    resetStatement(m_statement.get());
    bindText(m_statement.get(), 1, pathKey(path));
    return stepStatement(m_statement.get()) ? fileMetadataRecord(m_statement.get(), 0, 1) : QVariantMap();
}

QVariantMap fileMetadataRecord(sqlite3_stmt *row, int idColumn, int metadataColumn)
{
    QVariantMap record = parseRecord(columnBlob(row, metadataColumn));
    record.insert(QStringLiteral("id"), columnText(row, idColumn));
    return record;
}

void writeFileMetadata(sqlite3 *db, const QString &path, QVariantMap metadata)
{
    SqliteStatement statement = prepareStatement(db, QString::fromLatin1(kWriteRecord));
    writeRecord(statement.get(), pathKey(path), std::move(metadata));
}

void moveFileMetadata(sqlite3 *db, const QString &fromPath, const QString &toPath, bool copy)
{
    const QString key = pathKey(fromPath);
    const QString targetKey = pathKey(toPath);
    std::vector<std::pair<QString, QVariantMap>> rows;
    {
        SqliteStatement collect = prepareStatement(
            db, QStringLiteral("SELECT path,id,metadata FROM file_meta WHERE path=? OR substr(path,1,?)=?"));
        bindSubtree(collect.get(), key);
        while (stepStatement(collect.get())) {
            if (rows.size() >= size_t(kMetadataMoveLimit))
                throw std::runtime_error("metadata_move_limit");
            QVariantMap record = parseRecord(columnBlob(collect.get(), 2));
            record.insert(QStringLiteral("id"), copy ? newId() : columnText(collect.get(), 1));
            rows.emplace_back(targetKey + columnText(collect.get(), 0).mid(key.size()), std::move(record));
        }
    }
    if (!copy)
        deleteFileMetadata(db, fromPath);
    SqliteStatement write = prepareStatement(db, QString::fromLatin1(kWriteRecord));
    for (auto &[newKey, record] : rows)
        writeRecord(write.get(), newKey, std::move(record));
}

qint64 countFileMetadata(sqlite3 *db, const QString &path, qint64 limit)
{
    SqliteStatement statement = prepareStatement(db,
        QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM file_meta WHERE path=? OR substr(path,1,?)=? LIMIT ?)"));
    bindSubtree(statement.get(), pathKey(path));
    bindInt64(statement.get(), 4, limit + 1);
    stepStatement(statement.get());
    return columnInt64(statement.get(), 0);
}

void deleteFileMetadata(sqlite3 *db, const QString &path)
{
    SqliteStatement statement
        = prepareStatement(db, QStringLiteral("DELETE FROM file_meta WHERE path=? OR substr(path,1,?)=?"));
    bindSubtree(statement.get(), pathKey(path));
    stepStatement(statement.get());
}

QVariant readFileSetting(sqlite3 *db, const QString &key)
{
    SqliteStatement statement = prepareStatement(db, QStringLiteral("SELECT value FROM file_settings WHERE key=?"));
    bindText(statement.get(), 1, key);
    if (!stepStatement(statement.get()))
        return QVariant();
    return parseJsonVariant(columnBlob(statement.get(), 0));
}

void writeFileSetting(sqlite3 *db, const QString &key, const QVariant &value)
{
    SqliteStatement statement = prepareStatement(db,
        QStringLiteral("INSERT INTO file_settings VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value"));
    bindText(statement.get(), 1, key);
    bindBlob(statement.get(), 2, compactJson(value));
    stepStatement(statement.get());
}

qint64 readFileStoreRevision(sqlite3 *db)
{
    SqliteStatement statement = prepareStatement(db, QStringLiteral("SELECT revision FROM file_version WHERE id=1"));
    return stepStatement(statement.get()) ? columnInt64(statement.get(), 0) : 0;
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QVariant parseJsonVariant(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject())
        return document.object().toVariantMap();
    if (document.isArray())
        return document.array().toVariantList();
    return QVariant();
}

QByteArray compactJson(const QVariant &value)
{
    const QJsonDocument document = QJsonDocument::fromVariant(value);
    if (document.isNull())
        return QByteArray("");
    return document.toJson(QJsonDocument::Compact);
}

} // namespace tessary::files
