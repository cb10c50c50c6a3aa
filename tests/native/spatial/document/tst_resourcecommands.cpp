// The resource, style and template commands as QML sends them: through
// executeCommand, against the built-in resources every document starts with.

#include "documentfixture.h"
#include "spatial/labels/labelsettings.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Drives the resource save, resource remove, style apply and template use commands by name and
// checks both the map they return and the document they leave behind. Each test builds its own
// ResourceFixture, arranges lists, selection and attributes through the test access, which
// bypasses the commands, and then runs a command. Refusal tests compare an editing snapshot taken
// before the command with one taken after it, so all arranging has to be finished before the first
// snapshot. Success tests look at the stored entries, nodes, selection and revision instead. The
// _data functions feed their rows to the test of the same name.
QString errorOf(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

// Builds a quick template entry as it would sit in the stored list. The tests put such entries in
// place through the test access, so one that the save command would refuse, for example with the
// tool "select", can still be arranged.
QVariantMap quickTemplate(const QString &id, const QString &name, const QString &tool, const QVariantMap &more = {})
{
    QVariantMap entry { { u"id"_qs, id }, { u"name"_qs, name }, { u"tool"_qs, tool },
        { u"categoryId"_qs, u"default"_qs } };
    // Goes in last, because a key in more replaces the same key set above; inserted first, it
    // would lose to the defaults.
    entry.insert(more);
    return entry;
}

// Builds an attribute template in the typed form with a single field. The id doubles as the name,
// so templates with different ids do not clash by name. An empty geometry ties the template to no
// kind of layer.
QVariantMap typedTemplate(const QString &id, const QString &geometry, const QString &field, const QString &type)
{
    // The default is a valid variant holding a null pointer, so the defaultValue key is present
    // with a null value, which is not the same as leaving the key out.
    const QVariantMap definition { { u"name"_qs, field }, { u"label"_qs, field }, { u"type"_qs, type },
        { u"defaultValue"_qs, QVariant::fromValue(nullptr) } };
    return { { u"id"_qs, id }, { u"name"_qs, id }, { u"geometry"_qs, geometry },
        { u"fields"_qs, QStringList { field } }, { u"fieldDefinitions"_qs, QVariantList { definition } } };
}

// The smallest business table entry, without fields. Two calls with the same id give equal maps,
// which templateUseAddsBusinessTables relies on when it rebuilds the table it expects.
QVariantMap businessTable(const QString &id)
{
    return { { u"id"_qs, id }, { u"name"_qs, id }, { u"fieldDefinitions"_qs, QVariantList() } };
}

// Group G holds the line layer "Wells", the point layer "Wells" (features w1,
// w2) and the line layer "Roads" (r1); group H holds a second point layer
// "Wells". Templates look layers up by name and kind in tree order.
struct ResourceFixture
{
    SpatialDocument document;
    // Has to stay below document: members are initialised in the order they are declared, and this
    // one takes a reference to the document.
    SpatialDocumentTestAccess access { document };
    QString g, h, lineWells, wells, roads, otherWells, w1, w2, r1;

    // The order of the calls is part of the fixture. G comes before H and the line layer "Wells"
    // before the point layer, so a lookup that ignored the kind or the tree order would end at a
    // different node. The 2 groups, 4 layers and 3 features are 9 nodes, which matches the counter
    // value 9 that quickTemplateLimit expects; another node here would shift it.
    ResourceFixture()
    {
        g = access.addGroup(u"G"_qs);
        h = access.addGroup(u"H"_qs);
        lineWells = access.addLayer(g, u"Wells"_qs, 3);
        wells = access.addLayer(g, u"Wells"_qs, 1);
        roads = access.addLayer(g, u"Roads"_qs, 3);
        otherWells = access.addLayer(h, u"Wells"_qs, 1);
        w1 = access.addFeature(wells, u"w1"_qs, { { 1, 1 } });
        w2 = access.addFeature(wells, u"w2"_qs, { { 2, 2 } });
        r1 = access.addFeature(roads, u"r1"_qs, { { 0, 0 }, { 1, 1 } });
    }

    QVariantMap run(const QString &name, const QVariantMap &arguments)
    {
        return document.executeCommand(name, arguments);
    }
    // Passes the entry on untouched, so a key missing from it is missing in the command too.
    // Several tests depend on this to tell an omitted key from an empty value.
    QVariantMap save(const QString &kind, const QVariantMap &entry)
    {
        return run(u"spatial.resource.save"_qs, { { u"kind"_qs, kind }, { u"entry"_qs, entry } });
    }
    // createLayer is off by default, so a template whose layer does not exist is answered with
    // template_layer_required rather than with a new layer.
    QVariantMap use(const QString &id, bool createLayer = false)
    {
        return run(u"spatial.template.use"_qs, { { u"id"_qs, id }, { u"createLayer"_qs, createLayer } });
    }
    // Reads the whole list, adds the entry at the end and writes the list back through the test
    // access. This skips the checks of the save command and does not count as a revision: tests
    // that arrange lists this way still expect revision 1 after their first command.
    void appendResource(const QString &kind, const QVariantMap &entry)
    {
        QVariantList list = document.resourceList(kind);
        list.append(entry);
        access.setResourceList(kind, list);
    }
    void addQuickTemplate(const QVariantMap &entry) { appendResource(u"templates"_qs, entry); }
    // Returns the first entry with the id, or an empty map when there is none. A lookup that finds
    // nothing therefore shows up as a failed comparison on the value asked for.
    QVariantMap stored(const QString &kind, const QString &id) const
    {
        for (const QVariant &entry : document.resourceList(kind)) {
            if (entry.toMap().value(u"id"_qs).toString() == id)
                return entry.toMap();
        }
        return {};
    }
    // Read-only view of a node for the checks. Tests that change a node go through access.node
    // instead, whose result can be modified.
    const SpatialNode &node(const QString &id) { return access.node(id); }
};

} // namespace

class TestResourceCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test function, so the settings are redirected
    // before a fixture creates a document.
    void initTestCase() { isolateSettings(settingsFolder); }

    void saveRefusals_data();
    void saveRefusals();
    void quickTemplateKeepsWhatTheEditorLeftOut();
    void quickTemplateCategory();
    void quickTemplateLimit();
    void simpleSymbols_data();
    void simpleSymbols();
    void symbolLimit();
    void simpleAttributeTemplate();
    void remove_data();
    void remove();

    void styleApplyToSelectedFeatureLayer();
    void styleApplyRefusalsChangeNothing_data();
    void styleApplyRefusalsChangeNothing();
    void styleApplyMergesTemplateFields();
    void templateUsePicksLayerInTreeOrder();
    void templateUseCreatesLayer_data();
    void templateUseCreatesLayer();
    void templateUseRefusalsChangeNothing_data();
    void templateUseRefusalsChangeNothing();
    void templateUseAddsBusinessTables();

private:
    // A member rather than a local of initTestCase, because the folder is deleted with the object
    // and has to outlast all the tests.
    QTemporaryDir settingsFolder;
};

// Every refusal of a save leaves the document exactly as it was.
void TestResourceCommands::saveRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariantMap>("entry");
    QTest::addColumn<QString>("error");

    // One character more than the longest name accepted; quickTemplateKeepsWhatTheEditorLeftOut
    // saves one of 60. The character takes three bytes in UTF-8, so a limit counted in bytes would
    // already refuse those 60, which make 180 bytes.
    const QString tooLong(61, u'名');
    // Starts from a new point template with a usable name and lets the row replace or add keys, so
    // that a row differs from the base just in what it wants refused.
    const auto point = [](const QVariantMap &more = {}) {
        QVariantMap entry { { u"name"_qs, u"新模板"_qs }, { u"tool"_qs, u"point"_qs } };
        entry.insert(more);
        return entry;
    };
    QTest::newRow("unknown kind") << u"layers"_qs << QVariantMap { { u"name"_qs, u"x"_qs } } << u"invalid_resource"_qs;
    QTest::newRow("symbol without a name")
        << u"symbols"_qs
        << QVariantMap { { u"name"_qs, u"  "_qs }, { u"color"_qs, u"red"_qs }, { u"width"_qs, 2 }, { u"size"_qs, 5 } }
        << u"invalid_resource"_qs;
    QTest::newRow("quick template id that names nothing")
        << u"templates"_qs << point({ { u"id"_qs, u"quick-none"_qs } }) << u"template_not_found"_qs;
    QTest::newRow("quick template without a name")
        << u"templates"_qs << point({ { u"name"_qs, u" "_qs } }) << u"invalid_template_name"_qs;
    QTest::newRow("quick template name of 61 characters")
        << u"templates"_qs << point({ { u"name"_qs, tooLong } }) << u"invalid_template_name"_qs;
    QTest::newRow("quick template category that names nothing")
        << u"templates"_qs << point({ { u"categoryId"_qs, u"nope"_qs } }) << u"category_not_found"_qs;
    QTest::newRow("tool without geometry")
        << u"templates"_qs << point({ { u"tool"_qs, u"pan"_qs } }) << u"invalid_tool"_qs;
    QTest::newRow("tool without geometry, symbol without geometry")
        << u"templates"_qs << point({ { u"tool"_qs, u"pan"_qs }, { u"symbolId"_qs, u"symbol-blue"_qs } })
        << u"invalid_tool"_qs;
    // Together with the two rows above, this fixes the order of the checks. The tool "pan" has no
    // geometry in all three, but a symbol that has one is compared with the tool first, and the
    // mismatch is reported before the tool itself is refused.
    QTest::newRow("tool without geometry, symbol with geometry")
        << u"templates"_qs << point({ { u"tool"_qs, u"pan"_qs }, { u"symbolId"_qs, u"p-circle"_qs } })
        << u"incompatible_symbol_geometry"_qs;
    QTest::newRow("point symbol for a line tool")
        << u"templates"_qs << point({ { u"tool"_qs, u"bezier"_qs }, { u"symbolId"_qs, u"p-circle"_qs } })
        << u"incompatible_symbol_geometry"_qs;
    QTest::newRow("symbol that names nothing")
        << u"templates"_qs << point({ { u"symbolId"_qs, u"p-none"_qs } }) << u"symbol_not_found"_qs;
    QTest::newRow("attribute template that names nothing")
        << u"templates"_qs << point({ { u"attributeTemplateId"_qs, u"attributes-none"_qs } })
        << u"template_not_found"_qs;
    QTest::newRow("line attribute template for a point tool")
        << u"templates"_qs << point({ { u"attributeTemplateId"_qs, u"attributes-line"_qs } })
        << u"incompatible_template_geometry"_qs;
    // The name is sent with a space on each side, so the duplicate is found only if the name is
    // trimmed before it is compared.
    QTest::newRow("name of another quick template")
        << u"templates"_qs << point({ { u"name"_qs, u" 线路 "_qs } }) << u"duplicate_name"_qs;
    // The id belongs to a stored symbol that has a style. A simple entry of colour, width and size
    // may not replace it, and the error points to the other command.
    QTest::newRow("simple symbol over a styled one")
        << u"symbols"_qs
        << QVariantMap { { u"id"_qs, u"p-circle"_qs }, { u"name"_qs, u"圆"_qs }, { u"color"_qs, u"red"_qs },
               { u"width"_qs, 2 }, { u"size"_qs, 5 } }
        << u"use_symbol_command"_qs;
    // The symbol library checks a styled entry whole.
    QTest::newRow("styled symbol entry is handed over")
        << u"symbols"_qs << QVariantMap { { u"name"_qs, u"新符号"_qs }, { u"style"_qs, QVariantMap() } }
        << u"invalid_symbol"_qs;
    QTest::newRow("symbol named like another")
        << u"symbols"_qs
        << QVariantMap { { u"name"_qs, u"绿色边界"_qs }, { u"color"_qs, u"red"_qs }, { u"width"_qs, 2 },
               { u"size"_qs, 5 } }
        << u"duplicate_name"_qs;
    // The presence of fieldDefinitions, even as an empty list, selects the typed form. That form
    // insists on a category, while a simple entry without one is put in "default", as
    // simpleAttributeTemplate shows.
    QTest::newRow("typed attribute template goes to the catalogue")
        << u"attributes"_qs << QVariantMap { { u"name"_qs, u"t"_qs }, { u"fieldDefinitions"_qs, QVariantList() } }
        << u"category_not_found"_qs;
    // One name is a space and the other is empty. Neither is left after trimming, so the template
    // would end up without fields.
    QTest::newRow("attribute template with only empty fields")
        << u"attributes"_qs << QVariantMap { { u"name"_qs, u"t"_qs }, { u"fields"_qs, QStringList { u" "_qs, {} } } }
        << u"empty_fields"_qs;
    QTest::newRow("simple attribute template over a typed one")
        << u"attributes"_qs
        << QVariantMap { { u"id"_qs, u"attributes-line"_qs }, { u"name"_qs, u"t"_qs },
               { u"fields"_qs, QStringList { u"a"_qs } } }
        << u"use_typed_template_command"_qs;
    QTest::newRow("attribute template name of 61 characters")
        << u"attributes"_qs << QVariantMap { { u"name"_qs, tooLong }, { u"fields"_qs, QStringList { u"a"_qs } } }
        << u"invalid_template_name"_qs;
}

void TestResourceCommands::saveRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QVariantMap, entry);
    QFETCH(QString, error);

    ResourceFixture f;
    // Several rows name attributes-line, which the fixture does not contain by itself: one offers
    // it to a point tool, another tries to overwrite it with a simple entry. It is added before
    // the snapshot and so belongs to the expected state.
    f.appendResource(u"attributes"_qs, typedTemplate(u"attributes-line"_qs, u"line"_qs, u"code"_qs, u"String"_qs));
    // The snapshot includes the id counter, so a refused save that had already drawn an id would
    // fail the comparison as well.
    const QVariantMap before = f.access.editingSnapshot();

    QCOMPARE(errorOf(f.save(kind, entry)), error);
    QCOMPARE(f.access.editingSnapshot(), before);
}

// The template editor sends only what it changed; the stored keys stay, the
// shown category name is dropped, the entry keeps its place.
void TestResourceCommands::quickTemplateKeepsWhatTheEditorLeftOut()
{
    ResourceFixture f;
    QVariantList list = f.document.resourceList(u"templates"_qs);
    QVariantMap first = list.first().toMap();
    // Two extra keys are planted in the stored entry. categoryName has to disappear on the next
    // save, while note, a key the test made up, has to survive; together they show that the one
    // key is dropped on purpose and not because unknown keys are.
    first.insert(u"categoryName"_qs, u"默认分类"_qs);
    first.insert(u"note"_qs, u"kept"_qs);
    list[0] = first;
    f.access.setResourceList(u"templates"_qs, list);

    const QVariantMap result
        = f.save(u"templates"_qs, { { u"id"_qs, u"quick-point"_qs }, { u"symbolId"_qs, u"p-pin"_qs } });
    QCOMPARE(result.value(u"value"_qs), QVariant(u"quick-point"_qs));
    // Replacing the list above did not count, so this single save takes the revision from 0 to 1.
    QCOMPARE(f.document.revision(), quint64(1));
    // Taken by position and not by id, which also checks that the updated entry is still the first
    // one.
    const QVariantMap saved = f.document.resourceList(u"templates"_qs).first().toMap();
    QCOMPARE(saved.value(u"id"_qs), QVariant(u"quick-point"_qs));
    QCOMPARE(saved.value(u"name"_qs), QVariant(u"标记点"_qs));
    QCOMPARE(saved.value(u"tool"_qs), QVariant(u"point"_qs));
    QCOMPARE(saved.value(u"symbolId"_qs), QVariant(u"p-pin"_qs));
    // The save sent no category. An existing template keeps its own, here "facilities"; "default"
    // is filled in for new templates only.
    QCOMPARE(saved.value(u"categoryId"_qs), QVariant(u"facilities"_qs));
    QCOMPARE(saved.value(u"note"_qs), QVariant(u"kept"_qs));
    QVERIFY(!saved.contains(u"categoryName"_qs));

    // Its own name is no duplicate; the trimmed name of 60 characters fits.
    const QString sixty(60, u'井');
    QVERIFY(f.save(u"templates"_qs, { { u"id"_qs, u"quick-point"_qs }, { u"name"_qs, u" "_qs + sixty + u" "_qs } })
                .value(u"ok"_qs)
                .toBool());
    QCOMPARE(f.stored(u"templates"_qs, u"quick-point"_qs).value(u"name"_qs), QVariant(sixty));
    // Still the three built-in templates: both saves updated an entry in place and neither
    // appended one.
    QCOMPARE(f.document.resourceList(u"templates"_qs).size(), 3);
}

// A new template without a category goes to "default", but that category has to exist at the time
// of the save. Once it is gone, the same kind of entry is refused until it names a category that
// is there.
void TestResourceCommands::quickTemplateCategory()
{
    ResourceFixture f;
    // Read before the save, because a new entry's id is built from the next counter value: with
    // the counter at 9 the template becomes templates-10.
    const qint64 counter = f.document.idCounterValue();
    const QVariantMap entry { { u"name"_qs, u"井位"_qs }, { u"tool"_qs, u"pin-red"_qs } };
    const QVariantMap result = f.save(u"templates"_qs, entry);
    const QString id = u"templates-%1"_qs.arg(counter + 1);
    QCOMPARE(result.value(u"value"_qs), QVariant(id));
    QCOMPARE(f.stored(u"templates"_qs, id).value(u"categoryId"_qs), QVariant(u"default"_qs));
    QCOMPARE(f.document.resourceList(u"templates"_qs).last().toMap().value(u"id"_qs), QVariant(id));

    // Replaces the whole category list, so "default" no longer names anything and the fallback
    // used by the first save has nothing to point to.
    f.access.setResourceList(u"quickTemplateCategories"_qs,
        { QVariantMap { { u"id"_qs, u"quick-category-1"_qs }, { u"name"_qs, u"其他"_qs } } });
    QCOMPARE(errorOf(f.save(u"templates"_qs, { { u"name"_qs, u"另一个"_qs }, { u"tool"_qs, u"line"_qs } })),
        u"category_not_found"_qs);
    QVERIFY(
        f.save(u"templates"_qs,
             { { u"name"_qs, u"另一个"_qs }, { u"tool"_qs, u"line"_qs }, { u"categoryId"_qs, u"quick-category-1"_qs } })
            .value(u"ok"_qs)
            .toBool());
}

// The limit applies to adding, not to saving as such: with 10000 templates stored, a new one is
// refused while a change to an existing one still goes through.
void TestResourceCommands::quickTemplateLimit()
{
    ResourceFixture f;
    QVariantList list;
    for (int i = 0; i < 10000; ++i)
        list.append(quickTemplate(u"t-%1"_qs.arg(i), u"模板 %1"_qs.arg(i), u"point"_qs));
    // Written in one go through the test access, which also removes the built-in templates, so the
    // count is exactly 10000.
    f.access.setResourceList(u"templates"_qs, list);

    QCOMPARE(errorOf(f.save(u"templates"_qs, { { u"name"_qs, u"新"_qs }, { u"tool"_qs, u"point"_qs } })),
        u"template_limit"_qs);
    // Still the value left by the fixture's nine nodes: the refused save has not used up an id.
    QCOMPARE(f.document.idCounterValue(), qint64(9));
    // Sends just the id and the new name. The tool and the category come from the stored entry,
    // and the check below by index 5 shows that it has not moved.
    QVERIFY(f.save(u"templates"_qs, { { u"id"_qs, u"t-5"_qs }, { u"name"_qs, u"新"_qs } }).value(u"ok"_qs).toBool());
    QCOMPARE(f.document.resourceList(u"templates"_qs).at(5).toMap().value(u"name"_qs), QVariant(u"新"_qs));
}

void TestResourceCommands::simpleSymbols_data()
{
    QTest::addColumn<QVariantMap>("entry");
    QTest::addColumn<QString>("error");

    // An invalid variant, written as {} in the rows, leaves the key out altogether. That makes
    // "missing" a different case from a value that is out of range. The name carries spaces so
    // that the success rows also check trimming.
    const auto symbol = [](const QVariant &color, const QVariant &width, const QVariant &size) {
        QVariantMap entry { { u"name"_qs, u"  新符号 "_qs } };
        if (color.isValid())
            entry.insert(u"color"_qs, color);
        if (width.isValid())
            entry.insert(u"width"_qs, width);
        if (size.isValid())
            entry.insert(u"size"_qs, size);
        return entry;
    };
    // This row and the next mark the ends of the accepted ranges: width 1 to 12 and size 3 to 20.
    // The refused rows below step just outside, with width 12.5 and size 2.
    QTest::newRow("largest width and size") << symbol(u"#3478ed"_qs, 12, 20) << QString();
    QTest::newRow("smallest width and size") << symbol(u"red"_qs, 1, 3.0) << QString();
    QTest::newRow("width 12.5") << symbol(u"#3478ed"_qs, 12.5, 10) << u"invalid_symbol"_qs;
    QTest::newRow("size 2") << symbol(u"#3478ed"_qs, 2, 2) << u"invalid_symbol"_qs;
    QTest::newRow("infinite width") << symbol(u"#3478ed"_qs, qInf(), 10) << u"invalid_symbol"_qs;
    QTest::newRow("colour that names nothing") << symbol(u"no-such-colour"_qs, 2, 10) << u"invalid_symbol"_qs;
    QTest::newRow("missing colour") << symbol({}, 2, 10) << u"invalid_symbol"_qs;
    QTest::newRow("missing width") << symbol(u"#3478ed"_qs, {}, 10) << u"invalid_symbol"_qs;
    QTest::newRow("missing size") << symbol(u"#3478ed"_qs, 2, {}) << u"invalid_symbol"_qs;
    // The id is not taken over. The test expects the symbol under a freshly numbered id, as if
    // none had been sent.
    QVariantMap unknownId = symbol(u"#3478ed"_qs, 2, 10);
    unknownId.insert(u"id"_qs, u"symbol-elsewhere"_qs);
    QTest::newRow("id that names no symbol is a new symbol") << unknownId << QString();
}

// An empty error in the row stands for a save that succeeds. A refused row is done once the
// snapshots match; the others go on to check the new entry at the end of the list.
void TestResourceCommands::simpleSymbols()
{
    QFETCH(QVariantMap, entry);
    QFETCH(QString, error);

    ResourceFixture f;
    const QVariantMap before = f.access.editingSnapshot();
    const qsizetype count = f.document.symbols().size();
    const QVariantMap result = f.save(u"symbols"_qs, entry);
    QCOMPARE(errorOf(result), error);
    if (!error.isEmpty()) {
        QCOMPARE(f.access.editingSnapshot(), before);
        return;
    }
    // The counter comes from the snapshot taken before the save: 9 there gives symbols-10.
    const QString id = u"symbols-%1"_qs.arg(before.value(u"idCounter"_qs).toLongLong() + 1);
    QCOMPARE(result.value(u"value"_qs), QVariant(id));
    QCOMPARE(f.document.symbols().size(), count + 1);
    const QVariantMap saved = f.document.symbols().last().toMap();
    QCOMPARE(saved.value(u"id"_qs), QVariant(id));
    QCOMPARE(saved.value(u"name"_qs), QVariant(u"新符号"_qs));
    // The colour stays as it was sent, so "red" is stored as "red" and not turned into a
    // hexadecimal value.
    QCOMPARE(saved.value(u"color"_qs), entry.value(u"color"_qs));
}

// The library holds at most 2000 symbols; an entry whose id names no stored
// symbol is appended too, so it counts as new.
void TestResourceCommands::symbolLimit()
{
    ResourceFixture f;
    QVariantList list;
    for (int i = 0; i < 2000; ++i)
        list.append(QVariantMap { { u"id"_qs, u"s-%1"_qs.arg(i) }, { u"name"_qs, u"符号 %1"_qs.arg(i) },
            { u"color"_qs, u"red"_qs }, { u"width"_qs, 2 }, { u"size"_qs, 5 } });
    // Takes the place of the built-in symbols, so the library holds exactly 2000, the last size
    // that is allowed.
    f.access.setResourceList(u"symbols"_qs, list);
    const QVariantMap entry { { u"name"_qs, u"新"_qs }, { u"color"_qs, u"red"_qs }, { u"width"_qs, 2 },
        { u"size"_qs, 5 } };

    QCOMPARE(errorOf(f.save(u"symbols"_qs, entry)), u"symbol_limit"_qs);
    // Same entry with an id that is not in the library. If the limit looked only at whether an id
    // was sent, this one would slip past it as an update.
    QVariantMap unknown = entry;
    unknown.insert(u"id"_qs, u"s-elsewhere"_qs);
    QCOMPARE(errorOf(f.save(u"symbols"_qs, unknown)), u"symbol_limit"_qs);
    QCOMPARE(f.document.symbols().size(), 2000);

    // An id that is stored makes the save an update: it works in a full library, returns the same
    // id and leaves the symbol at index 7.
    QVariantMap update = entry;
    update.insert(u"id"_qs, u"s-7"_qs);
    QCOMPARE(f.save(u"symbols"_qs, update).value(u"value"_qs), QVariant(u"s-7"_qs));
    QCOMPARE(f.document.symbols().at(7).toMap().value(u"name"_qs), QVariant(u"新"_qs));
}

// A template of the older form: its field names are trimmed and made unique,
// and it is stored in the normal form with String fields.
void TestResourceCommands::simpleAttributeTemplate()
{
    ResourceFixture f;
    const qint64 counter = f.document.idCounterValue();
    // Five names go in and three come out. The first is trimmed and makes the second a duplicate,
    // the empty one is dropped, and the fourth loses its trailing space. Order is kept. This
    // silent clean-up covers exact duplicates only; names that differ just in case are refused at
    // the end of this test.
    const QVariantMap result = f.save(u"attributes"_qs,
        { { u"name"_qs, u" 井 "_qs },
            { u"fields"_qs, QStringList { u" 编码"_qs, u"编码"_qs, QString(), u"深度 "_qs, u"Code"_qs } } });
    const QString id = u"attributes-%1"_qs.arg(counter + 1);
    QCOMPARE(result.value(u"value"_qs), QVariant(id));

    const QVariantMap saved = f.stored(u"attributes"_qs, id);
    QCOMPARE(saved.value(u"name"_qs), QVariant(u"井"_qs));
    QCOMPARE(saved.value(u"fields"_qs).toStringList(), (QStringList { u"编码"_qs, u"深度"_qs, u"Code"_qs }));
    QCOMPARE(saved.value(u"categoryId"_qs), QVariant(u"default"_qs));
    // Compared with a variant holding an empty string, not with an invalid one, so the key has to
    // be present even though the template is tied to no geometry.
    QCOMPARE(saved.value(u"geometry"_qs), QVariant(QString()));
    QCOMPARE(saved.value(u"sourceKind"_qs), QVariant(u"custom"_qs));
    const QVariantList definitions = saved.value(u"fieldDefinitions"_qs).toList();
    QCOMPARE(definitions.size(), 3);
    // Compares the whole definition, so an extra key would fail too. A simple field becomes a
    // String of length 255, labelled with its own name and with an empty default.
    QCOMPARE(definitions.first().toMap(),
        (QVariantMap { { u"name"_qs, u"编码"_qs }, { u"label"_qs, u"编码"_qs }, { u"type"_qs, u"String"_qs },
            { u"length"_qs, 255 }, { u"defaultValue"_qs, QString() } }));
    // The time depends on the clock, so the check is only that the text parses as an ISO date.
    QVERIFY(QDateTime::fromString(saved.value(u"updatedAt"_qs).toString(), Qt::ISODate).isValid());

    // Stored in the typed form, it is changed by the typed command from now on.
    QCOMPARE(errorOf(f.save(u"attributes"_qs,
                 { { u"id"_qs, id }, { u"name"_qs, u"井"_qs }, { u"fields"_qs, QStringList { u"x"_qs } } })),
        u"use_typed_template_command"_qs);
    // The built-in template of the older form takes a simple save in place.
    QVERIFY(f.save(u"attributes"_qs,
                 { { u"id"_qs, u"attributes-basic"_qs }, { u"name"_qs, u"基础属性"_qs },
                     { u"fields"_qs, QStringList { u"编码"_qs } } })
                .value(u"ok"_qs)
                .toBool());
    // The template is still first in the list and its fields are replaced by the new ones, not
    // merged with them.
    QCOMPARE(f.document.resourceList(u"attributes"_qs).first().toMap().value(u"fields"_qs).toStringList(),
        QStringList { u"编码"_qs });
    // The case-insensitive duplicate check of the names.
    QCOMPARE(errorOf(f.save(u"attributes"_qs,
                 { { u"name"_qs, u"另一个"_qs }, { u"fields"_qs, QStringList { u"code"_qs, u"CODE"_qs } } })),
        u"invalid_template_field:1:name"_qs);
}

void TestResourceCommands::remove_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("remaining"); // quick template ids afterwards

    // The built-in quick templates in stored order. Rows that remove something else, or nothing,
    // expect this list unchanged.
    const QStringList all { u"quick-point"_qs, u"quick-line"_qs, u"quick-polygon"_qs };
    QTest::newRow("quick template") << u"templates"_qs << u"quick-line"_qs << QString()
                                    << QStringList { u"quick-point"_qs, u"quick-polygon"_qs };
    // Removing a quick template that is not there succeeds and returns true, whereas an unknown
    // attribute template, two rows further down, is an error.
    QTest::newRow("quick template that does not exist") << u"templates"_qs << u"quick-none"_qs << QString() << all;
    QTest::newRow("symbol is handed over") << u"symbols"_qs << u"symbol-blue"_qs << QString() << all;
    QTest::newRow("attribute template goes to the catalogue")
        << u"attributes"_qs << u"attributes-basic"_qs << QString() << all;
    QTest::newRow("attribute template that does not exist")
        << u"attributes"_qs << u"attributes-none"_qs << u"template_not_found"_qs << all;
    // The id does name a category in this list, so the refusal is about the kind: this command
    // does not remove categories.
    QTest::newRow("other kind") << u"quickTemplateCategories"_qs << u"default"_qs << u"invalid_resource"_qs << all;
}

void TestResourceCommands::remove()
{
    QFETCH(QString, kind);
    QFETCH(QString, id);
    QFETCH(QString, error);
    QFETCH(QStringList, remaining);

    ResourceFixture f;
    const QVariantMap before = f.access.editingSnapshot();
    const QVariantMap result = f.run(u"spatial.resource.remove"_qs, { { u"kind"_qs, kind }, { u"id"_qs, id } });
    QCOMPARE(errorOf(result), error);
    QStringList ids;
    // Collected in list order, so the comparison catches a changed order as well as a wrong
    // removal.
    for (const QVariant &entry : f.document.quickTemplates())
        ids.append(entry.toMap().value(u"id"_qs).toString());
    QCOMPARE(ids, remaining);
    if (error.isEmpty())
        QCOMPARE(result.value(u"value"_qs), QVariant(true));
    else
        QCOMPARE(f.access.editingSnapshot(), before);
}

// The symbol goes to the layer of the selected feature and to the selected
// features of that layer only; the layer becomes the selected node.
void TestResourceCommands::styleApplyToSelectedFeatureLayer()
{
    ResourceFixture f;
    // Both features are selected but lie on different layers. The selected node w1 decides which
    // layer is meant, so r1 has to stay untouched although it is selected too.
    f.access.selectFeatures({ f.w1, f.r1 });
    f.access.setSelectedId(f.w1);
    // Created after the selection is arranged, so that it counts only the signals sent by the
    // command.
    QSignalSpy selectedId(&f.document, &SpatialDocument::selectedIdChanged);

    const QVariantMap result = f.run(u"spatial.style.apply"_qs, { { u"symbolId"_qs, u"p-circle"_qs } });
    QCOMPARE(result.value(u"value"_qs), QVariant(true));
    QCOMPARE(f.document.revision(), quint64(1));
    QCOMPARE(f.document.selectedId(), f.wells);
    QCOMPARE(selectedId.count(), 1);
    // Only the selected node moves from the feature to its layer; the feature selection stays as
    // it was.
    QCOMPARE(f.document.selectedFeatureIds(), (QStringList { f.w1, f.r1 }));

    const QVariantMap circle = f.stored(u"symbols"_qs, u"p-circle"_qs);
    // The layer and the selected feature each hold the complete stored symbol entry as their
    // style. They also stop inheriting, since an inherited style would take the place of their
    // own.
    for (const QString &id : { f.wells, f.w1 }) {
        QCOMPARE(f.node(id).style, circle);
        QVERIFY(!f.node(id).inheritStyle);
        QVERIFY(f.node(id).symbolVisible);
    }
    // Three ways of not being meant: w2 is on the layer but not selected, r1 is selected but on
    // another layer, and roads is that other layer.
    for (const QString &id : { f.w2, f.r1, f.roads }) {
        QVERIFY2(f.node(id).style.isEmpty(), qPrintable(id));
        QVERIFY(f.node(id).inheritStyle);
    }
}

// A refused style leaves everything as it was, the selected node included.
void TestResourceCommands::styleApplyRefusalsChangeNothing_data()
{
    // Holds the name of a fixture member, not a node id, because the ids do not exist until the
    // test has built its fixture.
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("group selected") << u"g"_qs << QVariantMap { { u"symbolId"_qs, u"p-circle"_qs } }
                                    << u"layer_not_found"_qs;
    QTest::newRow("polygon symbol on a line layer")
        << u"r1"_qs << QVariantMap { { u"symbolId"_qs, u"a-solid"_qs } } << u"incompatible_symbol_geometry"_qs;
    QTest::newRow("symbol that names nothing")
        << u"w1"_qs << QVariantMap { { u"symbolId"_qs, u"p-none"_qs } } << u"symbol_not_found"_qs;
    QTest::newRow("attribute template that names nothing")
        << u"w1"_qs << QVariantMap { { u"symbolId"_qs, u"p-circle"_qs }, { u"templateId"_qs, u"attributes-none"_qs } }
        << u"template_not_found"_qs;
    QTest::newRow("line template on a point layer")
        << u"w1"_qs << QVariantMap { { u"symbolId"_qs, u"p-circle"_qs }, { u"templateId"_qs, u"attributes-line"_qs } }
        << u"incompatible_template_geometry"_qs;
    // The offending value is not on the selected feature: the test puts the text "deep" on w2,
    // which cannot become an Integer64. The whole style is refused for it, so values on the
    // layer's unselected features have to convert too.
    QTest::newRow("value that does not convert to the template's type")
        << u"w1"_qs << QVariantMap { { u"symbolId"_qs, u"p-circle"_qs }, { u"templateId"_qs, u"attributes-number"_qs } }
        << u"invalid_field_value"_qs;
}

void TestResourceCommands::styleApplyRefusalsChangeNothing()
{
    QFETCH(QString, selected);
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, error);

    ResourceFixture f;
    f.appendResource(u"attributes"_qs, typedTemplate(u"attributes-line"_qs, u"line"_qs, u"code"_qs, u"String"_qs));
    f.appendResource(
        u"attributes"_qs, typedTemplate(u"attributes-number"_qs, u"point"_qs, u"depth"_qs, u"Integer64"_qs));
    // An unselected feature's value that the template would convert.
    f.access.node(f.w2).attributes.insert(u"depth"_qs, u"deep"_qs);
    // Leaves w2 unselected on purpose, so that its value is reached through the layer and not
    // through the selection.
    f.access.selectFeatures({ f.w1 });
    // Turns the member name from the row into the id this fixture has given out.
    const QHash<QString, QString> members { { u"g"_qs, f.g }, { u"r1"_qs, f.r1 }, { u"w1"_qs, f.w1 } };
    f.access.setSelectedId(members.value(selected));
    f.access.setActiveTool(u"point"_qs);
    const QVariantMap before = f.access.editingSnapshot();

    QCOMPARE(errorOf(f.run(u"spatial.style.apply"_qs, arguments)), error);
    QCOMPARE(f.access.editingSnapshot(), before);
}

// The attribute template's fields join the layer's; selected features get
// every field, the others keep exactly their keys.
void TestResourceCommands::styleApplyMergesTemplateFields()
{
    ResourceFixture f;
    // A field that the template does not have, planted to show that the merge adds to the layer's
    // fields instead of replacing them.
    f.access.node(f.wells).fields.insert(
        u"KVR_NAME"_qs, QVariantMap { { u"name"_qs, u"KVR_NAME"_qs }, { u"type"_qs, u"String"_qs } });
    // A number under a name that the template declares as String, on a feature that is not
    // selected. It is converted to the text "7" below, but the feature does not gain the
    // template's other field.
    f.access.node(f.w2).attributes.insert(u"编码"_qs, 7);
    f.access.selectFeatures({ f.w1 });

    QVERIFY(
        f.run(u"spatial.style.apply"_qs, { { u"templateId"_qs, u"attributes-basic"_qs } }).value(u"ok"_qs).toBool());
    const QVariantMap fields = f.node(f.wells).fields;
    // templateOrder is the position of the field in the template, counted from 0, so the order
    // survives in a map that sorts by key.
    QCOMPARE(fields.value(u"编码"_qs).toMap().value(u"templateOrder"_qs), QVariant(0));
    QCOMPARE(fields.value(u"备注"_qs).toMap().value(u"templateOrder"_qs), QVariant(1));
    QVERIFY(fields.contains(u"KVR_NAME"_qs));
    QCOMPARE(f.node(f.wells).attributes.value(u"编码"_qs), QVariant(QString()));
    QCOMPARE(f.node(f.w1).attributes.value(u"备注"_qs), QVariant(QString()));
    QVERIFY(f.node(f.w1).attributes.contains(u"编码"_qs));
    QCOMPARE(f.node(f.w2).attributes.value(u"编码"_qs), QVariant(u"7"_qs));
    QVERIFY(!f.node(f.w2).attributes.contains(u"备注"_qs));
    // Converting the attributes must not touch the feature's name.
    QCOMPARE(f.node(f.w2).name, u"w2"_qs);
    // No symbol named: the styles stay.
    QVERIFY(f.node(f.wells).style.isEmpty());
}

// "Wells" with a marker tool takes the first point layer of that name in tree
// order: not the line layer before it, not the one in the later group.
void TestResourceCommands::templateUsePicksLayerInTreeOrder()
{
    ResourceFixture f;
    f.addQuickTemplate(quickTemplate(u"quick-wells"_qs, u"Wells"_qs, u"pin-red"_qs,
        { { u"symbolId"_qs, u"p-pin"_qs }, { u"attributeTemplateId"_qs, u"attributes-basic"_qs } }));
    // Selects a feature on "Roads", so that the layer picked can only come from the template's
    // name and tool and not from the selection.
    f.access.setSelectedId(f.r1);
    QSignalSpy tool(&f.document, &SpatialDocument::activeToolChanged);

    QCOMPARE(f.use(u"quick-wells"_qs).value(u"value"_qs), QVariant(true));
    QCOMPARE(f.document.selectedId(), f.wells);
    QCOMPARE(f.document.activeTool(), u"pin-red"_qs);
    QCOMPARE(tool.count(), 1);
    // The symbol and the attribute template named by the quick template are applied to the layer
    // in the same command, which is why the revision below is 1 and not one per step.
    QCOMPARE(f.node(f.wells).style, f.stored(u"symbols"_qs, u"p-pin"_qs));
    QVERIFY(f.node(f.wells).fields.contains(u"编码"_qs));
    QVERIFY(f.node(f.otherWells).style.isEmpty());
    QVERIFY(f.node(f.lineWells).style.isEmpty());
    QCOMPARE(f.document.revision(), quint64(1));
}

// The rows pair a tool with the geometry of the layer it calls for, and vary where the selection
// is: on a feature, on a layer, on nothing or on a group itself.
void TestResourceCommands::templateUseCreatesLayer_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("selected"); // where the layer goes: the selected node's group
    QTest::addColumn<bool>("hiddenGroup");
    QTest::addColumn<QString>("geometryType");

    QTest::newRow("text tool makes a point layer") << u"text"_qs << u"r1"_qs << false << u"point"_qs;
    QTest::newRow("curve tool makes a line layer") << u"curve"_qs << u"otherWells"_qs << false << u"line"_qs;
    QTest::newRow("area shape tool") << u"circle"_qs << QString() << false << u"polygon"_qs;
    QTest::newRow("hidden group") << u"nurbs"_qs << u"h"_qs << true << u"line"_qs;
}

void TestResourceCommands::templateUseCreatesLayer()
{
    QFETCH(QString, tool);
    QFETCH(QString, selected);
    QFETCH(bool, hiddenGroup);
    QFETCH(QString, geometryType);

    ResourceFixture f;
    f.addQuickTemplate(quickTemplate(u"quick-notes"_qs, u"Notes"_qs, tool));
    // The rows name fixture members, since node ids are not known when the rows are built.
    // Selecting r1 leads up through "Roads" to G, while otherWells and h both lead to H.
    const QHash<QString, QString> members { { u"r1"_qs, f.r1 }, { u"otherWells"_qs, f.otherWells }, { u"h"_qs, f.h } };
    if (!selected.isEmpty())
        f.access.setSelectedId(members.value(selected));
    // Nothing selected: the first root group.
    const QString group = selected == u"r1"_qs || selected.isEmpty() ? f.g : f.h;
    // "Wells" is the only layer in H, so hiding it leaves nothing visible in the group. The new
    // layer is then expected to start hidden and unchecked as well.
    if (hiddenGroup)
        f.access.setVisible(f.otherWells, false);
    // Collapsed beforehand, so that finding the group expanded afterwards is the work of the
    // command.
    f.access.node(group).expanded = false;

    QCOMPARE(errorOf(f.use(u"quick-notes"_qs)), u"template_layer_required"_qs);
    // Read after the refused use, so counter + 1 belongs to the new layer alone: with 9 here it is
    // layer-10, and its creationId is 10.
    const qint64 counter = f.document.idCounterValue();
    QVERIFY(f.use(u"quick-notes"_qs, true).value(u"ok"_qs).toBool());

    const QString layerId = u"layer-%1"_qs.arg(counter + 1);
    QCOMPARE(f.document.idCounterValue(), counter + 1);
    // The layer is added at the end of the group, after the layers already there.
    QCOMPARE(f.node(group).children.last(), layerId);
    QVERIFY(f.node(group).expanded);
    const SpatialNode &layer = f.node(layerId);
    QCOMPARE(layer.name, u"Notes"_qs);
    QCOMPARE(layer.parentId, group);
    QCOMPARE(layer.creationId, counter + 1);
    QCOMPARE(f.document.nodeSummary(layerId).value(u"geometryType"_qs), QVariant(geometryType));
    // The quick template names no attribute template, so this field comes with the new layer
    // itself.
    QVERIFY(layer.fields.contains(u"KVR_NAME"_qs));
    QCOMPARE(layer.visible, !hiddenGroup);
    QCOMPARE(layer.checkState, hiddenGroup ? SpatialNode::Unchecked : SpatialNode::Checked);
    QCOMPARE(f.document.selectedId(), layerId);
    QCOMPARE(f.document.activeTool(), tool);

    // The layer now exists: a second use takes it instead of making another.
    QVERIFY(f.use(u"quick-notes"_qs, true).value(u"ok"_qs).toBool());
    // An unchanged counter shows that the second use created no node.
    QCOMPARE(f.document.idCounterValue(), counter + 1);
}

// Every refusal of a template use, the late ones included, leaves the
// document exactly as it was: no layer, no fields, no tables, the selection
// and the tool where they were.
void TestResourceCommands::templateUseRefusalsChangeNothing_data()
{
    QTest::addColumn<QVariantMap>("quick");
    QTest::addColumn<bool>("createLayer");
    QTest::addColumn<int>("layerTables"); // business tables the "Wells" layer holds
    QTest::addColumn<QString>("error");

    // Together with bt-30 to bt-32 added further down, these ids all exist among the 40 tables
    // that the test stores, so those rows fail on the number of tables and not on an unknown id.
    QStringList thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append(u"bt-%1"_qs.arg(i));
    // This one finds a layer of the fixture, while fresh, below, uses a name that no layer has and
    // so gets past the layer lookup only when createLayer is set.
    const auto wells
        = [](const QVariantMap &more) { return quickTemplate(u"quick-x"_qs, u"Wells"_qs, u"point"_qs, more); };
    const auto fresh
        = [](const QVariantMap &more) { return quickTemplate(u"quick-x"_qs, u"Fresh"_qs, u"point"_qs, more); };
    // An empty map tells the test to add no template at all, so quick-x names nothing.
    QTest::newRow("template that names nothing") << QVariantMap() << false << 0 << u"template_unavailable"_qs;
    QTest::newRow("tool without geometry")
        << quickTemplate(u"quick-x"_qs, u"Wells"_qs, u"select"_qs) << false << 0 << u"template_unavailable"_qs;
    QTest::newRow("no layer of that name") << fresh({}) << false << 0 << u"template_layer_required"_qs;
    QTest::newRow("name too long for a layer")
        << quickTemplate(u"quick-x"_qs, QString(61, u'井'), u"point"_qs) << true << 0 << u"invalid_layer"_qs;
    // The symbol is wrong but the layer could be created. The snapshot has to show that no new
    // layer is left behind when a later step is refused.
    QTest::newRow("new layer, symbol that names nothing")
        << fresh({ { u"symbolId"_qs, u"p-none"_qs } }) << true << 0 << u"symbol_not_found"_qs;
    QTest::newRow("new layer, line symbol")
        << fresh({ { u"symbolId"_qs, u"l-solid"_qs } }) << true << 0 << u"incompatible_symbol_geometry"_qs;
    QTest::newRow("value that does not convert")
        << wells({ { u"attributeTemplateId"_qs, u"attributes-number"_qs } }) << false << 0 << u"invalid_field_value"_qs;
    QTest::newRow("business table that names nothing")
        << wells({ { u"businessTableIds"_qs, QStringList { u"bt-0"_qs, u"bt-none"_qs } } }) << false << 0
        << u"template_not_found"_qs;
    // The layer already holds 5 tables and would get 30 more, 35 in total. The attribute template
    // and the symbol are both valid, so their fields and style must not remain once the tables are
    // refused.
    QTest::newRow("too many business tables, after the attribute template") << wells(
        { { u"attributeTemplateId"_qs, u"attributes-basic"_qs }, { u"businessTableIds"_qs, thirty },
            { u"symbolId"_qs, u"p-pin"_qs } }) << false << 5 << u"business_table_limit"_qs;
    QTest::newRow("too many business tables for a new layer")
        << fresh({ { u"businessTableIds"_qs, thirty + QStringList { u"bt-30"_qs, u"bt-31"_qs, u"bt-32"_qs } } }) << true
        << 0 << u"business_table_limit"_qs;
    // The expected error is whatever the validator itself returns for the same settings, so this
    // row follows the validator instead of repeating its text.
    QTest::newRow("label settings") << wells({ { u"attributeTemplateId"_qs, u"attributes-basic"_qs },
        { u"labelSettings"_qs, QVariantMap { { u"enabled"_qs, true } } } })
                                    << false << 0
                                    << validateLabelSettings(QVariantMap { { u"enabled"_qs, true } }, {});
}

void TestResourceCommands::templateUseRefusalsChangeNothing()
{
    QFETCH(QVariantMap, quick);
    QFETCH(bool, createLayer);
    QFETCH(int, layerTables);
    QFETCH(QString, error);

    ResourceFixture f;
    if (!quick.isEmpty())
        f.addQuickTemplate(quick);
    // Has no geometry here, so it fits the point layer and the refusal comes from the value "deep"
    // set on the next line, not from a mismatch of kinds.
    f.appendResource(u"attributes"_qs, typedTemplate(u"attributes-number"_qs, QString(), u"depth"_qs, u"Integer64"_qs));
    f.access.node(f.w2).attributes.insert(u"depth"_qs, u"deep"_qs);
    QVariantList tables;
    for (int i = 0; i < 40; ++i)
        tables.append(businessTable(u"bt-%1"_qs.arg(i)));
    f.access.setResourceList(u"businessTables"_qs, tables);
    // The own- ids differ from the bt- ids, so none of the template's tables is already on the
    // layer and the two counts add up in full.
    for (int i = 0; i < layerTables; ++i)
        f.access.node(f.wells).businessTables.append(businessTable(u"own-%1"_qs.arg(i)));
    // The selection lies on "Roads" and the active tool is set to one the templates do not use, so
    // a refused use that had already moved either would leave a trace.
    f.access.selectFeatures({ f.r1 });
    f.access.setActiveTool(u"line"_qs);
    // Comes after all the arranging above; a change made later would look like one made by the
    // refused command.
    const QVariantMap before = f.access.editingSnapshot();

    QCOMPARE(errorOf(f.use(u"quick-x"_qs, createLayer)), error);
    QCOMPARE(f.access.editingSnapshot(), before);
}

void TestResourceCommands::templateUseAddsBusinessTables()
{
    ResourceFixture f;
    f.access.setResourceList(
        u"businessTables"_qs, { businessTable(u"bt-1"_qs), businessTable(u"bt-2"_qs), businessTable(u"bt-3"_qs) });
    // Same id as the shared table but another name, so overwriting the layer's copy with the
    // shared one would be noticed.
    QVariantMap own = businessTable(u"bt-1"_qs);
    own.insert(u"name"_qs, u"the layer's own copy"_qs);
    f.access.node(f.wells).businessTables = { own };
    // Of the three ids, bt-1 is already on the layer and the second bt-2 is a repeat, so one table
    // is added. bt-3 is stored but not named, and has to stay off the layer.
    f.addQuickTemplate(quickTemplate(u"quick-wells"_qs, u"Wells"_qs, u"point"_qs,
        { { u"businessTableIds"_qs, QStringList { u"bt-2"_qs, u"bt-1"_qs, u"bt-2"_qs } } }));

    QVERIFY(f.use(u"quick-wells"_qs).value(u"ok"_qs).toBool());
    // The whole list is compared: the layer's own copy comes first and unchanged, and the new
    // table follows it.
    QCOMPARE(f.node(f.wells).businessTables, (QVariantList { own, businessTable(u"bt-2"_qs) }));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestResourceCommands)
#include "tst_resourcecommands.moc"
