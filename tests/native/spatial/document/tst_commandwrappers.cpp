/*
 * Checks the document's convenience methods, which turn a plain call into a named command with an
 * argument map and reduce the result to a string, a bool or nothing. Most payload checks put a
 * fake executor in place of the real commands and record what arrives there, so the ids used need
 * not exist. Other tests run the real commands, call from a second thread, or ask where a quick
 * template would draw. Each test function builds its own document, so no state passes between rows
 * except the isolated settings folder.
 */
#include "documentfixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Calls one wrapper and gives back what it returned (an invalid value for the
// wrappers that return nothing).
using WrapperCall = std::function<QVariant(SpatialDocument &)>;

// Puts the wrapper's own result type, such as QString or bool, into a QVariant so that different
// wrappers fit one data column. The call is captured by value because it runs after the data
// function has returned.
template <typename Call> WrapperCall returning(Call call)
{
    return [call](SpatialDocument &document) { return QVariant(call(document)); };
}

// Needed for void wrappers, whose result cannot be put into a QVariant. The invalid value matches
// the QVariant() their rows expect.
template <typename Call> WrapperCall silent(Call call)
{
    return [call](SpatialDocument &document) {
        call(document);
        return QVariant();
    };
}

// What reached the executor.
struct Captured
{
    int calls = 0;
    QString name;
    QVariantMap arguments;
    // Starts at -2 so that an executor that was not reached cannot be mistaken for one that
    // received -1.
    qint64 expectedRevision = -2;
};

// The payload must hold the same keys with values of the same types: a
// wrapper converts nothing.
QString differenceInTypes(const QVariantMap &actual, const QVariantMap &expected)
{
    // Comparing the maps is not enough, as QVariant treats numbers of different types as equal: 4
    // and 4.0 compare equal, while this reports "value is double". It names the first differing
    // key and looks at top-level values only, not inside lists or maps. Extra keys are left to the
    // comparison of the maps.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (actual.value(it.key()).metaType() != it.value().metaType())
            return it.key() + u" is "_qs + QLatin1String(actual.value(it.key()).metaType().name());
    }
    return {};
}

QVariantMap templateEntry(const QString &id, const QString &name, const QString &tool)
{
    return { { u"id"_qs, id }, { u"name"_qs, name }, { u"tool"_qs, tool } };
}

} // namespace

// Lets a test data column carry the function type. The macro has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(WrapperCall)

class CommandWrappersTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other tests, so the documents they build already use the test's settings
    // folder.
    void initTestCase() { isolateSettings(settingsFolder); }

    void argumentMaps_data();
    void argumentMaps();
    void failuresKeepNoErrorCode_data();
    void failuresKeepNoErrorCode();
    void coordinateDisplayIsWrittenThroughTheCommand();
    void wrappersRunRealCommands();
    void wrongThread();
    void quickTemplateTarget_data();
    void quickTemplateTarget();

private:
    QTemporaryDir settingsFolder;
};

// Every wrapper: the command it runs, the exact payload, and what it makes of
// a successful result whose value is "v-1".
void CommandWrappersTest::argumentMaps_data()
{
    QTest::addColumn<WrapperCall>("call");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QVariant>("returned");

    // Shared by the rows below. The lambdas copy what they need, since these locals are gone when
    // the rows run.
    const QVariantList line { QVariantList { 1.0, 2.0 }, QVariantList { 3.0, 4.0 } };
    const QVariantList moves { QVariantMap { { u"id"_qs, u"feature-3"_qs }, { u"coordinates"_qs, line } } };
    const QVariantMap entry { { u"name"_qs, u"Blue"_qs }, { u"color"_qs, u"#0000ff"_qs } };
    // The fake executor answers "v-1". Wrappers that return an id must pass it on unchanged, while
    // those that return a bool must turn the success into true.
    const QVariant id(u"v-1"_qs);
    const QVariant ok(true);

    // The spaces around the text must arrive as they are: trimming is the command's work, not the
    // wrapper's.
    QTest::newRow("addFeature") << returning([line](SpatialDocument &d) {
        return d.addFeature(u"layer-2"_qs, u"line"_qs, line, u" t "_qs);
    }) << u"spatial.feature.create"_qs
                                << QVariantMap { { u"layerId"_qs, u"layer-2"_qs }, { u"tool"_qs, u"line"_qs },
                                       { u"coordinates"_qs, line }, { u"text"_qs, u" t "_qs } }
                                << id;
    QTest::newRow("createGroup") << returning([](SpatialDocument &d) { return d.createGroup(u" Roads "_qs); })
                                 << u"spatial.group.create"_qs << QVariantMap { { u"name"_qs, u" Roads "_qs } } << id;
    QTest::newRow("createLayer") << returning([](SpatialDocument &d) {
        return d.createLayer(u"group-1"_qs, u"Roads"_qs, u"line"_qs);
    }) << u"spatial.layer.create"_qs
                                 << QVariantMap { { u"groupId"_qs, u"group-1"_qs }, { u"name"_qs, u"Roads"_qs },
                                        { u"type"_qs, u"line"_qs } }
                                 << id;
    QTest::newRow("saveResource") << returning([entry](SpatialDocument &d) {
        return d.saveResource(u"symbols"_qs, entry);
    }) << u"spatial.resource.save"_qs
                                  << QVariantMap { { u"kind"_qs, u"symbols"_qs }, { u"entry"_qs, entry } } << id;
    QTest::newRow("updateFeatureCoordinates")
        << returning([line](SpatialDocument &d) { return d.updateFeatureCoordinates(u"feature-3"_qs, line); })
        << u"spatial.feature.updateGeometry"_qs
        << QVariantMap { { u"id"_qs, u"feature-3"_qs }, { u"coordinates"_qs, line } } << ok;
    QTest::newRow("moveFeatures") << returning([moves](SpatialDocument &d) { return d.moveFeatures(moves); })
                                  << u"spatial.feature.move"_qs << QVariantMap { { u"moves"_qs, moves } } << ok;
    QTest::newRow("renameNode") << returning([](SpatialDocument &d) { return d.renameNode(u"group-1"_qs, u" R "_qs); })
                                << u"spatial.node.rename"_qs
                                << QVariantMap { { u"id"_qs, u"group-1"_qs }, { u"name"_qs, u" R "_qs } } << ok;
    // The number is an int on both sides; the type check would notice if it arrived as a double or
    // a string.
    QTest::newRow("setFeatureAttribute") << returning([](SpatialDocument &d) {
        return d.setFeatureAttribute(u"feature-3"_qs, u"attr:Lanes"_qs, 4);
    }) << u"spatial.feature.setAttribute"_qs
                                         << QVariantMap { { u"id"_qs, u"feature-3"_qs },
                                                { u"key"_qs, u"attr:Lanes"_qs }, { u"value"_qs, 4 } }
                                         << ok;
    QTest::newRow("copySelectedFeatures") << returning([](SpatialDocument &d) { return d.copySelectedFeatures(); })
                                          << u"spatial.selection.copy"_qs << QVariantMap() << ok;
    // An empty template id is still sent under its key, not left out of the map.
    QTest::newRow("applyDefaults") << returning([](SpatialDocument &d) {
        return d.applyDefaults(u"symbol-blue"_qs, QString());
    }) << u"spatial.style.apply"_qs
                                   << QVariantMap { { u"symbolId"_qs, u"symbol-blue"_qs },
                                          { u"templateId"_qs, QString() } }
                                   << ok;
    // The default of the second parameter must appear in the payload as an explicit false; a
    // missing key would fail the comparison.
    QTest::newRow("useQuickTemplate defaults to no new layer")
        << returning([](SpatialDocument &d) { return d.useQuickTemplate(u"quick-line"_qs); })
        << u"spatial.template.use"_qs << QVariantMap { { u"id"_qs, u"quick-line"_qs }, { u"createLayer"_qs, false } }
        << ok;
    QTest::newRow("useQuickTemplate creating the layer")
        << returning([](SpatialDocument &d) { return d.useQuickTemplate(u"quick-line"_qs, true); })
        << u"spatial.template.use"_qs << QVariantMap { { u"id"_qs, u"quick-line"_qs }, { u"createLayer"_qs, true } }
        << ok;
    QTest::newRow("selectNode") << silent([](SpatialDocument &d) { d.selectNode(u"layer-2"_qs); })
                                << u"spatial.node.select"_qs << QVariantMap { { u"id"_qs, u"layer-2"_qs } }
                                << QVariant();
    // Takes the same id as selectNode but must reach a different command, so swapping the two
    // would be caught here.
    QTest::newRow("selectTreeNode") << silent([](SpatialDocument &d) { d.selectTreeNode(u"layer-2"_qs); })
                                    << u"spatial.tree.select"_qs << QVariantMap { { u"id"_qs, u"layer-2"_qs } }
                                    << QVariant();
    // The ids have to arrive as a QStringList; a QVariantList with the same strings would count as
    // a different type.
    QTest::newRow("selectFeatures without hidden ones")
        << silent([](SpatialDocument &d) { d.selectFeatures({ u"feature-3"_qs }); }) << u"spatial.selection.set"_qs
        << QVariantMap { { u"ids"_qs, QStringList { u"feature-3"_qs } }, { u"includeHidden"_qs, false } } << QVariant();
    QTest::newRow("selectFeatures with hidden ones")
        << silent([](SpatialDocument &d) { d.selectFeatures({ u"feature-3"_qs }, true); })
        << u"spatial.selection.set"_qs
        << QVariantMap { { u"ids"_qs, QStringList { u"feature-3"_qs } }, { u"includeHidden"_qs, true } } << QVariant();
    QTest::newRow("chooseTool") << silent([](SpatialDocument &d) { d.chooseTool(u"select"_qs); })
                                << u"spatial.tool.choose"_qs << QVariantMap { { u"tool"_qs, u"select"_qs } }
                                << QVariant();
    QTest::newRow("setVisible") << silent([](SpatialDocument &d) { d.setVisible(u"layer-2"_qs, false); })
                                << u"spatial.node.setVisible"_qs
                                << QVariantMap { { u"id"_qs, u"layer-2"_qs }, { u"visible"_qs, false } } << QVariant();
    QTest::newRow("toggleExpanded") << silent([](SpatialDocument &d) { d.toggleExpanded(u"group-1"_qs); })
                                    << u"spatial.tree.toggle"_qs << QVariantMap { { u"id"_qs, u"group-1"_qs } }
                                    << QVariant();
    QTest::newRow("collapseAll") << silent([](SpatialDocument &d) { d.collapseAll(); })
                                 << u"spatial.tree.collapseAll"_qs << QVariantMap() << QVariant();
    QTest::newRow("cutSelectedFeatures") << silent([](SpatialDocument &d) { d.cutSelectedFeatures(); })
                                         << u"spatial.selection.cut"_qs << QVariantMap() << QVariant();
    QTest::newRow("deleteSelectedFeatures") << silent([](SpatialDocument &d) { d.deleteSelectedFeatures(); })
                                            << u"spatial.selection.delete"_qs << QVariantMap() << QVariant();
    QTest::newRow("pasteFeatures") << silent([](SpatialDocument &d) { d.pasteFeatures(); })
                                   << u"spatial.selection.paste"_qs << QVariantMap() << QVariant();
    QTest::newRow("removeResource") << silent([](SpatialDocument &d) {
        d.removeResource(u"symbols"_qs, u"symbol-blue"_qs);
    }) << u"spatial.resource.remove"_qs
                                    << QVariantMap { { u"kind"_qs, u"symbols"_qs }, { u"id"_qs, u"symbol-blue"_qs } }
                                    << QVariant();
    // Goes through the property system by name, so it covers the property's write function and not
    // a method called directly.
    QTest::newRow("coordinateDisplay property")
        << silent([](SpatialDocument &d) { d.setProperty("coordinateDisplay", u"EPSG:4326"_qs); })
        << u"spatial.coordinates.setDisplay"_qs << QVariantMap { { u"crs"_qs, u"EPSG:4326"_qs } } << QVariant();
}

void CommandWrappersTest::argumentMaps()
{
    QFETCH(WrapperCall, call);
    QFETCH(QString, name);
    QFETCH(QVariantMap, arguments);
    QFETCH(QVariant, returned);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    Captured captured;
    // Stands in for the real commands. It leaves the error argument untouched, which makes the
    // command a success, and it writes to locals that must outlive the call below. The expected
    // revision is not passed to it, so it is read from the document while the command is running.
    access.setExecutor([&](const QString &command, const QVariantMap &payload, QString &) {
        ++captured.calls;
        captured.name = command;
        captured.arguments = payload;
        captured.expectedRevision = access.commandExpectedRevision();
        return QVariant(u"v-1"_qs);
    });
    // The spy has to exist before the call, or the signal would be missed.
    QSignalSpy completed(&document, &SpatialDocument::commandCompleted);

    const QVariant result = call(document);

    // Exactly one command per call: a wrapper that ran two, or answered without running one, fails
    // here.
    QCOMPARE(captured.calls, 1);
    QCOMPARE(captured.name, name);
    // Compares whole maps, so a missing key and an extra key both fail.
    QCOMPARE(captured.arguments, arguments);
    QCOMPARE(differenceInTypes(captured.arguments, arguments), QString());
    // No revision check: the wrapper sends -1.
    QCOMPARE(captured.expectedRevision, -1);
    // A full command: announced like any other.
    QCOMPARE(completed.size(), 1);
    QCOMPARE(result, returned);
}

void CommandWrappersTest::failuresKeepNoErrorCode_data()
{
    // Pairs a string wrapper and a bool wrapper with the two places where a command can be
    // refused. The caller must see the same plain result in both: an empty string or false.
    QTest::addColumn<WrapperCall>("call");
    QTest::addColumn<bool>("unboundProject"); // refused by the dispatcher, not the executor
    QTest::addColumn<QVariant>("returned");

    QTest::newRow("string wrapper") << returning([](SpatialDocument &d) { return d.createGroup(u"Roads"_qs); }) << false
                                    << QVariant(QString());
    QTest::newRow("boolean wrapper") << returning([](SpatialDocument &d) {
        return d.renameNode(u"group-1"_qs, u"R"_qs);
    }) << false << QVariant(false);
    QTest::newRow("string wrapper refused before the executor")
        << returning([](SpatialDocument &d) { return d.createGroup(u"Roads"_qs); }) << true << QVariant(QString());
    QTest::newRow("boolean wrapper refused before the executor")
        << returning([](SpatialDocument &d) { return d.copySelectedFeatures(); }) << true << QVariant(false);
}

void CommandWrappersTest::failuresKeepNoErrorCode()
{
    QFETCH(WrapperCall, call);
    QFETCH(bool, unboundProject);
    QFETCH(QVariant, returned);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // Fails each command that reaches it by setting the error text. Neither that code nor the
    // value beside it may show up in what the wrapper returns.
    access.setExecutor([](const QString &, const QVariantMap &, QString &error) {
        error = u"layer_not_found"_qs;
        // A value beside the error must not leak through either.
        return QVariant(u"v-1"_qs);
    });
    // An empty project makes the dispatcher refuse the command before the executor above is asked.
    if (unboundProject)
        access.setProject(QString());
    QCOMPARE(call(document), returned);
}

// The property is only written through the command: a refused id leaves it
// and emits nothing; an accepted one changes it and announces it.
void CommandWrappersTest::coordinateDisplayIsWrittenThroughTheCommand()
{
    SpatialDocument document;
    QSignalSpy changed(&document, &SpatialDocument::groupsChanged);

    // setProperty answers true because the property exists and takes a string; it says nothing
    // about whether the command accepted the id. The refusal shows only in the unchanged value,
    // revision and signal count below.
    QVERIFY(document.setProperty("coordinateDisplay", u"EPSG:999999"_qs));
    QCOMPARE(document.coordinateDisplay(), u"EPSG:3857"_qs);
    QCOMPARE(document.revision(), quint64(0));
    QCOMPARE(changed.size(), 0);

    document.setProperty("coordinateDisplay", u"EPSG:4326"_qs);
    QCOMPARE(document.coordinateDisplay(), u"EPSG:4326"_qs);
    // The refused attempt did not count, so the accepted one takes the revision from 0 to 1.
    QCOMPARE(document.revision(), quint64(1));
    // The number of signals is left open on purpose; what matters is that the change is announced.
    QVERIFY(changed.size() >= 1);
}

// The wrappers against the real commands: ids come back, refusals read as
// empty or false and change nothing.
void CommandWrappersTest::wrappersRunRealCommands()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);

    // A name of spaces alone is refused by the real command, and the string wrapper shows that as
    // an empty id.
    QCOMPARE(document.createGroup(u"   "_qs), QString());
    QCOMPARE(document.groups().size(), 0);
    QCOMPARE(document.revision(), quint64(0));

    const QString groupId = document.createGroup(u" Roads "_qs);
    // The first id is still free after the refused attempt: a refusal uses up no number.
    QCOMPARE(groupId, u"group-1"_qs);
    // The wrapper sends the name with its spaces, so the trimming seen here comes from the
    // command.
    QCOMPARE(document.lookupNode(groupId)->name, u"Roads"_qs);
    QCOMPARE(document.revision(), quint64(1));

    // An unknown id reads as false, and the revision stays at 1.
    QVERIFY(!document.renameNode(u"group-404"_qs, u"Elsewhere"_qs));
    QCOMPARE(document.revision(), quint64(1));

    // No layer named after the quick line template exists, and none is made.
    QVERIFY(!document.useQuickTemplate(u"quick-line"_qs));
    // The group stays empty and the revision unchanged, so the refusal left no half-made layer
    // behind.
    QCOMPARE(document.lookupNode(groupId)->children.size(), 0);
    QCOMPARE(document.revision(), quint64(1));
}

void CommandWrappersTest::wrongThread()
{
    SpatialDocument document;
    QString group;
    // Starts as true so that the false checked below can only come from the call on the worker
    // thread.
    bool renamed = true;
    // The document belongs to the test's thread, so these calls come from the wrong one. The
    // lambda writes to locals by reference; they may be read only after wait() has returned.
    QThread *worker = QThread::create([&] {
        group = document.createGroup(u"Roads"_qs);
        renamed = document.renameNode(u"group-1"_qs, u"R"_qs);
        document.chooseTool(u"select"_qs);
    });
    worker->start();
    QVERIFY(worker->wait(5000));
    // Deleted only after wait() has confirmed that the thread is finished; destroying a running
    // QThread aborts the program.
    delete worker;
    QCOMPARE(group, QString());
    QVERIFY(!renamed);
    QCOMPARE(document.groups().size(), 0);
    // chooseTool returns nothing, so its refusal can be seen only in the tool that is still
    // active.
    QCOMPARE(document.activeTool(), u"pan"_qs);
}

void CommandWrappersTest::quickTemplateTarget_data()
{
    // Answers that point to an existing layer leave out the template's name and id; answers that
    // ask for a new layer carry both, with an empty layer id. The test compares whole maps, so
    // these differences count.
    QTest::addColumn<QVariantMap>("entry");
    QTest::addColumn<QString>("askedId");
    QTest::addColumn<QVariantMap>("answer"); // "$line"/"$polygon" stand for the layer ids

    const QString roads = u"Roads"_qs;
    // A bezier tool needs a line layer. The Roads layer in the first group holds polygons and is
    // passed over, so the one in the second group is chosen.
    QTest::newRow("skips a layer of another kind")
        << templateEntry(u"t-1"_qs, roads, u"bezier"_qs) << u"t-1"_qs
        << QVariantMap { { u"ok"_qs, true }, { u"layerId"_qs, u"$line"_qs }, { u"layerName"_qs, roads },
               { u"geometry"_qs, u"line"_qs }, { u"create"_qs, false } };
    // The same name with a rectangle tool needs a polygon layer, so the Roads layer in the first
    // group fits at once.
    QTest::newRow("first layer in tree order")
        << templateEntry(u"t-1"_qs, roads, u"rectangle"_qs) << u"t-1"_qs
        << QVariantMap { { u"ok"_qs, true }, { u"layerId"_qs, u"$polygon"_qs }, { u"layerName"_qs, roads },
               { u"geometry"_qs, u"polygon"_qs }, { u"create"_qs, false } };
    // No layer is called Labels, so the answer proposes one. Text is drawn at a point, which sets
    // the geometry of the new layer.
    QTest::newRow("text goes into a new point layer")
        << templateEntry(u"t-2"_qs, u"Labels"_qs, u"text"_qs) << u"t-2"_qs
        << QVariantMap { { u"ok"_qs, true }, { u"layerId"_qs, QString() }, { u"layerName"_qs, u"Labels"_qs },
               { u"geometry"_qs, u"point"_qs }, { u"create"_qs, true }, { u"templateName"_qs, u"Labels"_qs },
               { u"templateId"_qs, u"t-2"_qs } };
    QTest::newRow("curve goes into a new line layer")
        << templateEntry(u"t-3"_qs, u"Tracks"_qs, u"curve"_qs) << u"t-3"_qs
        << QVariantMap { { u"ok"_qs, true }, { u"layerId"_qs, QString() }, { u"layerName"_qs, u"Tracks"_qs },
               { u"geometry"_qs, u"line"_qs }, { u"create"_qs, true }, { u"templateName"_qs, u"Tracks"_qs },
               { u"templateId"_qs, u"t-3"_qs } };
    // Differs from the existing line layer only in the case of its first letter, yet must lead to
    // a new layer.
    QTest::newRow("names compare exactly")
        << templateEntry(u"t-4"_qs, u"roads"_qs, u"line"_qs) << u"t-4"_qs
        << QVariantMap { { u"ok"_qs, true }, { u"layerId"_qs, QString() }, { u"layerName"_qs, u"roads"_qs },
               { u"geometry"_qs, u"line"_qs }, { u"create"_qs, true }, { u"templateName"_qs, u"roads"_qs },
               { u"templateId"_qs, u"t-4"_qs } };
    // The list holds t-1 while t-9 is asked for; the failure answer consists of the two keys shown
    // and nothing else.
    QTest::newRow("unknown template") << templateEntry(u"t-1"_qs, roads, u"line"_qs) << u"t-9"_qs
                                      << QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"template_not_found"_qs } };
    // The template exists and layers with its name do too, so the refusal can come only from the
    // tool.
    QTest::newRow("tool that draws nothing") << templateEntry(u"t-1"_qs, roads,
        u"lasso"_qs) << u"t-1"_qs << QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"invalid_tool"_qs } };
}

void CommandWrappersTest::quickTemplateTarget()
{
    QFETCH(QVariantMap, entry);
    QFETCH(QString, askedId);
    QFETCH(QVariantMap, answer);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // A polygon layer Roads in the first group, a line layer Roads in the
    // second; a group named Roads is no layer.
    const QString polygonId = access.addLayer(access.addGroup(u"Roads"_qs), u"Roads"_qs, 5);
    const QString lineId = access.addLayer(access.addGroup(u"Second"_qs), u"Roads"_qs, 3);
    // Gives the document the one template of this row.
    access.setResourceList(u"templates"_qs, { entry });
    // Taken after the layers are built, so that the comparison at the end covers the query alone.
    const quint64 revisionBefore = document.revision();
    const qint64 counterBefore = document.idCounterValue();

    // The layer ids are known only now, so the markers from the data rows are replaced here. Rows
    // with an empty layer id, or without the key, match neither marker and stay as they are.
    QVariantMap expected = answer;
    if (expected.value(u"layerId"_qs) == u"$line"_qs)
        expected.insert(u"layerId"_qs, lineId);
    else if (expected.value(u"layerId"_qs) == u"$polygon"_qs)
        expected.insert(u"layerId"_qs, polygonId);
    QCOMPARE(document.quickTemplateTarget(askedId), expected);
    // The call is a pure question: even when it proposes a new layer it must make no change and
    // reserve no id.
    QCOMPARE(document.revision(), revisionBefore);
    QCOMPARE(document.idCounterValue(), counterBefore);
}

// Runs the tests with a core application and no GUI. The include after it brings in the generated
// code for the class, which needs the class definition above it.
QTEST_GUILESS_MAIN(CommandWrappersTest)
#include "tst_commandwrappers.moc"
