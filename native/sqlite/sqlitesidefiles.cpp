#include "sqlite/sqlitesidefiles.h"

#include "common/filepublication.h"
#include "common/localpathcheck.h"
#include "common/regularfileopen.h"

#include <QFile>
#include <QFileInfo>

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

} // namespace tessary
