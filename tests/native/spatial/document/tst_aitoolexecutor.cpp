// The assistant's tool executor on a real project: the frame checks in their
// order, the tool definitions and the action catalogue, and every read-only
// query tool with valid arguments and a table of bad ones. No call changes
// the revision or the project file.

#include "aitoolfixture.h"
#include "spatial/aitools/aitoolcatalog.h"
#include "spatial/core/compactjson.h"

#include <QFutureWatcher>
#include <QTest>
#include <QThread>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using namespace Qt::StringLiterals;

// Runs the executor against one generated project that is opened once and then shared by the
// tests. The tables name project objects by placeholders such as "@cities", which the test bodies
// swap for the ids held in p. Refusals are mostly compared as whole answers, while good answers
// are checked for a key, a count or a size. Because the document is shared, a test that adds
// something to it takes it out again, and the revision is compared before and after the calls that
// must change nothing.
class AiToolExecutorTest : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    // Declared before the document, so it is destroyed after it: members go in reverse order, and
    // the project file must outlive the document that has it open.
    tessary::test::TempFolder folder;
    QString projectPath;
    std::unique_ptr<SpatialDocument> document;
    // Ids of the project's groups, layers, features and tables, filled in once the project is
    // open. The tests look nodes up with them and take the result as present, which is why
    // initTestCase checks several of them.
    AiProject p;

    // The defaults are the strictest call without a revision check: no permission to write, and -1
    // for "no expected revision". A value of 0 or more is a real expectation, as the stale rows of
    // badQueries show.
    QVariantMap call(const QString &name, const QVariantMap &arguments = {}, bool allowWrite = false,
        qlonglong expectedRevision = -1)
    {
        return document->aiExecuteTool(name, arguments, allowWrite, expectedRevision);
    }

private slots:
    // Settings and source jobs are isolated before the first document exists, so that nothing is
    // read from or written to the user's own setup. Qt Test skips the test functions when this
    // slot fails, so the checks below act as preconditions for the class.
    void initTestCase()
    {
        environment.isolate();
        const QString built = folder.filePath(u"built.tessary"_s);
        QVERIFY(buildAiProject(folder.path(), built));
        projectPath = folder.filePath(u"open.tessary"_s);
        document = std::make_unique<SpatialDocument>();
        QVERIFY(openAiProject(*document, built, projectPath));
        p = AiProject::locate(*document);
        QVERIFY(!p.countries.isEmpty());
        // Pins the size of the generated data. If this fails, the project under test has changed,
        // not the executor.
        QCOMPARE(document->lookupNode(p.cities)->children.size(), 243);
        QVERIFY(!p.firstRoad.isEmpty());
        QVERIFY(!p.roadsTemplate.isEmpty());
        QVERIFY(!p.inspections.isEmpty());
    }

    // The document goes first, so that no live document is left to start more source work while
    // the rest is settled.
    void cleanupTestCase()
    {
        document.reset();
        settleSourceWork();
    }

    // Compares three views of the same tools: the short list for asking, the long one for the
    // agent, and the action catalogue. The exact counts are deliberate: adding or removing a tool
    // or command has to be matched here.
    void definitionsAndCatalogue()
    {
        const QVariantList ask = document->aiToolDefinitions();
        QCOMPARE(ask.size(), 18);
        for (const QVariant &d : ask)
            QCOMPARE(d.toMap().value(u"execution"_s).toString(), u"query"_s);
        // The mode comes with a capital letter and blanks around it, yet gives the 62 tools that
        // badArgumentsOfEveryTool gets for plain "agent". Case and outer blanks therefore do not
        // count.
        const QVariantList agent = document->aiToolDefinitions(u" Agent "_s);
        QCOMPARE(agent.size(), 62);
        // Stays empty if the tool is not listed. The minItems check below then reads 0 instead of
        // 1 and fails, so the absence does not pass unnoticed.
        QVariantMap save;
        for (const QVariant &d : agent) {
            if (d.toMap().value(u"name"_s) == u"spatial_save_attribute_template"_s)
                save = d.toMap();
            // Drawing belongs to the host, not to the executor: the name is kept out of the list
            // here and is refused as unknown_tool in frame().
            QVERIFY(d.toMap().value(u"name"_s) != u"spatial_draw_feature"_s);
        }
        const QVariantMap properties = save.value(u"parameters"_s).toMap().value(u"properties"_s).toMap();
        QVERIFY(!properties.contains(u"description"_s));
        QCOMPARE(properties.value(u"fieldDefinitions"_s).toMap().value(u"minItems"_s).toInt(), 1);
        QCOMPARE(properties.value(u"fieldDefinitions"_s).toMap().value(u"maxItems"_s).toInt(), 256);
        // Changing tools offer exactly their command's schema.
        for (const QVariant &d : agent) {
            const QVariantMap definition = d.toMap();
            const auto record = findToolByName(definition.value(u"name"_s).toString());
            // The template saving action is left out because its parameters differ from the
            // command's schema and are checked by hand above. The spatial.tianditu. actions are
            // skipped as well, and read-only tools have no changing command to compare with.
            if (!record->readOnly && !record->actionId.startsWith(u"spatial.tianditu."_s)
                && record->actionId != u"spatial.attributeTemplate.save"_s)
                QCOMPARE(definition.value(u"parameters"_s).toMap(),
                    findCommandEntry(*document, record->actionId).value(u"inputSchema"_s).toMap());
        }

        const QVariantList catalog = document->actionCatalog();
        const qsizetype commands = document->commandCatalog().size();
        // The command entries come first and 22 + 29 + 1 = 52 others follow. The loop below relies
        // on that order when it reads the first entries as commands.
        QCOMPARE(catalog.size(), commands + 22 + 29 + 1);
        QCOMPARE(catalog.last().toMap().value(u"kind"_s).toString(), u"ui_capability"_s);
        QVERIFY(!catalog.last().toMap().contains(u"description"_s));
        int exposed = 0;
        for (qsizetype i = 0; i < commands; ++i) {
            const QVariantMap entry = catalog.at(i).toMap();
            // An entry open to the assistant must say how it is carried out, and one that is not
            // must not carry a tool name that a model could try to call.
            if (entry.value(u"aiExposed"_s).toBool()) {
                ++exposed;
                QVERIFY(entry.contains(u"execution"_s));
            } else {
                QVERIFY(!entry.contains(u"aiToolName"_s));
            }
            // This command has no fixed way of execution. It depends on the arguments of the call,
            // so the entry carries the policy as well.
            if (entry.value(u"name"_s) == u"spatial.attributes.update"_s) {
                QCOMPARE(entry.value(u"execution"_s).toString(), u"by_arguments"_s);
                QVERIFY(entry.contains(u"executionPolicy"_s));
            }
        }
        QCOMPARE(exposed, 41);
    }

    // One row for each way a call can fail before a tool does any work. The rows follow the order
    // of the checks: name, required arguments, unknown keys, type and range of each value, and
    // last the inside of lists.
    void frame_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown") << u"spatial_nothing"_s << QVariantMap() << u"unknown_tool"_s;
        // A dotted name is not wrong in itself, since queries() calls "spatial.get_node" with
        // success. What is refused is the action id, which is a different name from the tool's.
        QTest::newRow("action id as name") << u"spatial.query.node"_s << QVariantMap() << u"unknown_tool"_s;
        // Tools that the host carries out itself. They come with an argument and still answer
        // unknown_tool, so the name is settled before the arguments are looked at.
        for (const QString &host : { u"spatial_draw_feature"_s, u"spatial_plan_route"_s, u"spatial_ui_action"_s,
                 u"spatial_fit_node"_s, u"spatial_locate_place"_s })
            QTest::newRow(qPrintable(host)) << host << QVariantMap { { u"id"_s, u"x"_s } } << u"unknown_tool"_s;
        QTest::newRow("missing first required")
            << u"spatial_query_business_records"_s << QVariantMap() << u"missing_argument:featureId"_s;
        // Two unknown keys, with "zz" written first. QVariantMap keeps its keys sorted, so "bb" is
        // met first and is the one reported.
        QTest::newRow("unknown first key")
            << u"spatial_get_node"_s << QVariantMap { { u"id"_s, u"x"_s }, { u"zz"_s, 1 }, { u"bb"_s, 1 } }
            << u"unknown_argument:bb"_s;
        // The number is not turned into the text "5": a value must already have the type that the
        // schema names.
        QTest::newRow("wrong type") << u"spatial_get_node"_s << QVariantMap { { u"id"_s, 5 } }
                                    << u"invalid_argument:id"_s;
        // A fraction is refused, not rounded or cut down to 3.
        QTest::newRow("integer 3.5") << u"spatial_list_groups"_s << QVariantMap { { u"limit"_s, 3.5 } }
                                     << u"invalid_argument:limit"_s;
        // A page must hold at least one item. The smallest limit that works, 1, is used in
        // pagingEdges.
        QTest::newRow("limit 0") << u"spatial_list_groups"_s << QVariantMap { { u"limit"_s, 0 } }
                                 << u"invalid_argument:limit"_s;
        // The value still fits a signed 32-bit integer, whose largest value is 2147483647. The
        // refusal shows that the offset is bounded below the end of that type.
        QTest::newRow("offset bound") << u"spatial_list_groups"_s << QVariantMap { { u"offset"_s, 2147483548LL } }
                                      << u"invalid_argument:offset"_s;
        // "limit" is a good argument of other tools, but each tool takes only the keys of its own
        // schema.
        QTest::newRow("limit not listed")
            << u"spatial_get_node"_s << QVariantMap { { u"id"_s, u"x"_s }, { u"limit"_s, 5 } }
            << u"unknown_argument:limit"_s;
        // The value has the right type, a string, so it is the list of allowed words that refuses
        // it.
        QTest::newRow("enum") << u"spatial_list_symbols"_s << QVariantMap { { u"geometry"_s, u"raster"_s } }
                              << u"invalid_argument:geometry"_s;
        // The error gives the path inside the argument and the rule that failed. Indexes start at
        // 0: "a" at columns[0] passes, the number 3 at columns[1] does not.
        QTest::newRow("deep") << u"spatial_query_attributes"_s
                              << QVariantMap { { u"layerId"_s, u"x"_s }, { u"columns"_s, QVariantList { u"a"_s, 3 } } }
                              << u"invalid_argument:columns[1]:type"_s;
        // All 33 entries are good strings and only their number is too high, so the path names the
        // list without an index.
        QTest::newRow("deep maxItems") << u"spatial_query_attributes"_s
                                       << QVariantMap { { u"layerId"_s, u"x"_s },
                                              { u"columns"_s, QVariantList(33, u"a"_s) } }
                                       << u"invalid_argument:columns:maxItems"_s;
        // A changing tool goes through the same checks, so a bad argument gives this error and not
        // a card to confirm.
        QTest::newRow("changing tool argument")
            << u"spatial_rename_node"_s << QVariantMap { { u"id"_s, 1 }, { u"name"_s, u"n"_s } }
            << u"invalid_argument:id"_s;
    }
    // Compares the whole answer, so an additional key fails as much as a wrong one. The tool name
    // comes back as the caller wrote it, even when it is unknown.
    void frame()
    {
        QFETCH(QString, tool);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        const quint64 revision = document->revision();
        const QVariantMap answer = call(tool, arguments);
        QCOMPARE(answer,
            (QVariantMap { { u"ok"_s, false }, { u"tool"_s, tool }, { u"error"_s, error },
                { u"revision"_s, QVariant::fromValue(revision) } }));
    }

    // Every tool of the agent's list refuses a call without its required
    // arguments, with an unknown one, and with required ones of a wrong type.
    void badArgumentsOfEveryTool()
    {
        const QVariantList agent = document->aiToolDefinitions(u"agent"_s);
        QCOMPARE(agent.size(), 62);
        const quint64 revision = document->revision();
        for (const QVariant &value : agent) {
            const QVariantMap definition = value.toMap();
            const QString name = definition.value(u"name"_s).toString();
            const QVariantMap parameters = definition.value(u"parameters"_s).toMap();
            const QStringList required = parameters.value(u"required"_s).toStringList();
            const QVariantMap properties = parameters.value(u"properties"_s).toMap();
            // Gives only the error code. A call that succeeds has none, so it yields an empty
            // string and fails the comparisons below.
            auto error
                = [&](const QVariantMap &arguments) { return call(name, arguments).value(u"error"_s).toString(); };
            if (!required.isEmpty()) {
                // With several required arguments absent, the one reported is the first in the
                // schema's own order, which need not be the alphabetical one.
                QCOMPARE(error({}), u"missing_argument:"_s + required.first());
                QVariantMap wrong;
                for (const QString &key : required) {
                    const QString type = properties.value(key).toMap().value(u"type"_s).toString();
                    // Picks a value that cannot match: a number where a string is wanted, and the
                    // text "x" for the other types.
                    wrong.insert(key, type == u"string"_s ? QVariant(5) : QVariant(u"x"_s));
                }
                // All the values are wrong at once, and the executor reports the first it meets in
                // key order. firstKey() of the sorted map gives that same key.
                const QString first = wrong.firstKey();
                const QString type = properties.value(first).toMap().value(u"type"_s).toString();
                // The answer is compared only when the first key has one of these four types. A
                // key of another type, or without a stated one, may be reported in a different
                // way.
                if (QStringList { u"string"_s, u"boolean"_s, u"array"_s, u"integer"_s }.contains(type))
                    QCOMPARE(error(wrong), u"invalid_argument:"_s + first);
            } else {
                // A tool without required arguments cannot fail for a missing one, so an unknown
                // key is used to get a refusal from it.
                QCOMPARE(error({ { u"zz_unknown"_s, 1 } }), u"unknown_argument:zz_unknown"_s);
            }
        }
        QCOMPARE(document->revision(), revision);
    }

    // The tool host reaches both entries by name.
    void invokedByName()
    {
        QVariantMap answer;
        const QVariantMap arguments { { u"id"_s, p.cities } };
        // Passes two arguments although the method takes four. The meta-object system lists a
        // method with default arguments once for each shorter form, so the call by name finds it.
        // Taking the default values away would break such callers, but not the direct ones.
        QVERIFY(QMetaObject::invokeMethod(document.get(), "aiExecuteTool", Q_RETURN_ARG(QVariantMap, answer),
            Q_ARG(QString, u"spatial_get_node"_s), Q_ARG(QVariantMap, arguments)));
        QCOMPARE(answer.value(u"item"_s).toMap().value(u"id"_s).toString(), p.cities);
        QFuture<QVariantMap> future;
        QVERIFY(
            QMetaObject::invokeMethod(document.get(), "aiExecuteToolAsync", Q_RETURN_ARG(QFuture<QVariantMap>, future),
                Q_ARG(QString, u"spatial_list_groups"_s), Q_ARG(QVariantMap, QVariantMap())));
        // A query answered from memory comes back as a finished future, with no turn of the event
        // loop in between.
        QVERIFY(future.isFinished());
        QVERIFY(future.result().value(u"ok"_s).toBool());
        // A return type given by name works only if the meta-type system knows that exact
        // spelling.
        QVERIFY(QMetaType::fromName("QFuture<QVariantMap>").isValid());
    }

    // The document belongs to the main thread. Calls from another one must be turned away without
    // touching its state, so the error carries a revision key whose value is null: reading the
    // real one would already be an access from the wrong thread.
    void wrongThread()
    {
        QVariantMap answer;
        QThread *thread = QThread::create([&] { answer = document->aiExecuteTool(u"spatial_get_context"_s, {}); });
        thread->start();
        // The worker writes to a local variable of this function, so it must have ended before the
        // answer is read.
        thread->wait();
        delete thread;
        QCOMPARE(answer.size(), 3);
        QCOMPARE(answer.value(u"error"_s).toString(), u"wrong_thread"_s);
        QVERIFY(answer.contains(u"revision"_s));
        QVERIFY(answer.value(u"revision"_s).isNull());
        // Both lists start with one entry. Finding them empty afterwards proves that the calls
        // returned empty lists, which lists that began empty could not show.
        QVariantList definitions { 1 }, catalog { 1 };
        QThread *reader = QThread::create([&] {
            definitions = document->aiToolDefinitions(u"agent"_s);
            catalog = document->actionCatalog();
        });
        reader->start();
        reader->wait();
        delete reader;
        QVERIFY(definitions.isEmpty());
        QVERIFY(catalog.isEmpty());
    }

    // Each query tool once with valid arguments; nothing changes.
    void queries_data()
    {
        // Values that begin with "@" stand for ids of the open project. queries() replaces them
        // before the call.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("key"); // a key the answer must hold
        QTest::newRow("categories") << u"spatial_list_attribute_template_categories"_s << QVariantMap() << u"items"_s;
        QTest::newRow("templates") << u"spatial_list_attribute_templates"_s
                                   << QVariantMap { { u"layerId"_s, u"@roads"_s } } << u"items"_s;
        QTest::newRow("template") << u"spatial_get_attribute_template"_s << QVariantMap { { u"id"_s, u"@template"_s } }
                                  << u"items"_s;
        QTest::newRow("records") << u"spatial_query_business_records"_s
                                 << QVariantMap { { u"featureId"_s, u"@city"_s }, { u"tableId"_s, u"@table"_s } }
                                 << u"items"_s;
        // The same tool answers in two forms. With a layer it gives the snapshot attached to that
        // layer, and without one, in the next row, the items of the table itself.
        QTest::newRow("table snapshot") << u"spatial_get_business_table"_s
                                        << QVariantMap { { u"id"_s, u"@table"_s }, { u"layerId"_s, u"@cities"_s } }
                                        << u"attachedSnapshot"_s;
        QTest::newRow("table directory") << u"spatial_get_business_table"_s << QVariantMap { { u"id"_s, u"@table"_s } }
                                         << u"items"_s;
        QTest::newRow("business categories") << u"spatial_list_business_categories"_s << QVariantMap() << u"items"_s;
        QTest::newRow("tables of layer") << u"spatial_list_business_tables"_s
                                         << QVariantMap { { u"layerId"_s, u"@cities"_s } } << u"layerId"_s;
        QTest::newRow("tables") << u"spatial_list_business_tables"_s << QVariantMap() << u"items"_s;
        QTest::newRow("groups") << u"spatial_list_groups"_s << QVariantMap() << u"items"_s;
        QTest::newRow("layers") << u"spatial_list_layers"_s << QVariantMap { { u"groupId"_s, u"@world"_s } }
                                << u"items"_s;
        QTest::newRow("context") << u"spatial_get_context"_s << QVariantMap() << u"project"_s;
        QTest::newRow("fields") << u"spatial_get_layer_fields"_s << QVariantMap { { u"layerId"_s, u"@cities"_s } }
                                << u"layer"_s;
        QTest::newRow("attributes") << u"spatial_query_attributes"_s
                                    << QVariantMap { { u"layerId"_s, u"@cities"_s }, { u"limit"_s, 5 } } << u"items"_s;
        // The name is written with a dot in place of the first underscore, and the executor takes
        // it for spatial_get_node.
        QTest::newRow("node") << u"spatial.get_node"_s << QVariantMap { { u"id"_s, u"@city"_s } } << u"item"_s;
        QTest::newRow("ui actions") << u"spatial_list_ui_actions"_s << QVariantMap { { u"search"_s, u"tool"_s } }
                                    << u"items"_s;
        QTest::newRow("symbols") << u"spatial_list_symbols"_s << QVariantMap { { u"geometry"_s, u"point"_s } }
                                 << u"items"_s;
        QTest::newRow("symbol") << u"spatial_get_symbol"_s << QVariantMap { { u"id"_s, u"symbol-blue"_s } }
                                << u"item"_s;
        QTest::newRow("style") << u"spatial_get_style"_s << QVariantMap { { u"id"_s, u"@cities"_s } } << u"item"_s;
        QTest::newRow("labels") << u"spatial_get_label_settings"_s << QVariantMap { { u"layerId"_s, u"@cities"_s } }
                                << u"settings"_s;
    }
    void queries()
    {
        QFETCH(QString, tool);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, key);
        const QHash<QString, QString> ids { { u"@roads"_s, p.roads }, { u"@template"_s, p.roadsTemplate },
            { u"@city"_s, p.firstCity }, { u"@table"_s, p.inspections }, { u"@cities"_s, p.cities },
            { u"@world"_s, p.world } };
        for (auto it = arguments.begin(); it != arguments.end(); ++it) {
            // Only strings are looked up, and one that is no placeholder, such as "symbol-blue",
            // is its own default and stays as it is. Without the type test, the limit of 5 would
            // become the text "5" and no longer be an integer.
            if (it.value().typeId() == QMetaType::QString)
                it.value() = ids.value(it.value().toString(), it.value().toString());
        }
        // Taken before the call and compared after it: the revision shows a change in memory, the
        // hash one on disk.
        const quint64 revision = document->revision();
        const QByteArray before = fileHash(projectPath);
        // Writing is allowed on purpose. A query must leave the project alone because of what it
        // is, not because it lacks permission.
        const QVariantMap answer = call(tool, arguments, true, -1);
        QVERIFY2(answer.value(u"ok"_s).toBool(), qPrintable(answer.value(u"error"_s).toString()));
        QVERIFY2(answer.contains(key), qPrintable(QStringList(answer.keys()).join(u',')));
        QCOMPARE(answer.value(u"revision"_s).toULongLong(), revision);
        // An answer has a size limit of 30720 bytes, 30 times 1024, measured as compact JSON.
        // tooLargeAnswers shows what happens above it.
        QVERIFY(compactJsonSize(answer) <= 30720);
        QCOMPARE(document->revision(), revision);
        QCOMPARE(fileHash(projectPath), before);
    }

    // These calls have well-formed arguments and fail on what the project holds. An expected
    // revision of -1 asks for no check, and an empty error marks a call that must succeed.
    void badQueries_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<qlonglong>("expected");
        QTest::addColumn<QString>("error");
        // The id exists but belongs to another kind of node. It gets the same error as an id that
        // does not exist, and so do the next two rows.
        QTest::newRow("layers of a layer") << u"spatial_list_layers"_s << QVariantMap { { u"groupId"_s, u"@cities"_s } }
                                           << -1LL << u"group_not_found"_s;
        QTest::newRow("fields of a group")
            << u"spatial_get_layer_fields"_s << QVariantMap { { u"layerId"_s, u"@world"_s } } << -1LL
            << u"layer_not_found"_s;
        QTest::newRow("attributes of a feature")
            << u"spatial_query_attributes"_s << QVariantMap { { u"layerId"_s, u"@city"_s } } << -1LL
            << u"layer_not_found"_s;
        QTest::newRow("node missing") << u"spatial_get_node"_s << QVariantMap { { u"id"_s, u"nothing"_s } } << -1LL
                                      << u"node_not_found"_s;
        QTest::newRow("symbol missing") << u"spatial_get_symbol"_s << QVariantMap { { u"id"_s, u"nothing"_s } } << -1LL
                                        << u"symbol_not_found"_s;
        QTest::newRow("style of a group") << u"spatial_get_style"_s << QVariantMap { { u"id"_s, u"@world"_s } } << -1LL
                                          << u"style_target_not_found"_s;
        // A layer and a geometry may be given together, but they have to agree.
        QTest::newRow("template geometry")
            << u"spatial_list_attribute_templates"_s
            << QVariantMap { { u"layerId"_s, u"@cities"_s }, { u"geometry"_s, u"polygon"_s } } << -1LL
            << u"incompatible_template_geometry"_s;
        QTest::newRow("template missing")
            << u"spatial_get_attribute_template"_s << QVariantMap { { u"id"_s, u"nothing"_s } } << -1LL
            << u"template_not_found"_s;
        // Both ids are real, and the same table with the cities layer succeeds in queries(). Only
        // the link between this table and the roads layer is absent.
        QTest::newRow("table not attached") << u"spatial_get_business_table"_s
                                            << QVariantMap { { u"id"_s, u"@table"_s }, { u"layerId"_s, u"@roads"_s } }
                                            << -1LL << u"business_relation_not_found"_s;
        // An empty layer id is not the same as none. Without the key, the tool lists the tables,
        // as in queries(). With an empty one it looks for a layer and finds none.
        QTest::newRow("business empty layer")
            << u"spatial_list_business_tables"_s << QVariantMap { { u"layerId"_s, QString() } } << -1LL
            << u"layer_not_found"_s;
        QTest::newRow("stale revision checked")
            << u"spatial_list_symbols"_s << QVariantMap() << 0LL << u"revision_conflict"_s;
        QTest::newRow("stale revision label")
            << u"spatial_get_label_settings"_s << QVariantMap { { u"layerId"_s, u"@cities"_s } } << 0LL
            << u"revision_conflict"_s;
        // Not every query looks at the expected revision: the same 0 that stops the two rows above
        // is ignored here.
        QTest::newRow("stale revision unchecked") << u"spatial_list_groups"_s << QVariantMap() << 0LL << QString();
    }
    void badQueries()
    {
        QFETCH(QString, tool);
        QFETCH(QVariantMap, arguments);
        QFETCH(qlonglong, expected);
        QFETCH(QString, error);
        const QHash<QString, QString> ids { { u"@roads"_s, p.roads }, { u"@city"_s, p.firstCity },
            { u"@table"_s, p.inspections }, { u"@cities"_s, p.cities }, { u"@world"_s, p.world } };
        for (auto it = arguments.begin(); it != arguments.end(); ++it) {
            if (it.value().typeId() == QMetaType::QString)
                it.value() = ids.value(it.value().toString(), it.value().toString());
        }
        const quint64 revision = document->revision();
        const QVariantMap answer = call(tool, arguments, false, expected);
        if (error.isEmpty()) {
            QVERIFY(answer.value(u"ok"_s).toBool());
            return;
        }
        QCOMPARE(answer,
            (QVariantMap { { u"ok"_s, false }, { u"tool"_s, tool }, { u"error"_s, error },
                { u"revision"_s, QVariant::fromValue(revision) } }));
    }

    // An offset equal to the number of items is valid and gives an empty page, where nextOffset is
    // -1 for "no more".
    void pagingEdges()
    {
        const qint64 groups = document->rootGroupIds().size();
        QVariantMap answer = call(u"spatial_list_groups"_s, { { u"offset"_s, groups } });
        QCOMPARE(answer.value(u"items"_s).toList().size(), 0);
        QCOMPARE(answer.value(u"nextOffset"_s).toLongLong(), -1);
        QVERIFY(!answer.contains(u"offset"_s));
        // Without a group id the layers of all root groups are listed together, so the expected
        // total is added up over the groups.
        qint64 layers = 0;
        for (const QString &group : document->rootGroupIds())
            layers += document->lookupNode(group)->children.size();
        answer = call(u"spatial_list_layers"_s, { { u"limit"_s, 1 } });
        QCOMPARE(answer.value(u"items"_s).toList().size(), 1);
        QCOMPARE(answer.value(u"total"_s).toLongLong(), layers);
        // The next page starts at offset 0 plus the 1 item given. The total above counts all the
        // layers, not those on the page.
        QCOMPARE(answer.value(u"nextOffset"_s).toInt(), 1);
        answer = call(u"spatial_list_ui_actions"_s, {});
        // Called without a limit, so the page has the default size of 30 out of 71 actions.
        QCOMPARE(answer.value(u"items"_s).toList().size(), 30);
        QCOMPARE(answer.value(u"total"_s).toInt(), 71);
    }

    // Leaving the symbol out keeps the answer small. A short summary takes its place, so the model
    // still learns how many layers the symbol has.
    void styleSummary()
    {
        const QVariantMap answer
            = call(u"spatial_get_style"_s, { { u"id"_s, p.cities }, { u"includeSymbol"_s, false } });
        const QVariantMap item = answer.value(u"item"_s).toMap();
        QVERIFY(!item.contains(u"symbol"_s));
        QVERIFY(item.value(u"symbolSummary"_s).toMap().contains(u"layerCount"_s));
    }

    void contextSummaries()
    {
        // Selecting a feature also makes its layer the active one, which the two comparisons below
        // rely on. The selection stays in the shared document afterwards.
        QVERIFY(
            document->executeCommand(u"spatial.tree.select"_s, { { u"id"_s, p.firstCity } }).value(u"ok"_s).toBool());
        const QVariantMap answer = call(u"spatial_get_context"_s);
        QCOMPARE(answer.value(u"activeLayer"_s).toMap().value(u"id"_s).toString(), p.cities);
        QCOMPARE(answer.value(u"selectedNode"_s).toMap().value(u"parentId"_s).toString(), p.cities);
        QVERIFY(!answer.contains(u"tool"_s));
        QCOMPARE(answer.value(u"project"_s).toMap().value(u"bound"_s).toBool(), true);
    }

    // Both roads of the attribute query against ogrinfo's count of the same
    // condition on the source file.
    void attributeQueryRoads()
    {
        // This layer's rows cannot be filtered at once, so the direct call only says that the
        // asynchronous one is needed and hands over the query's options.
        const QVariantMap answer = call(u"spatial_query_attributes"_s,
            { { u"layerId"_s, p.countries }, { u"expression"_s, u"[continent] = 'Asia'"_s } });
        QVERIFY(answer.value(u"requiresAsync"_s).toBool());
        QCOMPARE(answer.value(u"error"_s).toString(), u"async_query_required"_s);
        // 28672 is 2048 less than the 30720 bytes that queries() allows for a whole answer, which
        // leaves room for the keys around the rows.
        QCOMPARE(answer.value(u"options"_s).toMap().value(u"maxResponseBytes"_s).toInt(), 28672);

        QFuture<QVariantMap> future = document->aiExecuteToolAsync(u"spatial_query_attributes"_s,
            { { u"layerId"_s, p.countries }, { u"expression"_s, u"[continent] = 'Asia'"_s } });
        // Runs the event loop while it waits. Calling result() at once would block this thread,
        // and a query that needs the loop to finish could then never do so.
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
        const QVariantMap page = future.result();
        QVERIFY2(page.value(u"ok"_s).toBool(), qPrintable(page.value(u"error"_s).toString()));
        const QList<qint64> asia
            = ogrRows(folder.filePath(u"countries.shp"_s), u"countries"_s, u"continent = 'Asia'"_s);
        // "filtered" counts the matches, while the items stop at the default page of 30. With 48
        // matches the two would be 48 and 30, with 12 both would be 12.
        QCOMPARE(page.value(u"filtered"_s).toLongLong(), qint64(asia.size()));
        QCOMPARE(page.value(u"items"_s).toList().size(), std::min<qsizetype>(30, asia.size()));

        // The same kind of condition on the cities layer is answered directly, without a detour
        // through a future.
        const QVariantMap memory = call(
            u"spatial_query_attributes"_s, { { u"layerId"_s, p.cities }, { u"expression"_s, u"[city] = 'Tokyo'"_s } });
        QCOMPARE(memory.value(u"filtered"_s).toInt(), 1);
        QCOMPARE(memory.value(u"tool"_s).toString(), u"spatial_query_attributes"_s);

        // A changing tool through the asynchronous road answers its card.
        const quint64 revision = document->revision();
        future
            = document->aiExecuteToolAsync(u"spatial_rename_node"_s, { { u"id"_s, p.roads }, { u"name"_s, u"x"_s } });
        QVERIFY(future.isFinished());
        QVERIFY(future.result().value(u"requiresConfirmation"_s).toBool());
        QCOMPARE(document->revision(), revision);
    }

    void tooLargeAnswers()
    {
        // 120 template fields with long labels and defaults: a page of 100 does
        // not fit.
        QVariantList fields;
        // 120 fields are enough to fill a page of 100 and stay under the 256 that a template may
        // have.
        for (int i = 0; i < 120; ++i) {
            QVariantMap field = fieldDefinition(u"f%1"_s.arg(i), u"String"_s);
            // In UTF-8 the label takes 60 × 3 = 180 bytes and the default value 250, so a field
            // needs at least 430. A page of 100 comes to 43000 and passes the limit of 30720,
            // while a page of 10 starts from 4300 and fits.
            field.insert(u"label"_s, QString(60, u'长'));
            field.insert(u"length"_s, 255);
            field.insert(u"defaultValue"_s, QString(250, u'x'));
            fields.append(field);
        }
        const QVariantMap saved = document->executeCommand(u"spatial.attributeTemplate.save"_s,
            { { u"name"_s, u"Wide"_s }, { u"categoryId"_s, u"default"_s }, { u"geometry"_s, u"point"_s },
                { u"fieldDefinitions"_s, fields } });
        QVERIFY2(saved.value(u"ok"_s).toBool(), qPrintable(saved.value(u"error"_s).toString()));
        const QString id = saved.value(u"value"_s).toString();
        // A page that is too large is refused as a whole and not cut short, and the error tells
        // the model what to change.
        QCOMPARE(call(u"spatial_get_attribute_template"_s, { { u"id"_s, id }, { u"limit"_s, 100 } }).value(u"error"_s),
            u"tool_result_too_large:reduce_limit"_s);
        QVERIFY(
            call(u"spatial_get_attribute_template"_s, { { u"id"_s, id }, { u"limit"_s, 10 } }).value(u"ok"_s).toBool());
        // Saving went into the shared document, so the template is taken out again.
        QVERIFY(document->executeCommand(u"spatial.attributeTemplate.remove"_s, { { u"id"_s, id } })
                    .value(u"ok"_s)
                    .toBool());
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated .moc file has to be
// included after it or the program does not link.
QTEST_MAIN(AiToolExecutorTest)
#include "tst_aitoolexecutor.moc"
