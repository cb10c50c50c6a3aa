/*
 * Plays the assistant's editing intents through the program's own dialogs and checks the outcome
 * on the document. One test takes routes that should succeed, the other routes that must stop with
 * a given error code. Both work from a table of cases: the document is asked for the tool's card,
 * runTool sends the call through the mocked chat and clicks confirm, and the commands the document
 * completes meanwhile are compared with what the case expects. Both tests share one shell and one
 * document, so the second starts with the layers and templates the first has left.
 */
#include "programshell.h"

#include <QtQml/qqmlextensionplugin.h>

// The plugin is linked statically, so its class has to be named here; otherwise the linker may
// drop it and its QML types would not be registered.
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
    // The shell is opened once for both tests, so the document, the side panel and the overlay's
    // shortened move duration carry over from one to the next.
    void initTestCase() { openShellForRoutes(); }
    // Closing also checks for QML warnings, so one printed during either test is reported here and
    // not by the test that caused it.
    void cleanupTestCase() { closeShell(); }
    void editorIntents();
    void editorRefusals();
};

// Stands between the real assistant and the overlay and hands the overlay a
// changed context: how the page must answer a context that no longer agrees
// with what its dialogs list (the assistant's card checks the same things,
// so it never hands such a context itself). Everything else goes through.
class ContextProxy : public QObject
{
    Q_OBJECT

public:
    // The assistant is known here just as a QObject, so the proxy reaches it by signal and method
    // names. The change function is called without a check for an empty one, so a proxy is made
    // only for a case that has a change.
    ContextProxy(QObject *assistant, std::function<QVariantMap(QVariantMap)> change)
        : m_assistant(assistant)
        , m_change(std::move(change))
    {
        // Signal is connected straight to signal, so intents pass on unaltered. The signatures are
        // matched as text at run time: if the assistant's signal changes its parameters, this
        // still compiles, prints a warning and forwards nothing.
        connect(assistant, SIGNAL(uiIntentRequested(QString, QString, QString, QVariantMap)), this,
            SIGNAL(uiIntentRequested(QString, QString, QString, QVariantMap)));
        // Cancellations are forwarded as well, so that an intent called off by the assistant also
        // ends for an overlay that listens to the proxy.
        connect(assistant, SIGNAL(uiIntentCancelled(QString)), this, SIGNAL(uiIntentCancelled(QString)));
    }

    // Invokable under the assistant's own method name, because the overlay is given this object in
    // the assistant's place and calls it by name.
    Q_INVOKABLE QVariantMap uiIntentContext(const QString &requestId) const
    {
        // Stays empty if the call below fails, which then reads the same as the assistant having
        // no context for the request.
        QVariantMap context;
        QMetaObject::invokeMethod(
            m_assistant, "uiIntentContext", Q_RETURN_ARG(QVariantMap, context), Q_ARG(QString, requestId));
        // An empty context is passed on as it is. The change would insert its entries into it and
        // so turn "no context" into one that looks real.
        return context.isEmpty() ? context : m_change(context);
    }
    // The result goes back to the real assistant unchanged, since runTool reads the outcome from
    // that assistant's conversation.
    Q_INVOKABLE void completeUiIntent(const QString &requestId, const QVariantMap &result)
    {
        QMetaObject::invokeMethod(m_assistant, "completeUiIntent", Q_ARG(QString, requestId), Q_ARG(QVariantMap, result));
    }

signals:
    // Name and parameters have to equal the assistant's signal, both for the forwarding connection
    // and for a listener that connects by name.
    void uiIntentRequested(
        const QString &requestId, const QString &uiIntent, const QString &toolName, const QVariantMap &arguments);
    // Carries the request's id alone, as the assistant's signal does.
    void uiIntentCancelled(const QString &requestId);

private:
    // Not owned. The assistant belongs to the shell's session and outlives the proxy, which lives
    // for one refusal case.
    QObject *m_assistant;
    // Gets a copy of the context and answers the one the overlay shall see.
    std::function<QVariantMap(QVariantMap)> m_change;
};

// A field definition as the tools take it.
static QVariantMap fieldDefinition(const QString &name, const QString &type, const QVariant &defaultValue = {})
{
    // The label repeats the name, so a field is found under the same text whether a dialog shows
    // its label or its name.
    QVariantMap field { { u"name"_s, name }, { u"label"_s, name }, { u"type"_s, type } };
    // Text fields get a length of 50, other types carry no length entry at all.
    if (type == u"String"_s)
        field.insert(u"length"_s, 50);
    // Validity decides here, not emptiness: a default of 0 or of an empty string is still
    // inserted, and just a left out argument gives a definition without the entry.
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
    // addLayer also makes a group named after the layer and selects the new layer, so the page
    // starts with the layer most cases work on.
    const QString layer = addLayer(u"编辑层"_s, u"line"_s);
    // Copied, because the next addLayer call overwrites m_group.
    const QString group = m_group;
    // Gets no features, as the last case turns it from a point layer into a polygon layer.
    const QString empty = doc->createLayer(group, u"空层"_s, u"point"_s);
    // The business records of the later cases hang on this line, given as longitude and latitude
    // pairs.
    const QString feature = doc->addFeature(layer, u"line"_s,
        QVariantList { QVariantList { 116.0, 39.0 }, QVariantList { 117.0, 39.5 } }, QString());
    QVERIFY(!feature.isEmpty());
    // A refused command gives an invalid QVariant. Its toString is empty, so the ids below can be
    // checked together once they have been fetched.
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
    // Starts with three fields so that the edit case has something to take away. That edit leaves
    // KVR_NAME and lanes, and the template replacement later counts on exactly these two.
    const QString roads = run(u"spatial.attributeTemplate.save"_s,
        { { u"name"_s, u"车道模板"_s }, { u"categoryId"_s, u"default"_s }, { u"geometry"_s, u"line"_s },
            { u"fieldDefinitions"_s,
                QVariantList { fieldDefinition(u"KVR_NAME"_s, u"String"_s), fieldDefinition(u"lanes"_s, u"Integer64"_s),
                    fieldDefinition(u"width"_s, u"Double"_s) } } })
                              .toString();
    // The table that gets attached to the layer and filled with records. The cases set just its
    // code field.
    const QString inspections = run(u"spatial.business.table.save"_s,
        { { u"name"_s, u"巡检表"_s }, { u"categoryId"_s, u"default"_s },
            { u"fieldDefinitions"_s,
                QVariantList { fieldDefinition(u"code"_s, u"String"_s), fieldDefinition(u"level"_s, u"Integer64"_s) } } })
                                    .toString();
    // Exists to be removed by a case of its own, so that the removal does not touch the table the
    // records are in.
    const QString oldTable = run(u"spatial.business.table.save"_s,
        { { u"name"_s, u"旧表"_s }, { u"categoryId"_s, u"default"_s },
            { u"fieldDefinitions"_s, QVariantList { fieldDefinition(u"code"_s, u"String"_s) } } })
                                 .toString();
    QVERIFY(!roads.isEmpty() && !inspections.isEmpty() && !oldTable.isEmpty());

    // A search may list entries that merely resemble the name, so the name is compared in full. An
    // empty answer means there is no such entry, which is what the removal cases test for.
    const auto templateNamed = [&](const QString &name, bool business) {
        const QVariantList items
            = doc->queryAttributeTemplates({ { u"search"_s, name } }, 0, 10, business).value(u"items"_s).toList();
        for (const QVariant &entry : items) {
            if (entry.toMap().value(u"name"_s).toString() == name)
                return entry.toMap().value(u"id"_s).toString();
        }
        return QString();
    };
    // Reads the fields through the assistant's own tool and keeps name and type, the two values
    // from which the "applied fields" case builds its definitions again.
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
        // Sorted, so the order of the fields in the layer does not matter to the cases. The sort
        // is case sensitive and puts capitals first: KVR_NAME, height, lanes. Expected lists must
        // be written in that order.
        names.sort();
        return names;
    };
    // The codes in the order the document lists them, left unsorted because that order is what the
    // reordering case checks.
    const auto records = [&] {
        QStringList codes;
        for (const QVariant &record : doc->queryBusinessRecords(feature, inspections).value(u"items"_s).toList())
            codes.append(record.toMap().value(u"values"_s).toMap().value(u"code"_s).toString());
        return codes;
    };
    // The ids in the same order as the codes above: after A1, A2 and A3 have been saved, index 0
    // is A1 and index 2 is A3.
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
        // A function and not a map, because several cases need ids or fields that do not exist
        // until an earlier case has run. It is called right before its case is played.
        std::function<QVariantMap()> arguments;
        // As the dialog issues it: the field editor saves one field as the
        // layer's whole field list, which the document takes as the same
        // change.
        QString command;
        // Asks the document whether the change has really arrived, since an answer of ok alone
        // does not show that the dialogs sent the right draft.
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
                // The default was given as the text "1" and has to come back as something that
                // reads as true, after its way through the editor's control for a Boolean.
                return fields.size() == 2 && fields.at(1).toMap().value(u"name"_s).toString() == u"open"_s
                    && fields.at(1).toMap().value(u"defaultValue"_s).toBool();
            } },
        { "edited attribute template", u"spatial_save_attribute_template"_s,
            [&] {
                // The id makes this an edit of the existing template. Leaving out width brings its
                // fields from three to two.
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
                // One table and no more: a second one would mean that the route had ticked a wrong
                // row as well.
                const QVariantList tables = doc->businessTables(layer);
                return tables.size() == 1 && tables.first().toMap().value(u"id"_s).toString() == inspections;
            } },
        { "new business records", u"spatial_apply_business_records"_s,
            [&] {
                QVariantList wanted;
                for (const QString &code : { u"A1"_s, u"A2"_s, u"A3"_s })
                    wanted.append(QVariantMap { { u"values"_s, QVariantMap { { u"code"_s, code } } } });
                // The original ids are those of the page as the caller saw it, here none. The
                // records carry no id, which marks them as new.
                return QVariantMap { { u"featureId"_s, feature }, { u"tableId"_s, inspections }, { u"offset"_s, 0 },
                    { u"originalIds"_s, QVariantList() }, { u"records"_s, wanted } };
            },
            u"spatial.business.records.applyPage"_s,
            [&] { return records() == QStringList { u"A1"_s, u"A2"_s, u"A3"_s }; } },
        // One removed, one new at the top, one moved up: deletions first
        // from the bottom, then each wanted record from the top.
        { "reordered business records", u"spatial_apply_business_records"_s,
            [&] {
                // Before this case the page holds A1, A2 and A3. The id of A2 is among the
                // original ids but not among the records, so A2 goes. N0 has no id and is new, A3
                // becomes C3, and A1 with empty values keeps its code. The page then reads N0, C3,
                // A1.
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
                // Applying takes the layer's whole field list, so the present fields are sent
                // along. With just height in the list, KVR_NAME and lanes would be asked to go.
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
                // Starts from the layer's present settings and changes two of them, so the dialog
                // has to deal with a complete set and the others ask for no change.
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
                // Name, type and fields change in one go while the group stays the same, so the
                // route passes through several controls of the layer dialog before it issues a
                // single command.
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
    // Failed cases are collected and reported together at the end. As the cases build on each
    // other, the first name in the list is the one to look at.
    QStringList failures;
    for (const Case &entry : cases) {
        QStringList commands;
        // The slot holds a reference to this round's list, so it has to be disconnected before the
        // round ends, on the early way out too.
        QMetaObject::Connection recording = connect(doc, &SpatialDocument::commandCompleted, this,
            [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
        // Taken once and used for both the card and the call, so both see the same ids.
        const QVariantMap arguments = entry.arguments();
        // The card the assistant would show; a refused one says why.
        const QVariantMap card = doc->aiExecuteTool(entry.tool, arguments);
        // Without a card there is nothing to confirm, and runTool would wait up to ten seconds for
        // it. Skipping the call keeps the document's own reason in the output.
        if (!card.value(u"requiresConfirmation"_s).toBool()) {
            disconnect(recording);
            qWarning("%s card: %s", entry.name, qPrintable(toolArguments(card)));
            failures.append(QString::fromLatin1(entry.name));
            continue;
        }
        // If a step on the way fails, runTool answers a map with that step set to false and no ok
        // entry, so the check below fails and the printed label names the step.
        const QVariantMap result = runTool(entry.tool, arguments, true);
        // A field job finishes after the intent's answer.
        const bool settled = QTest::qWaitFor([&] { return !doc->sourceJob().value(u"busy"_s).toBool(); }, 30000);
        // Disconnected after the job has settled, so that a command completed late is still
        // counted.
        disconnect(recording);
        const QString label = QString::fromLatin1(entry.name) + u": "_s + toolArguments(result) + u" ran "_s
            + commands.join(u',') + u" last step "_s + overlay()->property("lastStep").toString();
        // The list has to match exactly: a second command, or the right one issued twice, fails
        // the case. The effect is asked last, when everything before it has held.
        if (!settled || !result.value(u"ok"_s).toBool() || commands != QStringList { entry.command } || !entry.effect()) {
            qWarning("%s", qPrintable(label));
            failures.append(QString::fromLatin1(entry.name));
        }
        // A route may type into the layer search to bring a row into view and has to put the text
        // back. A difference here ends the test at once, as later routes would run on a filtered
        // tree.
        QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
        // A route that broke off can leave a dialog open, which would cover the controls the next
        // case has to click.
        closePopups();
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u", "_s)));
}

// Routes that cannot go on: an entry no list shows, a template that is not
// the intent's, a picker closed under the intent, a choice the control does
// not list, a lookup that fails while the route is built. Each ends with its
// code, issues no command, and leaves the page as it was: no dialog open, the
// pointer gone, the layer search text back.
void TestAiAutomationEditors::editorRefusals()
{
    SpatialDocument *doc = document();
    // A layer of its own, so that nothing here depends on how far editorIntents got.
    const QString layer = addLayer(u"拒绝层"_s, u"line"_s);
    const QString group = m_group;
    const QString empty = doc->createLayer(group, u"拒绝空层"_s, u"point"_s);
    QVERIFY(doc->addFeature(layer, u"line"_s,
                   QVariantList { QVariantList { 116.0, 39.0 }, QVariantList { 117.0, 39.5 } }, QString())
            .size());
    // Unlike its namesake in editorIntents this one answers text, as just ids are fetched with it;
    // a refused command gives an empty one.
    const auto run = [&](const QString &command, const QVariantMap &arguments) {
        const QVariantMap answer = doc->executeCommand(command, arguments);
        return answer.value(u"ok"_s).toBool() ? answer.value(u"value"_s).toString() : QString();
    };
    QVERIFY(doc->executeCommand(u"spatial.attributes.fields.apply"_s,
                   { { u"layerId"_s, layer },
                       { u"fieldDefinitions"_s, QVariantList { fieldDefinition(u"KVR_NAME"_s, u"String"_s) } } })
                .value(u"ok"_s)
                .toBool());
    // The field change may go on as a job after the command has answered. It has to be over before
    // the cases start, or it could change the document while they check that nothing changes.
    QVERIFY(QTest::qWaitFor([&] { return !doc->sourceJob().value(u"busy"_s).toBool(); }, 30000));
    const QString lanes = run(u"spatial.attributeTemplate.save"_s,
        { { u"name"_s, u"拒绝车道模板"_s }, { u"categoryId"_s, u"default"_s }, { u"geometry"_s, u"line"_s },
            { u"fieldDefinitions"_s,
                QVariantList { fieldDefinition(u"KVR_NAME"_s, u"String"_s), fieldDefinition(u"lanes"_s, u"Integer64"_s) } } });
    // Has the same geometry as the layer, so the picker lists it too and the case is about a wrong
    // template, not a hidden one.
    const QString other = run(u"spatial.attributeTemplate.save"_s,
        { { u"name"_s, u"拒绝其他模板"_s }, { u"categoryId"_s, u"default"_s }, { u"geometry"_s, u"line"_s },
            { u"fieldDefinitions"_s, QVariantList { fieldDefinition(u"width"_s, u"Double"_s) } } });
    const QString table = run(u"spatial.business.table.save"_s,
        { { u"name"_s, u"拒绝表"_s }, { u"categoryId"_s, u"default"_s },
            { u"fieldDefinitions"_s, QVariantList { fieldDefinition(u"code"_s, u"String"_s) } } });
    QVERIFY(!lanes.isEmpty() && !other.isEmpty() && !table.isEmpty());
    const QVariantMap replacement { { u"layerId"_s, layer }, { u"templateId"_s, lanes } };
    // Saves the table just as it is. By itself this request is valid, and the cases make it fail
    // through the context alone.
    const QVariantMap tableSave { { u"id"_s, table }, { u"name"_s, u"拒绝表"_s }, { u"categoryId"_s, u"default"_s },
        { u"fieldDefinitions"_s, QVariantList { fieldDefinition(u"code"_s, u"String"_s) } } };
    // What the document answers for a table that is not there.
    const QVariantMap missingTable
        = doc->aiExecuteTool(u"spatial_get_business_table"_s, { { u"id"_s, u"biz-missing"_s }, { u"limit"_s, 1 } });
    // An empty text here would make the lookup case pass for a result that carries no error at
    // all.
    QVERIFY(!missingTable.value(u"error"_s).toString().isEmpty());

    // The context with some entries of one of its maps replaced.
    const auto changed = [](const QString &key, const QVariantMap &entries) {
        // Key and entries are captured by copy, since the function is called long after this call
        // has returned. Inserting replaces equal keys and keeps the rest: with categoryId set to
        // "category-gone" the id, name and fields of the arguments stay.
        return [=](QVariantMap context) {
            QVariantMap inner = context.value(key).toMap();
            inner.insert(entries);
            context.insert(key, inner);
            return context;
        };
    };
    struct Refusal
    {
        const char *name;
        QString tool;
        // A plain map will do here, as no case needs what another one has made.
        QVariantMap arguments;
        // The context the overlay reads instead of the assistant's, if any.
        std::function<QVariantMap(QVariantMap)> change;
        // Done while the intent plays, if anything.
        std::function<void()> meanwhile;
        // The exact code the tool result has to carry, so that a route stopping for another reason
        // does not pass.
        QString error;
    };
    const QList<Refusal> refusals {
        // The picker's search for a name no template has lists nothing, and
        // there is no next page.
        { "template not in the picker", u"spatial_replace_attribute_template"_s, replacement,
            changed(u"uiTemplate"_s, { { u"name"_s, u"没有这个模板"_s } }), {}, u"ui_intent_unavailable"_s },
        // Another template the picker does list.
        { "template not the intent's", u"spatial_replace_attribute_template"_s, replacement,
            changed(u"uiTemplate"_s, { { u"id"_s, other }, { u"name"_s, u"拒绝其他模板"_s } }), {},
            u"ui_intent_unavailable"_s },
        { "picker closed", u"spatial_replace_attribute_template"_s, replacement, {},
            [&] {
                // Once the intent has opened the picker, the user closes it.
                QVERIFY(QTest::qWaitFor([&] { return overlay()->property("attributeTemplateOpened").toBool(); }, 20000));
                // Looked up now because the picker need not exist before the route opens it. A
                // failed check in this function returns from the function alone; runTool goes on,
                // and the case is then judged by its result.
                QObject *picker = m_shell.page()->findChild<QObject *>(u"attributeOperationDialog"_s);
                QVERIFY(picker);
                QMetaObject::invokeMethod(picker, "close");
            },
            u"ui_intent_cancelled"_s },
        { "category not listed", u"spatial_save_business_table"_s, tableSave,
            changed(u"arguments"_s, { { u"categoryId"_s, u"category-gone"_s } }), {}, u"ui_input_rejected"_s },
        { "group not listed", u"spatial_update_layer"_s,
            { { u"layerId"_s, empty }, { u"name"_s, u"拒绝空层"_s }, { u"type"_s, u"point"_s }, { u"groupId"_s, group },
                { u"fieldDefinitions"_s, QVariantList { fieldDefinition(u"KVR_NAME"_s, u"String"_s) } } },
            changed(u"arguments"_s, { { u"groupId"_s, u"group-gone"_s } }), {}, u"ui_input_rejected"_s },
        { "table lookup failed", u"spatial_save_business_table"_s, tableSave,
            changed(u"arguments"_s, { { u"id"_s, u"biz-missing"_s } }), {}, missingTable.value(u"error"_s).toString() },
    };
    QStringList failures;
    QQuickItem *search = item(u"layerSearchInput"_s);
    QVERIFY(search);
    for (const Refusal &entry : refusals) {
        // Set to a text and not left empty, so that a route which clears the search without
        // restoring it is noticed. The names of both layers made here begin with it, so they stay
        // listed.
        search->setProperty("text", u"拒"_s);
        // Compared afterwards, to notice a change of the document that no completed command
        // reported.
        const quint64 revision = doc->revision();
        QStringList commands;
        QMetaObject::Connection recording = connect(doc, &SpatialDocument::commandCompleted, this,
            [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
        // Declared inside the loop, so the proxy goes at the end of its round, after the overlay
        // has been given the real assistant again.
        std::unique_ptr<ContextProxy> proxy;
        if (entry.change) {
            proxy = std::make_unique<ContextProxy>(assistant(), entry.change);
            // Just the overlay is redirected. The card and runTool keep to the real assistant and
            // the unchanged arguments, so the request is accepted and confirmed before the route
            // meets the changed context.
            overlay()->setProperty("assistant", QVariant::fromValue<QObject *>(proxy.get()));
        }
        const QVariantMap card = doc->aiExecuteTool(entry.tool, entry.arguments);
        // Merely a message: without a card runTool answers no error code, and the comparison below
        // fails the case.
        if (!card.value(u"requiresConfirmation"_s).toBool())
            qWarning("%s card: %s", entry.name, qPrintable(toolArguments(card)));
        const QVariantMap result = runTool(entry.tool, entry.arguments, true, entry.meanwhile);
        // The answer waits a tick; the page settles with it.
        const bool ended = QTest::qWaitFor([&] { return !overlay()->property("running").toBool()
                                                   && !overlay()->property("answerPending").toBool(); },
            10000);
        if (proxy)
            overlay()->setProperty("assistant", QVariant::fromValue<QObject *>(assistant()));
        // The list is captured by reference and dies with this round, as in editorIntents.
        disconnect(recording);
        // Collects what is still showing by name, or by class for a popup without a name, so that
        // a failure says which dialog was left open.
        QStringList open;
        for (QObject *object : m_shell.page()->findChildren<QObject *>()) {
            if (object->inherits("QQuickPopup") && object->property("visible").toBool())
                open.append(object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                                           : object->objectName());
        }
        // Null counts as gone, just like a pointer that is there but hidden.
        QQuickItem *pointer = item(u"automationPointer"_s);
        const QString label = QString::fromLatin1(entry.name) + u": "_s + toolArguments(result) + u" ran "_s
            + commands.join(u',') + u" open "_s + open.join(u',') + u" last step "_s
            + overlay()->property("lastStep").toString();
        // Besides the right code this asks that nothing was left behind: no command, the same
        // revision, no open popup, no pointer and the search text as it was set.
        if (!ended || result.value(u"ok"_s).toBool() || result.value(u"error"_s).toString() != entry.error
            || !commands.isEmpty() || doc->revision() != revision || !open.isEmpty() || (pointer && pointer->isVisible())
            || search->property("text").toString() != u"拒"_s) {
            qWarning("%s", qPrintable(label));
            failures.append(QString::fromLatin1(entry.name));
        }
        // Clears up after a failed case, so that its open dialog is not counted against the next
        // one.
        closePopups();
    }
    // Takes the filter off again, so the shell is left with the empty search that editorIntents
    // expects.
    search->setProperty("text", QString());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u", "_s)));
}

// The classes with Q_OBJECT are declared in this source file, so the generated moc code is
// included after them, where it can see their definitions.
QTEST_MAIN(TestAiAutomationEditors)
#include "tst_aiautomationeditors.moc"
