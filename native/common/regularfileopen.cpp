#include "common/regularfileopen.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessary {

namespace {
thread_local quint64 irregularOpens = 0;
} // namespace

void countIrregularOpen()
{
    ++irregularOpens;
}

quint64 irregularOpensOnThisThread()
{
    return irregularOpens;
}

int openRegularFileDescriptor(const QString &path, RegularOpen &result)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    int descriptor = -1;
    do
        descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        // A socket cannot be opened at all; a path that names one is no
        // file to read either.
        struct stat status;
        result = errno == ENXIO || (::stat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode))
            ? RegularOpen::NotRegular
            : RegularOpen::Failed;
        return -1;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        result = RegularOpen::NotRegular;
        return -1;
    }
    // Reads of a regular file do not heed the flag; it goes all the same, so
    // that the descriptor behaves as any other.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    result = RegularOpen::Opened;
    return descriptor;
#else
    Q_UNUSED(path);
    result = RegularOpen::Failed;
    return -1;
#endif
}

RegularOpen openRegularFile(QFile &file, const QString &path)
{
#ifdef Q_OS_UNIX
    RegularOpen result = RegularOpen::Failed;
    const int descriptor = openRegularFileDescriptor(path, result);
    if (descriptor < 0)
        return result;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return RegularOpen::Failed;
    }
    return RegularOpen::Opened;
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return RegularOpen::NotRegular;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly) ? RegularOpen::Opened : RegularOpen::Failed;
#endif
}

FileDescriptor::~FileDescriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

} // namespace tessary
