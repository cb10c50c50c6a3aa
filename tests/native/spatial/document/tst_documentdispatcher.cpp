/*
 * Checks how SpatialDocument::executeCommand takes a command through its checks, the executor and
 * the bookkeeping afterwards. Many tests put in their own executor through
 * SpatialDocumentTestAccess, which fixes the answer and leaves only the dispatcher's work to
 * observe; others run the real handlers. A command stopped by a check is refused without a signal
 * or a new revision, whereas one that reached the executor ends with commandCompleted, whether it
 * succeeded or failed. After a success, the command's name and the answer together decide what
 * happens to the revision, the history, the copies of the selected features and the groups signal.
 */
#include "documentfixture.h"
#include "spatial/commands/commanddefinition.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <stdexcept>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// The guard's error is the code, a colon and the message for the user. The tests compare the whole
// string, so a change of wording in the dispatcher has to be made here too.
const QString rasterCode = QStringLiteral("raster_read_only:影像图层支持重命名、显隐、排序和移除，不支持矢量编辑");

// Records the document's change signals by name, in emission order.
class SignalLog : public QObject
{
public:
    // The connections use this object as context, so they end with the log. Tests that build
    // layers or set a selection create the log afterwards, which keeps the signals of that setup
    // out of the names.
    explicit SignalLog(SpatialDocument &document)
    {
        connect(&document, &SpatialDocument::selectedIdChanged, this, [this] { names.append(u"selectedId"_qs); });
        connect(&document, &SpatialDocument::selectedFeatureIdsChanged, this,
            [this] { names.append(u"selectedFeatureIds"_qs); });
        connect(&document, &SpatialDocument::activeToolChanged, this, [this] { names.append(u"activeTool"_qs); });
        connect(&document, &SpatialDocument::groupsChanged, this, [this] { names.append(u"groups"_qs); });
        connect(&document, &SpatialDocument::commandCompleted, this, [this](const QVariantMap &record) {
            names.append(u"commandCompleted"_qs);
            records.append(record);
        });
    }
    QStringList names;
    // Holds the maps sent with commandCompleted, one for each such entry in names, so a test can
    // compare them with what executeCommand returned.
    QList<QVariantMap> records;
};

// An executor that succeeds with true and notes that it ran.
auto succeedingExecutor(bool &executed)
{
    // The flag is captured by reference and must outlive every call of the returned executor. It
    // is set only if the command got past all checks, which is how the tests tell a refusal from a
    // run.
    return [&executed](const QString &, const QVariantMap &, QString &) {
        executed = true;
        return QVariant(true);
    };
}

// Gives an empty string for a result without an error key, so a success can be compared with
// QString() in the same line as a failure.
QString error(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

} // namespace

// Each test, and each row of a data-driven one, builds its own SpatialDocument, so revisions,
// history and executors never carry over. Only the settings folder is shared.
class DispatcherTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(settingsFolder); }

    // Qt Test runs a slot once for each row that the slot of the same name ending in _data has
    // added, and fetches the columns by name and type.
    void firstFailingCheckWins_data();
    void firstFailingCheckWins();
    void argumentSchema_data();
    void argumentSchema();
    void rasterGuard_data();
    void rasterGuard();
    void wrongThreadTouchesNothing();
    void expectedRevision();
    void successAndFailureBookkeeping();
    void changeClasses_data();
    void changeClasses();
    void selectedCopiesAfterCommand_data();
    void selectedCopiesAfterCommand();
    void handlerExceptionBecomesFailure();
    void reentryFromCommandCompleted();
    void runningCommandRefusesNestedCalls();
    void routedCommands();
    void invalidationBeforeHistory();
    void historyByOutcome_data();
    void historyByOutcome();

private:
    QTemporaryDir settingsFolder;
};

// Several checks fail at once in each row; the one earliest in the dispatcher's
// order must be the answer, and no refusal announces itself.
void DispatcherTest::firstFailingCheckWins_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("arguments");
    // -1 stands for a caller without an expectation, so the revision check lets it pass.
    QTest::addColumn<qlonglong>("expectedRevision");
    QTest::addColumn<QString>("projectPath"); // "-": no project record
    QTest::addColumn<QString>("busyOperation");
    QTest::addColumn<int>("fileOperations");
    QTest::addColumn<QString>("expected");

    const QVariantMap bogus { { u"bogus"_qs, 1 } };
    // The document stands at revision 3 and the caller expects 7. The project is also unbound, a
    // file operation is counted and the command name is unknown, yet the conflict is the answer.
    QTest::newRow("revision before gate")
        << u"spatial.nothing"_qs << bogus << 7LL << QString() << QString() << 1 << u"revision_conflict"_qs;
    QTest::newRow("gate before catalogue")
        << u"spatial.nothing"_qs << bogus << -1LL << QString() << QString() << 0 << u"project_not_bound"_qs;
    // The project has an empty path here too, so project_not_bound would be the answer if the
    // count of file operations were looked at later.
    QTest::newRow("file operations before binding")
        << u"spatial.project.open"_qs << bogus << -1LL << QString() << QString() << 1 << u"file_operation_busy"_qs;
    // The name argument is left out on purpose: if the schema were checked before the busy state,
    // the answer would be missing_argument:name.
    QTest::newRow("busy project before schema") << u"spatial.group.create"_qs << QVariantMap() << -1LL
                                                << u"/p.tessary"_qs << u"open"_qs << 0 << u"project_busy"_qs;
    // The same call as in the row above, but a running save does not stop it, so it gets as far as
    // the schema and fails there.
    QTest::newRow("a save lets edits through") << u"spatial.group.create"_qs << QVariantMap() << -1LL
                                               << u"/p.tessary"_qs << u"save"_qs << 0 << u"missing_argument:name"_qs;
    // Unlike an edit, a source load waits for a running backup. Its arguments are empty as well,
    // but the busy state is reported first.
    QTest::newRow("a save holds source loads") << u"spatial.source.load"_qs << QVariantMap() << -1LL << u"/p.tessary"_qs
                                               << u"backup"_qs << 0 << u"project_busy"_qs;
    // Neither the empty path nor the running open stops a cancel. The bogus argument makes it fail
    // at the next stage, which shows that the gate was passed.
    QTest::newRow("cancel passes an unbound project") << u"spatial.project.cancel"_qs << bogus << -1LL << QString()
                                                      << u"open"_qs << 0 << u"unknown_argument:bogus"_qs;
    // Without a project record even the counted file operation does not matter, and the call
    // reaches the catalogue, where the name is not found.
    QTest::newRow("no project record passes the gate")
        << u"spatial.nothing"_qs << bogus << -1LL << u"-"_qs << QString() << 1 << u"unknown_command"_qs;
    QTest::newRow("names are case-sensitive")
        << u"spatial.Group.create"_qs << QVariantMap() << -1LL << u"-"_qs << QString() << 0 << u"unknown_command"_qs;
    // Two faults in one map: name is absent and bogus is not known. Required arguments are looked
    // at first.
    QTest::newRow("missing before unknown")
        << u"spatial.group.create"_qs << bogus << -1LL << u"-"_qs << QString() << 0 << u"missing_argument:name"_qs;
    // The raster layer alone would be enough for a refusal by the guard, so the answer proves that
    // the arguments are checked before the layer is looked up.
    QTest::newRow("schema before raster guard")
        << u"spatial.layer.style"_qs << QVariantMap { { u"layerId"_qs, u"$raster"_qs }, { u"bogus"_qs, 1 } } << -1LL
        << u"-"_qs << QString() << 0 << u"unknown_argument:bogus"_qs;
}

void DispatcherTest::firstFailingCheckWins()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, arguments);
    QFETCH(qlonglong, expectedRevision);
    QFETCH(QString, projectPath);
    QFETCH(QString, busyOperation);
    QFETCH(int, fileOperations);
    QFETCH(QString, expected);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    auto raster = std::make_shared<SpatialSource>();
    raster->raster = { { u"bands"_qs, 3 } };
    const QString layerId = access.addSourceLayer(access.addGroup(u"g"_qs), u"image"_qs, 0, raster);
    // The id exists only once the layer has been built, so the row carries a placeholder that is
    // swapped here.
    if (arguments.value(u"layerId"_qs) == u"$raster"_qs)
        arguments.insert(u"layerId"_qs, layerId);
    // An empty path still creates a project record, one that is not bound; only "-" leaves the
    // document without any.
    if (projectPath != u"-"_qs)
        access.setProject(projectPath, busyOperation);
    access.setFileOperationCount(fileOperations);
    // A revision other than 0 shows that the refusal reports the document's own number rather than
    // a default.
    access.setRevision(3);
    bool executed = false;
    access.setExecutor(succeedingExecutor(executed));
    SignalLog log(document);

    const QVariantMap result = document.executeCommand(name, arguments, expectedRevision);

    // Comparing the whole map also proves that a refusal has no value key and nothing else besides
    // these four entries.
    QCOMPARE(result,
        (QVariantMap { { u"ok"_qs, false }, { u"command"_qs, name }, { u"error"_qs, expected },
            { u"revision"_qs, QVariant::fromValue(quint64(3)) } }));
    QVERIFY(!executed);
    QCOMPARE(log.names, QStringList());
    QCOMPARE(document.revision(), quint64(3));
    // If a refusal left the command marked as running, the next call would be answered with
    // command_in_progress.
    QVERIFY(!access.commandInProgress());
}

void DispatcherTest::argumentSchema_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("expected"); // empty: the executor is reached

    QTest::newRow("required in listed order")
        << u"spatial.node.rename"_qs << QVariantMap() << u"missing_argument:id"_qs;
    QTest::newRow("second required") << u"spatial.node.rename"_qs << QVariantMap { { u"id"_qs, u"x"_qs } }
                                     << u"missing_argument:name"_qs;
    // Both zz and Ab are unknown. QVariantMap keeps its keys sorted and upper case comes before
    // lower case, so Ab is met first although zz was listed first.
    QTest::newRow("first unknown by name order")
        << u"spatial.node.rename"_qs
        << QVariantMap { { u"id"_qs, u"x"_qs }, { u"name"_qs, u"n"_qs }, { u"zz"_qs, 1 }, { u"Ab"_qs, 1 } }
        << u"unknown_argument:Ab"_qs;
    QTest::newRow("unknown on a command without arguments")
        << u"spatial.history.undo"_qs << QVariantMap { { u"id"_qs, u"x"_qs } } << u"unknown_argument:id"_qs;
    // QVariant could convert 5 to text, so this row holds the schema to the type that was passed,
    // not to what it could become. The next row does the same for "true" as a boolean.
    QTest::newRow("number for string") << u"spatial.group.create"_qs << QVariantMap { { u"name"_qs, 5 } }
                                       << u"invalid_argument:name"_qs;
    QTest::newRow("text for boolean") << u"spatial.node.setVisible"_qs
                                      << QVariantMap { { u"id"_qs, u"x"_qs }, { u"visible"_qs, u"true"_qs } }
                                      << u"invalid_argument:visible"_qs;
    QTest::newRow("map for array") << u"spatial.selection.set"_qs << QVariantMap { { u"ids"_qs, QVariantMap() } }
                                   << u"invalid_argument:ids"_qs;
    QTest::newRow("list for object") << u"spatial.resource.save"_qs
                                     << QVariantMap { { u"kind"_qs, u"symbols"_qs }, { u"entry"_qs, QVariantList() } }
                                     << u"invalid_argument:entry"_qs;
    // Callers may pass either list type for an array: C++ code tends to hold a QStringList, while
    // a generic list arrives as a QVariantList. Both have to reach the executor.
    QTest::newRow("string list is an array")
        << u"spatial.selection.set"_qs << QVariantMap { { u"ids"_qs, QStringList { u"a"_qs } } } << QString();
    QTest::newRow("variant list is an array")
        << u"spatial.selection.set"_qs << QVariantMap { { u"ids"_qs, QVariantList { u"a"_qs } } } << QString();
    // Text is let through for a threshold at this stage. The dispatcher does not check integers,
    // so a handler that takes one must refuse bad values itself.
    QTest::newRow("integer type is the handler's")
        << u"spatial.display.setThreshold"_qs << QVariantMap { { u"threshold"_qs, u"abc"_qs } } << QString();
    // The same goes for a fixed set of words: the schema sees that format is a string and does not
    // look at which one.
    QTest::newRow("enum is the handler's")
        << u"spatial.coordinates.setDisplay"_qs
        << QVariantMap { { u"crs"_qs, u"EPSG:4326"_qs }, { u"format"_qs, u"roman"_qs } } << QString();
}

void DispatcherTest::argumentSchema()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, expected);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    bool executed = false;
    access.setExecutor(succeedingExecutor(executed));
    const QVariantMap result = document.executeCommand(name, arguments);
    QCOMPARE(error(result), expected);
    // Ties the two outcomes together: the executor runs exactly when no error is expected, so a
    // schema error raised after the handler had run would fail here.
    QCOMPARE(executed, expected.isEmpty());
}

void DispatcherTest::rasterGuard_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("arguments"); // "$raster" / "$feature" stand for the ids
    QTest::addColumn<bool>("selectRaster");
    QTest::addColumn<bool>("refused");

    const QVariantMap layer { { u"layerId"_qs, u"$raster"_qs } };
    // The guard applies to commands that edit a layer's content or look. The rows after this one
    // name the commands that stay open to raster layers.
    QTest::newRow("layer style") << u"spatial.layer.style"_qs << layer << false << true;
    QTest::newRow("rename passes") << u"spatial.node.rename"_qs
                                   << QVariantMap { { u"id"_qs, u"$raster"_qs }, { u"name"_qs, u"n"_qs } } << false
                                   << false;
    QTest::newRow("move passes") << u"spatial.layer.move"_qs
                                 << QVariantMap { { u"layerId"_qs, u"$raster"_qs }, { u"direction"_qs, u"up"_qs } }
                                 << false << false;
    QTest::newRow("toggle passes") << u"spatial.tree.toggle"_qs << QVariantMap { { u"id"_qs, u"$raster"_qs } } << false
                                   << false;
    // The raster layer is selected, but undo does not act on the selection, so the guard must not
    // look at it.
    QTest::newRow("undo never refused") << u"spatial.history.undo"_qs << QVariantMap() << true << false;
    // With an empty layerId the command would work on the selected layer, which is the raster one,
    // so the guard has to follow the same fallback.
    QTest::newRow("attributes fall back to the selection")
        << u"spatial.attributes.fill"_qs
        << QVariantMap { { u"key"_qs, u"k"_qs }, { u"value"_qs, 1 }, { u"layerId"_qs, QString() } } << true << true;
    // The raster layer is selected here as well, but the layer named in the arguments counts, and
    // that one is a vector layer.
    QTest::newRow("vector layer passes") << u"spatial.layer.style"_qs
                                         << QVariantMap { { u"layerId"_qs, u"$vector"_qs } } << true << false;
}

void DispatcherTest::rasterGuard()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, arguments);
    QFETCH(bool, selectRaster);
    QFETCH(bool, refused);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString group = access.addGroup(u"g"_qs);
    auto raster = std::make_shared<SpatialSource>();
    // A filled raster map marks the source of the image layer; the source of the roads layer keeps
    // it empty.
    raster->raster = { { u"bands"_qs, 3 } };
    const QString rasterId = access.addSourceLayer(group, u"image"_qs, 0, raster);
    const QString vectorId = access.addSourceLayer(group, u"roads"_qs, 1, std::make_shared<SpatialSource>());
    // Swaps the placeholders in every argument, whatever its key, because the rows pass the layer
    // as id in some commands and as layerId in others.
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (it.value() == u"$raster"_qs)
            it.value() = rasterId;
        else if (it.value() == u"$vector"_qs)
            it.value() = vectorId;
    }
    if (selectRaster)
        access.setSelectedId(rasterId);
    access.setExecutor([](const QString &, const QVariantMap &, QString &) { return QVariant(true); });
    SignalLog log(document);

    const QVariantMap result = document.executeCommand(name, arguments);
    QCOMPARE(error(result), refused ? rasterCode : QString());
    // Silence is checked for refusals only; a command that passes the guard announces
    // commandCompleted as usual.
    if (refused) {
        QCOMPARE(log.names, QStringList());
        QVERIFY(!access.commandInProgress());
    }
}

void DispatcherTest::wrongThreadTouchesNothing()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    bool executed = false;
    access.setExecutor(succeedingExecutor(executed));
    SignalLog log(document);

    QVariantMap result;
    // The document belongs to the test's thread, so this call comes from a thread that may not use
    // it. The dispatcher has to notice this before it reads or changes anything.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        result = document.executeCommand(u"spatial.group.create"_qs, { { u"name"_qs, u"g"_qs } });
    }));
    worker->start();
    // Waiting for the worker to end also makes its write to result visible here, so the map must
    // not be read any earlier.
    QVERIFY(worker->wait(5000));

    QCOMPARE(result.value(u"ok"_qs), QVariant(false));
    QCOMPARE(result.value(u"command"_qs), QVariant(u"spatial.group.create"_qs));
    QCOMPARE(error(result), u"wrong_thread"_qs);
    // The key is present but holds an invalid variant, unlike other refusals, which carry a
    // number. A caller that continues from a result's revision must not take this one for 0.
    QVERIFY(result.contains(u"revision"_qs));
    QVERIFY(!result.value(u"revision"_qs).isValid());
    QVERIFY(!executed);
    QCOMPARE(log.names, QStringList());
    QCOMPARE(document.revision(), quint64(0));
}

void DispatcherTest::expectedRevision()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    access.setRevision(5);
    const QVariantMap name { { u"name"_qs, u"g"_qs } };

    // Being ahead of the document is a conflict just like being behind: 6 is refused at revision
    // 5, and the result tells the caller the current number.
    QVariantMap result = document.executeCommand(u"spatial.group.create"_qs, name, 6);
    QCOMPARE(error(result), u"revision_conflict"_qs);
    QCOMPARE(result.value(u"revision"_qs).toULongLong(), 5u);

    result = document.executeCommand(u"spatial.group.create"_qs, name, 5);
    QVERIFY(result.value(u"ok"_qs).toBool());
    QCOMPARE(result.value(u"revision"_qs).toULongLong(), 6u);

    // A caller continuing from a result passes its revision on.
    result = document.executeCommand(u"spatial.group.create"_qs, name, result.value(u"revision"_qs).toLongLong());
    QCOMPARE(result.value(u"revision"_qs).toULongLong(), 7u);
    // Any negative number switches the check off, not just -1. The document is at 7, so the
    // command runs and raises it to 8.
    result = document.executeCommand(u"spatial.group.create"_qs, name, -4);
    QCOMPARE(result.value(u"revision"_qs).toULongLong(), 8u);
    QCOMPARE(document.revision(), quint64(8));
}

// A real change and a real handler failure: the result maps, the revision and
// the signals in their order.
void DispatcherTest::successAndFailureBookkeeping()
{
    // No executor is set, so the real handler for creating a group answers.
    SpatialDocument document;
    SignalLog log(document);

    const QVariantMap created = document.executeCommand(u"spatial.group.create"_qs, { { u"name"_qs, u" 道路 "_qs } });
    // The id is generated by the document, so it is read back from the tree before the result map
    // can be compared.
    const QString groupId = document.rootGroupIds().value(0);
    QCOMPARE(created,
        (QVariantMap { { u"ok"_qs, true }, { u"command"_qs, u"spatial.group.create"_qs }, { u"value"_qs, groupId },
            { u"revision"_qs, QVariant::fromValue(quint64(1)) } }));
    // The name was passed with a space on either side and is stored trimmed.
    QCOMPARE(document.lookupNode(groupId)->name, u"道路"_qs);
    QCOMPARE(document.selectedId(), groupId);
    // Creating a group also selects it, hence the selection signal. It comes before groups, and
    // commandCompleted is last, when listeners can already read the new state.
    QCOMPARE(log.names, (QStringList { u"selectedId"_qs, u"groups"_qs, u"commandCompleted"_qs }));
    // Listeners receive the same map that the caller gets back.
    QCOMPARE(log.records, QList<QVariantMap> { created });

    log.names.clear();
    log.records.clear();
    // Two spaces trim to an empty name, so this fails in the handler and not in the schema, which
    // only sees a string.
    const QVariantMap failed = document.executeCommand(u"spatial.group.create"_qs, { { u"name"_qs, u"  "_qs } });
    QCOMPARE(failed,
        (QVariantMap { { u"ok"_qs, false }, { u"command"_qs, u"spatial.group.create"_qs },
            { u"error"_qs, u"invalid_name"_qs }, { u"revision"_qs, QVariant::fromValue(quint64(1)) } }));
    // A failure inside a handler is announced, unlike a refusal by the dispatcher's checks, but
    // without selection or groups signals because nothing changed.
    QCOMPARE(log.names, QStringList { u"commandCompleted"_qs });
    QCOMPARE(log.records, QList<QVariantMap> { failed });
    QCOMPARE(document.revision(), quint64(1));
    QCOMPARE(document.rootGroupIds().size(), 1);
}

// How a successful answer counts: which ones raise the revision and which
// signals follow.
void DispatcherTest::changeClasses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("raises");
    QTest::addColumn<QStringList>("signalNames");

    const QStringList completedOnly { u"commandCompleted"_qs };
    const QStringList groupsAndCompleted { u"groups"_qs, u"commandCompleted"_qs };
    const QVariantMap fill { { u"layerId"_qs, u"l"_qs }, { u"key"_qs, u"k"_qs }, { u"value"_qs, 1 } };
    const QVariantMap crs { { u"crs"_qs, u"EPSG:4326"_qs } };
    const QVariantMap unchanged { { u"unchanged"_qs, true } };
    const QVariantMap pending { { u"pending"_qs, true }, { u"jobId"_qs, u"job-1"_qs } };

    // The ordinary case: a success raises the revision and announces the groups. Each later row
    // departs from it because of its command, its answer or both.
    QTest::newRow("plain change") << u"spatial.selection.delete"_qs << QVariantMap() << QVariant(true) << true
                                  << groupsAndCompleted;
    QTest::newRow("exempt") << u"spatial.display.setThreshold"_qs << QVariantMap { { u"threshold"_qs, 5 } }
                            << QVariant(unchanged) << false << completedOnly;
    // Folding the tree has to be redrawn but is no change of the document, so groups is announced
    // while the revision stays. Copying to the clipboard is treated alike.
    QTest::newRow("tree state") << u"spatial.tree.collapseAll"_qs << QVariantMap() << QVariant(true) << false
                                << groupsAndCompleted;
    QTest::newRow("clipboard") << u"spatial.selection.copy"_qs << QVariantMap() << QVariant(true) << false
                               << groupsAndCompleted;
    QTest::newRow("display unchanged") << u"spatial.coordinates.setDisplay"_qs << crs << QVariant(unchanged) << false
                                       << completedOnly;
    // The flag's value decides, not its presence: unchanged set to false is a change like any
    // other.
    QTest::newRow("display changed") << u"spatial.coordinates.setDisplay"_qs << crs
                                     << QVariant(QVariantMap { { u"unchanged"_qs, false } }) << true
                                     << groupsAndCompleted;
    // The job has only been started, so there is nothing to count or to redraw yet.
    QTest::newRow("pending attribute job")
        << u"spatial.attributes.fill"_qs << fill << QVariant(pending) << false << completedOnly;
    // Filling attributes may answer pending but not unchanged, so the flag is passed on as a plain
    // value and the revision goes up. The next row shows the reverse for a pending answer from a
    // delete.
    QTest::newRow("unchanged only counts where allowed")
        << u"spatial.attributes.fill"_qs << fill << QVariant(unchanged) << true << groupsAndCompleted;
    QTest::newRow("pending only counts where allowed")
        << u"spatial.selection.delete"_qs << QVariantMap() << QVariant(pending) << true << groupsAndCompleted;
}

void DispatcherTest::changeClasses()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, arguments);
    QFETCH(QVariant, value);
    QFETCH(bool, raises);
    QFETCH(QStringList, signalNames);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // Starting at 9 gives 10 for rows that raise the revision and 9 for the rest.
    access.setRevision(9);
    access.setExecutor([&](const QString &, const QVariantMap &, QString &) { return value; });
    SignalLog log(document);

    // Passing 9 makes the dispatcher hold an expected revision during the command, so the last
    // check can show that it is back at -1 afterwards.
    const QVariantMap result = document.executeCommand(name, arguments, 9);
    const quint64 expected = raises ? 10 : 9;
    QCOMPARE(result,
        (QVariantMap { { u"ok"_qs, true }, { u"command"_qs, name }, { u"value"_qs, value },
            { u"revision"_qs, QVariant::fromValue(expected) } }));
    QCOMPARE(document.revision(), expected);
    QCOMPARE(log.names, signalNames);
    QVERIFY(!access.commandInProgress());
    QCOMPARE(access.commandExpectedRevision(), -1);
}

// The copies of the selected features survive a change of the view alone,
// and the region-selection commit, which fills them itself; any other change
// drops them.
void DispatcherTest::selectedCopiesAfterCommand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<bool>("changesSelection");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("kept");

    const QVariantMap id { { u"id"_qs, u"x"_qs } };
    const QVariantMap ids { { u"ids"_qs, QStringList() } };
    QTest::newRow("view only") << u"spatial.node.select"_qs << id << false << false << true;
    QTest::newRow("tree prefix is view only") << u"spatial.tree.select"_qs << id << false << false << true;
    // This command belongs to the view, but the executor moves the selection while it runs, so the
    // old copies no longer match and have to go.
    QTest::newRow("view command moving the selection") << u"spatial.selection.set"_qs << ids << true << false << false;
    QTest::newRow("edit") << u"spatial.selection.delete"_qs << QVariantMap() << false << false << false;
    // The selection moves here too, yet the copies stay, since dropping them would throw away what
    // the commit has just filled in.
    QTest::newRow("region commit") << u"spatial.selection.region.attach"_qs
                                   << QVariantMap { { u"jobId"_qs, u"job-1"_qs } } << true << false << true;
    // The executor moves the selection before it fails, and the copies still stay: they are only
    // dropped after a success.
    QTest::newRow("failed edit") << u"spatial.selection.delete"_qs << QVariantMap() << true << true << true;
}

void DispatcherTest::selectedCopiesAfterCommand()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, arguments);
    QFETCH(bool, changesSelection);
    QFETCH(bool, fails);
    QFETCH(bool, kept);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString layerId = access.addLayer(access.addGroup(u"g"_qs), u"points"_qs, 0);
    const QString featureId = access.addFeature(layerId, u"a"_qs, { QPointF(1, 1) });
    // One feature is put in the cache, so a size of 1 afterwards means kept and 0 means dropped.
    access.fillSelectedNodeCache({ access.node(featureId) });
    access.setExecutor([&](const QString &, const QVariantMap &, QString &code) {
        if (changesSelection)
            access.selectFeatures({ featureId });
        // A failure is an invalid value together with a code, the same pair that a real handler
        // hands back.
        if (fails)
            code = u"feature_not_found"_qs;
        return fails ? QVariant() : QVariant(true);
    });
    SignalLog log(document);

    document.executeCommand(name, arguments);
    QCOMPARE(access.selectedNodeCacheValid(), kept);
    QCOMPARE(access.selectedNodeCacheSize(), kept ? 1 : 0);
    // Both selection signals come before groups, and the dispatcher sends them although the
    // selection was moved by the executor.
    if (changesSelection && !fails)
        QCOMPARE(log.names,
            (QStringList { u"selectedId"_qs, u"selectedFeatureIds"_qs, u"groups"_qs, u"commandCompleted"_qs }));
}

void DispatcherTest::handlerExceptionBecomesFailure()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    SignalLog log(document);
    qint64 expectedInside = 0;
    // The return type has to be written out: every path throws, so the lambda would otherwise be
    // deduced to return nothing.
    access.setExecutor([&](const QString &, const QVariantMap &arguments, QString &) -> QVariant {
        expectedInside = access.commandExpectedRevision();
        if (arguments.value(u"name"_qs) == u"std"_qs)
            throw std::runtime_error("handler fault");
        // An int is not a std::exception, so this passes a handler for that type alone and needs
        // one that catches everything.
        throw 42;
    });

    // Both rounds expect revision 0. The second one could not pass if the first had raised the
    // revision or left its command marked as running.
    for (const QString &kind : { u"std"_qs, u"other"_qs }) {
        const QVariantMap result = document.executeCommand(u"spatial.group.create"_qs, { { u"name"_qs, kind } }, 0);
        QCOMPARE(error(result), u"internal_error"_qs);
        QCOMPARE(result.value(u"revision"_qs).toULongLong(), 0u);
        QCOMPARE(expectedInside, 0);
        QVERIFY(!access.commandInProgress());
        QCOMPARE(access.commandExpectedRevision(), -1);
    }
    // A thrown exception is announced like any other handler failure, once for each round.
    QCOMPARE(log.names, (QStringList { u"commandCompleted"_qs, u"commandCompleted"_qs }));

    // The document takes the next command as usual.
    access.setExecutor({});
    QVERIFY(document.executeCommand(u"spatial.group.create"_qs, { { u"name"_qs, u"g"_qs } }).value(u"ok"_qs).toBool());
    QCOMPARE(document.revision(), quint64(1));
}

// After a failure the command still runs while commandCompleted is announced;
// after a success it has ended.
void DispatcherTest::reentryFromCommandCompleted()
{
    SpatialDocument document;
    QList<QVariantMap> nested;
    connect(&document, &SpatialDocument::commandCompleted, this, [&](const QVariantMap &record) {
        // Only the record of the group command triggers a nested call. Without this condition the
        // nested command's own announcement would call in again, without end.
        if (record.value(u"command"_qs) == u"spatial.group.create"_qs)
            nested.append(document.executeCommand(u"spatial.tree.collapseAll"_qs));
    });
    QSignalSpy completed(&document, &SpatialDocument::commandCompleted);

    // The empty name makes the handler fail, which gives the first of the two cases.
    document.executeCommand(u"spatial.group.create"_qs, { { u"name"_qs, QString() } });
    QCOMPARE(nested.size(), 1);
    QCOMPARE(error(nested.at(0)), u"command_in_progress"_qs);
    // The nested call was refused, and refusals are not announced, so the failed command accounts
    // for the only signal.
    QCOMPARE(completed.count(), 1);

    document.executeCommand(u"spatial.group.create"_qs, { { u"name"_qs, u"g"_qs } });
    QCOMPARE(nested.size(), 2);
    QVERIFY2(nested.at(1).value(u"ok"_qs).toBool(), qPrintable(error(nested.at(1))));
    // One signal from the failed command, one from the successful one and one from the nested
    // collapse, which was allowed to run this time.
    QCOMPARE(completed.count(), 3);
}

// A call into the dispatcher from inside a running command is refused before
// any other check, however many of them would fail too.
void DispatcherTest::runningCommandRefusesNestedCalls()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // An unbound project would make the nested call fail as well, along with its unknown name, its
    // bogus argument and the expected revision 12 at revision 0.
    access.setProject(QString());
    QVariantMap inner;
    access.setExecutor([&](const QString &, const QVariantMap &, QString &) {
        inner = document.executeCommand(u"spatial.nothing"_qs, { { u"bogus"_qs, 1 } }, 12);
        return QVariant(true);
    });
    QSignalSpy completed(&document, &SpatialDocument::commandCompleted);

    // A cancel is used as the outer command because it gets through the gate while the project is
    // unbound; another command would not reach the executor.
    const QVariantMap outer = document.executeCommand(u"spatial.project.cancel"_qs);
    QVERIFY(outer.value(u"ok"_qs).toBool());
    QCOMPARE(error(inner), u"command_in_progress"_qs);
    QCOMPARE(inner.value(u"revision"_qs).toULongLong(), 0u);
    // Only the outer command is announced; the nested refusal stays silent.
    QCOMPARE(completed.count(), 1);
}

// The executor refuses conflicting selection modes before any handler runs.
void DispatcherTest::routedCommands()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    QString code;
    // The two modes contradict each other, so the code is set even though the list of ids is empty
    // and there would be nothing to select.
    access.applyCommand(u"spatial.selection.set"_qs,
        { { u"append"_qs, true }, { u"toggle"_qs, true }, { u"ids"_qs, QStringList() } }, code);
    QCOMPARE(code, u"conflicting_selection_modes"_qs);
}

// The pending source edits are brought up to date after the revision moved
// and before the history records the command, so the after snapshot holds
// them; both happen before the dispatcher's own signals.
void DispatcherTest::invalidationBeforeHistory()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    access.sourceState();
    const QString layer = access.addSourceLayer(access.addGroup(u"g"_qs), u"roads"_qs, 3, vectorSource(10));
    const QString feature = access.addSourceFeature(layer, 2, { QPointF(1, 1), QPointF(2, 2) });
    access.sourceState().adoptedFeatures.insert(feature, access.node(feature));

    QStringList order;
    // Each entry takes the revision and the history size at the moment of the signal, so the texts
    // show the order of the steps and not just the order of the signals.
    connect(&document, &SpatialDocument::sourceFeaturesChanged, this,
        [&] { order.append(u"features r%1 h%2"_qs.arg(document.revision()).arg(access.historyLabels().size())); });
    connect(&document, &SpatialDocument::groupsChanged, this,
        [&] { order.append(u"groups h%1"_qs.arg(access.historyLabels().size())); });
    const QVariantMap result
        = document.executeCommand(u"spatial.node.rename"_qs, { { u"id"_qs, feature }, { u"name"_qs, u"新"_qs } });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(error(result)));
    // "features r1 h0" means that the revision had already moved to 1 while the history was still
    // empty; "groups h1" means that the rename had been recorded by then.
    QCOMPARE(order, (QStringList { u"features r1 h0"_qs, u"groups h1"_qs }));

    // Undo puts back the edits of the snapshot before the rename, under a
    // newer generation.
    QVERIFY(document.executeCommand(u"spatial.history.undo"_qs).value(u"ok"_qs).toBool());
    QCOMPARE(access.node(layer).edits->generation, 2);
    QVERIFY(access.node(layer).edits->changes.isEmpty());
    QVERIFY(document.executeCommand(u"spatial.history.redo"_qs).value(u"ok"_qs).toBool());
    // Redo does not go back to the generation the rename had. It takes a new one, 3 after the 2 of
    // the undo, so a reader that compares generations sees every step as a change.
    QCOMPARE(access.node(layer).edits->generation, 3);
    // The changes are keyed by the feature's number in the source, the 2 passed to
    // addSourceFeature above, and not by the node id.
    QCOMPARE(access.node(layer).edits->changes.value(2).name, u"新"_qs);
}

// Only a completed change meets the history: failures, pending jobs and
// answers that changed nothing leave it, whatever their class.
void DispatcherTest::historyByOutcome_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("entries"); // one entry is there before

    const QVariantMap rename { { u"id"_qs, u"x"_qs }, { u"name"_qs, u"n"_qs } };
    const QVariantMap pending { { u"pending"_qs, true }, { u"jobId"_qs, u"job-1"_qs } };
    const QVariantMap deleteRows { { u"layerId"_qs, u"l"_qs } };
    // The rename is added to the entry already there, which makes 2. With the same command a
    // failure leaves 1, as the next row shows.
    QTest::newRow("undoable change") << u"spatial.node.rename"_qs << rename << QVariant(true) << QString() << 2;
    QTest::newRow("undoable failure") << u"spatial.node.rename"_qs << rename << QVariant() << u"node_not_found"_qs << 1;
    // The command is undoable, but its work is not finished when the answer comes, so nothing is
    // recorded at this point.
    QTest::newRow("pending undoable job")
        << u"spatial.attributes.deleteSelected"_qs << deleteRows << QVariant(pending) << QString() << 1;
    // Creating a group cannot be undone through the history and empties it, so even the earlier
    // entry is gone. If it fails, as in the next row, that entry must survive.
    QTest::newRow("clearing change") << u"spatial.group.create"_qs << QVariantMap { { u"name"_qs, u"g"_qs } }
                                     << QVariant(u"group-9"_qs) << QString() << 0;
    QTest::newRow("clearing failure") << u"spatial.group.create"_qs << QVariantMap { { u"name"_qs, u"g"_qs } }
                                      << QVariant() << u"invalid_name"_qs << 1;
    QTest::newRow("tree state") << u"spatial.tree.collapseAll"_qs << QVariantMap() << QVariant(true) << QString() << 1;
    // Selecting a node neither adds to the history nor clears it.
    QTest::newRow("neutral change") << u"spatial.node.select"_qs << QVariantMap { { u"id"_qs, u"x"_qs } }
                                    << QVariant(true) << QString() << 1;
}

void DispatcherTest::historyByOutcome()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, arguments);
    QFETCH(QVariant, value);
    QFETCH(QString, code);
    QFETCH(int, entries);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    access.setExecutor([](const QString &, const QVariantMap &, QString &) { return QVariant(true); });
    document.executeCommand(u"spatial.node.setVisible"_qs, { { u"id"_qs, u"x"_qs }, { u"visible"_qs, false } });
    // The executor returned nothing but true, so the label comes from the dispatcher's knowledge
    // of the command.
    QCOMPARE(access.historyLabels(), QStringList { u"切换显隐"_qs });

    access.setExecutor([&](const QString &, const QVariantMap &, QString &error) {
        // An empty code counts as success, so the same executor serves the rows that fail and
        // those that do not.
        error = code;
        return value;
    });
    document.executeCommand(name, arguments);
    QCOMPARE(access.historyLabels().size(), entries);
    // Only the undoable change gets to two entries, and the newest label is at the end of the
    // list.
    if (entries == 2)
        QCOMPARE(access.historyLabels().last(), u"重命名"_qs);
}

QTEST_GUILESS_MAIN(DispatcherTest)
#include "tst_documentdispatcher.moc"
