// The label pass of the source tile scene: decides whether the labels on hand
// still fit the view, asks for a labelling job when they do not, and lays the
// labels on hand out over the tiles.

#include "spatial/scenes/sourcetilescene.h"

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/labels/labeltext.h"
#include "spatial/render/tilepools.h"

#include <QFutureWatcher>
#include <QQuickWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace tessary::spatial {

// Called by planFrame, which has emptied m_labelImages; `view` is in world units and `scale` in
// pixels per world unit. It starts no job: it leaves the wanted key and the request for
// pumpLabels, and shows what labels it has meanwhile.
void SourceTileScene::planLabels(const QList<SpatialNode> &layers, const QRectF &view, double scale)
{
    SourceLabelRequest request;
    request.crs = projection.crs();
    request.allowApproximate = allowApproximate;
    request.worldRect = view;
    request.pixelsPerWorld = scale;
    request.devicePixelRatio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    request.atMaximumZoom = m_mapCanvas->zoomLevel() >= 23.9999999;
    const double metersPerPixel = m_mapCanvas->metersPerPixel();
    // At 96 pixels to an inch of 0.0254 m, 10 metres per pixel give a denominator of about 37,795.
    request.scaleDenominator = metersPerPixel * 96 / 0.0254;

    QString planKey = QString::number(sourceSetGeneration) + u'/' + request.crs + u'/'
        + (request.allowApproximate ? u'1' : u'0') + u'/' + (request.atMaximumZoom ? u'1' : u'0');
    for (const SpatialNode &layer : layers) {
        const bool raster = layer.source && !layer.source->raster.isEmpty();
        if (raster || !layer.visible || !layerLabelsVisibleAtScale(layer, request.scaleDenominator))
            continue;
        request.nodes.append(layer);
        planKey += u'/' + layer.id;
        if (!layer.edits)
            continue;
        // A feature's own labels can have scale limits too, so crossing one must change the key
        // even when the layer's visibility stays the same.
        for (auto it = layer.edits->changes.cbegin(); it != layer.edits->changes.cend(); ++it) {
            if (!it->labels.value(QStringLiteral("scaleEnabled")).toBool())
                continue;
            planKey += u'/' + QString::number(it.key()) + u':'
                + (labelVisibleAtScale(it->labels, request.scaleDenominator) ? u'1' : u'0');
        }
    }
    // Labels of another plan must not show: the zeroed scale makes fitsScale false below, which
    // hides them and calls for a new job.
    if (planKey != labelPlanKey || request.devicePixelRatio != labelPlanPixelRatio) {
        labelPlanKey = planKey;
        labelPlanPixelRatio = request.devicePixelRatio;
        labelResult = SourceLabelResult();
        appliedLabelKey.clear();
        labelPixelsPerWorld = 0;
        labelStyleKey = request.styleKey();
    }
    request.key = labelStyleKey;

    // Labels are laid out for one scale. Those made at 1000 pixels per world unit still serve at
    // 1000.9, but not at 1002.
    const bool fitsScale = labelPixelsPerWorld > 0 && std::abs(scale / labelPixelsPerWorld - 1) < 0.001;
    const bool coversView = fitsScale && labelWorldRect.contains(view);
    // The job covers 96 pixels more on each side, so a pan shorter than that stays inside
    // labelWorldRect and needs no new job.
    const double pad = 96 / scale;
    request.worldRect = view.adjusted(-pad, -pad, pad, pad);
    // A covered view wants the key it already has, which pumpLabels takes as nothing to do;
    // without layers the key is empty and no job starts.
    const QString wanted = request.nodes.isEmpty() ? QString() : coversView ? appliedLabelKey : request.jobKey();
    if (wanted != wantedLabelKey)
        cancelLabelJob();
    wantedLabelKey = wanted;
    pendingLabelRequest = request;

    // Labels of the right scale are drawn even where they no longer cover the view, until the new
    // job delivers.
    if (!fitsScale)
        return;
    const QRectF itemRect(0, 0, width(), height());
    for (const SourceLabelItem &item : std::as_const(labelResult.labels)) {
        const QRectF target((item.worldPosition - view.topLeft()) * scale + item.offset, item.image.deviceIndependentSize());
        if (!target.intersects(itemRect))
            continue;
        m_labelImages.append({ QStringLiteral("label/") + item.key, item.image, target,
            QRectF(QPointF(0, 0), QSizeF(item.image.size())) });
    }
}

void SourceTileScene::pumpLabels()
{
    // One job runs at a time: a cancelled one keeps labelControl until its watcher finishes. The
    // repaint after it, or after the settle timer, plans again and so leads back here.
    if (settleTimer.isActive() || labelControl || wantedLabelKey.isEmpty() || wantedLabelKey == appliedLabelKey
        || !isVisible())
        return;
    const SourceLabelRequest request = pendingLabelRequest;
    const QString jobKey = wantedLabelKey;
    const auto control = std::make_shared<SourceTaskControl>();
    labelControl = control;
    auto *watcher = new QFutureWatcher<SourceLabelResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
        [this, jobKey, request, control, watcher] { applyLabelResult(jobKey, request, control, watcher); });
    // The job runs on a pool thread, so it gets copies and does not touch the item.
    const SourceLabelWorker worker = labelWorker;
    watcher->setFuture(
        runAtLowPriority(sourceLabelPool(), [worker, request, control] { return worker(request, control); }));
}

void SourceTileScene::applyLabelResult(const QString &jobKey, const SourceLabelRequest &request,
    const std::shared_ptr<SourceTaskControl> &control, QFutureWatcher<SourceLabelResult> *watcher)
{
    const SourceLabelResult result = watcher->result();
    watcher->deleteLater();
    // A newer job may have started since; only this job's own record is let go.
    if (labelControl == control)
        labelControl.reset();
    // A failed result is taken as well; with its key applied, the same request is not started over
    // and over.
    if (!control->canceled.load() && jobKey == wantedLabelKey) {
        appliedLabelKey = jobKey;
        labelWorldRect = request.worldRect;
        labelPixelsPerWorld = request.pixelsPerWorld;
        labelResult = result;
        ++labelCompleted;
        if (!result.error.isEmpty()) {
            error = result.error;
            // planFrame clears an error marked as a tile failure once no tile fails; a label error
            // must not go that way.
            tileFailureShown = false;
        } else {
            clearErrorAfterSuccess();
        }
    }
    // Needed for a dropped result too, since pumpLabels held the next job back while this one ran.
    repaintAfterFrame();
}

} // namespace tessary::spatial
