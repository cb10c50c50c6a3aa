/*
 * Pins down how a SpatialDocument behaves apart from spatial search: what a fresh one reports, how
 * ids and signals are chained, what destruction does to running jobs and how calls from a foreign
 * thread are answered. Tests build their own documents on the stack and fill them through
 * SpatialDocumentTestAccess. The display settings instance is shared by the whole process, so
 * initTestCase passes on a temporary settings folder before the first document exists. The thread
 * test runs one closure twice, directly and then through callFromOtherThread, against a table of
 * expected answers.
 */
#include "documentfixture.h"
#include "spatial/document/spatialdisplaysettings.h"
#include "spatial/export/vectorconversionoptions.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <functional>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

QStringList entryIds(const QVariantList &entries)
{
    QStringList ids;
    for (const QVariant &entry : entries)
        ids.append(entry.toMap().value(QStringLiteral("id")).toString());
    return ids;
}

// Runs `call` on a thread of its own and waits for it.
QVariant callFromOtherThread(const std::function<QVariant()> &call)
{
    QVariant result;
    std::unique_ptr<QThread> thread(QThread::create([&] { result = call(); }));
    thread->start();
    // The join puts the write to result before the read below, so the by-reference capture needs
    // no lock, and unique_ptr then deletes a finished QThread; Qt aborts when a running one is
    // destroyed. The caller runs no event loop meanwhile, so a blocking queued call back to it
    // would hang.
    thread->wait();
    return result;
}

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data fills the
// table for its namesake. The settings folder is a member so that it outlives the tests.
class TestDocumentObject : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;

private slots:
    void initTestCase() { isolateSettings(settingsFolder); }

    void newDocumentState()
    {
        SpatialDocument document;
        QCOMPARE(document.revision(), 0u);
        QCOMPARE(document.activeTool(), QStringLiteral("pan"));
        QVERIFY(document.selectedId().isEmpty());
        QVERIFY(document.groups().isEmpty());
        QVERIFY(document.rows().isEmpty());
        QCOMPARE(document.coordinateDisplay(), QStringLiteral("EPSG:3857"));
        QCOMPARE(document.coordinateFormat(), QStringLiteral("decimal"));
        QVERIFY(document.coordinateApproximate());
        QCOMPARE(document.sourceJob(), (QVariantMap { { QStringLiteral("busy"), false } }));
        QCOMPARE(document.translationJob(), (QVariantMap { { QStringLiteral("busy"), false } }));
        // Idle means an empty map here, while the two jobs above keep a busy key set to false.
        // Those are compared as whole maps, so an added key fails too.
        QVERIFY(document.regionSelectionJob().isEmpty());
        QCOMPARE(document.projectState(),
            (QVariantMap { { QStringLiteral("bound"), false }, { QStringLiteral("busy"), false },
                { QStringLiteral("dirty"), false } }));
        QCOMPARE(document.idCounterValue(), 0);
        QVERIFY(!QUuid::fromString(document.currentSessionId()).isNull());
        // QUuid::fromString accepts a uuid with or without braces, so parsing alone would not pin
        // the brace-free form.
        QVERIFY(!document.currentSessionId().startsWith(QLatin1Char('{')));

        const QVariantMap writeJob = document.attributeWriteJob();
        QCOMPARE(writeJob.value(QStringLiteral("busy")), QVariant(false));
        // The type is checked apart from the value because toInt would also turn a double or a
        // numeric string into 100.
        QCOMPARE(writeJob.value(QStringLiteral("progress")).metaType().id(), QMetaType::Int);
        QCOMPARE(writeJob.value(QStringLiteral("progress")).toInt(), 100);
        QCOMPARE(writeJob.value(QStringLiteral("phase")).toString(), QStringLiteral("idle"));
        QCOMPARE(writeJob.size(), 7);
    }

    void builtinResources()
    {
        SpatialDocument document;
        const QStringList symbols = entryIds(document.symbols());
        QVERIFY(symbols.size() >= 17);
        QCOMPARE(symbols.mid(0, 3),
            (QStringList {
                QStringLiteral("symbol-blue"), QStringLiteral("symbol-green"), QStringLiteral("p-circle") }));
        QVERIFY(symbols.contains(QStringLiteral("a-building")));
        QCOMPARE(document.symbols().first().toMap().value(QStringLiteral("width")).metaType().id(), QMetaType::Int);
        QCOMPARE(entryIds(document.resourceList(QStringLiteral("symbolGroups"))).first(), QStringLiteral("general"));
        QCOMPARE(entryIds(document.resourceList(QStringLiteral("attributeCategories"))),
            QStringList { QStringLiteral("default") });
        QCOMPARE(document.attributeTemplates().first().toMap().value(QStringLiteral("fields")).toStringList(),
            (QStringList { QStringLiteral("编码"), QStringLiteral("备注") }));
        QCOMPARE(entryIds(document.quickTemplates()),
            (QStringList {
                QStringLiteral("quick-point"), QStringLiteral("quick-line"), QStringLiteral("quick-polygon") }));
        QStringList categories;
        for (const QVariant &entry : document.quickTemplates())
            categories.append(entry.toMap().value(QStringLiteral("categoryId")).toString());
        QCOMPARE(categories,
            (QStringList { QStringLiteral("facilities"), QStringLiteral("inspection"), QStringLiteral("emergency") }));
        QCOMPARE(document.quickTemplates().last().toMap().value(QStringLiteral("symbolId")).toString(),
            QStringLiteral("symbol-green"));
        QVERIFY(document.resourceList(QStringLiteral("businessTables")).isEmpty());
        // An unknown name gives the same empty list as a known but empty table, so callers cannot
        // tell them apart.
        QVERIFY(document.resourceList(QStringLiteral("never-written")).isEmpty());

        // The export dialog's choices are the conversion job's formats, in
        // the table's order.
        QCOMPARE(document.coordinateFileFormats(), conversionFormats());
        // The literal list is needed as well, since the comparison above would still pass if both
        // sides changed together.
        QCOMPARE(entryIds(document.coordinateFileFormats()),
            (QStringList { QStringLiteral("gpkg"), QStringLiteral("shp"), QStringLiteral("geojson"),
                QStringLiteral("kml"), QStringLiteral("kmz"), QStringLiteral("dxf"), QStringLiteral("csv"),
                QStringLiteral("fgb") }));
    }

    void nextIdSharesOneCounter()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        QCOMPARE(access.nextId(QStringLiteral("group")), QStringLiteral("group-1"));
        QCOMPARE(access.nextId(QStringLiteral("layer")), QStringLiteral("layer-2"));
        // The inner addGroup runs first, as an argument, and takes 3, which leaves 4 for the
        // layer. Prefixes have no counters of their own, and the number in the id is also the
        // node's creationId.
        const QString layer = access.addLayer(access.addGroup(QStringLiteral("G")), QStringLiteral("L"), 1);
        QCOMPARE(layer, QStringLiteral("layer-4"));
        QCOMPARE(access.node(layer).creationId, 4);
    }

    void signalsChainToTheEditState()
    {
        SpatialDocument document;
        QSignalSpy editState(&document, &SpatialDocument::editStateChanged);
        emit document.groupsChanged();
        emit document.sourceJobChanged();
        emit document.regionSelectionJobChanged();
        emit document.attributeWriteJobChanged();
        emit document.projectStateChanged();
        QCOMPARE(editState.count(), 5);
        // The translation job is not part of the chain, so the count must stay at 5.
        emit document.translationJobChanged();
        QCOMPARE(editState.count(), 5);

        const QString session = document.currentSessionId();
        emit document.projectOpened();
        QVERIFY(document.currentSessionId() != session);
        QVERIFY(!QUuid::fromString(document.currentSessionId()).isNull());
    }

    void destructionCancelsRunningWork()
    {
        // The test keeps its own shared_ptr to both controls, so they can still be asked after the
        // inner scope has destroyed the document.
        auto job = std::make_shared<SourceTaskControl>();
        auto request = std::make_shared<SourceTaskControl>();
        {
            SpatialDocument document;
            SpatialDocumentTestAccess access(document);
            access.sourceState().jobControls.insert(QStringLiteral("load"), job);
            // A job entry may hold a null control, which cancelling has to pass over without
            // dereferencing it.
            access.sourceState().jobControls.insert(QStringLiteral("inspect"), nullptr);
            access.sourceState().requests.insert(QStringLiteral("request-1"), request);
            QVERIFY(!job->isCanceled());
        }
        QVERIFY(job->isCanceled());
        QVERIFY(request->isCanceled());
    }

    void displayThresholdReachesEveryDocument()
    {
        SpatialDocument first;
        SpatialDocument second;
        QSignalSpy firstSpy(&first, &SpatialDocument::displayThresholdChanged);
        QSignalSpy secondSpy(&second, &SpatialDocument::displayThresholdChanged);
        QString error;
        // One above the current value makes this a real change whatever was set before. Neither
        // document is told directly; each must raise its own signal exactly once.
        const int next = first.displayThreshold() + 1;
        QVERIFY(SpatialDisplaySettings::instance()->setThreshold(next, error));
        QCOMPARE(firstSpy.count(), 1);
        QCOMPARE(secondSpy.count(), 1);
        QCOMPARE(second.displayThreshold(), next);
    }

    void commandCatalogIsPublished()
    {
        SpatialDocument document;
        const QVariantList catalog = document.commandCatalog();
        QCOMPARE(catalog.size(), 109);
        QCOMPARE(
            catalog.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("spatial.project.create"));
        QCOMPARE(catalog.last().toMap().value(QStringLiteral("version")).toInt(), 3);
    }

    void callsFromAnotherThreadAreRefused_data()
    {
        // The rows wrap their lambdas in Call because operator<< takes the type from its argument:
        // a bare lambda has a type of its own and would not match this column.
        QTest::addColumn<std::function<QVariant(SpatialDocument &, const QString &)>>("call");
        QTest::addColumn<QVariant>("expected");

        using Call = std::function<QVariant(SpatialDocument &, const QString &)>;
        // Only nodeExtent and queryFeatures name the refusal; the other refused calls answer with
        // an empty, null, zero or false value.
        const QVariantMap wrongThread { { QStringLiteral("ok"), false },
            { QStringLiteral("error"), QStringLiteral("wrong_thread") } };
        QTest::newRow("nodeExtent") << Call([](SpatialDocument &d, const QString &id) {
            return QVariant(d.nodeExtent(id));
        }) << QVariant(wrongThread);
        QTest::newRow("queryFeatures") << Call([](SpatialDocument &d, const QString &id) {
            return QVariant(d.queryFeatures(id));
        }) << QVariant(wrongThread);
        QTest::newRow("nodeSummary") << Call([](SpatialDocument &d, const QString &id) {
            return QVariant(d.nodeSummary(id));
        }) << QVariant(QVariantMap());
        QTest::newRow("findNode") << Call([](SpatialDocument &d, const QString &id) { return d.findNode(id); })
                                  << QVariant::fromValue(nullptr);
        QTest::newRow("featureDetails") << Call([](SpatialDocument &d, const QString &id) {
            return d.featureDetails(id);
        }) << QVariant::fromValue(nullptr);
        QTest::newRow("filteredRows") << Call([](SpatialDocument &d, const QString &) {
            return QVariant(d.filteredRows(QStringLiteral("a")));
        }) << QVariant(QVariantList());
        QTest::newRow("groups") << Call([](SpatialDocument &d, const QString &) { return QVariant(d.groups()); })
                                << QVariant(QVariantList());
        QTest::newRow("resourceList") << Call([](SpatialDocument &d, const QString &) {
            return QVariant(d.resourceList(QStringLiteral("symbols")));
        }) << QVariant(QVariantList());
        QTest::newRow("isSelected") << Call([](SpatialDocument &d, const QString &id) {
            return QVariant(d.isSelected(id));
        }) << QVariant(false);
        QTest::newRow("canUseTool") << Call([](SpatialDocument &d, const QString &) {
            return QVariant(d.canUseTool(QStringLiteral("pan")));
        }) << QVariant(false);
        QTest::newRow("canPasteFeatures")
            << Call([](SpatialDocument &d, const QString &) { return QVariant(d.canPasteFeatures()); })
            << QVariant(false);
        QTest::newRow("query") << Call([](SpatialDocument &d, const QString &) {
            return QVariant(int(d.query(QRectF(0, 0, 10, 10), {}, true, false).size()));
        }) << QVariant(0);
        // This call is answered, not refused: the other thread gets 1, for the one local feature.
        // The owning thread must get a different number, since the test rejects equal answers for
        // this row, and the source layer supplies the difference.
        QTest::newRow("visibleFeatureCount leaves source layers out")
            << Call([](SpatialDocument &d, const QString &) { return QVariant(d.visibleFeatureCount()); })
            << QVariant(1);
    }

    void callsFromAnotherThreadAreRefused()
    {
        using Call = std::function<QVariant(SpatialDocument &, const QString &)>;
        QFETCH(Call, call);
        QFETCH(QVariant, expected);

        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        // The document is filled so that an empty answer from the other thread cannot stem from
        // empty data: there is a feature inside the query rectangle, a selection and a clipboard
        // with one node.
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString layer = access.addLayer(group, QStringLiteral("a"), 1);
        const QString feature = access.addFeature(layer, QStringLiteral("a"), { { 1, 1 } });
        access.addSourceLayer(group, QStringLiteral("S"), 1, vectorSource(50));
        access.selectFeatures({ feature });
        access.setClipboard({ SpatialNode() });

        // On the owning thread the answer must differ from the refusal, or the row would prove
        // nothing. Rows that expect false pass here with either answer, so the next line alone
        // decides them.
        QVERIFY(call(document, feature) != expected || expected == QVariant(false));
        QCOMPARE(callFromOtherThread([&] { return call(document, feature); }), expected);
    }
};

// Starts a QCoreApplication, so no display is needed. The moc include must follow because the
// Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestDocumentObject)
#include "tst_documentobject.moc"
