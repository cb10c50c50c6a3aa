#include "files/store/attachmentarchive.h"

#include "common/lockfiles.h"
#include "common/throwunless.h"
#include "files/store/fileentrynames.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

// Fills `buffer` from the file as far as it goes: the number of bytes read,
// less than `size` only at the end of the file; -1 on a read error.
qint64 readChunk(int fd, char *buffer, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

qint64 modifiedMs(const struct stat &status)
{
    return qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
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
    // One read transaction for all look-ups: a consistent view, and one
    // lock of the store instead of a lock and an unlock per entry.
    execSql(metadata, QStringLiteral("BEGIN;"));
    FileMetadataReader readMetadata(metadata);
    // Every chunk is read into this one buffer and handed to SQLite without
    // a copy: the insert is stepped before the next read overwrites it.
    std::unique_ptr<char[]> buffer(new char[kArchiveChunkBytes]);
    const QDir root(folder);
    qint64 count = 0;
    qint64 total = 0;
    // Folders are listed one by one so that one that cannot be read fails
    // the archive: a directory iterator passes over it, and the backup would
    // lack its files without a word.
    QStringList pending { folder };
    while (!pending.isEmpty()) {
        const QString current = pending.takeLast();
        for (const QString &name : folderEntryNames(current)) {
            checkCanceled(canceled);
            const QString path = current + u'/' + name;
            const QByteArray localPath = QFile::encodeName(path);
            // One status of the entry itself tells what the archive stores of it.
            struct stat status;
            throwUnless(::lstat(localPath.constData(), &status) == 0, "archive_read_failed");
            throwUnless(!S_ISLNK(status.st_mode), "archive_symlink_not_supported");
            // Reading a named pipe would wait for a writer for ever.
            throwUnless(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode), "archive_special_file_not_supported");
            throwUnless(++count <= kArchiveEntryLimit, "archive_entry_limit");
            const bool isFolder = S_ISDIR(status.st_mode);
            const QString relative = root.relativeFilePath(path);
            const qint64 size = isFolder ? 0 : qint64(status.st_size);
            const qint64 modified = modifiedMs(status);
            bindText(entry.get(), 1, relative);
            bindInt64(entry.get(), 2, isFolder ? 1 : 0);
            bindInt64(entry.get(), 3, size);
            bindInt64(entry.get(), 4, modified);
            bindBlob(entry.get(), 5, compactJson(readMetadata(path)));
            stepStatement(entry.get());
            resetStatement(entry.get());
            if (isFolder) {
                pending.append(path);
                continue;
            }
            total += size;
            throwUnless(total <= kArchiveSizeLimit, "archive_size_limit");
            const int fd = ::open(localPath.constData(), O_RDONLY | O_CLOEXEC);
            throwUnless(fd >= 0, "archive_read_failed");
            const std::unique_ptr<int, void (*)(int *)> closer(new int(fd), [](int *open) {
                ::close(*open);
                delete open;
            });
            qint64 read = 0;
            for (qint64 part = 0;; ++part) {
                checkCanceled(canceled);
                const qint64 bytes = readChunk(fd, buffer.get(), kArchiveChunkBytes);
                throwUnless(bytes >= 0, "archive_read_failed");
                if (bytes == 0)
                    break;
                read += bytes;
                bindText(chunk.get(), 1, relative);
                bindInt64(chunk.get(), 2, part);
                if (sqlite3_bind_blob64(chunk.get(), 3, buffer.get(), sqlite3_uint64(bytes), SQLITE_STATIC)
                    != SQLITE_OK)
                    throw std::runtime_error(sqlite3_errmsg(database));
                stepStatement(chunk.get());
                resetStatement(chunk.get());
                if (bytes < kArchiveChunkBytes)
                    break;
            }
            struct stat after;
            throwUnless(read == size && ::stat(localPath.constData(), &after) == 0 && modifiedMs(after) == modified,
                "archive_source_changed");
        }
    }
    execSql(metadata, QStringLiteral("COMMIT;"));
    execSql(database, QStringLiteral("COMMIT;"));
}

// The bytes free to an unprivileged writer on the volume of `path`, as a
// volume's storage information reports them; 0 when it cannot be read. One
// system call: asked before every restored file.
qint64 bytesAvailable(const QString &path)
{
    struct statvfs volume;
    if (::statvfs(QFile::encodeName(path).constData(), &volume) != 0)
        return 0;
    return qint64(volume.f_bavail) * qint64(volume.f_frsize);
}

// An archived path as text, one to one with its bytes: valid UTF-8 reads as
// it is, and every byte of a sequence that is not UTF-8 becomes the lone
// surrogate U+DC80–U+DCFF. Paths that differ in their bytes stay apart
// (decoding each bad byte as U+FFFD would make one entry of two), and a
// name holding such a byte is one the workspace refuses, so it is restored
// under a name it keeps.
QString archivedPathText(const QByteArray &bytes)
{
    const auto readsBack = [](const QByteArray &piece) { return QString::fromUtf8(piece).toUtf8() == piece; };
    if (readsBack(bytes))
        return QString::fromUtf8(bytes);
    QString text;
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype length = 1;
        while (length <= 4 && at + length <= bytes.size() && !readsBack(bytes.mid(at, length)))
            ++length;
        if (length <= 4 && at + length <= bytes.size()) {
            text += QString::fromUtf8(bytes.mid(at, length));
            at += length;
        } else {
            text += QChar(char16_t(0xDC00 + uchar(bytes.at(at))));
            ++at;
        }
    }
    return text;
}

// An archived path as a user reads it: each byte that was no UTF-8 as
// U+FFFD, the usual mark of an unreadable character (lone surrogates come
// out of no valid UTF-8, so every one is such a byte).
QString shownArchivedPath(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

// The longest name in bytes that the file system of `folder` takes.
qsizetype nameByteLimit(const QString &folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : 255;
}

// `archived` is the path's bytes as the archive holds them: its chunks are
// found by those, whatever the name it is restored under.
void restoreFile(sqlite3_stmt *chunks, const QByteArray &archived, const QString &target, qint64 size, qint64 modified,
    const QString &scratch, const std::function<bool()> &canceled)
{
    throwUnless(QDir().mkpath(QFileInfo(target).absolutePath()), "restore_directory_failed");
    throwUnless(bytesAvailable(scratch) > size, "restore_disk_space");
    QSaveFile out(target);
    throwUnless(out.open(QIODevice::WriteOnly), "restore_write_failed");
    resetStatement(chunks);
    if (sqlite3_bind_text64(
            chunks, 1, archived.constData(), sqlite3_uint64(archived.size()), SQLITE_TRANSIENT, SQLITE_UTF8)
        != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(chunks)));
    qint64 expected = 0;
    qint64 written = 0;
    while (stepStatement(chunks)) {
        checkCanceled(canceled);
        const qint64 bytes = sqlite3_column_bytes(chunks, 1);
        throwUnless(columnInt64(chunks, 0) == expected && bytes <= kArchiveChunkBytes && written + bytes <= size,
            "invalid_archive_chunk");
        const QByteArray data = columnBlob(chunks, 1);
        throwUnless(out.write(data) == data.size(), "restore_write_failed");
        written += bytes;
        ++expected;
    }
    throwUnless(written == size && out.commit(), "restore_write_failed");
    QFile file(target);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(modified), QFileDevice::FileModificationTime);
}

// Where each archived entry is restored. A backup carries whatever names
// the file system allowed when it was made; one the workspace refuses (a
// colon, a device name, a trailing dot, more than 180 characters, bytes
// that are no UTF-8 …) or that is longer in bytes than the file system
// here takes (a name of 180 characters may be, where the limit counts
// UTF-16 units) is restored under a name it accepts, free among everything
// the restore writes into the same folder, and reported, rather than
// keeping the whole project from opening. A path that names no entry ("",
// "." or ".." in it) or leads out of the folder still fails the restore: no
// archive of a real folder holds one.
class RestoredPaths
{
public:
    RestoredPaths(sqlite3 *database, qsizetype nameBytes, const std::function<bool()> &canceled)
        : m_nameBytes(nameBytes)
    {
        SqliteStatement rows = prepareStatement(database, QStringLiteral("SELECT path FROM file_archive"));
        qint64 count = 0;
        while (stepStatement(rows.get())) {
            checkCanceled(canceled);
            throwUnless(++count <= kArchiveEntryLimit, "archive_entry_limit");
            // Every folder on the way is written too, with or without a row
            // of its own: a renamed sibling must not land on it.
            QString folder;
            for (const QString &part : archivedPathText(columnBlob(rows.get(), 0)).split(u'/')) {
                m_names[folder].insert(part);
                folder = folder.isEmpty() ? part : folder + u'/' + part;
            }
        }
    }

    // The path relative to the restored folder; "invalid_archive_path",
    // "invalid_name". The same archived path always gets the same answer.
    QString place(const QString &archived)
    {
        // Where "\" separates folders it would lead elsewhere; elsewhere it
        // is a character of a name like any other the workspace refuses.
        const bool separator = QDir::separator() == u'\\';
        throwUnless(!archived.isEmpty() && QFileInfo(archived).isRelative() && !(separator && archived.contains(u'\\')),
            "invalid_archive_path");
        QString archivedPrefix;
        QString restored;
        for (const QString &part : archived.split(u'/')) {
            const QString archivedPath = archivedPrefix.isEmpty() ? part : archivedPrefix + u'/' + part;
            const auto moved = m_moved.constFind(archivedPath);
            QString name = part;
            if (moved != m_moved.cend()) {
                name = *moved;
            } else if (!fits(part)) {
                const QString keepable = keepableEntryName(part, m_nameBytes);
                throwUnless(!keepable.isEmpty(), "invalid_name"); // "", "." or "..": no entry
                QSet<QString> &taken = m_names[archivedPrefix];
                name = keepable;
                for (int n = 1; taken.contains(name); ++n)
                    name = numberedEntryName(keepable, n, m_nameBytes);
                taken.insert(name);
                m_moved.insert(archivedPath, name);
                m_renamed.append(qMakePair(archivedPath, restored.isEmpty() ? name : restored + u'/' + name));
            }
            restored = restored.isEmpty() ? name : restored + u'/' + name;
            archivedPrefix = archivedPath;
        }
        return restored;
    }

    // Pairs of the archived path and the restored one, relative, of every
    // entry whose name changed.
    const QList<QPair<QString, QString>> &renamed() const { return m_renamed; }

private:
    // Whether the workspace keeps the name and the file system here takes it.
    bool fits(const QString &name) const
    {
        try {
            validateEntryName(name);
        } catch (const std::exception &) {
            return false;
        }
        return QFile::encodeName(name).size() <= m_nameBytes;
    }

    qsizetype m_nameBytes;
    // The names of the archived entries in each archived folder, and the
    // names given to renamed ones.
    QHash<QString, QSet<QString>> m_names;
    // Archived path → the name it is restored under, for renamed entries.
    QHash<QString, QString> m_moved;
    QList<QPair<QString, QString>> m_renamed;
};

// Rows of the archive as they will be written to the metadata store.
QStringList restoreMetadata(
    sqlite3 *database, sqlite3 *metadata, const QString &folder, const QString &projectPath, RestoredPaths &places)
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
        const QString path = folder + u'/' + places.place(archivedPathText(columnBlob(rows.get(), 0)));
        writeFileMetadata(metadata, path, record);
        written.append(path);
    }
    return written;
}

void restoreFolder(sqlite3 *database, sqlite3 *metadata, const QString &folder, const QString &projectPath,
    const std::function<bool()> &canceled, QVariantList *renamed)
{
    throwUnless(QDir().mkpath(QFileInfo(folder).absolutePath()), "restore_directory_failed");
    // Restores of one folder take turns across processes. The one holding the
    // turn knows every scratch folder beside it to be left by a restore that
    // was killed, and removes them; without this each killed restore would
    // leave its partial copy on the disk for good.
    QLockFile turn(folder + QStringLiteral(".restore.lock"));
    turn.setStaleLockTime(0);
    while (!tryLockFile(turn, 200)) {
        checkCanceled(canceled);
        throwIfIrregularLockFile(turn);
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
    RestoredPaths places(database, nameByteLimit(temporary), canceled);
    {
        SqliteStatement rows = prepareStatement(database,
            QStringLiteral(
                "SELECT path,directory,size,modified,metadata FROM file_archive ORDER BY length(path),path"));
        SqliteStatement chunks = prepareStatement(
            database, QStringLiteral("SELECT part,data FROM file_archive_chunks WHERE path=? ORDER BY part"));
        qint64 total = 0;
        while (stepStatement(rows.get())) {
            checkCanceled(canceled);
            const QByteArray archived = columnBlob(rows.get(), 0);
            const QString target = temporary + u'/' + places.place(archivedPathText(archived));
            throwUnless(isSameOrInside(target, temporary), "invalid_archive_path");
            const qint64 size = columnInt64(rows.get(), 2);
            total += size;
            throwUnless(size >= 0 && total <= kArchiveSizeLimit, "archive_size_limit");
            if (columnInt64(rows.get(), 1) != 0) {
                throwUnless(QDir().mkpath(target), "restore_directory_failed");
                continue;
            }
            restoreFile(chunks.get(), archived, target, size, columnInt64(rows.get(), 3), temporary, canceled);
        }
    }
    checkCanceled(canceled);
    // The metadata is committed before the folder is published: a process
    // killed in between leaves rows without a folder, and the next open
    // restores again with the same ids. The reverse order would leave a
    // folder without contexts that no open ever restores.
    execSql(metadata, QStringLiteral("BEGIN IMMEDIATE;"));
    const QStringList written = restoreMetadata(database, metadata, folder, projectPath, places);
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
    if (renamed) {
        for (const auto &[archived, restored] : places.renamed())
            renamed->append(QVariantMap { { QStringLiteral("archivedPath"), shownArchivedPath(archived) },
                { QStringLiteral("path"), folder + u'/' + restored } });
    }
}

} // namespace

QString archiveProjectFiles(const QString &projectPath, const QString &projectId, bool restore,
    const QString &databasePath, const std::function<bool()> &canceled, QVariantList *renamed)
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
        restoreFolder(database.get(), metadata.get(), folder, projectPath, canceled, renamed);
        return QString();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace tessary::files
