// Where a backup or a new project publishes its file, with other programs in
// the same folder: a database that another program created at the target
// while the job ran keeps its log and journal (and so its rows and its
// unfinished transaction), and what killed backups left behind is removed by
// a later backup, never what a live one still writes. The other programs are
// real second processes.

#include "common/filepublication.h"
#include "leftjournal.h"
#include "livedatabase.h"
#include "pausedpublication.h"
#include "projectfixtures.h"
#include "spatial/project/projectbackup.h"
#include "spatial/project/projectopen.h"
#include "spatial/project/projectsave.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;
using tessary::test::LiveDatabase;
using tessary::test::PausedPublication;
using tessary::test::TempFolder;

namespace {

const char kPausedBackup[] = "--paused-backup";

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString createProject(const QString &path)
{
    ProjectResult created = saveProjectStore(path, tessary::test::sampleSnapshot(), ProjectSnapshot(), nullptr, true);
    return created.error;
}

// The second process of killedBackupsAreCleanedUp: backs argv[2] up to
// argv[3], held before the publication until its parent lets it go on.
int pausedBackup(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tessary::setPublicationPause(tessary::test::waitAtPublication);
    const QString error = backupProjectStore(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), nullptr);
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
        const QString answer
            = road == QLatin1String("backup") ? backupProjectStore(source, target, nullptr) : createProject(target);
        tessary::setPublicationPause({});
        QVERIFY(theirs);
        QVERIFY2(theirs->failure().isEmpty(), qPrintable(theirs->failure()));
        QCOMPARE(answer, error);
        theirs->kill();
        QCOMPARE(tessary::test::theirRows(target), tessary::test::theirCommittedRows());
        // Nothing of the job stays: no copy under a temporary name, no lock.
        for (const QString &name : entries(folder.filePath(u"out"_s)))
            QVERIFY2(name.startsWith(u"b.tessary-"_s) || name == u"b.tessary"_s, qPrintable(name));
    }

    // A backup killed right before it published leaves its copy (here with
    // the journal of a page copy it could have been killed in) and its
    // claim, beside one that waits there alive. A later backup into the same
    // folder removes what the dead one left and nothing of the live one,
    // which then publishes a copy that opens.
    void killedBackupsAreCleanedUp()
    {
        TempFolder folder;
        const QString source = folder.filePath(u"source/a.tessary"_s);
        QCOMPARE(createProject(source), QString());
        const QString out = folder.filePath(u"out"_s);
        QVERIFY(QDir().mkpath(out));
        const QRegularExpression copyName(u"^\\.tessary-backup-[A-Za-z0-9]{6}$"_s);
        PausedPublication live({ QLatin1String(kPausedBackup), source, out + u"/live.tessary"_s });
        QVERIFY2(live.failure().isEmpty(), qPrintable(live.failure()));
        const QStringList ofLive = entries(out);
        const QStringList liveCopy = ofLive.filter(copyName);
        QCOMPARE(liveCopy.size(), 1);
        {
            PausedPublication dead({ QLatin1String(kPausedBackup), source, out + u"/dead.tessary"_s });
            QVERIFY2(dead.failure().isEmpty(), qPrintable(dead.failure()));
            dead.kill();
        }
        QStringList deadCopy = entries(out).filter(copyName);
        deadCopy.removeOne(liveCopy.first());
        QCOMPARE(deadCopy.size(), 1);
        QVERIFY(tessary::test::leaveHotJournal(out + u'/' + deadCopy.first()));
        // Not of the form this program makes: a user's file stays.
        QFile notes(out + u"/.tessary-backup-notes.txt"_s);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        const QStringList withDead = entries(out);
        for (const QString &name : ofLive)
            QVERIFY2(withDead.contains(name), qPrintable(name));
        QVERIFY(withDead.contains(deadCopy.first() + u"-journal"_s));
        QVERIFY(withDead.contains(deadCopy.first() + u".lock"_s));

        QCOMPARE(backupProjectStore(source, out + u"/later.tessary"_s, nullptr), QString());
        QStringList expected = ofLive + QStringList { u".tessary-backup-notes.txt"_s, u"later.tessary"_s };
        expected.sort();
        QCOMPARE(entries(out), expected);

        QCOMPARE(live.resume(), QByteArray("ok\n"));
        QCOMPARE(entries(out), (QStringList { u".tessary-backup-notes.txt"_s, u"later.tessary"_s, u"live.tessary"_s }));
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
    if (argc == 4 && qstrcmp(argv[1], kPausedBackup) == 0)
        return pausedBackup(argc, argv);
    QCoreApplication app(argc, argv);
    ProjectPublicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_projectpublication.moc"
