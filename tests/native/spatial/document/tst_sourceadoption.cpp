// Source features taken into the document as nodes, and the trim that later
// drops the ones nobody uses: where an adopted node is filed, what a node that
// lost its geometry keeps, the refusals, the pending change that follows the
// node, the limits that arm a trim, the whole rebuild of a small document,
// the slices of a large trim and what no trim may drop.

#include "documentfixture.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"

#include <QTest>
#include <memory>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Each test builds its own document with one plain layer and one source-backed layer, then works
// on its tables through the test access object. Rows come in through adoptSourceFeature, which
// files a node under the layer, in the secondary grid and in the adopted table, and which can also
// arm a trim. The trim then runs from the event loop, so tests that wait for it must let events
// run. Many checks compare the adopted table, the layer's children and the grid, because a row
// must enter or leave them together.
struct AdoptionFixture
{
    // Members initialise in declaration order and each line uses earlier ones: the access object
    // needs the document, the layers need the group, and the plain feature needs its layer.
    // Reordering them would read members that are not built yet.
    SpatialDocument document;
    SpatialDocumentTestAccess access { document };
    QString group = access.addGroup(QStringLiteral("G"));
    QString plainLayer = access.addLayer(group, QStringLiteral("plain"), 1);
    QString plainFeature = access.addFeature(plainLayer, QStringLiteral("plain 1"), { { 3, 3 } });
    QString layer = access.addSourceLayer(group, QStringLiteral("S"), 1, vectorSource(100000));

    // The source layer starts with an empty edits block. Tests that need a removed row or a
    // pending change put their own block in its place.
    AdoptionFixture() { access.node(layer).edits = std::make_shared<SourceEdits>(); }

    // A row as a feature request hands it over: the whole geometry, no id.
    static SpatialNode fetched(qint64 row, int parts = 1)
    {
        SpatialNode node;
        node.kind = SpatialNode::Feature;
        node.sourceRow = row;
        node.name = QStringLiteral("行 %1").arg(row);
        auto geometry = std::make_shared<SourceGeometry>();
        // Each part is a single point whose x encodes both row and part. Row 17 with three parts
        // gives x = 0.017, 1.017 and 2.017, so a comparison with the wrong part fails.
        for (int i = 0; i < parts; ++i)
            geometry->parts.append({ QPointF(row * 0.001 + i, 1.0) });
        node.sourceGeometry = std::move(geometry);
        node.bounds = QRectF(row * 0.001, 1.0, parts, 0.0);
        return node;
    }

    // Builds the id that adoption is expected to give a row, so a test can name a row without
    // having kept the returned id. The first test pins this format against adoptSourceFeature
    // itself.
    QString rowId(qint64 row) const { return layer + QStringLiteral("/source/") + QString::number(row); }

    // Offers the row with three parts, so part numbers 0 to 2 exist. A refusal shows up as a
    // warning and whatever id came back; tests that check the error text call adoptSourceFeature
    // directly.
    QString adopt(qint64 row, int part = 0)
    {
        QString error;
        const QString id = access.adoptSourceFeature(layer, fetched(row, 3), part, error);
        if (!error.isEmpty())
            qWarning("adoption of row %lld failed: %s", row, qPrintable(error));
        return id;
    }

    // Adopted rows 1..count the quick way: as a page would leave them.
    void adoptedRows(qint64 count)
    {
        // Files the rows without calling adoptSourceFeature, so no trim is armed however many
        // there are. Tests fill the tables this way and then adopt one more row to start the trim
        // at a known moment.
        for (qint64 row = 1; row <= count; ++row) {
            const QString id = access.addSourceFeature(layer, row, { { row * 0.001, 2.0 } });
            access.sourceState().adoptedFeatures.insert(id, access.node(id));
        }
    }

    const SpatialDocument::SourceState &state() { return access.sourceState(); }
    qsizetype adoptedCount() { return state().adoptedFeatures.size(); }
    bool trimRunning() { return state().trimScheduled; }
    int layerChildCount(const QString &id) { return int(access.node(id).children.count(id)); }
};

} // namespace

class TestSourceAdoption : public QObject
{
    Q_OBJECT

private slots:
    void adoptedRowIsFiledEverywhereOnce()
    {
        AdoptionFixture f;
        const QString id = f.adopt(17);
        QCOMPARE(id, f.layer + QStringLiteral("/source/17"));
        const SpatialNode *node = f.document.lookupNode(id);
        QVERIFY(node);
        QCOMPARE(node->parentId, f.layer);
        // Creation ids follow the row number, counted from one: row 17 gets the layer's first id
        // plus 16.
        QCOMPARE(node->creationId, f.access.node(f.layer).sourceFirstId + 16);
        QCOMPARE(node->checkState, SpatialNode::Checked);
        // The node keeps two geometries: the chosen part, and the whole source geometry from which
        // another part could be taken.
        QCOMPARE(*node->geometry, node->sourceGeometry->parts.at(0));
        QCOMPARE(f.access.node(f.layer).children.count(id), 1);
        // Adopted rows belong in the secondary grid, while features of the plain layer are in the
        // primary one. A row found in both would be filed twice.
        QVERIFY(f.access.inSecondaryGrid(id));
        QVERIFY(!f.access.inPrimaryGrid(id));
        QVERIFY(f.state().adoptedFeatures.contains(id));

        // A second fetch of a node that still has its geometry changes nothing.
        f.access.node(id).name = QStringLiteral("改过的名称");
        QString error;
        // The repeat offers a different part and the original name. Part 0 and the changed name
        // must both survive, which shows that the existing node was returned and not refilled.
        SpatialNode again = AdoptionFixture::fetched(17, 3);
        QCOMPARE(f.access.adoptSourceFeature(f.layer, again, 2, error), id);
        QCOMPARE(f.document.lookupNode(id)->name, QStringLiteral("改过的名称"));
        QCOMPARE(f.document.lookupNode(id)->sourcePart, 0);
        QCOMPARE(f.access.node(f.layer).children.count(id), 1);
        QVERIFY(f.access.treeViolations().isEmpty());
    }

    void nodeWithoutGeometryKeepsWhatTheUserGaveIt()
    {
        AdoptionFixture f;
        const QString id = f.adopt(4);
        SpatialNode &node = f.access.node(id);
        // The missing geometry is what makes the next adoption refill the node instead of
        // returning it untouched. The values set below differ from those of a freshly fetched row,
        // so overwriting them would show.
        node.geometry.reset();
        node.name = QStringLiteral("水库");
        node.style = { { QStringLiteral("color"), QStringLiteral("#ff0000") } };
        node.inheritStyle = false;
        node.symbolVisible = false;
        node.attributes = { { QStringLiteral("编码"), 7 } };
        node.businessRecords = { { QStringLiteral("t1"), QVariantList { 1 } } };
        node.labels = { { QStringLiteral("text"), QStringLiteral("标注") } };
        node.visible = false;

        QString error;
        QCOMPARE(f.access.adoptSourceFeature(f.layer, AdoptionFixture::fetched(4, 3), 1, error), id);
        const SpatialNode *adopted = f.document.lookupNode(id);
        QVERIFY(adopted->geometry);
        // The geometry is new, so the part follows the new request: part 1, where the first
        // adoption took part 0.
        QCOMPARE(adopted->sourcePart, 1);
        QCOMPARE(adopted->name, QStringLiteral("水库"));
        QCOMPARE(adopted->style.value(QStringLiteral("color")).toString(), QStringLiteral("#ff0000"));
        QVERIFY(!adopted->inheritStyle);
        QVERIFY(!adopted->symbolVisible);
        QCOMPARE(adopted->attributes.value(QStringLiteral("编码")).toInt(), 7);
        QCOMPARE(adopted->businessRecords.size(), 1);
        QCOMPARE(adopted->labels.value(QStringLiteral("text")).toString(), QStringLiteral("标注"));
        QVERIFY(!adopted->visible);
        // The check state is derived from the kept visibility, so a hidden node comes back
        // unchecked and not with the checked state of a new one.
        QCOMPARE(adopted->checkState, SpatialNode::Unchecked);
        QCOMPARE(f.access.node(f.layer).children.count(id), 1);
    }

    void partIsClamped_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("edited");
        // The adopted geometry has three parts, so part 5 falls back to the last index, 2, and
        // part -1 to the first, 0.
        QTest::newRow("beyond the last part") << 5 << 2;
        QTest::newRow("negative") << -1 << 0;
        QTest::newRow("inside") << 1 << 1;
    }

    void partIsClamped()
    {
        QFETCH(int, part);
        QFETCH(int, edited);
        AdoptionFixture f;
        const QString id = f.adopt(9, part);
        const SpatialNode *node = f.document.lookupNode(id);
        QCOMPARE(node->sourcePart, edited);
        QCOMPARE(*node->geometry, node->sourceGeometry->parts.at(edited));
    }

    void refusalsStoreNothing_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("error");
        QTest::newRow("row removed by editing") << "removed"
                                                << "source_feature_removed";
        QTest::newRow("layer gone") << "layerGone"
                                    << "source_feature_removed";
        QTest::newRow("layer without source") << "noSource"
                                              << "source_feature_removed";
        QTest::newRow("geometry without parts") << "noParts"
                                                << "source_empty_geometry";
        QTest::newRow("no geometry at all") << "noGeometry"
                                            << "source_empty_geometry";
    }

    void refusalsStoreNothing()
    {
        QFETCH(QString, situation);
        QFETCH(QString, error);
        AdoptionFixture f;
        SpatialNode node = AdoptionFixture::fetched(12, 2);
        QString layerId = f.layer;
        if (situation == QLatin1String("removed")) {
            auto edits = std::make_shared<SourceEdits>();
            // Removal is recorded by source row number and not by node id, so it can refuse a row
            // that was never adopted.
            edits->removed.insert(12);
            f.access.node(f.layer).edits = edits;
        } else if (situation == QLatin1String("layerGone")) {
            layerId = QStringLiteral("layer-missing");
        } else if (situation == QLatin1String("noSource")) {
            layerId = f.plainLayer;
        } else if (situation == QLatin1String("noParts")) {
            // A geometry object with an empty part list and a null geometry pointer are separate
            // cases, but both must give the same error.
            node.sourceGeometry = std::make_shared<SourceGeometry>();
        } else {
            node.sourceGeometry.reset();
        }
        // Taken before the call, so that the comparison afterwards catches a node left behind by a
        // refused adoption.
        const QStringList before = f.access.stateSnapshot().value(QStringLiteral("nodeIds")).toStringList();
        QString answer;
        QCOMPARE(f.access.adoptSourceFeature(layerId, node, 0, answer), QString());
        QCOMPARE(answer, error);
        QCOMPARE(f.access.stateSnapshot().value(QStringLiteral("nodeIds")).toStringList(), before);
        QCOMPARE(f.adoptedCount(), 0);
        QVERIFY(!f.access.inSecondaryGrid(f.rowId(12)));
    }

    void pendingChangeFollowsTheAdoptedNode()
    {
        AdoptionFixture f;
        SpatialNode changed = AdoptionFixture::fetched(30, 2);
        changed.name = QStringLiteral("改");
        auto old = std::make_shared<SourceEdits>();
        // The change is stored as it was fetched, with no id and no chosen part. Adoption has to
        // fill in both.
        old->changes.insert(30, changed);
        old->removed.insert(31);
        old->generation = 5;
        f.access.node(f.layer).edits = old;
        // This second reference stands for a job that still reads the edits. Adoption must
        // therefore put a new block on the layer and leave this one alone.
        const std::shared_ptr<SourceEdits> held = old;

        const QString id = f.adopt(30, 1);
        const std::shared_ptr<const SourceEdits> now = f.access.node(f.layer).edits;
        QVERIFY(now.get() != held.get());
        QCOMPARE(now->generation, 5);
        // The new block must carry over the parts that adoption does not touch, here the
        // generation and the removal of row 31.
        QCOMPARE(now->removed, QSet<qint64> { 31 });
        const SpatialNode change = now->changes.value(30);
        QCOMPARE(change.id, id);
        QCOMPARE(change.sourcePart, 1);
        QCOMPARE(*change.geometry, change.sourceGeometry->parts.at(1));
        // Jobs and history entries that hold the old edits see no change.
        QVERIFY(held->changes.value(30).id.isEmpty());
        QVERIFY(!held->changes.value(30).geometry);
    }

    void limitsArmTheTrim_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("armed");
        QTest::addColumn<int>("remaining");
        // The selection threshold would be 10 + 384 = 394, yet 511 adopted rows leave the trim
        // idle and the 512th arms it. The trim then goes down to 384, with the ten selected rows
        // among those kept.
        QTest::newRow("ten selected") << 10 << true << 384;
        // Threshold 400 + 384 = 784: 512 adopted features are within it.
        QTest::newRow("four hundred selected") << 400 << false << 512;
    }

    void limitsArmTheTrim()
    {
        QFETCH(int, selected);
        QFETCH(bool, armed);
        QFETCH(int, remaining);
        AdoptionFixture f;
        QStringList selection;
        for (int row = 1; row <= 511; ++row) {
            const QString id = f.adopt(row);
            // Picks the last rows of the 511: with ten selected these are rows 502 to 511, with
            // four hundred rows 112 to 511.
            if (row > 511 - selected)
                selection.append(id);
        }
        // The selection must be in place before the 512th adoption, because that call decides
        // whether to arm the trim and counts the selected rows.
        f.access.selectFeatures(selection);
        QVERIFY(!f.trimRunning());

        const QString last = f.adopt(512);
        QCOMPARE(f.trimRunning(), armed);
        if (armed) {
            QCOMPARE(f.state().trimTarget, 384);
            // The row that armed the trim is on the keep list, since its caller has just received
            // the id and would otherwise be left with a node that can vanish.
            QVERIFY(f.state().trimKeep.contains(last));
        }
        // Passes at once when no trim was armed, so the checks below serve both data rows.
        QTRY_VERIFY(!f.trimRunning());
        QCOMPARE(int(f.adoptedCount()), remaining);
        QVERIFY(f.document.lookupNode(last));
        for (const QString &id : std::as_const(selection))
            QVERIFY2(f.state().adoptedFeatures.contains(id) && f.document.lookupNode(id), qPrintable(id));
        for (auto it = f.state().adoptedFeatures.cbegin(); it != f.state().adoptedFeatures.cend(); ++it)
            QVERIFY(f.access.inSecondaryGrid(it.key()));
        // The source layer has no children besides adopted rows, so its child count must equal the
        // size of the adopted table.
        QCOMPARE(int(f.access.node(f.layer).children.size()), remaining);
        QVERIFY(f.access.treeViolations().isEmpty());
    }

    void smallDocumentIsRebuiltAtOnce()
    {
        AdoptionFixture f;
        f.adoptedRows(5000);
        const QString selectedRow = f.rowId(77);
        // Set before the trim is armed. The selected row is one of the two that must survive the
        // rebuild.
        f.access.setSelectedId(selectedRow);
        const QString last = f.adopt(5001);
        QVERIFY(f.trimRunning());

        // The first slice finds a document small enough for the rebuild.
        QTest::qWait(1);
        QTRY_VERIFY(!f.trimRunning());
        // The rebuild keeps just the rows in use, here the selected one and the newest one. It
        // does not stop at 384 as the slices do, so the count tells which way the trim went.
        QCOMPARE(f.adoptedCount(), 2);
        QVERIFY(f.state().adoptedFeatures.contains(last));
        QVERIFY(f.state().adoptedFeatures.contains(selectedRow));
        QVERIFY(f.state().trimKeep.isEmpty());
        QCOMPARE(f.access.node(f.layer).children.size(), 2);
        QVERIFY(!f.document.lookupNode(f.rowId(78)));
        QVERIFY(!f.access.inSecondaryGrid(f.rowId(78)));
        QVERIFY(f.access.inSecondaryGrid(last));
        // The plain layer and its feature come through unchanged.
        QVERIFY(f.access.inPrimaryGrid(f.plainFeature));
        QCOMPARE(f.access.node(f.plainLayer).children, QStringList { f.plainFeature });
        // The six nodes are the group, the two layers, the plain feature and the two surviving
        // rows.
        QCOMPARE(f.access.stateSnapshot().value(QStringLiteral("nodeIds")).toStringList().size(), 6);
        QVERIFY(f.access.treeViolations().isEmpty());
    }

    // The rebuild runs on the pool from the tables as they were: a write
    // meanwhile outdates it, and the slices trim instead.
    void rebuildOutdatedByAWriteLeavesTheTrimToSlices()
    {
        AdoptionFixture f;
        f.adoptedRows(5000);
        const QString last = f.adopt(5001);
        QVERIFY(f.trimRunning());
        // Called directly instead of waiting for the event loop, so the test knows that the
        // rebuild has started and can write before its result is taken over.
        f.access.trimSourceNodes();
        QVERIFY(f.state().compactionRunning);
        f.access.node(f.plainFeature).name = QStringLiteral("改过的名称");
        f.access.trimSourceNodes(); // the running rebuild answers for the trim
        QVERIFY(f.state().compactionRunning);

        // A discarded rebuild followed by many slices can take longer than the five seconds
        // QTRY_VERIFY allows by default.
        QTRY_VERIFY_WITH_TIMEOUT(!f.trimRunning(), 30000);
        QCOMPARE(f.document.lookupNode(f.plainFeature)->name, QStringLiteral("改过的名称"));
        // Nothing is selected, so a rebuild that had been accepted would have left far fewer rows.
        // Ending at 384 shows that the slices did the work.
        QCOMPARE(f.adoptedCount(), 384);
        QVERIFY(f.state().adoptedFeatures.contains(last));
        QCOMPARE(f.access.node(f.layer).children.size(), 384);
        QVERIFY(f.access.treeViolations().isEmpty());
    }

    void largeTrimRunsInSlicesAndSparesWhatIsInUse()
    {
        AdoptionFixture f;
        f.adoptedRows(5000);
        const QString selected = f.rowId(10);
        const QString cut = f.rowId(20);
        const QString changed = f.rowId(30);
        // Three rows are held by three different uses: the selection, the cut list and a pending
        // change. Each alone must be enough to spare its row.
        f.access.selectFeatures({ selected });
        f.access.setCutIds({ cut });
        auto edits = std::make_shared<SourceEdits>();
        edits->changes.insert(30, f.access.node(changed));
        f.access.node(f.layer).edits = edits;

        f.adopt(5001);
        QVERIFY(f.trimRunning());
        qsizetype previous = f.adoptedCount();
        qsizetype largestStep = 0;
        int slices = 0;
        QElapsedTimer waited;
        waited.start();
        while (f.trimRunning() && waited.elapsed() < 30000) {
            // Events are run by hand so that the count can be read between turns. A step is the
            // drop across one such call, so several slices in one call would show as one step
            // above 128.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const qsizetype now = f.adoptedCount();
            if (now != previous) {
                largestStep = std::max(largestStep, previous - now);
                ++slices;
                previous = now;
            }
        }
        QVERIFY(!f.trimRunning());
        QVERIFY2(largestStep <= 128, qPrintable(QString::number(largestStep)));
        // Going from 5001 to 384 drops 4617 rows. At no more than 128 per step that takes 37
        // steps; the integer division gives 36 as the lower bound.
        QVERIFY(slices >= (5001 - 384) / 128);
        QCOMPARE(f.adoptedCount(), 384);
        for (const QString &id : { selected, cut, changed }) {
            QVERIFY2(f.document.lookupNode(id) && f.state().adoptedFeatures.contains(id), qPrintable(id));
            QVERIFY(f.access.node(f.layer).children.contains(id));
        }
        QCOMPARE(f.access.node(f.layer).children.size(), 384);
        // Together with the equal sizes checked above, this shows that the layer and the adopted
        // table list the same rows.
        for (const QString &id : f.access.node(f.layer).children)
            QVERIFY(f.state().adoptedFeatures.contains(id));
        // The plain feature is not in this grid, so 384 entries mean that no dropped row was left
        // behind in it.
        QCOMPARE(f.access.stateSnapshot().value(QStringLiteral("secondaryGrid")).toStringList().size(), 384);
        QVERIFY(f.access.treeViolations().isEmpty());
    }

    void busyRegionSelectionHoldsTheTrim()
    {
        AdoptionFixture f;
        f.adoptedRows(600);
        // The region job is marked busy before the adoption, so the trim is already held when it
        // is armed.
        f.access.setJobBusy(QStringLiteral("region"), true);
        f.adopt(601);
        QVERIFY(f.trimRunning());
        // Gives the event loop time in which slices could run. The count must stay at 601 while
        // the trim remains scheduled: it is postponed, not dropped.
        QTest::qWait(120);
        QCOMPARE(f.adoptedCount(), 601);
        QVERIFY(f.trimRunning());

        f.access.setJobBusy(QStringLiteral("region"), false);
        // No further adoption happens here, so the waiting trim has to resume by itself once the
        // job is done.
        QTRY_VERIFY(!f.trimRunning());
        QCOMPARE(f.adoptedCount(), 384);
    }

    void replacedContentEndsAPendingTrim()
    {
        AdoptionFixture f;
        f.adoptedRows(700);
        f.adopt(701);
        QVERIFY(f.trimRunning());
        // Cancels the source work directly instead of loading other content. The trim is already
        // scheduled, so it must notice the cancellation when its turn comes.
        f.access.cancelSourceWork();
        // The trim ends without having trimmed anything.
        QTRY_VERIFY(!f.trimRunning());
        // A trim that had still run would have left 384 rows, so 701 shows that it stopped before
        // its first removal.
        QCOMPARE(f.adoptedCount(), 701);
        QCOMPARE(f.access.node(f.layer).children.size(), 701);
    }
};

// Runs with a QCoreApplication and no GUI. The application object is needed because the trims
// depend on a working event loop.
QTEST_GUILESS_MAIN(TestSourceAdoption)
#include "tst_sourceadoption.moc"
