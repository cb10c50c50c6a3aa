// The frame planner of the source tiles without a window: levels and view
// zooms, the tile budget with compositing and level lowering, fallbacks from
// parents and from earlier images, the queue and its limit of two jobs,
// failures and their retry, invalidation and the prune. Jobs are finished by
// hand with plain images, so every step is seen.

#include "maps/crs/displayprojection.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/render/sourcetileplan.h"
#include "spatial/render/tilecachekeys.h"

#include <QTest>
#include <algorithm>
#include <cmath>

using namespace tessary::spatial;

namespace {

SpatialNode layer(const QString &id, const QString &sourceKey, bool raster = false)
{
    auto source = std::make_shared<SpatialSource>();
    source->key = sourceKey;
    if (raster)
        source->raster
            = { { QStringLiteral("width"), 64 }, { QStringLiteral("height"), 64 }, { QStringLiteral("bands"), 3 } };
    source->type = 5;
    source->count = 10;
    source->worldExtent = QRectF(0, 0, 1, 1);
    SpatialNode node;
    node.id = id;
    node.kind = SpatialNode::Layer;
    node.source = source;
    return node;
}

QImage tileImage(QRgb colour, bool overview = false)
{
    QImage image(272, 272, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    image.setText(QStringLiteral("tessary.overview"), overview ? QStringLiteral("1") : QStringLiteral("0"));
    return image;
}

// A view centred on the middle of tile (z, x, y).
TileFrameView viewOn(int z, int x, int y, double zoom, double width = 256, double height = 256)
{
    TileFrameView view;
    const double size = std::ldexp(1.0, -z);
    view.center = QPointF((x + 0.5) * size, (y + 0.5) * size);
    view.zoom = zoom;
    view.width = width;
    view.height = height;
    return view;
}

SourceTileResult imageResult(const QImage &image)
{
    SourceTileResult result;
    result.image = image;
    return result;
}

// Starts and finishes every queued job with an image (or the given error).
int finishAll(SourceTilePlanner &planner, const QString &error = QString())
{
    int finished = 0;
    for (;;) {
        const QList<StartedTileJob> jobs = planner.takeStartableJobs();
        if (jobs.isEmpty())
            return finished;
        for (const StartedTileJob &job : jobs) {
            SourceTileResult result;
            if (error.isEmpty())
                result.image = tileImage(qRgba(0, 0, 255, 255));
            else
                result.error = error;
            planner.acceptResult(job.key, job.control, result);
            ++finished;
        }
    }
}

} // namespace

class SourceTilePlanTest : public QObject
{
    Q_OBJECT

private slots:
    void levelsAndViewZooms_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("raster");
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("viewZoom");
        QTest::newRow("vector 3.7") << 3.7 << false << 3 << 3.7;
        QTest::newRow("raster 3.7") << 3.7 << true << 3 << -1.0;
        QTest::newRow("above the top") << 25.5 << false << 24 << 25.5;
        QTest::newRow("negative") << -0.5 << false << 0 << -0.5;
    }
    void levelsAndViewZooms()
    {
        QFETCH(double, zoom);
        QFETCH(bool, raster);
        QFETCH(int, level);
        QFETCH(double, viewZoom);
        SourceTilePlanner planner;
        TileFrameView view;
        view.center = QPointF(0.3, 0.4);
        view.zoom = zoom;
        view.width = 300;
        view.height = 200;
        view.rasterOnly = raster;
        QVERIFY(planner.plan({ layer(QStringLiteral("a"), QStringLiteral("s-polygon"), raster) }, view));
        QVERIFY(!planner.queuedRequests.isEmpty());
        for (const SourceTileRequest &request : std::as_const(planner.queuedRequests)) {
            QVERIFY(request.z == level || request.z == level - 1);
            QCOMPARE(request.viewZoom, viewZoom);
            QCOMPARE(request.displayThreshold, qint64(100000));
        }
        // The parent of the tile nearest the centre comes first.
        if (level > 0)
            QCOMPARE(planner.queuedRequests.first().z, level - 1);
        QCOMPARE(planner.queuedRequests.last().z, level);
    }

    void budgetCompositesVectorLayersAndLowersRasterLevels()
    {
        QList<SpatialNode> layers;
        for (int i = 0; i < 8; ++i)
            layers.append(layer(QStringLiteral("l%1").arg(i), QStringLiteral("s%1-polygon").arg(i)));
        SourceTilePlanner vector;
        QCOMPARE(vector.tileBudget(), 56);
        TileFrameView view = viewOn(6, 40, 20, 6.0, 1920, 1080);
        QVERIFY(vector.plan(layers, view));
        QCOMPARE(vector.compositedLayers, 8);
        for (const SourceTileRequest &request : std::as_const(vector.queuedRequests)) {
            QCOMPARE(request.nodes.size(), 8);
            QCOMPARE(request.z, request.z == 5 ? 5 : 6);
        }
        for (const TileEntry &entry : std::as_const(vector.tileEntries))
            QCOMPARE(entry.nodeId, SourceTilePlanner::kCompositeId);

        SourceTilePlanner raster;
        view.rasterOnly = true;
        QVERIFY(raster.plan(layers, view));
        QCOMPARE(raster.compositedLayers, 0);
        int level = -1;
        QSet<QString> ids;
        for (const SourceTileRequest &request : std::as_const(raster.queuedRequests)) {
            QVERIFY(request.nodes.isEmpty());
            level = std::max(level, request.z);
        }
        for (const TileEntry &entry : std::as_const(raster.tileEntries))
            ids.insert(entry.nodeId);
        QCOMPARE(ids.size(), 8);
        // 8 layers × tiles of the view fit 56 only at a lower level.
        const QRect range = SourceTilePlanner::tileRange(
            QRectF(view.center.x() - 960 / std::ldexp(256.0, 6), view.center.y() - 540 / std::ldexp(256.0, 6),
                1920 / std::ldexp(256.0, 6), 1080 / std::ldexp(256.0, 6)),
            level);
        QVERIFY(8 * range.width() * range.height() <= 56);
        QVERIFY(level < 6);
    }

    // The drawing order cut into bands of one kind, bottom first; a hidden
    // layer neither has a band nor cuts one.
    void layerBandsFollowTheDrawingOrder_data()
    {
        QTest::addColumn<QString>("layers");
        QTest::addColumn<QString>("bands");
        QTest::addColumn<QString>("kinds");
        // A layer a letter, bottom first: s a source-backed layer, o one of
        // the document's own; upper case hidden. `bands` gives each layer's
        // band ('-' for none), `kinds` each band's kind (t tiles, o own).
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("sources only") << "sss"
                                      << "000"
                                      << "t";
        QTest::newRow("own only") << "oo"
                                  << "00"
                                  << "o";
        QTest::newRow("alternating") << "sosso"
                                     << "01223"
                                     << "toto";
        QTest::newRow("own at the bottom") << "oss"
                                           << "011"
                                           << "ot";
        QTest::newRow("hidden own layer cuts nothing") << "sOs"
                                                       << "0-0"
                                                       << "t";
        QTest::newRow("hidden source layer cuts nothing") << "oSo"
                                                          << "0-0"
                                                          << "o";
        QTest::newRow("hidden at the bottom") << "Sos"
                                              << "-01"
                                              << "ot";
    }
    void layerBandsFollowTheDrawingOrder()
    {
        QFETCH(QString, layers);
        QFETCH(QString, bands);
        QFETCH(QString, kinds);
        QList<SpatialNode> nodes;
        for (qsizetype i = 0; i < layers.size(); ++i) {
            const QChar kind = layers.at(i);
            SpatialNode node
                = kind.toLower() == u's' ? layer(QString::number(i), QStringLiteral("k%1").arg(i)) : SpatialNode();
            node.id = QString::number(i);
            node.kind = SpatialNode::Layer;
            node.visible = kind.isLower();
            nodes.append(node);
        }
        const LayerBands cut = LayerBands::of(nodes);
        QString seen;
        for (qsizetype i = 0; i < layers.size(); ++i) {
            const int band = cut.ofLayer.value(QString::number(i), -1);
            seen += band < 0 ? QStringLiteral("-") : QString::number(band);
        }
        QCOMPARE(seen, bands);
        QString seenKinds;
        for (const bool tiled : cut.tiled)
            seenKinds += tiled ? u't' : u'o';
        QCOMPARE(seenKinds, kinds);
        QHash<QString, int> own;
        for (qsizetype i = 0; i < layers.size(); ++i) {
            if (layers.at(i) == u'o')
                own.insert(QString::number(i), cut.ofLayer.value(QString::number(i)));
        }
        QCOMPARE(cut.ownLayers(), own);
    }

    // Over the budget, each band of source layers is merged into a
    // composite of its own, so that the band of the document's own layers
    // between them stays between them; every tile says its band.
    void budgetCompositesEachBandApart()
    {
        QList<SpatialNode> layers;
        TileFrameView view = viewOn(6, 40, 20, 6.0, 1920, 1080);
        // Bottom first: l0 l1 l2 in band 0, the own layers' band 1, l3 l4 in
        // band 2.
        for (int i = 0; i < 5; ++i) {
            layers.append(layer(QStringLiteral("l%1").arg(i), QStringLiteral("s%1-polygon").arg(i)));
            view.layerBands.insert(layers.last().id, i < 3 ? 0 : 2);
        }
        SourceTilePlanner planner;
        QVERIFY(planner.plan(layers, view));
        QCOMPARE(planner.compositedLayers, 5);
        for (const SourceTileRequest &request : std::as_const(planner.queuedRequests)) {
            QVERIFY(request.nodes.size() == 3 || request.nodes.size() == 2);
            QStringList ids;
            for (const SpatialNode &node : request.nodes)
                ids.append(node.id);
            QCOMPARE(ids.join(u' '), request.nodes.size() == 3 ? QStringLiteral("l0 l1 l2") : QStringLiteral("l3 l4"));
        }
        QSet<QString> entryIds;
        for (const TileEntry &entry : std::as_const(planner.tileEntries))
            entryIds.insert(entry.nodeId);
        QCOMPARE(entryIds,
            QSet<QString>({ SourceTilePlanner::kCompositeId + QStringLiteral("/l0"),
                SourceTilePlanner::kCompositeId + QStringLiteral("/l3") }));
        finishAll(planner);
        QVERIFY(planner.plan(layers, view));
        QSet<int> bands;
        for (const FrameTile &tile : std::as_const(planner.frameTiles))
            bands.insert(tile.band);
        QCOMPARE(bands, QSet<int>({ 0, 2 }));
        // Tiles of a band lie together, bottom band first.
        for (qsizetype i = 1; i < planner.frameTiles.size(); ++i)
            QVERIFY(planner.frameTiles.at(i - 1).band <= planner.frameTiles.at(i).band);
    }

    void parentImageFillsMissingTiles()
    {
        SourceTilePlanner planner;
        const QList<SpatialNode> layers { layer(QStringLiteral("a"), QStringLiteral("s-polygon")) };
        // A view of exactly one tile at level 4.
        const TileFrameView view = viewOn(4, 5, 6, 4.0, 254, 254);
        QVERIFY(planner.plan(layers, view));
        QCOMPARE(planner.queuedRequests.size(), 2);
        const SourceTileRequest parent = planner.queuedRequests.first();
        QCOMPARE(parent.z, 3);
        QCOMPARE(QPoint(parent.x, parent.y), QPoint(2, 3));
        // Only the parent arrives.
        const QList<StartedTileJob> jobs = planner.takeStartableJobs();
        QCOMPARE(jobs.size(), 2);
        planner.acceptResult(jobs[0].key, jobs[0].control, imageResult(tileImage(qRgba(255, 0, 0, 255))));
        jobs[1].control->canceled = true;
        planner.acceptResult(jobs[1].key, jobs[1].control, imageResult(tileImage(qRgba(0, 255, 0, 255))));
        // A cancelled job's image is never cached or counted.
        QCOMPARE(planner.completed, qint64(1));
        QCOMPARE(planner.cacheBytes(), qint64(272 * 272 * 4));

        QVERIFY(planner.plan(layers, view));
        QCOMPARE(planner.frameTiles.size(), 1);
        const FrameTile &tile = planner.frameTiles.first();
        QVERIFY(tile.image.isNull());
        QCOMPARE(tile.fallbacks.size(), 1);
        // Tile (5, 6) is the right, lower quarter of parent (2, 3).
        QCOMPARE(tile.fallbacks.first().sourceRect, QRectF(136, 8, 128, 128));
        QCOMPARE(tile.fallbacks.first().targetRect, QRectF(-1, -1, 256, 256));
        QCOMPARE(planner.fallbackTileCount(), qint64(1));

        // Once every tile is in memory only a missing parent is asked for.
        finishAll(planner);
        QVERIFY(planner.plan(layers, view));
        QCOMPARE(planner.frameTiles.size(), 1);
        QVERIFY(!planner.frameTiles.first().image.isNull());
        QCOMPARE(planner.frameTiles.first().sourceRect, QRectF(8, 8, 256, 256));
        QVERIFY(planner.queuedRequests.isEmpty());
        QVERIFY(!planner.loading());
    }

    void aRenderingParentLetsTheNextOneStart()
    {
        // A view over four parents at level 5: while the nearest renders,
        // the next plan asks for the next nearest, not the same one again,
        // and every parent is asked for once, each while another runs.
        SourceTilePlanner planner;
        const QList<SpatialNode> layers { layer(QStringLiteral("a"), QStringLiteral("s-polygon")) };
        TileFrameView view;
        view.center = QPointF(0.5, 0.5);
        view.zoom = 6;
        view.width = 512;
        view.height = 512;
        QVERIFY(planner.plan(layers, view));
        QCOMPARE(planner.queuedRequests.first().z, 5);
        // Only the parent starts; the view's own tiles wait their turn.
        planner.queuedRequests = { planner.queuedRequests.first() };
        const QList<StartedTileJob> first = planner.takeStartableJobs();
        QCOMPARE(first.size(), 1);
        QSet<QPoint> parents { QPoint(first.first().request.x, first.first().request.y) };
        QList<StartedTileJob> running = first;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(planner.plan(layers, view));
            const SourceTileRequest next = planner.queuedRequests.first();
            QCOMPARE(next.z, 5);
            QVERIFY2(!parents.contains(QPoint(next.x, next.y)), "a running parent was asked for again");
            parents.insert(QPoint(next.x, next.y));
            // The running parent goes on: the plan does not cancel it.
            QVERIFY(!running.first().control->canceled.load());
            planner.acceptResult(
                running.first().key, running.first().control, imageResult(tileImage(qRgba(255, 0, 0, 255))));
            planner.queuedRequests = { next };
            running = planner.takeStartableJobs();
            QCOMPARE(running.size(), 1);
        }
        QCOMPARE(parents.size(), 4);
        QVERIFY(planner.plan(layers, view));
        QVERIFY(std::none_of(planner.queuedRequests.cbegin(), planner.queuedRequests.cend(),
            [](const SourceTileRequest &request) { return request.z == 5; }));
    }

    void atMostTwoJobsAndStaleQueueEntriesDropped()
    {
        SourceTilePlanner planner;
        const QList<SpatialNode> layers { layer(QStringLiteral("a"), QStringLiteral("s-polygon")) };
        QVERIFY(planner.plan(layers, viewOn(6, 10, 10, 6.5, 1024, 768)));
        const qsizetype queued = planner.queuedRequests.size();
        QVERIFY(queued > 4);
        QCOMPARE(planner.takeStartableJobs().size(), 2);
        QCOMPARE(planner.takeStartableJobs().size(), 0);
        QCOMPARE(planner.runningTiles.size(), 2);
        QCOMPARE(planner.queuedRequests.size(), queued - 2);
        // A queued request whose image has meanwhile arrived is dropped.
        const QString cachedKey = tileCacheKey(planner.queuedRequests.first());
        planner.imageCache.insert(cachedKey, new QImage(tileImage(0)), 272 * 272 * 4);
        planner.runningTiles.clear();
        const QList<StartedTileJob> next = planner.takeStartableJobs();
        QCOMPARE(next.size(), 2);
        QVERIFY(next[0].key != cachedKey && next[1].key != cachedKey);
        QCOMPARE(planner.queuedRequests.size(), queued - 5);
    }

    // Stored tiles are looked for in read jobs of many tiles, each counting
    // as one of the two jobs; a miss is rendered next and never looked for
    // again; raster layers and layers with pending edits are never read.
    void diskReadsAreJobsOfManyTiles()
    {
        SourceTilePlanner planner;
        SpatialNode raster = layer(QStringLiteral("r"), QStringLiteral("s-raster"));
        std::const_pointer_cast<SpatialSource>(raster.source)->raster = { { QStringLiteral("bands"), 1 } };
        SpatialNode edited = layer(QStringLiteral("e"), QStringLiteral("s-edited"));
        auto edits = std::make_shared<SourceEdits>();
        edits->generation = 3;
        edits->removed.insert(1);
        edited.edits = edits;
        const QList<SpatialNode> layers { layer(QStringLiteral("a"), QStringLiteral("s-polygon")) };
        const TileFrameView view = viewOn(6, 10, 10, 6.0, 1024, 768);
        QVERIFY(planner.plan(layers, view));
        const QList<SourceTileRequest> queued = planner.queuedRequests;
        QVERIFY(queued.size() > 4);

        QList<QList<StartedTileJob>> reads = planner.takeDiskReads();
        QCOMPARE(reads.size(), 2);
        QCOMPARE(planner.runningJobs(), 2);
        QVERIFY(planner.takeStartableJobs().isEmpty());
        QVERIFY(planner.takeDiskReads().isEmpty());
        // Every queued tile, the first two in line at the head of each job.
        QCOMPARE(reads[0].size() + reads[1].size(), queued.size());
        QCOMPARE(reads[0].first().key, tileCacheKey(queued[0]));
        QCOMPARE(reads[1].first().key, tileCacheKey(queued[1]));
        QVERIFY(planner.queuedRequests.isEmpty());

        // The first job: one hit, the rest missing. The second still runs.
        for (qsizetype i = 0; i < reads[0].size(); ++i) {
            SourceTileResult result;
            if (i == 0) {
                result = imageResult(tileImage(qRgba(0, 0, 255, 255)));
                result.diskHit = true;
            }
            QVERIFY(planner.acceptDiskRead(reads[0][i].key, reads[0][i].control, result).isEmpty());
        }
        planner.finishDiskReadJob();
        QCOMPARE(planner.completed, qint64(1));
        QCOMPARE(planner.diskHits, qint64(1));
        QCOMPARE(planner.runningJobs(), 1);

        // A new plan reads only what was never looked for (here the parent
        // the plan asks for as a fallback); then the misses are rendered,
        // one job beside the read still running.
        QSet<QString> firstKeys;
        for (const QList<StartedTileJob> &job : std::as_const(reads)) {
            for (const StartedTileJob &tile : job)
                firstKeys.insert(tile.key);
        }
        QVERIFY(planner.plan(layers, view));
        const QList<QList<StartedTileJob>> again = planner.takeDiskReads();
        QCOMPARE(again.size(), 1);
        for (const StartedTileJob &tile : again[0]) {
            QVERIFY(!firstKeys.contains(tile.key));
            planner.acceptDiskRead(tile.key, tile.control, SourceTileResult());
        }
        planner.finishDiskReadJob();
        QVERIFY(planner.plan(layers, view));
        QVERIFY(planner.takeDiskReads().isEmpty());
        const QList<StartedTileJob> renders = planner.takeStartableJobs();
        QCOMPARE(renders.size(), 1);
        QVERIFY(planner.diskMisses.contains(renders[0].key));
        planner.acceptResult(renders[0].key, renders[0].control, imageResult(tileImage(0)));
        QVERIFY(!planner.diskMisses.contains(renders[0].key));

        // The tiles of the running read no longer wanted at a new zoom are
        // cancelled and their images dropped.
        QVERIFY(planner.plan(layers, viewOn(6, 10, 10, 6.3, 1024, 768)));
        for (const StartedTileJob &job : std::as_const(reads[1]))
            QVERIFY(job.control->canceled.load());
        for (const StartedTileJob &job : std::as_const(reads[1])) {
            SourceTileResult hit = imageResult(tileImage(0));
            hit.diskHit = true;
            planner.acceptDiskRead(job.key, job.control, hit);
        }
        planner.finishDiskReadJob();
        QCOMPARE(planner.completed, qint64(2));
        QCOMPARE(planner.diskHits, qint64(1));
        QCOMPARE(planner.runningJobs(), 0);

        // Never read: a raster layer and a layer with pending edits.
        for (const SpatialNode &node : { raster, edited }) {
            SourceTilePlanner other;
            QVERIFY(other.plan({ node }, view));
            QVERIFY(!other.queuedRequests.isEmpty());
            QVERIFY2(other.takeDiskReads().isEmpty(), qPrintable(node.id));
            QCOMPARE(other.takeStartableJobs().size(), 2);
        }
    }

    // A view across 180 degrees of a wrapping map: the tiles beyond it are
    // the same tiles of the world beside it, shifted by one world, with the
    // same entries and images. Without wrapping only the tile just past the
    // edge is planned (a symbol there may reach back into the world).
    void wrappedCopiesShowTheSameTiles()
    {
        const QList<SpatialNode> layers { layer(QStringLiteral("a"), QStringLiteral("s-world")) };
        // Zoom 3, 4.5 tiles wide around the middle of tile 7 of 8: from
        // tile 5.25 to tile 9.75.
        TileFrameView view = viewOn(3, 7, 3, 3.0, 1152, 256);
        for (const bool wraps : { false, true }) {
            view.wrapsLongitude = wraps;
            SourceTilePlanner planner;
            QVERIFY(planner.plan(layers, view));
            QSet<int> columns;
            for (const SourceTileRequest &request : std::as_const(planner.queuedRequests)) {
                if (request.z == 3)
                    columns.insert(request.x);
            }
            QCOMPARE(columns, wraps ? (QSet<int> { 5, 6, 7, 0, 1 }) : (QSet<int> { 5, 6, 7, 8 }));
            finishAll(planner);
            QVERIFY(planner.plan(layers, view));
            QCOMPARE(planner.fallbackTileCount(), 0);
            // Each tile of row 3 where the view shows it, 256 pixels a tile.
            QMap<double, QString> keysByLeft;
            for (const FrameTile &tile : std::as_const(planner.frameTiles)) {
                if (tile.targetRect.top() == 0)
                    keysByLeft.insert(tile.targetRect.left(), tile.key);
            }
            const QList<double> lefts { -64, 192, 448, 704, 960 };
            QCOMPARE(keysByLeft.keys(), wraps ? lefts : lefts.mid(0, 4));
            QVERIFY(keysByLeft.value(448).endsWith(QStringLiteral("/3/7/3/screen-v1/3")));
            if (wraps) {
                QVERIFY(keysByLeft.value(704).endsWith(QStringLiteral("/3/0/3/screen-v1/3")));
                QVERIFY(keysByLeft.value(960).endsWith(QStringLiteral("/3/1/3/screen-v1/3")));
            }
        }
    }

    void failedTilesWaitUntilTheyLeaveTwiceTheView()
    {
        SourceTilePlanner planner;
        const QList<SpatialNode> layers { layer(QStringLiteral("a"), QStringLiteral("s-polygon")) };
        const TileFrameView view = viewOn(8, 100, 100, 8.0, 254, 254);
        QVERIFY(planner.plan(layers, view));
        QCOMPARE(finishAll(planner, QStringLiteral("invalid_source_geometry")), 2);
        QCOMPARE(planner.failedTiles.size(), 2);
        QVERIFY(planner.plan(layers, view));
        QVERIFY(planner.queuedRequests.isEmpty());
        // Far away and back: asked for again.
        QVERIFY(planner.plan(layers, viewOn(8, 140, 140, 8.0, 254, 254)));
        QVERIFY(planner.plan(layers, view));
        QVERIFY(!planner.queuedRequests.isEmpty());
        QCOMPARE(planner.failedTiles.size(), 0);
    }

    // Over the budget, a raster keeps tiles of its own and cuts the run of
    // vector layers it lies in; a raster of classes (a colour table, or a
    // thematic band) is drawn unsmoothed, its fallbacks too, everything
    // else smoothed.
    void rastersKeepTilesOfTheirOwn_data()
    {
        QTest::addColumn<QVariantMap>("band");
        QTest::addColumn<bool>("smooth");
        QTest::newRow("colour table") << QVariantMap { { QStringLiteral("color"), QStringLiteral("Palette") } }
                                      << false;
        QTest::newRow("thematic band") << QVariantMap { { QStringLiteral("color"), QStringLiteral("Gray") },
            { QStringLiteral("layerType"), QStringLiteral("thematic") } }
                                       << false;
        QTest::newRow("measurements") << QVariantMap { { QStringLiteral("color"), QStringLiteral("Gray") },
            { QStringLiteral("layerType"), QStringLiteral("athematic") } }
                                      << true;
    }
    void rastersKeepTilesOfTheirOwn()
    {
        QFETCH(QVariantMap, band);
        QFETCH(bool, smooth);
        // Bottom first: l0 l1, the raster r, l3 l4, all in one band.
        QList<SpatialNode> layers;
        for (int i = 0; i < 5; ++i)
            layers.append(layer(i == 2 ? QStringLiteral("r") : QStringLiteral("l%1").arg(i),
                QStringLiteral("s%1-polygon").arg(i), i == 2));
        auto raster = std::make_shared<SpatialSource>(*layers[2].source);
        raster->raster.insert(QStringLiteral("bandMetadata"), QVariantList { band });
        layers[2].source = raster;
        const TileFrameView view = viewOn(6, 40, 20, 6.5, 1920, 1080);
        SourceTilePlanner planner;
        QVERIFY(planner.plan(layers, view));
        QCOMPARE(planner.compositedLayers, 4);
        QSet<QString> entryIds;
        for (const TileEntry &entry : std::as_const(planner.tileEntries))
            entryIds.insert(entry.nodeId);
        QCOMPARE(entryIds,
            QSet<QString>({ SourceTilePlanner::kCompositeId + QStringLiteral("/l0"), QStringLiteral("r"),
                SourceTilePlanner::kCompositeId + QStringLiteral("/l3") }));
        for (const SourceTileRequest &request : std::as_const(planner.queuedRequests))
            QVERIFY(request.nodes.isEmpty() ? request.source == raster : request.nodes.size() == 2);
        finishAll(planner);
        QVERIFY(planner.plan(layers, view));
        // At the next zoom the images of this one are the fallbacks.
        QVERIFY(planner.plan(layers, viewOn(7, 80, 40, 7.5, 1920, 1080)));
        int rasterTiles = 0;
        int fallbacks = 0;
        for (const FrameTile &tile : std::as_const(planner.frameTiles)) {
            const bool ofRaster = tile.key.isEmpty() ? false : !tile.key.contains(u"composite");
            for (const TileImage &fallback : tile.fallbacks) {
                const bool fallbackOfRaster = !fallback.key.contains(u"composite");
                QCOMPARE(fallback.smooth, fallbackOfRaster ? smooth : true);
                fallbacks += fallbackOfRaster;
            }
            if (ofRaster)
                ++rasterTiles;
        }
        QVERIFY(fallbacks > 0);
        QCOMPARE(rasterTiles, 0);
        finishAll(planner);
        QVERIFY(planner.plan(layers, viewOn(7, 80, 40, 7.5, 1920, 1080)));
        for (const FrameTile &tile : std::as_const(planner.frameTiles)) {
            QVERIFY(!tile.image.isNull());
            QCOMPARE(tile.smooth, tile.key.contains(u"composite") ? true : smooth);
            rasterTiles += !tile.key.contains(u"composite");
        }
        QVERIFY(rasterTiles > 0);
    }

    // Vector layers and rasters each have the budget, as a scene of each
    // would: a raster beside the composite of eight vector layers lowers
    // neither, three rasters are lowered alone, and the cache holds both.
    void rastersHaveABudgetOfTheirOwn_data()
    {
        QTest::addColumn<int>("rasters");
        QTest::addColumn<int>("rasterLevel");
        QTest::newRow("one raster") << 1 << 6;
        QTest::newRow("three rasters") << 3 << 5;
    }
    void rastersHaveABudgetOfTheirOwn()
    {
        QFETCH(int, rasters);
        QFETCH(int, rasterLevel);
        QList<SpatialNode> layers;
        for (int i = 0; i < 8; ++i)
            layers.append(layer(QStringLiteral("l%1").arg(i), QStringLiteral("s%1-polygon").arg(i)));
        for (int i = 0; i < rasters; ++i)
            layers.append(layer(QStringLiteral("r%1").arg(i), QStringLiteral("r%1").arg(i), true));
        SourceTilePlanner planner;
        QVERIFY(planner.plan(layers, viewOn(6, 40, 20, 6.0, 1920, 1080)));
        QCOMPARE(planner.compositedLayers, 8);
        QMap<bool, int> levels;
        QMap<bool, int> counts;
        for (const SourceTileRequest &request : std::as_const(planner.queuedRequests)) {
            const bool raster = request.nodes.isEmpty();
            levels[raster] = std::max(levels.value(raster), request.z);
            ++counts[raster];
        }
        QCOMPARE(levels.value(false), 6);
        QCOMPARE(levels.value(true), rasterLevel);
        QVERIFY(counts.value(false) <= 56 + 1);
        QVERIFY(counts.value(true) <= 56 + rasters);
        QCOMPARE(planner.imageCache.maxCost(), 2 * SourceTilePlanner::kImageCacheBytes);

        // Only vector layers: the cache holds their budget alone.
        QVERIFY(planner.plan(layers.mid(0, 8), viewOn(6, 40, 20, 6.0, 1920, 1080)));
        QCOMPARE(planner.imageCache.maxCost(), SourceTilePlanner::kImageCacheBytes);
    }

    // A raster whose file changed fails its tiles alone: the composite of
    // the vector layers beside it stays drawn, the raster's earlier images
    // go with its first failure, and the failures go once it is hidden.
    void changedRasterFailsAlone()
    {
        QList<SpatialNode> layers { layer(QStringLiteral("a"), QStringLiteral("s-a")),
            layer(QStringLiteral("b"), QStringLiteral("s-b")), layer(QStringLiteral("c"), QStringLiteral("s-c")),
            layer(QStringLiteral("r"), QStringLiteral("s-r"), true) };
        const TileFrameView view = viewOn(6, 40, 20, 6.0, 800, 600);
        const TileFrameView next = viewOn(6, 40, 21, 6.0, 800, 600);
        SourceTilePlanner planner;
        QVERIFY(planner.plan(layers, view));
        QCOMPARE(planner.compositedLayers, 3);
        finishAll(planner);
        QVERIFY(planner.plan(layers, view));
        auto drawnOf = [&](bool raster) {
            return std::count_if(planner.frameTiles.cbegin(), planner.frameTiles.cend(), [&](const FrameTile &tile) {
                return !tile.image.isNull() && tile.key.contains(u"composite") != raster;
            });
        };
        const qsizetype composites = drawnOf(false);
        QVERIFY(composites > 0);
        QVERIFY(drawnOf(true) > 0);

        // Finishes every job: the raster's fail, the composites' come.
        const auto finishFailingRaster = [&] {
            int failed = 0;
            for (;;) {
                const QList<StartedTileJob> jobs = planner.takeStartableJobs();
                if (jobs.isEmpty())
                    return failed;
                for (const StartedTileJob &job : jobs) {
                    SourceTileResult result;
                    if (job.request.nodes.isEmpty()) {
                        result.error = QStringLiteral("raster_changed:影像已变化，请重新加载");
                        ++failed;
                    } else {
                        result.image = tileImage(qRgba(255, 0, 0, 255));
                    }
                    if (planner.acceptResult(job.key, job.control, result) != result.error)
                        return -1;
                }
            }
        };

        // One row down: the new row's tiles come, the raster's fail.
        QVERIFY(planner.plan(layers, next));
        const int failed = finishFailingRaster();
        QVERIFY(failed > 0);
        QVERIFY(planner.plan(layers, next));
        QCOMPARE(drawnOf(true), 0);
        QVERIFY(drawnOf(false) >= composites);
        for (const FrameTile &tile : std::as_const(planner.frameTiles)) {
            for (const TileImage &fallback : tile.fallbacks)
                QVERIFY(fallback.key.contains(u"composite"));
        }
        // The raster's tiles whose images went are asked for again.
        QVERIFY(!planner.queuedRequests.isEmpty());
        QVERIFY(finishFailingRaster() > 0);
        QVERIFY(!planner.failedTiles.isEmpty());

        layers[3].visible = false;
        QVERIFY(planner.plan(layers, next));
        QVERIFY(planner.failedTiles.isEmpty());
        // Only the raster left, and hidden: nothing is drawn, nothing fails.
        layers[3].visible = true;
        QVERIFY(planner.plan(layers, next));
        finishAll(planner, QStringLiteral("raster_changed:影像已变化，请重新加载"));
        QVERIFY(!planner.failedTiles.isEmpty());
        QList<SpatialNode> rasterOnly { layers[3] };
        rasterOnly[0].visible = false;
        QVERIFY(!planner.plan(rasterOnly, next));
        QVERIFY(planner.failedTiles.isEmpty());
    }

    void invalidationKeepsThePreviousImageUntilTheNewOne()
    {
        SourceTilePlanner planner;
        const SpatialNode a = layer(QStringLiteral("a"), QStringLiteral("s-polygon"));
        const TileFrameView view = viewOn(10, 300, 400, 10.0, 512, 512);
        // Each plan asks for one missing parent; after a few all are there.
        for (int i = 0; i < 8 && planner.plan({ a }, view) && !planner.queuedRequests.isEmpty(); ++i)
            finishAll(planner);
        const qsizetype tiles = planner.frameTiles.size();
        QVERIFY(tiles >= 4);
        QVERIFY(planner.queuedRequests.isEmpty());

        // An edit inside tile (10, 300, 400) only.
        const double size = 1.0 / 1024;
        const QPointF inside((300 + 0.5) * size, (400 + 0.5) * size);
        const QList<QRectF> bounds { QRectF(worldToLonLat(inside), QSizeF(0, 0)) };
        planner.invalidateSource(a, &bounds, 0);
        // The tile and its parent at the level above.
        QCOMPARE(planner.invalidatedTiles, quint64(2));
        QCOMPARE(planner.fullInvalidations, quint64(0));
        QVERIFY(planner.plan({ a }, view));
        // One tile re-rendered, shown meanwhile by its previous image whole,
        // and its parent.
        QCOMPARE(planner.queuedRequests.size(), 2);
        QCOMPARE(planner.frameTiles.size(), tiles);
        int previous = 0;
        for (const FrameTile &tile : std::as_const(planner.frameTiles)) {
            if (tile.image.isNull()) {
                QCOMPARE(tile.fallbacks.size(), 1);
                QCOMPARE(tile.fallbacks.first().sourceRect, QRectF(8, 8, 256, 256));
                ++previous;
            }
        }
        QCOMPARE(previous, 1);
        finishAll(planner);
        QVERIFY(planner.plan({ a }, view));
        for (const TileEntry &entry : std::as_const(planner.tileEntries))
            QVERIFY(entry.previousImageKey.isEmpty());

        // Without bounds the layer's images go at once.
        planner.invalidateSource(a, nullptr, 0);
        QCOMPARE(planner.fullInvalidations, quint64(1));
        QVERIFY(planner.tileEntries.isEmpty());
        QCOMPARE(planner.cacheBytes(), qint64(0));
    }

    void touchedTiles()
    {
        SourceTileRequest request;
        request.z = 4;
        request.x = 8;
        request.y = 5;
        const QRectF tile = request.worldRect();
        const double pixel = tile.width() / 256;
        QVERIFY(!SourceTilePlanner::tileTouchesBounds(request, {}, 0));
        auto at = [](const QPointF &world) { return QRectF(worldToLonLat(world), QSizeF(0, 0)); };
        // Within 8 pixels plus the symbol's reach (28 pixels for an empty
        // style): touched; beyond: not.
        QVERIFY(SourceTilePlanner::tileTouchesBounds(request, { at(tile.topLeft() - QPointF(30 * pixel, 0)) }, 0));
        QVERIFY(!SourceTilePlanner::tileTouchesBounds(request, { at(tile.topLeft() - QPointF(40 * pixel, 0)) }, 0));
        QVERIFY(SourceTilePlanner::tileTouchesBounds(request, { at(tile.topLeft() - QPointF(40 * pixel, 0)) }, 40));
        request.crs = QStringLiteral("EPSG:4326");
        QVERIFY(SourceTilePlanner::tileTouchesBounds(request, { at(QPointF(0.01, 0.01)) }, 0));
    }

    void zoomChangeCancelsJobsNoLongerWanted()
    {
        SourceTilePlanner planner;
        const QList<SpatialNode> layers { layer(QStringLiteral("a"), QStringLiteral("s-polygon")) };
        QVERIFY(planner.plan(layers, viewOn(7, 50, 50, 7.2, 512, 512)));
        const QList<StartedTileJob> jobs = planner.takeStartableJobs();
        QCOMPARE(jobs.size(), 2);
        QVERIFY(planner.plan(layers, viewOn(7, 50, 50, 7.3, 512, 512)));
        for (const StartedTileJob &job : jobs)
            QVERIFY(job.control->canceled.load());
        // Cancelled jobs still count against the two until they end.
        QVERIFY(planner.takeStartableJobs().isEmpty());
        for (const StartedTileJob &job : jobs)
            planner.acceptResult(job.key, job.control, imageResult(tileImage(0)));
        QCOMPARE(planner.completed, qint64(0));
        QCOMPARE(planner.takeStartableJobs().size(), 2);
    }

    void overviewTilesAreCounted()
    {
        SourceTilePlanner planner;
        const QList<SpatialNode> layers { layer(QStringLiteral("a"), QStringLiteral("s-polygon")) };
        const TileFrameView view = viewOn(3, 2, 2, 3.0, 512, 256);
        QVERIFY(planner.plan(layers, view));
        for (;;) {
            const QList<StartedTileJob> jobs = planner.takeStartableJobs();
            if (jobs.isEmpty())
                break;
            for (const StartedTileJob &job : jobs)
                planner.acceptResult(job.key, job.control, imageResult(tileImage(0, true)));
        }
        QVERIFY(planner.plan(layers, view));
        QCOMPARE(planner.countOverviewTiles(), qint64(planner.frameTiles.size()));
        QVERIFY(planner.countOverviewTiles() > 0);
    }

    void noDrawableLayerCancelsEverything()
    {
        SourceTilePlanner planner;
        SpatialNode hidden = layer(QStringLiteral("a"), QStringLiteral("s-polygon"));
        QVERIFY(planner.plan({ hidden }, viewOn(5, 3, 3, 5.0)));
        const QList<StartedTileJob> jobs = planner.takeStartableJobs();
        hidden.symbolVisible = false;
        QVERIFY(!planner.plan({ hidden }, viewOn(5, 3, 3, 5.0)));
        for (const StartedTileJob &job : jobs)
            QVERIFY(job.control->canceled.load());
        QVERIFY(planner.frameTiles.isEmpty());
    }
};

QTEST_MAIN(SourceTilePlanTest)
#include "tst_sourcetileplan.moc"
