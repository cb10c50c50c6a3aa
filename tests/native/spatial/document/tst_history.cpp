/*
 * Tests the document's undo history: which commands add an entry, leave it alone or clear it, and
 * what undo and redo put back. EditFixture draws its features through executeCommand, so a test
 * using it starts with three entries unless it resets the history. Edits then go through run() and
 * steps through undo() and redo(); results are read as state snapshots or from the editState()
 * map. The access object sets up conditions directly, such as a busy job, a replaced source or an
 * empty history. Documents are local to a test or data row, so no history carries over between
 * them.
 */
#include "documentfixture.h"
#include "spatial/document/historycommands.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// A result without an error entry gives an empty string, so this can be called on successful
// results too.
QString error(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

// Builds the nested form the feature commands take as coordinates: the points (1, 2) and (3, 4)
// become [[1, 2], [3, 4]].
QVariantList pairs(const QList<QPointF> &points)
{
    QVariantList list;
    // The explicit QVariant keeps each pair as one element. Appending a bare QVariantList would
    // pick the overload that joins lists and flatten the pairs into x, y, x, y.
    for (const QPointF &point : points)
        list.append(QVariant(QVariantList { point.x(), point.y() }));
    return list;
}

// A point layer with three features, all made by the document's commands.
struct EditFixture
{
    SpatialDocument document;
    // Must stay below document: members are initialised in the order they are declared, and this
    // one is built from the document.
    SpatialDocumentTestAccess access { document };
    QString group;
    QString layer;
    QStringList features;

    EditFixture()
    {
        // The group is added through the access object and the layer by a command, but neither
        // leaves an entry: creating a layer clears the history. Only the three drawings that
        // follow are in it.
        group = access.addGroup(u"G"_qs);
        layer = run(u"spatial.layer.create"_qs,
            { { u"groupId"_qs, group }, { u"name"_qs, u"points"_qs }, { u"type"_qs, u"point"_qs } })
                    .value(u"value"_qs)
                    .toString();
        // The points are (100, 30), (101, 31) and (102, 32). Each pass adds one entry, so tests
        // that do not reset the history count from three: one more edit makes four.
        for (int i = 0; i < 3; ++i) {
            features.append(run(u"spatial.feature.create"_qs,
                { { u"layerId"_qs, layer }, { u"tool"_qs, u"point"_qs },
                    { u"coordinates"_qs, pairs({ QPointF(100 + i, 30 + i) }) } })
                                .value(u"value"_qs)
                                .toString());
        }
    }

    QVariantMap run(const QString &name, const QVariantMap &arguments = {})
    {
        const QVariantMap result = document.executeCommand(name, arguments);
        // A failed command only prints a warning here and the test goes on. A test that depends on
        // the success has to check "ok" in the returned map itself.
        if (!result.value(u"ok"_qs).toBool())
            qWarning("%s failed: %s", qPrintable(name), qPrintable(error(result)));
        return result;
    }

    // Undo and redo call the document directly instead of run(), so the refusals that tests
    // provoke on purpose print no warnings.
    QVariantMap undo() { return document.executeCommand(u"spatial.history.undo"_qs); }
    QVariantMap redo() { return document.executeCommand(u"spatial.history.redo"_qs); }

    // Everything undo puts back, without the revision, which moves on.
    QVariantMap state() const
    {
        // The two snapshots are merged into one map, so a single comparison covers both the stored
        // content and the editing state, the selection included. A key found in both would keep
        // the editing value.
        QVariantMap snapshot = access.stateSnapshot();
        snapshot.insert(access.editingSnapshot());
        snapshot.remove(u"revision"_qs);
        return snapshot;
    }

    QVariantMap editState() const { return document.editState(); }
};

} // namespace

// Qt Test runs the private slots as test functions and calls the slot with the same name plus
// _data first to get its rows. A new test therefore has to be declared under private slots, or it
// is not run.
class HistoryTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots, so no document is created before the settings are
    // isolated.
    void initTestCase() { isolateSettings(settingsFolder); }

    void commandClasses_data();
    void commandClasses();
    void undoAndRedoWalkTheEdits();
    void keepsSixtyFourEntries();
    void laterCommands_data();
    void laterCommands();
    void refusals_data();
    void refusals();
    void toolFallsBackAfterUndo();
    void undoRenewsSourceLayersAndSourceWork();
    void snapshotsShareUnchangedNodes();
    void editState_data();
    void editState();
    void resetEmptiesTheHistory();

private:
    // A member rather than a local of initTestCase, because the folder is deleted with this object
    // and has to last for all the tests.
    QTemporaryDir settingsFolder;
};

// Which commands leave, enter or clear the history, and the label an entry
// gets.
void HistoryTest::commandClasses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("action"); // the feature context menu's
    QTest::addColumn<QString>("expected"); // "neutral", "clearing" or the label

    const QString neutral = u"neutral"_qs;
    const QString clearing = u"clearing"_qs;
    QTest::newRow("draw") << u"spatial.feature.create"_qs << QString() << u"绘制要素"_qs;
    QTest::newRow("batch draw") << u"spatial.feature.batchCreate"_qs << QString() << u"绘制要素"_qs;
    QTest::newRow("move") << u"spatial.feature.move"_qs << QString() << u"移动要素"_qs;
    // The three rows of the move job belong together: starting and cancelling leave the history
    // alone, and only the commit makes the entry, under the same label as a direct move.
    QTest::newRow("move job commit") << u"spatial.feature.translate.attach"_qs << QString() << u"移动要素"_qs;
    QTest::newRow("move job start") << u"spatial.feature.translate"_qs << QString() << neutral;
    QTest::newRow("move job cancel") << u"spatial.feature.translate.cancel"_qs << QString() << neutral;
    QTest::newRow("vertices") << u"spatial.feature.updateCurve"_qs << QString() << u"编辑顶点"_qs;
    QTest::newRow("paste") << u"spatial.selection.paste"_qs << QString() << u"粘贴要素"_qs;
    QTest::newRow("context paste") << u"spatial.feature.context"_qs << u"paste"_qs << u"粘贴要素"_qs;
    // The context menu is one command with several actions, so its name alone does not settle the
    // class: delete and paste are undoable, copy and cut are neutral.
    QTest::newRow("context delete") << u"spatial.feature.context"_qs << u"delete"_qs << u"删除要素"_qs;
    QTest::newRow("context copy") << u"spatial.feature.context"_qs << u"copy"_qs << neutral;
    QTest::newRow("context cut") << u"spatial.feature.context"_qs << u"cut"_qs << neutral;
    QTest::newRow("delete selected rows") << u"spatial.attributes.deleteSelected"_qs << QString() << u"删除要素"_qs;
    QTest::newRow("rename") << u"spatial.node.rename"_qs << QString() << u"重命名"_qs;
    QTest::newRow("visibility") << u"spatial.node.setVisible"_qs << QString() << u"切换显隐"_qs;
    QTest::newRow("random colours") << u"spatial.layer.randomizeColors"_qs << QString() << u"设置样式"_qs;
    QTest::newRow("batch labels") << u"spatial.feature.batchLabels"_qs << QString() << u"设置标注"_qs;
    QTest::newRow("order") << u"spatial.feature.order"_qs << QString() << u"调整顺序"_qs;
    QTest::newRow("attribute") << u"spatial.feature.setAttribute"_qs << QString() << u"编辑属性"_qs;
    // Of the source commits listed here, this one is undoable, while the source and field commits
    // below clear the history. A shared name prefix says nothing about the class.
    QTest::newRow("style commit") << u"spatial.source.styles.attach"_qs << QString() << u"编辑属性"_qs;
    QTest::newRow("replace") << u"spatial.attributes.replace"_qs << QString() << u"编辑属性"_qs;
    QTest::newRow("source commit") << u"spatial.source.attach"_qs << QString() << clearing;
    QTest::newRow("field commit") << u"spatial.source.fields.attach"_qs << QString() << clearing;
    QTest::newRow("source load") << u"spatial.source.load"_qs << QString() << neutral;
    QTest::newRow("attribute selection") << u"spatial.attributes.selection"_qs << QString() << neutral;
    QTest::newRow("attribute fill") << u"spatial.attributes.fill"_qs << QString() << clearing;
    QTest::newRow("layer copy") << u"spatial.layer.copy"_qs << QString() << neutral;
    QTest::newRow("layer delete") << u"spatial.layer.delete"_qs << QString() << clearing;
    QTest::newRow("group create") << u"spatial.group.create"_qs << QString() << clearing;
    QTest::newRow("symbol save") << u"spatial.symbol.save"_qs << QString() << clearing;
    QTest::newRow("tree") << u"spatial.tree.select"_qs << QString() << neutral;
    QTest::newRow("region commit") << u"spatial.selection.region.attach"_qs << QString() << neutral;
    QTest::newRow("project") << u"spatial.project.rename"_qs << QString() << neutral;
    // Undo has to be neutral itself. If it counted as undoable it would add an entry for its own
    // step, and if it counted as clearing it would wipe the entries redo needs.
    QTest::newRow("undo") << u"spatial.history.undo"_qs << QString() << neutral;
    QTest::newRow("feature export") << u"spatial.feature.export"_qs << QString() << neutral;
}

void HistoryTest::commandClasses()
{
    QFETCH(QString, name);
    QFETCH(QString, action);
    QFETCH(QString, expected);
    QVariantMap arguments;
    if (!action.isEmpty())
        arguments.insert(u"action"_qs, action);

    const bool neutral = isHistoryNeutralCommand(name, arguments);
    const bool undoable = isUndoableCommand(name, arguments);
    // The two predicates must exclude each other. Clearing has no predicate of its own: it is what
    // remains when both are false, so a command that neither of them knows empties the history.
    QVERIFY(!(neutral && undoable));
    // The label is asked for only when the command is undoable; a row that expects a label thus
    // checks the class and the text together.
    const QString found = neutral ? u"neutral"_qs : (undoable ? historyLabel(name, arguments) : u"clearing"_qs);
    QCOMPARE(found, expected);
}

// A rename, a visibility change, a move and a delete are undone one by one,
// each back to exactly the state before it, and redone forward again; the
// revision rises with every step and the tree stays whole.
void HistoryTest::undoAndRedoWalkTheEdits()
{
    EditFixture f;
    QCOMPARE(f.access.historyLabels(), (QStringList { u"绘制要素"_qs, u"绘制要素"_qs, u"绘制要素"_qs }));
    const QString a = f.features.at(0);
    const QString b = f.features.at(1);

    // The list is indexed by edits done: 0 is the fixture, 1 follows the rename, 2 the hiding, 3
    // the move and 4 the delete. Undoing edit number step must therefore give states[step].
    QList<QVariantMap> states { f.state() };
    f.run(u"spatial.node.rename"_qs, { { u"id"_qs, a }, { u"name"_qs, u"甲"_qs } });
    states.append(f.state());
    f.run(u"spatial.node.setVisible"_qs, { { u"id"_qs, b }, { u"visible"_qs, false } });
    states.append(f.state());
    f.run(u"spatial.feature.move"_qs,
        { { u"moves"_qs,
            QVariantList { QVariantMap { { u"id"_qs, a }, { u"coordinates"_qs, pairs({ QPointF(90, 20) }) } } } } });
    states.append(f.state());
    // Selecting is neutral and adds no entry, but it changes the state that the delete's entry
    // records as its starting point. That state is taken separately below.
    f.run(u"spatial.selection.set"_qs, { { u"ids"_qs, QStringList { a, f.features.at(2) } } });
    f.run(u"spatial.node.select"_qs, { { u"id"_qs, a } });
    const QVariantMap beforeDelete = f.state();
    f.run(u"spatial.selection.delete"_qs);
    states.append(f.state());
    QVERIFY(!f.document.lookupNode(a));

    const QStringList labels { u"重命名"_qs, u"切换显隐"_qs, u"移动要素"_qs, u"删除要素"_qs };
    // The first three labels come from the fixture's drawings and are skipped.
    QCOMPARE(f.access.historyLabels().mid(3), labels);
    states[3] = beforeDelete; // the selection made before the delete is part of its snapshot

    // Read after the last edit. The increments below then demand that a step raises the revision
    // by exactly one, so undo moves it forward too and never back to an old number.
    quint64 revision = f.document.revision();
    // The first pass has step 3: it undoes the delete, expects that label and compares with
    // states[3]. The last has step 0 and ends at the untouched fixture.
    for (int step = 3; step >= 0; --step) {
        const QVariantMap result = f.undo();
        QCOMPARE(result.value(u"value"_qs).toString(), labels.at(step));
        QCOMPARE(result.value(u"revision"_qs).toULongLong(), ++revision);
        QCOMPARE(f.state(), states.at(step));
        QCOMPARE(f.access.treeViolations(), QStringList());
        QCOMPARE(f.editState().value(u"redoText"_qs).toString(), labels.at(step));
    }
    // On the way forward the labels, revisions and tree are checked at each step, but the state is
    // compared only once, after the fourth redo, with the state after the delete.
    for (int step = 0; step < 4; ++step) {
        const QVariantMap result = f.redo();
        QCOMPARE(result.value(u"value"_qs).toString(), labels.at(step));
        QCOMPARE(result.value(u"revision"_qs).toULongLong(), ++revision);
        QCOMPARE(f.access.treeViolations(), QStringList());
    }
    QCOMPARE(f.state(), states.at(4));
    QCOMPARE(f.editState().value(u"undoText"_qs).toString(), u"删除要素"_qs);
    QCOMPARE(error(f.redo()), u"nothing_to_redo"_qs);
}

void HistoryTest::keepsSixtyFourEntries()
{
    EditFixture f;
    // Drops the fixture's three drawing entries, so the limit is tested with renames alone.
    f.access.resetHistory(QString());
    const QString a = f.features.at(0);
    // Sets the names n1 to n65, one entry each, which is one more than the history holds.
    for (int i = 1; i <= 65; ++i)
        f.run(u"spatial.node.rename"_qs, { { u"id"_qs, a }, { u"name"_qs, u"n%1"_qs.arg(i) } });

    QVariantMap state = f.editState();
    QCOMPARE(state.value(u"undoCount"_qs), QVariant(64));
    QCOMPARE(state.value(u"redoCount"_qs), QVariant(0LL));
    // The 64 undos take back n65 down to n2. With no entry left for the change to n1, that name
    // stays on the feature.
    for (int i = 0; i < 64; ++i)
        QVERIFY(f.undo().value(u"ok"_qs).toBool());
    // The first rename fell out of the history.
    QCOMPARE(f.document.lookupNode(a)->name, u"n1"_qs);
    QCOMPARE(error(f.undo()), u"nothing_to_undo"_qs);
    state = f.editState();
    QCOMPARE(state.value(u"undo"_qs), QVariant(false));
    // The undone entries are all still there for redo; the cursor moved, the list did not shrink.
    QCOMPARE(state.value(u"redoCount"_qs), QVariant(64LL));
}

// After one undo, what the next command does to the history.
void HistoryTest::laterCommands_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("undoCount");
    QTest::addColumn<int>("redoCount");
    QTest::addColumn<QString>("undoText");

    // All rows start with three drawings before the cursor and the undone rename after it. Drawing
    // once more gives 3 + 1 = 4 entries to undo and discards the rename; the neutral rows stay at
    // 3 and 1.
    QTest::newRow("undoable drops the redo tail") << u"spatial.feature.create"_qs << 4 << 0 << u"绘制要素"_qs;
    QTest::newRow("clearing empties it") << u"spatial.layer.create"_qs << 0 << 0 << QString();
    QTest::newRow("neutral keeps both") << u"spatial.node.select"_qs << 3 << 1 << u"绘制要素"_qs;
    QTest::newRow("tree state keeps both") << u"spatial.tree.toggle"_qs << 3 << 1 << u"绘制要素"_qs;
}

void HistoryTest::laterCommands()
{
    QFETCH(QString, name);
    QFETCH(int, undoCount);
    QFETCH(int, redoCount);
    QFETCH(QString, undoText);

    EditFixture f;
    f.run(u"spatial.node.rename"_qs, { { u"id"_qs, f.features.at(0) }, { u"name"_qs, u"x"_qs } });
    // The undo leaves something on both sides of the cursor, which is what lets the rows tell
    // keeping, cutting and clearing apart.
    QVERIFY(f.undo().value(u"ok"_qs).toBool());

    QVariantMap arguments;
    // The arguments depend on the command. The two neutral rows share the last branch, since they
    // need no more than a node id.
    if (name == u"spatial.feature.create")
        arguments = { { u"layerId"_qs, f.layer }, { u"tool"_qs, u"point"_qs },
            { u"coordinates"_qs, pairs({ QPointF(1, 1) }) } };
    else if (name == u"spatial.layer.create")
        arguments = { { u"groupId"_qs, f.group }, { u"name"_qs, u"more"_qs }, { u"type"_qs, u"line"_qs } };
    else
        arguments = { { u"id"_qs, f.layer } };
    // Created after the setup, so the signals of the rename and the undo are not counted.
    QSignalSpy editStateChanged(&f.document, &SpatialDocument::editStateChanged);
    QVERIFY(f.run(name, arguments).value(u"ok"_qs).toBool());

    const QVariantMap state = f.editState();
    QCOMPARE(state.value(u"undoCount"_qs).toInt(), undoCount);
    QCOMPARE(state.value(u"redoCount"_qs).toInt(), redoCount);
    QCOMPARE(state.value(u"undo"_qs).toBool(), undoCount > 0);
    QCOMPARE(state.value(u"redo"_qs).toBool(), redoCount > 0);
    QCOMPARE(state.value(u"undoText"_qs).toString(), undoText);
    // The signal is expected even from the neutral commands, which leave the counts as they were.
    // Its exact number is left open.
    QVERIFY(editStateChanged.count() >= 1);
}

void HistoryTest::refusals_data()
{
    QTest::addColumn<QString>("busyJob"); // empty: none
    QTest::addColumn<int>("undos"); // undos before the refused step
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");

    // The fixture's three drawings and the rename make four entries, so four undos use them all
    // up. The redo row needs none, because nothing has been undone yet.
    QTest::newRow("nothing to undo") << QString() << 4 << u"spatial.history.undo"_qs << u"nothing_to_undo"_qs;
    QTest::newRow("nothing to redo") << QString() << 0 << u"spatial.history.redo"_qs << u"nothing_to_redo"_qs;
    QTest::newRow("source job") << u"source"_qs << 0 << u"spatial.history.undo"_qs << u"edit_job_busy"_qs;
    // One undo comes first so that there is an entry to redo. Without it the refusal could come
    // from the empty redo side instead of the job.
    QTest::newRow("region selection") << u"region"_qs << 1 << u"spatial.history.redo"_qs << u"edit_job_busy"_qs;
    QTest::newRow("attribute write") << u"attributes"_qs << 0 << u"spatial.history.undo"_qs << u"edit_job_busy"_qs;
    QTest::newRow("move job") << u"translation"_qs << 0 << u"spatial.history.undo"_qs << u"edit_job_busy"_qs;
}

void HistoryTest::refusals()
{
    QFETCH(QString, busyJob);
    QFETCH(int, undos);
    QFETCH(QString, command);
    QFETCH(QString, expected);

    EditFixture f;
    f.run(u"spatial.node.rename"_qs, { { u"id"_qs, f.features.at(0) }, { u"name"_qs, u"x"_qs } });
    for (int i = 0; i < undos; ++i)
        QVERIFY(f.undo().value(u"ok"_qs).toBool());
    // The job is marked busy only after the preparing undos, since it would have them refused as
    // well.
    if (!busyJob.isEmpty())
        f.access.setJobBusy(busyJob, true);
    // Taken with the job already busy, so the comparisons below show the effect of the refused
    // command alone and not that of the job.
    const QVariantMap before = f.state();
    const quint64 revision = f.document.revision();
    const QVariantMap editState = f.editState();

    QCOMPARE(error(f.document.executeCommand(command)), expected);
    QCOMPARE(f.state(), before);
    QCOMPARE(f.document.revision(), revision);
    // The cursor is the number of entries still applied: after one undo it is 4 - 1 = 3, and the
    // refusal must not move it.
    QCOMPARE(f.access.historyCursor(), 4 - undos);
    QCOMPARE(f.editState(), editState);
}

// The restored selection may not take the active tool: it falls back to pan.
void HistoryTest::toolFallsBackAfterUndo()
{
    EditFixture f;
    f.run(u"spatial.node.select"_qs, { { u"id"_qs, f.layer } });
    f.run(u"spatial.tool.choose"_qs, { { u"tool"_qs, u"point"_qs } });
    // Filled by the executor through its reference capture, and needed after the undo to check
    // that the layer is gone.
    QString lineLayer;
    // An undoable edit that ends on another layer with a line tool.
    f.access.setExecutor([&](const QString &, const QVariantMap &, QString &) {
        // Runs in place of the real rename. The dispatcher still sees an undoable command name, so
        // the added layer, the selection and the tool all end up in one entry.
        lineLayer = f.access.addLayer(f.group, u"lines"_qs, 3);
        f.access.setSelectedId(lineLayer);
        f.access.setActiveTool(u"line"_qs);
        return QVariant(true);
    });
    f.run(u"spatial.node.rename"_qs, { { u"id"_qs, f.layer }, { u"name"_qs, u"n"_qs } });
    // Taken out again before the undo, which has to run the document's own code.
    f.access.setExecutor({});
    // Makes sure the tool really is the line tool before the undo; otherwise the fallback below
    // would prove nothing.
    QCOMPARE(f.document.activeTool(), u"line"_qs);

    QSignalSpy toolChanged(&f.document, &SpatialDocument::activeToolChanged);
    QVERIFY(f.undo().value(u"ok"_qs).toBool());
    QVERIFY(!f.document.lookupNode(lineLayer));
    QCOMPARE(f.document.selectedId(), f.layer);
    // The selection returns to the point layer, which does not take the line tool. The result is
    // pan and not the point tool that was active before the edit: undo does not bring the earlier
    // tool back.
    QCOMPARE(f.document.activeTool(), u"pan"_qs);
    QCOMPARE(toolChanged.count(), 1);
    QCOMPARE(f.access.treeViolations(), QStringList());
}

// Undo puts back the layer nodes of the snapshot but keeps what happened to
// the source since: its cache's place and a generation that never goes back.
// Source work is dropped and the adopted features are taken from the
// restored nodes.
void HistoryTest::undoRenewsSourceLayersAndSourceWork()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString group = access.addGroup(u"G"_qs);
    // A copy of the generated source, so that its key and path can be set here.
    auto source = std::make_shared<SpatialSource>(*vectorSource(50));
    // The key stays the same when the roads cache moves further down, while rivers gets a new one.
    // This is the difference between the two layers that the test sets up.
    source->key = u"roads-line"_qs;
    source->databasePath = u"/cache/roads.sqlite"_qs;
    const QString roads = access.addSourceLayer(group, u"roads"_qs, 3, source);
    auto other = std::make_shared<SpatialSource>(*vectorSource(10));
    other->key = u"rivers-line"_qs;
    other->databasePath = u"/cache/rivers.sqlite"_qs;
    const QString rivers = access.addSourceLayer(group, u"rivers"_qs, 3, other);
    const QString row3 = access.addSourceFeature(roads, 3, { QPointF(1, 1), QPointF(2, 2) });
    // Stored before the rename, so the adopted copy holds the feature under its source name.
    access.sourceState().adoptedFeatures.insert(row3, access.node(row3));
    // The test keeps its own shared pointer to the control, so the cancel flag can still be read
    // once undo has dropped the job.
    auto control = std::make_shared<SourceTaskControl>();
    access.sourceState().jobControls.insert(u"sourceJob"_qs, control);

    // Goes through the dispatcher because the undo below needs its entry. The change is filed
    // under source row 3 and raises the generation of the roads edits to 1.
    QVERIFY(document.executeCommand(u"spatial.node.rename"_qs, { { u"id"_qs, row3 }, { u"name"_qs, u"新"_qs } })
                .value(u"ok"_qs)
                .toBool());
    QCOMPARE(access.node(roads).edits->generation, 1);
    QCOMPARE(access.node(roads).edits->changes.value(3).name, u"新"_qs);

    // Since the snapshot the project took the roads cache in and moved the
    // generation on; the rivers layer got another source altogether.
    auto moved = std::make_shared<SpatialSource>(*access.node(roads).source);
    moved->databasePath = u"/project.tessary"_qs;
    moved->projectTable = u"l_0123456789abcdef0123456789abcdef"_qs;
    access.node(roads).source = moved;
    // The edits are copied, changed and installed as a new object, because the snapshots of the
    // history may share the old one.
    auto edits = std::make_shared<SourceEdits>(*access.node(roads).edits);
    edits->generation = 6;
    access.node(roads).edits = edits;
    auto replaced = std::make_shared<SpatialSource>(*other);
    replaced->key = u"rivers-2-line"_qs;
    replaced->databasePath = u"/cache/rivers-2.sqlite"_qs;
    access.node(rivers).source = replaced;

    // Collects the three signals in one list, since separate spies would give their counts but not
    // their order.
    QStringList order;
    for (auto signal :
        { &SpatialDocument::sourceDataChanged, &SpatialDocument::sourceJobChanged, &SpatialDocument::groupsChanged }) {
        // The signal is captured by value because the loop variable is gone when the slot runs;
        // the list is captured by reference so that all three connections write to the same one.
        connect(&document, signal, this, [&order, signal] {
            order.append(signal == &SpatialDocument::sourceDataChanged ? u"data"_qs
                    : signal == &SpatialDocument::sourceJobChanged     ? u"job"_qs
                                                                       : u"groups"_qs);
        });
    }
    // This signal carries arguments, so its type differs from the three above and it cannot join
    // their list.
    QSignalSpy features(&document, &SpatialDocument::sourceFeaturesChanged);
    const QVariantMap undone = document.executeCommand(u"spatial.history.undo"_qs);
    QVERIFY2(undone.value(u"ok"_qs).toBool(), qPrintable(error(undone)));

    const SpatialNode &restored = access.node(roads);
    QCOMPARE(access.node(row3).name, u"行 3"_qs);
    QCOMPARE(restored.source->databasePath, u"/project.tessary"_qs);
    QCOMPARE(restored.source->projectTable, moved->projectTable);
    // The restored source is a third object. It is neither the snapshot's nor the current one, as
    // it joins the restored layer with the new place of the cache, and both of the others stay
    // unchanged.
    QVERIFY(restored.source != moved && restored.source != source);
    // One above the 6 reached since the snapshot, not the snapshot's own number. Going back would
    // let a generation stand for two different edit sets.
    QCOMPARE(restored.edits->generation, 7);
    QVERIFY(restored.edits->changes.isEmpty() && restored.edits->removed.isEmpty());
    // Another source now: the restored layer keeps its own.
    QCOMPARE(access.node(rivers).source->databasePath, u"/cache/rivers.sqlite"_qs);
    // No command edited the rivers layer, yet undo raises its generation as well, here to 1.
    QCOMPARE(access.node(rivers).edits->generation, 1);

    QVERIFY(control->canceled.load());
    const SpatialDocument::SourceState *state = access.currentSourceState();
    QCOMPARE(state->adoptedFeatures.keys(), QStringList { row3 });
    // The adopted copy is taken again from the restored node, so it carries the name from before
    // the rename.
    QCOMPARE(state->adoptedFeatures.value(row3).name, u"行 3"_qs);
    // The source signals come before groupsChanged, in this fixed order.
    QCOMPARE(order, (QStringList { u"data"_qs, u"job"_qs, u"groups"_qs }));
    // Undo reports the source change as a whole through sourceDataChanged and sends no signal for
    // single layers and areas.
    QCOMPARE(features.count(), 0);
}

// Each entry keeps two snapshots of a table of 20,000 features; a rename
// makes them differ in one small part of the table only.
void HistoryTest::snapshotsShareUnchangedNodes()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString layer = access.addLayer(access.addGroup(u"G"_qs), u"points"_qs, 1);
    QStringList ids;
    // The modulo keeps the coordinates within -180 to 179 and -85 to 84 however many features
    // there are.
    for (int i = 0; i < 20000; ++i)
        ids.append(access.addFeature(layer, u"p%1"_qs.arg(i), { QPointF(i % 360 - 180, i % 170 - 85) }));
    // The 64 renames just fill the history, so none drops out. Their targets lie 300 apart, up to
    // 63 * 300 = 18,900, which spreads the changes over the table.
    for (int i = 0; i < 64; ++i)
        document.executeCommand(u"spatial.node.rename"_qs, { { u"id"_qs, ids.at(i * 300) }, { u"name"_qs, u"r"_qs } });

    QCOMPARE(access.historyLabels().size(), 64);
    for (int i = 0; i < 64; ++i) {
        const int visited = access.historyEntryDifferenceSize(i);
        // Zero would mean that the rename left no difference between the two snapshots. The upper
        // limit is one percent of the 20,000 features, far below what comparing two full copies
        // would visit.
        QVERIFY2(visited > 0 && visited < 200, qPrintable(u"entry %1: %2"_qs.arg(i).arg(visited)));
    }
}

void HistoryTest::editState_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("editable");

    // An empty condition leaves the document free. "unbound" and "opening" change the project, and
    // the other words are passed on as the name of the busy job.
    QTest::newRow("free") << QString() << true;
    QTest::newRow("region selection running") << u"region"_qs << false;
    QTest::newRow("move job running") << u"translation"_qs << false;
    QTest::newRow("project not bound") << u"unbound"_qs << false;
    QTest::newRow("project opening") << u"opening"_qs << false;
}

// The booleans follow the jobs and the project; the texts and counts
// describe the history in any case.
void HistoryTest::editState()
{
    QFETCH(QString, condition);
    QFETCH(bool, editable);

    EditFixture f;
    // Without the reset the three drawings would be counted too, and undoCount would be 4 instead
    // of 1.
    f.access.resetHistory(QString());
    f.run(u"spatial.node.rename"_qs, { { u"id"_qs, f.features.at(0) }, { u"name"_qs, u"x"_qs } });
    f.run(u"spatial.node.setVisible"_qs, { { u"id"_qs, f.features.at(1) }, { u"visible"_qs, false } });
    // Takes back the hiding only, which leaves the rename to undo and the visibility change to
    // redo.
    f.undo();
    // Copy, cut and delete need a selection, and paste needs the clipboard filled below. With
    // something ready for all six actions, their flags depend on the condition alone. Selecting is
    // neutral, so the redo entry survives.
    f.run(u"spatial.selection.set"_qs, { { u"ids"_qs, QStringList { f.features.at(2) } } });
    f.access.setClipboard({ *f.document.lookupNode(f.features.at(0)) });
    if (condition == u"unbound")
        f.access.setProject(QString());
    else if (condition == u"opening")
        f.access.setProject(u"/p.tessary"_qs, u"open"_qs);
    else if (!condition.isEmpty())
        f.access.setJobBusy(condition, true);

    const QVariantMap expected { { u"undo"_qs, editable }, { u"redo"_qs, editable }, { u"copy"_qs, editable },
        { u"cut"_qs, editable }, { u"delete"_qs, editable }, { u"paste"_qs, editable },
        { u"undoText"_qs, u"重命名"_qs }, { u"redoText"_qs, u"切换显隐"_qs }, { u"undoCount"_qs, 1 },
        { u"redoCount"_qs, 1LL }, { u"message"_qs, QString() } };
    // Compares the whole map, so a key added to editState() has to be added to the expected one as
    // well.
    QCOMPARE(f.editState(), expected);

    // Starts out filled, so that an empty map at the end can only come from the call on the
    // worker.
    QVariantMap fromWorker { { u"x"_qs, 1 } };
    std::unique_ptr<QThread> worker(QThread::create([&] { fromWorker = f.document.editState(); }));
    worker->start();
    // The wait also orders the threads: the worker has finished writing the map before it is read
    // below.
    QVERIFY(worker->wait(5000));
    // Called from a thread other than the document's own, editState() gives an empty map instead
    // of reading the history.
    QCOMPARE(fromWorker, QVariantMap());
}

void HistoryTest::resetEmptiesTheHistory()
{
    EditFixture f;
    // Created after the fixture has made its edits, so the single signal expected below is the one
    // from the reset.
    QSignalSpy editStateChanged(&f.document, &SpatialDocument::editStateChanged);
    f.access.resetHistory(u"已打开工程"_qs);
    QCOMPARE(editStateChanged.count(), 1);
    QVariantMap state = f.editState();
    QCOMPARE(state.value(u"undoCount"_qs), QVariant(0));
    // The text given to the reset is shown as the message until a new entry replaces it. The
    // refused undo in between adds no entry.
    QCOMPARE(state.value(u"message"_qs), QVariant(u"已打开工程"_qs));
    QCOMPARE(error(f.undo()), u"nothing_to_undo"_qs);

    // The next entry clears the notice.
    f.run(u"spatial.node.rename"_qs, { { u"id"_qs, f.features.at(0) }, { u"name"_qs, u"x"_qs } });
    state = f.editState();
    QCOMPARE(state.value(u"message"_qs), QVariant(QString()));
    QCOMPARE(state.value(u"undoText"_qs), QVariant(u"重命名"_qs));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(HistoryTest)
#include "tst_history.moc"
