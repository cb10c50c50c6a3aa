/*
 * Builds the exFAT disk in one pass through the constructor: an image file, a file system in it, a
 * loop device, a mount, then a probe of letter case. Each step needs the one before it, so the
 * first failure leaves its text in m_failure and ends the constructor. m_device and m_mounted
 * record how far it got, and the destructor undoes just those steps, in reverse order.
 */
#include "caseinsensitivedisk.h"

#include "programrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace tessary::test {

namespace {

// Empty when `program` ran and exited with 0, else what it said.
QString run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    const ProgramRun ran = runProgram(program, arguments, QProcessEnvironment::systemEnvironment(), 60000);
    if (output)
        *output = ran.standardOutput.trimmed();
    if (ran.started && ran.finished && ran.exitCode == 0)
        return QString();
    return QStringLiteral("%1 %2: %3")
        .arg(program, arguments.join(u' '),
            ran.started ? QString::fromLocal8Bit(ran.standardError.trimmed()) : QStringLiteral("not started"));
}

} // namespace

CaseInsensitiveDisk::CaseInsensitiveDisk()
{
    if (::geteuid() != 0) {
        m_failure = QStringLiteral("mounting an exFAT image takes root");
        return;
    }
    const QString image = m_folder.filePath(QStringLiteral("disk.img"));
    QFile file(image);
    // Opening creates an empty file; the resize gives it the 32 MiB that mkfs.exfat lays the file
    // system out in.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024)) {
        m_failure = QStringLiteral("no image file: ") + file.errorString();
        return;
    }
    file.close();
    m_failure = run(QStringLiteral("mkfs.exfat"), { image });
    if (!m_failure.isEmpty())
        return;
    QByteArray device;
    // --show prints the path of the device that --find picked; run() trims the line break, so the
    // path can serve as an argument.
    m_failure = run(QStringLiteral("losetup"), { QStringLiteral("--find"), QStringLiteral("--show"), image }, &device);
    if (!m_failure.isEmpty())
        return;
    m_device = QString::fromLocal8Bit(device);
    m_mountPoint = m_folder.filePath(QStringLiteral("disk"));
    if (!QDir().mkpath(m_mountPoint)) {
        m_failure = QStringLiteral("no mount point");
        return;
    }
    m_failure = run(QStringLiteral("mount.exfat-fuse"), { m_device, m_mountPoint });
    if (!m_failure.isEmpty())
        return;
    // Set before the probe, so that the destructor also unmounts a disk that fails it.
    m_mounted = true;
    // The disk answers a name in other letters with the file.
    QFile probe(QDir(m_mountPoint).filePath(QStringLiteral("Probe")));
    if (!probe.open(QIODevice::WriteOnly) || probe.write("x") != 1) {
        m_failure = QStringLiteral("the mounted disk takes no file");
        return;
    }
    probe.close();
    if (!QFileInfo::exists(QDir(m_mountPoint).filePath(QStringLiteral("PROBE"))))
        m_failure = QStringLiteral("the mounted disk tells letter cases apart");
    probe.remove();
}

CaseInsensitiveDisk::~CaseInsensitiveDisk()
{
    if (m_mounted)
        run(QStringLiteral("umount"), { m_mountPoint });
    // Detached after the unmount, which ends the use of the device. m_folder goes only after this
    // body, so the image file is still there.
    if (!m_device.isEmpty())
        run(QStringLiteral("losetup"), { QStringLiteral("--detach"), m_device });
}

} // namespace tessary::test
