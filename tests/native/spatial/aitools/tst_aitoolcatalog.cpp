/*
 * Compares the built-in catalogue of AI tools with tables kept in the test data folder, so that an
 * accidental change to a record, its text, its order or its schema shows as a difference. Table
 * rows are matched with records by position or by name, and schemas pass through JSON on both
 * sides first. Further tests cover the rules on top of the records: which tools a mode offers, how
 * names are looked up and how a record becomes a definition. Totals such as 67 tools and 29
 * intents recur in several tests and must change together.
 */
#include "spatial/aitools/aitoolcatalog.h"
#include "spatial/aitools/uiactioncatalog.h"
#include "spatial/aitools/uiinteractions.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <future>

using namespace Qt::StringLiterals;
using namespace tessary::spatial;

namespace {

QString dataFile(const QString &name)
{
    return tessary::test::testDataDir() + u"/aitools/"_s + name;
}

// Rows of a tab-separated table, skipping comment lines.
QList<QStringList> readTable(const QString &name)
{
    QFile file(dataFile(name));
    // An unreadable file gives no rows. The tests compare the row count before they loop, so they
    // fail instead of passing over nothing.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Empty cells are kept, so later columns hold their positions when one in the middle is
        // blank.
        rows.append(QString::fromUtf8(line).split(u'\t'));
    }
    return rows;
}

// One JSON object holds both the entries by tool name and the shared property schemas that those
// entries refer to by name.
QVariantMap expectedSchemas()
{
    QFile file(dataFile(u"schemas.json"_s));
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
}

// The table's schema of a tool as an object schema, with the shared paging
// properties put in.
QVariantMap expectedSchema(const QVariantMap &all, const QString &tool)
{
    QVariantMap entry = all.value(tool).toMap();
    QVariantMap properties = entry.value(u"properties"_s).toMap();
    // A property given as a string is a reference: the string names a top-level entry, whose
    // schema takes its place. A property given as an object stays as it is.
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            it.value() = all.value(it.value().toString());
    }
    return { { u"type"_s, u"object"_s }, { u"properties"_s, properties }, { u"required"_s, entry.value(u"required"_s) },
        { u"additionalProperties"_s, false } };
}

// Both sides through JSON, so that integer kinds and list kinds compare alike.
QByteArray normalised(const QVariantMap &map)
{
    // An int 3 and a double 3.0 print the same, and a QStringList becomes the same array as a
    // QVariantList. Object keys come out sorted, so their order does not matter, but the order
    // inside arrays still does.
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

} // namespace

class TestAiToolCatalog : public QObject
{
    Q_OBJECT

private slots:
    void recordsMatchTheHandWrittenTable()
    {
        const QList<QStringList> rows = readTable(u"tools.tsv"_s);
        const QList<AiToolRecord> &table = aiToolTable();
        QCOMPARE(rows.size(), 67);
        QCOMPARE(table.size(), 67);
        // Compared by position, so the order of the catalogue is fixed too. The test of the modes
        // relies on that order when it looks at single positions.
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList &row = rows.at(i);
            const AiToolRecord &r = table.at(i);
            QCOMPARE(r.name, row.at(0));
            QCOMPARE(r.actionId, row.at(1));
            QCOMPARE(r.title, row.at(2));
            QCOMPARE(r.policy, row.at(3));
            QCOMPARE(r.readOnly, row.at(4) == u"yes"_s);
            QCOMPARE(r.viewOnly, row.at(5) == u"yes"_s);
            // value() gives an empty string when a row has no seventh cell, which is how a tool
            // without an intent may be written; at() would assert.
            QCOMPARE(r.uiIntent, row.value(6));
        }
    }

    void descriptionsAreVerbatim()
    {
        const QList<QStringList> rows = readTable(u"descriptions.tsv"_s);
        QCOMPARE(rows.size(), 67);
        for (const QStringList &row : rows) {
            // Matched by name, so this table may list the tools in another order. A missing tool
            // ends the test with its name before the record is dereferenced.
            const auto record = findToolByName(row.at(0));
            QVERIFY2(record, qPrintable(row.at(0)));
            QCOMPARE(record->description.toUtf8(), row.at(1).toUtf8());
            QVERIFY(!record->description.contains(u'\n'));
        }
    }

    void countsAndFlags()
    {
        QHash<QString, int> policies;
        int readOnly = 0, viewOnly = 0, intents = 0, commandTools = 0;
        QSet<QString> names, actions;
        for (const AiToolRecord &r : aiToolTable()) {
            ++policies[r.policy];
            readOnly += r.readOnly;
            viewOnly += r.viewOnly;
            intents += !r.uiIntent.isEmpty();
            // An empty schema marks a tool without a schema of its own. There are 41 of them,
            // which leaves 26 tools that bring one.
            commandTools += r.inputSchema.isEmpty();
            QVERIFY(!(r.readOnly && r.viewOnly));
            QVERIFY(!r.name.contains(u'.'));
            names.insert(r.name);
            actions.insert(r.actionId);
            if (r.readOnly)
                QCOMPARE(r.policy, u"read_only"_s);
        }
        // The four policies add up to 67 (19 + 1 + 31 + 16), so no record has a fifth one. The
        // read_only count equals the count of read-only flags, so together with the check in the
        // loop, policy and flag mark the same records. The view-only flag reaches further than its
        // policy: 3 records against 1.
        QCOMPARE(policies.value(u"read_only"_s), 19);
        QCOMPARE(policies.value(u"view_only"_s), 1);
        QCOMPARE(policies.value(u"standard"_s), 31);
        QCOMPARE(policies.value(u"destructive"_s), 16);
        QCOMPARE(readOnly, 19);
        QCOMPARE(viewOnly, 3);
        QCOMPARE(intents, 29);
        QCOMPARE(commandTools, 41);
        // The sets drop duplicates, so a size of 67 shows that names and action ids are each
        // unique.
        QCOMPARE(names.size(), 67);
        QCOMPARE(actions.size(), 67);
    }

    void ownSchemasMatchTheTable()
    {
        const QVariantMap all = expectedSchemas();
        for (const AiToolRecord &r : aiToolTable()) {
            if (r.name == u"spatial_ui_action"_s)
                continue; // checked against the UI action catalogue
            // A tool that the file does not list must have an empty schema, so a schema added to
            // the catalogue without a table entry fails here.
            if (!all.contains(r.name)) {
                QVERIFY2(r.inputSchema.isEmpty(), qPrintable(r.name));
                continue;
            }
            QCOMPARE(normalised(r.inputSchema), normalised(expectedSchema(all, r.name)));
        }
        const auto ui = findToolByName(u"spatial_ui_action"_s);
        QCOMPARE(normalised(ui->inputSchema), normalised(uiActionSchema()));
    }

    void modes()
    {
        QCOMPARE(toolsForMode(u"  Agent "_s).size(), 67);
        QCOMPARE(toolsForMode(u"AGENT"_s).size(), 67);
        // A mode that is not "agent" after trimming and ignoring case gets the smaller set, even
        // when it is empty or a near miss such as "agents". Its size of 22 matches the 19
        // read-only plus 3 view-only records counted above.
        for (const QString &mode : { u"ask"_s, QString(), u"agents"_s }) {
            const QList<AiToolRecord> tools = toolsForMode(mode);
            QCOMPARE(tools.size(), 22);
            QCOMPARE(tools.first().name, u"spatial_plan_route"_s);
            QCOMPARE(tools.at(1).name, u"spatial_list_ui_actions"_s);
            QCOMPARE(tools.at(2).name, u"spatial_ui_action"_s);
            QCOMPARE(tools.at(3).name, u"spatial_get_context"_s);
            QCOMPARE(tools.at(19).name, u"spatial_query_business_records"_s);
            QCOMPARE(tools.at(20).name, u"spatial_fit_node"_s);
            QCOMPARE(tools.last().name, u"spatial_locate_place"_s);
        }
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("found");
        QTest::newRow("plain") << u"spatial_fit_node"_s << u"spatial_fit_node"_s;
        // A dot right after the prefix may stand for the underscore, but the next row shows that
        // further dots are not converted. Otherwise the match is exact: case counts and the prefix
        // is required.
        QTest::newRow("dotted") << u"spatial.fit_node"_s << u"spatial_fit_node"_s;
        QTest::newRow("all dots") << u"spatial.fit.node"_s << QString();
        QTest::newRow("no prefix") << u"fit_node"_s << QString();
        QTest::newRow("capital") << u"Spatial_fit_node"_s << QString();
        QTest::newRow("action id") << u"spatial.query.node"_s << QString();
        QTest::newRow("get_node dotted") << u"spatial.get_node"_s << u"spatial_get_node"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void lookups()
    {
        QFETCH(QString, name);
        QFETCH(QString, found);
        const auto record = findToolByName(name);
        // A failed lookup is turned into an empty string, which is how the rows write "not found".
        QCOMPARE(record ? record->name : QString(), found);
    }

    void actionIdLookups()
    {
        // The action id can't be worked out from the tool name: select_node belongs to
        // tree.select, and the likely guess node.select finds nothing.
        QCOMPARE(findToolByActionId(u"spatial.tree.select"_s)->name, u"spatial_select_node"_s);
        QVERIFY(!findToolByActionId(u"spatial.node.select"_s));
        QCOMPARE(findToolByName(u"spatial_save_attribute_template"_s)->inputSchema, QVariantMap());
        const QVariantMap context = findToolByName(u"spatial_get_context"_s)->inputSchema;
        QCOMPARE(context.value(u"properties"_s).toMap(), QVariantMap());
        QCOMPARE(context.value(u"required"_s).toStringList(), QStringList());
    }

    void toolDefinitions()
    {
        // A copy of the record, so that the variant at the end of the test can be altered without
        // touching the shared table.
        const AiToolRecord node = *findToolByName(u"spatial_get_node"_s);
        QVariantMap d = node.toolDefinition();
        QCOMPARE(d.value(u"execution"_s).toString(), u"query"_s);
        QCOMPARE(d.value(u"risk"_s).toString(), u"read_only"_s);
        QCOMPARE(d.value(u"parameters"_s).toMap(), node.inputSchema);
        QVERIFY(!d.contains(u"uiIntent"_s));
        const QVariantMap given { { u"type"_s, u"object"_s } };
        // A map passed in takes the place of the record's own schema under "parameters".
        QCOMPARE(node.toolDefinition(given).value(u"parameters"_s).toMap(), given);

        d = findToolByName(u"spatial_ui_action"_s)->toolDefinition();
        QCOMPARE(d.value(u"execution"_s).toString(), u"control_events"_s);
        QCOMPARE(d.value(u"uiIntent"_s).toString(), u"ui.spatial.action"_s);
        QCOMPARE(findToolByName(u"spatial_fit_node"_s)->toolDefinition().value(u"execution"_s).toString(),
            u"view_command"_s);
        QCOMPARE(findToolByName(u"spatial_ensure_business_records"_s)->toolDefinition().value(u"execution"_s),
            u"confirmed_command"_s);

        // For this tool and the next the record alone doesn't settle the execution. The value
        // by_arguments points to executionPolicy, which here separates one update from several and
        // below gives a threshold of 10.
        d = findToolByName(u"spatial_update_attribute_cells"_s)->toolDefinition();
        QCOMPARE(d.value(u"execution"_s).toString(), u"by_arguments"_s);
        QCOMPARE(d.value(u"executionPolicy"_s).toMap(),
            (QVariantMap {
                { u"singleUpdate"_s, u"control_events"_s }, { u"multipleUpdates"_s, u"confirmed_command"_s } }));
        d = findToolByName(u"spatial_apply_attribute_fields"_s)->toolDefinition();
        QCOMPARE(d.value(u"execution"_s).toString(), u"by_arguments"_s);
        QCOMPARE(d.value(u"executionPolicy"_s).toMap().value(u"controlEventsBelow"_s).toInt(), 10);

        // A read-only record with a UI intent still answers "query".
        AiToolRecord odd = node;
        // Being read-only has to win over the intent when the execution is chosen, while the
        // intent itself still appears in the definition.
        odd.uiIntent = u"ui.spatial.x"_s;
        QCOMPARE(odd.toolDefinition().value(u"execution"_s).toString(), u"query"_s);
        QCOMPARE(odd.toolDefinition().value(u"uiIntent"_s).toString(), u"ui.spatial.x"_s);
    }

    void uiInteractionsMatchTheTable()
    {
        const QList<QStringList> rows = readTable(u"uiinteractions.tsv"_s);
        const QList<UiInteraction> list = uiInteractionList();
        QCOMPARE(rows.size(), 29);
        QCOMPARE(list.size(), 29);
        QSet<QString> intents;
        for (const AiToolRecord &r : aiToolTable()) {
            if (!r.uiIntent.isEmpty())
                intents.insert(r.uiIntent);
        }
        // 29 tools have an intent and the set holds 29 values, so no two tools share one.
        QCOMPARE(intents.size(), 29);
        for (int i = 0; i < 29; ++i) {
            QCOMPARE(list.at(i).id, rows.at(i).at(0));
            QCOMPARE(list.at(i).title, rows.at(i).at(1));
            QCOMPARE(list.at(i).description, rows.at(i).at(2));
            // The fourth cell names the tool whose intent opens this interaction, which ties the
            // two lists together.
            QCOMPARE(findToolByName(rows.at(i).at(3))->uiIntent, list.at(i).id);
        }
        const QVariantMap entry = uiInteractionEntry(list.first());
        QCOMPARE(entry.size(), 14);
        QCOMPARE(entry.value(u"kind"_s).toString(), u"ui_intent"_s);
        QCOMPARE(entry.value(u"risk"_s).toString(), u"inherited"_s);
    }

    // The catalogue is built once even when many threads ask first.
    void concurrentFirstCalls()
    {
        std::vector<std::future<const void *>> futures;
        // std::launch::async forces a thread for each call; the default policy may put the work
        // off until get() and run it on this thread. Addresses are compared, not contents, so a
        // second table with equal records would fail.
        for (int i = 0; i < 8; ++i)
            futures.push_back(std::async(std::launch::async, [] { return static_cast<const void *>(&aiToolTable()); }));
        for (auto &f : futures)
            QCOMPARE(f.get(), static_cast<const void *>(&aiToolTable()));
    }

    // Every schema is a valid JSON schema for Debian's python3-jsonschema.
    void schemasPassJsonSchemaCheck()
    {
        QVariantList schemas;
        for (const AiToolRecord &r : aiToolTable()) {
            if (!r.inputSchema.isEmpty())
                schemas.append(r.inputSchema);
        }
        schemas.append(uiInteractionEntry(uiInteractionList().first()).value(u"inputSchema"_s));
        QTemporaryDir dir;
        QFile file(dir.filePath(u"schemas.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument::fromVariant(schemas).toJson());
        // Closing writes out what is still buffered, so Python reads the whole file.
        file.close();
        QProcess python;
        // Arguments after the -c text start at sys.argv[1]. check_schema raises on a bad schema,
        // which makes the exit code non-zero; otherwise the number of schemas is printed.
        python.start(u"python3"_s,
            { u"-c"_s,
                u"import json,sys\n"
                u"from jsonschema import Draft202012Validator as V\n"
                u"s=json.load(open(sys.argv[1]))\n"
                u"[V.check_schema(x) for x in s]\n"
                u"print(len(s))\n"_s,
                file.fileName() });
        QVERIFY(python.waitForFinished(60000));
        // Only a missing module skips the test. Other failures go on to the exit code check and
        // fail there.
        if (python.exitCode() != 0 && python.readAllStandardError().contains("No module named"))
            QSKIP("python3-jsonschema (tools/packages/aitools.txt) is not installed");
        QCOMPARE(python.exitCode(), 0);
        // The printed count shows that Python went through the whole list, not a shorter one.
        QCOMPARE(python.readAllStandardOutput().trimmed().toInt(), schemas.size());
    }
};

QTEST_GUILESS_MAIN(TestAiToolCatalog)
#include "tst_aitoolcatalog.moc"
