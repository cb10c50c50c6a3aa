/*
 * Takes access to a folder away from the calling thread by changing file modes and dropping
 * capabilities, then tries the forbidden operation to learn whether that worked. Both constructors
 * change the modes first, drop the capabilities next and probe last, and the destructors raise the
 * capabilities again before they reset the modes.
 */
#include "unreadablefolder.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessary::test {

namespace {

constexpr quint32 kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The raw system call changes the calling thread only (the C library's
// wrappers would change every thread of the process).
bool setOverrides(bool effective)
{
    // Version 3 splits the capability sets over two 32-bit structures, hence the array of two;
    // both override bits lie in the first. The pid 0 means the calling thread.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // The kernel refuses an effective capability that is not permitted, so the mask leaves an
    // ordinary user's set unchanged. Dropping clears only the effective bits, which is why they
    // can be raised again.
    if (effective)
        data[0].effective |= kOverrides & data[0].permitted;
    else
        data[0].effective &= ~kOverrides;
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

UnreadableFolder::UnreadableFolder(const QString &path)
    : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::chmod(name.constData(), 0) != 0)
        return;
    m_capabilitiesDropped = setOverrides(false);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    m_active = fd < 0;
}

UnreadableFolder::~UnreadableFolder()
{
    if (m_capabilitiesDropped)
        setOverrides(true);
    ::chmod(QFile::encodeName(m_path).constData(), 0755);
}

UnwritableFolder::UnwritableFolder(const QString &path)
    : m_path(path)
{
    m_files = QDir(path).entryList(QDir::Files | QDir::Hidden);
    for (const QString &file : std::as_const(m_files))
        ::chmod(QFile::encodeName(path + u'/' + file).constData(), 0444);
    // On failure `m_active` stays false, but the destructor still resets the files already
    // changed.
    if (::chmod(QFile::encodeName(path).constData(), 0555) != 0)
        return;
    m_capabilitiesDropped = setOverrides(false);
    const QByteArray probe = QFile::encodeName(path + QStringLiteral("/.write-probe"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
    }
    m_active = fd < 0;
}

UnwritableFolder::~UnwritableFolder()
{
    if (m_capabilitiesDropped)
        setOverrides(true);
    ::chmod(QFile::encodeName(m_path).constData(), 0755);
    for (const QString &file : std::as_const(m_files))
        ::chmod(QFile::encodeName(m_path + u'/' + file).constData(), 0644);
}

} // namespace tessary::test
