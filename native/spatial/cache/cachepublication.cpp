/*
 * Moves cache folders by single renames, either putting a finished build in place or taking a
 * broken entry away.
 */
#include "spatial/cache/cachepublication.h"

#include "spatial/cache/sourcesqlite.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

namespace tessary::spatial {

bool publishDirectory(const QString &from, const QString &to, const std::shared_ptr<SourceTaskControl> &control)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        throwIfCanceled(control);
        if (QDir().rename(from, to))
            return true;
        // Looked at only after a failed rename, so an entry that another builder published
        // meanwhile ends the loop without the remaining tries.
        if (QFileInfo::exists(to))
            return false;
        QThread::msleep(20);
    }
    return false;
}

bool setAsideBrokenEntry(const QString &entryPath)
{
    return QDir().rename(
        entryPath, entryPath + QStringLiteral(".invalid-") + QUuid::createUuid().toString(QUuid::Id128));
}

} // namespace tessary::spatial
