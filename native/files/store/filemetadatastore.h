#pragma once

#include "sqlite/sqlitehelpers.h"

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The metadata store of the file workspace: "metadata.sqlite" in the files
// home, with one record per file or folder (tags, entity context, id), the
// workspace settings and one revision counter. Free functions over a
// connection that the caller opens for one operation, uses on one thread and
// closes on every path. Failures throw std::runtime_error with an error code
// or SQLite's message.
namespace tessary::files {

// The process-wide lock of every writer of the store: file commands, the
// preference load and the attachment archive and restore.
QMutex &fileStoreMutex();

inline constexpr int kMetadataMoveLimit = 100000;

// Creates the files home; files home + "/metadata.sqlite". "storage_unavailable".
QString metadataDatabasePath();
// Busy timeout 5000 ms, 4 MiB page cache, temporary data in files, schema
// functions untrusted. The read-only form never creates the file.
SqliteDatabase openFileStore(const QString &path, bool readOnly);
QString fileStoreSchema();
// Opens metadata.sqlite read-write in write-ahead-log mode and makes sure the
// tables and the revision row exist. When they already do, nothing is written,
// so listings and long commands never wait for each other's write locks.
// A store in a files home that cannot be written (a read-only share) is
// opened read-only as its file stands: listings read it, writes fail.
SqliteDatabase openMetadataStore();
// Rekeys the records of a store made when every key was case-folded (see
// pathKey), once, in a transaction of its own; a store already rekeyed, or
// one that cannot be written, is left alone. A record whose entry is not
// on disk at that moment (a disk not mounted, a folder not readable) keeps
// its folded key, noted for rekeyReturnedRecords. openMetadataStore and
// openMetadataReader call it.
void upgradeFileStore(sqlite3 *db);
// Rekeys the noted records of the folder and everything below it whose
// entries are on disk again, in a transaction of its own; does nothing on a
// connection that cannot write or when nothing is noted there. Never
// throws: a record it cannot rekey now stays noted. The listing calls it
// for the folder it lists.
void rekeyReturnedRecords(sqlite3 *db, const QString &folder);
// The existing store at `path` opened read-only, upgraded first when it
// still needs it, for readers that must not create the store.
SqliteDatabase openMetadataReader(const QString &path);

QVariantMap readFileMetadata(sqlite3 *db, const QString &path);
// readFileMetadata with its statement prepared once, for a caller that reads
// the records of many entries on one connection.
class FileMetadataReader
{
public:
    explicit FileMetadataReader(sqlite3 *db);
    QVariantMap operator()(const QString &path);

private:
    SqliteStatement m_statement;
};
// The record of a file_meta row as readFileMetadata gives it: the metadata
// column parsed, with the row's id.
QVariantMap fileMetadataRecord(sqlite3_stmt *row, int idColumn, int metadataColumn);
void writeFileMetadata(sqlite3 *db, const QString &path, QVariantMap metadata);
// Moves or copies the rows of `fromPath` and everything below it to `toPath`;
// "metadata_move_limit" above 100,000 rows, before anything changes.
void moveFileMetadata(sqlite3 *db, const QString &fromPath, const QString &toPath, bool copy);
// Number of rows of the path and everything below it, counting at most
// `limit` + 1 rows.
qint64 countFileMetadata(sqlite3 *db, const QString &path, qint64 limit);
// Removes the rows of the path and everything below it.
void deleteFileMetadata(sqlite3 *db, const QString &path);

QVariant readFileSetting(sqlite3 *db, const QString &key);
void writeFileSetting(sqlite3 *db, const QString &key, const QVariant &value);
qint64 readFileStoreRevision(sqlite3 *db);

QString newId();
// A map for a JSON object, a list for an array, else the null variant.
QVariant parseJsonVariant(const QByteArray &bytes);
// Compact JSON of a map or a list; empty for any other value.
QByteArray compactJson(const QVariant &value);

} // namespace tessary::files
