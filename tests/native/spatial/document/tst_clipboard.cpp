/*
 * Tests deleting, copying, cutting and pasting selected features through the named commands of a
 * SpatialDocument. A test builds a ClipboardFixture, shapes nodes, fields and selection directly
 * through the access object, then runs commands and compares their result maps with the tree
 * snapshot, the clipboard state and the signals sent. A paste needs an earlier copy or cut on the
 * same document, and that clipboard carries a revision of its own beside the document's. Refusals
 * are held to leaving both tree and clipboard unchanged. The tests share nothing but the settings
 * folder, so their order does not matter.
 */
#include "documentfixture.h"
#include "spatial/document/attributequery.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Two layers with two features each; b1 and a2 selected, a2 the selected
// node.
struct ClipboardFixture
{
    // Must stay ahead of the access object, which is initialised with it; members are built in the
    // order they are declared.
    SpatialDocument document;
    SpatialDocumentTestAccess access { document };
    QString layerA;
    QString layerB;
    // Ids handed back when the features are added; the tests address nodes by these and not by the
    // display names.
    QString a1, a2, b1, b2;

    // Both layers sit in one group and have the same geometry type, so features of one can be
    // pasted into the other. Each feature has a point of its own, which lets a pasted copy be
    // matched to its source.
    ClipboardFixture()
    {
        const QString group = access.addGroup(u"G"_qs);
        layerA = access.addLayer(group, u"A"_qs, 1);
        layerB = access.addLayer(group, u"B"_qs, 1);
        a1 = access.addFeature(layerA, u"a1"_qs, { QPointF(1, 1) });
        a2 = access.addFeature(layerA, u"a2"_qs, { QPointF(2, 2) });
        b1 = access.addFeature(layerB, u"b1"_qs, { QPointF(3, 3) });
        b2 = access.addFeature(layerB, u"b2"_qs, { QPointF(4, 4) });
    }

    // Nothing is selected until a test calls this. The features are given against tree order, B's
    // before A's, so a test can see whether the order of the selection itself is kept.
    void selectSome()
    {
        access.selectFeatures({ b1, a2 });
        access.setSelectedId(a2);
    }

    // The returned map holds "ok", then "value" and "revision" on success or "error" on failure;
    // the tests read whichever key they need.
    QVariantMap run(const QString &name, const QVariantMap &arguments = {})
    {
        return document.executeCommand(name, arguments);
    }

    // Layer A's fields: the name field and "code", "depth", "note"; a1 and a2
    // carry values for them. Layer B has "code" (with its template order)
    // and "extra" (Integer64).
    void addFields()
    {
        // The name doubles as label, and the order is what a paste looks at when it places a newly
        // added field after the existing ones.
        auto definition = [](const QString &name, const QString &type, int order) {
            return QVariantMap { { u"name"_qs, name }, { u"label"_qs, name }, { u"type"_qs, type },
                { u"templateOrder"_qs, order } };
        };
        // Fields and attributes are written straight into the nodes, so no command runs and no
        // history entry arises from the setup.
        SpatialNode &a = access.node(layerA);
        a.fields.insert(u"KVR_NAME"_qs,
            QVariantMap { { u"name"_qs, u"KVR_NAME"_qs }, { u"type"_qs, u"String"_qs }, { u"templateOrder"_qs, 0 },
                { u"nameSourceField"_qs, u""_qs } });
        a.fields.insert(u"code"_qs, definition(u"code"_qs, u"String"_qs, 1));
        a.fields.insert(u"depth"_qs, definition(u"depth"_qs, u"Double"_qs, 2));
        a.fields.insert(u"note"_qs, definition(u"note"_qs, u"String"_qs, 3));
        // The values differ in kind on purpose: depth is a real number, while the note "n1" cannot
        // be read as an integer, which the "text into Integer64" refusal depends on.
        access.node(a1).attributes.insert({ { u"code"_qs, u"x1"_qs }, { u"depth"_qs, 3.5 }, { u"note"_qs, u"n1"_qs } });
        access.node(a2).attributes.insert(
            { { u"code"_qs, u"77"_qs }, { u"depth"_qs, 1.25 }, { u"note"_qs, u"n2"_qs } });
        // Layer B shares only the name field and "code" with A. Its name field takes its source
        // from "code" while A's is empty, so a paste that overwrote the target's definitions would
        // show.
        SpatialNode &b = access.node(layerB);
        b.fields.insert(u"KVR_NAME"_qs,
            QVariantMap { { u"name"_qs, u"KVR_NAME"_qs }, { u"type"_qs, u"String"_qs }, { u"templateOrder"_qs, 0 },
                { u"nameSourceField"_qs, u"code"_qs } });
        b.fields.insert(u"code"_qs, definition(u"code"_qs, u"String"_qs, 1));
        // Order 2 is the highest in layer B, so the next field added there gets 3.
        b.fields.insert(u"extra"_qs, definition(u"extra"_qs, u"Integer64"_qs, 2));
    }
};

// One mapping row of a paste. An empty target means the source field is left out; a field without
// a row is matched by its own name.
QVariantMap row(const QString &layer, const QString &source, const QString &target)
{
    return { { u"sourceLayerId"_qs, layer }, { u"source"_qs, source }, { u"target"_qs, target } };
}

// Runs a real paste without arguments, so on a filled clipboard it would change the document. An
// empty string means the paste went through.
QString errorOfPaste(ClipboardFixture &f)
{
    return f.run(u"spatial.selection.paste"_qs).value(u"error"_qs).toString();
}

} // namespace

// Holds only the settings folder, which lives as long as the test object; documents are local to
// each test, so no clipboard or history carries over.
class ClipboardTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots, so the settings are redirected before the
    // first document is made.
    void initTestCase() { isolateSettings(settingsFolder); }

    void emptySelectionIsRefused_data();
    void emptySelectionIsRefused();
    void deleteIsUndoable();
    void copyAndCutFillTheClipboard();
    void fieldLimitOfACopy();
    void pasteIntoOwnLayers();
    void cutAndPasteIsOneStep();
    void pasteWithFieldMapping();
    void pasteRefusals_data();
    void pasteRefusals();
    void previewAndPasteLayers();
    void contextMenuActions();

private:
    QTemporaryDir settingsFolder;
};

// All three commands must give the same answer, so one test body runs once for each name.
void ClipboardTest::emptySelectionIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("copy") << u"spatial.selection.copy"_qs;
    QTest::newRow("cut") << u"spatial.selection.cut"_qs;
    QTest::newRow("delete") << u"spatial.selection.delete"_qs;
}

// With no feature selected, only the failure is announced; the document, its
// revision and the history stay as they are, even with a node selected.
void ClipboardTest::emptySelectionIsRefused()
{
    QFETCH(QString, name);
    ClipboardFixture f;
    f.access.setSelectedId(f.a1);
    const QVariantMap tree = f.access.stateSnapshot();
    const QVariantMap editState = f.document.editState();
    // The spies are attached after the setup, so they count only what the refused command sends.
    QSignalSpy completed(&f.document, &SpatialDocument::commandCompleted);
    QSignalSpy groups(&f.document, &SpatialDocument::groupsChanged);

    const QVariantMap result = f.document.executeCommand(name);
    QCOMPARE(result.value(u"error"_qs).toString(), u"empty_selection"_qs);
    QCOMPARE(f.access.stateSnapshot(), tree);
    QCOMPARE(f.document.editState(), editState);
    // The refusal comes from the command itself and is therefore still announced once, while the
    // missing groupsChanged shows that nothing in the tree was reported as changed.
    QCOMPARE(completed.count(), 1);
    QCOMPARE(groups.count(), 0);
}

// Deleting the selection removes the features from both layers, moves the
// selected node to the layer of the deleted one, and is undone and redone as
// one entry.
void ClipboardTest::deleteIsUndoable()
{
    ClipboardFixture f;
    f.selectSome();
    const QVariantMap before = f.access.stateSnapshot();
    QSignalSpy selectedId(&f.document, &SpatialDocument::selectedIdChanged);
    QSignalSpy selection(&f.document, &SpatialDocument::selectedFeatureIdsChanged);

    const QVariantMap result = f.document.executeCommand(u"spatial.selection.delete"_qs);
    QCOMPARE(result.value(u"value"_qs), QVariant(true));
    // Selecting leaves the revision at 0, so this delete is the first step counted, and two
    // features in two layers still make only one.
    QCOMPARE(result.value(u"revision"_qs).toULongLong(), 1u);
    QCOMPARE(f.access.node(f.layerA).children, QStringList { f.a1 });
    QCOMPARE(f.access.node(f.layerB).children, QStringList { f.b2 });
    QCOMPARE(f.document.selectedId(), f.layerA);
    QCOMPARE(f.document.selectedFeatureIds(), QStringList());
    // One signal each, although two features go: listeners hear of the finished result and not of
    // each removal.
    QCOMPARE(selectedId.count(), 1);
    QCOMPARE(selection.count(), 1);
    QCOMPARE(f.access.treeViolations(), QStringList());
    const QVariantMap after = f.access.stateSnapshot();

    const QVariantMap editState = f.document.editState();
    // The label of the new history entry; delete is switched off because the selection is now
    // empty.
    QCOMPARE(editState.value(u"undoText"_qs), QVariant(u"删除要素"_qs));
    QCOMPARE(editState.value(u"delete"_qs), QVariant(false));

    QVERIFY(f.document.executeCommand(u"spatial.history.undo"_qs).value(u"ok"_qs).toBool());
    QVariantMap restored = f.access.stateSnapshot();
    // The revision is allowed to differ after an undo, so the old number is put in before the
    // comparison; everything else in the snapshot has to match exactly.
    restored.insert(u"revision"_qs, before.value(u"revision"_qs));
    QCOMPARE(restored, before);
    // The undo brings back the selection in its original order, b1 before a2, and delete becomes
    // available with it.
    QCOMPARE(f.document.selectedFeatureIds(), (QStringList { f.b1, f.a2 }));
    QCOMPARE(f.document.editState().value(u"delete"_qs), QVariant(true));

    QVERIFY(f.document.executeCommand(u"spatial.history.redo"_qs).value(u"ok"_qs).toBool());
    restored = f.access.stateSnapshot();
    // The same adjustment for the redo, this time against the state right after the delete.
    restored.insert(u"revision"_qs, after.value(u"revision"_qs));
    QCOMPARE(restored, after);
}

// Follows the clipboard state through copy, cut and copy again, while the document itself stays at
// revision 0 throughout.
void ClipboardTest::copyAndCutFillTheClipboard()
{
    ClipboardFixture f;
    f.selectSome();
    const QVariantMap before = f.access.stateSnapshot();
    QSignalSpy groups(&f.document, &SpatialDocument::groupsChanged);

    QCOMPARE(f.run(u"spatial.selection.copy"_qs).value(u"value"_qs), QVariant(true));
    QCOMPARE(f.access.stateSnapshot(), before);
    // The tree is unchanged, yet groupsChanged is sent, so that whatever depends on the clipboard,
    // such as whether a paste is possible, can be read again.
    QVERIFY(groups.count() > 0);
    QVERIFY(f.document.canPasteFeatures());
    // The layer id is empty because b1 and a2 come from different layers. After the cut below, a1
    // and a2 share layer A and its id appears. The clipboard revision goes from 1 to 2 with the
    // second fill.
    QCOMPARE(f.document.clipboardState(),
        (QVariantMap {
            { u"count"_qs, 2 }, { u"cut"_qs, false }, { u"layerId"_qs, QString() }, { u"revision"_qs, 1 } }));

    f.access.selectFeatures({ f.a1, f.a2 });
    QVERIFY(f.run(u"spatial.selection.cut"_qs).value(u"ok"_qs).toBool());
    QCOMPARE(f.document.clipboardState(),
        (QVariantMap { { u"count"_qs, 2 }, { u"cut"_qs, true }, { u"layerId"_qs, f.layerA }, { u"revision"_qs, 2 } }));
    // A copy after a cut drops the cut mark; neither made an undo entry.
    QVERIFY(f.run(u"spatial.selection.copy"_qs).value(u"ok"_qs).toBool());
    QCOMPARE(f.document.clipboardState().value(u"cut"_qs), QVariant(false));
    QCOMPARE(f.document.editState().value(u"undoText"_qs).toString(), QString());
    QCOMPARE(f.document.revision(), quint64(0));
}

// The limit of 256 applies to the fields of all source layers together: 200 + 57 = 257 is refused,
// 200 + 56 = 256 is just accepted.
void ClipboardTest::fieldLimitOfACopy()
{
    for (const int second : { 57, 56 }) {
        ClipboardFixture f;
        // Tops a layer up to the given total. Counting starts at the descriptors it already has,
        // so with 1 present and a total of 200 it adds f1 to f199, which makes 199 new ones.
        auto fill = [&f](const QString &layer, int total) {
            QString error;
            const int present = int(attributeFieldDescriptors(f.document, layer, error).size());
            for (int i = present; i < total; ++i)
                f.access.node(layer).fields.insert(
                    u"f%1"_qs.arg(i), QVariantMap { { u"name"_qs, u"f%1"_qs.arg(i) }, { u"type"_qs, u"String"_qs } });
        };
        fill(f.layerA, 200);
        fill(f.layerB, second);
        // Two features of layer A and one of B. A's 200 fields count once and not per feature;
        // otherwise the case with 56 would come to 456 and fail as well.
        f.access.selectFeatures({ f.a1, f.a2, f.b1 });
        // Taken before the copy, to show that a refused copy does not touch what the clipboard
        // held.
        const QVariantMap state = f.document.clipboardState();
        const QString error = f.run(u"spatial.selection.copy"_qs).value(u"error"_qs).toString();
        if (second == 57) {
            QCOMPARE(error, u"clipboard_field_limit:256"_qs);
            QCOMPARE(f.document.clipboardState(), state);
        } else {
            QCOMPARE(error, QString());
            QCOMPARE(f.document.clipboardState().value(u"count"_qs), QVariant(3));
        }
    }
}

// Without a layer id, each feature goes back into the layer it was copied from, even when the copy
// spans several layers.
void ClipboardTest::pasteIntoOwnLayers()
{
    ClipboardFixture f;
    f.addFields();
    f.access.selectFeatures({ f.a1, f.b1 });
    QVERIFY(f.run(u"spatial.selection.copy"_qs).value(u"ok"_qs).toBool());

    QVariantMap result = f.run(u"spatial.selection.paste"_qs);
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(result.value(u"error"_qs).toString()));
    // The new ids come in clipboard order, so the first belongs to a1's copy and the second to
    // b1's. Each is appended as the last child of its layer, and together they become the
    // selection.
    const QStringList pasted = result.value(u"value"_qs).toStringList();
    QCOMPARE(pasted.size(), 2);
    QCOMPARE(f.access.node(f.layerA).children.last(), pasted[0]);
    QCOMPARE(f.access.node(f.layerB).children.last(), pasted[1]);
    QCOMPARE(f.document.selectedFeatureIds(), pasted);
    const SpatialNode copy = f.access.node(pasted[0]);
    QCOMPARE(copy.attributes.value(u"code"_qs), QVariant(u"x1"_qs));
    QCOMPARE(copy.attributes.value(u"depth"_qs).toDouble(), 3.5);
    // The name is kept as it is, without a suffix, so two features of one layer may share a name
    // and only the ids tell them apart.
    QCOMPARE(copy.name, u"a1"_qs);
    QCOMPARE(*copy.geometry, QList<QPointF>({ QPointF(1, 1) }));
    // Two features were made, and the first of them carries the number one below the counter's
    // present value.
    QCOMPARE(copy.creationId, f.document.idCounterValue() - 1);
    QCOMPARE(f.document.editState().value(u"undoText"_qs), QVariant(u"粘贴要素"_qs));
    QCOMPARE(f.access.treeViolations(), QStringList());

    // A copy pastes again.
    QVERIFY(f.run(u"spatial.selection.paste"_qs).value(u"ok"_qs).toBool());
    // Two original features and one copy from each of the two pastes make 4. Pasting a copy
    // neither empties the clipboard nor advances its revision, which stays at 1.
    QCOMPARE(f.access.node(f.layerA).children.size(), 4);
    QCOMPARE(f.document.clipboardState().value(u"revision"_qs), QVariant(1));
}

// A cut only marks its features; removing them and adding the new ones happens in the paste, so a
// single undo has to reverse both.
void ClipboardTest::cutAndPasteIsOneStep()
{
    ClipboardFixture f;
    f.addFields();
    f.access.selectFeatures({ f.a1, f.a2 });
    QVERIFY(f.run(u"spatial.selection.cut"_qs).value(u"ok"_qs).toBool());
    // The cut features stay until the paste.
    QCOMPARE(f.access.node(f.layerA).children, QStringList({ f.a1, f.a2 }));
    // Taken after the cut, which has left the tree alone, so this is the state the undo must
    // return to.
    const QVariantMap before = f.access.stateSnapshot();

    // The revision passed is the one the cut produced, so the paste is let through. Depth and note
    // are dropped by their empty targets, while "code" has no row and finds B's field of the same
    // name.
    const QVariantMap result = f.run(u"spatial.selection.paste"_qs,
        { { u"layerId"_qs, f.layerB }, { u"clipboardRevision"_qs, 1 },
            { u"mappings"_qs,
                QVariantList { row(f.layerA, u"depth"_qs, u""_qs), row(f.layerA, u"note"_qs, u""_qs) } } });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(result.value(u"error"_qs).toString()));
    const QStringList pasted = result.value(u"value"_qs).toStringList();
    QCOMPARE(f.access.node(f.layerA).children, QStringList());
    QCOMPARE(f.access.node(f.layerB).children, QStringList({ f.b1, f.b2 }) + pasted);
    // A node that is gone may come back as an invalid variant or as an empty map; both count as
    // removed.
    QVERIFY(!f.document.findNode(f.a1).isValid() || f.document.findNode(f.a1).toMap().isEmpty());
    // Pasting a cut uses the clipboard up: the count drops to 0 and the revision moves from 1 to
    // 2, so the second paste below finds nothing and changes nothing.
    QCOMPARE(f.document.clipboardState().value(u"count"_qs), QVariant(0));
    QCOMPARE(f.document.clipboardState().value(u"revision"_qs), QVariant(2));
    QCOMPARE(f.access.treeViolations(), QStringList());
    QCOMPARE(errorOfPaste(f), u"empty_clipboard"_qs);

    QVERIFY(f.run(u"spatial.history.undo"_qs).value(u"ok"_qs).toBool());
    QVariantMap restored = f.access.stateSnapshot();
    restored.insert(u"revision"_qs, before.value(u"revision"_qs));
    // Only the nodes are compared: one undo has to put a1 and a2 back into layer A and take the
    // pasted features out of B.
    QCOMPARE(restored.value(u"nodes"_qs), before.value(u"nodes"_qs));
}

// Previews a mapped paste and then runs it with the same arguments, to check that the preview
// describes what the paste does to fields and values.
void ClipboardTest::pasteWithFieldMapping()
{
    ClipboardFixture f;
    f.addFields();
    // A value on the layer itself, for a field the pasted features do not have; they are expected
    // to take it over.
    f.access.node(f.layerB).attributes.insert(u"extra"_qs, 9);
    f.access.selectFeatures({ f.a1, f.a2 });
    QVERIFY(f.run(u"spatial.selection.copy"_qs).value(u"ok"_qs).toBool());
    // The blanks around the target name are trimmed, so the new field is called "Depth_m". The
    // empty target drops "note", the one field counted as skipped.
    const QVariantMap arguments { { u"layerId"_qs, f.layerB },
        { u"mappings"_qs,
            QVariantList { row(f.layerA, u"depth"_qs, u" Depth_m "_qs), row(f.layerA, u"note"_qs, u""_qs) } },
        { u"preserveStyle"_qs, true } };

    const QVariantMap preview = f.document.previewPaste(arguments);
    QCOMPARE(preview.value(u"ok"_qs), QVariant(true));
    QCOMPARE(preview.value(u"addedFields"_qs).toStringList(), QStringList { u"Depth_m"_qs });
    QCOMPARE(preview.value(u"skippedFields"_qs).toInt(), 1);
    QCOMPARE(preview.value(u"targetName"_qs), QVariant(u"B"_qs));
    // Two rows were given, but the preview lists all four fields of layer A, with the name field
    // first and marked as required.
    QCOMPARE(preview.value(u"mappings"_qs).toList().size(), 4);
    const QVariantMap nameRow = preview.value(u"mappings"_qs).toList().first().toMap();
    QCOMPARE(nameRow.value(u"source"_qs), QVariant(u"KVR_NAME"_qs));
    QCOMPARE(nameRow.value(u"required"_qs), QVariant(true));
    QStringList targetFields;
    for (const QVariant &field : preview.value(u"targetFields"_qs).toList())
        targetFields.append(field.toMap().value(u"name"_qs).toString());
    // The field still to be added is listed with the existing ones. The order is by character
    // code, so the capitals D and K come before the lower-case c and e.
    QCOMPARE(targetFields, QStringList({ u"Depth_m"_qs, u"KVR_NAME"_qs, u"code"_qs, u"extra"_qs }));

    const QVariantMap result = f.run(u"spatial.selection.paste"_qs, arguments);
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(result.value(u"error"_qs).toString()));
    const QStringList pasted = result.value(u"value"_qs).toStringList();
    const SpatialNode &layer = f.access.node(f.layerB);
    // The target keeps its own definitions (order and name source included)
    // and gains one for the new field.
    QCOMPARE(layer.fields.value(u"KVR_NAME"_qs).toMap().value(u"nameSourceField"_qs), QVariant(u"code"_qs));
    QCOMPARE(layer.fields.value(u"extra"_qs).toMap().value(u"templateOrder"_qs), QVariant(2));
    // The type comes from the source field, the order does not: depth had 2 in layer A, but B
    // already goes up to 2, so the new field gets 3.
    const QVariantMap added = layer.fields.value(u"Depth_m"_qs).toMap();
    QCOMPARE(added.value(u"type"_qs), QVariant(u"Double"_qs));
    QCOMPARE(added.value(u"templateOrder"_qs), QVariant(3));
    // The layer also gets an entry for the new field, present but null, so contains and isNull are
    // both checked.
    QVERIFY(layer.attributes.contains(u"Depth_m"_qs) && layer.attributes.value(u"Depth_m"_qs).isNull());

    const SpatialNode first = f.access.node(pasted[0]);
    QCOMPARE(first.attributes.value(u"code"_qs), QVariant(u"x1"_qs));
    QCOMPARE(first.attributes.value(u"Depth_m"_qs).toDouble(), 3.5);
    // a1 has no "extra", so the 9 set on layer B above fills it in.
    QCOMPARE(first.attributes.value(u"extra"_qs), QVariant(9));
    QVERIFY(!first.attributes.contains(u"note"_qs));
    QCOMPARE(first.name, u"a1"_qs);
    // The look the feature had in its layer comes along.
    QCOMPARE(first.inheritStyle, false);
    QCOMPARE(first.parentId, f.layerB);
}

// Each row gives a setup, the paste arguments and the one error expected. Some arguments break
// more than one rule, and those rows also fix which check comes first.
void ClipboardTest::pasteRefusals_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("error");

    // The 257 rows are all alike, so they would also count as repeated sources. Expecting the
    // limit error shows that the number of rows is checked before their content.
    QVariantList tooMany;
    for (int i = 0; i < 257; ++i)
        tooMany.append(row(u"A"_qs, u"code"_qs, u"c"_qs));
    // "A" in arguments stands for layer A's id, "B" for layer B's.
    auto mapped = [](const QVariantList &rows) {
        return QVariantMap { { u"layerId"_qs, u"B"_qs }, { u"mappings"_qs, rows } };
    };
    // This setup word matches neither copy nor cut in the test body, so the clipboard stays
    // unfilled.
    QTest::newRow("empty clipboard") << u"empty"_qs << QVariantMap() << u"empty_clipboard"_qs;
    QTest::newRow("revision 2.5") << u"copy"_qs << QVariantMap { { u"clipboardRevision"_qs, 2.5 } }
                                  << u"invalid_clipboard_revision"_qs;
    QTest::newRow("negative revision") << u"copy"_qs << QVariantMap { { u"clipboardRevision"_qs, -1.0 } }
                                       << u"invalid_clipboard_revision"_qs;
    QTest::newRow("revision as text") << u"copy"_qs << QVariantMap { { u"clipboardRevision"_qs, u"1"_qs } }
                                      << u"invalid_clipboard_revision"_qs;
    // A well-formed number, but the one copy made beforehand has already moved the clipboard to 1,
    // so 0 is out of date.
    QTest::newRow("older revision") << u"copy"_qs << QVariantMap { { u"clipboardRevision"_qs, 0 } }
                                    << u"clipboard_changed"_qs;
    // An empty id is not the same as none: leaving the key out pastes into the source layers,
    // giving an empty one is an error.
    QTest::newRow("empty layer id") << u"copy"_qs << QVariantMap { { u"layerId"_qs, u""_qs } } << u"layer_not_found"_qs;
    QTest::newRow("257 rows") << u"copy"_qs << mapped(tooMany) << u"clipboard_field_limit:256"_qs;
    QVariantMap fourKeys = row(u"A"_qs, u"code"_qs, u"c"_qs);
    fourKeys.insert(u"extra"_qs, u"x"_qs);
    QTest::newRow("fourth key") << u"copy"_qs << mapped({ fourKeys }) << u"invalid_paste_mapping"_qs;
    QTest::newRow("repeated source") << u"copy"_qs
                                     << mapped({ row(u"A"_qs, u"code"_qs, u"c"_qs), row(u"A"_qs, u"code"_qs, u"d"_qs) })
                                     << u"invalid_paste_mapping"_qs;
    QTest::newRow("unknown source field")
        << u"copy"_qs << mapped({ row(u"A"_qs, u"nope"_qs, u"c"_qs) }) << u"invalid_paste_mapping"_qs;
    QTest::newRow("name to another field")
        << u"copy"_qs << mapped({ row(u"A"_qs, u"KVR_NAME"_qs, u"title"_qs) }) << u"invalid_paste_name_mapping"_qs;
    // Depth goes to "Note" while the field note, having no row, keeps its own name. Targets are
    // compared without regard to case, so these two collide, and that is reported ahead of the
    // name field being sent to "code".
    QTest::newRow("duplicate target wins")
        << u"copy"_qs << mapped({ row(u"A"_qs, u"KVR_NAME"_qs, u"code"_qs), row(u"A"_qs, u"depth"_qs, u"Note"_qs) })
        << u"duplicate_paste_target:note"_qs;
    QTest::newRow("line layer") << u"copy"_qs << QVariantMap { { u"layerId"_qs, u"L"_qs } }
                                << u"incompatible_paste_layer:L"_qs;
    QTest::newRow("missing layer") << u"copy"_qs << QVariantMap { { u"layerId"_qs, u"nope"_qs } }
                                   << u"incompatible_paste_layer:nope"_qs;
    // Layer B already has "extra", and a new field may not differ from an existing one by case
    // alone.
    QTest::newRow("case conflict") << u"copy"_qs << mapped({ row(u"A"_qs, u"depth"_qs, u"EXTRA"_qs) })
                                   << u"paste_field_case_conflict:EXTRA"_qs;
    QTest::newRow("new name with a digit first")
        << u"copy"_qs << mapped({ row(u"A"_qs, u"depth"_qs, u"1d"_qs) }) << u"invalid_layer_field:0:name"_qs;
    // The target exists, so the field names pass; it fails on the value, since "n1" is no integer.
    // The error names source and target.
    QTest::newRow("text into Integer64") << u"copy"_qs << mapped({ row(u"A"_qs, u"note"_qs, u"extra"_qs) })
                                         << u"paste_field_value:note → extra"_qs;
    // The edit falls between cut and paste. A feature changed since the cut is not moved, and the
    // error carries its id.
    QTest::newRow("cut feature changed") << u"cut, edit"_qs << QVariantMap() << u"cut_source_changed:A1"_qs;
}

// Fills in the real ids, brings the clipboard into the wanted state, and expects paste and preview
// to refuse with the same error.
void ClipboardTest::pasteRefusals()
{
    QFETCH(QString, setup);
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, error);
    ClipboardFixture f;
    f.addFields();
    const QString lineLayer = f.access.addLayer(f.access.node(f.layerA).parentId, u"Lines"_qs, 3);
    auto resolve = [&](QString text) {
        if (text == u"A"_qs)
            return f.layerA;
        if (text == u"B"_qs)
            return f.layerB;
        if (text == u"L"_qs)
            return lineLayer;
        return text.replace(u"incompatible_paste_layer:L"_qs, u"incompatible_paste_layer:"_qs + lineLayer)
            .replace(u"cut_source_changed:A1"_qs, u"cut_source_changed:"_qs + f.a1);
    };
    // Replaced only where present, since adding the key would turn a paste into the own layers
    // into one with a target.
    if (arguments.contains(u"layerId"_qs))
        arguments.insert(u"layerId"_qs, resolve(arguments.value(u"layerId"_qs).toString()));
    QVariantList rows = arguments.value(u"mappings"_qs).toList();
    for (QVariant &entry : rows) {
        QVariantMap map = entry.toMap();
        // Only the layer id is rewritten, so the surplus fourth key of a row stays in place for
        // the check it is meant to trigger.
        map.insert(u"sourceLayerId"_qs, resolve(map.value(u"sourceLayerId"_qs).toString()));
        entry = map;
    }
    if (arguments.contains(u"mappings"_qs))
        arguments.insert(u"mappings"_qs, rows);
    error = resolve(error);

    f.access.selectFeatures({ f.a1, f.a2 });
    // The first word of the setup picks copy or cut, and a trailing "edit" adds the change to a1
    // afterwards.
    if (setup.startsWith(u"copy"_qs))
        QVERIFY(f.run(u"spatial.selection.copy"_qs).value(u"ok"_qs).toBool());
    if (setup.startsWith(u"cut"_qs))
        QVERIFY(f.run(u"spatial.selection.cut"_qs).value(u"ok"_qs).toBool());
    if (setup.endsWith(u"edit"_qs))
        QVERIFY(f.run(u"spatial.feature.setAttribute"_qs,
                     { { u"id"_qs, f.a1 }, { u"key"_qs, u"code"_qs }, { u"value"_qs, u"changed"_qs } })
                    .value(u"ok"_qs)
                    .toBool());

    // Taken after the setup and its edit, so any difference later on can only come from the paste.
    const QVariantMap before = f.access.stateSnapshot();
    const QVariantMap clipboard = f.document.clipboardState();
    const QVariantMap result = f.run(u"spatial.selection.paste"_qs, arguments);
    QCOMPARE(result.value(u"error"_qs).toString(), error);
    QCOMPARE(f.access.stateSnapshot(), before);
    QCOMPARE(f.document.clipboardState(), clipboard);
    QCOMPARE(f.document.previewPaste(arguments).value(u"error"_qs).toString(), error);
}

// Checks which layers are offered as paste targets for the current clipboard, and how that list is
// filtered and paged.
void ClipboardTest::previewAndPasteLayers()
{
    ClipboardFixture f;
    QCOMPARE(f.document.previewPaste(), (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"empty_clipboard"_qs } }));

    const QString group = f.access.node(f.layerA).parentId;
    const QString sourcePoints = f.access.addSourceLayer(group, u"Wells"_qs, 1, vectorSource(5));
    const QString lines = f.access.addLayer(group, u"lines"_qs, 3);
    auto names = [](const QVariantMap &page) {
        QStringList list;
        for (const QVariant &item : page.value(u"items"_qs).toList())
            list.append(item.toMap().value(u"name"_qs).toString());
        return list;
    };
    // An empty clipboard: every vector layer.
    QCOMPARE(names(f.document.queryPasteLayers()), QStringList({ u"A"_qs, u"B"_qs, u"Wells"_qs, u"lines"_qs }));
    // A negative offset, a limit of 0 and a limit of 101 are turned down and not adjusted to the
    // nearest valid value.
    for (const auto &[offset, limit] : { std::pair { -1, 10 }, std::pair { 0, 0 }, std::pair { 0, 101 } })
        QCOMPARE(f.document.queryPasteLayers({}, offset, limit).value(u"error"_qs), QVariant(u"invalid_page"_qs));

    // A text feature: point layers take it, source-backed ones do not.
    const QString text = f.access.addFeature(f.layerA, u"t"_qs, { QPointF(5, 5) }, 2);
    f.access.selectFeatures({ text });
    QVERIFY(f.run(u"spatial.selection.copy"_qs).value(u"ok"_qs).toBool());
    QVariantMap page = f.document.queryPasteLayers();
    // Wells drops out because it is backed by a source, and "lines" because of its geometry type.
    QCOMPARE(names(page), QStringList({ u"A"_qs, u"B"_qs }));
    QCOMPARE(page.value(u"items"_qs).toList().first().toMap().value(u"label"_qs), QVariant(u"G / A"_qs));
    QCOMPARE(page.value(u"nextOffset"_qs), QVariant(-1));
    // One of two entries is shown, so the next page starts at 0 + 1 = 1; -1 means that there is
    // none.
    page = f.document.queryPasteLayers({}, 0, 1);
    QCOMPARE(page.value(u"total"_qs), QVariant(2));
    QCOMPARE(page.value(u"nextOffset"_qs), QVariant(1));
    // The search ignores case, so "b" finds layer B. An offset beyond the end gives an empty page
    // with the true total and is not an error.
    page = f.document.queryPasteLayers(u"b"_qs, 5, 10);
    QVERIFY(page.value(u"items"_qs).toList().isEmpty());
    QCOMPARE(page.value(u"total"_qs), QVariant(1));
    QCOMPARE(page.value(u"nextOffset"_qs), QVariant(-1));
    // The ids are not needed; the two layers matter only by being in the document, where the
    // queries must list or leave them out.
    Q_UNUSED(sourcePoints);
    Q_UNUSED(lines);
}

// The context action works on the id it is given, so a1 is copied without being selected. Pasting
// on b1 targets b1's layer and not the source layer: 2 + 1 = 3 children in B.
void ClipboardTest::contextMenuActions()
{
    ClipboardFixture f;
    QVERIFY(f.run(u"spatial.feature.context"_qs, { { u"id"_qs, f.a1 }, { u"action"_qs, u"copy"_qs } })
                .value(u"ok"_qs)
                .toBool());
    QCOMPARE(f.document.clipboardState().value(u"count"_qs), QVariant(1));
    const QVariantMap result
        = f.run(u"spatial.feature.context"_qs, { { u"id"_qs, f.b1 }, { u"action"_qs, u"paste"_qs } });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(result.value(u"error"_qs).toString()));
    QCOMPARE(f.access.node(f.layerB).children.size(), 3);
}

// Supplies a main function with an application object but no GUI, so the tests run without a
// display. The moc output is included after it because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(ClipboardTest)
#include "tst_clipboard.moc"
