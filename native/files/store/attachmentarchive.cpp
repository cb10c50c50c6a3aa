#include "files/store/attachmentarchive.h"

#include "common/throwunless.h"
#include "files/store/fileentrynames.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::files {

namespace {

void checkCanceled(const std::function<bool()> &canceled)
{
    throwUnless(!canceled || !canceled(), "canceled");
}

bool hasArchiveTable(sqlite3 *db)
{
    SqliteStatement statement = prepareStatement(
        db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='file_archive'"));
    return stepStatement(statement.get());
}

void archiveFolder(sqlite3 *database, sqlite3 *metadata, const QString &folder, const std::function<bool()> &canceled)
{
    execSql(database,
        QStringLiteral("BEGIN IMMEDIATE;CREATE TABLE IF NOT EXISTS file_archive(path TEXT PRIMARY KEY,directory "
                       "INTEGER,size INTEGER,modified INTEGER,metadata BLOB);CREATE TABLE IF NOT EXISTS "
                       "file_archive_chunks(path TEXT,part INTEGER,data BLOB,PRIMARY KEY(path,part));DELETE FROM "
                       "file_archive; DELETE FROM file_archive_chunks;"));
    SqliteStatement entry = prepareStatement(database, QStringLiteral("INSERT INTO file_archive VALUES(?,?,?,?,?)"));
    SqliteStatement chunk = prepareStatement(database, QStringLiteral("INSERT INTO file_archive_chunks VALUES(?,?,?)"));
    const QDir root(folder);
    qint64 count = 0;
    qint64 total = 0;
    QDirIterator entries(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        checkCanceled(canceled);
        entries.next();
        const QFileInfo info = entries.fileInfo();
        throwUnless(!info.isSymLink(), "archive_symlink_not_supported");
        throwUnless(++count <= kArchiveEntryLimit, "archive_entry_limit");
        const bool isFolder = info.isDir();
        const QString relative = root.relativeFilePath(info.absoluteFilePath());
        const qint64 size = isFolder ? 0 : info.size();
        const qint64 modified = info.lastModified().toMSecsSinceEpoch();
        bindText(entry.get(), 1, relative);
        bindInt64(entry.get(), 2, isFolder ? 1 : 0);
        bindInt64(entry.get(), 3, size);
        bindInt64(entry.get(), 4, modified);
        bindBlob(entry.get(), 5, compactJson(readFileMetadata(metadata, info.absoluteFilePath())));
        stepStatement(entry.get());
        resetStatement(entry.get());
        if (isFolder)
            continue;
        total += size;
        throwUnless(total <= kArchiveSizeLimit, "archive_size_limit");
        QFile file(info.absoluteFilePath());
        throwUnless(file.open(QIODevice::ReadOnly), "archive_read_failed");
        qint64 read = 0;
        for (qint64 part = 0; !file.atEnd(); ++part) {
            checkCanceled(canceled);
            const QByteArray data = file.read(kArchiveChunkBytes);
            throwUnless(!data.isEmpty(), "archive_read_failed");
            read += data.size();
            bindText(chunk.get(), 1, relative);
            bindInt64(chunk.get(), 2, part);
            bindBlob(chunk.get(), 3, data);
            stepStatement(chunk.get());
            resetStatement(chunk.get());
        }
        throwUnless(read == size && QFileInfo(info.absoluteFilePath()).lastModified().toMSecsSinceEpoch() == modified,
            "archive_source_changed");
    }
    execSql(database, QStringLiteral("COMMIT;"));
}

void restoreFile(sqlite3 *database, const QString &relative, const QString &target, qint64 size, qint64 modified,
    const QString &scratch, const std::function<bool()> &canceled)
{
    throwUnless(QDir().mkpath(QFileInfo(target).absolutePath()), "restore_directory_failed");
    throwUnless(QStorageInfo(scratch).bytesAvailable() > size, "restore_disk_space");
    QSaveFile out(target);
    throwUnless(out.open(QIODevice::WriteOnly), "restore_write_failed");
    SqliteStatement chunks = prepareStatement(
        database, QStringLiteral("SELECT part,data FROM file_archive_chunks WHERE path=? ORDER BY part"));
    bindText(chunks.get(), 1, relative);
    qint64 expected = 0;
    qint64 written = 0;
    while (stepStatement(chunks.get())) {
        checkCanceled(canceled);
        const qint64 bytes = sqlite3_column_bytes(chunks.get(), 1);
        throwUnless(columnInt64(chunks.get(), 0) == expected && bytes <= kArchiveChunkBytes && written + bytes <= size,
            "invalid_archive_chunk");
        const QByteArray data = columnBlob(chunks.get(), 1);
        throwUnless(out.write(data) == data.size(), "restore_write_failed");
        written += bytes;
        ++expected;
    }
    throwUnless(written == size && out.commit(), "restore_write_failed");
    QFile file(target);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(modified), QFileDevice::FileModificationTime);
}

// Rows of the archive as they will be written to the metadata store.
QStringList restoreMetadata(sqlite3 *database, sqlite3 *metadata, const QString &folder, const QString &projectPath)
{
    QStringList written;
    SqliteStatement rows = prepareStatement(database, QStringLiteral("SELECT path,metadata FROM file_archive"));
    while (stepStatement(rows.get())) {
        QVariantMap record = parseJsonVariant(columnBlob(rows.get(), 1)).toMap();
        if (record.contains(QStringLiteral("context"))) {
            QVariantMap context = record.value(QStringLiteral("context")).toMap();
            context.insert(QStringLiteral("projectPath"), projectPath);
            record.insert(QStringLiteral("context"), context);
        }
        if (record.isEmpty())
            continue;
        const QString path = folder + u'/' + columnText(rows.get(), 0);
        writeFileMetadata(metadata, path, record);
        written.append(path);
    }
    return written;
}

void restoreFolder(sqlite3 *database, sqlite3 *metadata, const QString &folder, const QString &projectPath,
    const std::function<bool()> &canceled)
{
    throwUnless(QDir().mkpath(QFileInfo(folder).absolutePath()), "restore_directory_failed");
    // Restores of one folder take turns across processes. The one holding the
    // turn knows every scratch folder beside it to be left by a restore that
    // was killed, and removes them; without this each killed restore would
    // leave its partial copy on the disk for good.
    QLockFile turn(folder + QStringLiteral(".restore.lock"));
    turn.setStaleLockTime(0);
    while (!turn.tryLock(200)) {
        checkCanceled(canceled);
        throwUnless(turn.error() == QLockFile::LockFailedError, "restore_directory_failed");
    }
    if (QFileInfo(folder).isDir())
        return; // another process restored it meanwhile
    const QFileInfo place(folder);
    const QStringList stale = place.dir().entryList(
        { place.fileName() + QStringLiteral("-restore-*") }, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : stale)
        QDir(place.dir().filePath(name)).removeRecursively();
    QTemporaryDir scratch(folder + QStringLiteral("-restore-XXXXXX"));
    throwUnless(scratch.isValid(), "restore_directory_failed");
    const QString temporary = scratch.path();
    {
        SqliteStatement rows = prepareStatement(database,
            QStringLiteral(
                "SELECT path,directory,size,modified,metadata FROM file_archive ORDER BY length(path),path"));
        qint64 count = 0;
        qint64 total = 0;
        while (stepStatement(rows.get())) {
            checkCanceled(canceled);
            throwUnless(++count <= kArchiveEntryLimit, "archive_entry_limit");
            const QString relative = columnText(rows.get(), 0);
            throwUnless(!relative.isEmpty() && QFileInfo(relative).isRelative() && !relative.contains(u'\\'),
                "invalid_archive_path");
            for (const QString &part : relative.split(u'/'))
                validateEntryName(part);
            const QString target = temporary + u'/' + relative;
            throwUnless(isSameOrInside(target, temporary), "invalid_archive_path");
            const qint64 size = columnInt64(rows.get(), 2);
            total += size;
            throwUnless(size >= 0 && total <= kArchiveSizeLimit, "archive_size_limit");
            if (columnInt64(rows.get(), 1) != 0) {
                throwUnless(QDir().mkpath(target), "restore_directory_failed");
                continue;
            }
            restoreFile(database, relative, target, size, columnInt64(rows.get(), 3), temporary, canceled);
        }
    }
    checkCanceled(canceled);
    // The metadata is committed before the folder is published: a process
    // killed in between leaves rows without a folder, and the next open
    // restores again with the same ids. The reverse order would leave a
    // folder without contexts that no open ever restores.
    execSql(metadata, QStringLiteral("BEGIN IMMEDIATE;"));
    const QStringList written = restoreMetadata(database, metadata, folder, projectPath);
    execSql(metadata, QStringLiteral("UPDATE file_version SET revision=revision+1 WHERE id=1; COMMIT;"));
    if (!QDir().rename(temporary, folder)) {
        try {
            execSql(metadata, QStringLiteral("BEGIN IMMEDIATE;"));
            for (const QString &path : written)
                deleteFileMetadata(metadata, path);
            execSql(metadata, QStringLiteral("COMMIT;"));
        } catch (const std::exception &) {
            execSql(metadata, QStringLiteral("ROLLBACK;"));
        }
        throw std::runtime_error("restore_publish_failed");
    }
    scratch.setAutoRemove(false);
}

} // namespace

QString archiveProjectFiles(const QString &projectPath, const QString &projectId, bool restore,
    const QString &databasePath, const std::function<bool()> &canceled)
{
    QMutexLocker locker(&fileStoreMutex());
    try {
        const QString folder = QFileInfo(attachmentsRoot() + u'/'
            + projectKey({ { QStringLiteral("projectPath"), projectPath },
                { QStringLiteral("projectId"),
                    projectId } })).absoluteFilePath();
        const QString databaseFile = databasePath.isEmpty() ? projectPath : databasePath;
        throwUnless(QFileInfo::exists(databaseFile), "archive_database_missing");
        SqliteDatabase database = openFileStore(databaseFile, false);
        const auto nothingToDo = [&] {
            if (restore)
                return !hasArchiveTable(database.get()) || QFileInfo(folder).isDir();
            return !QFileInfo(folder).isDir();
        };
        if (nothingToDo()) {
            if (!restore)
                execSql(database.get(),
                    QStringLiteral("DROP TABLE IF EXISTS file_archive_chunks; DROP TABLE IF EXISTS file_archive;"));
            return QString();
        }
        SqliteDatabase metadata = openMetadataStore();
        checkCanceled(canceled);
        if (!restore) {
            archiveFolder(database.get(), metadata.get(), folder, canceled);
            return QString();
        }
        if (nothingToDo())
            return QString();
        restoreFolder(database.get(), metadata.get(), folder, projectPath, canceled);
        return QString();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace tessary::files
