// The project commands end to end: each goes through executeCommand and the
// background project thread onto real project files in a throwaway project
// home.

#include "common/filepublication.h"
#include "projectcommandfixture.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/project/projectblobs.h"
#include "spatial/project/projectopen.h"
#include "spatial/project/projectsave.h"
#include "spatial/project/projectschema.h"
#include "spatial/project/projectservices.h"
#include "spatial/project/projecttaskrunner.h"
#include "spatial/project/recentprojects.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <limits>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;

namespace {

// Holds the one project thread until released, so that a task started
// meanwhile waits in the queue: a cancel reaches it before it runs, and
// changes made meanwhile arrive while it is busy.
class ProjectThreadHold
{
public:
    ProjectThreadHold()
        : m_gate(std::make_shared<QSemaphore>())
    {
        // The semaphore starts with no permits, so the task blocks in acquire and keeps the thread
        // occupied. The task holds its own shared pointer to the semaphore, which therefore lives
        // on when the hold is destroyed before the task has woken.
        ProjectTaskRunner::projectThreadPool()->start([gate = m_gate] { gate->acquire(); });
    }
    // Opens the gate when the scope ends, also when a failed check returns early from a test.
    // Without it the blocked task would make waitForDone in cleanup wait forever.
    ~ProjectThreadHold() { release(); }
    // May be called more than once: a test can release early and the destructor then adds no
    // second permit.
    void release()
    {
        if (!m_released)
            m_gate->release();
        m_released = true;
    }

private:
    std::shared_ptr<QSemaphore> m_gate;
    bool m_released = false;
};

// The document's project signals by name, and each projectState as it was
// announced.
class ProjectLog : public QObject
{
public:
    // Records names in the order the signals arrive and reads projectState inside the slot, so a
    // state that lasts only until the next signal is kept as well. The log is the context of each
    // connection, which ends the connections when the log is destroyed before the document.
    explicit ProjectLog(SpatialDocument &document)
    {
        const auto note = [this](const char *name) { return [this, name] { names.append(QLatin1String(name)); }; };
        connect(&document, &SpatialDocument::selectedIdChanged, this, note("selectedId"));
        connect(&document, &SpatialDocument::selectedFeatureIdsChanged, this, note("selectedFeatureIds"));
        connect(&document, &SpatialDocument::activeToolChanged, this, note("activeTool"));
        connect(&document, &SpatialDocument::groupsChanged, this, note("groups"));
        connect(&document, &SpatialDocument::sourceDataChanged, this, note("sourceData"));
        connect(&document, &SpatialDocument::projectOpened, this, note("opened"));
        connect(&document, &SpatialDocument::projectStateChanged, this, [this, &document] {
            names.append(u"state"_qs);
            states.append(document.projectState());
        });
    }
    // How many saves started while the log listened.
    int savesStarted() const
    {
        int count = 0;
        bool busy = false;
        for (const QVariantMap &state : states) {
            // A save counts where a busy state with the operation "save" follows one that was not
            // busy. The states busy, busy, idle, busy, idle give 2: the second busy state, sent
            // for example because an edit was counted, adds nothing.
            const bool nowBusy = state.value(u"busy"_qs).toBool();
            if (nowBusy && !busy && state.value(u"operation"_qs) == u"save"_qs)
                ++count;
            busy = nowBusy;
        }
        return count;
    }
    QStringList names;
    QList<QVariantMap> states;
};

} // namespace

class ProjectCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;
    // Made anew by init for each test and data row, and removed by cleanup. The override is
    // declared after the folder, so that it also goes first when the members are destroyed.
    std::unique_ptr<TempFolder> home;
    std::unique_ptr<EnvOverride> homeOverride;

    // Valid from init to cleanup, as the folder exists only in between.
    QString homeFile(const QString &name) const { return home->filePath(name); }

private slots:
    void initTestCase() { isolateSettings(settingsFolder); }

    // Runs before each test function and each row of its data. A fresh home means that project
    // files and last-project.txt of one row cannot decide what restore or open does in the next.
    void init()
    {
        home = std::make_unique<TempFolder>();
        homeOverride = std::make_unique<EnvOverride>("TESSARY_PROJECT_HOME", home->path().toUtf8());
    }

    void cleanup()
    {
        // Tasks of destroyed documents still run to their end; none may
        // touch the next test's files.
        ProjectTaskRunner::projectThreadPool()->waitForDone();
        // The environment is restored before the folder it points to is removed.
        homeOverride.reset();
        home.reset();
    }

    void unboundDocumentAcceptsOnlyProjectCommands();
    void restoreCreatesTheDefaultProject();
    void restoreOpensTheLastProject();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void openByUrlAndTheBoundPath();
    void openTellsOfRenamedAttachments();
    void editsDuringASaveCoalesce();
    void commandsWhileASaveRuns();
    void failedSaveWaitsForTheUser();
    void backupAndCancel();
    void backupRefusals_data();
    void backupRefusals();
    void openAdoptsTheProject();
    void unusableCoordinateSettingsKeepTheBinding_data();
    void unusableCoordinateSettingsKeepTheBinding();
    void renameKeepsTheRecentPlace();
    void savedSourceLayerReadsFromTheProject();
    void closeWaitsForRunningWork();
    void reopenedProjectHasTheSameContent();
};

// Goes through two phases of one document. Before any project command it has no project state and
// takes edits freely; the first project command, even a refused one, creates that state, and from
// then on an edit needs a bound project.
void ProjectCommandsTest::unboundDocumentAcceptsOnlyProjectCommands()
{
    SpatialDocument document;
    // The short form with three entries stands for a document that no project command has reached.
    // The full form checked below has 12.
    QCOMPARE(document.projectState(),
        (QVariantMap { { u"bound"_qs, false }, { u"busy"_qs, false }, { u"dirty"_qs, false } }));
    QVERIFY(document.projectView().isEmpty());
    // Without a project state the document works as a temporary one.
    QVERIFY(edit(document));
    QVERIFY(document.projectCanClose());

    QSignalSpy stateChanged(&document, &SpatialDocument::projectStateChanged);
    // There is nothing to cancel, so the command is refused, but it still creates the project
    // state and announces it once. refusalsChangeNothing uses the same call to set up its unbound
    // document.
    QCOMPARE(errorOf(run(document, u"spatial.project.cancel"_qs)), u"project_task_not_cancelable"_qs);
    QCOMPARE(stateChanged.count(), 1);
    const QVariantMap state = document.projectState();
    // Fixes the number of entries in the full state, so an entry added to it or taken away has to
    // be counted here too.
    QCOMPARE(state.size(), 12);
    QCOMPARE(state.value(u"bound"_qs), QVariant(false));
    QCOMPARE(state.value(u"progress"_qs), QVariant(0));

    QCOMPARE(errorOf(run(document, u"spatial.group.create"_qs, { { u"name"_qs, u"G"_qs } })), u"project_not_bound"_qs);
    QVERIFY(run(document, u"spatial.project.activate"_qs).value(u"ok"_qs).toBool());
    // Activating is accepted without a project, but there is no path to remember, so the file
    // naming the last project must not appear.
    QVERIFY(!QFile::exists(homeFile(u"last-project.txt"_qs)));
    // Nothing to save and nothing running: the tab may close.
    QVERIFY(document.projectCanClose());
}

// Starts from an empty home, where no last project is recorded, so restore has to create one. The
// test follows the command from its immediate answer, through the work in the background, to the
// content, the order of signals and the entries for the next start.
void ProjectCommandsTest::restoreCreatesTheDefaultProject()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    access.selectFeatures({});
    const quint64 before = document.revision();
    ProjectLog log(document);

    QVERIFY(run(document, u"spatial.project.restore"_qs).value(u"ok"_qs).toBool());
    // The command answers before the project exists: it leaves the document busy with "create",
    // and the file, the name and the rows are there only after waitIdle.
    QCOMPARE(stateOf(document, "busy"), QVariant(true));
    QCOMPARE(stateOf(document, "operation"), QVariant(u"create"_qs));
    const quint64 afterCommand = document.revision();
    // Accepting the command raises the revision by exactly one. Taking over the new project's
    // content raises it again, as the check after the wait shows.
    QCOMPARE(afterCommand, before + 1);

    QVERIFY(waitIdle(document));
    const QVariantMap state = document.projectState();
    QCOMPARE(state.value(u"error"_qs).toString(), QString());
    const QFileInfo file(state.value(u"path"_qs).toString());
    QCOMPARE(file.absolutePath(), QFileInfo(home->path()).absoluteFilePath());
    QCOMPARE(file.suffix(), u"tessary"_qs);
    // A UUID written without braces has 36 characters: 32 hexadecimal digits and 4 hyphens. QUuid
    // accepts that form, and a null result would mean that the name does not parse.
    QCOMPARE(file.completeBaseName().size(), 36);
    QVERIFY(!QUuid::fromString(file.completeBaseName()).isNull());
    QVERIFY(file.isFile());
    QCOMPARE(state.value(u"name"_qs), QVariant(u"默认工程"_qs));
    QCOMPARE(state.value(u"id"_qs).toString().size(), 36);
    // The project's id and its file name are two separate UUIDs, so neither may be derived from
    // the other.
    QVERIFY(state.value(u"id"_qs).toString() != file.completeBaseName());
    QCOMPARE(state.value(u"dirty"_qs), QVariant(false));
    // The saved revision is the one the command left, although the document's own revision has
    // moved past it by now. The state is nevertheless not dirty, so dirty cannot be worked out by
    // comparing these two numbers.
    QCOMPARE(state.value(u"savedRevision"_qs).toULongLong(), before + 1);
    QVERIFY(document.revision() > afterCommand);

    // Each row is written as its name and its depth in the tree: the group at 0 and the layer
    // inside it at 1.
    QCOMPARE(rowNames(document.rows()), (QStringList { u"业务图层:0"_qs, u"默认图层:1"_qs }));
    const SpatialNode *layer = document.lookupNode(u"layer-2"_qs);
    QVERIFY(layer);
    QCOMPARE(layer->geometryType, 3);
    QVERIFY(layer->fields.contains(u"KVR_NAME"_qs));
    QCOMPARE(document.selectedId(), u"layer-2"_qs);
    // The layer's id ends in 2 and the counter stands at 2, so the next node made in this project
    // cannot get an id already in use.
    QCOMPARE(document.idCounterValue(), 2);
    QVERIFY(!document.symbols().isEmpty());
    QVERIFY(document.projectView().isEmpty());

    // projectOpened after the content, and the final state last.
    QCOMPARE(log.names.count(u"opened"_qs), 1);
    // Compares the last seven signals with their order. Those sent earlier, when the command
    // started the task, are left out of the comparison.
    QCOMPARE(log.names.mid(log.names.size() - 7),
        (QStringList { u"selectedId"_qs, u"selectedFeatureIds"_qs, u"activeTool"_qs, u"groups"_qs, u"sourceData"_qs,
            u"opened"_qs, u"state"_qs }));

    QCOMPARE(lastProjectPath(), file.absoluteFilePath());
    const QVariantMap recent = document.recentProjects().value(0).toMap();
    QCOMPARE(recent.value(u"path"_qs).toString(), file.absoluteFilePath());
    QCOMPARE(recent.value(u"available"_qs), QVariant(true));
    QCOMPARE(recent.value(u"current"_qs), QVariant(true));
}

// Opens the same home with four documents in turn: one creates the project, one finds it in use,
// one opens it after the first is gone, and one is pointed at a file that does not exist.
void ProjectCommandsTest::restoreOpensTheLastProject()
{
    QString path;
    {
        SpatialDocument first;
        QVERIFY(run(first, u"spatial.project.restore"_qs).value(u"ok"_qs).toBool());
        QVERIFY(waitIdle(first));
        path = stateOf(first, "path").toString();

        // The first document holds the project.
        SpatialDocument second;
        // The first document is still alive in this block and keeps its hold on the project. The
        // command itself is accepted; the refusal arrives through the state when the task has
        // ended.
        QVERIFY(run(second, u"spatial.project.restore"_qs).value(u"ok"_qs).toBool());
        QCOMPARE(stateOf(second, "operation"), QVariant(u"open"_qs));
        QVERIFY(waitIdle(second));
        QCOMPARE(stateOf(second, "error"), QVariant(u"project_in_use"_qs));
        QCOMPARE(stateOf(second, "bound"), QVariant(false));
        QVERIFY(second.rows().isEmpty());
        // The list is shared, so the second document sees the project as available, but not as its
        // own.
        const QVariantMap listed = second.recentProjects().value(0).toMap();
        QCOMPARE(listed.value(u"current"_qs), QVariant(false));
        QCOMPARE(listed.value(u"available"_qs), QVariant(true));
    }
    // Both earlier documents were destroyed with the block above, which lets the project go, so
    // the same restore now succeeds.
    SpatialDocument third;
    QVERIFY(run(third, u"spatial.project.restore"_qs).value(u"ok"_qs).toBool());
    QVERIFY(waitIdle(third));
    QCOMPARE(stateOf(third, "error"), QVariant(QString()));
    QCOMPARE(stateOf(third, "path"), QVariant(path));
    QCOMPARE(rowNames(third.rows()), (QStringList { u"业务图层:0"_qs, u"默认图层:1"_qs }));
    // One project file in the home after three restores shows that the later ones opened the
    // project and did not create another.
    QCOMPARE(QDir(home->path()).entryList({ u"*.tessary"_qs }, QDir::Files).size(), 1);

    // A last project that is gone is reported, not replaced by a new one.
    QFile last(homeFile(u"last-project.txt"_qs));
    // WriteOnly empties the file first, so the new path replaces the recorded one and does not
    // follow it.
    QVERIFY(last.open(QIODevice::WriteOnly));
    last.write(homeFile(u"gone.tessary"_qs).toUtf8());
    last.close();
    SpatialDocument fourth;
    QVERIFY(run(fourth, u"spatial.project.restore"_qs).value(u"ok"_qs).toBool());
    QVERIFY(waitIdle(fourth));
    QCOMPARE(stateOf(fourth, "error"), QVariant(u"project_not_found"_qs));
    QVERIFY(!QFile::exists(homeFile(u"gone.tessary"_qs)));
}

void ProjectCommandsTest::refusalsChangeNothing_data()
{
    // Chooses the state that refusalsChangeNothing builds before it runs the command: "unbound",
    // "bound", "saving", "sourceLoad" or "fileOperation".
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("expected"); // empty: accepted

    const QString create = u"spatial.project.create"_qs;
    const QString open = u"spatial.project.open"_qs;
    const QString rename = u"spatial.project.rename"_qs;
    const QString view = u"spatial.project.view"_qs;
    const QString backup = u"spatial.project.backup"_qs;
    // The file behind this path need not exist: each row that uses it expects a refusal before the
    // path is opened or written.
    const QVariantMap absolute { { u"path"_qs, u"/tmp/other.tessary"_qs } };
    const auto viewOf = [](const QVariantMap &camera) {
        return QVariantMap { { u"camera"_qs, camera }, { u"imagery"_qs, true } };
    };
    // Starts from a valid camera, so the additional key is the one thing wrong with it.
    QVariantMap fourKeys = camera(1, 2, 3);
    fourKeys.insert(u"tilt"_qs, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    QTest::newRow("blank name") << u"unbound"_qs << create << QVariantMap { { u"name"_qs, u"   "_qs } }
                                << u"invalid_project_name"_qs;
    QTest::newRow("name of 121") << u"unbound"_qs << create << QVariantMap { { u"name"_qs, QString(121, u'名') } }
                                 << u"invalid_project_name"_qs;
    // The text has 2 + 120 + 1 = 123 characters and 120 after trimming, so the limit applies to
    // the trimmed name.
    QTest::newRow("name of 120 trimmed") << u"unbound"_qs << create
                                         << QVariantMap { { u"name"_qs, u"  "_qs + QString(120, u'名') + u" "_qs } }
                                         << QString();
    QTest::newRow("relative path") << u"unbound"_qs << open << QVariantMap { { u"path"_qs, u"p/x.tessary"_qs } }
                                   << u"local_project_path_required"_qs;
    // The escaped literal stands for two leading backslashes, the form of a network share. This
    // row and the next show that both spellings are refused as not local.
    QTest::newRow("two backslashes") << u"unbound"_qs << open
                                     << QVariantMap { { u"path"_qs, u"\\\\server\\share\\x.tessary"_qs } }
                                     << u"local_project_path_required"_qs;
    QTest::newRow("two slashes") << u"unbound"_qs << open
                                 << QVariantMap { { u"path"_qs, u"//server/share/x.tessary"_qs } }
                                 << u"local_project_path_required"_qs;
    // Path and name are both unusable here, so the error code tells which of them is looked at
    // first.
    QTest::newRow("path checked before name")
        << u"unbound"_qs << create << QVariantMap { { u"path"_qs, u"x.tessary"_qs }, { u"name"_qs, u" "_qs } }
        << u"local_project_path_required"_qs;
    QTest::newRow("save unbound") << u"unbound"_qs << u"spatial.project.save"_qs << QVariantMap()
                                  << u"project_not_bound"_qs;
    QTest::newRow("rename unbound") << u"unbound"_qs << rename << QVariantMap { { u"name"_qs, u"A"_qs } }
                                    << u"project_not_bound"_qs;
    QTest::newRow("view unbound") << u"unbound"_qs << view << viewOf(camera(0, 0, 1)) << u"project_not_bound"_qs;
    QTest::newRow("backup unbound") << u"unbound"_qs << backup << absolute << u"project_not_bound"_qs;

    QTest::newRow("rename blank") << u"bound"_qs << rename << QVariantMap { { u"name"_qs, u" \t"_qs } }
                                  << u"invalid_project_name"_qs;
    QTest::newRow("rename 120") << u"bound"_qs << rename << QVariantMap { { u"name"_qs, QString(120, u'名') } }
                                << QString();
    // A name goes on one line into the title, the recent list and the file:
    // control characters and half a surrogate pair are refused as in every
    // other name.
    const QList<std::pair<const char *, QString>> unsafe { { "line break", u"工程\n二"_qs },
        { "U+0001", u"工程\u0001"_qs }, { "escape", u"工程\u001b[31m"_qs }, { "delete", u"工程\u007f"_qs },
        { "U+0085", u"工\u0085程"_qs }, { "lone high surrogate", u"工程"_qs + QChar(0xD800) },
        { "lone low surrogate", QChar(0xDC00) + u"工程"_qs } };
    // Each of the seven texts is tried with rename on a bound document and with create on an
    // unbound one, which makes 14 rows.
    for (const auto &[what, text] : unsafe) {
        QTest::addRow("rename with %s", what)
            << u"bound"_qs << rename << QVariantMap { { u"name"_qs, text } } << u"invalid_project_name"_qs;
        QTest::addRow("create with %s", what)
            << u"unbound"_qs << create << QVariantMap { { u"name"_qs, text } } << u"invalid_project_name"_qs;
    }
    // U+1F30A takes two UTF-16 units, D83C and DF0A. A complete pair is accepted, unlike the
    // single halves above.
    QTest::newRow("rename with a character beyond the basic plane")
        << u"bound"_qs << rename << QVariantMap { { u"name"_qs, u"工程 \U0001F30A"_qs } } << QString();
    QTest::newRow("camera with a fourth key") << u"bound"_qs << view << viewOf(fourKeys) << u"invalid_project_view"_qs;
    QTest::newRow("camera without zoom") << u"bound"_qs << view
                                         << viewOf({ { u"longitude"_qs, 1 }, { u"latitude"_qs, 2 } })
                                         << u"invalid_project_view"_qs;
    QTest::newRow("zoom 30.5") << u"bound"_qs << view << viewOf(camera(0, 0, 30.5)) << u"invalid_project_view"_qs;
    QTest::newRow("latitude -90.01") << u"bound"_qs << view << viewOf(camera(0, -90.01, 3))
                                     << u"invalid_project_view"_qs;
    QTest::newRow("NaN longitude") << u"bound"_qs << view << viewOf(camera(nan, 0, 3)) << u"invalid_project_view"_qs;
    // The limits themselves are allowed. This row takes longitude 180, latitude 90 and zoom 0, the
    // next one longitude -180, latitude -90 and zoom 30.
    QTest::newRow("zoom 0, longitude 180") << u"bound"_qs << view << viewOf(camera(180, 90, 0)) << QString();
    QTest::newRow("zoom 30, longitude -180") << u"bound"_qs << view << viewOf(camera(-180, -90, 30)) << QString();
    QTest::newRow("backup to a relative path")
        << u"bound"_qs << backup << QVariantMap { { u"path"_qs, u"b"_qs } } << u"local_project_path_required"_qs;

    // The rows with "saving" run while a save is queued. Commands that would replace or copy the
    // project are refused, while rename and view are accepted as further changes to be saved.
    QTest::newRow("open while saving") << u"saving"_qs << open << absolute << u"project_save_pending"_qs;
    QTest::newRow("create while saving") << u"saving"_qs << create << QVariantMap() << u"project_save_pending"_qs;
    QTest::newRow("restore while saving")
        << u"saving"_qs << u"spatial.project.restore"_qs << QVariantMap() << u"project_save_pending"_qs;
    QTest::newRow("backup while saving") << u"saving"_qs << backup << absolute << u"project_save_pending"_qs;
    QTest::newRow("cancel a save") << u"saving"_qs << u"spatial.project.cancel"_qs << QVariantMap()
                                   << u"project_task_not_cancelable"_qs;
    // A source command gets a different code from the project commands: "project_busy" and not
    // "project_save_pending".
    QTest::newRow("source load while saving")
        << u"saving"_qs << u"spatial.source.load"_qs << QVariantMap() << u"project_busy"_qs;
    QTest::newRow("rename while saving") << u"saving"_qs << rename << QVariantMap { { u"name"_qs, u"B"_qs } }
                                         << QString();
    QTest::newRow("view while saving") << u"saving"_qs << view << viewOf(camera(1, 2, 3)) << QString();

    QTest::newRow("open while a source loads") << u"sourceLoad"_qs << open << absolute << u"project_save_pending"_qs;
    QTest::newRow("backup while a source loads")
        << u"sourceLoad"_qs << backup << absolute << u"project_save_pending"_qs;

    QTest::newRow("open during a file command") << u"fileOperation"_qs << open << absolute << u"file_operation_busy"_qs;
    QTest::newRow("restore during a file command")
        << u"fileOperation"_qs << u"spatial.project.restore"_qs << QVariantMap() << u"file_operation_busy"_qs;
    QTest::newRow("backup during a file command")
        << u"fileOperation"_qs << backup << absolute << u"file_operation_busy"_qs;
    // A rename passes during a file command, whereas open, restore and backup are refused.
    QTest::newRow("rename during a file command")
        << u"fileOperation"_qs << rename << QVariantMap { { u"name"_qs, u"C"_qs } } << QString();
}

// Brings a document into the state of the row, runs one command and compares. A refusal must leave
// the whole project state and the revision as they were; for an accepted row just the answer is
// checked.
void ProjectCommandsTest::refusalsChangeNothing()
{
    QFETCH(QString, setup);
    QFETCH(QString, name);
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, expected);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // Declared after the document and so destroyed before it. A check that fails on the way opens
    // the gate before the document goes.
    std::unique_ptr<ProjectThreadHold> hold;
    if (setup == u"unbound"_qs) {
        // The refused cancel turns the temporary document into one that has a project state but no
        // project.
        run(document, u"spatial.project.cancel"_qs);
    } else {
        QVERIFY(bindNewProject(document, homeFile(u"bound.tessary"_qs)));
    }
    if (setup == u"saving"_qs) {
        // The thread is held only after binding, which needs it, and before the edit, so that the
        // save started by the edit stays queued for the whole command.
        hold = std::make_unique<ProjectThreadHold>();
        QVERIFY(edit(document));
        QCOMPARE(stateOf(document, "operation"), QVariant(u"save"_qs));
    } else if (setup == u"sourceLoad"_qs) {
        // An entry in the source state is enough to look like a running load; no source is read.
        access.sourceState().job = { { u"busy"_qs, true }, { u"kind"_qs, u"load"_qs }, { u"id"_qs, u"job-1"_qs } };
    } else if (setup == u"fileOperation"_qs) {
        document.beginFileOperation();
    }
    // Taken after the setup, so that the changes made by the setup itself do not count against the
    // command.
    const QVariantMap before = document.projectState();
    const quint64 revision = document.revision();

    const QVariantMap result = run(document, name, arguments);
    if (expected.isEmpty()) {
        QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(errorOf(result)));
    } else {
        QCOMPARE(errorOf(result), expected);
        QCOMPARE(document.projectState(), before);
        QCOMPARE(document.revision(), revision);
    }

    // Undoes each setup without asking which one ran: an empty hold, an idle job and an unmatched
    // endFileOperation do no harm. The wait then lets accepted work finish before the document is
    // destroyed.
    hold.reset();
    access.sourceState().job = { { u"busy"_qs, false } };
    document.endFileOperation();
    QVERIFY(waitIdle(document));
}

// Opens three paths from a bound document: its own file as a URL, the same name in other letter
// case, and a second project. Only the last one changes the binding.
void ProjectCommandsTest::openByUrlAndTheBoundPath()
{
    const QString first = homeFile(u"first.tessary"_qs);
    const QString second = homeFile(u"second.tessary"_qs);
    {
        // Destroyed at the end of the block, which frees the second project for the document
        // below.
        SpatialDocument other;
        QVERIFY(bindNewProject(other, second, u"第二个"_qs));
    }
    SpatialDocument document;
    QVERIFY(bindNewProject(document, first));
    const quint64 revision = document.revision();

    // The bound file again, as a file URL: nothing starts, nothing is said.
    ProjectLog log(document);
    QVERIFY(run(document, u"spatial.project.open"_qs, { { u"path"_qs, QUrl::fromLocalFile(first).toString() } })
                .value(u"ok"_qs)
                .toBool());
    QCOMPARE(stateOf(document, "busy"), QVariant(false));
    QVERIFY(!log.names.contains(u"state"_qs) && !log.names.contains(u"opened"_qs));
    // The command was accepted and so still raises the revision by one, although no task started.
    QCOMPARE(document.revision(), revision + 1);

    // Another spelling of the name is another path.
    const QString shouted = homeFile(u"FIRST.tessary"_qs);
    // The path does not match the bound one exactly, so an open does start. It ends with an error,
    // and the document keeps the first project.
    QVERIFY(run(document, u"spatial.project.open"_qs, { { u"path"_qs, shouted } }).value(u"ok"_qs).toBool());
    QCOMPARE(stateOf(document, "operation"), QVariant(u"open"_qs));
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(u"project_not_found"_qs));
    QCOMPARE(stateOf(document, "path"), QVariant(first));

    QVERIFY(run(document, u"spatial.project.open"_qs, { { u"path"_qs, QUrl::fromLocalFile(second).toString() } })
                .value(u"ok"_qs)
                .toBool());
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QCOMPARE(stateOf(document, "path"), QVariant(second));
    QCOMPARE(stateOf(document, "name"), QVariant(u"第二个"_qs));
    // The first project is free again.
    ProjectResult reopened = openProjectStore(first, nullptr);
    QCOMPARE(reopened.error, QString());
}

// The attachments an open had to restore under other names reach the
// document's project state, until the next task starts.
void ProjectCommandsTest::openTellsOfRenamedAttachments()
{
    const QString path = homeFile(u"renamed.tessary"_qs);
    {
        SpatialDocument other;
        QVERIFY(bindNewProject(other, path));
    }
    const QVariantList renamed { QVariantMap {
        { u"archivedPath"_qs, u"e/a:b.txt"_qs }, { u"path"_qs, u"/files/attachments/p/e/a_b.txt"_qs } } };
    // The archiver is shared by the whole process and refers to the local list by reference. It
    // therefore has to be removed before this function can return.
    ProjectServices::setAttachmentArchiver([&renamed](const QString &, const QString &, bool restore, const QString &,
                                               const std::function<bool()> &, QVariantList *names) {
        // Only a restoring call that asks for the names gets the list. The empty return value
        // stands for no error, as the check of the state below confirms.
        if (restore && names)
            *names = renamed;
        return QString();
    });
    SpatialDocument document;
    // The outcome is kept in a variable and not checked on the spot: a failing check would return
    // and leave the archiver installed for the following tests.
    const bool opened = run(document, u"spatial.project.open"_qs, { { u"path"_qs, path } }).value(u"ok"_qs).toBool()
        && waitIdle(document);
    ProjectServices::setAttachmentArchiver({});
    QVERIFY(opened);
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QCOMPARE(stateOf(document, "renamedAttachments"), QVariant(renamed));
    // The edit starts a save, and with this next task the entry about renamed attachments leaves
    // the state.
    QVERIFY(edit(document));
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "operation"), QVariant(u"save"_qs));
    QVERIFY(!document.projectState().contains(u"renamedAttachments"_qs));
}

void ProjectCommandsTest::editsDuringASaveCoalesce()
{
    SpatialDocument document;
    QVERIFY(bindNewProject(document, homeFile(u"p.tessary"_qs)));
    ProjectLog log(document);

    // The first edit on a saved project starts a save at once; the edits
    // that follow while it runs only count.
    QVERIFY(edit(document));
    // The edit returned with its save already under way, so the two edits that follow fall into
    // the time of that save.
    QCOMPARE(stateOf(document, "busy"), QVariant(true));
    QCOMPARE(stateOf(document, "operation"), QVariant(u"save"_qs));
    QVERIFY(edit(document));
    QVERIFY(edit(document));
    QCOMPARE(log.savesStarted(), 1);
    QCOMPARE(stateOf(document, "dirty"), QVariant(true));

    QVERIFY(waitIdle(document));
    // Exactly one follow-up save wrote the later edits.
    QCOMPARE(log.savesStarted(), 2);
    bool dirtyAfterFirst = false;
    // Looks for the first change from busy to idle, which is the end of the first save, and takes
    // the dirty flag announced with it. The loop starts at 1 because it compares each state with
    // the one before.
    for (qsizetype i = 1; i < log.states.size(); ++i) {
        if (log.states.at(i - 1).value(u"busy"_qs).toBool() && !log.states.at(i).value(u"busy"_qs).toBool()) {
            dirtyAfterFirst = log.states.at(i).value(u"dirty"_qs).toBool();
            break;
        }
    }
    QVERIFY2(dirtyAfterFirst, "the document changed during the first save must stay dirty");
    const QVariantMap state = document.projectState();
    QCOMPARE(state.value(u"dirty"_qs), QVariant(false));
    QCOMPARE(state.value(u"error"_qs), QVariant(QString()));
    // No edit came after the second save had started, so the saved revision has caught up with the
    // document.
    QCOMPARE(state.value(u"savedRevision"_qs).toULongLong(), document.revision());

    const QString path = state.value(u"path"_qs).toString();
    SqliteDatabase db = openSqlite(path, false);
    SqliteStatement groups = prepareStatement(db.get(), u"SELECT count(*) FROM groups"_qs);
    QVERIFY(stepStatement(groups.get()));
    // Counts in the file itself: the group of the new project and one for each of the three edits
    // make 4.
    QCOMPARE(columnInt64(groups.get(), 0), 4);
}

void ProjectCommandsTest::commandsWhileASaveRuns()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    QVERIFY(bindNewProject(document, homeFile(u"p.tessary"_qs)));
    const QString path = stateOf(document, "path").toString();
    ProjectThreadHold hold;
    // Read before the edit, so it is out of date as soon as the edit has raised the revision.
    const qlonglong stale = qlonglong(document.revision());
    QVERIFY(edit(document));
    // Taken after the edit. A refused command must leave this count alone, since a counted change
    // would cause a save with nothing new in it.
    const qint64 counted = access.projectBinding().changeCount;

    // A caller that has not seen the edit is refused and counts nothing.
    const QVariantMap conflict = run(document, u"spatial.group.create"_qs, { { u"name"_qs, u"旧"_qs } }, stale);
    QCOMPARE(errorOf(conflict), u"revision_conflict"_qs);
    QCOMPARE(access.projectBinding().changeCount, counted);
    // Edits go on while a save runs.
    const QVariantMap current
        = run(document, u"spatial.group.create"_qs, { { u"name"_qs, u"新"_qs } }, qlonglong(document.revision()));
    QVERIFY(current.value(u"ok"_qs).toBool());
    QCOMPARE(access.projectBinding().changeCount, counted + 1);
    // The new name shows at once, while the running operation is still the save that started
    // before it.
    QVERIFY(run(document, u"spatial.project.rename"_qs, { { u"name"_qs, u"改名"_qs } }).value(u"ok"_qs).toBool());
    QCOMPARE(stateOf(document, "name"), QVariant(u"改名"_qs));
    QCOMPARE(stateOf(document, "operation"), QVariant(u"save"_qs));

    // The save cannot end while the thread is held, so the gate has to open before the wait.
    hold.release();
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "dirty"), QVariant(false));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    // The rename came after the first save had started, so its arrival in the file shows that a
    // further save followed.
    QCOMPARE(storedName(path), u"改名"_qs);
}

// Provokes a save conflict by changing the file behind the document's back, then follows the ways
// out: giving up, saving again, and saving after the file has been put right.
void ProjectCommandsTest::failedSaveWaitsForTheUser()
{
    SpatialDocument document;
    QVERIFY(bindNewProject(document, homeFile(u"p.tessary"_qs)));
    const QString path = stateOf(document, "path").toString();
    // Kept for later, when the file gets this revision back so that saving can succeed again.
    const qint64 saved = stateOf(document, "savedRevision").toLongLong();
    // Another writer moved the file on: the next save must not overwrite it.
    execSql(openSqlite(path, true).get(), u"UPDATE project SET revision = revision + 100"_qs);

    QVERIFY(edit(document));
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(u"project_revision_conflict"_qs));
    QCOMPARE(stateOf(document, "dirty"), QVariant(true));
    QCOMPARE(stateOf(document, "savedRevision").toLongLong(), saved);

    // Further edits only count, and closing neither saves nor lets go.
    QVERIFY(edit(document));
    QCOMPARE(stateOf(document, "busy"), QVariant(false));
    // Asking to close starts a save where one is due, but after a failure it must not; the check
    // that follows sees that the document has stayed idle.
    QVERIFY(!document.projectCanClose());
    QCOMPARE(stateOf(document, "busy"), QVariant(false));

    // The user may give the unsaved changes up; the file keeps what it had.
    document.discardUnsavedProject();
    QVERIFY(document.projectCanClose());

    // An explicit save clears the error at once and tries again; a new
    // failure holds the close again.
    QSignalSpy stateChanged(&document, &SpatialDocument::projectStateChanged);
    // Seen on the state change itself: a save that fails at once may begin
    // and end between two looks at the state.
    bool saveBegan = false;
    // The connection ends with this object. It is declared after the flag that the slot writes to,
    // so it is destroyed before the flag.
    QObject watch;
    connect(&document, &SpatialDocument::projectStateChanged, &watch,
        [&] { saveBegan = saveBegan || stateOf(document, "busy").toBool(); });
    QVERIFY(run(document, u"spatial.project.save"_qs).value(u"ok"_qs).toBool());
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    // The command has cleared the error, but the save has not begun yet.
    QCOMPARE(stateOf(document, "busy"), QVariant(false));
    QVERIFY(stateChanged.count() >= 1);
    // Waits for the beginning first. The document is still idle at this point, so waitIdle alone
    // could return before the save had run.
    QVERIFY(QTest::qWaitFor([&] { return saveBegan; }, 30000));
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(u"project_revision_conflict"_qs));
    QVERIFY(!document.projectCanClose());

    // Once the file is back, a view change saves and clears the error.
    execSql(openSqlite(path, true).get(), u"UPDATE project SET revision = %1"_qs.arg(saved));
    const QVariantMap view { { u"camera"_qs, camera(116.4, 39.9, 11) }, { u"imagery"_qs, false } };
    // Set back, as the earlier save left it true and the next wait would otherwise end at once.
    saveBegan = false;
    QVERIFY(run(document, u"spatial.project.view"_qs, view).value(u"ok"_qs).toBool());
    QCOMPARE(stateOf(document, "dirty"), QVariant(true));
    QVERIFY(QTest::qWaitFor([&] { return saveBegan; }, 30000));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QCOMPARE(stateOf(document, "dirty"), QVariant(false));
    QCOMPARE(document.projectView(), view);
    QCOMPARE(storedSettings(path).value(u"view"_qs).toMap(), view);
    QVERIFY(document.projectCanClose());

    // Giving up does nothing while no failed save holds the close.
    ProjectThreadHold hold;
    // This save is queued and has not failed, so there is nothing to give up: the discard has no
    // effect, and closing waits until the change is written.
    QVERIFY(edit(document));
    document.discardUnsavedProject();
    QVERIFY(!document.projectCanClose());
    hold.release();
    QVERIFY(QTest::qWaitFor([&] { return document.projectCanClose(); }, 30000));
}

// Runs backups one after another on the same document: a good one, one whose target exists, one
// with an edit meanwhile and a cancelled one, then a cancelled open. backupPath must name the last
// good copy throughout.
void ProjectCommandsTest::backupAndCancel()
{
    SpatialDocument document;
    QVERIFY(bindNewProject(document, homeFile(u"p.tessary"_qs), u"源工程"_qs));
    const QString path = stateOf(document, "path").toString();

    const QString target = homeFile(u"copies/backup.tessary"_qs);
    // The folder has to exist beforehand: a backup into a missing folder is refused, as
    // backupRefusals shows.
    QVERIFY(QDir(home->path()).mkdir(u"copies"_qs));
    QVERIFY(run(document, u"spatial.project.backup"_qs, { { u"path"_qs, target } }).value(u"ok"_qs).toBool());
    QCOMPARE(stateOf(document, "operation"), QVariant(u"backup"_qs));
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QCOMPARE(stateOf(document, "backupPath"), QVariant(target));
    QCOMPARE(stateOf(document, "progress"), QVariant(100));
    {
        // Opens the copy as a project of its own, which checks more than the presence of the file:
        // it has to carry the name and the group of the original.
        ProjectResult copy = openProjectStore(target, nullptr);
        QCOMPARE(copy.error, QString());
        QCOMPARE(copy.name, u"源工程"_qs);
        QCOMPARE(copy.groupIds, QStringList { u"group-1"_qs });
    }

    // An existing target is refused by the worker; the last backup stays.
    QVERIFY(run(document, u"spatial.project.backup"_qs, { { u"path"_qs, target } }).value(u"ok"_qs).toBool());
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(u"backup_requires_new_path"_qs));
    QCOMPARE(stateOf(document, "backupPath"), QVariant(target));

    // A failed backup does not hold automatic saving back.
    QVERIFY(edit(document));
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "dirty"), QVariant(false));
    {
        // Keeps the failing backup in the queue until the edit has been made. Leaving the block
        // releases it, so the backup fails first and the waiting edit is saved afterwards.
        ProjectThreadHold hold;
        QVERIFY(run(document, u"spatial.project.backup"_qs, { { u"path"_qs, target } }).value(u"ok"_qs).toBool());
        QVERIFY(edit(document));
    }
    QVERIFY(waitIdle(document));
    // "save" as the last operation and an empty error show that the save came after the backup and
    // cleared its error.
    QCOMPARE(stateOf(document, "operation"), QVariant(u"save"_qs));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QCOMPARE(stateOf(document, "dirty"), QVariant(false));

    // Edits made during a backup are saved once it ends.
    const QString second = homeFile(u"copies/second.tessary"_qs);
    {
        ProjectThreadHold hold;
        QVERIFY(run(document, u"spatial.project.backup"_qs, { { u"path"_qs, second } }).value(u"ok"_qs).toBool());
        QVERIFY(edit(document));
        // Unlike an edit on an idle document, this one starts no save while the backup is under
        // way. The change is counted as dirty and waits.
        QCOMPARE(stateOf(document, "operation"), QVariant(u"backup"_qs));
        QCOMPARE(stateOf(document, "dirty"), QVariant(true));
    }
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "backupPath"), QVariant(second));
    QCOMPARE(stateOf(document, "dirty"), QVariant(false));
    QCOMPARE(stateOf(document, "operation"), QVariant(u"save"_qs));

    // A cancelled backup leaves no target and the last backup path.
    const QString third = homeFile(u"copies/third.tessary"_qs);
    {
        // With the thread held, the cancel reaches the backup before it has run, which makes the
        // outcome certain.
        ProjectThreadHold hold;
        QVERIFY(run(document, u"spatial.project.backup"_qs, { { u"path"_qs, third } }).value(u"ok"_qs).toBool());
        QVERIFY(run(document, u"spatial.project.cancel"_qs).value(u"ok"_qs).toBool());
    }
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(u"canceled"_qs));
    QCOMPARE(stateOf(document, "backupPath"), QVariant(second));
    QVERIFY(!QFile::exists(third));

    // A cancelled open keeps the binding and the content.
    const QString other = writeProject(homeFile(u"other.tessary"_qs), smallProject({}));
    // Remembered to show that a cancelled open leaves the rows alone.
    const QStringList rows = rowNames(document.rows());
    {
        ProjectThreadHold hold;
        QVERIFY(run(document, u"spatial.project.open"_qs, { { u"path"_qs, other } }).value(u"ok"_qs).toBool());
        // While an open is waiting, an edit is refused, because the content is about to be
        // replaced. During a save or a backup the same edit would be accepted.
        QCOMPARE(errorOf(run(document, u"spatial.group.create"_qs, { { u"name"_qs, u"x"_qs } })), u"project_busy"_qs);
        QVERIFY(run(document, u"spatial.project.cancel"_qs).value(u"ok"_qs).toBool());
    }
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(u"canceled"_qs));
    QCOMPARE(stateOf(document, "path"), QVariant(path));
    QCOMPARE(rowNames(document.rows()), rows);
    // The cancelled open has ended, so a second cancel finds no task.
    QCOMPARE(errorOf(run(document, u"spatial.project.cancel"_qs)), u"project_task_not_cancelable"_qs);
}

// Backups the worker refuses, each with the code that says why, leaving
// nothing of the backup behind: a name that is the journal of the open
// project (SQLite would delete such a file as a stale journal of the project
// at its next save), a name another program took while the copy was made,
// and a folder that takes no file. The project saves on.
void ProjectCommandsTest::backupRefusals_data()
{
    QTest::addColumn<QString>("target"); // below the home; "<project>" is the open project's path
    QTest::addColumn<QString>("error"); // the code; a detail follows it when it ends in ":"
    // The trailing colon makes the test look for this beginning and for both paths in the detail.
    // A code without it must match exactly.
    QTest::newRow("journal of the open project") << u"<project>-journal"_qs << u"project_backup_publish_failed:"_qs;
    QTest::newRow("journal of the open project, other letter case")
        << u"<project>-JOURNAL"_qs << u"project_backup_publish_failed:"_qs;
    QTest::newRow("log of the open project, other letter case")
        << u"<project>-Wal"_qs << u"project_backup_publish_failed:"_qs;
    QTest::newRow("name taken meanwhile") << u"copies/late.tessary"_qs << u"project_backup_publish_failed"_qs;
    QTest::newRow("missing folder") << u"none/b.tessary"_qs << u"backup_directory_not_writable"_qs;
    QTest::newRow("a file where the folder is") << u"notes.txt/b.tessary"_qs << u"backup_directory_not_writable"_qs;
}

// Runs one refused backup and compares the folders before and after it, then checks that the
// project can still save.
void ProjectCommandsTest::backupRefusals()
{
    QFETCH(QString, target);
    QFETCH(QString, error);
    SpatialDocument document;
    QVERIFY(bindNewProject(document, homeFile(u"p.tessary"_qs), u"源工程"_qs));
    const QString path = stateOf(document, "path").toString();
    QVERIFY(QDir(home->path()).mkdir(u"copies"_qs));
    QFile notes(homeFile(u"notes.txt"_qs));
    // Puts an ordinary file where one of the rows expects a folder.
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("mine") == 4);
    notes.close();
    // The marker "<project>" has 9 characters, so mid(9) leaves the ending: "<project>-journal"
    // becomes the project's path followed by "-journal". Other targets are taken as names below
    // the home.
    target = target.startsWith(u"<project>"_qs) ? path + target.mid(9) : homeFile(target);
    QVERIFY(!QFileInfo::exists(target));
    // Includes hidden files, so that a temporary file left behind would show up in the comparison
    // below.
    const QStringList before = QDir(home->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // Another program writes its own file under the name right before the
    // backup would publish there.
    tessary::setPublicationPause([](const QString &at) {
        // The hook gets the path about to be published and acts for this one name. NewOnly makes
        // the write fail if the file exists already, so it cannot replace anything.
        if (at.endsWith(u"late.tessary"_qs)) {
            QFile theirs(at);
            if (theirs.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                theirs.write("theirs");
        }
    });
    // The hook is shared by the whole process, so the command and the wait are finished and the
    // hook removed before the first check that could return.
    const QVariantMap started = run(document, u"spatial.project.backup"_qs, { { u"path"_qs, target } });
    const bool idle = waitIdle(document);
    tessary::setPublicationPause({});
    QVERIFY(started.value(u"ok"_qs).toBool());
    QVERIFY(idle);
    const QString answer = stateOf(document, "error").toString();
    if (error.endsWith(u':')) {
        // The detail names the name and the database it belongs to.
        QVERIFY2(answer.startsWith(error) && answer.contains(target) && answer.contains(path), qPrintable(answer));
    } else {
        QCOMPARE(answer, error);
    }
    QVERIFY(stateOf(document, "backupPath").toString().isEmpty());
    // In this row a file does exist under the target name, but it has to be the other program's,
    // with its content unchanged.
    if (target.endsWith(u"late.tessary"_qs)) {
        QFile theirs(target);
        QVERIFY(theirs.open(QIODevice::ReadOnly));
        QCOMPARE(theirs.readAll(), QByteArray("theirs"));
    } else {
        QVERIFY(!QFileInfo::exists(target));
    }
    // Nothing of the backup stays beside the project or in copies/; the
    // copy's reading connection leaves the project its log.
    QStringList left = QDir(home->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Removing a name that is not in the list does nothing, so the comparison holds whether or not
    // SQLite has left these two files.
    left.removeOne(u"p.tessary-wal"_qs);
    left.removeOne(u"p.tessary-shm"_qs);
    QCOMPARE(left, before);
    QCOMPARE(QDir(homeFile(u"copies"_qs)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        target.endsWith(u"late.tessary"_qs) ? QStringList { u"late.tessary"_qs } : QStringList());

    // The project saves on, and its file holds the saved change.
    QVERIFY(edit(document));
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QCOMPARE(stateOf(document, "dirty"), QVariant(false));
    QVERIFY(!QFileInfo::exists(target) || target.endsWith(u"late.tessary"_qs));
}

// Fills a document with content, a selection, a tool, clipboards and history, then opens a project
// over it. Each of these must give way to what the file holds or to its default.
void ProjectCommandsTest::openAdoptsTheProject()
{
    const QString path = writeProject(homeFile(u"dms.tessary"_qs),
        smallProject({ { u"selectedId"_qs, u"feature-gone"_qs }, { u"coordinateDisplay"_qs, u"EPSG:4326"_qs },
            { u"coordinateFormat"_qs, u"dms"_qs }, { u"coordinatePolicy"_qs, u"strict"_qs },
            { u"view"_qs, QVariantMap { { u"camera"_qs, camera(10, 20, 8) }, { u"imagery"_qs, false } } } }));

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString group = access.addGroup(u"旧组"_qs);
    const QString layer = access.addLayer(group, u"旧层"_qs, 1);
    const QString feature = access.addFeature(layer, u"旧要素"_qs, { { 1, 1 } });
    access.selectFeatures({ feature });
    access.setActiveTool(u"select"_qs);
    access.setClipboard({ *document.lookupNode(feature) });
    access.setLayerClipboard({ *document.lookupNode(layer) });
    const qint64 generation = access.clipboardGeneration();
    // A low revision of its own, so that the 500 expected after the open can be recognised as the
    // one from the file.
    access.setRevision(10);
    // History with an entry to undo and one to redo.
    for (const QString &name : { u"组甲"_qs, u"组乙"_qs })
        QVERIFY(run(document, u"spatial.node.rename"_qs, { { u"id"_qs, group }, { u"name"_qs, name } })
                    .value(u"ok"_qs)
                    .toBool());
    // Two renames and one undo leave one entry on either side of the history, so the checks below
    // can see both sides emptied.
    const QVariantMap undone = run(document, u"spatial.history.undo"_qs);
    QVERIFY2(undone.value(u"ok"_qs).toBool(), qPrintable(errorOf(undone)));
    QCOMPARE(document.editState().value(u"redoCount"_qs).toLongLong(), 1);
    QSignalSpy opened(&document, &SpatialDocument::projectOpened);

    QVERIFY(run(document, u"spatial.project.open"_qs, { { u"path"_qs, path } }).value(u"ok"_qs).toBool());
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(rowNames(document.rows()),
        (QStringList { u"group-1:0"_qs, u"layer-2:1"_qs, u"feature-3:2"_qs, u"group-4:0"_qs }));
    // A stored selection that names no node falls back to the first layer.
    QCOMPARE(document.selectedId(), u"layer-2"_qs);
    QVERIFY(document.selectedFeatureIds().isEmpty());
    QCOMPARE(document.activeTool(), u"pan"_qs);
    QVERIFY(!document.canPasteFeatures());
    QCOMPARE(access.layerClipboardSize(), 0);
    // The generation has to move on even though the clipboard is now empty, so that what was noted
    // under the earlier number no longer matches.
    QVERIFY(access.clipboardGeneration() > generation);
    // Nothing of the previous content can come back.
    QCOMPARE(document.editState().value(u"undoCount"_qs).toLongLong(), 0);
    QCOMPARE(document.editState().value(u"redoCount"_qs).toLongLong(), 0);
    QVERIFY(!run(document, u"spatial.history.redo"_qs).value(u"ok"_qs).toBool());
    QCOMPARE(rowNames(document.rows()).size(), 4);
    QCOMPARE(document.revision(), 500u);
    QCOMPARE(document.idCounterValue(), 50);
    QCOMPARE(document.coordinateDisplay(), u"EPSG:4326"_qs);
    QCOMPARE(document.coordinateFormat(), u"dms"_qs);
    // The file stores the policy "strict", which the document reports as not approximate. The save
    // further down writes both forms.
    QVERIFY(!document.coordinateApproximate());
    QCOMPARE(document.projectView().value(u"camera"_qs).toMap(), camera(10, 20, 8));
    // The features are in the spatial index again.
    const QList<SpatialNode> found = document.query(QRectF(9, 19, 2, 2), {}, false, false);
    QCOMPARE(nodeNames(found), QStringList { u"feature-3"_qs });

    // The next save writes the coordinate settings as the document has them.
    QVERIFY(edit(document));
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    const QVariantMap settings = storedSettings(path);
    QCOMPARE(settings.value(u"coordinatePolicy"_qs), QVariant(u"strict"_qs));
    QCOMPARE(settings.value(u"coordinateApproximate"_qs), QVariant(false));
    QCOMPARE(settings.value(u"coordinateFormat"_qs), QVariant(u"dms"_qs));
    QCOMPARE(settings.value(u"selectedId"_qs).toString(), document.selectedId());
    QCOMPARE(stateOf(document, "savedRevision").toULongLong(), document.revision());

    // An empty first group is selected itself.
    ProjectSnapshot emptyFirst = smallProject({ { u"selectedId"_qs, u"nothing"_qs } });
    // Puts group-4, which has no layers, before group-1. With no usable stored selection the group
    // itself is then chosen, and not the first layer of the next group.
    emptyFirst.groupIds = { u"group-4"_qs, u"group-1"_qs };
    const QString second = writeProject(homeFile(u"empty-first.tessary"_qs), emptyFirst);
    QVERIFY(run(document, u"spatial.project.open"_qs, { { u"path"_qs, second } }).value(u"ok"_qs).toBool());
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QCOMPARE(document.selectedId(), u"group-4"_qs);
    // This file names no coordinate settings, so the strict policy and the "dms" format of the
    // project before must not carry over.
    QVERIFY(document.coordinateApproximate());
    QCOMPARE(document.coordinateFormat(), u"decimal"_qs);
    QVERIFY(document.projectView().isEmpty());
}

void ProjectCommandsTest::unusableCoordinateSettingsKeepTheBinding_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("expected");
    // Each row spoils one setting. The expected text joins a common beginning with the code for
    // that setting.
    QTest::newRow("format") << QVariantMap { { u"coordinateFormat"_qs, u"degrees"_qs } }
                            << u"project_coordinates:invalid_coordinate_format"_qs;
    QTest::newRow("policy") << QVariantMap { { u"coordinatePolicy"_qs, u"loose"_qs } }
                            << u"project_coordinates:invalid_coordinate_policy"_qs;
    QTest::newRow("display") << QVariantMap { { u"coordinateDisplay"_qs, u"EPSG:999999"_qs } }
                             << u"project_coordinates:unsupported_crs"_qs;
}

// The file can be read, but its settings cannot be used. The open must therefore fail before
// anything of the current project is given up: path, rows and the ability to save stay.
void ProjectCommandsTest::unusableCoordinateSettingsKeepTheBinding()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QString, expected);
    const QString broken = writeProject(homeFile(u"broken.tessary"_qs), smallProject(settings));

    SpatialDocument document;
    QVERIFY(bindNewProject(document, homeFile(u"p.tessary"_qs)));
    const QString path = stateOf(document, "path").toString();
    const QStringList rows = rowNames(document.rows());
    QSignalSpy opened(&document, &SpatialDocument::projectOpened);

    QVERIFY(run(document, u"spatial.project.open"_qs, { { u"path"_qs, broken } }).value(u"ok"_qs).toBool());
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(expected));
    QCOMPARE(stateOf(document, "path"), QVariant(path));
    QCOMPARE(rowNames(document.rows()), rows);
    QCOMPARE(opened.count(), 0);
    // The refused project was let go again.
    QCOMPARE(openProjectStore(broken, nullptr).error, QString());

    // The bound project goes on saving.
    QVERIFY(edit(document));
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QCOMPARE(stateOf(document, "dirty"), QVariant(false));
}

void ProjectCommandsTest::renameKeepsTheRecentPlace()
{
    SpatialDocument first;
    QVERIFY(bindNewProject(first, homeFile(u"a.tessary"_qs), u"甲"_qs));
    SpatialDocument second;
    // Bound after the first, so its project is the last one and heads the recent list.
    QVERIFY(bindNewProject(second, homeFile(u"b.tessary"_qs), u"乙"_qs));
    const QString last = lastProjectPath();
    QCOMPARE(last, homeFile(u"b.tessary"_qs));

    QVERIFY(run(first, u"spatial.project.rename"_qs, { { u"name"_qs, u"  甲改  "_qs } }).value(u"ok"_qs).toBool());
    QCOMPARE(stateOf(first, "name"), QVariant(u"甲改"_qs));
    // The rename is counted at once but written later. The test therefore waits for the dirty flag
    // to clear before it waits for idleness, which might already hold before the save begins.
    QCOMPARE(stateOf(first, "dirty"), QVariant(true));
    QVERIFY(QTest::qWaitFor([&] { return !stateOf(first, "dirty").toBool(); }, 30000));
    QVERIFY(waitIdle(first));

    const QVariantList recent = first.recentProjects();
    QCOMPARE(recent.size(), 2);
    // The renamed project stays second in the list and its entry takes the new name. A rename does
    // not count as using the project again.
    QCOMPARE(recent.at(0).toMap().value(u"name"_qs), QVariant(u"乙"_qs));
    QCOMPARE(recent.at(0).toMap().value(u"current"_qs), QVariant(false));
    QCOMPARE(recent.at(1).toMap().value(u"name"_qs), QVariant(u"甲改"_qs));
    QCOMPARE(recent.at(1).toMap().value(u"current"_qs), QVariant(true));
    QCOMPARE(lastProjectPath(), last);
    QCOMPARE(storedName(homeFile(u"a.tessary"_qs)), u"甲改"_qs);

    // Activating a tab makes its project the last one.
    QVERIFY(run(first, u"spatial.project.activate"_qs).value(u"ok"_qs).toBool());
    QCOMPARE(lastProjectPath(), homeFile(u"a.tessary"_qs));
    QCOMPARE(first.recentProjects().value(0).toMap().value(u"name"_qs), QVariant(u"甲改"_qs));
}

// Adds a layer that reads from an outside cache and saves. Afterwards the layer must read from its
// own table inside the project file.
void ProjectCommandsTest::savedSourceLayerReadsFromTheProject()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    QVERIFY(bindNewProject(document, homeFile(u"p.tessary"_qs)));
    const QString path = stateOf(document, "path").toString();

    auto source = std::make_shared<SpatialSource>();
    source->key = u"roads-line"_qs;
    source->path = u"/data/roads.shp"_qs;
    source->databasePath = makeSourceCache(home->filePath(u"roads.sqlite"_qs), 3);
    source->name = u"roads"_qs;
    source->type = 3;
    source->count = 3;
    source->extent = QRectF(0, 0, 1, 1);
    // Added straight to the document, so it is the edit below that brings about the save which
    // copies the layer's data.
    const QString layerId = access.addSourceLayer(u"group-1"_qs, u"道路"_qs, 3, source);
    QSignalSpy sourceData(&document, &SpatialDocument::sourceDataChanged);

    QVERIFY(edit(document));
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    const SpatialNode *layer = document.lookupNode(layerId);
    // The key still identifies the same source, while the database path and the table now lead
    // into the project.
    QCOMPARE(layer->source->key, source->key);
    QCOMPARE(QFileInfo(layer->source->databasePath).absoluteFilePath(), path);
    QCOMPARE(layer->source->projectTable, layerStoragePrefix(layerId));
    // One signal tells readers of the layer that its data has moved. The second save moves nothing
    // and must add no further signal.
    QCOMPARE(sourceData.count(), 1);

    // Nothing to point elsewhere on the next save.
    QVERIFY(edit(document));
    QVERIFY(waitIdle(document));
    QCOMPARE(sourceData.count(), 1);
}

// Tries the reasons for keeping a document open one at a time: a file command, a running command,
// a loading source, an export and an unsaved change. Each one is removed again before the next.
void ProjectCommandsTest::closeWaitsForRunningWork()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);

    document.beginFileOperation();
    QVERIFY(!document.projectCanClose());
    document.endFileOperation();
    document.endFileOperation(); // never below 0
    QVERIFY(document.projectCanClose());

    // Starts as true, so that the check also fails if the executor is not called at all.
    bool insideCommand = true;
    access.setExecutor([&](const QString &, const QVariantMap &, QString &) {
        insideCommand = document.projectCanClose();
        return QVariant(true);
    });
    run(document, u"spatial.tree.collapseAll"_qs);
    QVERIFY(!insideCommand);
    // The executor refers to local variables and replaces the real commands, so it is taken out
    // before the steps that need those.
    access.setExecutor({});

    // A loading source is cancelled and waited for.
    QSignalSpy completed(&document, &SpatialDocument::commandCompleted);
    access.sourceState().job = { { u"busy"_qs, true }, { u"kind"_qs, u"load"_qs }, { u"id"_qs, u"job-7"_qs } };
    QVERIFY(!document.projectCanClose());
    // The question whether to close has itself sent the cancel command, whose answer is the one
    // completion recorded here.
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed.at(0).at(0).toMap().value(u"command"_qs), QVariant(u"spatial.source.cancel"_qs));
    // The job was made up, so the test ends it by hand; nothing else would clear the busy flag.
    access.sourceState().job = { { u"busy"_qs, false } };
    QVERIFY(document.projectCanClose());

    // A bound project waits for an export, which is not cancelled.
    QVERIFY(bindNewProject(document, homeFile(u"p.tessary"_qs)));
    QVERIFY(document.projectCanClose());
    access.sourceState().job = { { u"busy"_qs, true }, { u"kind"_qs, u"export"_qs }, { u"id"_qs, u"job-8"_qs } };
    completed.clear();
    QVERIFY(!document.projectCanClose());
    // An export is left to finish: no cancel command was sent, and the close has to be asked for
    // again later.
    QCOMPARE(completed.count(), 0);
    access.sourceState().job = { { u"busy"_qs, false } };
    QVERIFY(document.projectCanClose());

    // It closes once everything counted is saved.
    {
        ProjectThreadHold hold;
        QVERIFY(edit(document));
        QVERIFY(!document.projectCanClose());
    }
    // Asks repeatedly, as a window being closed would have to, until the released save has
    // finished.
    QVERIFY(QTest::qWaitFor([&] { return document.projectCanClose(); }, 30000));
    QCOMPARE(stateOf(document, "dirty"), QVariant(false));
}

void ProjectCommandsTest::reopenedProjectHasTheSameContent()
{
    const QString path = homeFile(u"content.tessary"_qs);
    // These values are declared outside the block so that they outlive the first document and can
    // be compared with the reopened one.
    QVariantList groups;
    QVariantMap view;
    QString id;
    qint64 idCounter = 0;
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        QVERIFY(bindNewProject(document, path));
        const QString roads = access.addLayer(u"group-1"_qs, u"道路"_qs, 3);
        const QString parcels = access.addLayer(u"group-1"_qs, u"地块"_qs, 5);
        const QString road = access.addFeature(roads, u"长安街"_qs, { { 116.3, 39.9 }, { 116.5, 39.9 } });
        // The features differ in attributes, style, inheritance and visibility, so that a property
        // lost on the way to the file shows up as a difference in the group trees.
        access.node(road).attributes.insert(u"lanes"_qs, 8);
        access.node(road).style = { { u"stroke"_qs, u"#ff0000"_qs }, { u"width"_qs, 3 } };
        access.node(road).inheritStyle = false;
        const QString parcel = access.addFeature(parcels, u"地块 1"_qs, square(116.4, 39.8));
        access.node(parcel).attributes.insert(u"area"_qs, 12.5);
        access.node(parcels).style = { { u"fill"_qs, u"#00ff0080"_qs } };
        access.setVisible(parcel, false);
        // The nodes above were changed through the test access, so an ordinary edit follows to
        // bring about a save.
        QVERIFY(edit(document));
        view = { { u"camera"_qs, camera(116.4, 39.9, 12) }, { u"imagery"_qs, false } };
        QVERIFY(run(document, u"spatial.project.view"_qs, view).value(u"ok"_qs).toBool());
        QVERIFY(
            run(document, u"spatial.project.rename"_qs, { { u"name"_qs, u"北京道路"_qs } }).value(u"ok"_qs).toBool());
        // Further saves may follow for the view and the name, so the dirty flag has to clear
        // before idleness means that everything was written.
        QVERIFY(QTest::qWaitFor([&] { return !stateOf(document, "dirty").toBool(); }, 30000));
        QVERIFY(waitIdle(document));
        QCOMPARE(stateOf(document, "error"), QVariant(QString()));
        // Read after the last save, while the document still exists. It is destroyed at the end of
        // the block, which lets the project go for the open below.
        groups = document.groups();
        id = stateOf(document, "id").toString();
        idCounter = document.idCounterValue();
    }

    SpatialDocument reopened;
    QSignalSpy opened(&reopened, &SpatialDocument::projectOpened);
    QVERIFY(run(reopened, u"spatial.project.open"_qs, { { u"path"_qs, path } }).value(u"ok"_qs).toBool());
    QVERIFY(waitIdle(reopened));
    QCOMPARE(stateOf(reopened, "error"), QVariant(QString()));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(stateOf(reopened, "name"), QVariant(u"北京道路"_qs));
    QCOMPARE(stateOf(reopened, "id"), QVariant(id));
    QCOMPARE(reopened.idCounterValue(), idCounter);
    QCOMPARE(reopened.projectView(), view);
    // Compares the whole tree in one step, with its order, geometry, attributes, styles and
    // visibility as far as groups() reports them.
    QCOMPARE(reopened.groups(), groups);
}

QTEST_MAIN(ProjectCommandsTest)
#include "tst_projectcommands.moc"
