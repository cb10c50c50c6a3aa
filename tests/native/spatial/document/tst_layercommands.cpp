// The layer commands through executeCommand: the layer clipboard, names from
// a name source, redefining an empty layer, order and removal.

#include "documentfixture.h"

#include "common/processconstants.h"
#include "spatial/schema/fielddefinition.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using tessary::nameSourceFieldKey;
using tessary::reservedNameField;

namespace {

// A result without an error entry gives an empty string here, so a comparison with QString() in
// the tests below means that the command was accepted.
QString errorOf(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

// Group G with the polygon layer Roads (fields KVR_NAME and "area" Double)
// whose features were made in the order c, a, b but are listed a, b, c, an
// empty point layer E and a line layer L; group H is empty.
struct LayerFixture
{
    SpatialDocument document;
    // Takes the document when it is built, so it must stay declared after it: members are
    // initialised in the order of their declaration.
    SpatialDocumentTestAccess access { document };
    QString g, h, roads, e, l, a, b, c;

    LayerFixture()
    {
        g = access.addGroup(u"G"_qs);
        h = access.addGroup(u"H"_qs);
        roads = access.addLayer(g, u"Roads"_qs, 5);
        e = access.addLayer(g, u"E"_qs, 1);
        l = access.addLayer(g, u"L"_qs, 3);
        access.node(roads).fields = {
            { reservedNameField,
                QVariantMap { { u"name"_qs, reservedNameField }, { u"label"_qs, u"名称"_qs }, { u"type"_qs, u"String"_qs },
                    { u"length"_qs, 255 } } },
            { u"area"_qs, QVariantMap { { u"name"_qs, u"area"_qs }, { u"label"_qs, u"area"_qs }, { u"type"_qs, u"Double"_qs } } },
        };
        c = access.addFeature(roads, u"c"_qs, square(0, 0));
        a = access.addFeature(roads, u"a"_qs, square(1, 1));
        b = access.addFeature(roads, u"b"_qs, square(2, 2));
        // The listed order is kept apart from the order of creation. If both were the same,
        // nameField could not tell which of them the generated names follow.
        access.node(roads).children = { a, b, c };
        access.node(a).attributes = { { reservedNameField, u"a"_qs }, { u"area"_qs, 1.5 } };
        access.node(b).attributes = { { reservedNameField, u"b"_qs }, { u"area"_qs, nullFieldValue() } };
        access.node(c).attributes = { { reservedNameField, u"c"_qs }, { u"area"_qs, 3.0 } };
    }

    QVariantMap run(const QString &name, const QVariantMap &arguments)
    {
        return document.executeCommand(name, arguments);
    }
};

} // namespace

class LayerCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;

private slots:
    void initTestCase() { isolateSettings(settingsFolder); }

    // Tries a paste before anything was copied, then copies Roads once and pastes it twice. The
    // second paste shows that the clipboard still holds the layer after the first.
    void copyAndPaste()
    {
        LayerFixture f;
        QCOMPARE(errorOf(f.run(u"spatial.layer.paste"_qs, { { u"groupId"_qs, f.h } })), u"empty_clipboard"_qs);
        QCOMPARE(f.document.layerMenuState(f.roads).value(u"canPaste"_qs).toBool(), false);
        QVERIFY(f.run(u"spatial.layer.copy"_qs, { { u"layerId"_qs, f.roads } }).value(u"ok"_qs).toBool());
        // The copied layer was Roads, yet the menu of E offers the paste too: the clipboard
        // belongs to the document, not to one layer.
        QCOMPARE(f.document.layerMenuState(f.e).value(u"canPaste"_qs).toBool(), true);
        // Roads is an existing node but a layer, so its id is refused as the target group.
        QCOMPARE(errorOf(f.run(u"spatial.layer.paste"_qs, { { u"groupId"_qs, f.roads } })), u"group_not_found"_qs);
        const QString first = f.run(u"spatial.layer.paste"_qs, { { u"groupId"_qs, f.h } }).value(u"value"_qs).toString();
        const QString second = f.run(u"spatial.layer.paste"_qs, { { u"groupId"_qs, f.h } }).value(u"value"_qs).toString();
        QVERIFY(!first.isEmpty() && first != second);
        const SpatialNode copy = f.access.node(first);
        QCOMPARE(copy.name, u"Roads 副本"_qs);
        QCOMPARE(copy.parentId, f.h);
        QCOMPARE(copy.children.size(), 3);
        for (const QString &child : copy.children) {
            // A pasted feature needs an id of its own and the new layer as its parent. Otherwise
            // the copy and Roads would share nodes.
            QVERIFY(!QStringList({ f.a, f.b, f.c }).contains(child));
            QCOMPARE(f.access.node(child).parentId, first);
        }
        // Pasted layers are added at the end of the group in the order of pasting, and the last
        // one becomes the selection.
        QCOMPARE(f.access.node(f.h).children, (QStringList { first, second }));
        QCOMPARE(f.document.selectedId(), second);
    }

    // Applies three name sources to one fixture in turn: an empty field name generates names,
    // "area" takes them from the attribute values, and an unknown field is refused.
    void nameField()
    {
        LayerFixture f;
        // Generated names follow the creation order c, a, b.
        const QVariantMap generated = f.run(u"spatial.layer.nameField"_qs, { { u"layerId"_qs, f.roads }, { u"nameField"_qs, QString() } });
        QCOMPARE(generated.value(u"value"_qs).toMap().value(u"count"_qs).toInt(), 3);
        // The feature c was made first and gets number 1 although the layer lists it last; a and b
        // follow with 2 and 3.
        QCOMPARE(f.access.node(f.c).name, u"面 1"_qs);
        QCOMPARE(f.access.node(f.a).name, u"面 2"_qs);
        QCOMPARE(f.access.node(f.b).name, u"面 3"_qs);
        // From a Double field; the feature without a value gets a null name.
        const QVariantMap named = f.run(u"spatial.layer.nameField"_qs, { { u"layerId"_qs, f.roads }, { u"nameField"_qs, u"area"_qs } });
        QCOMPARE(errorOf(named), QString());
        QCOMPARE(f.access.node(f.a).name, u"1.5"_qs);
        QCOMPARE(f.access.node(f.b).name, u"NULL"_qs);
        QCOMPARE(f.access.node(f.b).attributes.value(reservedNameField), nullFieldValue());
        // The layer records where its names come from inside the definition of the name field
        // itself.
        QCOMPARE(f.access.node(f.roads).fields.value(reservedNameField).toMap().value(nameSourceFieldKey).toString(),
            u"area"_qs);
        QCOMPARE(errorOf(f.run(u"spatial.layer.nameField"_qs, { { u"layerId"_qs, f.roads }, { u"nameField"_qs, u"nope"_qs } })),
            u"name_source_field_not_found"_qs);
    }

    // Sends nearly the same definition three times: to Roads, which has features, to the empty
    // layer E with an unknown group, and to E with group H. Only the last one may take effect.
    void updateEmptyLayer()
    {
        LayerFixture f;
        const QVariantMap definition { { u"layerId"_qs, f.roads }, { u"groupId"_qs, f.h }, { u"name"_qs, u"R"_qs },
            { u"type"_qs, u"line"_qs },
            { u"fieldDefinitions"_qs, QVariantList { QVariantMap { { u"name"_qs, u"note"_qs }, { u"type"_qs, u"String"_qs } } } } };
        QCOMPARE(errorOf(f.run(u"spatial.layer.update"_qs, definition)), u"layer_not_empty"_qs);
        // Gives E a point style beforehand, so that the check below can see the update drop it
        // when the layer turns from points to lines.
        f.access.node(f.e).style = { { u"geometry"_qs, u"point"_qs } };
        QVariantMap update = definition;
        update.insert(u"layerId"_qs, f.e);
        update.insert(u"groupId"_qs, u"nowhere"_qs);
        QCOMPARE(errorOf(f.run(u"spatial.layer.update"_qs, update)), u"group_not_found"_qs);
        update.insert(u"groupId"_qs, f.h);
        const QVariantMap result = f.run(u"spatial.layer.update"_qs, update);
        QCOMPARE(errorOf(result), QString());
        const SpatialNode layer = f.access.node(f.e);
        QCOMPARE(layer.name, u"R"_qs);
        QCOMPARE(layer.geometryType, 3);
        QVERIFY(layer.style.isEmpty());
        QCOMPARE(layer.parentId, f.h);
        QVERIFY(!f.access.node(f.g).children.contains(f.e));
        // The definition lists just the field "note", so the name field found here was added by
        // the update.
        QVERIFY(layer.fields.contains(reservedNameField));
    }

    void moveAndDelete()
    {
        LayerFixture f;
        // The group lists Roads, E, L. Roads has no place above it, so "up" is refused, while
        // "top" is accepted for a layer that is first already.
        QCOMPARE(errorOf(f.run(u"spatial.layer.move"_qs, { { u"layerId"_qs, f.roads }, { u"direction"_qs, u"up"_qs } })),
            u"layer_order_boundary"_qs);
        QCOMPARE(errorOf(f.run(u"spatial.layer.move"_qs, { { u"layerId"_qs, f.roads }, { u"direction"_qs, u"top"_qs } })),
            QString());
        // Direction words are compared with their letter case: "Up" is not "up".
        QCOMPARE(errorOf(f.run(u"spatial.layer.move"_qs, { { u"layerId"_qs, f.roads }, { u"direction"_qs, u"Up"_qs } })),
            u"invalid_direction"_qs);
        QCOMPARE(errorOf(f.run(u"spatial.layer.move"_qs, { { u"layerId"_qs, f.l }, { u"direction"_qs, u"down"_qs } })),
            u"layer_order_boundary"_qs);
        // Turns the order Roads, E, L into L, Roads, E, which leaves L with a way down but none
        // up.
        f.run(u"spatial.layer.move"_qs, { { u"layerId"_qs, f.l }, { u"direction"_qs, u"top"_qs } });
        QCOMPARE(f.access.node(f.g).children, (QStringList { f.l, f.roads, f.e }));
        QVariantMap menu = f.document.layerMenuState(f.l);
        QCOMPARE(menu.value(u"canUp"_qs).toBool(), false);
        QCOMPARE(menu.value(u"canDown"_qs).toBool(), true);
        // Editing the definition is offered for E, which has no features, and not for Roads, in
        // line with the refusal in updateEmptyLayer.
        QCOMPARE(f.document.layerMenuState(f.e).value(u"canEdit"_qs).toBool(), true);
        QCOMPARE(f.document.layerMenuState(f.roads).value(u"canEdit"_qs).toBool(), false);
        QVERIFY(f.document.layerMenuState(f.g).isEmpty());

        // Selects a feature inside the layer about to be deleted, so that the checks below can see
        // the selection cleared and moved to the group.
        f.access.selectFeatures({ f.a }, true);
        QCOMPARE(errorOf(f.run(u"spatial.layer.delete"_qs, { { u"layerId"_qs, f.roads } })), QString());
        QVERIFY(!f.access.node(f.g).children.contains(f.roads));
        QVERIFY(f.document.selectedFeatureIds().isEmpty());
        QCOMPARE(f.document.selectedId(), f.g);
        // Either an invalid value or an empty map counts as "not found" here.
        QVERIFY(!f.document.findNode(f.a).isValid() || f.document.findNode(f.a).toMap().isEmpty());
    }
};

QTEST_GUILESS_MAIN(LayerCommandsTest)
#include "tst_layercommands.moc"
