/*
 * Plays tool calls through the running shell window and checks both what the tool returned and
 * what happened in the document and the interface. Each test adds or loads a layer, selects it,
 * then hands a tool name and arguments to runTool. While document edits play, a temporary listener
 * on commandCompleted collects the command names, so a test can compare them with the one command
 * it expects. Popups are closed between steps because all tests share one shell, one document and
 * one window.
 */
#include "programshell.h"
#include "spatial/aitools/uiactioncatalog.h"

#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>

// Links in the statically built QML module's plugin; in a static build nothing else refers to it,
// so its types would not be registered for the shell.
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
    // Runs once before the first test, and closeShell once after the last. Qt Test calls the slots
    // between them in declaration order, so what one test leaves in the document can be seen by
    // the next.
    void initTestCase() { openShellForRoutes(); }
    void cleanupTestCase() { closeShell(); }
    void treeIntents();
    void dialogIntents();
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
    // The move case expects exactly two layers in this group, so it must hold nothing besides this
    // layer and the one above.
    const QString second = doc->createLayer(group, u"树乙"_s, u"line"_s);
    doc->selectNode(first);
    // Asks for the list afresh on every call, so calling it before and after an intent gives two
    // snapshots that can be compared.
    const auto order = [&] {
        QStringList ids;
        const QVariantMap listed = doc->aiExecuteTool(u"spatial_list_layers"_s, { { u"groupId"_s, group } });
        for (const QVariant &layer : listed.value(u"items"_s).toList())
            ids.append(layer.toMap().value(u"id"_s).toString());
        return ids;
    };
    // One intent with its expected command and a check of the resulting state. The effects capture
    // the ids by reference and are evaluated only after the intent has played.
    struct Case
    {
        QString tool;
        QVariantMap arguments;
        QString command; // empty: nothing may run
        std::function<bool()> effect;
    };
    // The order matters, as each case starts from the state the previous one left. Hiding the
    // first layer twice makes the second call a no-op, and the layers are deleted after the cases
    // that use them, with the group last.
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
        // The lambda refers to the list of this round only, so the connection has to be cut before
        // the round ends; otherwise a later command would write into a destroyed list.
        QMetaObject::Connection recording = connect(doc, &SpatialDocument::commandCompleted, this,
            [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
        const QStringList before = order();
        // The last argument is true for the document tools in these tests and false for
        // spatial_ui_action.
        const QVariantMap result = runTool(entry.tool, entry.arguments, true);
        disconnect(recording);
        const QString label = entry.tool + u" "_s + toolArguments(result);
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(label));
        if (entry.command.isEmpty()) {
            // A request for a state that already holds must succeed, say so with the unchanged
            // flag, and run no command.
            QVERIFY2(result.value(u"unchanged"_s).toBool(), qPrintable(label));
            QVERIFY2(commands.isEmpty(), qPrintable(commands.join(u',')));
        } else {
            // Comparing whole lists also rejects a repeated command or an additional one, not just
            // a missing one.
            QVERIFY2(commands == QStringList { entry.command }, qPrintable(label + commands.join(u',')));
        }
        QVERIFY2(entry.effect(), qPrintable(label));
        // The move is checked here, not in its effect, because it needs the order taken before the
        // intent. With layers A and B, the list must differ from the earlier one and still hold
        // both.
        if (entry.tool == u"spatial_move_layer"_s)
            QVERIFY2(order() != before && order().size() == 2, qPrintable(order().join(u',')));
        // Playing an intent must leave no text behind in the layer search field.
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
    // The ring is passed as three x, y corners without repeating the first one at the end. The
    // returned id is the target of the second style case.
    const QString feature = doc->addFeature(layer, u"polygon"_s,
        QVariantList { QVariantList { 116.0, 39.0 }, QVariantList { 117.0, 39.0 }, QVariantList { 116.5, 40.0 } },
        QString());
    doc->selectNode(layer);
    // The symbol id is taken from the program's own list, so the test does not depend on a fixed
    // id. An empty list yields an empty string, which the check below catches.
    const QVariantMap symbols = doc->aiExecuteTool(u"spatial_list_symbols"_s, { { u"geometry"_s, u"polygon"_s } });
    const QString symbol = symbols.value(u"items"_s).toList().value(0).toMap().value(u"id"_s).toString();
    QVERIFY(!symbol.isEmpty());
    struct Case
    {
        QString tool;
        QVariantMap arguments;
        // Layer style and feature style are separate tools but end in the same command, so the
        // first two cases expect the same name.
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
        // However many controls the dialog filled in, the intent must count as a single change: a
        // revision of 12 before it has to be 13 after it.
        QCOMPARE(doc->revision(), before + 1);
        // The dialogs the intent opened are closed again.
        for (const char *name : { "styleSettings", "attributeTemplateManager", "businessDataManager",
                 "templateConfirmation" }) {
            QObject *popup = spatialMapPage(m_window)->findChild<QObject *>(QString::fromLatin1(name));
            // A dialog that was never created is not found and counts as closed. This has to be
            // checked before closePopups, which would hide a dialog the intent had left open.
            QVERIFY2(!popup || !popup->property("visible").toBool(), name);
        }
        closePopups();
    }
    // The symbol set on the layer in the first case must still be there after the feature received
    // its own style and the categories were saved.
    QCOMPARE(doc->nodeSummary(layer).value(u"symbol"_s).toMap().value(u"id"_s).toString(), symbol);
}

// The condition query of the attribute table, asked as a view action on
// Natural Earth's countries: the table is opened from the layer's menu, the
// condition typed and run, and the receipt counts what ogrinfo counts.
void TestAiAutomationRoutes::attributeQueryOnNaturalEarth()
{
    TempFolder data;
    const QString countries = data.filePath(u"countries.gpkg"_s);
    // Builds a GeoPackage with one layer named countries, leaving out Antarctica.
    // QProcess::execute returns a negative value if the program cannot start or crashes, so a
    // missing ogr2ogr fails here too.
    QCOMPARE(QProcess::execute(u"ogr2ogr"_s, { u"-f"_s, u"GPKG"_s, u"-nln"_s, u"countries"_s, u"-where"_s,
                                                 u"continent <> 'Antarctica'"_s, countries,
                                                 naturalEarthShapefile(u"naturalearth_lowres"_s) }),
        0);
    const QVariantMap load = document()->executeCommand(u"spatial.source.load"_s, { { u"path"_s, countries } });
    QVERIFY2(load.value(u"ok"_s).toBool(), qPrintable(load.value(u"error"_s).toString()));
    // Loading goes on after the command has returned. Both conditions are needed, because a job
    // that is not busy may simply not have produced its layers yet.
    QTRY_VERIFY_WITH_TIMEOUT(!document()->sourceJob().value(u"busy"_s).toBool()
            && !document()->sourceJob().value(u"layerIds"_s).toList().isEmpty(),
        30000);
    const QString layer = document()->sourceJob().value(u"layerIds"_s).toList().value(0).toString();
    QVERIFY(!layer.isEmpty());
    document()->selectNode(layer);
    QProcess ogrinfo;
    // Opens the same file read-only and prints only the summary, in which the feature count
    // already respects the where clause. This gives a number worked out independently of the
    // program.
    ogrinfo.start(u"ogrinfo"_s, { u"-ro"_s, u"-so"_s, u"-al"_s, u"-where"_s, u"continent = 'Africa'"_s, countries });
    QVERIFY(ogrinfo.waitForFinished(30000));
    const QString summary = QString::fromUtf8(ogrinfo.readAllStandardOutput());
    const QRegularExpressionMatch count = QRegularExpression(u"Feature Count: (\\d+)"_s).match(summary);
    QVERIFY(count.hasMatch());

    // The field is in brackets here and bare in the ogrinfo call, but both conditions select the
    // same rows, which makes the two counts comparable.
    const QVariantMap result = runTool(u"spatial_ui_action"_s,
        { { u"action"_s, u"attribute_query"_s }, { u"id"_s, layer }, { u"expression"_s, u"[continent] = 'Africa'"_s } },
        false);
    QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
    QCOMPARE(result.value(u"filtered"_s).toInt(), count.captured(1).toInt());
    QCOMPARE(result.value(u"offset"_s).toInt(), 0);
    QCOMPARE(result.value(u"ignoreFieldCase"_s).toBool(), true);
    // If ogrinfo prints "Feature Count: 51", the captured text is 51, and the message must contain
    // that same number.
    QCOMPARE(result.value(u"message"_s).toString(), u"已应用属性表条件，匹配 %1 条"_s.arg(count.captured(1)));
    QQuickItem *table = item(u"spatialAttributeTable"_s);
    QVERIFY(table && table->isVisible());
    QCOMPARE(table->property("layerId").toString(), layer);
    // As with the other dialogs, one that does not exist is accepted; one that exists must be
    // hidden once the query has run.
    QObject *dialog = spatialMapPage(m_window)->findChild<QObject *>(u"attributeConditionDialog"_s);
    QVERIFY(!dialog || !dialog->property("visible").toBool());
    QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
    closePopups();

    // One cell of a shown row, edited through the table as the user would.
    const QString row
        = table->property("result").toMap().value(u"items"_s).toList().value(0).toMap().value(u"id"_s).toString();
    // The row is the first one in the filtered result, and the undo check at the end relies on it
    // being Tanzania. With no rows the id would be empty and the test stops here.
    QVERIFY(!row.isEmpty());
    QStringList commands;
    QMetaObject::Connection recording = connect(document(), &SpatialDocument::commandCompleted, this,
        [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
    // An attribute column is addressed by its field name with the prefix attr:, the same key under
    // which the table's result holds the cell.
    const QVariantMap cell = runTool(u"spatial_update_attribute_cells"_s,
        { { u"layerId"_s, layer },
            { u"updates"_s,
                QVariantList { QVariantMap { { u"id"_s, row }, { u"key"_s, u"attr:name"_s }, { u"value"_s, u"坦桑尼亚"_s } } } } },
        true);
    disconnect(recording);
    QVERIFY2(cell.value(u"ok"_s).toBool(), qPrintable(toolArguments(cell)));
    QCOMPARE(commands, QStringList { u"spatial.attributes.update"_s });
    // Reads the table's current result each time and finds the row by id, not by position.
    // Changing the name does not affect the continent condition, so the row stays in the result;
    // if it were gone, the empty string would fail the comparison.
    const auto shownName = [&] {
        for (const QVariant &entry : table->property("result").toMap().value(u"items"_s).toList()) {
            if (entry.toMap().value(u"id"_s).toString() == row)
                return entry.toMap().value(u"cells"_s).toMap().value(u"attr:name"_s).toString();
        }
        return QString();
    };
    // Retries because the table may refresh its result some time after the command has completed.
    QTRY_COMPARE(shownName(), u"坦桑尼亚"_s);
    // lastStep has parts separated by colons, and section with -1 takes the last one, so a value
    // such as x:y:accept passes.
    QCOMPARE(overlay()->property("lastStep").toString().section(u':', -1), u"accept"_s);
    // No cell is left in editing.
    QVERIFY(!table->property("editingCell").isValid() || table->property("editingCell").isNull()
        || table->property("editingCell").toMap().isEmpty());
    // One undo must bring back the old name, and the table has to show it without being reopened.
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
    // The setting belongs to the shared assistant, so it is switched back after the loop. Nothing
    // inside the loop asserts, so no failed action can return before that.
    assistant()->setProperty("simulateHumanOperations", false);
    QStringList outcomes;
    for (const QVariant &entry : tessary::spatial::uiActionCatalog()) {
        const QString action = entry.toMap().value(u"action"_s).toString();
        QVariantMap arguments { { u"action"_s, action } };
        const QVariantMap result = runTool(u"spatial_ui_action"_s, arguments, false);
        // Results are gathered as text so that one run reports all deviations together. Success
        // gives "name ok"; failure gives "name error/reason@target", where missing parts stay
        // empty, as in "edit_layer ui_control_disabled/@".
        outcomes.append(action + u" "_s + (result.value(u"ok"_s).toBool() ? u"ok"_s
            : result.value(u"error"_s).toString() + u"/"_s + result.value(u"reason"_s).toString() + u"@"_s
                + result.value(u"uiTarget"_s).toString()));
        // Close whatever the action opened.
        closePopups();
        // The actions are sent without a layer id, and one of them may have changed the selection,
        // so the layer is selected again for the next.
        document()->selectNode(layer);
    }
    assistant()->setProperty("simulateHumanOperations", true);
    // Returns the window to its normal state in case one of the actions changed it.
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
        // Splits at the first space only: the name comes before it, and everything after it is the
        // answer.
        const QString action = outcome.section(u' ', 0, 0);
        const QString answer = outcome.section(u' ', 1);
        // An action with no entry in the map is expected to succeed; the tool list below then
        // overrides this for the tools that do not fit a polygon layer.
        QString expected = refused.value(action, u"ok"_s);
        if (otherTools.contains(action))
            expected = u"tool_unavailable/@"_s;
        // create_layer may either succeed or fail, but a failure is accepted only with exactly
        // this error, reason and target.
        if (action == u"create_layer"_s && answer != u"ok"_s)
            expected = u"ui_intent_unavailable/state_not_ready@createLayerDialog"_s;
        if (answer != expected)
            unexpected.append(outcome);
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u"; "_s)));
    // Fixes the size of the catalogue, so that an empty or shortened one cannot pass unnoticed.
    // Adding or removing an entry means changing this number.
    QCOMPARE(outcomes.size(), 71);
    QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
}

// The moc output is included after this line because the class with Q_OBJECT is defined in a
// source file, not in a header.
QTEST_MAIN(TestAiAutomationRoutes)
#include "tst_aiautomationroutes.moc"
