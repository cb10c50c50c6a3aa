/*
 * Makes the decoys in a fixed order and stops at the first failure, which empties the result but
 * leaves on disk what was already made.
 */
#include "worklookalikes.h"

#include "unwrittenlock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace tessary::test {

namespace {

bool writeAged(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // NewOnly fails on a file that already exists, so nothing in the folder is overwritten; a
    // short write counts as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(content) == content.size()
        && file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
}

} // namespace

QStringList writeWorkLookalikes(const QString &folder, const QString &prefix, const QStringList &lockNames)
{
    const QDir dir(folder);
    QStringList names { prefix + QStringLiteral("abc123"), prefix + QStringLiteral("Zz9Zz9"),
        prefix + QStringLiteral("abcdef-wal"), prefix + QStringLiteral("notes1.lock"),
        prefix + QStringLiteral("Ab12Cd"), prefix + QStringLiteral("Ab12Cd.lock") };
    // The folder must come before its notes.txt; mkdir also fails on an existing folder, so a
    // repeated call with the same arguments answers an empty list.
    bool made = dir.mkdir(names[0]) && writeAged(dir.filePath(names[0] + QStringLiteral("/notes.txt")), "mine")
        && writeAged(dir.filePath(names[1]), "mine") && writeAged(dir.filePath(names[2]), "mine")
        && writeAged(dir.filePath(names[3]), "mine\n") && dir.mkdir(names[4])
        && leaveUnwrittenLockFile(dir.filePath(names[5]));
    for (const QString &name : lockNames) {
        made = made && writeAged(dir.filePath(name), "mine\n");
        names.append(name);
    }
    // Sorts by character code, capitals first: after the prefix, Ab12Cd, Ab12Cd.lock, Zz9Zz9, then
    // abc123.
    names.sort();
    return made ? names : QStringList();
}

} // namespace tessary::test
