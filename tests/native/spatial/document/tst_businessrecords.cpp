// The template and business table catalogues and the business records of
// features through executeCommand: the refusals in the order they are
// checked, validateOnly changing nothing, ensure all or nothing, and the
// records surviving a project save and reopen.

#include "documentfixture.h"

#include "spatial/attributes/templatecatalog.h"
#include "spatial/schema/fielddefinition.h"

#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// A missing "error" key gives an empty string, so comparing errorOf() with QString() is how these
// tests assert that a command succeeded.
QString errorOf(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

// The name doubles as the label. A definition without a default carries no "defaultValue" key at
// all, which is different from carrying a null one.
QVariantMap field(const QString &name, const QString &type, const QVariant &defaultValue = QVariant())
{
    QVariantMap map { { u"name"_qs, name }, { u"label"_qs, name }, { u"type"_qs, type } };
    // A text field gets a length here, so the refusals tested below come from the part each test
    // changes and not from a missing length.
    if (type == u"String")
        map.insert(u"length"_qs, 50);
    if (defaultValue.isValid())
        map.insert(u"defaultValue"_qs, defaultValue);
    return map;
}

// Group G, point layer P with the features f0 … f(n-1), and the business
// table "巡检" (code String, level Integer64 default 1) attached to P.
struct BusinessFixture
{
    SpatialDocument document;
    // Must stay below document: members are initialised in the order they are declared, and access
    // is built from the document.
    SpatialDocumentTestAccess access { document };
    QString g, p, table;
    QStringList features;

    // Builds in dependency order: project, group, layer, features, table, attachment. The
    // catalogue tests pass 0 and false, since they need neither features nor an attached table; a
    // path binds the document to a project file.
    explicit BusinessFixture(int featureCount = 3, bool attach = true, const QString &projectPath = QString())
    {
        if (!projectPath.isEmpty()) {
            // Bound first: a new project starts from an empty document.
            run(u"spatial.project.create"_qs, { { u"path"_qs, projectPath } });
            // Creating a project goes on after the command returns. qWaitFor keeps the event loop
            // running while it polls, so the busy flag can clear before anything is added.
            QTest::qWaitFor([this] { return !document.projectState().value(u"busy"_qs).toBool(); }, 30000);
        }
        g = access.addGroup(u"G"_qs);
        p = access.addLayer(g, u"P"_qs, 1);
        // Feature i is a single point at (i, 1), so its index in features, its name and its x
        // coordinate agree.
        for (int i = 0; i < featureCount; ++i)
            features.append(access.addFeature(p, u"f%1"_qs.arg(i), { { double(i), 1 } }));
        // The command answers the id of the new table under "value"; records() and ensure() use it
        // as their key. The default of 1 for level is what the record tests rely on when they
        // leave level out.
        table = run(u"spatial.business.table.save"_qs,
            { { u"name"_qs, u"巡检"_qs }, { u"categoryId"_qs, u"default"_qs },
                { u"fieldDefinitions"_qs,
                    QVariantList { field(u"code"_qs, u"String"_qs), field(u"level"_qs, u"Integer64"_qs, 1) } } })
                    .value(u"value"_qs)
                    .toString();
        if (attach)
            run(u"spatial.business.attach"_qs, { { u"layerId"_qs, p }, { u"tableIds"_qs, QStringList { table } } });
    }

    // Every answer is a map: "ok" and "error" tell the outcome, "value" carries the result, such
    // as a new id or a summary.
    QVariantMap run(const QString &name, const QVariantMap &arguments)
    {
        return document.executeCommand(name, arguments);
    }

    // Saves the project and waits until the save has ended.
    void save()
    {
        // A failing QVERIFY or QCOMPARE in here returns from save() only, not from the test.
        // Callers must therefore look at QTest::currentTestFailed() before they go on.
        QVERIFY(run(u"spatial.project.save"_qs, {}).value(u"ok"_qs).toBool());
        // The command only starts the save. Waiting for "dirty" as well as "busy" means a save
        // that ends without storing the changes runs into the 30 second limit instead of passing.
        QVERIFY(QTest::qWaitFor([this] {
            const QVariantMap state = document.projectState();
            return !state.value(u"busy"_qs).toBool() && !state.value(u"dirty"_qs).toBool();
        }, 30000));
        QCOMPARE(document.projectState().value(u"error"_qs).toString(), QString());
    }

    // Reads the stored records straight from the node, with their real value types;
    // queryBusinessRecords() answers text instead. A feature without records for the table gives
    // an empty list.
    QVariantList records(const QString &feature)
    {
        return access.node(feature).businessRecords.value(table);
    }

    // Makes sure each listed feature has the given records, matched by code alone. A record whose
    // code already exists on a feature is handled as onConflict says.
    QVariantMap ensure(const QStringList &ids, const QVariantList &records, const QString &onConflict = u"update"_qs)
    {
        return run(u"spatial.business.records.ensure"_qs,
            { { u"layerId"_qs, p }, { u"tableId"_qs, table }, { u"featureIds"_qs, ids },
                { u"matchFields"_qs, QStringList { u"code"_qs } }, { u"onConflict"_qs, onConflict },
                { u"records"_qs, records } });
    }
};

// Wraps the fields in the shape the record commands take: values("K1", 5) gives { values: { code:
// "K1", level: 5 } }.
QVariantMap values(const QString &code, const QVariant &level = QVariant())
{
    QVariantMap map { { u"code"_qs, code } };
    // Without a level the key is left out, which is not the same as null: a new record then takes
    // the default, and an update leaves the stored level alone.
    if (level.isValid())
        map.insert(u"level"_qs, level);
    return QVariantMap { { u"values"_qs, map } };
}

} // namespace

// Each test function builds its own BusinessFixture, so no document state passes from one to the
// next and they can run in any order. Only the settings folder is shared, and it lives as long as
// the test object.
class BusinessRecordsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;

private slots:
    // Qt Test calls this once before the other slots, so the settings are redirected before the
    // first document exists.
    void initTestCase() { isolateSettings(settingsFolder); }

    void catalogue()
    {
        BusinessFixture f(0, false);
        // The prefix is 15 characters long, hyphen included; the rest of the id is left open.
        QCOMPARE(f.table.left(15), u"businessTables-"_qs);
        // The second argument selects the business table catalogue instead of the templates. A
        // business table has no geometry, so the key must be absent and not just empty.
        QVERIFY(!f.document.attributeTemplateDetails(f.table, true).contains(u"geometry"_qs));
        QCOMPARE(f.document.attributeTemplateCategories(true).size(), 1);

        const QVariantMap basic = f.document.attributeTemplateDetails(u"attributes-basic"_qs);
        QCOMPARE(basic.value(u"sourceKind"_qs).toString(), u"system"_qs);
        QCOMPARE(basic.value(u"fieldDefinitions"_qs).toList().size(), 2);

        const QVariantMap roads { { u"name"_qs, u"Roads"_qs }, { u"categoryId"_qs, u"default"_qs },
            { u"geometry"_qs, u"line"_qs }, { u"fieldDefinitions"_qs, QVariantList { field(u"lanes"_qs, u"Integer64"_qs) } } };
        const quint64 revision = f.document.revision();
        const QVariantMap checked = f.document.executeCommand(u"spatial.attributeTemplate.save"_qs, roads);
        QCOMPARE(errorOf(checked), QString());
        const QString id = checked.value(u"value"_qs).toString();
        QVERIFY(id.startsWith(u"attributes-"_qs));
        // One accepted save raises the revision by exactly one.
        QCOMPARE(f.document.revision(), revision + 1);
        QVariantMap again = roads;
        again.insert(u"name"_qs, u"ROADS"_qs);
        // Names are compared without regard to case, so "ROADS" without an id is a second template
        // that clashes with "Roads".
        QCOMPARE(errorOf(f.run(u"spatial.attributeTemplate.save"_qs, again)), u"duplicate_name"_qs);
        // With its own id the same name is an edit: a template does not clash with itself. An
        // unknown id, as tried next, is refused and does not create a template under that id.
        again.insert(u"id"_qs, id);
        QCOMPARE(errorOf(f.run(u"spatial.attributeTemplate.save"_qs, again)), QString());
        again.insert(u"id"_qs, u"attributes-999"_qs);
        QCOMPARE(errorOf(f.run(u"spatial.attributeTemplate.save"_qs, again)), u"template_not_found"_qs);

        QCOMPARE(errorOf(f.run(u"spatial.attributeTemplate.category.save"_qs, { { u"id"_qs, u"default"_qs }, { u"name"_qs, u"x"_qs } })),
            u"category_protected"_qs);
        // The limit is 30 characters: 31 are refused here, and exactly 30 are accepted below.
        QCOMPARE(errorOf(f.run(u"spatial.attributeTemplate.category.save"_qs, { { u"name"_qs, QString(31, u'类') } })),
            u"invalid_category_name"_qs);
        // This test never saved a category of that name, so the clash is with one the catalogue
        // holds from the start.
        QCOMPARE(errorOf(f.run(u"spatial.attributeTemplate.category.save"_qs, { { u"name"_qs, u"默认分类"_qs } })),
            u"duplicate_name"_qs);
        const QString category
            = f.run(u"spatial.attributeTemplate.category.save"_qs, { { u"name"_qs, QString(30, u'类') } }).value(u"value"_qs).toString();
        QVERIFY(category.startsWith(u"attributeCategories-"_qs));
        QVariantMap moved = roads;
        // Starting again from roads also puts the name back from "ROADS" to "Roads" while the
        // template moves to the new category.
        moved.insert(u"id"_qs, id);
        moved.insert(u"categoryId"_qs, category);
        QCOMPARE(errorOf(f.run(u"spatial.attributeTemplate.save"_qs, moved)), QString());

        // The search looks into field definitions too and ignores case: "LANES" finds Roads
        // through its field lanes. An offset of -5 is taken as 0, and a page size of 0 still
        // reports the total.
        QVariantMap page = f.document.queryAttributeTemplates({ { u"search"_qs, u"LANES"_qs } }, -5, 0);
        QCOMPARE(page.value(u"total"_qs).toInt(), 1);
        QCOMPARE(page.value(u"offset"_qs).toInt(), 0);
        page = f.document.queryAttributeTemplates({ { u"sourceKind"_qs, u"custom"_qs } });
        // The filter narrows "total" but not these counts: one system and one custom template make
        // 2 in all, of which the custom filter leaves 1.
        QCOMPARE(page.value(u"allCount"_qs).toInt(), 2);
        QCOMPARE(page.value(u"systemCount"_qs).toInt(), 1);
        QCOMPARE(page.value(u"total"_qs).toInt(), 1);
        QCOMPARE(page.value(u"directory"_qs).toList().at(1).toMap().value(u"count"_qs).toInt(), 1);

        // Removing the category removes its templates.
        QCOMPARE(errorOf(f.run(u"spatial.attributeTemplate.category.remove"_qs, { { u"id"_qs, category } })), QString());
        QVERIFY(f.document.attributeTemplateDetails(id).isEmpty());

        // The code carries a row index counted from 0 and the message counts from 1, so index 2 is
        // shown as row 3.
        QCOMPARE(templateErrorMessage(u"invalid_template_field:2:length"_qs), u"第 3 行：文本长度须为 1–65535 的整数"_qs);
        // A code the translation does not recognise, here because of its ":x" ending, is shown
        // whole behind a general failure text.
        QCOMPARE(templateErrorMessage(u"duplicate_name:x"_qs), u"操作失败：duplicate_name:x"_qs);
    }

    // The document answers from an index it keeps between queries: after
    // every kind of change, each query must equal a fresh read of the stored
    // lists, for both catalogues and every option.
    void catalogueIndexFollowsChanges()
    {
        BusinessFixture f(0, false);
        // The queries cover each source of a match: field names, category names, words spread over
        // several texts, geometry with and without exactness, a padded name in other case, source
        // and category.
        const QList<QVariantMap> queries { {}, { { u"search"_qs, u"lanes"_qs } }, { { u"search"_qs, u"新分类"_qs } },
            { { u"search"_qs, u"roads 新"_qs } }, { { u"geometry"_qs, u"line"_qs } },
            { { u"geometry"_qs, u"point"_qs }, { u"exactGeometry"_qs, true } }, { { u"name"_qs, u" ROADS "_qs } },
            { { u"sourceKind"_qs, u"system"_qs } }, { { u"categoryId"_qs, u"default"_qs } } };
        // A failing QVERIFY inside the lambda leaves only the lambda. The count compared at the
        // end shows that no step stopped early.
        int checks = 0;
        const auto same = [&](const char *step) {
            for (const bool business : { false, true }) {
                for (const QVariantMap &options : queries) {
                    // With a page size of 2, offsets 0 and 1 give overlapping windows, so an index
                    // with the right entries in the wrong order is noticed as well.
                    for (const int offset : { 0, 1 }) {
                        QVariantMap indexed = f.document.queryAttributeTemplates(options, offset, 2, business);
                        // The fresh answer is made from the lists alone and has no revision, so
                        // the key must go before the maps can be equal.
                        indexed.remove(u"revision"_qs);
                        const QVariantMap fresh
                            = queryTemplateCatalog(f.document.resourceLists(), options, offset, 2, business);
                        // QVERIFY would print only the expression, so the step, the options and
                        // both answers are logged first.
                        if (indexed != fresh)
                            qWarning() << step << business << options << indexed << fresh;
                        QVERIFY(indexed == fresh);
                        ++checks;
                    }
                }
            }
        };
        same("start");
        const QString category
            = f.run(u"spatial.attributeTemplate.category.save"_qs, { { u"name"_qs, u"新分类"_qs } }).value(u"value"_qs).toString();
        const QVariantMap roads { { u"name"_qs, u"Roads"_qs }, { u"categoryId"_qs, category },
            { u"geometry"_qs, u"line"_qs }, { u"description"_qs, u"主干道"_qs },
            { u"fieldDefinitions"_qs, QVariantList { field(u"lanes"_qs, u"Integer64"_qs) } } };
        const QString id = f.run(u"spatial.attributeTemplate.save"_qs, roads).value(u"value"_qs).toString();
        same("template saved");
        // Each word may match a different text: "roads" is in the template name and "新分类" in the
        // name of its category.
        QCOMPARE(f.document.queryAttributeTemplates({ { u"search"_qs, u"roads 新分类"_qs } }).value(u"total"_qs).toInt(), 1);
        QVariantMap renamed = roads;
        renamed.insert(u"id"_qs, id);
        renamed.insert(u"name"_qs, u"Streets"_qs);
        QCOMPARE(errorOf(f.run(u"spatial.attributeTemplate.save"_qs, renamed)), QString());
        same("template renamed");
        // The old name must leave the index; finding the template under the new name alone would
        // not show that.
        QCOMPARE(f.document.queryAttributeTemplates({ { u"search"_qs, u"roads"_qs } }).value(u"total"_qs).toInt(), 0);
        QCOMPARE(errorOf(f.run(u"spatial.attributeTemplate.category.save"_qs,
                     { { u"id"_qs, category }, { u"name"_qs, u"道路"_qs } })),
            QString());
        same("category renamed");
        // Renaming a category touches no template, yet the searchable text and the shown category
        // name of the templates in it must follow.
        const QVariantList items
            = f.document.queryAttributeTemplates({ { u"search"_qs, u"道路"_qs } }).value(u"items"_qs).toList();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().toMap().value(u"categoryName"_qs).toString(), u"道路"_qs);
        // The two catalogues keep separate categories. same() runs both after this change, so a
        // mix-up between them would show.
        QCOMPARE(errorOf(f.run(u"spatial.business.table.category.save"_qs, { { u"name"_qs, u"新分类"_qs } })), QString());
        same("business category added");
        // Categories that come back after another one: counted in runs.
        for (const QString &categoryId : { u"default"_qs, category }) {
            // The first round adds to the default category and the second to the new one, which
            // already holds Streets. Its templates are then split by one from default, so its
            // count has to add up over separate stretches.
            QCOMPARE(errorOf(f.run(u"spatial.attributeTemplate.save"_qs,
                         { { u"name"_qs, u"Lamps "_qs + categoryId }, { u"categoryId"_qs, categoryId },
                             { u"geometry"_qs, u"point"_qs },
                             { u"fieldDefinitions"_qs, QVariantList { field(u"height"_qs, u"Double"_qs) } } })),
                QString());
        }
        same("categories interleaved");
        QCOMPARE(errorOf(f.run(u"spatial.attributeTemplate.category.remove"_qs, { { u"id"_qs, category } })), QString());
        same("category removed");
        // Streets, the only template with a lanes field, went with its category, so the search
        // must come back empty.
        QCOMPARE(f.document.queryAttributeTemplates({ { u"search"_qs, u"lanes"_qs } }).value(u"total"_qs).toInt(), 0);
        // Seven steps, two catalogues, nine queries and two offsets make 7 * 2 * 9 * 2 = 252
        // comparisons.
        QCOMPARE(checks, 7 * 2 * int(queries.size()) * 2);
    }

    void recordsSaveRemoveAndPage()
    {
        BusinessFixture f;
        const QString feature = f.features.first();
        // The relation is checked before the values: a table not attached to the layer is refused
        // even with nothing to store.
        QCOMPARE(errorOf(f.run(u"spatial.business.record.save"_qs,
                     { { u"featureId"_qs, feature }, { u"tableId"_qs, u"other"_qs }, { u"values"_qs, QVariantMap() } })),
            u"business_relation_not_found"_qs);
        QCOMPARE(errorOf(f.run(u"spatial.business.record.save"_qs,
                     { { u"featureId"_qs, feature }, { u"tableId"_qs, f.table },
                         { u"values"_qs, QVariantMap { { u"colour"_qs, 1 } } } })),
            u"unknown_field:colour"_qs);
        // A list cannot become an Integer64. The error names the field, as it does for an unknown
        // one.
        QCOMPARE(errorOf(f.run(u"spatial.business.record.save"_qs,
                     { { u"featureId"_qs, feature }, { u"tableId"_qs, f.table },
                         { u"values"_qs, QVariantMap { { u"level"_qs, QVariantList { 1 } } } } })),
            u"invalid_field_value:level"_qs);
        // Saving without an id creates a record and answers its new id; saving with that id
        // further down edits the same record.
        const QString first = f.run(u"spatial.business.record.save"_qs,
                                   { { u"featureId"_qs, feature }, { u"tableId"_qs, f.table },
                                       { u"values"_qs, QVariantMap { { u"code"_qs, u"A"_qs } } } })
                                  .value(u"value"_qs)
                                  .toString();
        QVERIFY(first.startsWith(u"business-record-"_qs));
        // Level was left out, so the default is filled in. It was given as an int but is stored in
        // the field's own type, qint64.
        QCOMPARE(f.records(feature).first().toMap().value(u"values"_qs).toMap().value(u"level"_qs), QVariant(qint64(1)));
        // A page answers every value as text.
        const QVariantMap shown = f.document.queryBusinessRecords(feature, f.table)
                                      .value(u"items"_qs).toList().first().toMap().value(u"values"_qs).toMap();
        QCOMPARE(shown, (QVariantMap { { u"code"_qs, u"A"_qs }, { u"level"_qs, u"1"_qs } }));
        // An explicit null stays null.
        f.run(u"spatial.business.record.save"_qs,
            { { u"featureId"_qs, feature }, { u"tableId"_qs, f.table }, { u"id"_qs, first },
                { u"values"_qs, QVariantMap { { u"code"_qs, u"A"_qs }, { u"level"_qs, nullFieldValue() } } } });
        // With level left out this would be the default 1. nullFieldValue() is how a caller asks
        // for no value instead.
        QVERIFY(f.records(feature).first().toMap().value(u"values"_qs).toMap().value(u"level"_qs).isNull());
        const QVariantMap withNull = f.document.queryBusinessRecords(feature, f.table)
                                         .value(u"items"_qs).toList().first().toMap().value(u"values"_qs).toMap();
        QCOMPARE(withNull.value(u"code"_qs), QVariant(u"A"_qs));
        QVERIFY(withNull.value(u"level"_qs).isNull());

        // A page appended at the end, then a window replaced.
        QCOMPARE(errorOf(f.run(u"spatial.business.records.applyPage"_qs,
                     { { u"featureId"_qs, feature }, { u"tableId"_qs, f.table }, { u"offset"_qs, 1 },
                         { u"originalIds"_qs, QStringList() },
                         { u"records"_qs, QVariantList { values(u"B"_qs), values(u"C"_qs) } } })),
            QString());
        QCOMPARE(f.records(feature).size(), 3);
        const QString second = f.records(feature).at(1).toMap().value(u"id"_qs).toString();
        // originalIds must name the records now in the window. Offset 0 holds first, not second,
        // so the page is refused as out of date and nothing is replaced.
        QCOMPARE(errorOf(f.run(u"spatial.business.records.applyPage"_qs,
                     { { u"featureId"_qs, feature }, { u"tableId"_qs, f.table }, { u"offset"_qs, 0 },
                         { u"originalIds"_qs, QStringList { second } }, { u"records"_qs, QVariantList() } })),
            u"business_page_conflict"_qs);
        QVariantMap keep = values(u"A2"_qs);
        keep.insert(u"id"_qs, first);
        // The window of two is replaced by the one record kept, so 3 - 2 + 1 = 2 remain: A2 under
        // its old id, then C, which lay outside the window.
        QCOMPARE(errorOf(f.run(u"spatial.business.records.applyPage"_qs,
                     { { u"featureId"_qs, feature }, { u"tableId"_qs, f.table }, { u"offset"_qs, 0 },
                         { u"originalIds"_qs, QStringList { first, second } }, { u"records"_qs, QVariantList { keep } } })),
            QString());
        QCOMPARE(f.records(feature).size(), 2);
        QCOMPARE(f.records(feature).first().toMap().value(u"values"_qs).toMap().value(u"code"_qs), QVariant(u"A2"_qs));
        QCOMPARE(errorOf(f.run(u"spatial.business.record.remove"_qs,
                     { { u"featureId"_qs, feature }, { u"tableId"_qs, f.table }, { u"id"_qs, QString() } })),
            u"business_record_not_found"_qs);

        const QVariantMap query = f.document.queryBusinessRecords(feature, f.table, 99, 500);
        // An offset beyond the end is pulled back to the last record: with 2 records, 99 becomes
        // 1. That page holds one item, and a next offset of -1 means no page follows.
        QCOMPARE(query.value(u"offset"_qs).toInt(), 1);
        QCOMPARE(query.value(u"nextOffset"_qs).toInt(), -1);
        QCOMPARE(query.value(u"items"_qs).toList().size(), 1);
    }

    void ensure()
    {
        // A hundred features make a batch long enough to show that a failure on the last one
        // undoes the work for all those before it.
        BusinessFixture f(100);
        const QStringList targets = f.features;
        const QVariantMap summary = f.ensure(targets, { values(u"K1"_qs, 5), values(u"K2"_qs) }).value(u"value"_qs).toMap();
        // Two new records on each of 100 features make 200.
        QCOMPARE(summary.value(u"inserted"_qs).toInt(), 200);
        QCOMPARE(summary.value(u"unchanged"_qs).toBool(), false);
        // The same again changes nothing and keeps the revision.
        const quint64 revision = f.document.revision();
        const QVariantMap same = f.ensure(targets, { values(u"K1"_qs, 5) }).value(u"value"_qs).toMap();
        // K1 with level 5 is already on each feature, so all 100 are skipped and the revision must
        // not move.
        QCOMPARE(same.value(u"skipped"_qs).toInt(), 100);
        QCOMPARE(same.value(u"unchanged"_qs).toBool(), true);
        QCOMPARE(f.document.revision(), revision);

        // Under "error" an existing match refuses the batch, and the code names the first feature
        // where it was found.
        QCOMPARE(errorOf(f.ensure(targets, { values(u"K1"_qs) }, u"error"_qs)),
            u"business_record_exists:"_qs + targets.first());
        // A match field left out and a match field set to null are two different refusals, as this
        // check and the next show.
        QCOMPARE(errorOf(f.ensure(targets, { QVariantMap { { u"values"_qs, QVariantMap { { u"level"_qs, 1 } } } } })),
            u"business_match_value_required:code"_qs);
        QCOMPARE(errorOf(f.ensure(targets, { QVariantMap { { u"values"_qs, QVariantMap { { u"code"_qs, nullFieldValue() } } } } })),
            u"business_duplicate_or_null_key"_qs);
        QCOMPARE(errorOf(f.ensure({ targets.first(), targets.first() }, { values(u"K3"_qs) })),
            u"invalid_business_batch_target"_qs);
        // The conflict mode is case sensitive: "Update" is not "update".
        QCOMPARE(errorOf(f.ensure(targets, { values(u"K3"_qs) }, u"Update"_qs)), u"invalid_business_batch"_qs);

        // Failing on the 100th feature stores nothing for the 99 before it.
        f.access.node(targets.last()).businessRecords.insert(f.table,
            QVariantList { QVariantMap { { u"id"_qs, u"x1"_qs }, { u"values"_qs, QVariantMap { { u"code"_qs, u"K9"_qs } } } },
                QVariantMap { { u"id"_qs, u"x2"_qs }, { u"values"_qs, QVariantMap { { u"code"_qs, u"K9"_qs } } } } });
        // Taken after the two K9 records are planted, so any difference later can only come from
        // the refused batch.
        const qint64 counter = f.document.idCounterValue();
        QCOMPARE(errorOf(f.ensure(targets, { values(u"K9"_qs) })), u"business_ambiguous_match:"_qs + targets.last());
        // Only K1 and K2 are left on the first feature: the K9 that would have been new there was
        // not stored.
        QCOMPARE(f.records(targets.first()).size(), 2);
        // The refused batch must not use up ids either, although 99 features would have needed a
        // new record.
        QCOMPARE(f.document.idCounterValue(), counter);

        // "update" changes only the named fields.
        const QVariantMap updated = f.ensure(targets.mid(0, 1), { values(u"K1"_qs) }).value(u"value"_qs).toMap();
        // The stored level is 5 and the new values do not name it. Were the default 1 applied,
        // this would count as an update instead of a skip.
        QCOMPARE(updated.value(u"skipped"_qs).toInt(), 1);
        f.ensure(targets.mid(0, 1), { values(u"K1"_qs, 7) });
        QCOMPARE(f.records(targets.first()).first().toMap().value(u"values"_qs).toMap().value(u"level"_qs),
            QVariant(qint64(7)));
    }

    // Catalogue names and field labels are refused with a control character
    // or half a surrogate pair in them, and nothing changes.
    void catalogueNameRefusals_data()
    {
        // QFETCH finds the columns by these names and types, so both functions must change
        // together.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        // 0xDFFF is the second half of a surrogate pair, and no first half stands before it.
        const QString broken = u"a"_qs + QChar(0xDFFF) + u"b"_qs;
        // Everything but the name and the label is acceptable, so each row is refused for the one
        // text it is about.
        const auto definition = [](const QString &name, const QString &label) {
            QVariantMap code = field(u"code"_qs, u"String"_qs);
            code.insert(u"label"_qs, label);
            return QVariantMap { { u"name"_qs, name }, { u"categoryId"_qs, u"default"_qs },
                { u"geometry"_qs, u"point"_qs }, { u"fieldDefinitions"_qs, QVariantList { code } } };
        };
        QTest::newRow("template with a line break") << u"spatial.attributeTemplate.save"_qs
                                                     << definition(u"模板\n第二行"_qs, u"编码"_qs)
                                                     << u"invalid_template_name"_qs;
        // QString keeps an embedded U+0000, so the name really is two characters long and does not
        // end early. The geometry is taken out because a business table has none.
        QVariantMap table = definition(u"表"_qs + QChar(0), u"编码"_qs);
        table.remove(u"geometry"_qs);
        QTest::newRow("business table with U+0000")
            << u"spatial.business.table.save"_qs << table << u"invalid_template_name"_qs;
        QTest::newRow("template category with a lone surrogate")
            << u"spatial.attributeTemplate.category.save"_qs << QVariantMap { { u"name"_qs, broken } }
            << u"invalid_category_name"_qs;
        QTest::newRow("business category with a tab")
            << u"spatial.business.table.category.save"_qs << QVariantMap { { u"name"_qs, u"a\tb"_qs } }
            << u"invalid_category_name"_qs;
        QTest::newRow("quick template category with a C1 control")
            << u"spatial.quickTemplate.category.save"_qs
            << QVariantMap { { u"name"_qs, u"a"_qs + QChar(0x85) + u"b"_qs } } << u"invalid_category_name"_qs;
        QTest::newRow("field label with a line break")
            << u"spatial.attributeTemplate.save"_qs << definition(u"模板"_qs, u"编码\n说明"_qs)
            << u"invalid_template_field:0:label"_qs;
    }
    // Runs once for each row above, with a new document each time. The revision is read after the
    // fixture's own commands, so it measures the refused command alone.
    void catalogueNameRefusals()
    {
        QFETCH(QString, command);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        BusinessFixture f(0, false);
        const quint64 revision = f.document.revision();
        QCOMPARE(errorOf(f.run(command, arguments)), error);
        QCOMPARE(f.document.revision(), revision);
    }

    // A name is stored as it was accepted: characters beyond the Basic
    // Multilingual Plane come back from the project file unchanged.
    void namesComeBackAsAccepted()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"names.tessary"_qs);
        // The emoji takes two UTF-16 units in a QString. The check that refuses half a pair must
        // let a whole one through.
        const QString groupName = u"组😀"_qs;
        const QString layerName = u"图层😀"_qs;
        QString groupId;
        QString layerId;
        {
            // The inner scope destroys the first document before the file is opened again, so what
            // the second one shows can only come from the file.
            BusinessFixture f(0, false, path);
            groupId = f.run(u"spatial.group.create"_qs, { { u"name"_qs, groupName } }).value(u"value"_qs).toString();
            layerId = f.run(u"spatial.layer.create"_qs,
                           { { u"groupId"_qs, groupId }, { u"name"_qs, layerName }, { u"type"_qs, u"point"_qs } })
                          .value(u"value"_qs)
                          .toString();
            // Empty ids would make the lookups after reopening meaningless, so a failed create
            // must stop the test here.
            QVERIFY(!groupId.isEmpty() && !layerId.isEmpty());
            f.save();
            if (QTest::currentTestFailed())
                return;
        }
        SpatialDocument reopened;
        // "ok" only says that opening has begun; the nodes are there once busy has cleared.
        QVERIFY(reopened.executeCommand(u"spatial.project.open"_qs, { { u"path"_qs, path } }).value(u"ok"_qs).toBool());
        QVERIFY(QTest::qWaitFor([&] { return !reopened.projectState().value(u"busy"_qs).toBool(); }, 30000));
        // lookupNode() may give a null pointer, so both are checked before they are dereferenced.
        QVERIFY(reopened.lookupNode(groupId) && reopened.lookupNode(layerId));
        QCOMPARE(reopened.lookupNode(groupId)->name, groupName);
        QCOMPARE(reopened.lookupNode(layerId)->name, layerName);
    }

    void survivesSaveAndReopen()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"business.tessary"_qs);
        QString feature;
        QString table;
        QVariantMap before;
        {
            BusinessFixture f(2, true, path);
            QVERIFY(f.document.projectState().value(u"bound"_qs).toBool());
            feature = f.features.at(1);
            table = f.table;
            // This record sits on the second feature alone, with non-ASCII text and a level that
            // differs from the default, so a default filled in on loading would be noticed.
            f.run(u"spatial.business.record.save"_qs,
                { { u"featureId"_qs, feature }, { u"tableId"_qs, table },
                    { u"values"_qs, QVariantMap { { u"code"_qs, u"井"_qs }, { u"level"_qs, 3 } } } });
            // Adds E1 to both features. The second then has two records, the total expected at the
            // end.
            f.ensure(f.features, { values(u"E1"_qs) });
            f.save();
            if (QTest::currentTestFailed())
                return;
            before = f.document.queryBusinessRecords(feature, table);
        }
        SpatialDocument reopened;
        QVERIFY(reopened.executeCommand(u"spatial.project.open"_qs, { { u"path"_qs, path } }).value(u"ok"_qs).toBool());
        QVERIFY(QTest::qWaitFor([&] { return !reopened.projectState().value(u"busy"_qs).toBool(); }, 30000));
        QVariantMap after = reopened.queryBusinessRecords(feature, table);
        QCOMPARE(after.value(u"ok"_qs).toBool(), true);
        // The revision counts changes within one document, so the two need not agree; all else,
        // ids and order included, must.
        before.remove(u"revision"_qs);
        after.remove(u"revision"_qs);
        QCOMPARE(after, before);
        QCOMPARE(after.value(u"total"_qs).toInt(), 2);
    }
};

// The test needs an application object, since the waits for saving and loading depend on its event
// loop. The moc file is included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(BusinessRecordsTest)
#include "tst_businessrecords.moc"
