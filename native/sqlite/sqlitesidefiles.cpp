#include "sqlite/sqlitesidefiles.h"

#include "common/filepublication.h"
#include "common/localpathcheck.h"
#include "common/regularfileopen.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace tessary {

QStringList sqliteSideFiles(const QString &path)
{
    return { path + QStringLiteral("-journal"), path + QStringLiteral("-wal"), path + QStringLiteral("-shm") };
}

QString irregularSqliteFileError(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QStringList files = QStringList { path } + sqliteSideFiles(resolved.isEmpty() ? path : resolved);
    for (const QString &file : files) {
        if (!isRegularFileOrNothing(file)) {
            return QStringLiteral("not_regular_file:数据库文件“%1”是命名管道、设备等特殊文件，无法打开；"
                                  "请删除或移走该文件后重试")
                .arg(file);
        }
    }
    return QString();
}

QString clearStaleSqliteSideFiles(const QString &path)
{
    const QFileInfo database(path);
    if (database.exists() || database.isSymLink())
        return QString();
    for (const QString &file : sqliteSideFiles(path)) {
        const QFileInfo side(file);
        if (!side.exists() && !side.isSymLink())
            continue;
        if (!(side.isSymLink() || side.isFile()) || !QFile::remove(file)) {
            return QStringLiteral(
                "目标位置留有同名的数据库日志文件“%1”，无法删除；新文件未发布，请删除或移走该文件后重试")
                .arg(file);
        }
    }
    return QString();
}

namespace {

// The sentence that refuses `path` as the name of a new file when it is the
// journal, log or log index of a database beside it; empty otherwise.
QString sideFileNameRefusal(const QString &path)
{
    // Letter case aside: on a disk that ignores it (FAT, exFAT, NTFS) SQLite
    // finds "p-JOURNAL" as the journal of "p". Where the disk tells letter
    // cases apart the name is refused as well, which costs only a new name.
    for (const QString &side : sqliteSideFiles(QString())) {
        if (!path.endsWith(side, Qt::CaseInsensitive))
            continue;
        const QString owner = path.chopped(side.size());
        const QFileInfo database(owner);
        // SQLite takes an empty file for a new database, and clears its
        // journal as well.
        if (isSqliteDatabaseFile(owner) || (database.isFile() && database.size() == 0)) {
            return QStringLiteral("“%1”是同一文件夹中数据库“%2”的日志文件名，SQLite 打开或保存该数据库时会把它"
                                  "当作残留日志删除；新文件未发布，请换一个文件名")
                .arg(path, owner);
        }
    }
    return QString();
}

} // namespace

bool publishSqliteDatabase(const QString &from, const QString &to, QString *refusal)
{
    refusal->clear();
    pauseBeforePublication(to);
    const QFileInfo target(to);
    if (target.exists() || target.isSymLink())
        return false;
    *refusal = sideFileNameRefusal(to);
    if (!refusal->isEmpty())
        return false;
    *refusal = clearStaleSqliteSideFiles(to);
    return refusal->isEmpty() && renameWithoutReplacing(from, to);
}

bool isSqliteDatabaseFile(const QString &path)
{
    static const QByteArray header("SQLite format 3", 16);
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) && file.read(header.size()) == header;
}

QByteArray sqliteFileChangeCounter(const QString &path)
{
    static const QByteArray magic("SQLite format 3", 16);
    QFile file;
    if (openRegularFile(file, path) != RegularOpen::Opened)
        return QByteArray();
    const QByteArray header = file.read(28);
    if (header.size() < 28 || !header.startsWith(magic))
        return QByteArray();
    return header.mid(24, 4);
}

namespace {

// The committed frames of an open log: its header and the number and header
// of its last commit frame, whose stored checksums run over every frame
// before it; empty without a commit.
QByteArray logCommits(QFile &file)
{
    // The 32-byte header: magic, format version, page size, checkpoint
    // sequence, the two salts and the header's checksum, all big-endian.
    const QByteArray header = file.read(32);
    if (header.size() < 32)
        return QByteArray();
    const quint32 magic = qFromBigEndian<quint32>(header.constData());
    const quint32 pageSize = qFromBigEndian<quint32>(header.constData() + 8);
    if ((magic & 0xfffffffe) != 0x377f0682 || pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)))
        return QByteArray();
    const QByteArrayView salts(header.constData() + 16, 8);

    // Each frame: a 24-byte header (page number, the database size in pages
    // after a commit or 0, the two salts, two checksums) and the page. Frames
    // that carry other salts were left by an earlier run of the log; the
    // log's content ends with its last commit frame.
    const qint64 frameSize = 24 + qint64(pageSize);
    const qint64 frames = (file.size() - 32) / frameSize;
    qint64 lastCommit = 0;
    QByteArray lastCommitHeader;
    for (qint64 frame = 1; frame <= frames; ++frame) {
        if (!file.seek(32 + (frame - 1) * frameSize))
            break;
        const QByteArray frameHeader = file.read(24);
        if (frameHeader.size() < 24 || QByteArrayView(frameHeader).sliced(8, 8) != salts)
            break;
        if (qFromBigEndian<quint32>(frameHeader.constData() + 4) != 0) {
            lastCommit = frame;
            lastCommitHeader = frameHeader;
        }
    }
    if (lastCommit == 0)
        return QByteArray();
    return header + QByteArray::number(lastCommit) + lastCommitHeader;
}

} // namespace

QByteArray sqliteWalCommitState(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString base = resolved.isEmpty() ? path : resolved;
    QFile log;
    switch (openRegularFile(log, base + QStringLiteral("-wal"))) {
    case RegularOpen::Opened:
        break;
    case RegularOpen::NotRegular:
        return QByteArrayLiteral("wal-not-regular");
    case RegularOpen::Failed:
        // Missing, or unreadable: SQLite could not read it either.
        return QByteArray();
    }
    // What readers take: the two copies of the log index's header at the
    // start of "-shm" (the last frame readers use, its checksums, the salts
    // and a counter of changes). A writer puts its frames into the log first
    // and the header last, once the transaction is committed: the log alone
    // shows a commit that readers do not see yet, and a key taken then would
    // name the older content. The log's own commits still count for a log
    // whose index is stale (a writer that died), until a reader recovers it.
    QByteArray index;
    QFile shm;
    switch (openRegularFile(shm, base + QStringLiteral("-shm"))) {
    case RegularOpen::Opened:
        index = shm.read(96);
        break;
    case RegularOpen::NotRegular:
        index = QByteArrayLiteral("shm-not-regular");
        break;
    case RegularOpen::Failed:
        break;
    }
    const QByteArray commits = logCommits(log);
    if (index.isEmpty() && commits.isEmpty())
        return QByteArray();
    return QByteArrayLiteral("index") + QByteArray::number(index.size()) + index + QByteArrayLiteral("log") + commits;
}

} // namespace tessary
