/*
 * Exercises a project file's life from creation through automatic saves, backups and refused opens
 * to a save still running at process exit. Some tests call the store functions directly and
 * compare error codes, where an empty string means success. The others drive a ProjectTaskRunner
 * through FakeHost: the runner takes a snapshot from the host, the project thread pool does the
 * file work, and the answer comes back through the event loop, so tests must spin that loop before
 * reading the binding. The executable also serves as its own child process: main looks for a flag
 * and then runs saveAtExit instead of the tests.
 */
#include "projectfixtures.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/project/projectbackup.h"
#include "spatial/project/projectopen.h"
#include "spatial/project/projectpaths.h"
#include "spatial/project/projectsave.h"
#include "spatial/project/projectschema.h"
#include "spatial/project/projecttaskhost.h"
#include "spatial/project/projecttaskrunner.h"
#include "spatial/project/recentprojects.h"
#include "nonregularfiles.h"
#include "testsupport.h"
#include "watchedchild.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <cmath>
#include <cstdio>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;

namespace {

// A document stand-in: its state is one snapshot that tests edit.
class FakeHost : public ProjectTaskHost
{
public:
    // Edited directly by the tests on the GUI thread. An edit alone starts nothing; the runner
    // learns of it through markChanged.
    ProjectSnapshot state;
    // Counts how often the runner asked for the state. One request belongs to one save, so this
    // number shows whether several edits were merged into a single follow-up save.
    int snapshots = 0;
    int adopted = 0;
    // Empty accepts the opened project. Any other text is the reason for refusal, which the runner
    // reports behind the prefix "project_coordinates:".
    QString refuse;

    // Returned by value, so edits made to `state` after this call cannot reach a save that has
    // already taken its snapshot.
    ProjectSnapshot currentProjectSnapshot() override
    {
        ++snapshots;
        return state;
    }
    QString checkOpenedProject(const ProjectResult &) override { return refuse; }
    void adoptOpenedProject(const ProjectResult &result) override
    {
        ++adopted;
        // Taking over the opened content makes later edits build on the stored nodes and revision,
        // which the next save is checked against.
        state = result.snapshot();
    }
    void rebindSavedSources(const ProjectResult &) override { }
};

// A runner with its host in a project home of its own, and where a project
// made of the sample snapshot goes.
struct SampleProject
{
    // The order of these members matters. `home` reads the path of `folder`, and `runner` keeps
    // the address of `host`, so both must come after what they use. Destruction runs backwards:
    // the runner ends first, while its host, the redirected home and the folder still exist.
    TempFolder folder;
    EnvOverride home { "TESSARY_PROJECT_HOME", folder.path().toUtf8() };
    FakeHost host;
    ProjectTaskRunner runner { &host };
    const QString path = folder.filePath(QStringLiteral("p.tessary"));
    const ProjectSnapshot initial = tessary::test::sampleSnapshot();

    // Starts creating the project.
    void create() { runner.startOpen(path, initial, true); }
};

// Spins the event loop, without which the runner would never receive its worker's answer, and
// gives false after 20 seconds. Idle does not mean saved: after a failed save the runner is idle
// with changes still unsaved, so tests that need a finished save also check `dirty`.
bool waitIdle(ProjectTaskRunner &runner)
{
    return QTest::qWaitFor([&] { return !runner.isBusy(); }, 20000);
}

// A missing file and an empty one both give an empty array, so compare the result only with
// content known to be there.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole list file, bypassing recordRecentProject, so that a test can plant entries
// the program itself would not write. The file is closed, and so flushed, when `file` goes out of
// scope.
QString writeRecent(const QString &home, const QJsonArray &entries)
{
    const QString path = QDir(home).filePath(QStringLiteral("recent-projects.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    return path;
}

// The fixed time lets a test see whether an entry was touched: a rename without use must leave
// exactly this value. An empty name makes the reader fall back on the file's base name.
QJsonObject entry(const QString &path, const QString &name = QString())
{
    return QJsonObject { { QStringLiteral("path"), path }, { QStringLiteral("name"), name },
        { QStringLiteral("lastUsed"), QStringLiteral("2026-03-05T08:15:30.250Z") } };
}

const char kSaveAtExitFlag[] = "--save-at-exit";

// The child of saveRunningAtTheEnd: a save on the project pool is still
// running when main returns (the end of a test or the program). It says
// whether the save ended while the application object still lived.
int saveAtExit(int argc, char **argv)
{
    tessary::test::reportFatalSignals();
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    // Shared pointers, because the pool task may still use the semaphores after this function has
    // returned and its locals are gone.
    auto started = std::make_shared<QSemaphore>();
    auto leaving = std::make_shared<QSemaphore>();
    // The task first reports that it occupies a pool thread, then waits. The save therefore starts
    // only when the main thread is about to leave, not earlier, when it could finish too soon to
    // test anything.
    ProjectTaskRunner::projectThreadPool()->start([started, leaving, path] {
        started->release();
        leaving->acquire();
        const ProjectResult saved
            = saveProjectStore(path, tessary::test::sampleSnapshot(), ProjectSnapshot(), nullptr, true);
        // The instance pointer becomes null once the QCoreApplication is destroyed, so the text
        // records which of the two ended first. The parent compares this line exactly, hence a
        // failed save prints its error in place of "saved".
        std::printf("%s %s\n", saved.error.isEmpty() ? "saved" : qPrintable(saved.error),
            QCoreApplication::instance() ? "with the application" : "after the application");
        std::fflush(stdout);
    });
    // Waiting here guarantees that the task is running and not merely queued. Releasing `leaving`
    // must be the last act before the return, so that the save overlaps the destruction of `app`.
    started->acquire();
    leaving->release();
    return 0;
}

} // namespace

// Each test builds its own folder. Those that use the runner or the recent list also redirect
// TESSARY_PROJECT_HOME into it, because opening a project writes the recent list and the last
// project there.
class TestProjectLifecycle : public QObject
{
    Q_OBJECT
private slots:
    // A save still running when main returns ends while the application
    // object lives, before the process's static objects go: left to the
    // pool's own end among them, it ran on into statics already destroyed
    // and could hang the process for good.
    void saveRunningAtTheEnd()
    {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("p.tessary"));
        // Flag and path make argc 3 in the child, the count main checks before it calls
        // saveAtExit.
        const tessary::test::WatchedRun run = tessary::test::runWatchedChild(
            { QLatin1String(kSaveAtExitFlag), path }, QProcessEnvironment::systemEnvironment(), 120000);
        const QString failure = tessary::test::describeFailedClose(1, run);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(run.standardOutput, QByteArray("saved with the application\n"));
        // Ending in time is not enough: the file written during the exit must also be a complete
        // project that opens.
        QCOMPARE(openProjectStore(path, nullptr).error, QString());
    }

    // Neither a new project nor a backup is ever written over a named pipe,
    // a device node or a link to a pipe: both publish only under a free name.
    void specialTargetsStay_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        // Crosses each kind of special file with both writers. The refusals differ by writer, not
        // by kind, so each row carries the code of its writer.
        for (const QString &kind : tessary::test::nonRegularFileKinds()) {
            QTest::addRow("new project over %s", qPrintable(kind))
                << QStringLiteral("create") << kind << QStringLiteral("project_already_exists");
            QTest::addRow("backup over %s", qPrintable(kind))
                << QStringLiteral("backup") << kind << QStringLiteral("backup_requires_new_path");
        }
    }
    void specialTargetsStay()
    {
        QFETCH(QString, writer);
        QFETCH(QString, kind);
        QFETCH(QString, error);
        TempFolder folder;
        const QString target = folder.filePath(QStringLiteral("target.tessary"));
        if (!tessary::test::makeNonRegularFile(target, kind))
            QSKIP("the system refuses to make this non-regular file");
        if (writer == QLatin1String("create")) {
            QCOMPARE(saveProjectStore(target, tessary::test::sampleSnapshot(), ProjectSnapshot(), nullptr, true).error,
                error);
        } else {
            // The backup needs a sound source first; otherwise the refusal could come from the
            // source instead of the target under test.
            const QString source = folder.filePath(QStringLiteral("a.tessary"));
            QCOMPARE(saveProjectStore(source, tessary::test::sampleSnapshot(), ProjectSnapshot(), nullptr, true).error,
                QString());
            QCOMPARE(backupProjectStore(source, target, nullptr), error);
        }
        // The error code alone would not show that the target was left alone, so its kind is
        // checked again on disk.
        QVERIFY(tessary::test::isNonRegularFile(target, kind));
    }

    void backup()
    {
        TempFolder folder;
        const QString source = folder.filePath(QStringLiteral("a.tessary"));
        // `created` lives to the end of the test and keeps the project's lock with it, so every
        // backup of `source` below runs against a locked project.
        ProjectResult created
            = saveProjectStore(source, tessary::test::largeSnapshot(3, 400), ProjectSnapshot(), nullptr, true);
        QCOMPARE(created.error, QString());

        // The source stays bound (locked) while it is copied.
        auto task = std::make_shared<SourceTaskControl>();
        const QString target = folder.filePath(QStringLiteral("copy.tessary"));
        QCOMPARE(backupProjectStore(source, target, task), QString());
        QCOMPARE(task->progress.load(), 100);
        const ProjectResult copy = openProjectStore(target, nullptr);
        QCOMPARE(copy.error, QString());
        const QStringList differences = tessary::test::snapshotDifferences(created.snapshot(), copy);
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u',')));

        // The same call that just succeeded now fails, because its own copy occupies the name. An
        // existing folder counts as an occupied name too, while a missing parent folder has a
        // different code.
        QCOMPARE(backupProjectStore(source, target, nullptr), QStringLiteral("backup_requires_new_path"));
        QDir(folder.path()).mkdir(QStringLiteral("dir"));
        QCOMPARE(backupProjectStore(source, folder.filePath(QStringLiteral("dir")), nullptr),
            QStringLiteral("backup_requires_new_path"));
        QCOMPARE(backupProjectStore(source, folder.filePath(QStringLiteral("none/x.tessary")), nullptr),
            QStringLiteral("backup_directory_not_writable"));
        const QString plain = folder.filePath(QStringLiteral("plain.sqlite"));
        // A valid SQLite database without the project's tables, so the refusal is about content
        // and not about an unreadable file.
        execSql(openSqlite(plain, true).get(), QStringLiteral("CREATE TABLE t(x)"));
        QCOMPARE(backupProjectStore(plain, folder.filePath(QStringLiteral("p.tessary")), nullptr),
            QStringLiteral("not_tessary_project"));
        // A fresh control, since the first one already stands at 100. It is canceled before the
        // call, so the backup has to notice the flag by itself rather than be interrupted midway.
        task = std::make_shared<SourceTaskControl>();
        task->canceled = true;
        QCOMPARE(
            backupProjectStore(source, folder.filePath(QStringLiteral("c.tessary")), task), QStringLiteral("canceled"));

        // No temporary copy stays behind, and no failed target appears.
        const QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(files.filter(QStringLiteral(".tessary-backup")).isEmpty());
        QVERIFY(!files.contains(QStringLiteral("p.tessary")) && !files.contains(QStringLiteral("c.tessary")));
    }

    void recentList()
    {
        TempFolder folder;
        EnvOverride home("TESSARY_PROJECT_HOME", folder.path().toUtf8());
        QCOMPARE(projectHome(), folder.path());
        QVERIFY(readRecentProjects().isEmpty());

        // Of these eight entries three survive: A, Survey and long. The second repeats the first
        // apart from letter case, the third is relative, the next two are network paths, and the
        // sixth is 32769 characters long. The seventh is cleaned to /data/Survey.tessary and takes
        // its name from the file; the last has its name of 150 characters cut to 120.
        QJsonArray entries { entry(QStringLiteral("/data/A.tessary"), QStringLiteral("A")),
            entry(QStringLiteral("/data/a.tessary"), QStringLiteral("dup")), entry(QStringLiteral("relative.tessary")),
            entry(QStringLiteral("//server/share/x.tessary")), entry(QStringLiteral("\\\\server\\x.tessary")),
            entry(QStringLiteral("/") + QString(32768, u'x')), entry(QStringLiteral("/data/./b/../Survey.tessary")),
            entry(QStringLiteral("/data/long.tessary"), QString(150, u'名')) };
        writeRecent(folder.path(), entries);
        QVariantList list = readRecentProjects();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("A"));
        QCOMPARE(list.at(1).toMap().value(QStringLiteral("path")).toString(), QStringLiteral("/data/Survey.tessary"));
        QCOMPARE(list.at(1).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Survey"));
        QCOMPARE(list.at(2).toMap().value(QStringLiteral("name")).toString().size(), 120);

        // Third in the list: renamed in place without use, moved up with use.
        recordRecentProject(QStringLiteral("/data/long.tessary"), QStringLiteral("新名"), false);
        list = readRecentProjects();
        QCOMPARE(list.at(2).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("新名"));
        QCOMPARE(list.at(2).toMap().value(QStringLiteral("lastUsed")).toString(),
            QStringLiteral("2026-03-05T08:15:30.250Z"));
        // Recording without use must not touch the last project either, so none is known yet.
        QCOMPARE(lastProjectPath(), QString());
        recordRecentProject(QStringLiteral("/data/long.tessary"), QStringLiteral("新名"), true);
        list = readRecentProjects();
        QCOMPARE(list.at(0).toMap().value(QStringLiteral("path")).toString(), QStringLiteral("/data/long.tessary"));
        QVERIFY(list.at(0).toMap().value(QStringLiteral("lastUsed")).toString().endsWith(u'Z'));
        QCOMPARE(lastProjectPath(), QStringLiteral("/data/long.tessary"));

        // A held lock skips the list but not the last project.
        const QByteArray before = readAll(QDir(folder.path()).filePath(QStringLiteral("recent-projects.json")));
        {
            // The scope ends the lock before the checks, so only the recording runs into it.
            QLockFile other(QDir(folder.path()).filePath(QStringLiteral("recent-projects.lock")));
            QVERIFY(other.tryLock(0));
            recordRecentProject(QStringLiteral("/data/new.tessary"), QStringLiteral("新"), true);
        }
        QCOMPARE(readAll(QDir(folder.path()).filePath(QStringLiteral("recent-projects.json"))), before);
        QCOMPARE(lastProjectPath(), QStringLiteral("/data/new.tessary"));
        // The last project joins the list at its end when it is missing.
        QCOMPARE(readRecentProjects().constLast().toMap().value(QStringLiteral("path")).toString(),
            QStringLiteral("/data/new.tessary"));

        // Of 25 entries the first 20 are kept, 0 to 19. The last project, /data/new.tessary, is
        // missing from them but is not appended, because the list is already full.
        QJsonArray many;
        for (int i = 0; i < 25; ++i)
            many.append(entry(QStringLiteral("/p/%1.tessary").arg(i)));
        writeRecent(folder.path(), many);
        list = readRecentProjects();
        QCOMPARE(list.size(), 20);
        QCOMPARE(list.constLast().toMap().value(QStringLiteral("path")).toString(), QStringLiteral("/p/19.tessary"));

        QFile big(QDir(folder.path()).filePath(QStringLiteral("recent-projects.json")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // The entry is valid JSON and the padding is only spaces, so nothing but the size can rule
        // the file out. The text comes out slightly longer than wanted, and the resize trims
        // spaces until exactly 1048577 bytes remain, one more than 1 MiB. Had the list been read,
        // /x.tessary would make the count 2.
        big.write(QJsonDocument(QJsonArray { entry(QStringLiteral("/x.tessary")) }).toJson(QJsonDocument::Compact)
            + QByteArray(1048577, ' ').left(1048577 - 60));
        big.resize(1048577);
        big.close();
        QCOMPARE(readRecentProjects().size(), 1); // only the last project
    }

    void commandChecks_data()
    {
        QTest::addColumn<QVariantMap>("camera");
        QTest::addColumn<bool>("valid");
        // Takes QVariant so that rows can mix whole and fractional numbers; the edge rows pass
        // integers, which must be accepted as well.
        const auto camera = [](QVariant lon, QVariant lat, QVariant zoom) {
            return QVariantMap { { QStringLiteral("longitude"), lon }, { QStringLiteral("latitude"), lat },
                { QStringLiteral("zoom"), zoom } };
        };
        QTest::newRow("edges") << camera(180, -90, 30) << true;
        QTest::newRow("zoom-0") << camera(-180, 90, 0) << true;
        QTest::newRow("zoom-30.5") << camera(0, 0, 30.5) << false;
        QTest::newRow("latitude-below") << camera(0, -90.01, 3) << false;
        // NaN compares false with everything, so a check written as "below the minimum or above
        // the maximum" would let it through.
        QTest::newRow("nan") << camera(std::nan(""), 0, 3) << false;
        // All three known values are in range here, so only the surplus key can make the camera
        // invalid.
        QVariantMap extra = camera(0, 0, 3);
        extra.insert(QStringLiteral("tilt"), 0);
        QTest::newRow("fourth-key") << extra << false;
    }

    void commandChecks()
    {
        QFETCH(QVariantMap, camera);
        QFETCH(bool, valid);
        QCOMPARE(isValidProjectCamera(camera), valid);
        QCOMPARE(normalizeProjectPath(QStringLiteral("file:///data/a.tessary")), QStringLiteral("/data/a.tessary"));
        QCOMPARE(normalizeProjectPath(QStringLiteral("/data/x/../a.tessary")), QStringLiteral("/data/a.tessary"));
        // Relative paths and both spellings of a network path are refused, which the function
        // reports as an empty string.
        for (const QString &refused :
            { QStringLiteral("a.tessary"), QStringLiteral("//host/a"), QStringLiteral("\\\\host\\a") })
            QCOMPARE(normalizeProjectPath(refused), QString());
        // Surrounding spaces are removed before the length is measured: 122 characters come in,
        // 120 remain, and 120 is the longest name allowed. One more gives an empty result, meaning
        // refused.
        QCOMPARE(checkedProjectName(QStringLiteral("  ") + QString(120, u'名')), QString(120, u'名'));
        QCOMPARE(checkedProjectName(QString(121, u'名')), QString());
        QVERIFY(isProjectNeutralCommand(QStringLiteral("spatial.project.view")));
        QVERIFY(!isProjectNeutralCommand(QStringLiteral("spatial.layer.create")));
    }

    // One continuous scenario: the steps share the runner, the file and the recent list, and each
    // starts from the state the one before it left, so they cannot be reordered.
    void tasksAndCoalescing()
    {
        SampleProject sample;
        TempFolder &folder = sample.folder;
        FakeHost &host = sample.host;
        ProjectTaskRunner &runner = sample.runner;
        const QString &path = sample.path;
        const ProjectSnapshot &initial = sample.initial;
        sample.create();
        // Holds before any event is processed: the runner must be busy as soon as startOpen
        // returns, or a second command could slip in.
        QVERIFY(runner.isBusy());
        QCOMPARE(runner.projectState().value(QStringLiteral("operation")).toString(), QStringLiteral("create"));
        QVERIFY(waitIdle(runner));
        QCOMPARE(runner.binding().error, QString());
        QCOMPARE(host.adopted, 1);
        QCOMPARE(lastProjectPath(), QFileInfo(path).absoluteFilePath());
        QVERIFY(runner.binding().lock && runner.binding().lock->isLocked());

        // Three edits while the first save runs: one follow-up save covers them.
        QSignalSpy states(&runner, &ProjectTaskRunner::stateChanged);
        // The first pass starts a save at revision +1. The passes for +2 to +4 find it running and
        // only leave the project dirty, so the follow-up save writes +4 directly. That makes two
        // snapshots for four edits.
        for (int i = 1; i <= 4; ++i) {
            host.state.revision = initial.revision + i;
            host.state.nodes[QStringLiteral("feature-10")].name = QStringLiteral("改 %1").arg(i);
            runner.markChanged(QStringLiteral("spatial.feature.rename"));
        }
        // One more mark without an edit, still during the first save; the same follow-up covers it
        // and the snapshot count stays at 2.
        runner.markChanged(QStringLiteral("spatial.layer.copy"));
        QVERIFY(waitIdle(runner));
        QVERIFY(QTest::qWaitFor([&] { return !runner.isBusy() && !runner.binding().dirty; }, 20000));
        QCOMPARE(host.snapshots, 2);
        QCOMPARE(runner.binding().snapshot.revision, initial.revision + 4);
        QCOMPARE(runner.binding().error, QString());
        QCOMPARE(runner.closeReadiness(), ProjectTaskRunner::CloseReadiness::Ready);
        // With no task running there is nothing to cancel, and the call says so.
        QVERIFY(!runner.cancel());

        // A failed save stops the automatic saves until the user asks again.
        {
            SqliteDatabase db = openSqlite(path, true);
            // Changes the stored revision behind the runner's back, so the next save finds a file
            // that does not match the base it remembers. The block closes this connection before
            // that save starts.
            execSql(db.get(), QStringLiteral("UPDATE project SET revision=1"));
        }
        host.state.revision += 1;
        runner.markChanged(QStringLiteral("spatial.feature.rename"));
        QVERIFY(waitIdle(runner));
        QCOMPARE(runner.binding().error, QStringLiteral("project_revision_conflict"));
        // The edit is noted but no save begins, because the earlier error still stands.
        runner.markChanged(QStringLiteral("spatial.feature.rename"));
        QVERIFY(!runner.isBusy());
        QCOMPARE(runner.closeReadiness(), ProjectTaskRunner::CloseReadiness::UnsavedAfterFailedSave);
        {
            SqliteDatabase db = openSqlite(path, true);
            // The failed save left the binding's snapshot alone, so its revision is still the one
            // the file held before; writing it back removes the conflict.
            execSql(db.get(), QStringLiteral("UPDATE project SET revision=%1").arg(runner.binding().snapshot.revision));
        }
        // Renaming is an explicit request by the user, which lifts the stop: the save runs again,
        // takes the pending edit along and clears the error.
        runner.rename(QStringLiteral("新名字"));
        QVERIFY(QTest::qWaitFor([&] { return !runner.isBusy() && !runner.binding().dirty; }, 20000));
        QCOMPARE(runner.binding().error, QString());
        QCOMPARE(
            readRecentProjects().first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("新名字"));

        // A backup publishes a copy; a second open of the same file is refused.
        const QString copy = folder.filePath(QStringLiteral("copy.tessary"));
        runner.startBackup(copy);
        QVERIFY(waitIdle(runner));
        QCOMPARE(runner.projectState().value(QStringLiteral("backupPath")).toString(), copy);
        QCOMPARE(runner.projectState().value(QStringLiteral("progress")).toInt(), 100);

        // The second runner lives in the same process, yet the lock held by the first one still
        // refuses it.
        FakeHost otherHost;
        ProjectTaskRunner other(&otherHost);
        other.startOpen(path, ProjectSnapshot(), false);
        QVERIFY(waitIdle(other));
        QCOMPARE(other.binding().error, QStringLiteral("project_in_use"));
        QVERIFY(!other.isBound());
        otherHost.refuse = QStringLiteral("invalid_coordinate_format");
        other.startOpen(copy, ProjectSnapshot(), false);
        QVERIFY(waitIdle(other));
        QCOMPARE(other.binding().error, QStringLiteral("project_coordinates:invalid_coordinate_format"));
        // The refusal came after the file had been opened and locked, so the lock must be given
        // back for the next attempt to succeed.
        QVERIFY(!QFile::exists(copy + QStringLiteral(".lock")));
        otherHost.refuse.clear();
        other.startOpen(copy, ProjectSnapshot(), false);
        QVERIFY(waitIdle(other));
        // The backup was made after the rename, so the copy carries the new name.
        QCOMPARE(other.binding().name, QStringLiteral("新名字"));
        QCOMPARE(other.binding().changeCount, 0);
    }

    // A refused open lets go of the project's lock by the time its answer
    // arrives: a second open right after must not find the file in use. The
    // open's future and its worker still hold the result for a moment then.
    void refusedOpenReleasesItsLock()
    {
        SampleProject f;
        f.create();
        QVERIFY(waitIdle(f.runner));
        QCOMPARE(f.runner.binding().error, QString());
        // The original stays locked by `f.runner` for the whole test; an unbound copy is needed,
        // so that a lock file seen beside it can only come from the refused open.
        const QString copy = f.folder.filePath(QStringLiteral("copy.tessary"));
        f.runner.startBackup(copy);
        QVERIFY(waitIdle(f.runner));
        QCOMPARE(f.runner.binding().error, QString());

        FakeHost otherHost;
        otherHost.refuse = QStringLiteral("invalid_coordinate_format");
        ProjectTaskRunner other(&otherHost);
        // Repeated because a late release depends on thread timing and may not show in a single
        // attempt.
        for (int round = 0; round < 20; ++round) {
            // An event loop waits for the answer, as the program's does, so
            // the answer is handled the moment it is posted.
            QSignalSpy answered(&other, &ProjectTaskRunner::stateChanged);
            other.startOpen(copy, ProjectSnapshot(), false);
            // The signal can come while the runner is still busy, so one emission does not prove
            // that the answer has arrived; the loop goes on until the runner is idle.
            while (other.isBusy())
                QVERIFY(answered.wait(20000));
            QCOMPARE(other.binding().error, QStringLiteral("project_coordinates:invalid_coordinate_format"));
            // Checked at once, with no event processing in between, since a further turn of the
            // loop could hide a lock that was released late.
            if (QFile::exists(copy + QStringLiteral(".lock")))
                QFAIL(qPrintable(QStringLiteral("the lock outlived the refused open in round %1").arg(round)));
        }
    }

    // A save writes the state of its start: an edit made on the GUI thread
    // while it runs reaches only the follow-up save. The host hands over its
    // whole node table, a node outside the tree included, which the project
    // thread leaves out.
    void saveWritesTheStateOfItsStart()
    {
        SampleProject sample;
        FakeHost &host = sample.host;
        ProjectTaskRunner &runner = sample.runner;
        const QString &path = sample.path;
        const ProjectSnapshot &initial = sample.initial;
        sample.create();
        QVERIFY(waitIdle(runner));
        QCOMPARE(runner.binding().error, QString());

        const QString featureId = QStringLiteral("feature-10");
        // A feature's row is kept in a table of its layer, whose name is built from the parent's
        // id.
        const QString prefix = layerStoragePrefix(host.state.nodes.value(featureId).parentId);
        // Opens a new connection for each call and so reads what is committed in the file, not
        // what the runner remembers. The marker text keeps an absent row apart from an empty name.
        const auto storedName = [&] {
            SqliteDatabase db = openSqlite(path, false);
            SqliteStatement row
                = prepareStatement(db.get(), QStringLiteral("SELECT name FROM %1_objects WHERE id=?").arg(prefix));
            bindText(row.get(), 1, featureId);
            return stepStatement(row.get()) ? columnText(row.get(), 0) : QStringLiteral("<missing>");
        };

        // The project thread waits at the gate, so the save is queued behind it.
        auto gate = std::make_shared<QSemaphore>();
        ProjectTaskRunner::projectThreadPool()->start([gate] { gate->acquire(); });
        host.state.revision = initial.revision + 1;
        host.state.nodes[featureId].name = QStringLiteral("开始时");
        // A group whose parent id is empty, so it belongs to the node table but hangs nowhere in
        // the tree.
        host.state.nodes.insert(
            QStringLiteral("loose"), tessary::test::makeGroup(QStringLiteral("loose"), QString(), 90));
        runner.markChanged(QStringLiteral("spatial.feature.rename"));
        QVERIFY(runner.isBusy());
        host.state.revision = initial.revision + 2;
        host.state.nodes[featureId].name = QStringLiteral("保存中");
        runner.markChanged(QStringLiteral("spatial.feature.rename"));
        // The first save is still queued behind the gate, yet its snapshot has been taken: the
        // state is captured in markChanged and not when the project thread gets to it. The second
        // mark took none.
        QCOMPARE(host.snapshots, 1);

        // The file and the base as the first save left them, before the
        // follow-up save starts in the same finish step.
        QString firstStored;
        ProjectSnapshot firstBase;
        // Declared before the connect call because the lambda needs the handle to disconnect
        // itself, and reads it only when the signal arrives.
        QMetaObject::Connection watch;
        watch = connect(&runner, &ProjectTaskRunner::stateChanged, this, [&] {
            // Signals sent while a task runs are skipped. The first idle one is recorded and the
            // watch then removed, or the follow-up save would overwrite both values.
            if (runner.isBusy())
                return;
            firstStored = storedName();
            firstBase = runner.binding().snapshot;
            disconnect(watch);
        });
        gate->release();
        QVERIFY(QTest::qWaitFor([&] { return !runner.isBusy() && !runner.binding().dirty; }, 20000));
        QCOMPARE(runner.binding().error, QString());

        QCOMPARE(firstStored, QStringLiteral("开始时"));
        QCOMPARE(firstBase.revision, initial.revision + 1);
        QCOMPARE(firstBase.nodes.value(featureId).name, QStringLiteral("开始时"));
        QVERIFY(!firstBase.nodes.contains(QStringLiteral("loose")));
        // One snapshot for each save: the edit made during the wait was picked up by the follow-up
        // alone.
        QCOMPARE(host.snapshots, 2);
        QCOMPARE(storedName(), QStringLiteral("保存中"));
        QCOMPARE(runner.binding().snapshot.revision, initial.revision + 2);
        QVERIFY(!runner.binding().snapshot.nodes.contains(QStringLiteral("loose")));
    }
};

int main(int argc, char **argv)
{
    // Must come before the application object below, since saveAtExit creates its own and a
    // process may have only one at a time. Other arguments pass on to QTest.
    if (argc == 3 && qstrcmp(argv[1], kSaveAtExitFlag) == 0)
        return saveAtExit(argc, argv);
    QCoreApplication app(argc, argv);
    TestProjectLifecycle test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_projectlifecycle.moc"
