#include "programshell.h"
#include "spatial/aitools/uiactioncatalog.h"

#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;
using tessary::spatial::SpatialDocument;
using namespace Qt::StringLiterals;

// The control routes of the automation overlay in the real shell: the
// layer tree's intents, intents filled into the program's dialogs from
// their editors' plans, an attribute condition query and a cell edit on
// Natural Earth's countries, and every entry of the UI action catalogue.
class TestAiAutomationRoutes : public AutomationShell
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        openShell();
        // Shorter pointer moves: these cases are about the routes.
        if (!QTest::currentTestFailed())
            overlay()->setProperty("moveDuration", 40);
    }
    void cleanupTestCase() { closeShell(); }
    void treeIntents();
    void dialogIntents();
    void editorIntents();
    void attributeQueryOnNaturalEarth();
    void everyViewAction();
};

// The layer tree's intents, each confirmed and played through the tree, its
// menus and dialogs: exactly the confirmed command runs, with the effect
// the direct command has.
void TestAiAutomationRoutes::treeIntents()
{
    SpatialDocument *doc = document();
    const QString first = addLayer(u"树甲"_s, u"line"_s);
    const QString group = m_group;
    const QString second = doc->createLayer(group, u"树乙"_s, u"line"_s);
    doc->selectNode(first);
    const auto order = [&] {
        QStringList ids;
        const QVariantMap listed = doc->aiExecuteTool(u"spatial_list_layers"_s, { { u"groupId"_s, group } });
        for (const QVariant &layer : listed.value(u"items"_s).toList())
            ids.append(layer.toMap().value(u"id"_s).toString());
        return ids;
    };
    struct Case
    {
        QString tool;
        QVariantMap arguments;
        QString command; // empty: nothing may run
        std::function<bool()> effect;
    };
    const QList<Case> cases {
        { u"spatial_create_group"_s, { { u"name"_s, u"新分组"_s } }, u"spatial.group.create"_s,
            [&] { return doc->aiExecuteTool(u"spatial_list_groups"_s, {}).value(u"total"_s).toInt() >= 1; } },
        { u"spatial_select_node"_s, { { u"id"_s, second } }, u"spatial.tree.select"_s,
            [&] { return doc->activeLayerSummary().toMap().value(u"id"_s).toString() == second; } },
        { u"spatial_set_visibility"_s, { { u"id"_s, first }, { u"visible"_s, false } }, u"spatial.node.setVisible"_s,
            [&] { return doc->nodeSummary(first).value(u"checkState"_s).toInt() == 0; } },
        { u"spatial_set_visibility"_s, { { u"id"_s, first }, { u"visible"_s, false } }, QString(),
            [&] { return doc->nodeSummary(first).value(u"checkState"_s).toInt() == 0; } },
        { u"spatial_move_layer"_s, { { u"layerId"_s, second }, { u"direction"_s, u"up"_s } },
            u"spatial.layer.move"_s, [&] { return true; } },
        { u"spatial_delete_layer"_s, { { u"layerId"_s, second } }, u"spatial.layer.delete"_s,
            [&] { return doc->nodeSummary(second).isEmpty(); } },
        { u"spatial_delete_group"_s, { { u"id"_s, group } }, u"spatial.group.delete"_s,
            [&] { return doc->nodeSummary(group).isEmpty() && doc->nodeSummary(first).isEmpty(); } },
    };
    for (const Case &entry : cases) {
        QStringList commands;
        QMetaObject::Connection recording = connect(doc, &SpatialDocument::commandCompleted, this,
            [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
        const QStringList before = order();
        const QVariantMap result = runTool(entry.tool, entry.arguments, true);
        disconnect(recording);
        const QString label = entry.tool + u" "_s + toolArguments(result);
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(label));
        if (entry.command.isEmpty()) {
            QVERIFY2(result.value(u"unchanged"_s).toBool(), qPrintable(label));
            QVERIFY2(commands.isEmpty(), qPrintable(commands.join(u',')));
        } else {
            QVERIFY2(commands == QStringList { entry.command }, qPrintable(label + commands.join(u',')));
        }
        QVERIFY2(entry.effect(), qPrintable(label));
        if (entry.tool == u"spatial_move_layer"_s)
            QVERIFY2(order() != before && order().size() == 2, qPrintable(order().join(u',')));
        QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
        closePopups();
    }
}

// Intents played in the program's dialogs: the style settings filled from
// the editor's plan, the template and business managers' categories, a
// cell of the attribute table.
void TestAiAutomationRoutes::dialogIntents()
{
    SpatialDocument *doc = document();
    const QString layer = addLayer(u"对话框"_s, u"polygon"_s);
    const QString feature = doc->addFeature(layer, u"polygon"_s,
        QVariantList { QVariantList { 116.0, 39.0 }, QVariantList { 117.0, 39.0 }, QVariantList { 116.5, 40.0 } },
        QString());
    doc->selectNode(layer);
    const QVariantMap symbols = doc->aiExecuteTool(u"spatial_list_symbols"_s, { { u"geometry"_s, u"polygon"_s } });
    const QString symbol = symbols.value(u"items"_s).toList().value(0).toMap().value(u"id"_s).toString();
    QVERIFY(!symbol.isEmpty());
    struct Case
    {
        QString tool;
        QVariantMap arguments;
        QString command; // as the dialog issues it
    };
    const QList<Case> cases {
        { u"spatial_set_layer_style"_s, { { u"layerId"_s, layer }, { u"symbolId"_s, symbol } }, u"spatial.node.style"_s },
        { u"spatial_set_style"_s, { { u"id"_s, feature }, { u"inherit"_s, false }, { u"symbolId"_s, symbol } },
            u"spatial.node.style"_s },
        { u"spatial_save_attribute_template_category"_s, { { u"name"_s, u"道路类"_s } },
            u"spatial.attributeTemplate.category.save"_s },
        { u"spatial_save_business_category"_s, { { u"name"_s, u"巡检类"_s } },
            u"spatial.business.table.category.save"_s },
    };
    for (const Case &entry : cases) {
        QStringList commands;
        QMetaObject::Connection recording = connect(doc, &SpatialDocument::commandCompleted, this,
            [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
        const quint64 before = doc->revision();
        const QVariantMap result = runTool(entry.tool, entry.arguments, true);
        disconnect(recording);
        const QString label = entry.tool + u" "_s + toolArguments(result);
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(label));
        QVERIFY2(commands == QStringList { entry.command }, qPrintable(label + commands.join(u',')));
        QCOMPARE(doc->revision(), before + 1);
        // The dialogs the intent opened are closed again.
        for (const char *name : { "styleSettings", "attributeTemplateManager", "businessDataManager",
                 "templateConfirmation" }) {
            QObject *popup = spatialMapPage(m_window)->findChild<QObject *>(QString::fromLatin1(name));
            QVERIFY2(!popup || !popup->property("visible").toBool(), name);
        }
        closePopups();
    }
    QCOMPARE(doc->nodeSummary(layer).value(u"symbol"_s).toMap().value(u"id"_s).toString(), symbol);
}

// A field definition as the tools take it.
static QVariantMap fieldDefinition(const QString &name, const QString &type, const QVariant &defaultValue = {})
{
    QVariantMap field { { u"name"_s, name }, { u"label"_s, name }, { u"type"_s, type } };
    if (type == u"String"_s)
        field.insert(u"length"_s, 50);
    if (defaultValue.isValid())
        field.insert(u"defaultValue"_s, defaultValue);
    return field;
}

// The intents whose routes go through the template and business managers,
// the business dialog, the attribute table's field editor and template
// picker, the label settings and the layer dialog: each confirmed on its
// card, played through the program's dialogs (which issue the command from
// their own drafts) and checked on the document afterwards. The cases run in
// order on one layer, each on what the one before left.
void TestAiAutomationRoutes::editorIntents()
{
    SpatialDocument *doc = document();
    const QString layer = addLayer(u"编辑层"_s, u"line"_s);
    const QString group = m_group;
    const QString empty = doc->createLayer(group, u"空层"_s, u"point"_s);
    const QString feature = doc->addFeature(layer, u"line"_s,
        QVariantList { QVariantList { 116.0, 39.0 }, QVariantList { 117.0, 39.5 } }, QString());
    QVERIFY(!feature.isEmpty());
    const auto run = [&](const QString &command, const QVariantMap &arguments) {
        const QVariantMap answer = doc->executeCommand(command, arguments);
        return answer.value(u"ok"_s).toBool() ? answer.value(u"value"_s) : QVariant();
    };
    QVERIFY(run(u"spatial.attributes.fields.apply"_s,
        { { u"layerId"_s, layer },
            { u"fieldDefinitions"_s,
                QVariantList { fieldDefinition(u"KVR_NAME"_s, u"String"_s),
                    fieldDefinition(u"lanes"_s, u"Integer64"_s) } } })
            .isValid());
    const QString roads = run(u"spatial.attributeTemplate.save"_s,
        { { u"name"_s, u"车道模板"_s }, { u"categoryId"_s, u"default"_s }, { u"geometry"_s, u"line"_s },
            { u"fieldDefinitions"_s,
                QVariantList { fieldDefinition(u"KVR_NAME"_s, u"String"_s), fieldDefinition(u"lanes"_s, u"Integer64"_s),
                    fieldDefinition(u"width"_s, u"Double"_s) } } })
                              .toString();
    const QString inspections = run(u"spatial.business.table.save"_s,
        { { u"name"_s, u"巡检表"_s }, { u"categoryId"_s, u"default"_s },
            { u"fieldDefinitions"_s,
                QVariantList { fieldDefinition(u"code"_s, u"String"_s), fieldDefinition(u"level"_s, u"Integer64"_s) } } })
                                    .toString();
    const QString oldTable = run(u"spatial.business.table.save"_s,
        { { u"name"_s, u"旧表"_s }, { u"categoryId"_s, u"default"_s },
            { u"fieldDefinitions"_s, QVariantList { fieldDefinition(u"code"_s, u"String"_s) } } })
                                 .toString();
    QVERIFY(!roads.isEmpty() && !inspections.isEmpty() && !oldTable.isEmpty());

    const auto templateNamed = [&](const QString &name, bool business) {
        const QVariantList items
            = doc->queryAttributeTemplates({ { u"search"_s, name } }, 0, 10, business).value(u"items"_s).toList();
        for (const QVariant &entry : items) {
            if (entry.toMap().value(u"name"_s).toString() == name)
                return entry.toMap().value(u"id"_s).toString();
        }
        return QString();
    };
    const auto fieldsOf = [&](const QString &id) {
        QVariantList fields;
        const QVariantMap answer
            = doc->aiExecuteTool(u"spatial_get_layer_fields"_s, { { u"layerId"_s, id }, { u"limit"_s, 100 } });
        for (const QVariant &field : answer.value(u"items"_s).toList()) {
            const QVariantMap map = field.toMap();
            fields.append(QVariantMap { { u"name"_s, map.value(u"name"_s) }, { u"type"_s, map.value(u"type"_s) } });
        }
        return fields;
    };
    const auto fieldNames = [&](const QString &id) {
        QStringList names;
        for (const QVariant &field : fieldsOf(id))
            names.append(field.toMap().value(u"name"_s).toString());
        names.sort();
        return names;
    };
    const auto records = [&] {
        QStringList codes;
        for (const QVariant &record : doc->queryBusinessRecords(feature, inspections).value(u"items"_s).toList())
            codes.append(record.toMap().value(u"values"_s).toMap().value(u"code"_s).toString());
        return codes;
    };
    const auto recordIds = [&] {
        QVariantList ids;
        for (const QVariant &record : doc->queryBusinessRecords(feature, inspections).value(u"items"_s).toList())
            ids.append(record.toMap().value(u"id"_s));
        return ids;
    };

    struct Case
    {
        const char *name;
        QString tool;
        std::function<QVariantMap()> arguments;
        // As the dialog issues it: the field editor saves one field as the
        // layer's whole field list, which the document takes as the same
        // change.
        QString command;
        std::function<bool()> effect;
    };
    const QList<Case> cases {
        { "new attribute template", u"spatial_save_attribute_template"_s,
            [] {
                return QVariantMap { { u"name"_s, u"新模板"_s }, { u"categoryId"_s, u"default"_s },
                    { u"geometry"_s, u"line"_s },
                    { u"fieldDefinitions"_s,
                        QVariantList { fieldDefinition(u"lanes"_s, u"Integer64"_s),
                            fieldDefinition(u"open"_s, u"Boolean"_s, u"1"_s) } } };
            },
            u"spatial.attributeTemplate.save"_s,
            [&] {
                const QVariantMap details = doc->attributeTemplateDetails(templateNamed(u"新模板"_s, false));
                const QVariantList fields = details.value(u"fieldDefinitions"_s).toList();
                return fields.size() == 2 && fields.at(1).toMap().value(u"name"_s).toString() == u"open"_s
                    && fields.at(1).toMap().value(u"defaultValue"_s).toBool();
            } },
        { "edited attribute template", u"spatial_save_attribute_template"_s,
            [&] {
                return QVariantMap { { u"id"_s, roads }, { u"name"_s, u"车道模板"_s }, { u"categoryId"_s, u"default"_s },
                    { u"geometry"_s, u"line"_s },
                    { u"fieldDefinitions"_s,
                        QVariantList { fieldDefinition(u"KVR_NAME"_s, u"String"_s),
                            fieldDefinition(u"lanes"_s, u"Integer64"_s) } } };
            },
            u"spatial.attributeTemplate.save"_s,
            [&] { return doc->attributeTemplateDetails(roads).value(u"fieldDefinitions"_s).toList().size() == 2; } },
        { "removed attribute template", u"spatial_remove_attribute_template"_s,
            [&] { return QVariantMap { { u"id"_s, templateNamed(u"新模板"_s, false) } }; },
            u"spatial.attributeTemplate.remove"_s, [&] { return templateNamed(u"新模板"_s, false).isEmpty(); } },
        { "new business table", u"spatial_save_business_table"_s,
            [] {
                return QVariantMap { { u"name"_s, u"新表"_s }, { u"categoryId"_s, u"default"_s },
                    { u"fieldDefinitions"_s,
                        QVariantList { fieldDefinition(u"code"_s, u"String"_s),
                            fieldDefinition(u"done"_s, u"Boolean"_s) } } };
            },
            u"spatial.business.table.save"_s,
            [&] {
                return doc->attributeTemplateDetails(templateNamed(u"新表"_s, true), true)
                           .value(u"fieldDefinitions"_s)
                           .toList()
                           .size()
                    == 2;
            } },
        { "removed business table", u"spatial_delete_business_table"_s,
            [&] { return QVariantMap { { u"id"_s, oldTable } }; }, u"spatial.business.table.remove"_s,
            [&] { return templateNamed(u"旧表"_s, true).isEmpty(); } },
        { "attached business table", u"spatial_attach_business_tables"_s,
            [&] { return QVariantMap { { u"layerId"_s, layer }, { u"tableIds"_s, QVariantList { inspections } } }; },
            u"spatial.business.attach"_s,
            [&] {
                const QVariantList tables = doc->businessTables(layer);
                return tables.size() == 1 && tables.first().toMap().value(u"id"_s).toString() == inspections;
            } },
        { "new business records", u"spatial_apply_business_records"_s,
            [&] {
                QVariantList wanted;
                for (const QString &code : { u"A1"_s, u"A2"_s, u"A3"_s })
                    wanted.append(QVariantMap { { u"values"_s, QVariantMap { { u"code"_s, code } } } });
                return QVariantMap { { u"featureId"_s, feature }, { u"tableId"_s, inspections }, { u"offset"_s, 0 },
                    { u"originalIds"_s, QVariantList() }, { u"records"_s, wanted } };
            },
            u"spatial.business.records.applyPage"_s,
            [&] { return records() == QStringList { u"A1"_s, u"A2"_s, u"A3"_s }; } },
        // One removed, one new at the top, one moved up: deletions first
        // from the bottom, then each wanted record from the top.
        { "reordered business records", u"spatial_apply_business_records"_s,
            [&] {
                const QVariantList ids = recordIds();
                return QVariantMap { { u"featureId"_s, feature }, { u"tableId"_s, inspections }, { u"offset"_s, 0 },
                    { u"originalIds"_s, ids },
                    { u"records"_s,
                        QVariantList { QVariantMap { { u"values"_s, QVariantMap { { u"code"_s, u"N0"_s } } } },
                            QVariantMap { { u"id"_s, ids.value(2) },
                                { u"values"_s, QVariantMap { { u"code"_s, u"C3"_s } } } },
                            QVariantMap { { u"id"_s, ids.value(0) }, { u"values"_s, QVariantMap() } } } } };
            },
            u"spatial.business.records.applyPage"_s,
            [&] { return records() == QStringList { u"N0"_s, u"C3"_s, u"A1"_s }; } },
        { "saved field", u"spatial_save_attribute_field"_s,
            [&] { return QVariantMap { { u"layerId"_s, layer }, { u"name"_s, u"pop"_s }, { u"type"_s, u"Integer64"_s } }; },
            u"spatial.attributes.fields.apply"_s,
            [&] { return fieldNames(layer) == QStringList { u"KVR_NAME"_s, u"lanes"_s, u"pop"_s }; } },
        { "removed field", u"spatial_remove_attribute_field"_s,
            [&] { return QVariantMap { { u"layerId"_s, layer }, { u"key"_s, u"attr:pop"_s } }; },
            u"spatial.attributes.fields.apply"_s,
            [&] { return fieldNames(layer) == QStringList { u"KVR_NAME"_s, u"lanes"_s }; } },
        { "applied fields", u"spatial_apply_attribute_fields"_s,
            [&] {
                QVariantList fields;
                for (const QVariant &field : fieldsOf(layer)) {
                    const QVariantMap map = field.toMap();
                    fields.append(fieldDefinition(map.value(u"name"_s).toString(), map.value(u"type"_s).toString()));
                }
                fields.append(fieldDefinition(u"height"_s, u"Double"_s));
                return QVariantMap { { u"layerId"_s, layer }, { u"fieldDefinitions"_s, fields } };
            },
            u"spatial.attributes.fields.apply"_s,
            [&] { return fieldNames(layer) == QStringList { u"KVR_NAME"_s, u"height"_s, u"lanes"_s }; } },
        { "replaced template", u"spatial_replace_attribute_template"_s,
            [&] { return QVariantMap { { u"layerId"_s, layer }, { u"templateId"_s, roads } }; },
            u"spatial.attributes.template.replace"_s,
            [&] { return fieldNames(layer) == QStringList { u"KVR_NAME"_s, u"lanes"_s }; } },
        { "labels on", u"spatial_set_labels"_s,
            [&] {
                QVariantMap settings = doc->layerLabelDetails(layer).value(u"settings"_s).toMap();
                settings.insert(u"enabled"_s, true);
                settings.insert(u"size"_s, 15);
                return QVariantMap { { u"layerId"_s, layer }, { u"settings"_s, settings } };
            },
            u"spatial.layer.labels"_s,
            [&] {
                const QVariantMap settings = doc->layerLabelDetails(layer).value(u"settings"_s).toMap();
                return settings.value(u"enabled"_s).toBool() && settings.value(u"size"_s).toInt() == 15;
            } },
        { "updated empty layer", u"spatial_update_layer"_s,
            [&] {
                return QVariantMap { { u"layerId"_s, empty }, { u"name"_s, u"面层"_s }, { u"type"_s, u"polygon"_s },
                    { u"groupId"_s, group },
                    { u"fieldDefinitions"_s, QVariantList { fieldDefinition(u"KVR_NAME"_s, u"String"_s) } } };
            },
            u"spatial.layer.update"_s,
            [&] {
                const QVariantMap node = doc->nodeSummary(empty);
                return node.value(u"name"_s).toString() == u"面层"_s
                    && node.value(u"geometryType"_s).toString() == u"polygon"_s
                    && fieldNames(empty) == QStringList { u"KVR_NAME"_s };
            } },
    };
    QStringList failures;
    for (const Case &entry : cases) {
        QStringList commands;
        QMetaObject::Connection recording = connect(doc, &SpatialDocument::commandCompleted, this,
            [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
        const QVariantMap arguments = entry.arguments();
        // The card the assistant would show; a refused one says why.
        const QVariantMap card = doc->aiExecuteTool(entry.tool, arguments);
        if (!card.value(u"requiresConfirmation"_s).toBool()) {
            disconnect(recording);
            qWarning("%s card: %s", entry.name, qPrintable(toolArguments(card)));
            failures.append(QString::fromLatin1(entry.name));
            continue;
        }
        const QVariantMap result = runTool(entry.tool, arguments, true);
        // A field job finishes after the intent's answer.
        QTest::qWaitFor([&] { return !doc->sourceJob().value(u"busy"_s).toBool(); }, 30000);
        disconnect(recording);
        const QString label = QString::fromLatin1(entry.name) + u": "_s + toolArguments(result) + u" ran "_s
            + commands.join(u',') + u" last step "_s + overlay()->property("lastStep").toString();
        if (!result.value(u"ok"_s).toBool() || commands != QStringList { entry.command } || !entry.effect()) {
            qWarning("%s", qPrintable(label));
            failures.append(QString::fromLatin1(entry.name));
        }
        QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
        closePopups();
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u", "_s)));
}

// The condition query of the attribute table, asked as a view action on
// Natural Earth's countries: the table is opened from the layer's menu, the
// condition typed and run, and the receipt counts what ogrinfo counts.
void TestAiAutomationRoutes::attributeQueryOnNaturalEarth()
{
    TempFolder data;
    const QString countries = data.filePath(u"countries.gpkg"_s);
    QCOMPARE(QProcess::execute(u"ogr2ogr"_s, { u"-f"_s, u"GPKG"_s, u"-nln"_s, u"countries"_s, u"-where"_s,
                                                 u"continent <> 'Antarctica'"_s, countries,
                                                 naturalEarthShapefile(u"naturalearth_lowres"_s) }),
        0);
    const QVariantMap load = document()->executeCommand(u"spatial.source.load"_s, { { u"path"_s, countries } });
    QVERIFY2(load.value(u"ok"_s).toBool(), qPrintable(load.value(u"error"_s).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(!document()->sourceJob().value(u"busy"_s).toBool()
            && !document()->sourceJob().value(u"layerIds"_s).toList().isEmpty(),
        30000);
    const QString layer = document()->sourceJob().value(u"layerIds"_s).toList().value(0).toString();
    QVERIFY(!layer.isEmpty());
    document()->selectNode(layer);
    QProcess ogrinfo;
    ogrinfo.start(u"ogrinfo"_s, { u"-ro"_s, u"-so"_s, u"-al"_s, u"-where"_s, u"continent = 'Africa'"_s, countries });
    QVERIFY(ogrinfo.waitForFinished(30000));
    const QString summary = QString::fromUtf8(ogrinfo.readAllStandardOutput());
    const QRegularExpressionMatch count = QRegularExpression(u"Feature Count: (\\d+)"_s).match(summary);
    QVERIFY(count.hasMatch());

    const QVariantMap result = runTool(u"spatial_ui_action"_s,
        { { u"action"_s, u"attribute_query"_s }, { u"id"_s, layer }, { u"expression"_s, u"[continent] = 'Africa'"_s } },
        false);
    QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
    QCOMPARE(result.value(u"filtered"_s).toInt(), count.captured(1).toInt());
    QCOMPARE(result.value(u"offset"_s).toInt(), 0);
    QCOMPARE(result.value(u"ignoreFieldCase"_s).toBool(), true);
    QCOMPARE(result.value(u"message"_s).toString(), u"已应用属性表条件，匹配 %1 条"_s.arg(count.captured(1)));
    QQuickItem *table = item(u"spatialAttributeTable"_s);
    QVERIFY(table && table->isVisible());
    QCOMPARE(table->property("layerId").toString(), layer);
    QObject *dialog = spatialMapPage(m_window)->findChild<QObject *>(u"attributeConditionDialog"_s);
    QVERIFY(!dialog || !dialog->property("visible").toBool());
    QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
    closePopups();

    // One cell of a shown row, edited through the table as the user would.
    const QString row
        = table->property("result").toMap().value(u"items"_s).toList().value(0).toMap().value(u"id"_s).toString();
    QVERIFY(!row.isEmpty());
    QStringList commands;
    QMetaObject::Connection recording = connect(document(), &SpatialDocument::commandCompleted, this,
        [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
    const QVariantMap cell = runTool(u"spatial_update_attribute_cells"_s,
        { { u"layerId"_s, layer },
            { u"updates"_s,
                QVariantList { QVariantMap { { u"id"_s, row }, { u"key"_s, u"attr:name"_s }, { u"value"_s, u"坦桑尼亚"_s } } } } },
        true);
    disconnect(recording);
    QVERIFY2(cell.value(u"ok"_s).toBool(), qPrintable(toolArguments(cell)));
    QCOMPARE(commands, QStringList { u"spatial.attributes.update"_s });
    const auto shownName = [&] {
        for (const QVariant &entry : table->property("result").toMap().value(u"items"_s).toList()) {
            if (entry.toMap().value(u"id"_s).toString() == row)
                return entry.toMap().value(u"cells"_s).toMap().value(u"attr:name"_s).toString();
        }
        return QString();
    };
    QTRY_COMPARE(shownName(), u"坦桑尼亚"_s);
    QCOMPARE(overlay()->property("lastStep").toString().section(u':', -1), u"accept"_s);
    // No cell is left in editing.
    QVERIFY(!table->property("editingCell").isValid() || table->property("editingCell").isNull()
        || table->property("editingCell").toMap().isEmpty());
    document()->executeCommand(u"spatial.history.undo"_s, {});
    QTRY_COMPARE(shownName(), u"Tanzania"_s);
}

// Every entry of the UI action catalogue played through the assistant with
// animation off, on a layer with a feature; each opened window is closed
// again before the next.
void TestAiAutomationRoutes::everyViewAction()
{
    const QString layer = addLayer(u"全部"_s, u"polygon"_s);
    document()->addFeature(layer, u"polygon"_s,
        QVariantList { QVariantList { 116.0, 39.0 }, QVariantList { 117.0, 39.0 }, QVariantList { 116.5, 40.0 } },
        QString());
    document()->selectNode(layer);
    assistant()->setProperty("simulateHumanOperations", false);
    QStringList outcomes;
    for (const QVariant &entry : tessary::spatial::uiActionCatalog()) {
        const QString action = entry.toMap().value(u"action"_s).toString();
        QVariantMap arguments { { u"action"_s, action } };
        const QVariantMap result = runTool(u"spatial_ui_action"_s, arguments, false);
        outcomes.append(action + u" "_s + (result.value(u"ok"_s).toBool() ? u"ok"_s
            : result.value(u"error"_s).toString() + u"/"_s + result.value(u"reason"_s).toString() + u"@"_s
                + result.value(u"uiTarget"_s).toString()));
        // Close whatever the action opened.
        closePopups();
        document()->selectNode(layer);
    }
    assistant()->setProperty("simulateHumanOperations", true);
    m_window->showNormal();
    // What may not be reached here, and why: the layer dialog is not part of
    // the page yet, a layer with features cannot be edited, the progress
    // button exists only while a load runs, and point and line tools do not
    // draw on a polygon layer.
    const QMap<QString, QString> refused {
        { u"edit_layer"_s, u"ui_control_disabled/@"_s },
        { u"source_progress"_s, u"ui_intent_unavailable/target_missing@spatialAction-source-progress"_s },
    };
    const QStringList otherTools { u"tool_point"_s, u"tool_text"_s, u"tool_line"_s, u"tool_corner_line"_s,
        u"tool_curve"_s, u"tool_bezier"_s, u"tool_nurbs"_s };
    QStringList unexpected;
    for (const QString &outcome : std::as_const(outcomes)) {
        const QString action = outcome.section(u' ', 0, 0);
        const QString answer = outcome.section(u' ', 1);
        QString expected = refused.value(action, u"ok"_s);
        if (otherTools.contains(action))
            expected = u"tool_unavailable/@"_s;
        if (action == u"create_layer"_s && answer != u"ok"_s)
            expected = u"ui_intent_unavailable/state_not_ready@createLayerDialog"_s;
        if (answer != expected)
            unexpected.append(outcome);
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u"; "_s)));
    QCOMPARE(outcomes.size(), 71);
    QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
}

QTEST_MAIN(TestAiAutomationRoutes)
#include "tst_aiautomationroutes.moc"
