// The feature phase of the vector scene's polish pass: one batch per feature
// in view, reused from the cache while nothing it was built from changed.
#include "spatial/scenes/vectorscene.h"

#include "maps/crs/displayprojection.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/geometry/constructedline.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/labels/labellayout.h"
#include "spatial/labels/labeltext.h"
#include "spatial/render/vectorstylebatch.h"
#include "spatial/symbols/symbolrenderer.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QQuickWindow>
#include <cmath>

namespace tessary::spatial {

namespace {

// Limit on the bytes of label images drawn in one feature phase, 32 MiB. It is counted apart from
// the ImageBudget that symbol images share, so labels and symbols do not use up each other's room.
constexpr qint64 kLabelBytes = 33554432;
// Holds only below the phase's high zoom. At high zoom the byte limit alone bounds the labels.
constexpr int kMaxLabels = 1000;
// Pixels around the view whose features the frame holds too (see frameView).
constexpr double kPanMargin = 64.0;
// Past this many features whose selection changed, the whole feature phase
// runs (most of the frame is built again anyway).
constexpr qsizetype kMostRebuiltBySelection = 256;
// Replaces the feature's own colour for selected features. It also draws source features that are
// selected or being moved and have no image style.
const QColor kHighlight(0xff, 0xff, 0x00);

// Compares what a cached batch is drawn from. Labels are left out because only features without
// labels are cached, and the id because it is the cache's key. A node field that starts to affect
// buildFeature must be added here, or the cache will return batches drawn from its old value.
bool sameNodeContent(const SpatialNode &a, const SpatialNode &b)
{
    return a.parentId == b.parentId && a.geometry == b.geometry && a.construction == b.construction
        && a.sourceGeometry == b.sourceGeometry && a.sourcePart == b.sourcePart && a.geometryType == b.geometryType
        && a.style == b.style && a.symbolVisible == b.symbolVisible && a.text == b.text;
}

// The plain style a symbol's "style" entry stands for. Absent sizes stay
// absent, so that the drawing's own defaults apply.
QVariantMap plainStyleOf(const QVariantMap &symbol)
{
    // A symbol without a "style" entry is already in the plain form and passes through unchanged.
    if (!symbol.contains(QStringLiteral("style")))
        return symbol;
    const QVariantMap s = symbol.value(QStringLiteral("style")).toMap();
    // Reads a number and falls back when the entry is missing, is not a number, or is infinite or
    // NaN, so the alphas below stay finite.
    const auto number = [&s](const QString &key, double fallback) {
        bool ok = false;
        const double value = s.value(key).toDouble(&ok);
        return ok && std::isfinite(value) ? value : fallback;
    };
    // Opacities are percentages and multiply. With opacity 50 and fillOpacity 40, fillAlpha
    // becomes 0.4 * 0.5 = 0.2, while an absent strokeOpacity counts as 100 and gives a strokeAlpha
    // of 0.5.
    const double opacity = number(QStringLiteral("opacity"), 100.0) / 100.0;
    QVariantMap plain {
        { QStringLiteral("color"), s.value(QStringLiteral("stroke")) },
        { QStringLiteral("width"), s.value(QStringLiteral("width")) },
        { QStringLiteral("fillAlpha"), number(QStringLiteral("fillOpacity"), 100.0) / 100.0 * opacity },
        { QStringLiteral("strokeAlpha"), number(QStringLiteral("strokeOpacity"), 100.0) / 100.0 * opacity },
    };
    // A missing or null fill leaves the key out, so that a reader's own default applies, such as
    // the one buildFeature passes for polygons of several parts.
    if (s.contains(QStringLiteral("fill")) && !s.value(QStringLiteral("fill")).isNull())
        plain.insert(QStringLiteral("fill"), s.value(QStringLiteral("fill")));
    bool ok = false;
    const double size = s.value(QStringLiteral("size")).toDouble(&ok);
    // The plain style takes half the symbol's size: 12 becomes 6.
    if (ok && std::isfinite(size))
        plain.insert(QStringLiteral("size"), size * 0.5);
    return plain;
}

// Width of one copy of the world in pixels: 256 at zoom 0, 2048 at zoom 3. Fractional zooms are
// fine.
double worldPixels(double zoom)
{
    return std::pow(2.0, zoom) * 256.0;
}

} // namespace

// Decides whether the camera's move can be answered by shifting what is already built. Pan
// coordinates are item positions as they were when the anchor was taken; adding featureShift gives
// today's positions. True means that only featureShift changed. False means that cache, query and
// frameView were dropped, since their coordinates belong to the old anchor.
bool VectorScene::followCamera()
{
    if (!m_mapCanvas) {
        panValid = false;
        batchCache.clear();
        queryValid = false;
        frameView = QRectF();
        return false;
    }
    const double zoom = m_mapCanvas->zoomLevel();
    const QSizeF size(width(), height());
    const QVariantMap projection = m_mapCanvas->projection();
    // The comparison is exact on purpose of correctness: batches hold projected pixels, so the
    // smallest change of zoom or projection moves them by different amounts and no single shift
    // would fit.
    if (panValid && zoom == panZoom && projection == panProjection) {
        // Only the centre moved, or the item's size (a notice showing or
        // hiding moves the map's centre): everything shifts by the anchor's
        // move, as long as the anchor stays on its copy of the world.
        const QPointF shift = m_mapCanvas->positionForCoordinate(panAnchor) - panAnchorPosition;
        // At zoom 3 the world is 2048 pixels wide, so a shift below 512 pixels in both directions
        // keeps the anchor. A longer one, or one that is not finite, takes a new anchor at the
        // present centre.
        const double quarter = worldPixels(zoom) / 4.0;
        if (isFinitePoint(shift) && std::abs(shift.x()) < quarter && std::abs(shift.y()) < quarter) {
            featureShift = shift;
            return true;
        }
    }
    batchCache.clear();
    queryValid = false;
    frameView = QRectF();
    featureShift = QPointF();
    panZoom = zoom;
    panProjection = projection;
    panAnchorPosition = QPointF(size.width(), size.height()) / 2.0;
    panAnchor = m_mapCanvas->coordinateAt(panAnchorPosition);
    // When the centre has no finite coordinate the anchor stays invalid, and the next call starts
    // over instead of measuring a shift from it.
    panValid = isFinitePoint(panAnchor);
    return false;
}

// Tells whether the present view can be shown from the last frame without a new feature phase. In
// an item 800 wide, a shift of 50 to the right puts the view at -50 to 750 in pan coordinates.
// That must lie in the stable area, and the view's centre must lie strictly between the two limits
// that holdWhile collected.
bool VectorScene::frameHoldsView() const
{
    if (frameFollowsView || frameView.isNull())
        return false;
    const QRectF view = QRectF(0, 0, width(), height()).translated(-featureShift);
    return frameStableArea.contains(view) && view.center().x() > frameCentreLow && view.center().x() < frameCentreHigh;
}

// Returns the document's features for an area in pan coordinates, asking again only when the last
// answer no longer covers it. The result refers to queriedNodes, which the next query replaces, so
// a caller that wants to change or keep the list needs its own copy.
const QList<SpatialNode> &VectorScene::featuresNear(const QRectF &needed)
{
    const quint64 stamp = m_document->nodeTableCopy().contentStamp();
    // The last answer serves again only if the nodes' content stamp and the skipped raster ids are
    // the same and the area asked for then encloses the one needed now.
    bool valid = queryValid && queriedStamp == stamp && queriedArea.contains(needed) && queriedSkip == rasterIds;
    QSet<QString> selection = m_document->selectionSetCopy();
    if (valid && selection != queriedSelection) {
        // The answer holds selected source features only: a change in the
        // selection of the document's own features leaves it as it is.
        const auto ownFeature = [this](const QString &id) {
            const SpatialNode *node = m_document->lookupNode(id);
            const SpatialNode *layer = node ? m_document->lookupNode(node->parentId) : nullptr;
            return layer && !layer->source;
        };
        for (const QString &id : std::as_const(selection)) {
            if (!queriedSelection.contains(id) && !ownFeature(id)) {
                valid = false;
                break;
            }
        }
        for (auto it = queriedSelection.cbegin(); valid && it != queriedSelection.cend(); ++it) {
            if (!selection.contains(*it) && !ownFeature(*it))
                valid = false;
        }
    }
    // Recorded even when the old answer is kept. rebuildSelectionChanges compares against this set
    // to find what was selected or deselected since, so it has to match the selection the frame is
    // built with.
    queriedSelection = std::move(selection);
    if (valid)
        return queriedNodes;
    // A margin around what is needed, so that a pan asks again only once it
    // has gone past it.
    const QRectF area = needed.adjusted(-256.0, -256.0, 256.0, 256.0);
    // The area is in pan coordinates, while the coordinate rectangle is worked out from today's
    // positions, so the shift is added back first.
    queriedNodes = m_document->query(visibleCoordinateRect(area.translated(featureShift)), rasterIds, true, true);
    queriedArea = area;
    queriedStamp = stamp;
    queriedSkip = rasterIds;
    queryValid = true;
    return queriedNodes;
}

// Brings the frame up to date in a fixed order: selection plan, feature batches, overlay, then the
// split into bands. The split reads frameBatches and so has to come after the feature phase.
void VectorScene::updatePolish()
{
    // Without a document or a map there is nothing to draw. The batches are emptied and the
    // generations raised so that the empty state counts as a change, and featurePhaseFull makes
    // the next real pass build everything.
    if (!m_document || !m_mapCanvas) {
        planSelectionRaster();
        frameBatches.clear();
        batchCache.clear();
        overlayBatch = Batch();
        ++overlayGeneration;
        ++featuresGeneration;
        featurePhaseFull = true;
        partitionBatches();
        update();
        if (m_layerHost)
            m_layerHost->update();
        return;
    }
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Written as a negated equality so that a NaN on either side also counts as a change. Images
    // are rendered for one pixel ratio, so a new ratio drops every cached batch.
    if (!(ratio == devicePixelRatio)) {
        devicePixelRatio = ratio;
        batchCache.clear();
        framesDirty = true;
        featurePhaseFull = true;
        selectionPlanDirty = true;
    }
    if (selectionPlanDirty)
        planSelectionRaster();
    // The feature being edited, empty when there is none. The feature phase leaves it out of the
    // frame.
    const QString editId
        = m_preview.value(QStringLiteral("editTarget")).toMap().value(QStringLiteral("featureId")).toString();
    // The cheaper path is tried first: when only the selection may have changed,
    // rebuildSelectionChanges replaces the few batches concerned. If it returns false, the whole
    // phase runs in its place.
    if (framesDirty && (featurePhaseFull || !rebuildSelectionChanges(editId)))
        runFeaturePhase(editId);
    buildOverlay();
    // The host paints again only when what it draws moved: the bands, or
    // their place (a pan, a resize); not for the overlay's every change.
    const QRectF placed(featureShift, size());
    // partitionBatches stands first in the condition because it must run on each pass; behind the
    // comparison it would be skipped whenever the place had changed.
    if (partitionBatches() || placed != hostedPlace) {
        hostedPlace = placed;
        if (m_layerHost)
            m_layerHost->update();
    }
    emit frameChanged();
    update();
}

void VectorScene::setLayerHost(QQuickItem *host, const QHash<QString, int> &layers)
{
    // With no host the layers do not matter, so clearing an already cleared host does nothing.
    if (host == m_layerHost && (!host || layers == hostedLayers))
        return;
    // The former host is asked to paint once more, since the bands it showed are no longer its
    // own.
    if (m_layerHost && m_layerHost != host)
        m_layerHost->update();
    m_layerHost = host;
    hostedLayers = host ? layers : QHash<QString, int>();
    // The batches themselves are unchanged, so featuresGeneration does not move. This flag is what
    // makes partitionBatches divide them again.
    partitionDirty = true;
    polish();
    update();
}

// Divides the frame's batches between this item and the layer host's bands, keeping their order
// within each. Returns whether a band changed, which tells updatePolish to repaint the host; a
// change in the item's own list shows in ownGeneration alone.
bool VectorScene::partitionBatches()
{
    if (!partitionDirty && partitionedGeneration == featuresGeneration)
        return false;
    QList<BatchPointer> own;
    QHash<int, QList<BatchPointer>> bands;
    if (m_layerHost) {
        // The selection stays on top of every layer, with the overlay.
        for (const BatchPointer &batch : std::as_const(frameBatches)) {
            // Selected features, and features of layers the host does not list, get band -1 and
            // stay with this item.
            const int band = batch->movesWithSelection ? -1 : hostedLayers.value(batch->layerId, -1);
            if (band < 0)
                own.append(batch);
            else
                bands[band].append(batch);
        }
    } else {
        own = frameBatches;
    }
    // Lists are compared by batch pointer, not by content. A batch reused from the cache equals
    // itself and a rebuilt one differs, so the comparison is cheap and the generation rises only
    // when there is something new to draw.
    if (own != m_ownBatches) {
        m_ownBatches = std::move(own);
        ++ownGeneration;
    }
    for (auto it = bandBatches.cbegin(); it != bandBatches.cend(); ++it) {
        if (!bands.contains(it.key()))
            bandGenerations.remove(it.key());
    }
    // The size comparison catches a band that disappeared with none taking its place. In the loop
    // below, a band that is new compares against an empty list and so counts as changed.
    bool changed = bandBatches.size() != bands.size();
    for (auto it = bands.cbegin(); it != bands.cend(); ++it) {
        if (bandBatches.value(it.key()) != it.value()) {
            // Numbers come from one counter shared by all bands. A band that goes and later
            // returns gets a number it never had, so old content cannot be mistaken for the new.
            bandGenerations.insert(it.key(), ++partitionCounter);
            changed = true;
        }
    }
    bandBatches = std::move(bands);
    partitionedGeneration = featuresGeneration;
    partitionDirty = false;
    return changed;
}

// What every batch of one feature phase is built with, and what the phase
// has used so far. Everything is in pan coordinates.
struct VectorScene::FeaturePhase
{
    QHash<QString, QVariantList> moves;
    QPointF shift;
    // The view.
    QRectF itemRect;
    // Where pieces and symbol images are drawn: the frame's area and more.
    QRectF buildArea;
    // halfWorld is half the world's width in pixels and middle is the view's centre in pan
    // coordinates. Together they mark out the world's copy around the view.
    double halfWorld = 0.0;
    double middle = 0.0;
    double scale = 0.0;
    bool highZoom = false;
    QFontMetricsF textMetrics { labelFont() };
    ImageBudget budget;
    qint64 labelBytes = 0;
    QList<QRectF> placedLabels;
    // Where the view may go before this frame must be built again.
    QRectF stableArea;
    double centreLow = -INFINITY;
    double centreHigh = INFINITY;

    // A batch kept from an earlier pan must not reach across the edge of the
    // world's copy around the view, where its drawing would jump.
    bool withinCopy(const QRectF &bounds) const
    {
        // With halfWorld 1024 and middle 400, bounds must lie strictly between -624 and 1424. Null
        // bounds have no extent to check and pass.
        return bounds.isNull() || (bounds.left() > middle - halfWorld && bounds.right() < middle + halfWorld);
    }
    // Narrows the limits within which the frame may be kept, once for each batch in it. A null
    // validArea sets no limit. The centre limits are withinCopy solved for the middle: with
    // halfWorld 1024, bounds from -100 to 1300 allow a centre between 276 and 924.
    void holdWhile(const QRectF &validArea, const QRectF &bounds)
    {
        if (!validArea.isNull())
            stableArea = stableArea.intersected(validArea);
        if (!bounds.isNull()) {
            centreLow = std::max(centreLow, bounds.right() - halfWorld);
            centreHigh = std::min(centreHigh, bounds.left() + halfWorld);
        }
    }
};

// A feature's batch as built, with what its cache entry keeps. No batch:
// the feature is out of the frame.
struct VectorScene::BuiltFeature
{
    BatchPointer batch;
    QRectF validArea;
    QList<QRectF> reach;
    QRectF bounds;
};

// Gathers the inputs of one phase from the camera and the preview. frameView must be settled
// before the call, because buildArea and stableArea are copied from it here.
VectorScene::FeaturePhase VectorScene::startFeaturePhase() const
{
    FeaturePhase phase;
    for (const QVariant &entry : m_preview.value(QStringLiteral("moves")).toList()) {
        const QVariantMap move = entry.toMap();
        phase.moves.insert(
            move.value(QStringLiteral("id")).toString(), move.value(QStringLiteral("coordinates")).toList());
    }
    phase.shift = featureShift;
    phase.itemRect = QRectF(0, 0, width(), height()).translated(-featureShift);
    phase.buildArea = frameView.adjusted(-256.0, -256.0, 256.0, 256.0);
    phase.halfWorld = worldPixels(m_mapCanvas->zoomLevel()) / 2.0;
    phase.middle = width() / 2.0 - featureShift.x();
    // Scale denominator at 96 pixels to an inch of 0.0254 metres: one metre per pixel gives about
    // 3780. Compared with the labels' scaleMin and scaleMax.
    phase.scale = m_mapCanvas->metersPerPixel() * 96.0 / 0.0254;
    // A zoom a hair under 24 counts as 24, so rounding in the zoom level does not switch the label
    // rules.
    phase.highZoom = m_mapCanvas->zoomLevel() >= 23.9999999;
    phase.stableArea = frameView;
    return phase;
}

// Builds frameBatches from nothing, in the order of the document's answer, taking each batch from
// the cache or from buildFeature. That order matters beyond drawing: earlier features take image
// budget and label space first, so later ones depend on them.
void VectorScene::runFeaturePhase(const QString &editId)
{
    frameBatches.clear();
    m_renderedFeatureCount = 0;
    m_renderedLabelCount = 0;
    lastBuiltFeatures = 0;
    reusedFeatures = 0;

    const QRectF view = QRectF(0, 0, width(), height()).translated(-featureShift);
    // The old frame area is kept while it still holds the view, which keeps the cached reach tests
    // meaningful. Otherwise it is laid anew around the view: for an unshifted item of 800 by 600,
    // from -64 to 864 across and -64 to 664 down.
    if (frameView.isNull() || !frameView.contains(view))
        frameView = view.adjusted(-kPanMargin, -kPanMargin, kPanMargin, kPanMargin);
    FeaturePhase phase = startFeaturePhase();
    const QRectF &itemRect = phase.itemRect;
    bool followsView = false;
    // A copy, not a reference: moved features are appended below and must not end up in
    // queriedNodes.
    QList<SpatialNode> nodes = featuresNear(frameView.adjusted(-4000.0, -100.0, 100.0, 100.0));
    // A feature being dragged in from outside the queried area is missing from the answer, which
    // goes by the stored geometry. It is looked up by id and given its effective symbol and
    // visibility.
    if (!phase.moves.isEmpty()) {
        QSet<QString> present;
        for (const SpatialNode &node : std::as_const(nodes))
            present.insert(node.id);
        for (auto it = phase.moves.cbegin(); it != phase.moves.cend(); ++it) {
            if (present.contains(it.key()))
                continue;
            if (const SpatialNode *found = m_document->lookupNode(it.key())) {
                SpatialNode copy = *found;
                copy.style = m_document->effectiveSymbol(it.key());
                copy.symbolVisible = m_document->effectiveSymbolVisible(it.key());
                nodes.append(copy);
            }
        }
    }
    ImageBudget &budget = phase.budget;
    // Cache entries used or made in this phase are marked with this number; the ones without it
    // are removed at the end.
    const qint64 pass = ++featurePass;

    for (const SpatialNode &q : std::as_const(nodes)) {
        // buildFeature dereferences the geometry, so nodes without one must stop here.
        if (q.id == editId || !q.geometry)
            continue;
        const SpatialNode *layer = m_document->lookupNode(q.parentId);
        const bool sourceBacked = layer && layer->source;
        const bool cornerLine
            = q.construction.value(QStringLiteral("tool")).toString() == QLatin1String("corner-line");
        const bool moved = phase.moves.contains(q.id);
        const bool selected = m_document->isSelected(q.id);
        // An ordinary source feature gets a batch only while it is selected or moved. Corner lines
        // always pass, as they carry measurement labels.
        if (sourceBacked && !cornerLine && !selected && !moved)
            continue;
        // The feature's own label settings win over its layer's as a whole; the two are not
        // merged.
        QVariantMap labels = q.labels;
        if (labels.isEmpty() && layer)
            labels = layer->labels;
        const bool noLabels = sourceBacked || !labels.value(QStringLiteral("enabled")).toBool();
        // Labels are placed in the view itself.
        followsView = followsView || !noLabels;
        const QVariantList moveCoordinates = phase.moves.value(q.id);

        // Only features without labels use the cache. A label's place depends on the view and on
        // the labels placed before it, so such a batch cannot be taken over by a later phase.
        if (noLabels) {
            auto cached = batchCache.constFind(q.id);
            if (cached != batchCache.cend() && cached->sourceBacked == sourceBacked && cached->selected == selected
                && (cached->validArea.isNull() || cached->validArea.contains(itemRect))
                && phase.withinCopy(cached->bounds) && cached->moveCoordinates == moveCoordinates
                && sameNodeContent(cached->node, q)) {
                // An empty reach means that none was recorded, as for source features, and counts
                // as in view. A feature whose recorded reach misses the frame is passed over, but
                // still marked so that its entry survives.
                bool inView = cached->reach.isEmpty();
                for (const QRectF &reach : cached->reach)
                    inView = inView || reach.intersects(frameView);
                if (!inView) {
                    cached->pass = pass;
                    continue;
                }
            } else {
                cached = batchCache.cend();
            }
            if (cached != batchCache.cend() && cached->batch) {
                const Batch &batch = *cached->batch;
                // A negative stamp means the batch came out independently of the budget. A stamped
                // one may have lost an image for lack of room, so it fits only where the same
                // amount is already used: stamped at 12 images, it needs 12 images and the same
                // bytes again.
                const bool stampFits = batch.budgetBytesAtBuild < 0
                    || (batch.budgetBytesAtBuild == budget.bytes && batch.budgetCountAtBuild == budget.count);
                // The batch's images must also still fit under the limits now, since the features
                // before it may use more than they did when it was built.
                if (stampFits && budget.count + batch.budgetCount <= ImageBudget::kMaxImages
                    && budget.bytes + batch.budgetBytes <= ImageBudget::kMaxBytes) {
                    frameBatches.append(cached->batch);
                    // Reused batches limit the frame as much as new ones do, so their areas are
                    // applied here too.
                    phase.holdWhile(cached->validArea, cached->bounds);
                    budget.count += batch.budgetCount;
                    budget.bytes += batch.budgetBytes;
                    cached->pass = pass;
                    ++m_renderedFeatureCount;
                    ++reusedFeatures;
                    continue;
                }
            }
        }

        BuiltFeature built = buildFeature(phase, q, layer, selected, labels, nullptr);
        if (!built.batch) {
            // Out of the frame: an entry without a batch keeps the reach, and the union of the
            // reaches as bounds, so that the next phase can dismiss the feature without projecting
            // it.
            if (noLabels) {
                QRectF bounds;
                for (const QRectF &rect : std::as_const(built.reach))
                    bounds = bounds.isNull() ? rect : bounds.united(rect);
                batchCache.insert(q.id, CachedBatch { q, moveCoordinates, selected, sourceBacked, nullptr, QRectF(),
                                            built.reach, bounds, pass });
            }
            continue;
        }
        frameBatches.append(built.batch);
        phase.holdWhile(built.validArea, built.bounds);
        if (noLabels) {
            if (sourceBacked)
                built.reach.clear();
            batchCache.insert(q.id, CachedBatch { q, moveCoordinates, selected, sourceBacked, built.batch,
                                        built.validArea, built.reach, built.bounds, pass });
        }
        ++builtFeatures;
        ++lastBuiltFeatures;
        ++m_renderedFeatureCount;
    }
    // Removes entries this phase did not touch: features gone from the answer, source features no
    // longer selected, and features that now have labels.
    for (auto it = batchCache.begin(); it != batchCache.end();) {
        if (it->pass == pass)
            ++it;
        else
            it = batchCache.erase(it);
    }
    // These limits are what frameHoldsView tests, so they must describe exactly the batches now in
    // frameBatches.
    frameStableArea = phase.stableArea;
    frameCentreLow = phase.centreLow;
    frameCentreHigh = phase.centreHigh;
    frameFollowsView = followsView;
    framesDirty = false;
    featurePhaseFull = false;
    ++featuresGeneration;
}

// Replaces only the batches whose selection changed. Building happens in local lists first, and
// until the last return of false the frame, the cache and queriedSelection stay untouched, so the
// caller can fall back to the full phase at any of those points.
bool VectorScene::rebuildSelectionChanges(const QString &editId)
{
    // The frame stands as the last phase left it only while the document's
    // nodes, the raster's ids, the moves and the view did not change; then
    // the selection alone tells which batches differ.
    if (!queryValid || frameView.isNull() || !m_preview.value(QStringLiteral("moves")).toList().isEmpty()
        || m_document->nodeTableCopy().contentStamp() != queriedStamp || rasterIds != queriedSkip
        || !frameView.contains(QRectF(0, 0, width(), height()).translated(-featureShift)))
        return false;
    QSet<QString> selection = m_document->selectionSetCopy();
    QSet<QString> changed;
    if (selection != queriedSelection) {
        for (const QString &id : std::as_const(selection)) {
            if (!queriedSelection.contains(id))
                changed.insert(id);
        }
        for (const QString &id : std::as_const(queriedSelection)) {
            if (!selection.contains(id))
                changed.insert(id);
        }
    }
    if (changed.size() > kMostRebuiltBySelection)
        return false;
    // The edited feature has no batch in the frame, so its selection changes nothing here.
    changed.remove(editId);
    for (const QString &id : std::as_const(changed)) {
        // Selected source features come with the document's answer, which
        // must be asked again (as for an id the document does not know).
        const SpatialNode *node = m_document->lookupNode(id);
        const SpatialNode *layer = node ? m_document->lookupNode(node->parentId) : nullptr;
        if (!layer || layer->source)
            return false;
    }

    // Where each changed feature's batch is drawn, and the image budget
    // that the batches before it used.
    struct Rebuild
    {
        qsizetype index;
        ImageBudget before;
        // What the batch was built from: the cache entry's copy, or for a
        // batch with feature labels (never cached) the document's answer.
        const SpatialNode *node = nullptr;
    };
    QList<Rebuild> rebuilds;
    QHash<QString, qsizetype> labelled;
    ImageBudget used;
    // Walks the frame in drawing order, summing the image budget, and stops once every changed
    // feature is found. If the first three batches use 1, 0 and 2 images, the third is rebuilt
    // with one image already spent.
    for (qsizetype i = 0; i < frameBatches.size() && rebuilds.size() < changed.size(); ++i) {
        const Batch &batch = *frameBatches.at(i);
        if (changed.contains(batch.key)) {
            const auto cached = batchCache.constFind(batch.key);
            if (cached == batchCache.cend())
                labelled.insert(batch.key, rebuilds.size());
            else if (cached->batch != frameBatches.at(i))
                return false;
            // Points into the cache entry. This holds because batchCache is not modified until the
            // new batches are all built and the pointer is no longer used.
            rebuilds.append({ i, used, cached == batchCache.cend() ? nullptr : &cached->node });
        }
        used.count += batch.budgetCount;
        used.bytes += batch.budgetBytes;
    }
    for (qsizetype k = 0; k < queriedNodes.size() && !labelled.isEmpty(); ++k) {
        if (const auto found = labelled.constFind(queriedNodes.at(k).id); found != labelled.cend()) {
            rebuilds[found.value()].node = &queriedNodes.at(k);
            labelled.erase(found);
        }
    }
    // A labelled feature that is not in the last answer has no node to build from.
    if (!labelled.isEmpty())
        return false;

    FeaturePhase phase = startFeaturePhase();
    // Starts from the limits of the standing frame, because the batches that stay still impose
    // them. holdWhile can only narrow them; they widen again with the next full phase.
    phase.stableArea = frameStableArea;
    phase.centreLow = frameCentreLow;
    phase.centreHigh = frameCentreHigh;
    QList<BuiltFeature> built;
    built.reserve(rebuilds.size());
    for (const Rebuild &rebuild : std::as_const(rebuilds)) {
        const BatchPointer &old = frameBatches.at(rebuild.index);
        phase.budget = rebuild.before;
        const SpatialNode *layer = m_document->lookupNode(rebuild.node->parentId);
        // Labels are placed as before: neither their place nor whether they
        // fit among the others depends on the selection.
        built.append(
            buildFeature(phase, *rebuild.node, layer, selection.contains(old->key), QVariantMap(), old.get()));
        // The batches after it were placed by the image budget it used.
        const Batch *batch = built.last().batch.get();
        // If the feature now uses a different number of images or bytes, the batches after it
        // would have met another budget, and replacing this one alone would no longer match a full
        // phase.
        if (!batch || batch->budgetCount != old->budgetCount || batch->budgetBytes != old->budgetBytes)
            return false;
    }

    for (qsizetype k = 0; k < rebuilds.size(); ++k) {
        // A copy of the pointer, since the next assignment overwrites its slot in the frame and
        // old->key is still needed afterwards.
        const BatchPointer old = frameBatches.at(rebuilds.at(k).index);
        BuiltFeature &feature = built[k];
        frameBatches[rebuilds.at(k).index] = feature.batch;
        phase.holdWhile(feature.validArea, feature.bounds);
        // What remains in the set after this loop are the changed features that have no batch in
        // the frame.
        changed.remove(old->key);
        const auto cached = batchCache.find(old->key);
        // Features with labels have no cache entry to update.
        if (cached == batchCache.end())
            continue;
        cached->selected = selection.contains(old->key);
        cached->batch = feature.batch;
        cached->validArea = feature.validArea;
        cached->reach = std::move(feature.reach);
        cached->bounds = feature.bounds;
    }
    // Changed features out of the frame: one without a batch is out of view
    // whatever its selection; a batch kept from an earlier view goes.
    for (const QString &id : std::as_const(changed)) {
        auto cached = batchCache.find(id);
        if (cached == batchCache.end())
            continue;
        if (cached->batch)
            batchCache.erase(cached);
        else
            cached->selected = selection.contains(id);
    }
    queriedSelection = std::move(selection);
    frameStableArea = phase.stableArea;
    frameCentreLow = phase.centreLow;
    frameCentreHigh = phase.centreHigh;
    builtFeatures += quint64(rebuilds.size());
    lastBuiltFeatures = int(rebuilds.size());
    reusedFeatures = m_renderedFeatureCount - lastBuiltFeatures;
    framesDirty = false;
    // Raised only when a batch was replaced, so selecting something out of the frame does not make
    // partitionBatches divide the same list again.
    if (!rebuilds.isEmpty())
        ++featuresGeneration;
    return true;
}

// Projects one feature into pan coordinates and turns it into vertices and images, then adds
// measurement labels and the feature's label. Charges the phase's budget as it goes. With
// labelsFrom, the labels are taken from that older batch and the label settings are not read. A
// result without a batch still carries the reach, which the caller caches.
VectorScene::BuiltFeature VectorScene::buildFeature(FeaturePhase &phase, const SpatialNode &q,
    const SpatialNode *layer, bool selected, const QVariantMap &labels, const Batch *labelsFrom)
{
    const QPointF &shift = phase.shift;
    const QRectF &itemRect = phase.itemRect;
    const QRectF &buildArea = phase.buildArea;
    ImageBudget &budget = phase.budget;
    // The canvas projects to today's positions; subtracting the shift gives pan coordinates. With
    // a shift of 50 to the right, a point now at 300 is stored as 250.
    const auto projectPath = [this, &shift](const QList<QPointF> &path, bool closed) {
        QList<QList<QPointF>> pieces = m_mapCanvas->projectPath(path, closed);
        if (!shift.isNull()) {
            for (QList<QPointF> &piece : pieces) {
                for (QPointF &point : piece)
                    point -= shift;
            }
        }
        return pieces;
    };
    const bool sourceBacked = layer && layer->source;
    const bool cornerLine = q.construction.value(QStringLiteral("tool")).toString() == QLatin1String("corner-line");
    const bool moved = phase.moves.contains(q.id);
    const QVariantList moveCoordinates = phase.moves.value(q.id);
    BuiltFeature built;

    QList<QPointF> coordinates = moved ? pointListFromVariant(moveCoordinates) : *q.geometry;
    // A constructed line is built again from the moved coordinates with its own tool and options.
    // If that fails, the stored geometry is shown instead.
    if (moved && !q.construction.isEmpty()) {
        QList<QPointF> constructed;
        QVariantMap construction;
        QString error;
        if (constructLine(q.construction.value(QStringLiteral("tool")).toString(), coordinates,
                constructionOptions(q.construction), constructed, construction, error, 0.1))
            coordinates = constructed;
        else
            coordinates = *q.geometry;
    }
    // Kept for the stamp and for working out at the end what this feature alone has used.
    const ImageBudget before = budget;
    auto batch = std::make_shared<Batch>();
    // Ties the batch to the budget it met. To be called wherever the outcome could differ with
    // more or less room, or the cache would reuse the batch in the wrong circumstances.
    const auto stamp = [&] {
        batch->budgetBytesAtBuild = before.bytes;
        batch->budgetCountAtBuild = before.count;
    };
    const bool polygon = q.geometryType == GeometryPolygon;
    QRectF &validArea = built.validArea;
    QList<QRectF> &reach = built.reach;
    // Symbol images are cut to the area around the view: the batch holds
    // the whole feature only while the drawing's reach lies inside it.
    const auto noteCut = [&](const QRectF &bounds, double margin) {
        if (!buildArea.contains(bounds.adjusted(-margin, -margin, margin, margin)))
            validArea = buildArea;
    };
    // How far the first coordinate moved, in pixels. Geometry made of several parts, or coming
    // from a source, is projected where it is stored and then translated by this. The pan shift
    // cancels out in the difference.
    QPointF offset;
    if (moved && !coordinates.isEmpty() && !q.geometry->isEmpty())
        offset = m_mapCanvas->positionForCoordinate(coordinates.first())
            - m_mapCanvas->positionForCoordinate(q.geometry->first());
    if (!isFinitePoint(offset))
        offset = QPointF();
    const auto shiftedPieces = [&](const QList<QPointF> &part) {
        QList<QList<QPointF>> pieces = projectPath(part, polygon);
        if (!offset.isNull()) {
            for (QList<QPointF> &piece : pieces) {
                for (QPointF &point : piece)
                    point += offset;
            }
        }
        return pieces;
    };
    // Adds an image and charges it to the budget. On false neither batch nor budget has changed,
    // so the caller may draw the piece in another way.
    const auto addImage = [&](const SymbolImage &symbol) {
        if (symbol.image.isNull() || budget.bytes + symbol.image.sizeInBytes() > ImageBudget::kMaxBytes)
            return false;
        budget.bytes += symbol.image.sizeInBytes();
        ++budget.count;
        batch->images.append({ symbol.topLeft, symbol.image });
        return true;
    };
    QList<QPointF> firstPiece;

    if (sourceBacked) {
        const double size = q.style.value(QStringLiteral("style")).toMap().value(QStringLiteral("size"), 10.0).toDouble();
        const SourceGeometry geometry = nodeGeometry(q, false);
        if (isSymbolImageStyle(q.style) && q.symbolVisible && (selected || moved)) {
            const double extent = symbolPixelExtent(q.style);
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            for (const QList<QPointF> &part : geometry.parts) {
                for (const QList<QPointF> &piece : shiftedPieces(part)) {
                    if (piece.isEmpty())
                        continue;
                    // Each point gets its own image, while lines and rings are collected in one
                    // path and rendered as a single image below. The odd-even rule turns rings
                    // within rings into holes.
                    if (q.geometryType == GeometryPoint) {
                        for (const QPointF &point : piece) {
                            QPainterPath single;
                            single.moveTo(point);
                            noteCut(QRectF(point, QSizeF(0, 0)), extent);
                            if (budget.open())
                                addImage(symbolStamps.pointImage(q.style, point, buildArea, devicePixelRatio, true));
                        }
                        continue;
                    }
                    path.moveTo(piece.first());
                    for (const QPointF &point : piece)
                        path.lineTo(point);
                    if (polygon)
                        path.closeSubpath();
                }
            }
            if (!path.isEmpty())
                noteCut(path.boundingRect(), extent);
            if (!path.isEmpty() && budget.open())
                addImage(renderSymbolImage(q.style, path, buildArea, devicePixelRatio, true));
            // Stamped in each case, as images may have been left out above for lack of budget.
            stamp();
        } else if (selected || moved) {
            for (const QList<QPointF> &part : geometry.parts) {
                for (const QList<QPointF> &piece : shiftedPieces(part)) {
                    if (q.geometryType == GeometryPoint) {
                        // The highlight reaches one pixel beyond the symbol's half size: a size of
                        // 10 gives a radius of 6.
                        for (const QPointF &point : piece)
                            appendCircle(batch->vertices, point, size * 0.5 + 1.0, kHighlight);
                    } else {
                        appendStroke(batch->vertices, piece, kHighlight, 2.0, polygon, false);
                    }
                }
            }
        }
    } else {
        const bool multiPart = q.sourceGeometry && q.sourceGeometry->parts.size() > 1;
        QList<QList<QPointF>> pieces;
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        if (multiPart) {
            for (const QList<QPointF> &part : nodeGeometry(q, false).parts) {
                for (const QList<QPointF> &piece : shiftedPieces(part)) {
                    if (piece.isEmpty())
                        continue;
                    pieces.append(piece);
                    // For points the path is started once and the rest are joined to it, so all of
                    // them lie in one subpath. Lines and rings each start their own.
                    if (q.geometryType != GeometryPoint || path.isEmpty())
                        path.moveTo(piece.first());
                    for (const QPointF &point : piece)
                        path.lineTo(point);
                    if (polygon)
                        path.closeSubpath();
                }
            }
        } else {
            // The coordinates are already the moved ones, so the offset must not be added here; it
            // would move the feature twice.
            pieces = projectPath(coordinates, polygon);
        }
        // How far the drawing may extend beyond its points. Text adds its measured width to the
        // usual 24 pixels, so that it is not dropped while its end is still in view.
        double margin = 24.0;
        if (q.geometryType == GeometryText)
            margin = phase.textMetrics.horizontalAdvance(q.text) + 24.0;
        else if (cornerLine)
            margin = 100.0;
        else if (q.style.contains(QStringLiteral("style")))
            margin = symbolPixelExtent(q.style);
        // The feature is drawn when a piece's reach meets the view; one
        // out of view is remembered with its reach, so that a pan passes
        // over it without projecting it again.
        bool visible = false;
        reach.reserve(pieces.size());
        for (const QList<QPointF> &piece : std::as_const(pieces)) {
            reach.append(pointBounds(piece).adjusted(-margin, -margin, margin, margin));
            // The first piece in view is kept as the one the label is attached to.
            if (!visible && reach.last().intersects(frameView)) {
                firstPiece = piece;
                visible = true;
            }
        }
        if (!visible)
            return built;
        const bool hasSymbol = q.style.contains(QStringLiteral("style")) && q.geometryType != GeometryText;
        const QVariantMap plain = plainStyleOf(q.style);
        bool symbolDrawn = false;
        bool polygonFilled = false;
        for (qsizetype index = 0; index < pieces.size(); ++index) {
            const QList<QPointF> &piece = pieces.at(index);
            // Pieces near the view are drawn too, so that a short pan
            // finds them in the batch.
            if (!reach.at(index).intersects(buildArea)) {
                // A piece is missing from the batch, so the batch is good only for views inside
                // the build area.
                validArea = buildArea;
                continue;
            }
            if (!q.symbolVisible)
                continue;
            // The image of a feature with several parts is rendered from the whole path, so it is
            // drawn once and the other pieces are passed over.
            if (hasSymbol && !(multiPart && symbolDrawn)) {
                bool added = false;
                noteCut(multiPart ? path.boundingRect() : pointBounds(piece), margin);
                if (budget.open()) {
                    const SymbolImage image = multiPart
                        ? renderSymbolImage(q.style, path, buildArea, devicePixelRatio, selected)
                        : q.geometryType == GeometryPoint && piece.size() == 1
                        ? symbolStamps.pointImage(q.style, piece.first(), buildArea, devicePixelRatio, selected)
                        : renderSymbolImageForPoints(q.style, piece, buildArea, devicePixelRatio, selected);
                    added = addImage(image);
                }
                if (added) {
                    symbolDrawn = true;
                    continue;
                }
                // The image did not fit or could not be made, and the piece is drawn in the plain
                // style below. The stamp keeps this fallback from being reused once there is room.
                stamp();
            }
            if (multiPart && symbolDrawn)
                continue;
            // The fill is made once from the whole path, so that holes stay open. The outlines
            // follow ring by ring as lines, since filling each ring by itself would cover the
            // holes.
            if (multiPart && polygon) {
                if (!polygonFilled) {
                    QColor fill = selected
                        ? kHighlight
                        : QColor(plain.value(QStringLiteral("fill"), QStringLiteral("#139e86")).toString());
                    if (!fill.isValid())
                        fill = QColor(QStringLiteral("#139e86"));
                    fill.setAlphaF(float(plain.value(QStringLiteral("fillAlpha"), 0.18).toDouble()));
                    appendPolygonFill(batch->vertices, path, fill);
                    polygonFilled = true;
                }
                QList<QPointF> ring = piece;
                // A line is not closed by itself, so the first point is repeated unless the ring
                // already ends on it.
                if (ring.size() > 1 && ring.first() != ring.last())
                    ring.append(ring.first());
                buildStyleBatch(*batch, devicePixelRatio, GeometryLine, ring, QString(), plain, selected);
            } else {
                buildStyleBatch(*batch, devicePixelRatio, q.geometryType, piece, q.text, plain, selected);
            }
        }
    }
    if (cornerLine && q.symbolVisible) {
        QColor strokeColour;
        if (q.style.contains(QStringLiteral("style")))
            strokeColour
                = QColor(q.style.value(QStringLiteral("style")).toMap().value(QStringLiteral("stroke")).toString());
        else
            strokeColour = QColor(q.style.value(QStringLiteral("color")).toString());
        if (!strokeColour.isValid())
            strokeColour = QColor(QStringLiteral("#3478ed"));
        QList<QPointF> positions = projectCoordinates(coordinates);
        for (QPointF &position : positions)
            position -= shift;
        // Measurement labels are laid out for the present view, so the batch is valid only while
        // the view stays within this rectangle.
        validArea = itemRect;
        stamp();
        buildMeasurementLabels(*batch, devicePixelRatio, itemRect, positions, measureSegments(coordinates),
            strokeColour, budget);
    }
    if (labelsFrom) {
        // Feature labels are the last images of a batch, and featureLabels counts them from the
        // end: with 5 images and 2 labels, indexes 3 and 4 are copied. Anything appended after the
        // labels would break this.
        for (qsizetype k = labelsFrom->images.size() - labelsFrom->featureLabels; k < labelsFrom->images.size(); ++k)
            batch->images.append(labelsFrom->images.at(k));
        batch->featureLabels = labelsFrom->featureLabels;
    } else if (!sourceBacked && labels.value(QStringLiteral("enabled")).toBool()
        && (phase.highZoom || m_renderedLabelCount < kMaxLabels)
        && (!labels.value(QStringLiteral("scaleEnabled")).toBool()
            || (labels.value(QStringLiteral("scaleMin")).toDouble() <= phase.scale
                && phase.scale <= labels.value(QStringLiteral("scaleMax")).toDouble()))) {
        // At high zoom the anchor is sought with regard to the visible rectangle, below it from
        // the geometry alone.
        const QPointF anchor = phase.highZoom ? visibleLabelAnchor(q.geometryType, firstPiece, itemRect)
                                              : labelAnchorPoint(q.geometryType, firstPiece);
        QString error;
        const QStringList lines = composeLabelText(labels, q, error);
        if (error.isEmpty() && isFinitePoint(anchor)) {
            const LabelImage label = renderLabel(labels, lines, devicePixelRatio);
            // The image is in device pixels and the rectangle in logical ones: an image 200 wide
            // at a ratio of 2 covers 100.
            const QRectF rect(anchor + label.origin, QSizeF(label.image.size()) / devicePixelRatio);
            bool keep = !label.image.isNull() && rect.intersects(itemRect)
                && phase.labelBytes + label.image.sizeInBytes() <= kLabelBytes;
            // Below high zoom, the label that came first keeps its place, and a later one that
            // comes within 2 pixels of it is dropped.
            if (keep && !phase.highZoom) {
                for (const QRectF &placed : std::as_const(phase.placedLabels)) {
                    if (placed.adjusted(-2, -2, 2, 2).intersects(rect)) {
                        keep = false;
                        break;
                    }
                }
            }
            if (keep) {
                phase.labelBytes += label.image.sizeInBytes();
                phase.placedLabels.append(rect);
                ++m_renderedLabelCount;
                batch->images.append({ rect.topLeft(), label.image });
                ++batch->featureLabels;
            }
        }
    }
    batch->key = q.id;
    batch->layerId = q.parentId;
    // partitionBatches reads this to keep selected features above the host's layers.
    batch->movesWithSelection = selected;
    // Only symbol and measurement images count here; feature labels have their own byte limit, so
    // copying them from an old batch leaves these numbers equal.
    batch->budgetBytes = budget.bytes - before.bytes;
    batch->budgetCount = budget.count - before.count;
    built.bounds = batchBounds(*batch);
    built.batch = std::move(batch);
    return built;
}

} // namespace tessary::spatial
