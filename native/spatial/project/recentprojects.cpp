/*
 * Keeps the recently used projects and the path of the last one in two small files. Stored entries
 * pass through appendRecentEntry, which drops unusable paths and duplicates whatever the file
 * contains. Recording an entry reads the list, changes it and replaces the file under a lock, so
 * two processes do not overwrite each other's additions; reading takes no lock, because a file is
 * replaced in one step.
 */
#include "spatial/project/recentprojects.h"

#include "common/lockfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace tessary::spatial {

namespace {

constexpr int kMaxEntries = 20;
constexpr int kMaxPathLength = 32768;
constexpr int kMaxNameLength = 120;
constexpr int kMaxTimeLength = 40;
constexpr qint64 kMaxListBytes = 1024 * 1024;

QString homeFile(const char *name)
{
    return QDir(projectHome()).filePath(QLatin1String(name));
}

// Paths that differ only in case count as one project: "D:/Maps/City" and "d:/maps/city" share a
// key.
QString entryKey(const QString &cleanPath)
{
    return cleanPath.toCaseFolded();
}

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// QSaveFile writes to a temporary file and puts it in place at commit, so a failed write leaves
// the old content.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

QString projectHome()
{
    const QString configured = qEnvironmentVariable("TESSARY_PROJECT_HOME");
    if (!configured.isEmpty())
        return configured;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("projects"));
}

QString lastProjectPath()
{
    QFile file(homeFile("last-project.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(kMaxPathLength)).trimmed();
}

void appendRecentEntry(QVariantList &list, QSet<QString> &keys, const QVariantMap &entry)
{
    const QString path = entry.value(QStringLiteral("path")).toString();
    // An empty path counts as relative, which is how a missing last project drops out here.
    // Network paths are refused in both slash styles, before cleaning.
    if (list.size() >= kMaxEntries || path.size() > kMaxPathLength || QDir::isRelativePath(path)
        || path.startsWith(QStringLiteral("//")) || path.startsWith(QStringLiteral("\\\\")))
        return;
    const QString clean = QDir::cleanPath(path);
    const QString key = entryKey(clean);
    if (keys.contains(key))
        return;
    keys.insert(key);
    QString name = entry.value(QStringLiteral("name")).toString().left(kMaxNameLength);
    // Only the last suffix is cut: "city.v2.db" gives "city.v2".
    if (name.isEmpty())
        name = QFileInfo(clean).completeBaseName();
    list.append(QVariantMap { { QStringLiteral("path"), clean }, { QStringLiteral("name"), name },
        { QStringLiteral("lastUsed"), entry.value(QStringLiteral("lastUsed")).toString().left(kMaxTimeLength) } });
}

QVariantList readRecentProjects()
{
    QVariantList list;
    QSet<QString> keys;
    QFile file(homeFile("recent-projects.json"));
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxListBytes) {
        const QJsonArray array = QJsonDocument::fromJson(file.read(kMaxListBytes + 1)).array();
        for (const QJsonValue &value : array) {
            if (list.size() >= kMaxEntries)
                break;
            appendRecentEntry(list, keys, value.toObject().toVariantMap());
        }
    }
    // This entry carries no name or time, so it is shown under its file name with an empty
    // lastUsed.
    appendRecentEntry(list, keys, QVariantMap { { QStringLiteral("path"), lastProjectPath() } });
    return list;
}

void recordRecentProject(const QString &path, const QString &name, bool markUsed)
{
    QDir().mkpath(projectHome());
    QLockFile lock(homeFile("recent-projects.lock"));
    if (tryLockFile(lock)) {
        QVariantList list = readRecentProjects();
        const QString clean = QDir::cleanPath(path);
        QVariantMap entry { { QStringLiteral("path"), clean }, { QStringLiteral("name"), name },
            { QStringLiteral("lastUsed"), nowText() } };
        int insertAt = 0;
        for (int i = 0; i < list.size(); ++i) {
            const QVariantMap existing = list.at(i).toMap();
            if (entryKey(existing.value(QStringLiteral("path")).toString()) != entryKey(clean))
                continue;
            // A rename keeps the entry's place and time. A project not yet listed goes to the top
            // with the current time in either mode.
            if (!markUsed) {
                insertAt = i;
                entry.insert(QStringLiteral("lastUsed"), existing.value(QStringLiteral("lastUsed")));
            }
            list.removeAt(i);
            break;
        }
        list.insert(insertAt, entry);
        // A new project added to a full list makes 21 entries, and the one at the end is dropped.
        while (list.size() > kMaxEntries)
            list.removeLast();
        writeWhole(homeFile("recent-projects.json"),
            QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact));
    }
    // Outside the lock, so the last project is remembered even when the list update was skipped.
    if (markUsed)
        writeWhole(homeFile("last-project.txt"), path.toUtf8());
}

} // namespace tessary::spatial
