// The selection raster of the vector scene: large selections of
// source-backed features drawn into one image on a worker thread, shown
// scaled with the map until a fresh one arrives.
#include "spatial/scenes/vectorscene.h"

#include "common/backgrounddisposal.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"

#include <QFutureWatcher>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace tessary::spatial {

namespace {

// Also the size above which old containers are handed to background disposal instead of being
// cleared in place.
constexpr int kSmallSelection = 256;
constexpr qint64 kSmallVertexCount = 20000;

} // namespace

// The version goes up with every change of the image, here as well as when a finished render is
// applied.
void VectorScene::dropSelectionRaster()
{
    rasterImage = QImage();
    rasterShift = QPointF();
    ++rasterVersion;
}

void VectorScene::releaseCachesLater()
{
    // The exchange leaves both members empty at once, so a new plan can fill them while the old
    // contents are destroyed in the background.
    disposeInBackground(std::make_pair(std::exchange(plannedRequest.lookups, {}), std::exchange(plannedRequest.ids, {})));
}

// Ends the validity of any running render, resets the plan and then decides what the next image
// must contain. It only prepares: the camera is read later, in scheduleSelectionRaster, when the
// render starts.
void VectorScene::planSelectionRaster()
{
    selectionPlanDirty = false;
    ++rasterGeneration;
    if (rasterControl)
        rasterControl->canceled.store(true);
    // The flag holds for one plan only: the old image then stays on show until the new render
    // replaces it.
    if (!keepShiftedRaster)
        dropSelectionRaster();
    keepShiftedRaster = false;
    if (!plannedRequest.ids.isEmpty())
        releaseCachesLater();
    plannedRequest.lookups = NodeTable();
    if (rasterIds.size() > kSmallSelection)
        disposeInBackground(std::exchange(rasterIds, {}));
    else
        rasterIds.clear();
    if (plannedRequest.nodes.size() > kSmallSelection)
        disposeInBackground(std::exchange(plannedRequest.nodes, {}));
    else
        plannedRequest.nodes.clear();
    plannedRequest.excluded.clear();
    rasterPending = false;
    rasterRect = QRectF();
    // The reset above comes first, so without a document or canvas the plan is left empty with
    // nothing pending.
    if (!m_document || !m_mapCanvas)
        return;

    const QString editId
        = m_preview.value(QStringLiteral("editTarget")).toMap().value(QStringLiteral("featureId")).toString();
    QSet<QString> movedIds;
    for (const QVariant &entry : m_preview.value(QStringLiteral("moves")).toList())
        movedIds.insert(entry.toMap().value(QStringLiteral("id")).toString());
    // Whether a layer is a shown vector source, asked only for the layers
    // of the selected features: copying every layer of a project of
    // thousands for a pick of one feature cost more than the pick.
    QHash<QString, bool> shownSourceLayers;
    const auto shownSource = [&](const SpatialNode &layer) {
        const auto known = shownSourceLayers.constFind(layer.id);
        if (known != shownSourceLayers.cend())
            return *known;
        const bool shown = layer.source && layer.source->raster.isEmpty() && m_document->isEffectivelyVisible(layer);
        shownSourceLayers.insert(layer.id, shown);
        return shown;
    };
    const auto anyShownSource = [&] {
        const QList<SpatialNode> layers = m_document->sourceLayerNodes(false);
        return std::any_of(layers.cbegin(), layers.cend(), [](const SpatialNode &layer) { return layer.visible; });
    };

    // A large selection is not examined feature by feature here. The request takes either the
    // nodes of a valid region selection or a copy of the node table with the selected ids, so the
    // worker's input comes with the request. The count is tested first, which spares small
    // selections the walk over the layers.
    if (m_document->selectedFeatureCount() > kSmallSelection && anyShownSource()) {
        bool regionValid = false;
        QList<SpatialNode> regionNodes = m_document->regionSelectionNodes(regionValid);
        if (regionValid) {
            plannedRequest.nodes = std::move(regionNodes);
        } else {
            plannedRequest.lookups = m_document->nodeTableCopy();
            plannedRequest.ids = m_document->selectedFeatureIds();
        }
        plannedRequest.excluded = movedIds;
        if (!editId.isEmpty())
            plannedRequest.excluded.insert(editId);
        // Edited and moved features are taken out of the id set too, so that it agrees with the
        // request's exclusions.
        rasterIds = m_document->selectionSetCopy();
        for (const QString &id : std::as_const(plannedRequest.excluded))
            rasterIds.remove(id);
    } else {
        qint64 vertices = 0;
        for (const QString &id : m_document->selectedFeatureIds()) {
            const SpatialNode *feature = m_document->lookupNode(id);
            const SpatialNode *layer = feature ? m_document->lookupNode(feature->parentId) : nullptr;
            // A layer is only found through its feature, so a non-null layer also means that
            // `feature` may be dereferenced.
            if (!layer || !layer->source || !feature->geometry)
                continue;
            if (!feature->construction.isEmpty() || !feature->visible || !shownSource(*layer)
                || id == editId || movedIds.contains(id))
                continue;
            // The effective symbol is resolved into the copy now, on the document's side, because
            // the worker is given only the request.
            SpatialNode copy = *feature;
            copy.style = m_document->effectiveSymbol(id);
            copy.symbolVisible = m_document->effectiveSymbolVisible(id);
            plannedRequest.nodes.append(std::move(copy));
            rasterIds.insert(id);
            vertices += feature->sourceGeometry ? feature->sourceGeometry->pointCount() : feature->geometry->size();
        }
        // Both limits must hold to do without an image. Ten features of 3000 vertices each make
        // 30000 and are still rasterised, although ten is far below the feature limit.
        if (rasterIds.size() <= kSmallSelection && vertices <= kSmallVertexCount) {
            dropSelectionRaster();
            rasterIds.clear();
            plannedRequest.nodes.clear();
            rasterPending = false;
            rasterTimer.stop();
            return;
        }
    }
    rasterPending = true;
    // An image kept from before is placed for the current camera, so it stays in position while
    // the new one is awaited.
    placeSelectionRaster();
    rasterTimer.start(0);
}

void VectorScene::scheduleSelectionRaster()
{
    // One render runs at a time. A plan made meanwhile keeps rasterPending set, and the finished
    // handler starts the timer again for it.
    if (rasterRunning || !rasterPending || rasterIds.isEmpty() || !m_mapCanvas)
        return;
    // A copy, so the plan remains available after the request has been moved to the worker.
    SelectionRasterRequest request = plannedRequest;
    const QVariantMap camera = m_mapCanvas->camera();
    request.centre = QPointF(camera.value(QStringLiteral("longitude")).toDouble(),
        camera.value(QStringLiteral("latitude")).toDouble());
    request.zoom = m_mapCanvas->zoomLevel();
    // The extra 256 pixels give a margin of 128 on each side of the centred image, so a short pan
    // does not expose its edge. A 1000 x 600 view is rendered as 1256 x 856.
    request.size = QSizeF(width() + 256.0, height() + 256.0);
    request.devicePixelRatio = devicePixelRatio;
    const QVariantMap projection = m_mapCanvas->projection();
    request.crs = projection.value(QStringLiteral("crs"), QStringLiteral("EPSG:3857")).toString();
    request.allowApproximate = projection.value(QStringLiteral("allowApproximate"), false).toBool();

    const qint64 generation = rasterGeneration;
    auto control = std::make_shared<SourceTaskControl>();
    rasterControl = control;
    rasterRunning = true;
    rasterPending = false;

    // Holds just the values that place the image. The nodes, ids and lookup table are left out, so
    // appliedRequest does not keep them alive after the render.
    SelectionRasterRequest placement;
    placement.centre = request.centre;
    placement.size = request.size;
    placement.crs = request.crs;
    placement.allowApproximate = request.allowApproximate;
    placement.zoom = request.zoom;
    placement.devicePixelRatio = request.devicePixelRatio;

    auto *watcher = new QFutureWatcher<SelectionRasterResult>(this);
    connect(watcher, &QFutureWatcher<SelectionRasterResult>::finished, this,
        [this, watcher, control, generation, placement]() {
            const SelectionRasterResult result = watcher->result();
            watcher->deleteLater();
            rasterRunning = false;
            // A result that was cancelled or belongs to an older plan is dropped, but the running
            // flag is already cleared above, so the next render can start.
            if (!control->canceled.load() && generation == rasterGeneration) {
                rasterImage = result.image;
                rasterShift = QPointF();
                appliedRequest = placement;
                selectionRasterMs = result.milliseconds;
                ++rasterVersion;
                placeSelectionRaster();
                if (!result.error.isEmpty())
                    emit selectionError(result.error);
                polish();
                update();
            }
            if (rasterPending && !rasterTimer.isActive())
                rasterTimer.start(0);
            emit frameChanged();
        });
    // The future is set after the connection, so that a render finishing at once still reaches the
    // handler. The request is moved away here, so the placement had to be copied before.
    watcher->setFuture(QtConcurrent::run(selectionRasterPool(), [request = std::move(request), control]() {
        return renderSelection(request, control);
    }));
}

void VectorScene::placeSelectionRaster()
{
    if (!m_mapCanvas || rasterImage.isNull()) {
        rasterRect = QRectF();
        return;
    }
    // Each zoom level doubles the scale: an image rendered at zoom 10 is drawn at twice its size
    // at zoom 11 and at half at zoom 9.
    const double a = std::pow(2.0, m_mapCanvas->zoomLevel() - appliedRequest.zoom);
    const QSizeF size = appliedRequest.size * a;
    const QPointF centre = m_mapCanvas->positionForCoordinate(appliedRequest.centre);
    // The shift is in pixels of the render's zoom and is scaled with the image, while the offset
    // of a running move is added as it is.
    rasterRect = QRectF(centre - QPointF(size.width(), size.height()) / 2.0 + a * rasterShift + selectionMove.offset, size);
}

} // namespace tessary::spatial
