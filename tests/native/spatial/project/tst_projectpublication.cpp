// Where a backup or a new project publishes its file, with other programs in
// the same folder: a database that another program created at the target
// while the job ran keeps its log and journal (and so its rows and its
// unfinished transaction), and what killed backups and new projects left
// behind is removed by a later job of the same kind, never what a live one
// still writes. The other programs are real second processes.

#include "caseinsensitivedisk.h"
#include "common/filepublication.h"
#include "leftjournal.h"
#include "livedatabase.h"
#include "pausedpublication.h"
#include "projectfixtures.h"
#include "spatial/project/projectbackup.h"
#include "spatial/project/projectopen.h"
#include "spatial/project/projectsave.h"
#include "testsupport.h"
#include "worklookalikes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;
using tessary::test::folderEntries;
using tessary::test::LiveDatabase;
using tessary::test::PausedPublication;
using tessary::test::TempFolder;

namespace {

const char kPausedJob[] = "--paused-job";

QString createProject(const QString &path)
{
    ProjectResult created = saveProjectStore(path, tessary::test::sampleSnapshot(), ProjectSnapshot(), nullptr, true);
    return created.error;
}

// A backup of `source` to `target`, or a new project at `target`: the answer.
QString runJob(const QString &road, const QString &source, const QString &target)
{
    return road == QLatin1String("backup") ? backupProjectStore(source, target, nullptr) : createProject(target);
}

// The second process of killedJobsAreCleanedUp: runs the job argv[2] from
// argv[3] to argv[4], held before the publication until its parent lets it
// go on.
int pausedJob(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tessary::setPublicationPause(tessary::test::waitAtPublication);
    const QString error
        = runJob(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    std::printf("%s\n", error.isEmpty() ? "ok" : qPrintable(error));
    return error.isEmpty() ? 0 : 1;
}

} // namespace

class ProjectPublicationTest : public QObject
{
    Q_OBJECT

private slots:
    // Another program creates the target while the job runs and holds it,
    // with its committed rows still in its log, or with a transaction open
    // whose pages are already in the file. The job refuses to publish and
    // leaves both alone: once that program has died, what it committed is
    // there and what it did not commit is rolled back.
    void liveDatabaseAtTheTarget_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("log");
        QTest::addColumn<QString>("error");
        QTest::newRow("backup, log") << u"backup"_s << true << u"project_backup_publish_failed"_s;
        QTest::newRow("backup, open transaction") << u"backup"_s << false << u"project_backup_publish_failed"_s;
        QTest::newRow("new project, log") << u"new project"_s << true << u"project_publish_failed"_s;
        QTest::newRow("new project, open transaction") << u"new project"_s << false << u"project_publish_failed"_s;
    }
    void liveDatabaseAtTheTarget()
    {
        QFETCH(QString, road);
        QFETCH(bool, log);
        QFETCH(QString, error);
        TempFolder folder;
        const QString source = folder.filePath(u"source/a.tessary"_s);
        if (road == QLatin1String("backup"))
            QCOMPARE(createProject(source), QString());
        const QString target = folder.filePath(u"out/b.tessary"_s);
        QVERIFY(QDir().mkpath(folder.filePath(u"out"_s)));

        std::unique_ptr<LiveDatabase> theirs;
        tessary::setPublicationPause([&](const QString &at) {
            if (!theirs)
                theirs = std::make_unique<LiveDatabase>(
                    at, log ? LiveDatabase::Mode::WriteAheadLog : LiveDatabase::Mode::OpenTransaction);
        });
        const QString answer = runJob(road, source, target);
        tessary::setPublicationPause({});
        QVERIFY(theirs);
        QVERIFY2(theirs->failure().isEmpty(), qPrintable(theirs->failure()));
        QCOMPARE(answer, error);
        theirs->kill();
        QCOMPARE(tessary::test::theirRows(target), tessary::test::theirCommittedRows());
        // Nothing of the job stays: no copy under a temporary name, no lock.
        for (const QString &name : folderEntries(folder.filePath(u"out"_s)))
            QVERIFY2(name.startsWith(u"b.tessary-"_s) || name == u"b.tessary"_s, qPrintable(name));
    }

    // A name that is the journal, log or log index of a database beside it
    // is refused: SQLite would take the file for that database's stale side
    // file and delete it the next time the database is opened or saved.
    // Nothing is published, and the database beside it stays as it was.
    void databaseSideFileNames_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("error");
        // A backup opens the database it copies, whose log and log index are
        // then there: those names are taken by the time it publishes.
        QTest::newRow("backup, -journal") << u"backup"_s << u"-journal"_s << u"project_backup_publish_failed:"_s;
        for (const QString &suffix : { u"-journal"_s, u"-wal"_s, u"-shm"_s }) {
            QTest::newRow(qPrintable(u"new project, "_s + suffix))
                << u"new project"_s << suffix << u"project_publish_failed:"_s;
        }
        // On a disk that ignores letter case (FAT, exFAT, NTFS, APFS) these
        // are the same names to SQLite; refused on every disk alike.
        for (const QString &suffix : { u"-JOURNAL"_s, u"-Wal"_s, u"-SHM"_s }) {
            QTest::newRow(qPrintable(u"backup, "_s + suffix))
                << u"backup"_s << suffix << u"project_backup_publish_failed:"_s;
            QTest::newRow(qPrintable(u"new project, "_s + suffix))
                << u"new project"_s << suffix << u"project_publish_failed:"_s;
        }
    }
    void databaseSideFileNames()
    {
        QFETCH(QString, road);
        QFETCH(QString, suffix);
        QFETCH(QString, error);
        TempFolder folder;
        const QString source = folder.filePath(u"p.tessary"_s);
        QCOMPARE(createProject(source), QString());
        ProjectSnapshot before;
        {
            const ProjectResult opened = openProjectStore(source, nullptr);
            QCOMPARE(opened.error, QString());
            before = opened.snapshot();
        }
        const QString target = source + suffix;
        const QString answer = runJob(road, source, target);
        QVERIFY2(answer.startsWith(error) && answer.contains(target) && answer.contains(source), qPrintable(answer));
        QStringList left = folderEntries(folder.path());
        // The log that the backup's reading connection leaves to the database.
        left.removeOne(u"p.tessary-wal"_s);
        left.removeOne(u"p.tessary-shm"_s);
        QCOMPARE(left, QStringList { u"p.tessary"_s });
        QVERIFY(!QFileInfo::exists(target));
        const ProjectResult opened = openProjectStore(source, nullptr);
        QCOMPARE(opened.error, QString());
        QCOMPARE(tessary::test::snapshotDifferences(before, opened.snapshot()), QStringList());
    }

    // Another database beside the project under the name of its journal (a
    // backup a user copied there): SQLite takes it for the journal of an
    // unfinished transaction, which the backup's reading connection may not
    // roll back. The backup says so and names the file, instead of SQLite's
    // bare "attempt to write a readonly database"; nothing is published, and
    // the file stays for its owner.
    void databaseNamedAsTheJournal()
    {
        TempFolder folder;
        const QString source = folder.filePath(u"p.tessary"_s);
        QCOMPARE(createProject(source), QString());
        QCOMPARE(createProject(folder.filePath(u"other.tessary"_s)), QString());
        const QString journal = source + u"-journal"_s;
        QVERIFY(QFile::rename(folder.filePath(u"other.tessary"_s), journal));
        const QString target = folder.filePath(u"b.tessary"_s);
        const QString answer = backupProjectStore(source, target, nullptr);
        QVERIFY2(answer.startsWith(u"project_backup_failed:"_s) && answer.contains(journal), qPrintable(answer));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QFileInfo(journal).isFile());
    }

    // The same on a real disk that ignores letter case (exFAT, as USB disks
    // are formatted): a backup named as the project's journal in capitals is
    // refused, and one copied there anyway is named as it is written on disk.
    void caseInsensitiveDisk()
    {
        tessary::test::CaseInsensitiveDisk disk;
        if (!disk.failure().isEmpty())
            QSKIP(qPrintable(disk.failure()));
        const QString source = QDir(disk.path()).filePath(u"p.tessary"_s);
        QCOMPARE(createProject(source), QString());
        ProjectSnapshot before;
        {
            const ProjectResult opened = openProjectStore(source, nullptr);
            QCOMPARE(opened.error, QString());
            before = opened.snapshot();
        }
        const QString journal = source + u"-JOURNAL"_s;
        QString answer = backupProjectStore(source, journal, nullptr);
        QVERIFY2(
            answer.startsWith(u"project_backup_publish_failed:"_s) && answer.contains(journal), qPrintable(answer));
        QVERIFY(!QFileInfo::exists(journal));
        // The project opens as it was.
        {
            const ProjectResult opened = openProjectStore(source, nullptr);
            QCOMPARE(opened.error, QString());
            QCOMPARE(tessary::test::snapshotDifferences(before, opened.snapshot()), QStringList());
        }

        QCOMPARE(createProject(QDir(disk.path()).filePath(u"other.tessary"_s)), QString());
        QVERIFY(QFile::rename(QDir(disk.path()).filePath(u"other.tessary"_s), journal));
        answer = backupProjectStore(source, QDir(disk.path()).filePath(u"b.tessary"_s), nullptr);
        QVERIFY2(answer.startsWith(u"project_backup_failed:"_s) && answer.contains(journal), qPrintable(answer));
        QVERIFY(!QFileInfo::exists(QDir(disk.path()).filePath(u"b.tessary"_s)));
    }

    // A job killed right before it published leaves its file (here with the
    // journal of a page copy it could have been killed in) and its claim,
    // beside one that waits there alive and a user's entries that only look
    // like such leftovers. A later job of the same kind in the same folder
    // removes what the dead one left and nothing else; the live one then
    // publishes a file that opens.
    void killedJobsAreCleanedUp_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("prefix");
        // What the dead job leaves that is not its work: a new project's
        // lock, which the next taker of that name takes over.
        QTest::addColumn<QStringList>("stays");
        QTest::newRow("backup") << u"backup"_s << u".tessary-backup-"_s << QStringList();
        QTest::newRow("new project") << u"new project"_s << u".tessary-create-"_s
                                     << QStringList { u"dead.tessary.lock"_s };
    }
    void killedJobsAreCleanedUp()
    {
        QFETCH(QString, road);
        QFETCH(QString, prefix);
        QFETCH(QStringList, stays);
        TempFolder folder;
        const QString source = folder.filePath(u"source/a.tessary"_s);
        QCOMPARE(createProject(source), QString());
        const QString out = folder.filePath(u"out"_s);
        QVERIFY(QDir().mkpath(out));
        const QRegularExpression copyName(u"^"_s + QRegularExpression::escape(prefix) + u"[A-Za-z0-9]{6}$"_s);
        PausedPublication live({ QLatin1String(kPausedJob), road, source, out + u"/live.tessary"_s });
        QVERIFY2(live.failure().isEmpty(), qPrintable(live.failure()));
        const QStringList ofLive = folderEntries(out);
        const QStringList liveCopy = ofLive.filter(copyName);
        QCOMPARE(liveCopy.size(), 1);
        {
            PausedPublication dead({ QLatin1String(kPausedJob), road, source, out + u"/dead.tessary"_s });
            QVERIFY2(dead.failure().isEmpty(), qPrintable(dead.failure()));
            dead.kill();
        }
        QStringList deadCopy = folderEntries(out).filter(copyName);
        deadCopy.removeOne(liveCopy.first());
        QCOMPARE(deadCopy.size(), 1);
        QVERIFY(tessary::test::leaveHotJournal(out + u'/' + deadCopy.first()));
        // Not of the form this program makes, or without the lock record of
        // a dead job: a user's entries stay.
        const QString notes = prefix + u"notes.txt"_s;
        QFile notesFile(out + u'/' + notes);
        QVERIFY(notesFile.open(QIODevice::WriteOnly));
        notesFile.close();
        QStringList mine = tessary::test::writeWorkLookalikes(out, prefix);
        QVERIFY(!mine.isEmpty());
        mine.append(notes);
        const QStringList withDead = folderEntries(out);
        for (const QString &name : ofLive)
            QVERIFY2(withDead.contains(name), qPrintable(name));
        QVERIFY(withDead.contains(deadCopy.first() + u"-journal"_s));
        QVERIFY(withDead.contains(deadCopy.first() + u".lock"_s));

        QCOMPARE(runJob(road, source, out + u"/later.tessary"_s), QString());
        QStringList expected = ofLive + stays + mine + QStringList { u"later.tessary"_s };
        expected.sort();
        QCOMPARE(folderEntries(out), expected);
        QVERIFY(QFileInfo::exists(out + u'/' + prefix + u"abc123/notes.txt"_s));

        QCOMPARE(live.resume(), QByteArray("ok\n"));
        expected = stays + mine + QStringList { u"later.tessary"_s, u"live.tessary"_s };
        expected.sort();
        QCOMPARE(folderEntries(out), expected);
        // A new project's file is as private as a temporary file is.
        QCOMPARE(QFileInfo(out + u"/live.tessary"_s).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
            QFile::ReadOwner | QFile::WriteOwner);
        const ProjectResult original = openProjectStore(source, nullptr);
        QCOMPARE(original.error, QString());
        for (const QString &copy : { u"live.tessary"_s, u"later.tessary"_s }) {
            const ProjectResult opened = openProjectStore(out + u'/' + copy, nullptr);
            QCOMPARE(opened.error, QString());
            QCOMPARE(tessary::test::snapshotDifferences(original.snapshot(), opened.snapshot()), QStringList());
        }
    }
};

int main(int argc, char **argv)
{
    if (const int held = tessary::test::runLiveDatabaseIfAsked(argc, argv); held >= 0)
        return held;
    if (argc == 5 && qstrcmp(argv[1], kPausedJob) == 0)
        return pausedJob(argc, argv);
    QCoreApplication app(argc, argv);
    ProjectPublicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_projectpublication.moc"
