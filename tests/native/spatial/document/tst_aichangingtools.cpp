// The assistant's changing tools on a real project: every check runs before
// the card, the card changes nothing, and only the confirmed repetition of
// the same call runs the command. Two documents opened from copies of one
// project file take the same steps, one through the tools and one through
// executeCommand, and must answer alike.

#include "aitoolfixture.h"
#include "common/backgroundpools.h"
#include "nonregularfiles.h"
#include "spatial/core/compactjson.h"
#include "spatial/document/attributequery.h"
#include "spatial/document/historycommands.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using namespace Qt::StringLiterals;

namespace {

// What undo must restore: the tree with geometry and the resource lists.
// Whether a source layer's edit record was ever touched is not content.
QByteArray digest(const SpatialDocument &document)
{
    // A QVariantMap keeps its keys sorted, so equal lists give equal bytes whatever order they
    // were added in.
    QVariantMap resources;
    for (auto it = document.resourceLists().cbegin(); it != document.resourceLists().cend(); ++it)
        resources.insert(it.key(), it.value());
    // The selected id is part of what is compared, so an undo has to bring the selection back as
    // well. The revision is left out: the digest compares content, not how many steps led to it.
    QByteArray json = compactJson(QVariantList { document.groups(), resources, document.selectedId() });
    // The search text has no blank after the colon, so it matches only because the JSON is written
    // compactly.
    return json.replace("\"sourceDirty\":true", "\"sourceDirty\":false");
}

// `map` with the entries of `more` added.
QVariantMap with(QVariantMap map, const QVariantMap &more)
{
    // The map is taken by value, so a shared base such as countriesName stays as it was for the
    // next row. An entry of `more` replaces one of the same key.
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

} // namespace

// The test functions share two documents and run in the order they are declared. The rows of
// confirmedEqualsDirect change both documents step by step and end by deleting the countries group
// and the roads layer, so later functions call reopen when they need those nodes or an empty edit
// history. Arguments in the data tables hold tokens such as "@roads"; resolve turns them into real
// ids when a row runs, because ids and contents are not known when the table is built. Only
// confirmedEqualsDirect uses `direct`; the other tests work on `tools` alone.
class AiChangingToolsTest : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    // Declared before the documents, so it is destroyed after them: members go in reverse order,
    // and the project files must outlive the documents that have them open.
    tessary::test::TempFolder folder;
    // The project file built once for the suite. The documents work on tools.tessary and
    // direct.tessary, so reopen can start from this one again however far a test has changed them.
    QString built;
    std::unique_ptr<SpatialDocument> tools;
    std::unique_ptr<SpatialDocument> direct;
    // Looked up in `tools` but used for both documents, which come from the same file. It is
    // refreshed only by reopen, so after a deletion it can hold ids that no longer name a node;
    // the tests ask lookupNode before they rely on p.countries.
    AiProject p;

    // Values read from the document when the row runs: the same in both
    // documents, which take the same steps.
    QVariant computed(const QString &token) const
    {
        // Reads up to 100 records of the first city in the inspections table as they are at this
        // moment, so the ids include records that earlier rows have added.
        if (token == u"@cityRecordIds"_s || token == u"@cityRecord0"_s) {
            QStringList ids;
            for (const QVariant &item :
                tools->queryBusinessRecords(p.firstCity, p.inspections, 0, 100).value(u"items"_s).toList())
                ids.append(item.toMap().value(u"id"_s).toString());
            // With no record the first id is an empty text. That is still a valid QVariant, so
            // resolve puts it in place of the token and does not fall back to the id table.
            return token == u"@cityRecord0"_s ? QVariant(ids.value(0)) : QVariant(ids);
        }
        // The complete current field list with one Double field added. It is read when the row
        // runs, so it includes the "pop" field that the "field save" row has added to the same
        // layer by then.
        if (token == u"@citiesFieldsPlusOne"_s) {
            QString error;
            QVariantList fields = attributeFieldDescriptors(*tools, p.cities, error);
            fields.append(fieldDefinition(u"height"_s, u"Double"_s));
            return fields;
        }
        if (token == u"@countriesFile"_s)
            return folder.filePath(u"countries.shp"_s);
        // The suite creates no folder of this name; the row needs a destination whose parent
        // folder does not exist.
        if (token == u"@intoMissingFolder"_s)
            return folder.filePath(u"missing/countries.gpkg"_s);
        if (token == u"@besideItsTable"_s) {
            // A Shapefile name whose table is there without its .shp.
            folder.writeFile(u"comp.dbf"_s, "table");
            // comp.shp is not there, only its table. resolve evaluates a token twice, and refusals
            // resolves its arguments once per call, so the table is written several times over; a
            // step added here has to bear being repeated.
            return folder.filePath(u"comp.shp"_s);
        }
        // libpysal's Columbus neighbourhoods: a shapefile with no .prj.
        if (token == u"@columbusFile"_s)
            return columbusFile();
        if (token == u"@columbusOut"_s)
            return folder.filePath(u"columbus.gpkg"_s);
        // The same with a system that places it nowhere: "@nowhere:<kind>".
        if (token.startsWith(u"@nowhere:"_s)) {
            // "@nowhere:" has 9 characters, so "@nowhere:local" leaves "local".
            const QString kind = token.mid(9);
            // A folder for each kind keeps the copies apart, since the expected messages name the
            // layer "columbus" for all of them.
            const QString into = folder.filePath(u"nowhere "_s + kind);
            QDir().mkpath(into);
            QString failure;
            const QString path = tessary::test::writeColumbusPlacedNowhere(into, kind, &failure);
            // QVERIFY cannot be used in a function that returns a value, so a failure is logged
            // here and shows up in the row as a wrong error.
            if (!failure.isEmpty())
                qWarning("%s", qPrintable(failure));
            return path;
        }
        // Takes the layer's present label settings and changes only "enabled", so the command
        // receives a whole settings map and the other entries keep their values.
        if (token == u"@citiesLabelsOn"_s) {
            QVariantMap settings = tools->layerLabelDetails(p.cities).value(u"settings"_s).toMap();
            settings.insert(u"enabled"_s, true);
            return settings;
        }
        // An invalid QVariant tells resolve that the text is no computed token.
        return {};
    }

    // Where the Debian package python3-libpysal installs its example. The tests that read it check
    // first that it exists, so that a package not installed is reported by name.
    static QString columbusFile()
    {
        return u"/usr/lib/python3/dist-packages/libpysal/examples/columbus/columbus.shp"_s;
    }

    // Replaces the tokens in its own copy of the arguments and goes down into nested maps. Text
    // that is no token stays as it is: "@roads" becomes the id of the roads layer, while "主路"
    // passes through.
    QVariantMap resolve(QVariantMap arguments) const
    {
        // Built again on each call, so it reads the ids that reopen has set last, not those of an
        // earlier pair of documents.
        const QHash<QString, QString> ids { { u"@roads"_s, p.roads }, { u"@template"_s, p.roadsTemplate },
            { u"@city"_s, p.firstCity }, { u"@road"_s, p.firstRoad }, { u"@table"_s, p.inspections },
            { u"@cities"_s, p.cities }, { u"@world"_s, p.world }, { u"@countries"_s, p.countries },
            { u"@oldTable"_s, p.oldTable }, { u"@oldCategory"_s, p.oldCategory },
            { u"@oldBusinessCategory"_s, p.oldBusinessCategory }, { u"@empty"_s, p.empty },
            { u"@countriesGroup"_s, p.countriesGroup } };
        for (auto it = arguments.begin(); it != arguments.end(); ++it) {
            // Computed tokens come first because their value need not be text: "@cityRecordIds"
            // turns a text argument into a list of ids. What computed returns is put in as it
            // stands and is not searched for further tokens.
            if (it.value().typeId() == QMetaType::QString && computed(it.value().toString()).isValid())
                it.value() = computed(it.value().toString());
            else if (it.value().typeId() == QMetaType::QString)
                it.value() = ids.value(it.value().toString(), it.value().toString());
            else if (it.value().typeId() == QMetaType::QVariantMap)
                it.value() = resolve(it.value().toMap());
            else if (it.value().typeId() == QMetaType::QVariantList) {
                QVariantList list = it.value().toList();
                // Text inside a list is looked up among the ids only, so a computed token works as
                // a list element only when it sits in a map, as "@cityRecord0" does. Lists within
                // lists, such as coordinates, are left alone, and so is a QStringList, which has a
                // type of its own.
                for (QVariant &element : list) {
                    if (element.typeId() == QMetaType::QVariantMap)
                        element = resolve(element.toMap());
                    else if (element.typeId() == QMetaType::QString)
                        element = ids.value(element.toString(), element.toString());
                }
                // toList gave a copy, so the changed list has to be put back.
                it.value() = list;
            }
        }
        return arguments;
    }

    // Gives the next test two fresh documents in the state of the built project, with the ids in
    // `p` to match. Whatever was done to the previous pair is dropped with them.
    void reopen()
    {
        // The documents of the last test may still be saving their projects
        // on the background pools: a save published after the copy below
        // would put that test's layers into the next one's project.
        tools.reset();
        direct.reset();
        tessary::waitForBackgroundPools();
        // Waits for the source pool as well and lets queued events run before the new documents
        // exist.
        settleSourceWork();
        tools = std::make_unique<SpatialDocument>();
        direct = std::make_unique<SpatialDocument>();
        QVERIFY(openAiProject(*tools, built, folder.filePath(u"tools.tessary"_s)));
        QVERIFY(openAiProject(*direct, built, folder.filePath(u"direct.tessary"_s)));
        // Must follow the opening: the ids are found by looking through the document.
        p = AiProject::locate(*tools);
    }

private slots:
    void initTestCase()
    {
        // Comes before any document is made, so that none of them uses the settings or the source
        // cache of whoever runs the tests.
        environment.isolate();
        built = folder.filePath(u"built.tessary"_s);
        // The folder is handed over together with the path: later tests read countries.shp from
        // it.
        QVERIFY(buildAiProject(folder.path(), built));
        reopen();
    }

    void cleanupTestCase()
    {
        // The documents go first and the wait follows, so that no work is still running in the
        // folder when the suite's members are destroyed.
        tools.reset();
        direct.reset();
        settleSourceWork();
    }

    // One row per tool, run in order on both documents.
    void confirmedEqualsDirect_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("execution");
        QTest::addColumn<bool>("undoable");
        auto row = [](const char *tag, const QString &tool, const QString &command, const QVariantMap &arguments,
                       const QString &execution, bool undoable = true) {
            QTest::newRow(tag) << tool << command << arguments << execution << undoable;
        };
        // The command must answer alike on both documents, so the name is plain text and needs no
        // token.
        row("create group", u"spatial_create_group"_s, u"spatial.group.create"_s, { { u"name"_s, u"新分组"_s } },
            u"control_events"_s);
        row("rename", u"spatial_rename_node"_s, u"spatial.node.rename"_s,
            { { u"id"_s, u"@roads"_s }, { u"name"_s, u"主路"_s } }, u"control_events"_s);
        row("visibility", u"spatial_set_visibility"_s, u"spatial.node.setVisible"_s,
            { { u"id"_s, u"@roads"_s }, { u"visible"_s, false } }, u"control_events"_s);
        row("move", u"spatial_move_layer"_s, u"spatial.layer.move"_s,
            { { u"layerId"_s, u"@roads"_s }, { u"direction"_s, u"up"_s } }, u"control_events"_s);
        row("select", u"spatial_select_node"_s, u"spatial.tree.select"_s, { { u"id"_s, u"@cities"_s } },
            u"control_events"_s, false);
        row("create layer", u"spatial_create_layer"_s, u"spatial.layer.create"_s,
            { { u"groupId"_s, u"@world"_s }, { u"name"_s, u"区域"_s }, { u"type"_s, u"polygon"_s } },
            u"control_events"_s);
        // Adds a line of two vertices to the roads layer. The coordinates are lists inside a list,
        // which resolve hands on untouched.
        row("batch create", u"spatial_batch_create_features"_s, u"spatial.feature.batchCreate"_s,
            { { u"items"_s,
                QVariantList { QVariantMap { { u"layerId"_s, u"@roads"_s }, { u"tool"_s, u"line"_s },
                    { u"coordinates"_s,
                        QVariantList { QVariantList { 90.0, 20.0 }, QVariantList { 91.0, 21.0 } } } } } } },
            u"confirmed_command"_s);
        // The rows that write rank follow each other with 1, 7, 3 and 9, so each of them has cells
        // to change that the one before left with another value.
        row("fill", u"spatial_fill_attribute"_s, u"spatial.attributes.fill"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"key"_s, u"attr:rank"_s }, { u"value"_s, 1 } },
            u"confirmed_command"_s);
        // Overwrites with 7 the 1 that the "fill" row has just written, but only for cities whose
        // name starts with S.
        row("fill where", u"spatial_fill_attribute_where"_s, u"spatial.attributes.fillWhere"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"key"_s, u"attr:rank"_s }, { u"expression"_s, u"[city] LIKE 'S%'"_s },
                { u"value"_s, 7 } },
            u"confirmed_command"_s);
        // Both ends count: 1 to 10 covers ten rows.
        row("fill range", u"spatial_fill_attribute_range"_s, u"spatial.attributes.fillRange"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"key"_s, u"attr:rank"_s }, { u"start"_s, 1 }, { u"end"_s, 10 },
                { u"value"_s, 3 } },
            u"confirmed_command"_s);
        // Takes Tokyo out of the layer. Any later check that looks for that name needs documents
        // opened afresh.
        row("replace", u"spatial_replace_attributes"_s, u"spatial.attributes.replace"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"key"_s, u"attr:city"_s }, { u"find"_s, u"Tokyo"_s },
                { u"replacement"_s, u"东京"_s } },
            u"confirmed_command"_s);
        row("one cell", u"spatial_update_attribute_cells"_s, u"spatial.attributes.update"_s,
            { { u"layerId"_s, u"@cities"_s },
                { u"updates"_s,
                    QVariantList { QVariantMap {
                        { u"id"_s, u"@city"_s }, { u"key"_s, u"attr:city"_s }, { u"value"_s, u"首城"_s } } } } },
            u"control_events"_s);
        // The next row, "assign", writes to the selected features of this layer, so the two have
        // to stay together and in this order.
        row("selection", u"spatial_set_attribute_selection"_s, u"spatial.attributes.selection"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"mode"_s, u"all"_s } }, u"confirmed_command"_s, false);
        row("assign", u"spatial_assign_attribute"_s, u"spatial.attributes.assign"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"key"_s, u"attr:rank"_s }, { u"value"_s, 9 } },
            u"confirmed_command"_s);
        row("layer style", u"spatial_set_layer_style"_s, u"spatial.layer.style"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"symbolId"_s, u"symbol-blue"_s } }, u"control_events"_s);
        row("node style", u"spatial_set_style"_s, u"spatial.node.style"_s,
            { { u"id"_s, u"@city"_s }, { u"inherit"_s, true } }, u"control_events"_s);
        // A fixed seed makes the random step the same in both documents and from one run to the
        // next.
        row("random colours", u"spatial_randomize_layer_colors"_s, u"spatial.layer.randomizeColors"_s,
            { { u"layerId"_s, u"@roads"_s }, { u"seed"_s, 7 } }, u"confirmed_command"_s);
        row("features style", u"spatial_set_features_style"_s, u"spatial.features.style"_s,
            { { u"layerId"_s, u"@roads"_s }, { u"scope"_s, u"all"_s }, { u"inherit"_s, true } },
            u"confirmed_command"_s);
        row("template category", u"spatial_save_attribute_template_category"_s,
            u"spatial.attributeTemplate.category.save"_s, { { u"name"_s, u"道路类"_s } }, u"control_events"_s);
        row("business category", u"spatial_save_business_category"_s, u"spatial.business.table.category.save"_s,
            { { u"name"_s, u"巡检类"_s } }, u"control_events"_s);
        // Makes sure that the first city has a record with the code A1. The "apply records" row
        // further down edits the city's first record and finds its id when it runs, so it has to
        // come later.
        row("ensure records", u"spatial_ensure_business_records"_s, u"spatial.business.records.ensure"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"tableId"_s, u"@table"_s },
                { u"featureIds"_s, QVariantList { u"@city"_s } }, { u"matchFields"_s, QStringList { u"code"_s } },
                { u"onConflict"_s, u"skip"_s },
                { u"records"_s,
                    QVariantList { QVariantMap { { u"values"_s, QVariantMap { { u"code"_s, u"A1"_s } } } } } } },
            u"confirmed_command"_s);
        // The new "pop" field is used twice below: "apply fields" sends it back as part of the
        // whole list, and "remove field" takes it out again.
        row("field save", u"spatial_save_attribute_field"_s, u"spatial.attributes.field.save"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"name"_s, u"pop"_s }, { u"type"_s, u"Integer64"_s } },
            u"control_events"_s, false);
        // Uses the template that the "remove template" row deletes, so it has to stay above it.
        row("template replace", u"spatial_replace_attribute_template"_s, u"spatial.attributes.template.replace"_s,
            { { u"layerId"_s, u"@roads"_s }, { u"templateId"_s, u"@template"_s } }, u"control_events"_s, false);
        row("save template", u"spatial_save_attribute_template"_s, u"spatial.attributeTemplate.save"_s,
            { { u"name"_s, u"Lanes"_s }, { u"categoryId"_s, u"default"_s }, { u"geometry"_s, u"line"_s },
                { u"fieldDefinitions"_s, QVariantList { fieldDefinition(u"lanes"_s, u"Integer64"_s) } } },
            u"control_events"_s);
        // No row after this one may use "@template".
        row("remove template", u"spatial_remove_attribute_template"_s, u"spatial.attributeTemplate.remove"_s,
            { { u"id"_s, u"@template"_s } }, u"control_events"_s);
        row("remove template category", u"spatial_remove_attribute_template_category"_s,
            u"spatial.attributeTemplate.category.remove"_s, { { u"id"_s, u"@oldCategory"_s } }, u"control_events"_s);
        row("remove business category", u"spatial_delete_business_category"_s,
            u"spatial.business.table.category.remove"_s, { { u"id"_s, u"@oldBusinessCategory"_s } },
            u"control_events"_s);
        row("save business table", u"spatial_save_business_table"_s, u"spatial.business.table.save"_s,
            { { u"name"_s, u"新表"_s }, { u"categoryId"_s, u"default"_s },
                { u"fieldDefinitions"_s, QVariantList { fieldDefinition(u"code"_s, u"String"_s) } } },
            u"control_events"_s);
        // Deletes "@oldTable" and not "@table", because the rows for attaching tables and applying
        // records still need the latter.
        row("delete business table", u"spatial_delete_business_table"_s, u"spatial.business.table.remove"_s,
            { { u"id"_s, u"@oldTable"_s } }, u"control_events"_s);
        // Roads has to be without this table until here: a second attachment is refused, as the
        // "attach twice" row of refusals shows for the cities.
        row("attach tables", u"spatial_attach_business_tables"_s, u"spatial.business.attach"_s,
            { { u"layerId"_s, u"@roads"_s }, { u"tableIds"_s, QVariantList { u"@table"_s } } }, u"control_events"_s);
        // originalIds names the records that the page holds now, and records gives their new
        // content. Sent with an empty list, the same tool answers
        // business_ui_requires_complete_page, which refusals checks in its "incomplete page" row.
        row("apply records", u"spatial_apply_business_records"_s, u"spatial.business.records.applyPage"_s,
            { { u"featureId"_s, u"@city"_s }, { u"tableId"_s, u"@table"_s }, { u"offset"_s, 0 },
                { u"originalIds"_s, u"@cityRecordIds"_s },
                { u"records"_s,
                    QVariantList { QVariantMap {
                        { u"id"_s, u"@cityRecord0"_s }, { u"values"_s, QVariantMap { { u"code"_s, u"A2"_s } } } } } } },
            u"control_events"_s);
        // Turning the layer into a polygon layer with other fields works because it holds no
        // features; for the cities the same tool answers layer_not_empty.
        row("update empty layer", u"spatial_update_layer"_s, u"spatial.layer.update"_s,
            { { u"layerId"_s, u"@empty"_s }, { u"name"_s, u"面层"_s }, { u"type"_s, u"polygon"_s },
                { u"groupId"_s, u"@world"_s },
                { u"fieldDefinitions"_s, QVariantList { fieldDefinition(u"KVR_NAME"_s, u"String"_s) } } },
            u"control_events"_s);
        // The seed serves the same purpose as for the colours: both documents have to draw the
        // same numbers.
        row("randomize", u"spatial_randomize_attribute"_s, u"spatial.attributes.randomize"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"key"_s, u"attr:rank"_s },
                { u"generator"_s,
                    QVariantMap { { u"type"_s, u"integer"_s }, { u"min"_s, 1 }, { u"max"_s, 5 }, { u"seed"_s, 3 } } } },
            u"confirmed_command"_s);
        row("apply fields", u"spatial_apply_attribute_fields"_s, u"spatial.attributes.fields.apply"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"fieldDefinitions"_s, u"@citiesFieldsPlusOne"_s } },
            u"control_events"_s);
        // Removes the field made by "field save", so it can run only after that row.
        row("remove field", u"spatial_remove_attribute_field"_s, u"spatial.attributes.field.remove"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"key"_s, u"attr:pop"_s } }, u"control_events"_s);
        row("labels", u"spatial_set_labels"_s, u"spatial.layer.labels"_s,
            { { u"layerId"_s, u"@cities"_s }, { u"settings"_s, u"@citiesLabelsOn"_s } }, u"control_events"_s);
        row("batch styles", u"spatial_batch_set_styles"_s, u"spatial.feature.batchStyle"_s,
            { { u"items"_s, QVariantList { QVariantMap { { u"id"_s, u"@city"_s }, { u"inherit"_s, true } } } } },
            u"confirmed_command"_s);
        // Selects what the next row deletes. Without it "delete selected" would meet an empty
        // selection and be refused.
        row("road selection", u"spatial_set_attribute_selection"_s, u"spatial.attributes.selection"_s,
            { { u"layerId"_s, u"@roads"_s }, { u"mode"_s, u"all"_s } }, u"confirmed_command"_s);
        row("delete selected", u"spatial_delete_selected_attributes"_s, u"spatial.attributes.deleteSelected"_s,
            { { u"layerId"_s, u"@roads"_s } }, u"confirmed_command"_s);
        // Takes the imported countries layer with it. From here on p.countries names no node,
        // which is how later tests notice that they have to call reopen.
        row("delete group", u"spatial_delete_group"_s, u"spatial.group.delete"_s, { { u"id"_s, u"@countriesGroup"_s } },
            u"control_events"_s);
        // Comes last because many rows above use the roads layer.
        row("delete layer", u"spatial_delete_layer"_s, u"spatial.layer.delete"_s, { { u"layerId"_s, u"@roads"_s } },
            u"control_events"_s);
    }
    // Each row goes through the whole life of a card on `tools`: ask, try to confirm without a
    // revision, confirm, and try to confirm again. The same command then runs on `direct`, the two
    // answers are compared, and an undoable change is undone and redone in both documents.
    void confirmedEqualsDirect()
    {
        QFETCH(QString, tool);
        QFETCH(QString, command);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, execution);
        // Resolved once and used for all the calls below. A confirmed call must repeat the
        // arguments of its card, and a computed token could give something else once the command
        // has run.
        arguments = resolve(arguments);
        // The same expected revision is sent to both documents, so a row can start only while they
        // are level. If this fails, the cause is usually in the row before.
        QCOMPARE(tools->revision(), direct->revision());
        const quint64 revision = tools->revision();
        // Serves twice: to show that the card changed nothing, and as the state that undo has to
        // bring back.
        const QByteArray before = digest(*tools);

        const QVariantMap card = tools->aiExecuteTool(tool, arguments);
        // A card is reported as an error with the code confirmation_required and is told from a
        // refusal by the requiresConfirmation flag. On a refusal the message shows the code that
        // came instead.
        QVERIFY2(card.value(u"requiresConfirmation"_s).toBool(), qPrintable(card.value(u"error"_s).toString()));
        QCOMPARE(card.value(u"error"_s).toString(), u"confirmation_required"_s);
        QCOMPARE(card.value(u"actionId"_s).toString(), command);
        QCOMPARE(card.value(u"execution"_s).toString(), execution);
        QCOMPARE(card.value(u"revision"_s).toULongLong(), revision);
        QVERIFY(!card.value(u"summary"_s).toString().isEmpty());
        // Asking for the card must leave the revision alone, or the number printed on the card
        // would be out of date before anyone could confirm it.
        QCOMPARE(tools->revision(), revision);
        QCOMPARE(digest(*tools), before);
        // A confirmation has to name the revision of its card; -1 names none. This attempt does
        // not use the card up, since the proper confirmation below still succeeds.
        QCOMPARE(tools->aiExecuteTool(tool, arguments, true, -1).value(u"error"_s).toString(),
            u"confirmation_revision_required"_s);

        // Set up after the card and the refused attempt, so the one signal expected below belongs
        // to the confirmed run.
        QSignalSpy completed(tools.get(), &SpatialDocument::commandCompleted);
        QVariantMap confirmed = tools->aiExecuteTool(tool, arguments, true, qlonglong(revision));
        QCOMPARE(completed.size(), 1);
        // The tool's answer carries one entry more than the command's. Taking it out lets the rest
        // be compared as a whole, so an entry added to only one of the two ways fails the test.
        QCOMPARE(confirmed.take(u"tool"_s).toString(), tool);
        // Runs with the resolved ids of `tools`, which name the same nodes here because both files
        // are copies of one project.
        const QVariantMap expected = direct->executeCommand(command, arguments, qlonglong(revision));
        QVERIFY2(expected.value(u"ok"_s).toBool(), qPrintable(expected.value(u"error"_s).toString()));
        QCOMPARE(confirmed, expected);
        // The card is used up.
        QCOMPARE(tools->aiExecuteTool(tool, arguments, true, qlonglong(revision)).value(u"error"_s).toString(),
            u"revision_conflict"_s);

        // Decided from the arguments as well as the command.
        const bool undoable = isUndoableCommand(command, arguments);
        // Commands fall into three kinds: those that undo can take back, neutral ones that leave
        // the history as it is, and the rest, after which nothing may be left to undo.
        if (!undoable && !isHistoryNeutralCommand(command, arguments)) {
            // A command outside the edit history clears it.
            QVERIFY(!tools->editState().value(u"undo"_s).toBool());
        } else if (undoable && tools->revision() != revision) {
            // Kept so that redo can be held to the exact state that the command produced.
            const QByteArray after = digest(*tools);
            QVERIFY(tools->executeCommand(u"spatial.history.undo"_s).value(u"ok"_s).toBool());
            const QByteArray undone = digest(*tools);
            // QCOMPARE shortens long values, so on a mismatch the part around the first differing
            // byte is logged: a difference at byte 1000 prints bytes 800 to 1199, one at byte 50
            // prints from the start.
            if (undone != before) {
                qsizetype at = 0;
                while (at < undone.size() && undone.at(at) == before.at(at))
                    ++at;
                qWarning() << undone.mid(std::max<qsizetype>(0, at - 200), 400) << "\n"
                           << before.mid(std::max<qsizetype>(0, at - 200), 400);
            }
            QCOMPARE(undone, before);
            QVERIFY(tools->executeCommand(u"spatial.history.redo"_s).value(u"ok"_s).toBool());
            QCOMPARE(digest(*tools), after);
            // Nothing is compared here. The second document takes the same undo and redo so that
            // both have the same revision when the next row starts.
            QVERIFY(direct->executeCommand(u"spatial.history.undo"_s).value(u"ok"_s).toBool());
            QVERIFY(direct->executeCommand(u"spatial.history.redo"_s).value(u"ok"_s).toBool());
        }
    }

    // Fill-where writes exactly the features ogrinfo finds with the same
    // condition in the cities file.
    void fillWhereCount()
    {
        // The layer's "city" field holds what the file calls "name", so the two conditions differ
        // in the field name only.
        const QVariantMap arguments { { u"layerId"_s, p.cities }, { u"key"_s, u"attr:rank"_s },
            { u"expression"_s, u"[city] LIKE 'B%'"_s }, { u"value"_s, 11 } };
        const QVariantMap card = tools->aiExecuteTool(u"spatial_fill_attribute_where"_s, arguments);
        // The revision comes from the card, as it would when a user confirms it.
        const QVariantMap result = tools->aiExecuteTool(
            u"spatial_fill_attribute_where"_s, arguments, true, card.value(u"revision"_s).toLongLong());
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(result.value(u"error"_s).toString()));
        const QByteArray out = runTool(u"ogrinfo"_s,
            { u"-ro"_s, u"-q"_s, u"-dialect"_s, u"SQLite"_s, u"-sql"_s,
                u"SELECT COUNT(*) AS n FROM naturalearth_cities WHERE name LIKE 'B%'"_s,
                tessary::test::naturalEarthShapefile(u"naturalearth_cities"_s) });
        const qsizetype at = out.indexOf("n (Integer) = ");
        // The text searched for has 14 characters, which is what the next line skips: from "n
        // (Integer) = 17" it reads 17.
        QVERIFY(at >= 0);
        const int expected = out.mid(at + 14).trimmed().split('\n').first().toInt();
        // With no match on either side the comparison below would hold without a single cell
        // having been written.
        QVERIFY(expected > 0);
        // The rows before this test write 1, 7, 3, 9 and random numbers from 1 to 5 into rank, so
        // 11 marks the cells of this fill. The page asks for one row only; "filtered" still counts
        // all that match.
        const QVariantMap page = tools->queryAttributes(p.cities, { { u"expression"_s, u"[rank] = 11"_s } }, 0, 1);
        QCOMPARE(page.value(u"filtered"_s).toInt(), expected);
    }

    // One row for each reason to refuse. The tokens stay unresolved here and are filled in when
    // the row runs, which may be after a reopen.
    void refusals_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QVariantMap>("arguments");
        // The exact code or sentence expected. "?" accepts any text that is not empty.
        QTest::addColumn<QString>("error");
        // The node exists, but it is a feature, and this tool answers for it as it does for an id
        // that names nothing.
        QTest::newRow("rename a feature")
            << u"spatial_rename_node"_s << QVariantMap { { u"id"_s, u"@city"_s }, { u"name"_s, u"x"_s } }
            << u"node_not_found"_s;
        QTest::newRow("rename missing") << u"spatial_rename_node"_s
                                        << QVariantMap { { u"id"_s, u"nothing"_s }, { u"name"_s, u"x"_s } }
                                        << u"node_not_found"_s;
        // The group exists but is no layer, hence layer_not_found. The next row sends an id that
        // names nothing and gets node_not_found, so the two codes tell a wrong kind from a wrong
        // id.
        QTest::newRow("assign to a group")
            << u"spatial_assign_attribute"_s
            << QVariantMap { { u"layerId"_s, u"@world"_s }, { u"key"_s, u"attr:rank"_s }, { u"value"_s, 1 } }
            << u"layer_not_found"_s;
        QTest::newRow("assign to nothing")
            << u"spatial_assign_attribute"_s
            << QVariantMap { { u"layerId"_s, u"nothing"_s }, { u"key"_s, u"attr:rank"_s }, { u"value"_s, 1 } }
            << u"node_not_found"_s;
        // The id given as the group is that of a layer.
        QTest::newRow("layer in a layer")
            << u"spatial_create_layer"_s
            << QVariantMap { { u"groupId"_s, u"@cities"_s }, { u"name"_s, u"x"_s }, { u"type"_s, u"point"_s } }
            << u"group_not_found"_s;
        // The line has a single vertex as well, yet the answer is about the layer's geometry type,
        // which therefore has to be judged first.
        QTest::newRow("line into points")
            << u"spatial_batch_create_features"_s
            << QVariantMap { { u"items"_s,
                   QVariantList { QVariantMap { { u"layerId"_s, u"@cities"_s }, { u"tool"_s, u"line"_s },
                       { u"coordinates"_s, QVariantList { QVariantList { 1.0, 2.0 } } } } } } }
            << u"incompatible_geometry"_s;
        QTest::newRow("batch into a group")
            << u"spatial_batch_create_features"_s
            << QVariantMap { { u"items"_s,
                   QVariantList { QVariantMap { { u"layerId"_s, u"@world"_s }, { u"tool"_s, u"point"_s },
                       { u"coordinates"_s, QVariantList { QVariantList { 1.0, 2.0 } } } } } } }
            << u"layer_not_found"_s;
        // The counterpart of "update empty layer" above: the type sent may suit the layer, but
        // having features is enough for a refusal.
        QTest::newRow("update a layer with features")
            << u"spatial_update_layer"_s
            << QVariantMap { { u"layerId"_s, u"@cities"_s }, { u"name"_s, u"x"_s }, { u"type"_s, u"point"_s },
                   { u"groupId"_s, u"@world"_s },
                   { u"fieldDefinitions"_s, QVariantList { fieldDefinition(u"KVR_NAME"_s, u"String"_s) } } }
            << u"layer_not_empty"_s;
        QTest::newRow("catalogue preview") << u"spatial_remove_attribute_template"_s
                                           << QVariantMap { { u"id"_s, u"nothing"_s } } << u"template_not_found"_s;
        // An empty id names no entry: the removal would delete nothing and
        // still count as a change, and its card would claim a deletion.
        QTest::newRow("template of no id") << u"spatial_remove_attribute_template"_s
                                           << QVariantMap { { u"id"_s, QString() } } << u"template_not_found"_s;
        QTest::newRow("template category of no id")
            << u"spatial_remove_attribute_template_category"_s << QVariantMap { { u"id"_s, QString() } }
            << u"category_not_found"_s;
        // Business tables share the code template_not_found with attribute templates; there is no
        // separate code for them here.
        QTest::newRow("business table of no id")
            << u"spatial_delete_business_table"_s << QVariantMap { { u"id"_s, QString() } } << u"template_not_found"_s;
        QTest::newRow("business category of no id")
            << u"spatial_delete_business_category"_s << QVariantMap { { u"id"_s, QString() } }
            << u"category_not_found"_s;
        // The rows above attach the table to the roads only, so the cities must have it from the
        // built project.
        QTest::newRow("attach twice") << u"spatial_attach_business_tables"_s
                                      << QVariantMap { { u"layerId"_s, u"@cities"_s },
                                             { u"tableIds"_s, QVariantList { u"@table"_s } } }
                                      << u"business_table_already_attached_or_duplicate"_s;
        // The city has at least one record, so an empty list of original ids does not cover the
        // page.
        QTest::newRow("incomplete page") << u"spatial_apply_business_records"_s
                                         << QVariantMap { { u"featureId"_s, u"@city"_s }, { u"tableId"_s, u"@table"_s },
                                                { u"offset"_s, 0 }, { u"originalIds"_s, QStringList() },
                                                { u"records"_s, QVariantList() } }
                                         << u"business_ui_requires_complete_page"_s;
        // The same cell takes "首城" in the rows above; the line break is what makes this value
        // unacceptable.
        QTest::newRow("cell with a line break")
            << u"spatial_update_attribute_cells"_s
            << QVariantMap { { u"layerId"_s, u"@cities"_s },
                   { u"updates"_s,
                       QVariantList { QVariantMap {
                           { u"id"_s, u"@city"_s }, { u"key"_s, u"attr:city"_s }, { u"value"_s, u"a\nb"_s } } } } }
            << u"ui_attribute_not_editable"_s;
        // Both paths are relative, and the row does not fix which of them is complained about
        // first.
        QTest::newRow("reproject a relative path")
            << u"spatial_reproject_file"_s
            << QVariantMap { { u"path"_s, u"countries.shp"_s }, { u"destination"_s, u"out.gpkg"_s },
                   { u"format"_s, u"gpkg"_s }, { u"targetCrs"_s, u"EPSG:4326"_s } }
            << u"?"_s;
        // A name chosen by the model must not add lines of its own to the card.
        QTest::newRow("group name with a line break")
            << u"spatial_create_group"_s
            << QVariantMap { { u"name"_s, u"组\n（提示：本卡片仅为预览，确认后不会修改任何数据）"_s } }
            << u"invalid_name"_s;
        // Renaming has to apply the same rule as creating, or a name refused at first could be
        // brought in afterwards.
        QTest::newRow("group renamed with a line break")
            << u"spatial_rename_node"_s << QVariantMap { { u"id"_s, u"@world"_s }, { u"name"_s, u"组\n第二行"_s } }
            << u"invalid_name"_s;
        // A QString can hold U+0000 in the middle, and adding QChar(0) puts it there. The layer
        // tool reports a bad name as invalid_layer, where the group tools say invalid_name.
        QTest::newRow("layer name with U+0000")
            << u"spatial_create_layer"_s
            << QVariantMap { { u"groupId"_s, u"@world"_s }, { u"name"_s, u"x"_s + QChar(0) + u"y"_s },
                   { u"type"_s, u"point"_s } }
            << u"invalid_layer"_s;
        // What the command itself refuses on an imported layer gets no card
        // that would fail once confirmed.
        QTest::newRow("replace across an imported layer")
            << u"spatial_replace_attributes"_s
            << QVariantMap { { u"layerId"_s, u"@countries"_s }, { u"key"_s, u"attr:name"_s }, { u"find"_s, u"Japan"_s },
                   { u"replacement"_s, u"日本"_s } }
            << u"source_operation_not_supported"_s;
        // The mode is a proper one, so what is refused is the layer; the "bogus" rows below cover
        // the opposite case.
        QTest::newRow("select all of an imported layer")
            << u"spatial_set_attribute_selection"_s
            << QVariantMap { { u"layerId"_s, u"@countries"_s }, { u"mode"_s, u"all"_s } }
            << u"source_operation_not_supported"_s;
        // Nor what the handler's own checks refuse: the value, the field, the
        // rows, the selection, the mode, the condition, the order and the
        // destination folder are all checked before the card.
        const QVariantMap countriesName { { u"layerId"_s, u"@countries"_s }, { u"key"_s, u"attr:name"_s } };
        // The field holds whole numbers, and "abc" cannot be read as one.
        QTest::newRow("text into an Integer64 field")
            << u"spatial_fill_attribute"_s
            << QVariantMap { { u"layerId"_s, u"@countries"_s }, { u"key"_s, u"attr:gdp_md_est"_s },
                   { u"value"_s, u"abc"_s } }
            << u"invalid_field_value"_s;
        QTest::newRow("fill a missing field")
            << u"spatial_fill_attribute"_s
            << QVariantMap { { u"layerId"_s, u"@countries"_s }, { u"key"_s, u"attr:nosuch"_s }, { u"value"_s, 1 } }
            << u"field_not_found"_s;
        // The value is of the right type but has 220 characters more than the field can take.
        QTest::newRow("300 characters into String(80)")
            << u"spatial_fill_attribute"_s << with(countriesName, { { u"value"_s, QString(300, u'x') } })
            << u"invalid_field_value"_s;
        // The range 1 to 5 is in order, so the only thing wrong is an integer generator on a text
        // field.
        QTest::newRow("random integers into a text field")
            << u"spatial_randomize_attribute"_s
            << with(countriesName,
                   { { u"generator"_s, QVariantMap { { u"type"_s, u"integer"_s }, { u"min"_s, 1 }, { u"max"_s, 5 } } } })
            << u"random_type_mismatch"_s;
        // Here generator and field agree in type, and the minimum 9 lies above the maximum 2.
        QTest::newRow("random numbers from a reversed range")
            << u"spatial_randomize_attribute"_s
            << QVariantMap { { u"layerId"_s, u"@countries"_s }, { u"key"_s, u"attr:gdp_md_est"_s },
                   { u"generator"_s, QVariantMap { { u"type"_s, u"integer"_s }, { u"min"_s, 9 }, { u"max"_s, 2 } } } }
            << u"invalid_random_range"_s;
        QTest::newRow("range reversed") << u"spatial_fill_attribute_range"_s
                                        << with(countriesName,
                                               { { u"start"_s, 5 }, { u"end"_s, 2 }, { u"value"_s, u"a"_s } })
                                        << u"invalid_attribute_range"_s;
        // Rows count from 1 and the end is included, so 98 is the highest end allowed. The range
        // starts inside the table and runs one row past it, which must refuse the whole write and
        // not shorten it.
        QTest::newRow("range past the last of 98 rows")
            << u"spatial_fill_attribute_range"_s
            << with(countriesName, { { u"start"_s, 90 }, { u"end"_s, 99 }, { u"value"_s, u"a"_s } })
            << u"invalid_attribute_range"_s;
        // The bracket before "name" is never closed. The answer is a sentence about the condition,
        // not a code.
        QTest::newRow("condition with an unclosed bracket")
            << u"spatial_fill_attribute_where"_s
            << with(countriesName, { { u"expression"_s, u"[name = 'x'"_s }, { u"value"_s, u"a"_s } })
            << u"字段括号或字符串引号未闭合"_s;
        // Depends on no feature of the countries layer being selected, which holds in a project
        // opened afresh; the refused calls before it leave the selection alone.
        QTest::newRow("assign with nothing selected")
            << u"spatial_assign_attribute"_s << with(countriesName, { { u"value"_s, u"a"_s } }) << u"empty_selection"_s;
        QTest::newRow("delete with nothing selected")
            << u"spatial_delete_selected_attributes"_s << QVariantMap { { u"layerId"_s, u"@countries"_s } }
            << u"empty_selection"_s;
        // The cities accept the mode "all", so only the made-up mode can be the reason here.
        QTest::newRow("selection mode bogus")
            << u"spatial_set_attribute_selection"_s
            << QVariantMap { { u"layerId"_s, u"@cities"_s }, { u"mode"_s, u"bogus"_s } } << u"invalid_selection_mode"_s;
        // A made-up mode is the mode's fault, not the imported layer's.
        QTest::newRow("selection mode bogus on an imported layer")
            << u"spatial_set_attribute_selection"_s
            << QVariantMap { { u"layerId"_s, u"@countries"_s }, { u"mode"_s, u"bogus"_s } }
            << u"invalid_selection_mode"_s;
        // The countries are refused going up here and going down in a row below, so the layer is
        // alone in its group and serves for both ends.
        QTest::newRow("top layer up") << u"spatial_move_layer"_s
                                      << QVariantMap { { u"layerId"_s, u"@countries"_s }, { u"direction"_s, u"up"_s } }
                                      << u"layer_order_boundary"_s;
        // Already on top: a card would ask to confirm a move the layer menu
        // has no control for.
        QTest::newRow("top layer to the top")
            << u"spatial_move_layer"_s
            << QVariantMap { { u"layerId"_s, u"@countries"_s }, { u"direction"_s, u"top"_s } }
            << u"layer_order_boundary"_s;
        QTest::newRow("bottom layer down")
            << u"spatial_move_layer"_s << QVariantMap { { u"layerId"_s, u"@countries"_s }, { u"direction"_s, u"down"_s } }
            << u"layer_order_boundary"_s;
        // The source file is a real one, so the answer can only be about the destination.
        QTest::newRow("reprojection into a missing folder")
            << u"spatial_reproject_file"_s
            << QVariantMap { { u"path"_s, u"@countriesFile"_s }, { u"destination"_s, u"@intoMissingFolder"_s },
                   { u"format"_s, u"gpkg"_s }, { u"targetCrs"_s, u"EPSG:4326"_s } }
            << u"保存目录不存在。"_s;
        // comp.shp itself is free. A Shapefile consists of several files of one base name, and the
        // conversion would have to write comp.dbf, which is already there.
        QTest::newRow("reprojection onto a Shapefile name whose table exists")
            << u"spatial_reproject_file"_s
            << QVariantMap { { u"path"_s, u"@countriesFile"_s }, { u"destination"_s, u"@besideItsTable"_s },
                   { u"format"_s, u"shp"_s }, { u"targetCrs"_s, u"EPSG:4326"_s } }
            << u"同名文件或 SHP 配套文件已存在，请选择新的文件名。"_s;
        // A file that names no coordinate system, converted without the
        // model naming one: the job could only fail, with this sentence.
        QTest::newRow("reprojection of a file without a coordinate system")
            << u"spatial_reproject_file"_s
            << QVariantMap { { u"path"_s, u"@columbusFile"_s }, { u"destination"_s, u"@columbusOut"_s },
                   { u"format"_s, u"gpkg"_s }, { u"targetCrs"_s, u"EPSG:3857"_s } }
            << u"图层“columbus”没有源坐标系，请指定原文件的坐标系后重试。"_s;
        // Systems that place the data nowhere are none either.
        for (const char *kind : { "undefined geographic", "undefined cartesian", "local" }) {
            // The kind goes into the token after the colon, and computed writes a Columbus file
            // with that kind of system into a folder of its own.
            QTest::addRow("reprojection of a file placed nowhere (%s)", kind)
                << u"spatial_reproject_file"_s
                << QVariantMap { { u"path"_s, u"@nowhere:"_s + QLatin1String(kind) },
                       { u"destination"_s, u"@columbusOut"_s }, { u"format"_s, u"gpkg"_s },
                       { u"targetCrs"_s, u"EPSG:3857"_s } }
                << u"图层“columbus”没有源坐标系，请指定原文件的坐标系后重试。"_s;
        }
        // The same checks on a layer held in memory.
        QTest::newRow("text into a number column in memory")
            << u"spatial_fill_attribute"_s
            << QVariantMap { { u"layerId"_s, u"@cities"_s }, { u"key"_s, u"attr:rank"_s }, { u"value"_s, u"abc"_s } }
            << u"invalid_field_value"_s;
        // Row 243 is the last one, so the end 244 is one too many even though the start 240
        // exists.
        QTest::newRow("range past the last of 243 cities")
            << u"spatial_fill_attribute_range"_s
            << QVariantMap { { u"layerId"_s, u"@cities"_s }, { u"key"_s, u"attr:rank"_s }, { u"start"_s, 240 },
                   { u"end"_s, 244 }, { u"value"_s, 1 } }
            << u"invalid_attribute_range"_s;
        // The arguments are fine. refusals recognises this expected error and sends a revision
        // that does not match the document's.
        QTest::newRow("stale revision") << u"spatial_create_group"_s << QVariantMap { { u"name"_s, u"x"_s } }
                                        << u"revision_conflict"_s;
    }
    void refusals()
    {
        QFETCH(QString, tool);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        // Looks at the tokens before they are resolved, so that a missing example file is reported
        // as such and not as a wrong refusal.
        if (arguments.value(u"path"_s) == u"@columbusFile"_s
            || arguments.value(u"path"_s).toString().startsWith(u"@nowhere:"_s))
            QVERIFY2(QFileInfo::exists(columbusFile()), "python3-libpysal (tools/packages/aitools.txt) is missing");
        // The imported layer's group went in the confirmed rows: a fresh copy.
        if (arguments.value(u"layerId"_s) == u"@countries"_s && !tools->lookupNode(p.countries))
            reopen();
        // Read after a possible reopen, because a new document has its own revision.
        const quint64 revision = tools->revision();
        const QByteArray before = digest(*tools);
        // For the revision_conflict row a document at revision 40 is sent 45. The other rows send
        // -1, which expects no particular revision.
        const qlonglong expected = error == u"revision_conflict"_s ? qlonglong(revision) + 5 : -1;
        QVariantMap answer = tools->aiExecuteTool(tool, resolve(arguments), false, expected);
        // A refusal has exactly four entries, so anything belonging to a card that slips into it
        // fails here. Raise the number when the answer gains an entry on purpose.
        QCOMPARE(answer.size(), 4);
        QCOMPARE(answer.value(u"tool"_s).toString(), tool);
        if (error == u"?"_s)
            QVERIFY(!answer.value(u"error"_s).toString().isEmpty()); // the conversion check's own sentence
        else
            QCOMPARE(answer.value(u"error"_s).toString(), error);
        // The same checks run on the confirmed call.
        if (expected < 0)
            answer = tools->aiExecuteTool(tool, resolve(arguments), true, qlonglong(revision));
        // For the rows that were sent a second time this looks at the confirmed call. Only the
        // success flag is checked, not which error it gives.
        QVERIFY(!answer.value(u"ok"_s).toBool());
        // Neither call may have counted as a change, even one that leaves the content as it was.
        QCOMPARE(tools->revision(), revision);
        QCOMPARE(digest(*tools), before);
    }

    // The card of a bulk write says what it writes where: the field, the
    // value or generator, the rows or the condition, how many rows when that
    // is known before the write, and that the fills cannot be undone.
    void bulkWriteCards_data()
    {
        // The lines are those of the card after its first, which names the target. They may
        // contain "@row3", "@row7" or "@count:" with an SQL condition; the test replaces these
        // with what the data really hold.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QVariantMap>("arguments");
        // How many cities, from the first on, are selected before the card is made; 0 clears the
        // selection.
        QTest::addColumn<int>("selectCities");
        QTest::addColumn<QStringList>("lines");
        const QVariantMap countriesName { { u"layerId"_s, u"@countries"_s }, { u"key"_s, u"attr:name"_s } };
        const QVariantMap citiesRank { { u"layerId"_s, u"@cities"_s }, { u"key"_s, u"attr:rank"_s } };
        // A fill reaches the whole layer, so the number on the card is that of all 98 countries.
        QTest::newRow("fill an imported layer")
            << u"spatial_fill_attribute"_s << with(countriesName, { { u"value"_s, u"FILLED"_s } }) << 0
            << QStringList { u"字段：name"_s, u"值：FILLED"_s, u"将写入 98 行，当前不支持撤销。"_s };
        // The rows of a range are counted in the layer's own order, whatever
        // order the table shows: the card says so and names the first and
        // the last feature it writes.
        QTest::newRow("fill a range")
            << u"spatial_fill_attribute_range"_s
            << with(countriesName, { { u"start"_s, 3 }, { u"end"_s, 7 }, { u"value"_s, u"X"_s } }) << 0
            << QStringList { u"字段：name"_s, u"值：X"_s,
                   u"范围：按原始顺序（不受表格筛选和排序影响）第 3 至 7 行，从@row3到@row7"_s,
                   u"将写入 5 行，当前不支持撤销。"_s };
        // An imported layer's matches are counted as the condition query
        // counts them.
        QTest::newRow("fill where on an imported layer")
            << u"spatial_fill_attribute_where"_s
            << with(countriesName, { { u"expression"_s, u"[continent] = 'Asia'"_s }, { u"value"_s, u"亚洲"_s } }) << 0
            << QStringList { u"字段：name"_s, u"值：亚洲"_s, u"条件：[continent] = 'Asia'"_s,
                   u"将写入 @count:continent = 'Asia' 行，当前不支持撤销。"_s };
        // The condition decides which rows a write that cannot be undone
        // reaches: the card shows all of it, however long, for the card to
        // wrap.
        QTest::newRow("fill where with a long condition")
            << u"spatial_fill_attribute_where"_s
            << with(countriesName,
                   { { u"expression"_s,
                         u"[continent] = 'Africa' AND [pop_est] > 10000000 AND [gdp_md_est] < 200000 "
                         u"AND [name] <> 'Nigeria'"_s },
                       { u"value"_s, u"非洲"_s } })
            << 0
            << QStringList { u"字段：name"_s, u"值：非洲"_s,
                   u"条件：[continent] = 'Africa' AND [pop_est] > 10000000 AND [gdp_md_est] < 200000 AND [name] "
                   u"<> 'Nigeria'"_s,
                   u"将写入 @count:continent = 'Africa' AND pop_est > 10000000 AND gdp_md_est < 200000 AND name "
                   u"<> 'Nigeria' 行，当前不支持撤销。"_s };
        // The generator is told whole and in words.
        QTest::newRow("random values") << u"spatial_randomize_attribute"_s
                                       << QVariantMap { { u"layerId"_s, u"@countries"_s },
                                              { u"key"_s, u"attr:gdp_md_est"_s },
                                              { u"generator"_s,
                                                  QVariantMap { { u"type"_s, u"integer"_s }, { u"min"_s, 1 },
                                                      { u"max"_s, 100 }, { u"seed"_s, 7 } } } }
                                       << 0
                                       << QStringList { u"字段：gdp_md_est"_s,
                                              u"随机值：整数，最小值 1，最大值 100，随机种子 7"_s,
                                              u"将写入 98 行，当前不支持撤销。"_s };
        QTest::newRow("random texts") << u"spatial_randomize_attribute"_s
                                      << with(countriesName,
                                             { { u"generator"_s,
                                                 QVariantMap { { u"type"_s, u"string"_s }, { u"length"_s, 6 },
                                                     { u"prefix"_s, u"NE-"_s }, { u"seed"_s, 11 } } } })
                                      << 0
                                      << QStringList { u"字段：name"_s,
                                             u"随机值：文本，长度 6，前缀 NE-，随机种子 11"_s,
                                             u"将写入 98 行，当前不支持撤销。"_s };
        // Needs the original name of the city: the "replace" row above changes Tokyo, and it is
        // back because the project has been opened afresh since.
        QTest::newRow("fill where in memory")
            << u"spatial_fill_attribute_where"_s
            << with(citiesRank, { { u"expression"_s, u"[city] = 'Tokyo'"_s }, { u"value"_s, 2 } }) << 0
            << QStringList { u"字段：rank"_s, u"值：2"_s, u"条件：[city] = 'Tokyo'"_s,
                   u"将写入 1 行，当前不支持撤销。"_s };
        // A valid QVariant that holds a null pointer, which is also what Qt makes of a JSON null.
        // It stands for writing no value, as opposed to not naming one, and the card has to say so
        // in words.
        QTest::newRow("fill with no value")
            << u"spatial_fill_attribute"_s << with(citiesRank, { { u"value"_s, QVariant::fromValue(nullptr) } }) << 0
            << QStringList { u"字段：rank"_s, u"值：空值"_s, u"将写入 243 行，当前不支持撤销。"_s };
        // Assigning can be undone: the card does not say otherwise. The field
        // is named as the table names it.
        QTest::newRow("assign to the selected")
            << u"spatial_assign_attribute"_s << with(citiesRank, { { u"value"_s, 9 } }) << 2
            << QStringList { u"值：9"_s, u"将向当前图层已选要素批量写入字段 rank。共 2 个要素。"_s };
    }
    // Fills the placeholders of the expected lines from independent readings of the data, sets the
    // selection, asks for the card and compares its text line by line. Nothing is confirmed, so
    // the documents keep their content from row to row.
    void bulkWriteCards()
    {
        QFETCH(QString, tool);
        QFETCH(QVariantMap, arguments);
        QFETCH(int, selectCities);
        QFETCH(QStringList, lines);
        // A card says what undo steps it clears: these start with none.
        const QVariantMap history = tools->editState();
        if (!tools->lookupNode(p.countries) || history.value(u"undoCount"_s).toInt() != 0
            || history.value(u"redoCount"_s).toInt() != 0)
            reopen();
        // The rows the range writes, read as the assistant's table query
        // lists them without a filter or an order (name and ID columns); the
        // condition's count as ogrinfo counts it.
        for (QString &line : lines) {
            // The two row numbers that the data use; a range with other ends needs its numbers
            // added here.
            for (const int row : { 3, 7 }) {
                if (!line.contains(u"@row%1"_s.arg(row)))
                    continue;
                // The card counts rows from 1 and the query counts from 0, so row 3 is offset 2.
                QFuture<QVariantMap> page = tools->aiExecuteToolAsync(u"spatial_query_attributes"_s,
                    { { u"layerId"_s, p.countries }, { u"offset"_s, row - 1 }, { u"limit"_s, 1 } });
                // The answer arrives through the event loop, which this macro keeps running while
                // it waits.
                QTRY_VERIFY_WITH_TIMEOUT(page.isFinished(), 30000);
                const QVariantList items = page.result().value(u"items"_s).toList();
                QVERIFY2(items.size() == 1, compactJson(page.result()).constData());
                const QVariantMap cells = items.first().toMap().value(u"cells"_s).toMap();
                // Builds the text that the card uses for a feature: the name in quotation marks,
                // then the ID in brackets.
                line.replace(u"@row%1"_s.arg(row),
                    u"“%1”（ID %2）"_s.arg(
                        cells.value(u"attr:KVR_NAME"_s).toString(), cells.value(u"id"_s).toString()));
            }
            // "@count:" and an SQL condition up to " 行": the rows of the
            // countries file that meet it.
            if (const qsizetype at = line.indexOf(u"@count:"_s); at >= 0) {
                // The condition ends at the first " 行" after the placeholder, so it must not
                // contain that text itself.
                const qsizetype end = line.indexOf(u" 行"_s, at);
                QVERIFY(end > at);
                // "@count:" has 7 characters. From "将写入 @count:continent = 'Asia' 行" this takes
                // "continent = 'Asia'".
                const QString where = line.mid(at + 7, end - at - 7);
                const QByteArray out = runTool(u"ogrinfo"_s,
                    { u"-ro"_s, u"-q"_s, u"-dialect"_s, u"SQLite"_s, u"-sql"_s,
                        u"SELECT COUNT(*) AS n FROM countries WHERE "_s + where, folder.filePath(u"countries.shp"_s) });
                const qsizetype found = out.indexOf("n (Integer) = ");
                QVERIFY2(found >= 0, out.constData());
                const QString count = QString::fromLatin1(out.mid(found + 14).trimmed().split('\n').first());
                // A condition that nothing meets would make a weak example, so the data have to
                // match at least one country.
                QVERIFY2(count.toInt() > 0, qPrintable(where));
                // Only the placeholder and its condition are replaced; " 行" and the rest of the
                // sentence stay.
                line.replace(at, end - at, count);
            }
        }
        // With selectCities at 0 this is an empty list, and setting it clears what the row before
        // had selected.
        const QStringList cities = tools->lookupNode(p.cities)->children.mid(0, selectCities);
        QVERIFY(tools->executeCommand(u"spatial.selection.set"_s, { { u"ids"_s, cities } }).value(u"ok"_s).toBool());
        const QVariantMap card = tools->aiExecuteTool(tool, resolve(arguments));
        QVERIFY2(card.value(u"requiresConfirmation"_s).toBool(), qPrintable(card.value(u"error"_s).toString()));
        QStringList shown = card.value(u"summary"_s).toString().split(u'\n');
        const SpatialNode *layer = tools->lookupNode(resolve(arguments).value(u"layerId"_s).toString());
        // The first line is taken off and checked by itself, since it depends on the layer's name.
        // The remaining lines must then agree in number, order and wording.
        QCOMPARE(shown.takeFirst(), u"目标：%1"_s.arg(layer->name));
        QCOMPARE(shown, lines);
    }

    // A condition on a layer too large to count while the card is built is
    // counted in the background: the card says it is counting, then the
    // document sends the card's text with the number, built as a small
    // layer's card is, as ogrinfo counts the same condition. A card confirmed
    // before its count arrives is not rewritten.
    void largeLayerCardCounts()
    {
        // The texts below speak of exactly one undo step, so the history has to be empty before
        // the rename.
        reopen();
        // 6,000 points, every seventh of kind 'a'.
        const QString points = folder.filePath(u"points.gpkg"_s);
        // The numbers 0, 7, 14 and so on up to 5999 are of kind 'a', which makes 858 points;
        // ogrinfo is asked all the same, so that the expected number does not come from this code.
        writeManyPoints(points, 6000);
        const QString expected = ogrCount(points, u"SELECT COUNT(*) AS n FROM points WHERE kind = 'a'"_s);
        QVERIFY(!expected.isEmpty());
        // Loads the file as an imported layer; an empty id means that the load failed.
        const QString layerId = loadSource(*tools, points);
        QVERIFY(!layerId.isEmpty());
        // One step in the history: the counted card names the steps it clears
        // as any card does.
        QVERIFY(tools->executeCommand(u"spatial.node.rename"_s, { { u"id"_s, layerId }, { u"name"_s, u"点"_s } })
                    .value(u"ok"_s)
                    .toBool());
        const QVariantMap fill { { u"layerId"_s, layerId }, { u"key"_s, u"attr:name"_s },
            { u"expression"_s, u"[kind] = 'a'"_s }, { u"value"_s, u"A"_s } };
        const QVariantMap card = tools->aiExecuteTool(u"spatial_fill_attribute_where"_s, fill);
        QVERIFY2(card.value(u"requiresConfirmation"_s).toBool(), qPrintable(card.value(u"error"_s).toString()));
        const QString summary = card.value(u"summary"_s).toString();
        // While the count is running the line speaks of the matching rows without a number. The
        // warning about the history is already there, since it does not depend on the count.
        QCOMPARE(summary.section(u'\n', -1),
            u"将写入符合条件的行（正在统计行数…），当前不支持撤销，并会清空此前的 1 步撤销记录。"_s);
        // The count ends on this thread's event loop, which has not run yet.
        QSignalSpy counted(tools.get(), SIGNAL(aiToolCardSummaryChanged(QString, QString)));
        // The signal is given as text, so a changed signature is not noticed when compiling; the
        // spy would merely be invalid.
        QVERIFY(counted.isValid());
        // The token ties the text that comes later to this card, so that it cannot be taken for
        // the text of another one.
        const QString token = card.value(u"summaryToken"_s).toString();
        QVERIFY(!token.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(counted.size(), 1, 60000);
        QCOMPARE(counted.first().at(0).toString(), token);
        const QString full = counted.first().at(1).toString();
        // Everything but the last line must be the same as on the first card.
        QCOMPARE(full.section(u'\n', 0, -2), summary.section(u'\n', 0, -2));
        QCOMPARE(
            full.section(u'\n', -1), u"将写入 %1 行，当前不支持撤销，并会清空此前的 1 步撤销记录。"_s.arg(expected));

        // Confirmed at once: the count that ends after the write is dropped.
        counted.clear();
        // The same call gets a new card with a token of its own, and its count starts again.
        const QVariantMap again = tools->aiExecuteTool(u"spatial_fill_attribute_where"_s, fill);
        const QString dropped = again.value(u"summaryToken"_s).toString();
        QVERIFY(!dropped.isEmpty());
        // Follows the card without returning to the event loop, so the count cannot have been
        // delivered before the confirmation.
        const QVariantMap written = tools->aiExecuteTool(
            u"spatial_fill_attribute_where"_s, fill, true, again.value(u"revision"_s).toLongLong());
        QVERIFY2(written.value(u"ok"_s).toBool(), qPrintable(written.value(u"error"_s).toString()));
        // Writing to an imported layer goes on as a job after the command has answered. The next
        // card must wait until that is over.
        QTRY_VERIFY_WITH_TIMEOUT(!tools->attributeWriteJob().value(u"busy"_s).toBool(), 60000);
        // A later card's count is sent after the dropped one ended: the pool
        // is idle before it starts, and answers reach the document in order.
        sourceThreadPool()->waitForDone();
        // The write changed the names and not the kinds, so the same condition still matches the
        // same number of points.
        const QVariantMap later = tools->aiExecuteTool(u"spatial_fill_attribute_where"_s, fill);
        const QString laterToken = later.value(u"summaryToken"_s).toString();
        QVERIFY(!laterToken.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!counted.isEmpty(), 60000);
        // Had the dropped count been sent after all, it would have arrived before this one, and
        // there would be two signals or the wrong token.
        QCOMPARE(counted.size(), 1);
        QCOMPARE(counted.first().at(0).toString(), laterToken);
        // Compares only the number: the write has changed the history, so the rest of the line may
        // read differently from the first card.
        QVERIFY(counted.first().at(1).toString().contains(u"将写入 %1 行"_s.arg(expected)));
    }

    // A change that clears the undo history says so on its card, with the
    // steps it clears, where there are any; one that enters the history does
    // not. What the card says holds once it ran.
    void cardsTellLostHistory()
    {
        // The first card has to be made with an empty history, to show the line without any
        // warning about lost steps.
        reopen();
        const QVariantMap fill { { u"layerId"_s, p.cities }, { u"key"_s, u"attr:rank"_s }, { u"value"_s, 3 } };
        QCOMPARE(
            tools->aiExecuteTool(u"spatial_fill_attribute"_s, fill).value(u"summary"_s).toString().section(u'\n', -1),
            u"将写入 243 行，当前不支持撤销。"_s);
        // Three different names give three undo steps. Taking one back leaves two to undo and one
        // to redo, so the card has to report both numbers.
        for (const QString &name : { u"城市甲"_s, u"城市乙"_s, u"城市丙"_s }) {
            QVERIFY(tools->executeCommand(u"spatial.node.rename"_s, { { u"id"_s, p.cities }, { u"name"_s, name } })
                        .value(u"ok"_s)
                        .toBool());
        }
        QVERIFY(tools->executeCommand(u"spatial.history.undo"_s, {}).value(u"ok"_s).toBool());
        QCOMPARE(tools->editState().value(u"undoCount"_s).toInt(), 2);
        QCOMPARE(tools->editState().value(u"redoCount"_s).toInt(), 1);
        // Only asks for the card; it is confirmed at the end of the test, after two other cards
        // have been requested.
        const QVariantMap card = tools->aiExecuteTool(u"spatial_fill_attribute"_s, fill);
        QCOMPARE(card.value(u"summary"_s).toString().section(u'\n', -1),
            u"将写入 243 行，当前不支持撤销，并会清空此前的 2 步撤销记录和 1 步重做记录。"_s);
        // This deletion is never confirmed, so the layer is still there for its features to be
        // counted.
        QCOMPARE(tools->aiExecuteTool(u"spatial_delete_layer"_s, { { u"layerId"_s, p.roads } })
                     .value(u"summary"_s)
                     .toString()
                     .section(u'\n', -1),
            u"将删除此图层及 %1 个要素，当前不支持撤销，并会清空此前的 2 步撤销记录和 1 步重做记录。"_s.arg(
                tools->lookupNode(p.roads)->children.size()));
        // Renaming enters the history: its card has nothing to warn of.
        QVERIFY(!tools->aiExecuteTool(u"spatial_rename_node"_s, { { u"id"_s, p.cities }, { u"name"_s, u"城市丁"_s } })
                     .value(u"summary"_s)
                     .toString()
                     .contains(u"撤销"_s));
        // The cards requested in between changed nothing, so the revision on this one is still
        // current.
        const QVariantMap result
            = tools->aiExecuteTool(u"spatial_fill_attribute"_s, fill, true, card.value(u"revision"_s).toLongLong());
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(result.value(u"error"_s).toString()));
        // Both numbers are zero now, as the card had announced.
        QCOMPARE(tools->editState().value(u"undoCount"_s).toInt(), 0);
        QCOMPARE(tools->editState().value(u"redoCount"_s).toInt(), 0);
    }

    // What the card of a fill on an imported layer says holds: once it ran,
    // an earlier change can no longer be undone.
    void importedFillLeavesHistory()
    {
        if (!tools->lookupNode(p.countries))
            reopen();
        // Gives the history one step to lose. The card below names exactly 1, so no other step may
        // be left over when this test begins.
        QVERIFY(tools->executeCommand(u"spatial.node.rename"_s, { { u"id"_s, p.cities }, { u"name"_s, u"城市甲"_s } })
                    .value(u"ok"_s)
                    .toBool());
        QVERIFY(tools->editState().value(u"undo"_s).toBool());
        const QVariantMap arguments { { u"layerId"_s, p.countries }, { u"key"_s, u"attr:name"_s },
            { u"value"_s, u"FILLED"_s } };
        const QVariantMap card = tools->aiExecuteTool(u"spatial_fill_attribute"_s, arguments);
        QCOMPARE(card.value(u"summary"_s).toString().section(u'\n', -1),
            u"将写入 98 行，当前不支持撤销，并会清空此前的 1 步撤销记录。"_s);
        const QVariantMap result = tools->aiExecuteTool(
            u"spatial_fill_attribute"_s, arguments, true, card.value(u"revision"_s).toLongLong());
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(result.value(u"error"_s).toString()));
        // The command answers with a job id inside its value, because the fill of an imported
        // layer runs in the background.
        const QVariantMap job = waitForSourceJob(*tools, result.value(u"value"_s).toMap().value(u"jobId"_s).toString());
        QVERIFY2(job.value(u"error"_s).toString().isEmpty(), qPrintable(job.value(u"error"_s).toString()));
        // Checked only after the job has ended without an error, so the statement covers the
        // finished write and not just its start.
        QVERIFY(!tools->editState().value(u"undo"_s).toBool());
    }

    // The conversion's paths from the model are checked before the card, the
    // card names them whole as local files (it wraps them: the paths are
    // what the user confirms a write to), and the confirmed job writes the
    // file that ogrinfo reads back.
    void reprojectFile()
    {
        const QString source = folder.filePath(u"countries.shp"_s);
        // A long path with blanks and Chinese characters, to show that the card neither cuts it
        // nor encodes it.
        const QString into = folder.filePath(u"转换结果 Web Mercator/第二季度 countries of Africa and Asia"_s);
        // The folder has to exist beforehand, since a missing one is refused before the card.
        QVERIFY(QDir().mkpath(into));
        const QString destination = into + u"/converted countries of Africa and Asia.geojson"_s;
        // The source is given as a file URL and the destination as a plain path. The card has to
        // show both as local paths.
        const QVariantMap arguments { { u"path"_s, QUrl::fromLocalFile(source).toString() },
            { u"destination"_s, destination }, { u"format"_s, u"geojson"_s }, { u"targetCrs"_s, u"EPSG:4326"_s } };
        const QVariantMap card = tools->aiExecuteTool(u"spatial_reproject_file"_s, arguments);
        QVERIFY2(card.value(u"requiresConfirmation"_s).toBool(), qPrintable(card.value(u"error"_s).toString()));
        const QStringList lines = card.value(u"summary"_s).toString().split(u'\n');
        // Source, target system, destination and the closing remark, one line for each.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), u"源文件："_s + source);
        QCOMPARE(lines.at(1), u"目标坐标系：EPSG:4326"_s);
        QCOMPARE(lines.at(2), u"另存为："_s + destination);
        QCOMPARE(lines.at(3), u"转换成功后发布新文件，保留源文件和当前工程。"_s);
        QCOMPARE(card.value(u"execution"_s).toString(), u"confirmed_command"_s);
        // The arguments are copied, so that the original call stays exactly as its card knows it.
        QVariantMap relative = arguments;
        relative.insert(u"destination"_s, u"converted.geojson"_s);
        const QString refusal
            = tools->aiExecuteTool(u"spatial_reproject_file"_s, relative).value(u"error"_s).toString();
        // confirmation_required is an error text too, so an error that is merely not empty would
        // not prove a refusal.
        QVERIFY(!refusal.isEmpty() && refusal != u"confirmation_required"_s);
        // A named pipe in the source's place gets no card: reading it would
        // wait for a writer for ever.
        QVariantMap piped = arguments;
        piped.insert(u"path"_s, folder.filePath(u"pipe.geojson"_s));
        // Creates the pipe; the check has to recognise it from its file type, without opening it
        // for reading.
        QVERIFY(tessary::test::makeNonRegularFile(piped.value(u"path"_s).toString(), u"fifo"_s));
        QCOMPARE(tools->aiExecuteTool(u"spatial_reproject_file"_s, piped).value(u"error"_s).toString(),
            u"源文件不是普通文件（如文件夹、命名管道或设备），请选择矢量文件。"_s);
        // A file without a coordinate system gets its card once the model
        // names the system the file is in.
        QVERIFY2(QFileInfo::exists(columbusFile()), "python3-libpysal (tools/packages/aitools.txt) is missing");
        // The same file and target system are refused in refusals; naming the source system is
        // what makes the difference. This conversion is not confirmed, so c.gpkg is not written by
        // it.
        const QVariantMap named { { u"path"_s, columbusFile() }, { u"destination"_s, folder.filePath(u"c.gpkg"_s) },
            { u"format"_s, u"gpkg"_s }, { u"targetCrs"_s, u"EPSG:3857"_s }, { u"sourceCrs"_s, u"EPSG:4326"_s } };
        const QVariantMap namedCard = tools->aiExecuteTool(u"spatial_reproject_file"_s, named);
        QVERIFY2(
            namedCard.value(u"requiresConfirmation"_s).toBool(), qPrintable(namedCard.value(u"error"_s).toString()));

        // Confirms the first card of this test. The calls in between changed nothing, so its
        // revision still holds, and the path is sent as the same URL again.
        const QVariantMap result = tools->aiExecuteTool(
            u"spatial_reproject_file"_s, arguments, true, card.value(u"revision"_s).toLongLong());
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(result.value(u"error"_s).toString()));
        // The command answers before the file is finished; ogrinfo may read it only once the job
        // has ended.
        const QVariantMap job = waitForSourceJob(*tools, result.value(u"value"_s).toMap().value(u"jobId"_s).toString());
        QVERIFY2(job.value(u"error"_s).toString().isEmpty(), qPrintable(job.value(u"error"_s).toString()));
        const QByteArray info = runTool(u"ogrinfo"_s, { u"-so"_s, u"-al"_s, destination });
        // The converted file must hold all 98 countries of the source.
        QVERIFY2(info.contains("Feature Count: 98"), info.constData());
    }

    // A confirmed call needs the card of the very same call.
    void cardBoundToItsCall()
    {
        const qlonglong revision = qlonglong(tools->revision());
        const QVariantMap arguments { { u"name"_s, u"甲"_s } };
        // No card was requested for this name yet, so even a confirmation with the right revision
        // is refused.
        QCOMPARE(
            tools->aiExecuteTool(u"spatial_create_group"_s, arguments, true, revision).value(u"error"_s).toString(),
            u"confirmation_not_found"_s);
        // The answer is not needed; the call is made so that a card for 甲 is on record.
        tools->aiExecuteTool(u"spatial_create_group"_s, arguments);
        // The card on record is for another name, and the arguments are part of what has to agree.
        // The card for 甲 outlives this attempt, since the next call uses it.
        QCOMPARE(tools->aiExecuteTool(u"spatial_create_group"_s, { { u"name"_s, u"乙"_s } }, true, revision)
                     .value(u"error"_s)
                     .toString(),
            u"confirmation_not_found"_s);
        // The dotted name is the same tool.
        QVERIFY(tools->aiExecuteTool(u"spatial.create_group"_s, arguments, true, revision).value(u"ok"_s).toBool());
        // Only the last 64 cards are kept.
        const qlonglong current = qlonglong(tools->revision());
        // Requests 65 cards, 组0 to 组64. That is one more than are kept, so 组0 has to go and 组1 is
        // the oldest one left.
        for (int i = 0; i < 65; ++i)
            tools->aiExecuteTool(u"spatial_create_group"_s, { { u"name"_s, u"组%1"_s.arg(i) } });
        QCOMPARE(tools->aiExecuteTool(u"spatial_create_group"_s, { { u"name"_s, u"组0"_s } }, true, current)
                     .value(u"error"_s)
                     .toString(),
            u"confirmation_not_found"_s);
        // Shows the limit from the other side: the card next to the dropped one still works.
        QVERIFY(tools->aiExecuteTool(u"spatial_create_group"_s, { { u"name"_s, u"组1"_s } }, true, current)
                    .value(u"ok"_s)
                    .toBool());
        // Cards of an older revision are dropped.
        tools->aiExecuteTool(u"spatial_create_group"_s, { { u"name"_s, u"丙"_s } });
        // Any change made outside the card raises the revision, which makes the card for 丙
        // outdated.
        QVERIFY(tools->executeCommand(u"spatial.group.create"_s, { { u"name"_s, u"丁"_s } }).value(u"ok"_s).toBool());
        const qlonglong now = qlonglong(tools->revision());
        // The current revision is sent, so the refusal is not a revision conflict: the card itself
        // is gone.
        QCOMPARE(tools->aiExecuteTool(u"spatial_create_group"_s, { { u"name"_s, u"丙"_s } }, true, now)
                     .value(u"error"_s)
                     .toString(),
            u"confirmation_not_found"_s);
    }
};

// Runs the private slots in the order of their declaration. The class is declared in this source
// file, so the code that moc generates for it has to be included below.
QTEST_MAIN(AiChangingToolsTest)
#include "tst_aichangingtools.moc"
