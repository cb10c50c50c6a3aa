// Why a project cannot be locked, told apart: a running holder on this
// machine, a lock written on another machine (named in the refusal and never
// taken over), a folder on a read-only file system and a full disk. The
// read-only and full volumes are real mounts in a mount namespace of a child
// run of this test: the test runs as root, which file permissions do not
// stop, and nothing outside the child sees the mounts. Beside them the files
// next to a project that are not what they should be: a lock, guard, journal
// or log that is a named pipe or a device (refused, never waited on), and a
// journal left by an earlier file of a new project's name.
#include "leftjournal.h"
#include "nonregularfiles.h"
#include "projectfixtures.h"
#include "spatial/project/projectbackup.h"
#include "spatial/project/projectopen.h"
#include "spatial/project/projectsave.h"
#include "testsupport.h"
#include "unwrittenlock.h"

#include <QCoreApplication>
#include <QDir>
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

    // A lock file, its removal guard or one of SQLite's side files that is a
    // named pipe or a device: opening the project and saving it are refused
    // at once, naming the file, which stays as it is. Reading a pipe would
    // wait for a writer for good, out of reach of a cancel.
    void irregularSideFiles_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("kind");
        for (const char *suffix : { ".lock", ".lock.rmlock", "-journal", "-wal", "-shm" }) {
            for (const char *kind : { "fifo", "device" })
                QTest::addRow("%s, %s", suffix, kind) << QString::fromLatin1(suffix) << QString::fromLatin1(kind);
        }
        QTest::newRow("-journal, link to fifo") << QStringLiteral("-journal") << QStringLiteral("link to fifo");
    }
    void irregularSideFiles()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, kind);
        const TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("p.tessary"));
        ProjectResult created = create(path);
        QCOMPARE(created.error, QString());
        created.lock.reset();
        const ProjectSnapshot base = created.snapshot();
        const QString special = path + suffix;
        // The guard is looked at only for a lock file that names no holder.
        if (suffix == QLatin1String(".lock.rmlock"))
            QVERIFY(tessary::test::leaveUnwrittenLockFile(path + QStringLiteral(".lock")));
        if (!tessary::test::makeNonRegularFile(special, kind))
            QSKIP("special files cannot be made here");

        ProjectResult opened;
        QVERIFY2(tessary::test::endsWithoutPipeWriter([&] { opened = openProjectStore(path, nullptr); }, special),
            "the open waited on the special file");
        QVERIFY2(opened.error.startsWith(QStringLiteral("not_regular_file:")), qPrintable(opened.error));
        QVERIFY2(opened.error.contains(special), qPrintable(opened.error));
        QVERIFY(!opened.lock);
        if (suffix.startsWith(u'-')) {
            // The save of a bound project opens only the database.
            ProjectResult saved;
            QVERIFY2(tessary::test::endsWithoutPipeWriter(
                         [&] { saved = saveProjectStore(path, base, base, nullptr, false); }, special),
                "the save waited on the special file");
            QVERIFY2(saved.error.startsWith(QStringLiteral("not_regular_file:")), qPrintable(saved.error));
        }
        QVERIFY(tessary::test::isNonRegularFile(special, kind));

        // Without it the project opens as it was saved.
        QVERIFY(QFile::remove(special));
        opened = openProjectStore(path, nullptr);
        QCOMPARE(opened.error, QString());
        QCOMPARE(tessary::test::snapshotDifferences(base, opened.snapshot()), QStringList());
    }

    // A new project, or a backup, published under a name beside which an
    // earlier database of that name left its journal or its log: SQLite
    // would roll the journal back over the new file, or replay the log into
    // it, on its first open. They are removed first; one that cannot be
    // removed refuses the publication, which then leaves nothing behind.
    void staleJournalAtANewName_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("error");
        QTest::newRow("journal of a killed writer") << QStringLiteral("journal") << QString();
        QTest::newRow("log of a killed writer") << QStringLiteral("log") << QString();
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("publish_failed:");
        QTest::newRow("named pipe") << QStringLiteral("fifo") << QStringLiteral("publish_failed:");
    }
    void staleJournalAtANewName()
    {
        QFETCH(QString, left);
        QFETCH(QString, error);
        const TempFolder folder;
        const QString source = folder.filePath(QStringLiteral("source.tessary"));
        ProjectResult original = create(source);
        QCOMPARE(original.error, QString());
        original.lock.reset();
        const QString journal = QStringLiteral("-journal");
        for (const QString &name : { QStringLiteral("new.tessary"), QStringLiteral("copy.tessary") }) {
            const QString path = folder.filePath(name);
            if (left == QLatin1String("journal"))
                QVERIFY(tessary::test::leaveHotJournal(path));
            else if (left == QLatin1String("log"))
                QVERIFY(tessary::test::leaveStaleLog(path));
            else if (left == QLatin1String("folder"))
                folder.writeFile(name + journal + QStringLiteral("/kept.txt"), "kept");
            else if (!tessary::test::makeNonRegularFile(path + journal, left))
                QSKIP("special files cannot be made here");
        }

        const QString created = folder.filePath(QStringLiteral("new.tessary"));
        const QString copy = folder.filePath(QStringLiteral("copy.tessary"));
        ProjectResult made = create(created);
        const QString backedUp = backupProjectStore(source, copy, nullptr);
        if (!error.isEmpty()) {
            QVERIFY2(made.error.startsWith(QStringLiteral("project_") + error), qPrintable(made.error));
            QVERIFY2(made.error.contains(created + journal), qPrintable(made.error));
            QVERIFY2(backedUp.startsWith(QStringLiteral("project_backup_") + error), qPrintable(backedUp));
            QVERIFY2(backedUp.contains(copy + journal), qPrintable(backedUp));
            QVERIFY(!made.lock);
            // No project, lock or temporary file; the source is read alone.
            const QStringList made { QStringLiteral("new*"), QStringLiteral("copy*"), QStringLiteral(".*") };
            QCOMPARE(QDir(folder.path())
                         .entryList(made, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                         .join(u' '),
                QStringLiteral("copy.tessary-journal new.tessary-journal"));
            return;
        }
        QCOMPARE(made.error, QString());
        made.lock.reset();
        QCOMPARE(backedUp, QString());
        for (const QString &path : { created, copy }) {
            QVERIFY(!QFileInfo::exists(path + journal));
            QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
            const ProjectResult opened = openProjectStore(path, nullptr);
            QCOMPARE(opened.error, QString());
            QCOMPARE(tessary::test::snapshotDifferences(original.snapshot(), opened.snapshot()), QStringList());
        }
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
