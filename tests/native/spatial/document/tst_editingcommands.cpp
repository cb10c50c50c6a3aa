// The editing, selection and view commands as QML sends them: through
// executeCommand, with the dispatcher's bookkeeping around them.

#include "documentfixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Two groups. G holds the point layer P (name field limited to 10
// characters, an Integer64 field "code") with the point features p1, p2 and
// the text feature t1, and the line layer L with l1. H holds the polygon
// layer A with a1.
struct EditingFixture
{
    // Declared ahead of access, because members are initialised in declaration order and access is
    // built from this document.
    SpatialDocument document;
    SpatialDocumentTestAccess access { document };
    // Ids handed out while the constructor runs. The tests address nodes by these, since an id is
    // known only once its node has been added.
    QString g, h, p, l, a, p1, p2, t1, l1, a1;

    // Builds the tree from the top down, as each call needs the id of the parent made before it.
    // All of this goes through the access object and leaves the revision at 0, so a test that runs
    // one counted command can expect exactly 1.
    EditingFixture()
    {
        g = access.addGroup(u"G"_qs);
        h = access.addGroup(u"H"_qs);
        p = access.addLayer(g, u"P"_qs, 1);
        l = access.addLayer(g, u"L"_qs, 3);
        a = access.addLayer(h, u"A"_qs, 5);
        // Only P gets field definitions. L and A keep none, which gives the tests a layer whose
        // feature names have no length limit from a field.
        access.node(p).fields = {
            { u"KVR_NAME"_qs,
                QVariantMap { { u"name"_qs, u"KVR_NAME"_qs }, { u"type"_qs, u"String"_qs }, { u"length"_qs, 10 } } },
            { u"code"_qs, QVariantMap { { u"name"_qs, u"code"_qs }, { u"type"_qs, u"Integer64"_qs } } },
        };
        p1 = access.addFeature(p, u"p1"_qs, { { 1, 1 } });
        p2 = access.addFeature(p, u"p2"_qs, { { 2, 2 } });
        // The last argument is the geometry type: 2 makes this a text feature inside the point
        // layer, and rename() checks for that number when it looks at the text.
        t1 = access.addFeature(p, u"t1"_qs, { { 3, 3 } }, 2);
        access.node(t1).text = u"t1"_qs;
        l1 = access.addFeature(l, u"l1"_qs, { { 0, 0 }, { 1, 1 } });
        a1 = access.addFeature(a, u"a1"_qs, square(4, 4));
    }

    // Returns the whole result map: "ok" and "value" describe a success, "error" holds the code of
    // a refusal.
    QVariantMap run(const QString &name, const QVariantMap &arguments = {})
    {
        return document.executeCommand(name, arguments);
    }

    // Const, so that a test changing a node has to go through access and a check made here cannot
    // alter the tree by accident.
    const SpatialNode &node(const QString &id) { return access.node(id); }
};

// A result without an "error" entry gives an empty string, so one comparison covers both outcomes:
// rows that expect success put QString() in their error column.
QString errorOf(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data supplies the
// rows for its namesake. Each test body builds its own EditingFixture, once per row where there
// are rows, so no selection, revision or name carries over from one to the next.
class TestEditingCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the settings are redirected before any
    // document is constructed.
    void initTestCase() { isolateSettings(settingsFolder); }

    void rename_data();
    void rename();
    void setAttribute_data();
    void setAttribute();
    void nodeAndTreeSelection();
    void selectionSet();
    void toolChoice_data();
    void toolChoice();
    void treeToggleAndCollapse();
    void hidingLeavesSelection();
    void showingKeepsSelection();
    void coordinateDisplay_data();
    void coordinateDisplay();
    void coordinateDisplayDefaultsAndUnchanged();
    void unknownNameAtTheEndOfTheChain();

private:
    // A member rather than a local of initTestCase(), because QTemporaryDir deletes its folder
    // when destroyed and the folder has to last for all the tests.
    QTemporaryDir settingsFolder;
};

// Rename: the checks, where the name ends up, and that a refusal changes
// nothing.
void TestEditingCommands::rename_data()
{
    // The rows are built before any fixture exists, so they cannot hold real ids; rename()
    // translates the short names and passes anything else through unchanged.
    QTest::addColumn<QString>("target"); // member of the fixture, or an id
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("storedName");

    // One character above the 200 that a text feature's name may have.
    const QString long201(201, u'长');
    QTest::newRow("group trimmed") << u"g"_qs << u"  Roads  "_qs << QString() << u"Roads"_qs;
    // Group and layer names are bound as a new layer's name is, and hold
    // nothing that would break a line or come back otherwise from the file.
    QTest::newRow("group of 60 characters") << u"g"_qs << QString(60, u'长') << QString() << QString(60, u'长');
    // With the row above this pins the bound from both sides: 60 passes, 61 does not. The stored
    // name stays empty in refused rows, since rename() returns before reading it.
    QTest::newRow("group of 61 characters") << u"g"_qs << QString(61, u'长') << u"invalid_name"_qs << QString();
    QTest::newRow("layer of 201 characters") << u"l"_qs << long201 << u"invalid_name"_qs << QString();
    QTest::newRow("group with a line break") << u"g"_qs << u"组\n（提示）"_qs << u"invalid_name"_qs << QString();
    // A QString carries its length, so the zero character does not end the name: three characters
    // reach the command.
    QTest::newRow("layer with U+0000") << u"l"_qs << u"a"_qs + QChar(0) + u"b"_qs << u"invalid_name"_qs << QString();
    // U+DFFF is the second half of a surrogate pair; with no first half before it the string is
    // not valid UTF-16.
    QTest::newRow("layer with a lone surrogate")
        << u"l"_qs << u"a"_qs + QChar(0xDFFF) + u"b"_qs << u"invalid_name"_qs << QString();
    // The counterpart of the lone surrogate: the emoji is also stored as two surrogates, but as a
    // proper pair, and must be accepted.
    QTest::newRow("group with a character beyond the BMP") << u"g"_qs << u"组😀"_qs << QString() << u"组😀"_qs;
    QTest::newRow("layer") << u"l"_qs << u"Rivers"_qs << QString() << u"Rivers"_qs;
    // "t1x" is t1 with the name field taken off its layer. With the field in place, its limit of
    // 10 would refuse the 200 characters.
    QTest::newRow("text feature of 200 characters")
        << u"t1x"_qs << QString(200, u'x') << QString() << QString(200, u'x');
    // Here P keeps its name field, so the name breaks both the general bound of 200 and the
    // field's 10. The expected code shows that the general check is the one reported.
    QTest::newRow("text feature of 201 characters") << u"t1"_qs << long201 << u"invalid_name"_qs << QString();
    // Trimming leaves nothing, and an empty name is refused.
    QTest::newRow("white space only") << u"p"_qs << u" \t "_qs << u"invalid_name"_qs << QString();
    QTest::newRow("unknown node") << u"nowhere"_qs << u"x"_qs << u"node_not_found"_qs << QString();
    // Eight characters as sent, six after trimming, so within the field's limit of 10.
    QTest::newRow("feature within the name field") << u"p1"_qs << u" Well 7 "_qs << QString() << u"Well 7"_qs;
    // Eleven characters, one too many for the field. The code differs from that of a bad name
    // because the field's definition is what refuses it.
    QTest::newRow("feature beyond the name field")
        << u"p1"_qs << u"eleven char"_qs << u"invalid_field_value"_qs << QString();
    // Sixteen characters would not fit P's field, but L defines none, so the limit does not apply.
    // The name is still stored under KVR_NAME.
    QTest::newRow("feature of a layer without a name field")
        << u"l1"_qs << u"a long line name"_qs << QString() << u"a long line name"_qs;
}

void TestEditingCommands::rename()
{
    QFETCH(QString, target);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(QString, storedName);

    EditingFixture f;
    // The 200-character text needs a name field that holds it.
    if (target == u"t1x"_qs) {
        target = u"t1"_qs;
        f.access.node(f.p).fields.remove(u"KVR_NAME"_qs);
    }
    // An id missing from this table falls back to the target itself, which is how "nowhere"
    // reaches the command as an unknown id.
    const QHash<QString, QString> members { { u"g"_qs, f.g }, { u"p"_qs, f.p }, { u"l"_qs, f.l }, { u"p1"_qs, f.p1 },
        { u"t1"_qs, f.t1 }, { u"l1"_qs, f.l1 } };
    const QString id = members.value(target, target);
    // Taken after the field may have been removed, so that the comparison below sees only what the
    // command did.
    const QVariantMap before = f.access.editingSnapshot();

    const QVariantMap result = f.run(u"spatial.node.rename"_qs, { { u"id"_qs, id }, { u"name"_qs, name } });
    QCOMPARE(errorOf(result), error);
    if (!error.isEmpty()) {
        QCOMPARE(f.access.editingSnapshot(), before);
        return;
    }
    QCOMPARE(result.value(u"value"_qs), QVariant(true));
    // One rename counts as one change, even for a text feature, where the name, the attribute and
    // the text all move.
    QCOMPARE(f.document.revision(), quint64(1));
    const SpatialNode &node = f.node(id);
    QCOMPARE(node.name, storedName);
    if (node.kind == SpatialNode::Feature) {
        // The name lives in the name field; the node's name and a text
        // feature's text follow it.
        QCOMPARE(node.attributes.value(u"KVR_NAME"_qs), QVariant(storedName));
        if (node.geometryType == 2)
            QCOMPARE(node.text, storedName);
    }
}

void TestEditingCommands::setAttribute_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QVariant>("stored");

    // Kept in one variable because the same list is both the value sent and the value expected
    // back.
    const QVariantList list { 1, u"two"_qs };
    // The expected value is a qint64 on purpose: in Qt 6 a QVariant holding the text "42" does not
    // equal one holding the number 42, so storing the text unconverted would fail here.
    QTest::newRow("field converts text to its type")
        << u"p1"_qs << u"code"_qs << QVariant(u"42"_qs) << QString() << QVariant::fromValue<qint64>(42);
    QTest::newRow("value that does not convert")
        << u"p1"_qs << u"code"_qs << QVariant(u"abc"_qs) << u"invalid_field_value"_qs << QVariant();
    QTest::newRow("key outside the fields is stored as given")
        << u"p1"_qs << u"note"_qs << QVariant(list) << QString() << QVariant(list);
    // " code" with its leading space is another key than "code". It therefore escapes the
    // Integer64 conversion, which would refuse "x", and the text is stored as it is.
    QTest::newRow("key is not trimmed") << u"p1"_qs << u" code"_qs << QVariant(u"x"_qs) << QString()
                                        << QVariant(u"x"_qs);
    // Writing the name field through this command has to update the node's name too, as a rename
    // does.
    QTest::newRow("name field renames") << u"p1"_qs << u"KVR_NAME"_qs << QVariant(u"Well"_qs) << QString()
                                        << QVariant(u"Well"_qs);
    QTest::newRow("empty key") << u"p1"_qs << QString() << QVariant(1) << u"invalid_attribute"_qs << QVariant();
    // Attributes can be set on features only. A layer, an unknown id and an empty key all share
    // the same error code.
    QTest::newRow("layer") << u"p"_qs << u"code"_qs << QVariant(1) << u"invalid_attribute"_qs << QVariant();
    QTest::newRow("unknown id") << u"x"_qs << u"code"_qs << QVariant(1) << u"invalid_attribute"_qs << QVariant();
}

void TestEditingCommands::setAttribute()
{
    QFETCH(QString, target);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, error);
    QFETCH(QVariant, stored);

    EditingFixture f;
    // Any other target, such as "x", is passed on as an id that does not exist.
    const QString id = target == u"p1"_qs ? f.p1 : target == u"p"_qs ? f.p : target;
    const QVariantMap before = f.access.editingSnapshot();
    const QVariantMap result
        = f.run(u"spatial.feature.setAttribute"_qs, { { u"id"_qs, id }, { u"key"_qs, key }, { u"value"_qs, value } });
    QCOMPARE(errorOf(result), error);
    if (!error.isEmpty()) {
        QCOMPARE(f.access.editingSnapshot(), before);
        return;
    }
    QCOMPARE(f.node(id).attributes.value(key), stored);
    // The node's name follows the name field alone; with any other key it must still be the "p1"
    // given by the fixture.
    QCOMPARE(f.node(id).name, key == u"KVR_NAME"_qs ? stored.toString() : u"p1"_qs);
}

// "spatial.node.select" moves only the selected node; "spatial.tree.select"
// also replaces the feature selection. The tool falls back when it no longer
// suits the new node.
void TestEditingCommands::nodeAndTreeSelection()
{
    EditingFixture f;
    // The starting state has two selected features, the point layer as selected node and a tool
    // that suits it, so that each of the three can be seen to move or stay. The spies come after
    // it and count only what the commands cause.
    f.access.selectFeatures({ f.p1, f.p2 });
    f.access.setSelectedId(f.p);
    f.access.setActiveTool(u"point"_qs);

    QSignalSpy selectedId(&f.document, &SpatialDocument::selectedIdChanged);
    QSignalSpy features(&f.document, &SpatialDocument::selectedFeatureIdsChanged);
    QSignalSpy tool(&f.document, &SpatialDocument::activeToolChanged);

    QVERIFY(f.run(u"spatial.node.select"_qs, { { u"id"_qs, f.l } }).value(u"ok"_qs).toBool());
    QCOMPARE(f.document.selectedId(), f.l);
    QCOMPARE(f.document.selectedFeatureIds(), (QStringList { f.p1, f.p2 }));
    // "point" cannot draw on the line layer L, so the tool drops back to "pan".
    QCOMPARE(f.document.activeTool(), u"pan"_qs);
    QCOMPARE(selectedId.count(), 1);
    QCOMPARE(features.count(), 0);
    QCOMPARE(tool.count(), 1);

    // P is a layer, so there is no feature to select and the feature selection becomes empty.
    QVERIFY(f.run(u"spatial.tree.select"_qs, { { u"id"_qs, f.p } }).value(u"ok"_qs).toBool());
    QCOMPARE(f.document.selectedId(), f.p);
    QCOMPARE(f.document.selectedFeatureIds(), QStringList());
    // The spy counts from its creation: none from the first command, one from this one.
    QCOMPARE(features.count(), 1);

    // Selecting a feature in the tree makes it both the selected node and the only selected
    // feature.
    QVERIFY(f.run(u"spatial.tree.select"_qs, { { u"id"_qs, f.l1 } }).value(u"ok"_qs).toBool());
    QCOMPARE(f.document.selectedId(), f.l1);
    QCOMPARE(f.document.selectedFeatureIds(), QStringList { f.l1 });

    // A feature of a hidden layer is still taken by the tree.
    f.access.setVisible(f.a, false);
    QVERIFY(f.run(u"spatial.tree.select"_qs, { { u"id"_qs, f.a1 } }).value(u"ok"_qs).toBool());
    QCOMPARE(f.document.selectedFeatureIds(), QStringList { f.a1 });

    // Both commands must check the id before touching anything, so one snapshot serves for the two
    // refusals.
    const QVariantMap before = f.access.editingSnapshot();
    for (const QString &name : { u"spatial.node.select"_qs, u"spatial.tree.select"_qs })
        QCOMPARE(errorOf(f.run(name, { { u"id"_qs, u"gone"_qs } })), u"node_not_found"_qs);
    QCOMPARE(f.access.editingSnapshot(), before);
}

void TestEditingCommands::selectionSet()
{
    EditingFixture f;
    f.access.setVisible(f.p2, false);
    // Copies the flags and adds the ids, so each call below shows only the mode it is testing.
    const auto set = [&f](const QStringList &ids, const QVariantMap &flags = {}) {
        QVariantMap arguments = flags;
        arguments.insert(u"ids"_qs, ids);
        return f.run(u"spatial.selection.set"_qs, arguments);
    };

    // Hidden p2 and the layer id are dropped without an error: the command still succeeds with the
    // rest, in the order given.
    QCOMPARE(set({ f.p1, f.p2, f.l1, f.l }).value(u"value"_qs), QVariant(true));
    QCOMPARE(f.document.selectedFeatureIds(), (QStringList { f.p1, f.l1 }));
    // The selected node moves along, to the first feature of the new selection.
    QCOMPARE(f.document.selectedId(), f.p1);

    set({ f.p2 }, { { u"includeHidden"_qs, true }, { u"append"_qs, true } });
    QCOMPARE(f.document.selectedFeatureIds(), (QStringList { f.p1, f.l1, f.p2 }));

    set({ f.l1, f.a1 }, { { u"toggle"_qs, true } });
    // Toggling works per id: l1 was selected and goes, a1 was not and is added at the end. p2
    // stays although it is hidden, because it was not among the ids.
    QCOMPARE(f.document.selectedFeatureIds(), (QStringList { f.p1, f.p2, f.a1 }));

    // The two modes contradict each other, so the call is refused and the selection stays as the
    // toggle left it.
    QCOMPARE(
        errorOf(set({ f.p1 }, { { u"toggle"_qs, true }, { u"append"_qs, true } })), u"conflicting_selection_modes"_qs);
    QCOMPARE(f.document.selectedFeatureIds(), (QStringList { f.p1, f.p2, f.a1 }));
}

void TestEditingCommands::toolChoice_data()
{
    QTest::addColumn<QString>("selected"); // "", "g", "p" or "l1"
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("navigation with nothing selected") << QString() << u"select"_qs << true;
    QTest::newRow("drawing with nothing selected") << QString() << u"point"_qs << false;
    QTest::newRow("drawing on a group") << u"g"_qs << u"point"_qs << false;
    QTest::newRow("marker on a point layer") << u"p"_qs << u"pin-red"_qs << true;
    QTest::newRow("text on a point layer") << u"p"_qs << u"text"_qs << true;
    QTest::newRow("line on a point layer") << u"p"_qs << u"line"_qs << false;
    // The selection is a feature here, not a layer: the line tools are offered because l1 belongs
    // to a line layer.
    QTest::newRow("curve beside a line feature") << u"l1"_qs << u"curve"_qs << true;
    QTest::newRow("names are case-sensitive") << u"p"_qs << u"Point"_qs << false;
    QTest::newRow("names are not trimmed") << u"p"_qs << u"point "_qs << false;
}

void TestEditingCommands::toolChoice()
{
    QFETCH(QString, selected);
    QFETCH(QString, tool);
    QFETCH(bool, accepted);

    EditingFixture f;
    // An empty entry leaves the fixture as built, with no node selected.
    if (!selected.isEmpty())
        f.access.setSelectedId(selected == u"g"_qs ? f.g : selected == u"p"_qs ? f.p : f.l1);
    QSignalSpy toolChanged(&f.document, &SpatialDocument::activeToolChanged);
    const QVariantMap result = f.run(u"spatial.tool.choose"_qs, { { u"tool"_qs, tool } });
    QCOMPARE(errorOf(result), accepted ? QString() : u"tool_unavailable"_qs);
    // A new document starts with "pan", so a refusal must leave that. No row chooses "pan" itself,
    // which is why every accepted row can expect exactly one change signal.
    QCOMPARE(f.document.activeTool(), accepted ? tool : u"pan"_qs);
    QCOMPARE(toolChanged.count(), accepted ? 1 : 0);
}

// The tree's expanded flags are view state: the commands succeed without
// raising the revision.
void TestEditingCommands::treeToggleAndCollapse()
{
    {
        // With no nodes there is nothing to collapse, yet the command must report success rather
        // than an error.
        SpatialDocument empty;
        const QVariantMap result = empty.executeCommand(u"spatial.tree.collapseAll"_qs);
        QCOMPARE(result.value(u"value"_qs), QVariant(true));
    }

    EditingFixture f;
    QSignalSpy groups(&f.document, &SpatialDocument::groupsChanged);
    // Nodes start expanded, so the first toggle closes P and the second opens it again. G is then
    // left closed.
    QVERIFY(f.run(u"spatial.tree.toggle"_qs, { { u"id"_qs, f.p } }).value(u"ok"_qs).toBool());
    QVERIFY(!f.node(f.p).expanded);
    QVERIFY(f.run(u"spatial.tree.toggle"_qs, { { u"id"_qs, f.p } }).value(u"ok"_qs).toBool());
    QVERIFY(f.node(f.p).expanded);
    QVERIFY(f.run(u"spatial.tree.toggle"_qs, { { u"id"_qs, f.g } }).value(u"ok"_qs).toBool());
    QVERIFY(!f.node(f.g).expanded);
    QCOMPARE(groups.count(), 3);
    QCOMPARE(f.document.revision(), quint64(0));

    const QVariantMap before = f.access.editingSnapshot();
    // A feature exists but cannot be toggled, and it gets the same code as an unknown id. The
    // selection and visibility commands answer "node_not_found" for an unknown id instead.
    QCOMPARE(errorOf(f.run(u"spatial.tree.toggle"_qs, { { u"id"_qs, f.p1 } })), u"invalid_node"_qs);
    QCOMPARE(errorOf(f.run(u"spatial.tree.toggle"_qs, { { u"id"_qs, u"gone"_qs } })), u"invalid_node"_qs);
    QCOMPARE(f.access.editingSnapshot(), before);

    QVERIFY(f.run(u"spatial.tree.collapseAll"_qs).value(u"ok"_qs).toBool());
    // G was closed already and must stay closed: collapsing sets the flag and does not flip it.
    for (const QString &id : { f.g, f.h, f.p, f.l, f.a })
        QVERIFY2(!f.node(id).expanded, qPrintable(id));
    // Only groups and layers are collapsed; the flag of a feature keeps its initial true.
    for (const QString &id : { f.p1, f.t1, f.a1 })
        QVERIFY2(f.node(id).expanded, qPrintable(id));
    QCOMPARE(f.document.revision(), quint64(0));
}

// Hiding a layer hides it with every feature, takes its features out of the
// selection and leaves those of other layers; the group's check state
// follows.
void TestEditingCommands::hidingLeavesSelection()
{
    EditingFixture f;
    // The features of P stand between those of other layers, so the check below also shows that
    // the remaining ones keep their order.
    f.access.selectFeatures({ f.l1, f.p1, f.a1, f.p2 });
    QSignalSpy features(&f.document, &SpatialDocument::selectedFeatureIdsChanged);

    QVERIFY(
        f.run(u"spatial.node.setVisible"_qs, { { u"id"_qs, f.p }, { u"visible"_qs, false } }).value(u"ok"_qs).toBool());
    for (const QString &id : { f.p, f.p1, f.p2, f.t1 }) {
        QVERIFY2(!f.node(id).visible, qPrintable(id));
        QCOMPARE(f.node(id).checkState, SpatialNode::Unchecked);
    }
    // L is still shown, so G is only partly checked and stays visible itself.
    QCOMPARE(f.node(f.g).checkState, SpatialNode::PartiallyChecked);
    QVERIFY(f.node(f.g).visible);
    QCOMPARE(f.document.selectedFeatureIds(), (QStringList { f.l1, f.a1 }));
    // Two features leave the selection, but in a single signal.
    QCOMPARE(features.count(), 1);

    // Hiding the whole group hides its last layer, and the group with it.
    QVERIFY(
        f.run(u"spatial.node.setVisible"_qs, { { u"id"_qs, f.g }, { u"visible"_qs, false } }).value(u"ok"_qs).toBool());
    for (const QString &id : { f.g, f.l, f.l1 })
        QCOMPARE(f.node(id).checkState, SpatialNode::Unchecked);
    QVERIFY(!f.node(f.g).visible);
    QCOMPARE(f.document.selectedFeatureIds(), QStringList { f.a1 });

    const QVariantMap before = f.access.editingSnapshot();
    QCOMPARE(errorOf(f.run(u"spatial.node.setVisible"_qs, { { u"id"_qs, u"gone"_qs }, { u"visible"_qs, true } })),
        u"node_not_found"_qs);
    QCOMPARE(f.access.editingSnapshot(), before);
}

void TestEditingCommands::showingKeepsSelection()
{
    EditingFixture f;
    f.access.setVisible(f.p2, false);
    // p2 is hidden at this point and must still enter the selection, or the last check would prove
    // nothing; the second argument allows that.
    f.access.selectFeatures({ f.p2, f.l1 }, true);
    // p1 and t1 are still visible while p2 is not, hence the partial state.
    QCOMPARE(f.node(f.p).checkState, SpatialNode::PartiallyChecked);

    QVERIFY(
        f.run(u"spatial.node.setVisible"_qs, { { u"id"_qs, f.p }, { u"visible"_qs, true } }).value(u"ok"_qs).toBool());
    for (const QString &id : { f.p, f.p1, f.p2, f.t1 })
        QCOMPARE(f.node(id).checkState, SpatialNode::Checked);
    // L was never hidden, so showing P completes the group as well.
    QCOMPARE(f.node(f.g).checkState, SpatialNode::Checked);
    QCOMPARE(f.document.selectedFeatureIds(), (QStringList { f.p2, f.l1 }));
}

// The coordinate display with real PROJ systems of the catalogue.
void TestEditingCommands::coordinateDisplay_data()
{
    // A whole map per row, because leaving a key out is itself a case: coordinateDisplay() then
    // expects the default of a new document.
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("error");
    // What the answer reports about the transformation, not what was asked for. The first row
    // allows approximation by default and still expects false. Refused rows do not read it.
    QTest::addColumn<bool>("approximate");

    QTest::newRow("geographic") << QVariantMap { { u"crs"_qs, u"EPSG:4326"_qs }, { u"format"_qs, u"dms"_qs } }
                                << QString() << false;
    QTest::newRow("UTM strictly") << QVariantMap { { u"crs"_qs, u"EPSG:32650"_qs }, { u"allowApproximate"_qs, false } }
                                  << QString() << false;
    // This and the next row use the same system: without an accurate enough transformation the
    // strict request fails, and the lenient one succeeds but is marked approximate.
    QTest::newRow("CGCS2000 Gauss-Kruger zone strictly")
        << QVariantMap { { u"crs"_qs, u"EPSG:4547"_qs }, { u"allowApproximate"_qs, false } }
        << u"transformation_unavailable"_qs << false;
    QTest::newRow("CGCS2000 Gauss-Kruger zone approximately")
        << QVariantMap { { u"crs"_qs, u"EPSG:4547"_qs }, { u"format"_qs, u"decimal"_qs } } << QString() << true;
    QTest::newRow("Beijing 1954 strictly")
        << QVariantMap { { u"crs"_qs, u"EPSG:2435"_qs }, { u"allowApproximate"_qs, false } }
        << u"transformation_unavailable"_qs << false;
    QTest::newRow("Beijing 1954 approximately")
        << QVariantMap { { u"crs"_qs, u"EPSG:2435"_qs }, { u"allowApproximate"_qs, true } } << QString() << true;
    QTest::newRow("unknown system") << QVariantMap { { u"crs"_qs, u"EPSG:99999"_qs } } << u"unsupported_crs"_qs
                                    << false;
    // PROJ knows this system, so the refusal shows that the catalogue decides and not whether PROJ
    // can resolve the id.
    QTest::newRow("a real system outside the catalogue")
        << QVariantMap { { u"crs"_qs, u"EPSG:27700"_qs } } << u"unsupported_crs"_qs << false;
    QTest::newRow("ids are case-sensitive")
        << QVariantMap { { u"crs"_qs, u"epsg:4326"_qs } } << u"unsupported_crs"_qs << false;
    QTest::newRow("format in capitals") << QVariantMap { { u"crs"_qs, u"EPSG:4326"_qs }, { u"format"_qs, u"DMS"_qs } }
                                        << u"invalid_coordinate_format"_qs << false;
}

void TestEditingCommands::coordinateDisplay()
{
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, error);
    QFETCH(bool, approximate);

    EditingFixture f;
    const QVariantMap before = f.access.editingSnapshot();
    const QVariantMap result = f.run(u"spatial.coordinates.setDisplay"_qs, arguments);
    QCOMPARE(errorOf(result), error);
    if (!error.isEmpty()) {
        QCOMPARE(f.access.editingSnapshot(), before);
        return;
    }
    const QVariantMap status = result.value(u"value"_qs).toMap();
    QVERIFY(status.value(u"ok"_qs).toBool());
    QCOMPARE(status.value(u"approximate"_qs).toBool(), approximate);
    QVERIFY(status.contains(u"accuracy"_qs));
    QVERIFY(!status.value(u"message"_qs).toString().isEmpty());
    // Compared as a QVariant so that a missing entry fails too; toBool() would turn it into false
    // and hide the difference.
    QCOMPARE(status.value(u"unchanged"_qs), QVariant(false));
    QCOMPARE(f.document.coordinateDisplay(), arguments.value(u"crs"_qs).toString());
    // The fallbacks "decimal" and, below, true are the values of a new document, which a request
    // without these keys has to leave in place.
    QCOMPARE(f.document.coordinateFormat(), arguments.value(u"format"_qs, u"decimal"_qs).toString());
    QCOMPARE(f.document.coordinateApproximate(), arguments.value(u"allowApproximate"_qs, true).toBool());
    QCOMPARE(f.document.revision(), quint64(1));
}

// Missing "format" and "allowApproximate" keep the current values; asking
// for what is set answers "unchanged" and does not count as a change.
void TestEditingCommands::coordinateDisplayDefaultsAndUnchanged()
{
    EditingFixture f;
    // Both options are set away from their initial values, "decimal" and true. Otherwise the next
    // request could not tell keeping the current value from going back to the default.
    QVariantMap result = f.run(u"spatial.coordinates.setDisplay"_qs,
        { { u"crs"_qs, u"EPSG:32650"_qs }, { u"format"_qs, u"dms"_qs }, { u"allowApproximate"_qs, false } });
    QVERIFY(result.value(u"ok"_qs).toBool());
    QCOMPARE(f.document.revision(), quint64(1));

    result = f.run(u"spatial.coordinates.setDisplay"_qs, { { u"crs"_qs, u"EPSG:4326"_qs } });
    QCOMPARE(result.value(u"value"_qs).toMap().value(u"unchanged"_qs), QVariant(false));
    QCOMPARE(f.document.coordinateFormat(), u"dms"_qs);
    QCOMPARE(f.document.coordinateApproximate(), false);
    QCOMPARE(f.document.revision(), quint64(2));

    QSignalSpy groups(&f.document, &SpatialDocument::groupsChanged);
    // The missing options stand for the current "dms" and false, so this asks for exactly what is
    // already set.
    result = f.run(u"spatial.coordinates.setDisplay"_qs, { { u"crs"_qs, u"EPSG:4326"_qs } });
    QVERIFY(result.value(u"ok"_qs).toBool());
    QCOMPARE(result.value(u"value"_qs).toMap().value(u"unchanged"_qs), QVariant(true));
    QCOMPARE(f.document.revision(), quint64(2));
    QCOMPARE(groups.count(), 0);

    // Only a flag differs: a change.
    result = f.run(
        u"spatial.coordinates.setDisplay"_qs, { { u"crs"_qs, u"EPSG:4326"_qs }, { u"allowApproximate"_qs, true } });
    QCOMPARE(result.value(u"value"_qs).toMap().value(u"unchanged"_qs), QVariant(false));
    QCOMPARE(f.document.revision(), quint64(3));
}

void TestEditingCommands::unknownNameAtTheEndOfTheChain()
{
    EditingFixture f;
    QString code;
    // Calls the command chain directly, where the code comes back through the last argument. An
    // invalid QVariant marks the refusal, which stays distinct from a valid one holding false.
    QVERIFY(!f.access.applyCommand(u"spatial.node.frobnicate"_qs, {}, code).isValid());
    QCOMPARE(code, u"unknown_command"_qs);
}

// Runs with a QCoreApplication, so no display is needed. The include after it is required because
// a class with Q_OBJECT is declared in this source file and its moc output has to be compiled
// along with it.
QTEST_GUILESS_MAIN(TestEditingCommands)
#include "tst_editingcommands.moc"
