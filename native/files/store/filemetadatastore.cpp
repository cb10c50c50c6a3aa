#include "files/store/filemetadatastore.h"

#include "files/store/filelocations.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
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

// Rekeys the records of a store made before keys kept case: each goes to the
// entry on disk it stood for. Where several entries share the folded key,
// each gets the record it showed until now, and the one whose path is the
// key (or else the first) keeps the id that links name; a record whose entry
// is gone stays under its old key, which is still its path where that was in
// lower case.
void rekeyFoldedRecords(sqlite3 *db)
{
    struct Row
    {
        QString key, id;
        QByteArray metadata;
    };
    std::vector<Row> rows;
    {
        SqliteStatement all = prepareStatement(db, QStringLiteral("SELECT path,id,metadata FROM file_meta"));
        while (stepStatement(all.get()))
            rows.push_back({ columnText(all.get(), 0), columnText(all.get(), 1), columnBlob(all.get(), 2) });
    }
    QHash<QString, QStringList> listings;
    SqliteStatement remove = prepareStatement(db, QStringLiteral("DELETE FROM file_meta WHERE path=?"));
    SqliteStatement write = prepareStatement(db, QString::fromLatin1(kWriteRecord));
    for (const Row &row : rows) {
        const QStringList entries = entriesOfFoldedKey(row.key, listings);
        if (entries.isEmpty() || entries == QStringList { row.key })
            continue;
        const QString keeper = entries.contains(row.key) ? row.key : entries.first();
        if (keeper != row.key) {
            bindText(remove.get(), 1, row.key);
            stepStatement(remove.get());
            resetStatement(remove.get());
        }
        for (const QString &entry : entries) {
            if (entry == row.key)
                continue;
            bindText(write.get(), 1, entry);
            bindText(write.get(), 2, entry == keeper ? row.id : newId());
            bindBlob(write.get(), 3, row.metadata);
            stepStatement(write.get());
            resetStatement(write.get());
        }
    }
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
    sqlite3_busy_timeout(db.get(), 5000);
    execSql(db.get(), QStringLiteral("PRAGMA cache_size=-4096; PRAGMA temp_store=FILE; PRAGMA trusted_schema=OFF;"));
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
    SqliteDatabase db = openFileStore(metadataDatabasePath(), false);
    enableWriteAheadLog(db.get());
    bool ready = false;
    {
        SqliteStatement check = prepareStatement(db.get(),
            QStringLiteral("SELECT (SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                           "name IN ('file_meta','file_settings','file_version'))=3"));
        ready = stepStatement(check.get()) && columnInt64(check.get(), 0) == 1;
    }
    if (ready) {
        SqliteStatement row = prepareStatement(db.get(), QStringLiteral("SELECT 1 FROM file_version WHERE id=1"));
        ready = stepStatement(row.get());
    }
    if (!ready)
        execSql(db.get(), fileStoreSchema());
    upgradeFileStore(db.get());
    return db;
}

void upgradeFileStore(sqlite3 *db)
{
    if (storeVersion(db) >= kCaseKeepingKeys)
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

SqliteDatabase openMetadataReader(const QString &path)
{
    {
        SqliteDatabase reader = openFileStore(path, true);
        if (storeVersion(reader.get()) >= kCaseKeepingKeys)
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
