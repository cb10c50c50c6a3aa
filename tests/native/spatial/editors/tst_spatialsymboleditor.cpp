// The symbol editor's drafts on a real document holding the Natural Earth
// cities: the four kinds of draft with their guards, selections of features
// (plain, mixed, over the limit), the commits with their command, payload and
// expected revision, refused commits that keep the draft, and drafts that
// outlive selection commands.

#include "editorfixture.h"
#include "spatial/editors/spatialsymboleditor.h"
#include "spatial/symbols/symbollibrary.h"
#include "spatial/symbols/symbolmodel.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

// Each test function, and each data row, starts from a fresh document built by init(), so a test
// may rename layers, restyle features or empty the symbol library without touching the next one.
// The usual pattern is to begin a draft, change it with setValue(), open a CommandLog just before
// the commit, and then compare the command sent, the document's stored style and the editor's new
// state.
class TestSpatialSymbolEditor : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    // Tests hand the raw pointer to editors but ownership stays here. One test resets it early,
    // which cleanup() tolerates because resetting an empty unique_ptr does nothing.
    std::unique_ptr<SpatialDocument> document;
    QString cities;
    QString roads;
    QStringList cityIds;
    QString roadId;

private slots:
    // Runs once, before init() creates the first document.
    void initTestCase() { environment.isolate(); }

    // A failed check here makes Qt Test skip the test function, so the tests can index cityIds
    // without checking its size. The exact 243 also matters to selectionLimits(), which adds 258
    // points to reach 501. The road gives the document a second geometry type for the mixed
    // selections.
    void init()
    {
        document = std::make_unique<SpatialDocument>();
        cities = importCities(*document);
        QVERIFY(!cities.isEmpty());
        cityIds = featureIds(*document, cities);
        QCOMPARE(cityIds.size(), 243);
        roads = createLayer(*document, QStringLiteral("line"), QStringLiteral("道路"));
        roadId = addFeature(
            *document, roads, QStringLiteral("line"), { QVariantList { 116.3, 39.9 }, QVariantList { 116.5, 40.0 } });
        QVERIFY(!roadId.isEmpty());
    }
    void cleanup() { document.reset(); }

    void libraryDrafts_data();
    void libraryDrafts();
    void duplicateSavesANewSymbol();
    void noGroupRefusesALibraryDraft();
    void importDraftHasNoCommit();
    void guardsRefuseOtherThreadsAndMissingDocuments();
    void beginContext_data();
    void beginContext();
    void selectionLimits_data();
    void selectionLimits();
    void plainSelectionAppliesTheFirstStyle();
    void mixedSelectionSendsTouchedKeysOnly();
    void mixedSelectionInheritsAndRecomputesKeys();
    void scopeAllOnLayerTargets();
    void targetCommits_data();
    void targetCommits();
    void refusedCommitKeepsTheDraft();
    void selectionCommandsAreFollowed_data();
    void selectionCommandsAreFollowed();
    void projectSwitchMakesTheDraftStale();
};

// The first three columns are the arguments of begin(), with empty strings for those left out. The
// others are what the draft must make of them: an unusable geometry becomes a point and an unknown
// group becomes custom.
void TestSpatialSymbolEditor::libraryDrafts_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<QString>("expectedGeometry");
    QTest::addColumn<QString>("expectedGroup");
    QTest::addColumn<QString>("expectedShape");

    QTest::newRow("no arguments: a point in custom") << QString() << QString() << QString() << "point"
                                                     << "custom"
                                                     << "circle";
    QTest::newRow("curve is no kind: a point") << QString() << QString() << "curve"
                                               << "point"
                                               << "custom"
                                               << "circle";
    QTest::newRow("a line in a named group") << QString() << "water"
                                             << "line"
                                             << "line"
                                             << "water"
                                             << "solid";
    QTest::newRow("an unknown group falls back to custom") << QString() << "nowhere"
                                                           << "polygon"
                                                           << "polygon"
                                                           << "custom"
                                                           << "solid";
    QTest::newRow("a library symbol keeps its own") << "l-road" << QString() << QString() << "line"
                                                    << "city"
                                                    << "casing";
}

void TestSpatialSymbolEditor::libraryDrafts()
{
    QFETCH(QString, id);
    QFETCH(QString, group);
    QFETCH(QString, geometry);
    QFETCH(QString, expectedGeometry);
    QFETCH(QString, expectedGroup);
    QFETCH(QString, expectedShape);

    // The rows name symbols of the built-in library; one that went missing
    // is a fault of the library.
    QVERIFY2(id.isEmpty() || !document->symbolDetails(id).isEmpty(), qPrintable(id));
    // For a stored symbol the library itself says which group to expect, so the group column only
    // decides the outcome for new symbols.
    if (!id.isEmpty())
        expectedGroup = document->symbolDetails(id).value(QStringLiteral("groupId")).toString();
    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    QSignalSpy layersSpy(&editor, &SpatialSymbolEditor::layerListChanged);
    // The last argument is the duplicate switch. Left false, a stored symbol keeps its id in the
    // draft, which the id comparison below checks.
    QVERIFY(editor.begin(id, group, geometry, false));
    const QVariantMap entry = editor.entry();
    QCOMPARE(entry.value(QStringLiteral("geometry")).toString(), expectedGeometry);
    QCOMPARE(entry.value(QStringLiteral("groupId")).toString(), expectedGroup);
    QCOMPARE(entry.value(QStringLiteral("id")).toString(), id);
    if (id.isEmpty())
        QCOMPARE(editor.activeShape(), expectedShape);
    // A library draft has no target, so an untouched one is valid and still cannot be applied;
    // such drafts are committed through save().
    QCOMPARE(editor.target(), QVariantMap());
    // The draft remembers the revision it began at. A commit passes that number as the expected
    // revision, which is how changes made in between are noticed.
    QCOMPARE(editor.baseRevision(), qint64(document->revision()));
    QVERIFY(!editor.dirty());
    QVERIFY(!editor.canApply());
    QVERIFY(editor.valid());
    QCOMPARE(editor.activeLayerIndex(), 0);
    QVERIFY(layersSpy.count() >= 1);

    // An unknown id leaves the draft as it was, with the library's text.
    QVERIFY(!editor.begin(QStringLiteral("no-such-symbol")));
    QCOMPARE(editor.feedback(), symbolErrorText(QStringLiteral("symbol_not_found")));
    QCOMPARE(editor.entry(), entry);
}

void TestSpatialSymbolEditor::duplicateSavesANewSymbol()
{
    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.begin());
    // Sixty characters is long enough to force a cut when the name later gets its copy suffix.
    const QString longName(60, u'符');
    editor.setValue(QStringLiteral("name"), longName);
    QVERIFY(editor.dirty());
    CommandLog log(*document);
    const qint64 before = editor.baseRevision();
    QVERIFY2(editor.save(), qPrintable(editor.feedback()));
    QCOMPARE(log.last(QStringLiteral("spatial.symbol.save")).expectedRevision, before);
    // Saving writes the new id back into the draft and moves the base revision up to the
    // document's, which leaves the draft clean.
    const QString storedId = editor.entry().value(QStringLiteral("id")).toString();
    QVERIFY(!storedId.isEmpty());
    QCOMPARE(editor.baseRevision(), qint64(document->revision()));
    QVERIFY(!editor.dirty());

    QVERIFY(editor.begin(storedId, QString(), QString(), true));
    QCOMPARE(editor.entry().value(QStringLiteral("id")).toString(), QString());
    // The copy keeps the first 55 characters and adds a space and two more characters, so the
    // 60-character name becomes one of 58.
    QCOMPARE(editor.entry().value(QStringLiteral("name")).toString(), QString(55, u'符') + QStringLiteral(" 副本"));
    QVERIFY(editor.save());
    const QString copyId = editor.entry().value(QStringLiteral("id")).toString();
    QVERIFY(!copyId.isEmpty());
    QVERIFY(copyId != storedId);
    const QVariantMap payload = log.last(QStringLiteral("spatial.symbol.save")).arguments;
    // The empty id in the payload makes the command store a new symbol. With the source's id it
    // would address the original, whose unchanged name is checked next.
    QCOMPARE(payload.value(QStringLiteral("entry")).toMap().value(QStringLiteral("id")).toString(), QString());
    QCOMPARE(document->symbolDetails(storedId).value(QStringLiteral("name")).toString(), longName);
}

void TestSpatialSymbolEditor::noGroupRefusesALibraryDraft()
{
    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    for (const QVariant &group : document->symbolGroups()) {
        const QString id = group.toMap().value(QStringLiteral("id")).toString();
        // Groups must be empty before they go.
        const QVariantMap page = document->querySymbols({ { QStringLiteral("groupId"), id } }, 0, 1000);
        for (const QVariant &symbol : page.value(QStringLiteral("items")).toList())
            document->executeCommand(QStringLiteral("spatial.symbol.remove"),
                { { QStringLiteral("id"), symbol.toMap().value(QStringLiteral("id")) } });
        document->executeCommand(QStringLiteral("spatial.symbol.group.remove"), { { QStringLiteral("id"), id } });
    }
    // The answers of the single removals are not looked at. The empty group list shows that they
    // all went through, and without it the refusal below would prove nothing.
    QVERIFY(document->symbolGroups().isEmpty());
    QVERIFY(!editor.begin());
    QCOMPARE(editor.feedback(), QStringLiteral("请先新建一个符号分组。"));
    QVERIFY(editor.entry().isEmpty());
    QVERIFY(!editor.valid());
}

void TestSpatialSymbolEditor::importDraftHasNoCommit()
{
    SpatialSymbolEditor editor;
    // An import refuses a geometry it does not know, whereas begin() replaces the same "curve"
    // with a point.
    QVERIFY(!editor.beginImport(QStringLiteral("curve")));
    QVERIFY(editor.beginImport(QStringLiteral("polygon")));
    QCOMPARE(editor.entry().value(QStringLiteral("geometry")).toString(), QStringLiteral("polygon"));
    // The import draft began without a document, so there is no revision to remember and -1 marks
    // that.
    QCOMPARE(editor.baseRevision(), qint64(-1));
    // Binding a document later does not give the draft a way to commit. Even when dirty, both
    // applyTarget() and save() return false, leave the feedback empty and send no command.
    editor.setDocument(document.get());
    editor.setValue(QStringLiteral("fill"), QStringLiteral("#123456"));
    QVERIFY(editor.dirty());
    CommandLog log(*document);
    QVERIFY(!editor.applyTarget());
    QVERIFY(!editor.save());
    QCOMPARE(editor.feedback(), QString());
    QVERIFY(log.entries.isEmpty());
}

void TestSpatialSymbolEditor::guardsRefuseOtherThreadsAndMissingDocuments()
{
    SpatialSymbolEditor editor;
    // Without a document each of the three ways to begin is refused.
    QVERIFY(!editor.begin());
    QVERIFY(!editor.beginTarget(cities));
    QVERIFY(!editor.beginSelection());
    editor.setDocument(document.get());
    QVERIFY(editor.beginTarget(cities));
    const QVariantMap entry = editor.entry();

    // Both flags start as true, so a worker that never reached its calls could not pass for a
    // refusal.
    bool began = true;
    bool applied = true;
    // The lambda captures locals by reference, so the test reads them only after wait() has
    // returned. The main thread leaves the editor alone meanwhile, and the refusal therefore has
    // to come from the editor's own thread check.
    QThread *worker = QThread::create([&] {
        began = editor.beginTarget(cityIds.first());
        editor.setValue(QStringLiteral("fill"), QStringLiteral("#000000"));
        applied = editor.applyTarget();
    });
    worker->start();
    QVERIFY(worker->wait(10000));
    delete worker;
    QVERIFY(!began);
    QVERIFY(!applied);
    // setValue() returns nothing, so the unchanged entry is the evidence that its call from the
    // worker was ignored too.
    QCOMPARE(editor.entry(), entry);

    // The document going away unbinds the draft.
    document.reset();
    QVERIFY(!editor.applyTarget());
    QCOMPARE(editor.feedback(), QString());
}

// Both selected and picked are positions in cityIds. A count of 0 also fits a target without a
// count, since toInt() on a missing value gives 0.
void TestSpatialSymbolEditor::beginContext_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("picked");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");

    QTest::newRow("selected alone") << QList<int> { 3 } << 3 << "feature" << 0;
    QTest::newRow("one of two selected") << QList<int> { 3, 4 } << 4 << "selection" << 2;
    QTest::newRow("not selected while others are") << QList<int> { 3, 4 } << 5 << "feature" << 0;
}

// A pick inside a selection of several features edits them all, while a feature selected alone or
// lying outside the selection is edited by itself. With 3 and 4 selected, picking 4 gives a
// selection of two and picking 5 gives only feature 5.
void TestSpatialSymbolEditor::beginContext()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, picked);
    QFETCH(QString, kind);
    QFETCH(int, count);

    QStringList ids;
    for (int index : selected)
        ids.append(cityIds.at(index));
    QVERIFY(selectFeatures(*document, ids).value(QStringLiteral("ok")).toBool());
    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.beginContext(cityIds.at(picked)));
    QCOMPARE(editor.target().value(QStringLiteral("kind")).toString(), kind);
    QCOMPARE(editor.target().value(QStringLiteral("count")).toInt(), count);
    // Only a selection draft carries the scope "ids"; for a single feature the scope is empty.
    QCOMPARE(editor.scope(), kind == u"selection" ? QStringLiteral("ids") : QString());
    if (kind == u"feature")
        QCOMPARE(editor.target().value(QStringLiteral("id")).toString(), cityIds.at(picked));
}

// The rows sit on both edges of the accepted range: 0 and 501 fall just outside, 1 and 500 just
// inside.
void TestSpatialSymbolEditor::selectionLimits_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("nothing selected") << 0 << false;
    QTest::newRow("one feature") << 1 << true;
    QTest::newRow("500 features") << 500 << true;
    QTest::newRow("501 features") << 501 << false;
}

void TestSpatialSymbolEditor::selectionLimits()
{
    QFETCH(int, count);
    QFETCH(bool, accepted);

    // 243 cities and 258 more points in a second layer.
    QVariantList extra;
    // The points run along one parallel from 100.00 to 102.57 in steps of 0.01, so no two
    // coincide.
    for (int i = 0; i < 258; ++i)
        extra.append(QVariantMap { { QStringLiteral("coordinates"), QVariantList { 100.0 + i * 0.01, 30.0 } } });
    QVERIFY(
        document
            ->executeCommand(QStringLiteral("spatial.external.import"),
                { { QStringLiteral("groupName"), QStringLiteral("城市") },
                    { QStringLiteral("layerName"), QStringLiteral("extra") },
                    { QStringLiteral("geometryType"), QStringLiteral("point") }, { QStringLiteral("items"), extra } })
            .value(QStringLiteral("ok"))
            .toBool());
    QStringList all = cityIds;
    // The import's answer is read only for its ok flag, so the new layer is found through the
    // tree: it is a sibling of the cities layer that is neither the cities nor the roads.
    const SpatialNode *city = document->lookupNode(cities);
    const SpatialNode *parent = document->lookupNode(city->parentId);
    for (const QString &layerId : parent->children) {
        if (layerId != cities && layerId != roads)
            all.append(featureIds(*document, layerId));
    }
    QCOMPARE(all.size(), 501);
    // Selecting 501 features, or none, succeeds in the document. The limit belongs to the style
    // editor and only shows when the draft begins.
    QVERIFY(selectFeatures(*document, all.mid(0, count)).value(QStringLiteral("ok")).toBool());
    QCOMPARE(document->selectedFeatureCount(), count);

    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    QCOMPARE(editor.beginSelection(), accepted);
    // Too few and too many share one error code, which names the whole range. A refused begin
    // leaves no target behind.
    if (!accepted) {
        QCOMPARE(editor.feedback(), symbolErrorText(QStringLiteral("style_batch_limit:1-500")));
        QVERIFY(editor.target().isEmpty());
        return;
    }
    QCOMPARE(editor.target().value(QStringLiteral("count")).toInt(), count);
    QCOMPARE(editor.target().value(QStringLiteral("kind")).toString(), QStringLiteral("selection"));
    QCOMPARE(
        editor.target().value(QStringLiteral("name")).toString(), QStringLiteral("已选 %1 个要素 · 点").arg(count));
    QVERIFY(!editor.mixed());
    QVERIFY(!editor.dirty());
    // An untouched plain selection may be applied although it is not dirty, because the commit
    // gives the draft's symbol to each selected feature. A mixed selection needs an edit first.
    QVERIFY(editor.canApply());
}

void TestSpatialSymbolEditor::plainSelectionAppliesTheFirstStyle()
{
    const QStringList ids = cityIds.mid(0, 3);
    QVERIFY(selectFeatures(*document, ids).value(QStringLiteral("ok")).toBool());
    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.beginSelection(QStringLiteral("ignored")));
    QCOMPARE(editor.target().value(QStringLiteral("layerName")).toString(), QStringLiteral("统一设置所选要素"));
    QVERIFY(editor.inherited());
    // Changing a value gives the features a style of their own, so the inherited flag drops
    // without a separate call.
    editor.setValue(QStringLiteral("fill"), QStringLiteral("#AA0011"));
    QVERIFY(!editor.inherited());
    CommandLog log(*document);
    const qint64 base = editor.baseRevision();
    QVERIFY2(editor.applyTarget(), qPrintable(editor.feedback()));
    const CommandLog::Entry sent = log.last(QStringLiteral("spatial.feature.batchStyle"));
    QCOMPARE(sent.expectedRevision, base);
    const QVariantList items = sent.arguments.value(QStringLiteral("items")).toList();
    QCOMPARE(items.size(), 3);
    // Items must follow the order of the selected ids, and each carries the complete draft as its
    // symbol. The document is then read back, because a correct payload alone does not show that
    // the colour was stored.
    for (int i = 0; i < 3; ++i) {
        const QVariantMap item = items.at(i).toMap();
        QCOMPARE(item.value(QStringLiteral("id")).toString(), ids.at(i));
        QCOMPARE(item.value(QStringLiteral("symbol")).toMap(), editor.entry());
        QCOMPARE(item.value(QStringLiteral("shown")).toBool(), true);
        QCOMPARE(document->styleDetails(ids.at(i))
                     .value(QStringLiteral("symbol"))
                     .toMap()
                     .value(QStringLiteral("style"))
                     .toMap()
                     .value(QStringLiteral("fill"))
                     .toString(),
            QStringLiteral("#AA0011"));
    }
    // After the commit the draft is level with the document again. canApply is now false, unlike
    // for a selection draft that has just begun, so the same style is not offered twice.
    QCOMPARE(editor.baseRevision(), qint64(document->revision()));
    QVERIFY(!editor.dirty());
    QVERIFY(!editor.canApply());
    QVERIFY(!editor.inherited());
}

void TestSpatialSymbolEditor::mixedSelectionSendsTouchedKeysOnly()
{
    QVERIFY(selectFeatures(*document, { cityIds.at(0), roadId }).value(QStringLiteral("ok")).toBool());
    // The road draws with a style of its own, which must survive.
    SpatialSymbolEditor road;
    road.setDocument(document.get());
    QVERIFY(road.beginTarget(roadId));
    road.setValue(QStringLiteral("width"), 7);
    QVERIFY(road.applyTarget());
    const QVariantMap roadStyle = document->styleDetails(roadId).value(QStringLiteral("symbol")).toMap();

    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.beginSelection());
    QVERIFY(editor.mixed());
    QCOMPARE(editor.target().value(QStringLiteral("geometry")).toString(), QStringLiteral("mixed"));
    QCOMPARE(editor.target().value(QStringLiteral("layerName")).toString(), QStringLiteral("仅编辑共同配置"));
    QCOMPARE(editor.target().value(QStringLiteral("name")).toString(), QStringLiteral("已选 2 个要素 · 混合类型"));
    // Only settings that make sense for a point and a line alike are offered. Size and shape are
    // missing from the list, which is why setting them below has no effect.
    QCOMPARE(editor.availableStyleKeys(),
        QStringList({ QStringLiteral("shown"), QStringLiteral("width"), QStringLiteral("opacity"),
            QStringLiteral("offsetX"), QStringLiteral("offsetY"), QStringLiteral("stroke") }));
    QVERIFY(editor.shapeOptions().isEmpty());
    // No key has been touched yet, so there is nothing to send.
    QVERIFY(!editor.canApply());

    // The next four calls would each replace or change the draft of a plain selection. On a mixed
    // one they must leave the entry equal to this copy.
    const QVariantMap entry = editor.entry();
    QVERIFY(!editor.chooseSymbol(QStringLiteral("p-circle")));
    editor.resetStyle();
    editor.setValue(QStringLiteral("size"), 30); // not a common key
    editor.setValue(QStringLiteral("shape"), QStringLiteral("square"));
    QCOMPARE(editor.entry(), entry);
    QVERIFY(!editor.canApply());

    editor.setValue(QStringLiteral("stroke"), QStringLiteral("#102030"));
    editor.setValue(QStringLiteral("shown"), false);
    QVERIFY(editor.canApply());
    CommandLog log(*document);
    QVERIFY2(editor.applyTarget(), qPrintable(editor.feedback()));
    const QVariantList items
        = log.last(QStringLiteral("spatial.feature.batchStyle")).arguments.value(QStringLiteral("items")).toList();
    QCOMPARE(items.size(), 2);
    for (const QVariant &item : items) {
        const QVariantMap map = item.toMap();
        // QVariantMap returns its keys sorted, so this comparison is exact: a full symbol in the
        // item would fail it. The touched stroke travels inside style, while shown stands beside
        // it.
        QCOMPARE(map.keys(), QStringList({ QStringLiteral("id"), QStringLiteral("shown"), QStringLiteral("style") }));
        QCOMPARE(map.value(QStringLiteral("style")).toMap(),
            QVariantMap({ { QStringLiteral("stroke"), QStringLiteral("#102030") } }));
        QCOMPARE(map.value(QStringLiteral("shown")).toBool(), false);
    }
    // The road keeps its width; only the stroke changed.
    const QVariantMap after = document->styleDetails(roadId).value(QStringLiteral("symbol")).toMap();
    // The command merges the partial style into the stored one. The width of 7 set earlier
    // survives although the payload held only a stroke.
    QCOMPARE(after.value(QStringLiteral("style")).toMap().value(QStringLiteral("width")).toDouble(), 7.0);
    QCOMPARE(after.value(QStringLiteral("style")).toMap().value(QStringLiteral("stroke")).toString(),
        QStringLiteral("#102030"));
    QVERIFY(!document->styleDetails(roadId).value(QStringLiteral("shown")).toBool());
    QVERIFY(roadStyle != after);
}

void TestSpatialSymbolEditor::mixedSelectionInheritsAndRecomputesKeys()
{
    QVERIFY(selectFeatures(*document, { cityIds.at(0), roadId }).value(QStringLiteral("ok")).toBool());
    SpatialSymbolEditor road;
    road.setDocument(document.get());
    // Gives the road a style of its own, so that returning to the layer has something to undo.
    QVERIFY(road.beginTarget(roadId));
    road.setValue(QStringLiteral("width"), 5);
    QVERIFY(road.applyTarget());

    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.beginSelection());
    QVERIFY(!editor.inherited());
    QSignalSpy controls(&editor, &SpatialSymbolEditor::controlsChanged);
    // Going back to the layer counts as a change by itself: the draft can be applied without any
    // key having been touched.
    editor.inheritLayer();
    QVERIFY(editor.inherited());
    QVERIFY(editor.canApply());
    CommandLog log(*document);
    QVERIFY(editor.applyTarget());
    const QVariantList items
        = log.last(QStringLiteral("spatial.feature.batchStyle")).arguments.value(QStringLiteral("items")).toList();
    // Whole maps are compared, so an inheriting item holds the id and the flag and nothing else. A
    // style or shown value sent along would fail the test.
    QCOMPARE(items.value(0).toMap(),
        QVariantMap({ { QStringLiteral("id"), cityIds.at(0) }, { QStringLiteral("inherit"), true } }));
    QCOMPARE(
        items.value(1).toMap(), QVariantMap({ { QStringLiteral("id"), roadId }, { QStringLiteral("inherit"), true } }));
    // The draft stays inherited after the commit while the dirty mark is cleared, and the document
    // confirms that the road gave up its own style.
    QVERIFY(editor.inherited());
    QVERIFY(!editor.dirty());
    QVERIFY(controls.count() >= 2);
    QVERIFY(document->styleDetails(roadId).value(QStringLiteral("inherit")).toBool());
}

void TestSpatialSymbolEditor::scopeAllOnLayerTargets()
{
    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.beginTarget(cityIds.at(1)));
    // A single feature has no others to extend to, so the scope "all" is ignored and the draft
    // stays clean.
    editor.setScope(QStringLiteral("all"));
    QCOMPARE(editor.scope(), QString());
    QVERIFY(!editor.dirty());

    QVERIFY(editor.beginTarget(roads));
    // "ids" is the scope of selection drafts; a layer draft accepts "all" but not this one.
    editor.setScope(QStringLiteral("ids"));
    QCOMPARE(editor.scope(), QString());
    editor.setScope(QStringLiteral("all"));
    QCOMPARE(editor.scope(), QStringLiteral("all"));
    // Widening the scope is an edit in its own right, although no style value has changed.
    QVERIFY(editor.dirty());
    CommandLog log(*document);
    const qint64 base = editor.baseRevision();
    QVERIFY2(editor.applyTarget(), qPrintable(editor.feedback()));
    // The scope decides the command. With "all" the layer commit goes out as
    // spatial.features.style and names its layer in layerId, where an ordinary target commit uses
    // spatial.node.style with id.
    const CommandLog::Entry sent = log.last(QStringLiteral("spatial.features.style"));
    QCOMPARE(sent.expectedRevision, base);
    QCOMPARE(sent.arguments.value(QStringLiteral("layerId")).toString(), roads);
    QCOMPARE(sent.arguments.value(QStringLiteral("scope")).toString(), QStringLiteral("all"));
    QCOMPARE(sent.arguments.value(QStringLiteral("inherit")).toBool(), false);
    QCOMPARE(sent.arguments.value(QStringLiteral("symbol")).toMap(), editor.entry());
    QVERIFY(!editor.dirty());
}

// The action column picks the edit made in targetCommits(). The inherit and shown columns are
// checked twice, once in the command's arguments and once in the style read back from the
// document.
void TestSpatialSymbolEditor::targetCommits_data()
{
    QTest::addColumn<bool>("layer");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("inherit");
    QTest::addColumn<bool>("shown");

    QTest::newRow("layer colour") << true << "fill" << false << true;
    QTest::newRow("layer hidden") << true << "hide" << false << false;
    QTest::newRow("feature own style") << false << "fill" << false << true;
    QTest::newRow("feature back to its layer") << false << "inherit" << true << true;
    QTest::newRow("feature from the library") << false << "library" << false << true;
}

void TestSpatialSymbolEditor::targetCommits()
{
    QFETCH(bool, layer);
    QFETCH(QString, action);
    QFETCH(bool, inherit);
    QFETCH(bool, shown);

    const QString id = layer ? cities : cityIds.at(7);
    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    if (action == u"inherit") {
        // Give the feature a style of its own first.
        QVERIFY(editor.beginTarget(id));
        editor.setValue(QStringLiteral("size"), 40);
        QVERIFY(editor.applyTarget());
    }
    // For the inherit row this begins a second draft on the same feature, which picks up the
    // revision left by the commit above.
    QVERIFY(editor.beginTarget(id));
    QCOMPARE(editor.target().value(QStringLiteral("kind")).toString(),
        layer ? QStringLiteral("layer") : QStringLiteral("feature"));
    if (action == u"fill")
        editor.setValue(QStringLiteral("fill"), QStringLiteral("#0a0b0c"));
    else if (action == u"hide")
        editor.setValue(QStringLiteral("shown"), false);
    else if (action == u"inherit")
        editor.inheritLayer();
    else
        QVERIFY(editor.chooseSymbol(QStringLiteral("p-pin-red")));
    QVERIFY(editor.dirty());
    CommandLog log(*document);
    const qint64 base = editor.baseRevision();
    QCOMPARE(base, qint64(document->revision()));
    QVERIFY2(editor.applyTarget(), qPrintable(editor.feedback()));
    const CommandLog::Entry sent = log.last(QStringLiteral("spatial.node.style"));
    QCOMPARE(sent.expectedRevision, base);
    QCOMPARE(sent.arguments.value(QStringLiteral("id")).toString(), id);
    QCOMPARE(sent.arguments.value(QStringLiteral("inherit")).toBool(), inherit);
    QCOMPARE(sent.arguments.value(QStringLiteral("shown")).toBool(), shown);
    // The symbol is sent only when the target keeps a style of its own. An inheriting feature
    // takes its look from the layer, so the key must be absent and not just empty.
    QCOMPARE(sent.arguments.contains(QStringLiteral("symbol")), !inherit);
    // One commit moves the document on by exactly one revision and the editor moves with it.
    QCOMPARE(editor.baseRevision(), base + 1);
    QVERIFY(!editor.dirty());
    const QVariantMap details = document->styleDetails(id);
    QCOMPARE(details.value(QStringLiteral("inherit")).toBool(), inherit);
    QCOMPARE(details.value(QStringLiteral("shown")).toBool(), shown);
    if (!inherit)
        QCOMPARE(details.value(QStringLiteral("symbol")).toMap().value(QStringLiteral("style")),
            editor.entry().value(QStringLiteral("style")));
}

void TestSpatialSymbolEditor::refusedCommitKeepsTheDraft()
{
    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.beginTarget(cityIds.at(2)));
    // The short three-digit colour form counts as invalid here, while the six-digit #123456 set
    // below is accepted.
    editor.setValue(QStringLiteral("fill"), QStringLiteral("#123"));
    QVERIFY(!editor.valid());
    QVERIFY(!editor.applyTarget());
    QCOMPARE(editor.feedback(), QStringLiteral("请修正无效的颜色或样式参数后应用。"));
    editor.setValue(QStringLiteral("fill"), QStringLiteral("#123456"));
    QVERIFY(editor.valid());

    // Another command moves the document: the commit is refused and the
    // user's input stays.
    QVERIFY(document->renameNode(cities, QStringLiteral("世界城市")));
    const QVariantMap entry = editor.entry();
    CommandLog log(*document);
    QVERIFY(!editor.applyTarget());
    // The log was opened after the rename, so an empty list means that the editor refused on its
    // own, before any command was sent.
    QCOMPARE(log.names(), QStringList());
    QCOMPARE(editor.feedback(), QStringLiteral("文档已更改，请关闭并重新打开后重试；当前草稿已保留。"));
    QVERIFY(editor.dirty());
    QCOMPARE(editor.entry(), entry);
}

// The applied column stands for two results that belong together: whether the base revision
// follows the command, and whether the commit afterwards succeeds.
void TestSpatialSymbolEditor::selectionCommandsAreFollowed_data()
{
    QTest::addColumn<bool>("retain");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("applied");

    QTest::newRow("retained over a feature selection") << true << "spatial.selection.set" << true;
    QTest::newRow("retained over a node selection") << true << "spatial.node.select" << true;
    QTest::newRow("retained over a tree selection") << true << "spatial.tree.select" << true;
    QTest::newRow("not retained") << false << "spatial.selection.set" << false;
    QTest::newRow("retained, but a rename is no selection") << true << "rename" << false;
    // The setting counts as it was when the draft began. Turning it on later does not help a draft
    // that is already open.
    QTest::newRow("property set after the draft began") << false << "late" << false;
}

void TestSpatialSymbolEditor::selectionCommandsAreFollowed()
{
    QFETCH(bool, retain);
    QFETCH(QString, command);
    QFETCH(bool, applied);

    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    editor.setRetainDraftOnSelection(retain);
    QVERIFY(editor.beginTarget(cityIds.at(9)));
    editor.setValue(QStringLiteral("size"), 33);
    // This row has begun its draft with the setting off. It turns the setting on now and then runs
    // the same selection command as the first row.
    if (command == u"late") {
        editor.setRetainDraftOnSelection(true);
        command = QStringLiteral("spatial.selection.set");
    }
    const qint64 base = editor.baseRevision();
    QVariantMap answer;
    if (command == u"spatial.selection.set")
        answer = selectFeatures(*document, { cityIds.at(10), cityIds.at(11) });
    else if (command == u"rename")
        answer = document->executeCommand(QStringLiteral("spatial.node.rename"),
            { { QStringLiteral("id"), cities }, { QStringLiteral("name"), QStringLiteral("新名称") } });
    else
        answer = document->executeCommand(command, { { QStringLiteral("id"), cities } });
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
    // Selections raise the revision just as a rename does, so without following them a draft would
    // go stale on each click. Begun at revision 8, a retained draft moves to 9 and commits; one
    // left at 8 is refused.
    QCOMPARE(answer.value(QStringLiteral("revision")).toLongLong(), base + 1);
    QCOMPARE(editor.baseRevision(), applied ? base + 1 : base);
    QCOMPARE(editor.applyTarget(), applied);
    if (!applied)
        QVERIFY(editor.dirty());
}

void TestSpatialSymbolEditor::projectSwitchMakesTheDraftStale()
{
    SpatialSymbolEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.beginTarget(cities));
    editor.setValue(QStringLiteral("size"), 31);
    // Only the signal is sent and no project is loaded, so the refusal comes from the editor
    // hearing of the switch.
    emit document->projectOpened();
    QVERIFY(!editor.applyTarget());
    QCOMPARE(editor.feedback(), QStringLiteral("已切换工程，请关闭后重新打开窗口"));
    QVERIFY(editor.dirty());
    // Beginning again binds a new draft to the present project, and the same edit that was refused
    // now goes through.
    QVERIFY(editor.beginTarget(cities));
    editor.setValue(QStringLiteral("size"), 31);
    QVERIFY(editor.applyTarget());
}

QTEST_MAIN(TestSpatialSymbolEditor)
#include "tst_spatialsymboleditor.moc"
