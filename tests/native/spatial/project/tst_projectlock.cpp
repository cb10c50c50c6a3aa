// Why a project cannot be locked, told apart: a running holder on this
// machine, a lock written on another machine (named in the refusal and never
// taken over), a folder on a read-only file system and a full disk. The
// read-only and full volumes are real mounts in a mount namespace of a child
// run of this test: the test runs as root, which file permissions do not
// stop, and nothing outside the child sees the mounts.
#include "projectfixtures.h"
#include "spatial/project/projectopen.h"
#include "spatial/project/projectsave.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <sched.h>
#include <sys/mount.h>

using namespace tessary::spatial;
using tessary::test::TempFolder;

namespace {

const char kChildFlag[] = "--on-unwritable-volume";
constexpr int kNoNamespace = 77;

ProjectResult create(const QString &path)
{
    return saveProjectStore(path, tessary::test::sampleSnapshot(), ProjectSnapshot(), nullptr, true);
}

QByteArray lockFileText(qint64 pid, const QString &program, const QString &host)
{
    return QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' + host.toUtf8() + '\n';
}

// The child: in a mount namespace of its own, makes `folder` (holding the
// project "p.tessary") read-only or a full volume of its own, then opens
// the project and creates another one beside it, and prints both errors.
int unwritableVolumeRun(int argc, char **argv)
{
    const QByteArray kind = argv[2];
    const QByteArray folder = argv[3];
    // Before any thread starts: a process of several threads cannot leave
    // the mount namespace it shares.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return kNoNamespace;
    const QString project = QString::fromLocal8Bit(folder) + QStringLiteral("/p.tessary");
    if (kind == "read-only") {
        if (::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return kNoNamespace;
    } else {
        QFile source(project);
        if (!source.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = source.readAll();
        source.close();
        // A volume the project just fits in, then filled to the last byte.
        const QByteArray size = "size=" + QByteArray::number(bytes.size() + 65536);
        if (::mount("tmpfs", folder.constData(), "tmpfs", 0, size.constData()) != 0)
            return kNoNamespace;
        QFile copy(project);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.flush())
            return 1;
        copy.close();
        QFile filler(QString::fromLocal8Bit(folder) + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return 1;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) { }
        const QByteArray byte(1, 'x');
        while (filler.write(byte) == 1) { }
    }
    QCoreApplication app(argc, argv);
    const QString opened = openProjectStore(project, nullptr).error;
    const QString created = create(QString::fromLocal8Bit(folder) + QStringLiteral("/new.tessary")).error;
    std::printf("%s\n%s\n", opened.toUtf8().constData(), created.toUtf8().constData());
    return 0;
}

} // namespace

class TestProjectLock : public QObject
{
    Q_OBJECT
private slots:
    void heldLocks_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("error");
        QTest::newRow("another machine") << QStringLiteral("other") << QStringLiteral("project_locked_elsewhere:");
        QTest::newRow("this machine, running") << QStringLiteral("running") << QStringLiteral("project_in_use");
        QTest::newRow("this machine, ended") << QStringLiteral("ended") << QString();
    }
    void heldLocks()
    {
        QFETCH(QString, holder);
        QFETCH(QString, error);
        const TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("p.tessary"));
        ProjectResult created = create(path);
        QCOMPARE(created.error, QString());
        created.lock.reset();

        // Qt tells a running holder on this machine by its process id and
        // its program's name.
        qint64 pid = QCoreApplication::applicationPid();
        QString program = QCoreApplication::applicationName();
        QString host = QSysInfo::machineHostName();
        if (holder == QLatin1String("other")) {
            pid = 4242;
            program = QStringLiteral("Tessary");
            host = QStringLiteral("survey-laptop");
        } else if (holder == QLatin1String("ended")) {
            QProcess ended;
            ended.start(QStringLiteral("/bin/true"));
            QVERIFY(ended.waitForStarted());
            pid = ended.processId();
            QVERIFY(ended.waitForFinished());
        }
        const QByteArray text = lockFileText(pid, program, host);
        {
            QFile lock(path + QStringLiteral(".lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            QCOMPARE(lock.write(text), text.size());
        }

        const ProjectResult opened = openProjectStore(path, nullptr);
        if (error.isEmpty()) {
            QCOMPARE(opened.error, QString());
            QVERIFY(opened.lock && opened.lock->isLocked());
            return;
        }
        QVERIFY2(opened.error.startsWith(error), qPrintable(opened.error));
        QVERIFY(!opened.lock);
        if (holder == QLatin1String("other")) {
            // Whose lock it is, and which file to remove once the user knows
            // that machine is done with the project.
            for (const QString &part : { QStringLiteral("survey-laptop"), QStringLiteral("Tessary"),
                     QStringLiteral("4242"), path + QStringLiteral(".lock") })
                QVERIFY2(opened.error.contains(part), qPrintable(part));
        }
        // The holder's lock stays as it was.
        QFile lock(path + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readAll(), text);
    }

    void unwritableVolumes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("read-only file system") << QStringLiteral("read-only") << QStringLiteral("project_read_only:");
        QTest::newRow("full disk") << QStringLiteral("full") << QStringLiteral("project_disk_full:");
    }
    void unwritableVolumes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const TempFolder folder;
        ProjectResult created = create(folder.filePath(QStringLiteral("p.tessary")));
        QCOMPARE(created.error, QString());
        created.lock.reset();

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { QLatin1String(kChildFlag), kind, folder.path() });
        QVERIFY(child.waitForFinished(120000));
        if (child.exitCode() == kNoNamespace)
            QSKIP("no mount namespace of its own for the child here");
        QCOMPARE(child.exitCode(), 0);
        const QStringList errors = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
        QCOMPARE(errors.size(), 3);
        // Opening and creating alike: the reason, and what to do, in Chinese.
        for (const QString &answer : errors.mid(0, 2)) {
            QVERIFY2(answer.startsWith(error), qPrintable(answer));
            QVERIFY(answer.size() > error.size() + 10);
        }
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("p.tessary.lock"))));
    }
};

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], kChildFlag) == 0)
        return unwritableVolumeRun(argc, argv);
    QCoreApplication app(argc, argv);
    TestProjectLock test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_projectlock.moc"
