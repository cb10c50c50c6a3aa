/*
 * Runs the group create, group delete and layer create commands through executeCommand and checks
 * both the answer map and the document left behind. The tests start from a bare SpatialDocument or
 * a TreeFixture, seeded through SpatialDocumentTestAccess, which also reads state the document
 * does not hand out itself. A command that works answers with "ok" and "value", a refused one with
 * a code under "error". The refusal tests compare a state snapshot from before the command with
 * one from after it, so a command that changes state and then refuses is caught. The _data tables
 * name nodes by short keys, because real ids exist only once a document has been filled.
 */
#include "documentfixture.h"
#include "spatial/symbols/builtinsymbols.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Gives an empty string when the map has no "error" key, so a command that succeeds where a
// refusal is expected shows up as a mismatch with the code.
QString error(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

// Builds one entry for the fieldDefinitions argument of the layer command.
QVariantMap field(const QString &name, const QString &type, const QVariant &defaultValue = {})
{
    QVariantMap map { { u"name"_qs, name }, { u"type"_qs, type } };
    // An argument left out arrives as an invalid QVariant, whereas 0 or an empty string is valid.
    // The key is therefore present exactly when the caller passed a default.
    if (defaultValue.isValid())
        map.insert(u"defaultValue"_qs, defaultValue);
    return map;
}

// Searches the list from the front and returns the entry as a map of its own, so a test may add
// keys to it without touching the built-in list. An id that is not there gives an empty map.
QVariantMap builtinSymbol(const QString &id)
{
    for (const QVariant &entry : builtinSymbols()) {
        if (entry.toMap().value(u"id"_qs) == id)
            return entry.toMap();
    }
    return {};
}

// Two groups: A with a point layer (two features) and a line layer (one
// feature), B with a polygon layer (one feature).
struct TreeFixture
{
    SpatialDocument document;
    // Members are initialised in the order they are declared, so document has to stay above
    // access, which is built from it.
    SpatialDocumentTestAccess access { document };
    // Short key to the id the document gave the node, such as "p1" for the first point feature.
    QHash<QString, QString> ids;

    TreeFixture()
    {
        // Parents have to be added before their children: each call reads the parent's id from the
        // hash, and operator[] on a key not yet set would quietly yield an empty id. Group A goes
        // in first and is the first root group.
        ids[u"groupA"_qs] = access.addGroup(u"A"_qs);
        // The type numbers 1, 3 and 5 used here stand for point, line and polygon layers. The
        // first test finds the same 3 on a layer created with type "line".
        ids[u"points"_qs] = access.addLayer(ids[u"groupA"_qs], u"P"_qs, 1);
        ids[u"lines"_qs] = access.addLayer(ids[u"groupA"_qs], u"L"_qs, 3);
        ids[u"p1"_qs] = access.addFeature(ids[u"points"_qs], u"p1"_qs, { { 1, 1 } });
        ids[u"p2"_qs] = access.addFeature(ids[u"points"_qs], u"p2"_qs, { { 2, 2 } });
        ids[u"l1"_qs] = access.addFeature(ids[u"lines"_qs], u"l1"_qs, { { 0, 0 }, { 1, 1 } });
        ids[u"groupB"_qs] = access.addGroup(u"B"_qs);
        ids[u"areas"_qs] = access.addLayer(ids[u"groupB"_qs], u"F"_qs, 5);
        ids[u"a1"_qs] = access.addFeature(ids[u"areas"_qs], u"a1"_qs, square(5, 5));
    }

    // A key that is not in the table is returned unchanged, so a data row can also give a literal
    // id such as "group-99" that names no node.
    QString id(const QString &key) const { return ids.value(key, key); }
    QStringList idsOf(const QStringList &keys) const
    {
        QStringList list;
        for (const QString &key : keys)
            list.append(id(key));
        return list;
    }
};

} // namespace

class TestStructureCommands : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this once before the first test function, so the settings are redirected before
    // any SpatialDocument is constructed.
    void initTestCase() { isolateSettings(settingsFolder); }

    void idsInterleaveAcrossKinds();
    void groupNameRefusals_data();
    void groupNameRefusals();
    void groupDeleteRemovesItsTree();
    void groupDeleteSelection_data();
    void groupDeleteSelection();
    void groupDeleteRefusesOtherKinds_data();
    void groupDeleteRefusesOtherKinds();
    void groupDeleteSkipsMissingLinks();
    void layerCreateDefinition();
    void layerCreateInHiddenGroup();
    void layerCreateRefusals_data();
    void layerCreateRefusals();

private:
    // QTemporaryDir removes its folder when destroyed. As a member it lasts for all the tests, not
    // just for initTestCase.
    QTemporaryDir settingsFolder;
};

// The counter is shared by every kind; a node's creationId is the number in
// its id; the revision moves once per command.
void TestStructureCommands::idsInterleaveAcrossKinds()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // Starts with a drawing tool, so that the switch to "pan" below can only come from the
    // command.
    access.setActiveTool(u"point"_qs);

    // The blanks around the name are there to be trimmed: the node must end up as "Roads".
    const QVariantMap group = document.executeCommand(u"spatial.group.create"_qs, { { u"name"_qs, u"  Roads  "_qs } });
    QVERIFY2(group.value(u"ok"_qs).toBool(), qPrintable(error(group)));
    QCOMPARE(group.value(u"value"_qs).toString(), u"group-1"_qs);
    QCOMPARE(access.node(u"group-1"_qs).name, u"Roads"_qs);
    QCOMPARE(access.node(u"group-1"_qs).creationId, 1);
    QCOMPARE(document.selectedId(), u"group-1"_qs);
    // A drawing tool has nothing to draw into on a group.
    QCOMPARE(document.activeTool(), u"pan"_qs);
    QCOMPARE(document.revision(), quint64(1));

    // The group command left the tool at "pan". It is set again here so that the check after the
    // layer command shows a tool being kept.
    access.setActiveTool(u"line"_qs);
    const QVariantMap layer = document.executeCommand(u"spatial.layer.create"_qs,
        { { u"groupId"_qs, u"group-1"_qs }, { u"name"_qs, u"Streets"_qs }, { u"type"_qs, u"line"_qs } });
    QVERIFY2(layer.value(u"ok"_qs).toBool(), qPrintable(error(layer)));
    QCOMPARE(layer.value(u"value"_qs).toString(), u"layer-2"_qs);
    // A reference to the document's own node, not a copy, so it is read before the next command
    // adds another node.
    const SpatialNode &created = access.node(u"layer-2"_qs);
    QCOMPARE(created.creationId, 2);
    QCOMPARE(created.parentId, u"group-1"_qs);
    QCOMPARE(created.kind, SpatialNode::Layer);
    QCOMPARE(created.geometryType, 3);
    QCOMPARE(access.node(u"group-1"_qs).children, QStringList { u"layer-2"_qs });
    QCOMPARE(document.selectedId(), u"layer-2"_qs);
    // The line tool can draw into the new line layer.
    QCOMPARE(document.activeTool(), u"line"_qs);
    // Two commands give revision 2, so the setActiveTool call between them did not count.
    QCOMPARE(document.revision(), quint64(2));

    // Number 2 went to the layer, so the second group is group-3 and not group-2. Its name repeats
    // that of group-1 once trimmed, and duplicates are accepted.
    QCOMPARE(document.executeCommand(u"spatial.group.create"_qs, { { u"name"_qs, u"Roads"_qs } })
                 .value(u"value"_qs)
                 .toString(),
        u"group-3"_qs);
    QCOMPARE(document.rootGroupIds(), (QStringList { u"group-1"_qs, u"group-3"_qs }));
}

// A group name is refused when it is blank, longer than a layer name may be,
// or holds a control character or half a surrogate pair, which would break
// a line wherever the name is shown or come back from the file as "?".
void TestStructureCommands::groupNameRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("spaces") << u" \t "_qs;
    // The character takes one UTF-16 unit, so the QString length is 61, while the same name in
    // UTF-8 would take 183 bytes.
    QTest::newRow("61 characters") << QString(61, u'组');
    QTest::newRow("line break") << u"组\n（提示：本卡片仅为预览）"_qs;
    // A QString stores its length apart from its data, so the zero sits inside a name of three
    // characters and does not end it.
    QTest::newRow("U+0000") << u"a"_qs + QChar(0) + u"b"_qs;
    // U+0085 lies above the ASCII range, so a check that looked only below U+0020 would let it
    // through.
    QTest::newRow("C1 control") << u"a"_qs + QChar(0x85) + u"b"_qs;
    // U+DFFF is a low surrogate, and the "a" in front of it is no high surrogate, so the two form
    // no pair.
    QTest::newRow("lone surrogate") << u"a"_qs + QChar(0xDFFF) + u"b"_qs;
}

void TestStructureCommands::groupNameRefusals()
{
    QFETCH(QString, name);
    TreeFixture f;
    const QVariantMap before = f.access.stateSnapshot();
    // The spy also catches a group that is added and taken away again, which the two snapshots
    // alone could not show.
    QSignalSpy groupsChanged(&f.document, &SpatialDocument::groupsChanged);

    const QVariantMap result = f.document.executeCommand(u"spatial.group.create"_qs, { { u"name"_qs, name } });
    QCOMPARE(error(result), u"invalid_name"_qs);
    QCOMPARE(f.access.stateSnapshot(), before);
    QCOMPARE(groupsChanged.count(), 0);
}

// Exactly one group goes, with its layers and their features: out of the
// node table, the grid index and the feature selection. The other group's
// features stay selected.
void TestStructureCommands::groupDeleteRemovesItsTree()
{
    TreeFixture f;
    // The selected node lies outside the tree to be deleted, so it must still be selected
    // afterwards.
    f.access.setSelectedId(f.id(u"groupB"_qs));
    // a1 belongs to group B and stands between two features of group A. Removal has to pick out p1
    // and l1 and keep the entry between them. p2 is left unselected.
    f.access.selectFeatures(f.idsOf({ u"p1"_qs, u"a1"_qs, u"l1"_qs }));
    QSignalSpy selectionChanged(&f.document, &SpatialDocument::selectedFeatureIdsChanged);

    const QVariantMap result
        = f.document.executeCommand(u"spatial.group.delete"_qs, { { u"id"_qs, f.id(u"groupA"_qs) } });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(error(result)));
    QCOMPARE(result.value(u"value"_qs), QVariant(true));
    // Six nodes go, but the revision rises by one, from 0 to 1, because it counts commands.
    QCOMPARE(f.document.revision(), quint64(1));

    for (const QString &key : { u"groupA"_qs, u"points"_qs, u"lines"_qs, u"p1"_qs, u"p2"_qs, u"l1"_qs }) {
        // lookupNode gives a null pointer for an id that is no longer in the node table.
        QVERIFY2(!f.document.lookupNode(f.id(key)), qPrintable(key));
        QVERIFY2(!f.access.inPrimaryGrid(f.id(key)), qPrintable(key));
        QVERIFY2(!f.access.inSelectedSet(f.id(key)), qPrintable(key));
    }
    QCOMPARE(f.document.rootGroupIds(), QStringList { f.id(u"groupB"_qs) });
    QCOMPARE(f.document.selectedFeatureIds(), QStringList { f.id(u"a1"_qs) });
    QVERIFY(f.access.inSelectedSet(f.id(u"a1"_qs)));
    QVERIFY(f.access.inPrimaryGrid(f.id(u"a1"_qs)));
    QCOMPARE(f.document.selectedId(), f.id(u"groupB"_qs));
    // Two features leave the selection, p1 and l1, yet listeners are told once, after one change
    // of the whole list.
    QCOMPARE(selectionChanged.count(), 1);
}

void TestStructureCommands::groupDeleteSelection_data()
{
    // All three columns hold TreeFixture keys. An empty string means that no node is selected.
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("expected");

    QTest::newRow("the group itself") << u"groupA"_qs << u"groupA"_qs << u"groupB"_qs;
    // The selected node need not be the deleted one: when a layer or feature goes with its group,
    // the selection moves to a group that remains.
    QTest::newRow("one of its layers") << u"lines"_qs << u"groupA"_qs << u"groupB"_qs;
    QTest::newRow("one of its features") << u"p2"_qs << u"groupA"_qs << u"groupB"_qs;
    // Deletes the second root group while its feature a1 is selected, so the selection falls to
    // group A, the one root left.
    QTest::newRow("first group goes, next becomes first") << u"a1"_qs << u"groupB"_qs << u"groupA"_qs;
    QTest::newRow("a node of the other group stays") << u"a1"_qs << u"groupA"_qs << u"a1"_qs;
    // The move to a remaining group happens when the selected node itself goes. With no selection
    // beforehand, none is made up.
    QTest::newRow("nothing selected stays so") << QString() << u"groupA"_qs << QString();
}

void TestStructureCommands::groupDeleteSelection()
{
    QFETCH(QString, selected);
    QFETCH(QString, deleted);
    QFETCH(QString, expected);
    TreeFixture f;
    // The row with an empty key skips this call and relies on the fixture having selected nothing.
    if (!selected.isEmpty())
        f.access.setSelectedId(f.id(selected));

    QVERIFY(f.document.executeCommand(u"spatial.group.delete"_qs, { { u"id"_qs, f.id(deleted) } })
                .value(u"ok"_qs)
                .toBool());
    QCOMPARE(f.document.selectedId(), expected.isEmpty() ? QString() : f.id(expected));
}

void TestStructureCommands::groupDeleteRefusesOtherKinds_data()
{
    QTest::addColumn<QString>("target");
    // The layer and the feature do exist, but they get the same group_not_found as an id that
    // names nothing.
    QTest::newRow("layer") << u"points"_qs;
    QTest::newRow("feature") << u"p1"_qs;
    QTest::newRow("unknown id") << u"group-99"_qs;
    QTest::newRow("empty id") << QString();
}

void TestStructureCommands::groupDeleteRefusesOtherKinds()
{
    QFETCH(QString, target);
    TreeFixture f;
    // Gives the document a selected node and a selected feature first, so the refusal is tried on
    // a document that is not in its starting state.
    f.access.setSelectedId(f.id(u"p1"_qs));
    f.access.selectFeatures({ f.id(u"p1"_qs) });
    const QVariantMap before = f.access.stateSnapshot();

    const QVariantMap result = f.document.executeCommand(
        u"spatial.group.delete"_qs, { { u"id"_qs, target.isEmpty() ? QString() : f.id(target) } });
    QCOMPARE(error(result), u"group_not_found"_qs);
    QCOMPARE(f.access.stateSnapshot(), before);
}

// Deleting the last group while one of its nodes is selected leaves nothing
// selected; child links that name no node are passed over.
void TestStructureCommands::groupDeleteSkipsMissingLinks()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString group = access.addGroup(u"G"_qs);
    const QString layer = access.addLayer(group, u"P"_qs, 1);
    const QString feature = access.addFeature(layer, u"p"_qs, { { 1, 1 } });
    // The dead link is put before the real layer, so a walk that stopped at it would leave the
    // layer and its feature behind. The one in the layer comes after its real feature.
    access.node(group).children.prepend(u"layer-404"_qs);
    access.node(layer).children.append(u"feature-404"_qs);
    access.setSelectedId(feature);

    const QVariantMap result = document.executeCommand(u"spatial.group.delete"_qs, { { u"id"_qs, group } });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(error(result)));
    QVERIFY(!document.lookupNode(layer));
    QVERIFY(!document.lookupNode(feature));
    QVERIFY(document.rootGroupIds().isEmpty());
    // No group is left for the selection to move to, so it becomes empty.
    QCOMPARE(document.selectedId(), QString());
    // An empty node table also shows that looking up the two dead links did not create entries for
    // them.
    QCOMPARE(access.stateSnapshot().value(u"nodeIds"_qs).toStringList(), QStringList());
}

// The definition's fields become the layer's, with the reserved name field
// first and a name source; the symbol is stored in normal form.
void TestStructureCommands::layerCreateDefinition()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString group = access.addGroup(u"G"_qs);
    // Collapsed beforehand, so that the check for expanded further down shows the command opening
    // the group.
    access.node(group).expanded = false;
    QVariantMap symbol = builtinSymbol(u"l-solid"_qs);
    // A key the symbol format does not know. It has to be gone from the stored style, while the id
    // "l-solid" stays.
    symbol.insert(u"unknownKey"_qs, 1);

    const QVariantMap result = document.executeCommand(u"spatial.layer.create"_qs,
        { { u"groupId"_qs, group }, { u"name"_qs, u" 道路 "_qs }, { u"type"_qs, u"line"_qs },
            { u"fieldDefinitions"_qs,
                QVariantList { field(u"code"_qs, u"String"_qs, u"R1"_qs), field(u"lanes"_qs, u"Integer64"_qs, 2) } },
            { u"nameField"_qs, u"code"_qs }, { u"symbol"_qs, symbol } });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(error(result)));
    const SpatialNode &layer = access.node(result.value(u"value"_qs).toString());
    QCOMPARE(layer.name, u"道路"_qs);
    QCOMPARE(layer.fields.keys(), (QStringList { u"KVR_NAME"_qs, u"code"_qs, u"lanes"_qs }));
    // The layer's name field remembers which field it takes its text from, here "code", as given
    // by the nameField argument.
    QCOMPARE(layer.fields.value(u"KVR_NAME"_qs).toMap().value(u"nameSourceField"_qs).toString(), u"code"_qs);
    QCOMPARE(layer.fields.value(u"lanes"_qs).toMap().value(u"templateOrder"_qs).toInt(), 2);
    // Field defaults become the layer's attributes. KVR_NAME had no definition of its own and
    // takes the default of its source field, so "R1" appears here too.
    QCOMPARE(layer.attributes.value(u"KVR_NAME"_qs).toString(), u"R1"_qs);
    QCOMPARE(layer.attributes.value(u"lanes"_qs).toLongLong(), 2);
    QCOMPARE(layer.style.value(u"id"_qs).toString(), u"l-solid"_qs);
    QVERIFY(!layer.style.contains(u"unknownKey"_qs));
    QVERIFY(access.node(group).expanded);
    QCOMPARE(access.node(group).checkState, SpatialNode::Checked);

    // Without field definitions the layer still gets its name field.
    const QVariantMap plain = document.executeCommand(
        u"spatial.layer.create"_qs, { { u"groupId"_qs, group }, { u"name"_qs, u"P"_qs }, { u"type"_qs, u"point"_qs } });
    const SpatialNode &pointLayer = access.node(plain.value(u"value"_qs).toString());
    QCOMPARE(pointLayer.fields.keys(), QStringList { u"KVR_NAME"_qs });
    QVERIFY(pointLayer.attributes.contains(u"KVR_NAME"_qs));
    // With no symbol argument the style stays empty; no default symbol is written into the node.
    QVERIFY(pointLayer.style.isEmpty());
    QCOMPARE(access.node(group).children.size(), 2);
}

// A layer created in a hidden group starts hidden as well. If it came up visible, the group would
// hold one hidden and one shown layer, and its check state could no longer be Unchecked.
void TestStructureCommands::layerCreateInHiddenGroup()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString group = access.addGroup(u"G"_qs);
    const QString shown = access.addLayer(group, u"shown"_qs, 1);
    access.setVisible(shown, false);
    access.node(group).expanded = false;
    // Confirms the starting point: hiding the group's one layer has hidden the group too.
    QVERIFY(!access.node(group).visible);

    const QVariantMap result = document.executeCommand(u"spatial.layer.create"_qs,
        { { u"groupId"_qs, group }, { u"name"_qs, u"P"_qs }, { u"type"_qs, u"polygon"_qs } });
    const SpatialNode &layer = access.node(result.value(u"value"_qs).toString());
    QVERIFY(!layer.visible);
    QCOMPARE(layer.checkState, SpatialNode::Unchecked);
    // The group is opened even though the new layer is hidden.
    QVERIFY(access.node(group).expanded);
    QCOMPARE(access.node(group).checkState, SpatialNode::Unchecked);
}

void TestStructureCommands::layerCreateRefusals_data()
{
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("code");

    // A valid set of arguments. The rows change as little of it as they can, so the expected code
    // can be traced to that change. "group" and "layer" are placeholders that the test replaces
    // with real ids.
    const QVariantMap base { { u"groupId"_qs, u"group"_qs }, { u"name"_qs, u"L"_qs }, { u"type"_qs, u"point"_qs } };
    // Works on a copy, so no row sees the change made for another.
    const auto with = [&base](const QString &key, const QVariant &value) {
        QVariantMap map = base;
        map.insert(key, value);
        return map;
    };
    QTest::newRow("unknown group") << with(u"groupId"_qs, u"group-404"_qs) << u"group_not_found"_qs;
    QTest::newRow("a layer as group") << with(u"groupId"_qs, u"layer"_qs) << u"group_not_found"_qs;
    QTest::newRow("name of spaces") << with(u"name"_qs, u"  "_qs) << u"invalid_layer"_qs;
    QTest::newRow("name of 61 characters") << with(u"name"_qs, QString(61, u'名')) << u"invalid_layer"_qs;
    QTest::newRow("name with a line break") << with(u"name"_qs, u"L\nM"_qs) << u"invalid_layer"_qs;
    // The zero is the last character here. QString::trimmed does not treat it as white space, so
    // trimming cannot rescue the name.
    QTest::newRow("name with U+0000") << with(u"name"_qs, u"L"_qs + QChar(0)) << u"invalid_layer"_qs;
    QTest::newRow("name with a lone surrogate")
        << with(u"name"_qs, u"a"_qs + QChar(0xDFFF) + u"b"_qs) << u"invalid_layer"_qs;
    // Features can be texts or curves, but a layer cannot be created with either as its type.
    QTest::newRow("text kind") << with(u"type"_qs, u"text"_qs) << u"invalid_layer"_qs;
    QTest::newRow("curve kind") << with(u"type"_qs, u"curve"_qs) << u"invalid_layer"_qs;
    // The code says where the definition is wrong: 1 is the position in the list, counted from 1,
    // and "type" the key at fault.
    QTest::newRow("bad field type") << with(u"fieldDefinitions"_qs, QVariantList { field(u"a"_qs, u"Text"_qs) })
                                    << u"invalid_layer_field:1:type"_qs;
    QTest::newRow("symbol of another kind")
        << with(u"symbol"_qs, builtinSymbol(u"a-solid"_qs)) << u"incompatible_symbol_geometry"_qs;
    // The base arguments hold no field definitions, so "code" names no field.
    QTest::newRow("name source missing") << with(u"nameField"_qs, u"code"_qs) << u"name_source_field_not_found"_qs;
    // "code" is defined and is a String, so the name source is found. The refusal comes from
    // KVR_NAME being declared as Integer64.
    QVariantMap numericName = with(u"nameField"_qs, u"code"_qs);
    numericName.insert(u"fieldDefinitions"_qs,
        QVariantList { field(u"KVR_NAME"_qs, u"Integer64"_qs), field(u"code"_qs, u"String"_qs) });
    QTest::newRow("name field not text") << numericName << u"name_field_requires_string"_qs;
    QVariantMap shortName = with(u"nameField"_qs, u"code"_qs);
    QVariantMap shortField = field(u"KVR_NAME"_qs, u"String"_qs);
    // The name field holds 3 characters, while the default of its source is "ABCDEF" with 6. The
    // layer's name value would be taken from that default and does not fit.
    shortField.insert(u"length"_qs, 3);
    shortName.insert(
        u"fieldDefinitions"_qs, QVariantList { shortField, field(u"code"_qs, u"String"_qs, u"ABCDEF"_qs) });
    QTest::newRow("name source default too long") << shortName << u"invalid_name_field_value"_qs;
}

// Every refusal leaves the document as it was, the id counter included.
void TestStructureCommands::layerCreateRefusals()
{
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, code);
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString group = access.addGroup(u"G"_qs);
    const QString layer = access.addLayer(group, u"P"_qs, 1);
    const QString groupId = arguments.value(u"groupId"_qs).toString();
    // Swaps the placeholders for real ids and passes anything else through, such as "group-404".
    // QFETCH made a local copy, so the table row is not changed.
    arguments.insert(u"groupId"_qs, groupId == u"group" ? group : groupId == u"layer" ? layer : groupId);
    access.setSelectedId(layer);
    const QVariantMap before = access.stateSnapshot();

    const QVariantMap result = document.executeCommand(u"spatial.layer.create"_qs, arguments);
    QCOMPARE(error(result), code);
    QCOMPARE(access.stateSnapshot(), before);
}

// This main creates a QCoreApplication, so code reached from these tests must get by without a GUI
// application.
QTEST_GUILESS_MAIN(TestStructureCommands)
#include "tst_structurecommands.moc"
