#include "programshell.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;
using tessary::spatial::SpatialDocument;
using namespace Qt::StringLiterals;

// The intents whose routes go through the program's editors, played in the
// real shell: the attribute template and business managers, the business
// dialog of a layer and of a feature, the attribute table's field editor and
// template picker, the label settings and the layer dialog.
class TestAiAutomationEditors : public AutomationShell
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
    void editorIntents();
};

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
void TestAiAutomationEditors::editorIntents()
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
        const bool settled = QTest::qWaitFor([&] { return !doc->sourceJob().value(u"busy"_s).toBool(); }, 30000);
        disconnect(recording);
        const QString label = QString::fromLatin1(entry.name) + u": "_s + toolArguments(result) + u" ran "_s
            + commands.join(u',') + u" last step "_s + overlay()->property("lastStep").toString();
        if (!settled || !result.value(u"ok"_s).toBool() || commands != QStringList { entry.command } || !entry.effect()) {
            qWarning("%s", qPrintable(label));
            failures.append(QString::fromLatin1(entry.name));
        }
        QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
        closePopups();
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u", "_s)));
}

QTEST_MAIN(TestAiAutomationEditors)
#include "tst_aiautomationeditors.moc"
