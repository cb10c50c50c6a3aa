/*
 * Puts a named pipe, a device node or a link to a pipe at a path, checks later that it is still
 * there, and runs work that may hang on a pipe. The kind strings tie this together: each one
 * listed by nonRegularFileKinds has a branch in both makeNonRegularFile and isNonRegularFile, and
 * an unknown kind answers false.
 */
#include "nonregularfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tessary::test {

namespace {

QString linkedPipe(const QString &path)
{
    return path + QStringLiteral(".pipe");
}

bool statIs(const QString &path, mode_t type, bool followLinks)
{
    // lstat looks at a link itself and stat at what it leads to; a path that cannot be examined
    // answers false.
    struct stat status;
    const QByteArray name = QFile::encodeName(path);
    const int rc = followLinks ? ::stat(name.constData(), &status) : ::lstat(name.constData(), &status);
    return rc == 0 && (status.st_mode & S_IFMT) == type;
}

} // namespace

QStringList nonRegularFileKinds()
{
    return { QStringLiteral("fifo"), QStringLiteral("device"), QStringLiteral("link to fifo") };
}

bool makeNonRegularFile(const QString &path, const QString &kind)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == QLatin1String("device"))
        return ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (kind == QLatin1String("link to fifo")) {
        const QString pipe = linkedPipe(path);
        // The link holds only the pipe's file name, which resolves in the link's own folder:
        // "/tmp/a" points to "a.pipe".
        return ::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0
            && QFile::link(QFileInfo(pipe).fileName(), path);
    }
    return false;
}

bool isNonRegularFile(const QString &path, const QString &kind)
{
    if (kind == QLatin1String("fifo"))
        return statIs(path, S_IFIFO, false);
    if (kind == QLatin1String("device")) {
        struct stat status;
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISCHR(status.st_mode)
            && status.st_rdev == makedev(1, 3);
    }
    if (kind == QLatin1String("link to fifo"))
        return statIs(path, S_IFLNK, false) && statIs(path, S_IFIFO, true) && statIs(linkedPipe(path), S_IFIFO, false);
    return false;
}

bool releasePipeReader(const QString &path)
{
    // With O_NONBLOCK, opening a pipe for writing fails at once when no reader has it open,
    // instead of waiting for one.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    return true;
}

bool endsWithoutPipeWriter(const std::function<void()> &work, const QString &pipe)
{
    std::future<void> done = std::async(std::launch::async, work);
    const auto ended = [&done] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    if (QTest::qWaitFor(ended, 120000))
        return true;
    // The future's destructor waits for the thread, so returning earlier would hang here; the
    // release repeats because the work may open the pipe again.
    while (!ended()) {
        releasePipeReader(pipe);
        QTest::qWait(10);
    }
    return false;
}

} // namespace tessary::test
