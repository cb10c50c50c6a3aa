/*
 * Plays scripted control input against SpatialDocument::evaluateUiCommand. A test names an
 * expected command, its arguments and a revision, and passes a step lambda that calls
 * executeCommand as a control would. While that intent is pending, executeCommand lets the
 * matching command through once and answers others with ui_command_mismatch. The tests then
 * compare the map the control received, the map the intent reports and the document state left
 * behind. SpatialDocumentTestAccess sets the revision, replaces the executor and reads the pending
 * flag.
 */
#include "documentfixture.h"
#include "spatial/schema/fieldschema.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <stdexcept>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// One command a control submits while an intent is pending.
struct Submission
{
    QString name;
    QVariantMap arguments;
    // Passed on as the third argument of executeCommand. The rows leave it at -1, so their
    // submissions name no revision of their own.
    qlonglong revision = -1;
};

// Takes a quint64 so that a literal such as 4 enters the variant as an unsigned 64-bit number and
// not as an int.
QVariant revision(quint64 value)
{
    return QVariant::fromValue(value);
}

// The answer a stray gets. The name is the command that was submitted, not the one the intent
// expected, and the revision is the document's at the moment of the answer.
QVariantMap mismatch(const QString &name, quint64 at)
{
    return { { u"ok"_qs, false }, { u"command"_qs, name }, { u"error"_qs, u"ui_command_mismatch"_qs },
        { u"revision"_qs, revision(at) } };
}

// Serves both as the intent's arguments and as the control's, so tests that use it on both sides
// match by construction.
const QVariantMap roads { { u"name"_qs, u"Roads"_qs } };

} // namespace

// Lets QList<Submission> pass through QTest::addColumn and QFETCH, because Qt derives the metatype
// of a list from that of its element. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Submission)

class UiIntentTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the test functions, so the settings are redirected
    // before the first document is built.
    void initTestCase() { isolateSettings(settingsFolder); }

    // Qt Test pairs each test slot with the slot of the same name plus _data, which supplies its
    // rows; renaming one without the other breaks the pair.
    void intentWithoutCurrentRevisionRunsNothing_data();
    void intentWithoutCurrentRevisionRunsNothing();
    void intentsDoNotNest();
    void submittedCommands_data();
    void submittedCommands();
    void controlReceivesTheDispatcherResult();
    void acceptedCommandRunsAgainstTheIntentRevision();
    void acceptedCommandThatFails();
    void commandsIssuedWhileTheAcceptedOneRuns();
    void nothingSubmitted_data();
    void nothingSubmitted();
    void drawnCoordinates_data();
    void drawnCoordinates();
    void styleCommandsStandForEachOther();
    void canonicalForms_data();
    void canonicalForms();
    void businessPageForms();
    void pendingEndsOnEveryWayOut();
    void wrongThread();

private:
    // Removes its directory when destroyed. As a member it outlives every test function.
    QTemporaryDir settingsFolder;
};

void UiIntentTest::intentWithoutCurrentRevisionRunsNothing_data()
{
    QTest::addColumn<qlonglong>("intentRevision");
    // An intent at -1 is compared like any other number, so it conflicts with revision 4 instead
    // of matching whatever is current.
    QTest::newRow("no revision is no wildcard") << -1LL;
    QTest::newRow("older") << 3LL;
    QTest::newRow("newer") << 5LL;
}

void UiIntentTest::intentWithoutCurrentRevisionRunsNothing()
{
    QFETCH(qlonglong, intentRevision);
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // Lies between the rows' 3 and 5, so a difference of one is tested in both directions.
    access.setRevision(4);
    bool stepRan = false;

    const QVariantMap answer = document.evaluateUiCommand(u"spatial.group.create"_qs, roads, intentRevision, [&] {
        // The flag and the group count check different things: the first that the input was not
        // even started, the second that nothing reached the document.
        stepRan = true;
        document.executeCommand(u"spatial.group.create"_qs, roads);
    });

    // The refusal reports the document's own revision 4, not the number the caller sent, and has
    // no command member because none was submitted.
    QCOMPARE(answer,
        (QVariantMap {
            { u"ok"_qs, false }, { u"error"_qs, u"revision_conflict"_qs }, { u"revision"_qs, revision(4) } }));
    QVERIFY(!stepRan);
    QCOMPARE(document.groups().size(), 0);
}

// The inner intent is opened from within the outer one's step, while the outer one still waits for
// its command.
void UiIntentTest::intentsDoNotNest()
{
    SpatialDocument document;
    QVariantMap inner;
    bool innerStepRan = false;
    const QVariantMap outer = document.evaluateUiCommand(u"spatial.group.create"_qs, roads, 0, [&] {
        // Nothing has run yet, so 0 is still the current revision. The conflict therefore comes
        // from the pending outer intent and not from the number.
        inner = document.evaluateUiCommand(u"spatial.tool.choose"_qs, {}, 0, [&] { innerStepRan = true; });
        // Would be answered as a mismatch, and create no group, if the refused inner intent had
        // replaced or cleared the outer expectation.
        document.executeCommand(u"spatial.group.create"_qs, roads);
    });
    QCOMPARE(inner.value(u"error"_qs).toString(), u"revision_conflict"_qs);
    QVERIFY(!innerStepRan);
    // The outer intent is still pending after the refused nesting.
    QVERIFY(outer.value(u"ok"_qs).toBool());
    QCOMPARE(document.groups().size(), 1);
}

// The expected command is {"spatial.group.create", name Roads} at revision 0.
// Each row is what the controls submit, what each submission is answered and
// what the intent reports.
void UiIntentTest::submittedCommands_data()
{
    QTest::addColumn<QList<Submission>>("submissions");
    QTest::addColumn<QStringList>("controlErrors"); // "" for a success
    QTest::addColumn<QVariantMap>("answer"); // a mismatch, or empty for the success
    // Also serves as the expected revision and the expected number of commandCompleted signals,
    // since each row starts at revision 0.
    QTest::addColumn<int>("groupsCreated");

    const Submission expected { u"spatial.group.create"_qs, roads };
    // A new document has the tool "pan", so if this stray ran it would show up in activeTool().
    const Submission tool { u"spatial.tool.choose"_qs, { { u"tool"_qs, u"select"_qs } } };
    const Submission rivers { u"spatial.group.create"_qs, { { u"name"_qs, u"Rivers"_qs } } };
    const Submission padded { u"spatial.group.create"_qs, { { u"name"_qs, u"  Roads "_qs } } };
    const QString mismatchCode = u"ui_command_mismatch"_qs;

    QTest::newRow("expected once") << QList<Submission> { expected } << QStringList { QString() } << QVariantMap() << 1;
    // The first submission uses up the expectation. The second is identical but is still refused,
    // and the intent keeps reporting the first result.
    QTest::newRow("expected twice runs once")
        << QList<Submission> { expected, expected } << QStringList { QString(), mismatchCode } << QVariantMap() << 1;
    QTest::newRow("another command") << QList<Submission> { tool } << QStringList { mismatchCode }
                                     << mismatch(u"spatial.tool.choose"_qs, 0) << 0;
    QTest::newRow("another payload") << QList<Submission> { rivers } << QStringList { mismatchCode }
                                     << mismatch(u"spatial.group.create"_qs, 0) << 0;
    // Two different strays arrive. The answer names spatial.tool.choose, the first, and is not
    // overwritten by the second.
    QTest::newRow("first stray stays the answer")
        << QList<Submission> { tool, rivers } << QStringList { mismatchCode, mismatchCode }
        << mismatch(u"spatial.tool.choose"_qs, 0) << 0;
    // A stray spoils the whole intent: the right command that follows it is refused too, so no
    // group is created.
    QTest::newRow("expected after a stray is refused")
        << QList<Submission> { tool, expected } << QStringList { mismatchCode, mismatchCode }
        << mismatch(u"spatial.tool.choose"_qs, 0) << 0;
    // "  Roads " is accepted for an intent of "Roads", and the created group is named without the
    // spaces.
    QTest::newRow("names compare trimmed")
        << QList<Submission> { padded } << QStringList { QString() } << QVariantMap() << 1;
}

void UiIntentTest::submittedCommands()
{
    QFETCH(QList<Submission>, submissions);
    QFETCH(QStringList, controlErrors);
    QFETCH(QVariantMap, answer);
    QFETCH(int, groupsCreated);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    QSignalSpy completed(&document, &SpatialDocument::commandCompleted);
    QStringList errors;
    QList<QVariantMap> controlResults;

    // Replays the row's submissions in order within a single intent, keeping the answer to each
    // one.
    const QVariantMap result = document.evaluateUiCommand(u"spatial.group.create"_qs, roads, 0, [&] {
        for (const Submission &submission : submissions) {
            controlResults.append(document.executeCommand(submission.name, submission.arguments, submission.revision));
            // A success has no error member, so the lookup gives an empty string, which is how
            // controlErrors marks a success.
            errors.append(controlResults.last().value(u"error"_qs).toString());
        }
    });

    QCOMPARE(errors, controlErrors);
    QCOMPARE(document.groups().size(), groupsCreated);
    // A stray gets its answer through the return value only and emits no commandCompleted.
    QCOMPARE(completed.size(), groupsCreated);
    QCOMPARE(document.revision(), quint64(groupsCreated));
    QCOMPARE(document.activeTool(), u"pan"_qs);
    if (answer.isEmpty()) {
        // In the rows that succeed the accepted submission is the first one, so later refusals
        // must not change what the intent reports.
        QCOMPARE(result, controlResults.first());
        QCOMPARE(document.lookupNode(result.value(u"value"_qs).toString())->name, u"Roads"_qs);
    } else {
        QCOMPARE(result, answer);
    }
    // The expectation must be gone once evaluateUiCommand returns, or the next ordinary command
    // would be judged against it.
    QVERIFY(!access.uiCommandPending());
}

// The control gets exactly what executeCommand would have answered without
// the intent, and the intent reports the same map.
void UiIntentTest::controlReceivesTheDispatcherResult()
{
    // Two fresh documents hand out the same first id and revision, which makes the maps
    // comparable: both sides get group-1 at revision 1.
    SpatialDocument plain;
    const QVariantMap direct = plain.executeCommand(u"spatial.group.create"_qs, roads);

    SpatialDocument document;
    QVariantMap control;
    const QVariantMap answer = document.evaluateUiCommand(u"spatial.group.create"_qs, roads, 0,
        [&] { control = document.executeCommand(u"spatial.group.create"_qs, roads); });

    QCOMPARE(control, direct);
    QCOMPARE(answer, direct);
    // Spells the map out, since the two comparisons above would also hold if both paths gave the
    // same wrong answer.
    QCOMPARE(answer,
        (QVariantMap { { u"ok"_qs, true }, { u"command"_qs, u"spatial.group.create"_qs },
            { u"value"_qs, u"group-1"_qs }, { u"revision"_qs, revision(1) } }));
}

void UiIntentTest::acceptedCommandRunsAgainstTheIntentRevision()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    access.setRevision(5);
    // Neither a revision nor the -1 that means none, so an executor that never ran cannot look
    // like a result.
    qint64 seen = -2;
    // Takes the place of the real dispatch and records which revision the document holds the
    // running command to.
    access.setExecutor([&](const QString &, const QVariantMap &, QString &) {
        seen = access.commandExpectedRevision();
        return QVariant(true);
    });
    const QVariantMap tool { { u"tool"_qs, u"select"_qs } };

    // The control's own (stale) revision is not what counts.
    const QVariantMap answer = document.evaluateUiCommand(
        u"spatial.tool.choose"_qs, tool, 5, [&] { document.executeCommand(u"spatial.tool.choose"_qs, tool, 2); });

    QVERIFY(answer.value(u"ok"_qs).toBool());
    QCOMPARE(seen, 5);
    // The executor changes nothing itself, yet its success still moves the revision from 5 to 6.
    QCOMPARE(document.revision(), quint64(6));
}

// Intent and submission carry the same blank name, so the command is accepted and only then fails
// on its own check. That failure is the intent's answer, not a mismatch.
void UiIntentTest::acceptedCommandThatFails()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    QSignalSpy completed(&document, &SpatialDocument::commandCompleted);
    const QVariantMap blank { { u"name"_qs, u"   "_qs } };
    QList<QVariantMap> control;

    const QVariantMap answer = document.evaluateUiCommand(u"spatial.group.create"_qs, blank, 0, [&] {
        control.append(document.executeCommand(u"spatial.group.create"_qs, blank));
        // The failed run has already used up the expectation, so an identical retry within the
        // same intent is a stray.
        control.append(document.executeCommand(u"spatial.group.create"_qs, blank));
    });

    const QVariantMap failure { { u"ok"_qs, false }, { u"command"_qs, u"spatial.group.create"_qs },
        { u"error"_qs, u"invalid_name"_qs }, { u"revision"_qs, revision(0) } };
    QCOMPARE(answer, failure);
    QCOMPARE(control.at(0), failure);
    QCOMPARE(control.at(1), mismatch(u"spatial.group.create"_qs, 0));
    // The failed run is still announced once, while the refused retry is not. Neither moves the
    // revision.
    QCOMPARE(completed.size(), 1);
    QCOMPARE(document.revision(), quint64(0));
}

// Whatever its source, a command that arrives while the accepted one is still
// running or after it is a stray: it is answered but not run.
void UiIntentTest::commandsIssuedWhileTheAcceptedOneRuns()
{
    SpatialDocument document;
    QVariantMap fromSignal;
    // The signal is delivered directly, so this command is issued from inside the group creation,
    // before its executeCommand call has returned.
    connect(&document, &SpatialDocument::groupsChanged, &document, [&] {
        // Keeps the first answer if the signal is emitted more than once.
        if (fromSignal.isEmpty())
            fromSignal = document.executeCommand(u"spatial.tool.choose"_qs, { { u"tool"_qs, u"select"_qs } });
    });

    const QVariantMap answer = document.evaluateUiCommand(
        u"spatial.group.create"_qs, roads, 0, [&] { document.executeCommand(u"spatial.group.create"_qs, roads); });

    // The creation has already raised the revision from 0 to 1 when the signal arrives, so the
    // stray's answer carries 1.
    QCOMPARE(fromSignal, mismatch(u"spatial.tool.choose"_qs, 1));
    QVERIFY(answer.value(u"ok"_qs).toBool());
    QCOMPARE(document.activeTool(), u"pan"_qs);
    QCOMPARE(document.revision(), quint64(1));
}

void UiIntentTest::nothingSubmitted_data()
{
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<bool>("submitSomething");
    QTest::addColumn<QVariantMap>("answer");

    // An empty expected name describes input that should submit nothing. Silence is then the
    // success, and the answer has no command member.
    QTest::newRow("no command expected, none sent")
        << QString() << false << QVariantMap { { u"ok"_qs, true }, { u"revision"_qs, revision(2) } };
    // With no command expected, whatever arrives is a stray and turns the answer into a mismatch.
    QTest::newRow("no command expected, one sent") << QString() << true << mismatch(u"spatial.tool.choose"_qs, 2);
    QTest::newRow("a command expected, none sent")
        << u"spatial.group.create"_qs << false
        << QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"ui_command_not_submitted"_qs },
               { u"revision"_qs, revision(2) } };
}

void UiIntentTest::nothingSubmitted()
{
    QFETCH(QString, expectedName);
    QFETCH(bool, submitSomething);
    QFETCH(QVariantMap, answer);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // A revision other than 0 shows that the answers report the document's current number and not
    // a default.
    access.setRevision(2);
    QSignalSpy completed(&document, &SpatialDocument::commandCompleted);
    QSignalSpy changed(&document, &SpatialDocument::groupsChanged);

    const QVariantMap result = document.evaluateUiCommand(expectedName, roads, 2, [&] {
        if (submitSomething)
            document.executeCommand(u"spatial.tool.choose"_qs, { { u"tool"_qs, u"select"_qs } });
    });

    QCOMPARE(result, answer);
    QCOMPARE(document.revision(), quint64(2));
    QCOMPARE(document.activeTool(), u"pan"_qs);
    QCOMPARE(completed.size(), 0);
    QCOMPARE(changed.size(), 0);
}

// Map clicks reach the drawing command through screen conversions, so the
// intent's coordinates are matched within 1e-9 degrees; everything else of
// the payload must be equal.
void UiIntentTest::drawnCoordinates_data()
{
    QTest::addColumn<QVariantMap>("intent");
    QTest::addColumn<QVariantMap>("drawn");
    QTest::addColumn<bool>("matches");

    // Leaves the text member out when the string is null, so a row can tell an absent text from a
    // given one.
    const auto payload = [](const QVariantList &coordinates, const QString &text = QString()) {
        QVariantMap map { { u"layerId"_qs, u"layer-1"_qs }, { u"tool"_qs, u"line"_qs },
            { u"coordinates"_qs, coordinates } };
        if (!text.isNull())
            map.insert(u"text"_qs, text);
        return map;
    };
    const QVariantList line { QVariantList { 116.0, 39.0 }, QVariantList { 116.5, 39.5 } };
    // Moves one number up and another down, so both signs of the difference are tested: 1e-8 gives
    // 116.00000001 and 39.49999999. Doubles near 116 lie about 1.4e-14 apart, so a shift of 1e-10
    // is not lost in rounding.
    const auto shifted = [](double by) {
        return QVariantList { QVariantList { 116.0 + by, 39.0 }, QVariantList { 116.5, 39.5 - by } };
    };

    QTest::newRow("equal") << payload(line) << payload(line) << true;
    QTest::newRow("within 1e-10") << payload(line) << payload(shifted(1e-10)) << true;
    QTest::newRow("off by 1e-8") << payload(line) << payload(shifted(1e-8)) << false;
    QTest::newRow("numbers as text convert")
        << payload(line) << payload({ QVariantList { u"116"_qs, u"39"_qs }, QVariantList { u"116.5"_qs, u"39.5"_qs } })
        << true;
    QTest::newRow("one point fewer") << payload(line) << payload({ line.first() }) << false;
    // A third number is refused even when it is 0.0 and the first two agree.
    QTest::newRow("a point of three numbers")
        << payload(line) << payload({ line.first(), QVariantList { 116.5, 39.5, 0.0 } }) << false;
    // Both sides are identical and still do not match, so equality alone is not enough for
    // coordinates.
    QTest::newRow("not finite") << payload({ QVariantList { qInf(), 39.0 } })
                                << payload({ QVariantList { qInf(), 39.0 } }) << false;
    // Two empty lists are refused as well, although they do not differ.
    QTest::newRow("no points on either side") << payload({}) << payload({}) << false;
    QTest::newRow("other members must be equal") << payload(line, u"a"_qs) << payload(line, u"b"_qs) << false;
}

void UiIntentTest::drawnCoordinates()
{
    QFETCH(QVariantMap, intent);
    QFETCH(QVariantMap, drawn);
    QFETCH(bool, matches);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    int executed = 0;
    // Answers without looking at the arguments, so layer-1 need not exist in the empty document.
    // The counter shows whether a command got past the comparison.
    access.setExecutor([&](const QString &, const QVariantMap &, QString &) {
        ++executed;
        return QVariant(u"feature-9"_qs);
    });

    const QVariantMap answer = document.evaluateUiCommand(
        u"spatial.feature.create"_qs, intent, 0, [&] { document.executeCommand(u"spatial.feature.create"_qs, drawn); });

    QCOMPARE(answer.value(u"ok"_qs).toBool(), matches);
    QCOMPARE(executed, matches ? 1 : 0);
    if (!matches)
        QCOMPARE(answer.value(u"error"_qs).toString(), u"ui_command_mismatch"_qs);
}

// The style panel answers an intent for a layer's style with the node style
// command; the answer names the command the intent asked for.
void UiIntentTest::styleCommandsStandForEachOther()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    QStringList executed;
    // Records the name that is really dispatched, which here differs from the name in the answer.
    access.setExecutor([&](const QString &name, const QVariantMap &, QString &) {
        executed.append(name);
        return QVariant(true);
    });
    const QVariantMap style { { u"id"_qs, u"layer-1"_qs }, { u"inherit"_qs, true } };

    // The submitted spatial.node.style is what runs, but the reported command is
    // spatial.layer.style, so the caller finds the name it asked for.
    const QVariantMap answer = document.evaluateUiCommand(
        u"spatial.layer.style"_qs, style, 0, [&] { document.executeCommand(u"spatial.node.style"_qs, style); });

    QCOMPARE(executed, QStringList { u"spatial.node.style"_qs });
    QCOMPARE(answer.value(u"command"_qs).toString(), u"spatial.layer.style"_qs);
    QVERIFY(answer.value(u"ok"_qs).toBool());

    // Any other command stays a mismatch.
    SpatialDocument other;
    // The arguments are the same as in the intent, so the command name alone causes the refusal.
    const QVariantMap refused = other.evaluateUiCommand(
        u"spatial.layer.style"_qs, style, 0, [&] { other.executeCommand(u"spatial.features.style"_qs, style); });
    QCOMPARE(refused.value(u"error"_qs).toString(), u"ui_command_mismatch"_qs);
}

void UiIntentTest::canonicalForms_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("first");
    QTest::addColumn<QVariantMap>("second");
    QTest::addColumn<bool>("equal");

    const QVariantMap layer { { u"groupId"_qs, u"group-1"_qs }, { u"name"_qs, u"Roads"_qs },
        { u"type"_qs, u"line"_qs } };
    // Takes the map by value, so the shared layer and update maps stay unchanged from row to row.
    const auto withFields = [](QVariantMap map, const QVariant &fields) {
        map.insert(u"fieldDefinitions"_qs, fields);
        return map;
    };
    const QVariantList code { QVariantMap {
        { u"name"_qs, u"Code"_qs }, { u"label"_qs, u"Code"_qs }, { u"type"_qs, u"String"_qs } } };
    const QVariantList paddedCode { QVariantMap {
        { u"name"_qs, u"Code"_qs }, { u"label"_qs, u" Code "_qs }, { u"type"_qs, u"String"_qs } } };
    QVariantMap update = layer;
    update.insert(u"layerId"_qs, u"layer-2"_qs);

    QTest::newRow("name trimmed") << u"spatial.node.rename"_qs
                                  << QVariantMap { { u"id"_qs, u"a"_qs }, { u"name"_qs, u" Roads\t"_qs } }
                                  << QVariantMap { { u"id"_qs, u"a"_qs }, { u"name"_qs, u"Roads"_qs } } << true;
    // Trimming applies to the name only: the ids " a" and "a" stay different.
    QTest::newRow("other members as given")
        << u"spatial.node.rename"_qs << QVariantMap { { u"id"_qs, u" a"_qs }, { u"name"_qs, u"Roads"_qs } }
        << QVariantMap { { u"id"_qs, u"a"_qs }, { u"name"_qs, u"Roads"_qs } } << false;
    // For a new layer a missing fieldDefinitions member stands for defaultLayerFields(), so both
    // spellings ask for the same layer.
    QTest::newRow("new layer without fields has the default ones")
        << u"spatial.layer.create"_qs << layer << withFields(layer, defaultLayerFields()) << true;
    QTest::newRow("field lists in normal form")
        << u"spatial.layer.create"_qs << withFields(layer, code) << withFields(layer, paddedCode) << true;
    QTest::newRow("new layer with no fields is not the default")
        << u"spatial.layer.create"_qs << layer << withFields(layer, QVariantList()) << false;
    // For an update a missing list means no change and an empty list means no fields. Filling in a
    // default here would merge two different requests.
    QTest::newRow("update without fields keeps them, unlike an empty list")
        << u"spatial.layer.update"_qs << update << withFields(update, QVariantList()) << false;
    // Neither 5 nor 6 is a field definition. If refused lists were reduced to one common form,
    // these two different payloads would compare equal.
    QTest::newRow("refused field lists stay as given")
        << u"spatial.layer.create"_qs << withFields(layer, QVariantList { 5 }) << withFields(layer, QVariantList { 6 })
        << false;
}

void UiIntentTest::canonicalForms()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, first);
    QFETCH(QVariantMap, second);
    QFETCH(bool, equal);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // Both sides are normalised under the same command name, because the rules differ between
    // commands. Nothing is executed.
    QCOMPARE(access.canonicalArguments(name, first) == access.canonicalArguments(name, second), equal);
}

// A records page compares as the page it writes: the dialog sends its ids as
// a string list and its offset as a count, the assistant a plain list and a
// number from JSON.
void UiIntentTest::businessPageForms()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // The steps build on each other's ids: group, layer, feature and table, and then the table is
    // attached to the layer that holds the feature.
    const QString layer = document.createLayer(document.createGroup(u"G"_qs), u"L"_qs, u"point"_qs);
    const QString feature
        = document.addFeature(layer, u"point"_qs, QVariantList { QVariantList { 116.0, 39.0 } }, QString());
    const QString table = document
                              .executeCommand(u"spatial.business.table.save"_qs,
                                  { { u"name"_qs, u"T"_qs }, { u"categoryId"_qs, u"default"_qs },
                                      { u"fieldDefinitions"_qs,
                                          QVariantList { QVariantMap { { u"name"_qs, u"code"_qs },
                                              { u"label"_qs, u"code"_qs }, { u"type"_qs, u"String"_qs }, { u"length"_qs, 20 } } } } })
                              .value(u"value"_qs)
                              .toString();
    QVERIFY(!table.isEmpty());
    QVERIFY(document
                .executeCommand(u"spatial.business.attach"_qs,
                    { { u"layerId"_qs, layer }, { u"tableIds"_qs, QStringList { table } } })
                .value(u"ok"_qs)
                .toBool());
    // Takes offset and ids as variants so that a caller picks their types. Apart from these, only
    // the code value varies.
    const auto page = [&](const QVariant &offset, const QVariant &ids, const QString &code) {
        return QVariantMap { { u"featureId"_qs, feature }, { u"tableId"_qs, table }, { u"offset"_qs, offset },
            { u"originalIds"_qs, ids },
            { u"records"_qs,
                QVariantList { QVariantMap { { u"id"_qs, QString() },
                    { u"values"_qs, QVariantMap { { u"code"_qs, code } } } } } } };
    };
    const QString name = u"spatial.business.records.applyPage"_qs;
    const QVariantMap assistant = access.canonicalArguments(name, page(0.0, QVariantList(), u"A"_qs));
    // Checked first, because two pages that were both marked invalid could be equal without having
    // been compared as pages.
    QVERIFY(!assistant.value(u"invalid"_qs).toBool());
    // A qint64 offset with a QStringList must give the same form as 0.0 with a QVariantList.
    QCOMPARE(access.canonicalArguments(name, page(qint64(0), QStringList(), u"A"_qs)), assistant);
    // Shows that the record values are part of the form: changing "A" to "B" alone makes the pages
    // differ.
    QVERIFY(access.canonicalArguments(name, page(qint64(0), QStringList(), u"B"_qs)) != assistant);
}

void UiIntentTest::pendingEndsOnEveryWayOut()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);

    // The input breaks off before anything was submitted.
    const QVariantMap broken = document.evaluateUiCommand(
        u"spatial.group.create"_qs, roads, 0, [] { throw std::runtime_error("control gone"); });
    // The exception does not leave evaluateUiCommand; it comes back as an error in the answer.
    QCOMPARE(broken.value(u"error"_qs).toString(), u"internal_error"_qs);
    QVERIFY(!access.uiCommandPending());

    // ... or after the expected command ran: that result is what happened.
    const QVariantMap ran = document.evaluateUiCommand(u"spatial.group.create"_qs, roads, 0, [&] {
        document.executeCommand(u"spatial.group.create"_qs, roads);
        // The group already exists at this point, so reporting an error would hide a change that
        // was made. The successful result is kept instead.
        throw std::runtime_error("control gone");
    });
    QVERIFY(ran.value(u"ok"_qs).toBool());
    // The interrupted first intent left the revision at 0, which is why this one could name 0 and
    // end at 1.
    QCOMPARE(ran.value(u"revision"_qs), revision(1));
    QVERIFY(!access.uiCommandPending());

    // Without a pending intent commands go straight to the dispatcher again.
    const QVariantMap next = document.executeCommand(u"spatial.group.create"_qs, { { u"name"_qs, u"Rivers"_qs } });
    QVERIFY(next.value(u"ok"_qs).toBool());
    QCOMPARE(document.groups().size(), 2);
}

void UiIntentTest::wrongThread()
{
    SpatialDocument document;
    QVariantMap answer;
    bool stepRan = false;
    // The document belongs to the thread running the test, so a call from the worker must be
    // refused before the step starts.
    QThread *worker = QThread::create(
        [&] { answer = document.evaluateUiCommand(u"spatial.group.create"_qs, roads, 0, [&] { stepRan = true; }); });
    worker->start();
    QVERIFY(worker->wait(5000));
    // QThread::create leaves ownership with the caller, and a QThread may be deleted only after it
    // has finished, hence the wait before it.
    delete worker;
    // Unlike the other refusals this answer carries no revision.
    QCOMPARE(answer, (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"wrong_thread"_qs } }));
    QVERIFY(!stepRan);
}

// Provides a main() with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(UiIntentTest)
#include "tst_uiintent.moc"
