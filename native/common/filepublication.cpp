/*
 * Publishes finished work under a free name by trying an exclusive rename, then a hard link, then
 * a plain rename. The move itself neither flushes to disk nor calls the pause hook, a single
 * function shared by the whole process.
 */
#include "common/filepublication.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary {

namespace {

std::function<void(const QString &)> &publicationPause()
{
    static std::function<void(const QString &)> pause;
    return pause;
}

bool nameIsTaken(const QByteArray &path)
{
    struct stat status;
    // Only ENOENT shows the name to be free; any other failure, such as a folder that may not be
    // searched, counts as taken.
    return ::lstat(path.constData(), &status) == 0 || errno != ENOENT;
}

} // namespace

bool syncToDisk(const QString &path)
{
    // O_NONBLOCK keeps a named pipe from holding up the open, and O_NOFOLLOW makes a link as the
    // last part fail.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

bool renameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(source.constData(), target.constData()) == 0) {
        // The file is published under its new name; a second name left
        // behind is only a temporary file too many.
        ::unlink(source.constData());
        return true;
    }
    // Folders come this way too, since they cannot be hard-linked.
    if (errno == EEXIST || nameIsTaken(target))
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
}

void setPublicationPause(std::function<void(const QString &target)> pause)
{
    publicationPause() = std::move(pause);
}

void pauseBeforePublication(const QString &target)
{
    if (const auto &pause = publicationPause())
        pause(target);
}

} // namespace tessary
