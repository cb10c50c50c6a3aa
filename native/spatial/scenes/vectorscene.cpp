/*
 * Connects the scene to its document, map canvas and drawing session, answers pointer hit tests,
 * and drives region selection and the pointer move of the selection. Changes in those objects
 * arrive as signals; the handlers mark cached state stale and call polish() and update(), so the
 * frame is planned later, not in the handler. A move runs from beginSelectionMove through
 * previewSelectionMove to finishSelectionMove, which hands it to the document as a command. It
 * ends in cancelSelectionMove, whether it succeeded, failed or was interrupted. Screen positions
 * become coordinates, and back, through the canvas, so most queries return an empty answer without
 * one.
 */
#include "spatial/scenes/vectorscene.h"

#include "maps/crs/displayprojection.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/geometry/constructedline.h"
#include "spatial/geometry/geometryhittests.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/render/vectorstylebatch.h"
#include "spatial/symbols/symbolrenderer.h"

#include <QFontMetricsF>
#include <QQuickWindow>
#include <cmath>

namespace tessary::spatial {

namespace {

// Width of the whole world in item pixels: 256 at zoom 0, doubling with each zoom step, so zoom 3
// gives 2048. Fractional zooms work too.
double pixelsPerWorldAt(double zoom)
{
    return std::pow(2.0, zoom) * 256.0;
}

double vertexDistance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The answer for a draft that cannot be tested. It has the same three keys as a real hit, with -1
// for no vertex and an invalid variant for no edge, so callers can read it without checking for
// missing keys.
QVariantMap noDraftHit()
{
    return { { QStringLiteral("vertex"), -1 }, { QStringLiteral("edge"), QVariant() },
        { QStringLiteral("inside"), false } };
}

} // namespace

VectorScene::VectorScene(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setClip(true);
    rasterTimer.setSingleShot(true);
    // Changes that come closer together than this interval restart the single-shot timer, so a
    // raster is scheduled only after the last of them.
    rasterTimer.setInterval(80);
    connect(&rasterTimer, &QTimer::timeout, this, &VectorScene::scheduleSelectionRaster);
}

VectorScene::~VectorScene()
{
    // Only raises the flag and does not wait; the control is held by shared pointer, so a task
    // that has its own copy can still read the flag after the scene is gone.
    if (rasterControl)
        rasterControl->canceled.store(true);
}

void VectorScene::setDocument(SpatialDocument *document)
{
    if (document == m_document)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(documentConnections))
        disconnect(connection);
    documentConnections.clear();
    // Runs while m_document is still the old one; a move holds ids and a revision that mean
    // nothing in another document.
    cancelSelectionMove();
    m_document = document;
    // Batches are keyed by feature id, and the new document may use the same ids for other
    // features, so neither they nor the last query answer may be carried over.
    batchCache.clear();
    queryValid = false;
    if (document) {
        documentConnections.append(
            connect(document, &SpatialDocument::groupsChanged, this, &VectorScene::onGroupsChanged));
        documentConnections.append(connect(
            document, &SpatialDocument::translationJobChanged, this, &VectorScene::onTranslationJobChanged));
    }
    emit documentChanged();
    // The new document has not signalled anything yet, so the handler is called by hand to mark
    // the frame and the raster plan stale. This also happens for a null document, which clears
    // what was drawn.
    onGroupsChanged();
}

void VectorScene::setMapCanvas(MapCanvas *canvas)
{
    if (canvas == m_mapCanvas)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(canvasConnections))
        disconnect(connection);
    canvasConnections.clear();
    m_mapCanvas = canvas;
    if (canvas)
        canvasConnections.append(connect(canvas, &MapCanvas::cameraChanged, this, &VectorScene::onCameraChanged));
    emit mapCanvasChanged();
    // Called by hand because the new canvas may keep its camera still and so never signal; without
    // this the frame would stay planned for the old camera.
    onCameraChanged();
}

void VectorScene::setDrawingSession(DrawingSession *session)
{
    if (session == m_drawingSession)
        return;
    // A single connection is kept, replaced with each session. The features do not depend on the
    // session, so only a polish and a repaint are asked for, without marking the frame dirty.
    disconnect(sessionConnection);
    m_drawingSession = session;
    if (session)
        sessionConnection = connect(session, &DrawingSession::changed, this, &VectorScene::requestPaint);
    emit drawingSessionChanged();
    polish();
    update();
}

void VectorScene::setPreview(const QVariantMap &preview)
{
    if (preview == m_preview)
        return;
    const QString editTarget = QStringLiteral("editTarget");
    const QString moves = QStringLiteral("moves");
    // Only these two entries affect how features are drawn. A change in any other entry skips the
    // feature phase and costs just a polish and a repaint, which matters because previews can
    // change with every pointer move.
    if (m_preview.value(editTarget) != preview.value(editTarget) || m_preview.value(moves) != preview.value(moves)) {
        framesDirty = true;
        featurePhaseFull = true;
        selectionPlanDirty = true;
    }
    m_preview = preview;
    emit previewChanged();
    polish();
    update();
}

// polish() leads to updatePolish, which plans the frame, and update() to updatePaintNode, which
// draws it. Both are needed: a repaint alone would show the old plan.
void VectorScene::requestPaint()
{
    polish();
    update();
}

// Stays 0 after beginSelectionMove until the offset differs from (0, 0), so a press without a drag
// does not count as a move.
int VectorScene::selectionMoveCount() const
{
    return selectionMove.offset.isNull() ? 0 : int(selectionMove.ids.size());
}

QVariantMap VectorScene::statistics() const
{
    int measurementLabels = 0;
    for (const BatchPointer &batch : frameBatches)
        measurementLabels += batch->measurementLabels;
    return {
        { QStringLiteral("builtFeatures"), QVariant::fromValue<quint64>(builtFeatures) },
        { QStringLiteral("measurementLabels"), measurementLabels },
        { QStringLiteral("draftMeasurementLabels"), overlayBatch.measurementLabels },
        { QStringLiteral("lastBuiltFeatures"), lastBuiltFeatures },
        { QStringLiteral("reusedFeatures"), reusedFeatures },
        { QStringLiteral("selectionRasterFeatures"), qint64(rasterIds.size()) },
        { QStringLiteral("selectionRasterBytes"), qint64(rasterImage.sizeInBytes()) },
        { QStringLiteral("selectionRasterMs"), selectionRasterMs },
        { QStringLiteral("selectionRasterPending"), rasterPending || rasterRunning || rasterTimer.isActive() },
        { QStringLiteral("selectionMoveOffset"), selectionMove.offset },
        { QStringLiteral("cachedFeatures"), qint64(batchCache.size()) },
    };
}

void VectorScene::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A change of position alone leaves the item's own pixels as they were, so only a new size
    // counts as a camera change.
    if (newGeometry.size() != oldGeometry.size())
        onCameraChanged();
}

void VectorScene::onCameraChanged()
{
    // The offset is in pixels of the camera the move started with, so it cannot outlive a camera
    // change.
    cancelSelectionMove();
    // followCamera must run on every change, as it also updates the pan state, so it stands first;
    // frameHoldsView is asked only when it returns true. When both hold, a pan reuses the frame as
    // it is.
    if (!followCamera() || !frameHoldsView()) {
        framesDirty = true;
        featurePhaseFull = true;
    }
    // A raster in the making was requested for the previous camera: the generation moves on and
    // the running task is told to stop.
    ++rasterGeneration;
    if (rasterControl)
        rasterControl->canceled.store(true);
    if (m_mapCanvas && !rasterImage.isNull()) {
        const QVariantMap projection = m_mapCanvas->projection();
        // After a pan or zoom the old image can still be shown in a new place until the next one
        // is ready. Under another projection its shapes would be wrong, so it is dropped at once.
        if (projection.value(QStringLiteral("crs")).toString() != appliedRequest.crs
            || projection.value(QStringLiteral("allowApproximate")).toBool() != appliedRequest.allowApproximate) {
            rasterImage = QImage();
            ++rasterVersion;
        }
    }
    if (!rasterIds.isEmpty()) {
        rasterPending = true;
        // Restarts the wait with each camera change, so during a continuous pan or zoom no raster
        // is scheduled until the camera has rested for 80 ms.
        rasterTimer.start(80);
    }
    placeSelectionRaster();
    polish();
    update();
}

void VectorScene::onGroupsChanged()
{
    keepShiftedRaster = false;
    // While a move is being committed the document changes because of that very move. Cancelling
    // here would drop the offset before onTranslationJobChanged has used it.
    if (!selectionMove.committing)
        cancelSelectionMove();
    selectionPlanDirty = true;
    framesDirty = true;
    polish();
    update();
}

QList<QPointF> VectorScene::pointListFromVariant(const QVariantList &list)
{
    QList<QPointF> points;
    points.reserve(list.size());
    for (const QVariant &element : list) {
        // Lists are kept out of this branch even if a conversion to a point is registered, so that
        // number pairs are read below. A list whose length is not 2 is skipped, so the result can
        // be shorter than the input and indexes need not match.
        if (element.canConvert<QPointF>() && element.metaType().id() != QMetaType::QVariantList
            && element.metaType().id() != QMetaType::QStringList) {
            points.append(element.toPointF());
            continue;
        }
        const QVariantList pair = element.toList();
        if (pair.size() == 2)
            points.append(QPointF(pair.at(0).toDouble(), pair.at(1).toDouble()));
    }
    return points;
}

// True for an empty list, so callers that need points must check the size as well, as selectRegion
// does.
bool VectorScene::allPointsFinite(const QList<QPointF> &points)
{
    for (const QPointF &point : points) {
        if (!isFinitePoint(point))
            return false;
    }
    return true;
}

QList<QPointF> VectorScene::projectCoordinates(const QList<QPointF> &coordinates) const
{
    if (!m_mapCanvas)
        return {};
    QList<QPointF> positions;
    positions.reserve(coordinates.size());
    for (const QPointF &coordinate : coordinates) {
        const QPointF position = m_mapCanvas->positionForCoordinate(coordinate);
        // All or nothing: one position that cannot be projected empties the result, since leaving
        // out a single point would shift the indexes and change the shape.
        if (!isFinitePoint(position))
            return {};
        positions.append(position);
    }
    return positions;
}

QRectF VectorScene::visibleCoordinateRect(const QRectF &itemRect) const
{
    return m_mapCanvas ? m_mapCanvas->visibleExtent(itemRect) : QRectF();
}

// -- hit tests --

QString VectorScene::featureAt(double x, double y)
{
    if (!m_mapCanvas || !m_document)
        return {};
    // Spans from 4000 px left to 100 px right of the pointer, and 100 px above and below. The long
    // left side brings in features whose anchor is far away but whose text may reach the pointer.
    const QRectF extent = visibleCoordinateRect(QRectF(x - 4000.0, y - 100.0, 4100.0, 200.0));
    const QList<SpatialNode> nodes
        = m_document->query(extent, {}, m_document->selectedFeatureCount() <= 256, false);
    const QFontMetricsF metrics(labelFont());
    const QPointF pointer(x, y);
    // Under a layer host the layers lie in the panel's order, the query's,
    // whatever their kind: the later-drawn answers first. Without one, the
    // user sees this item's features above the source tiles: they answer
    // first, then the features of the tiles (a selected source feature's
    // node among them), each later-drawn first.
    const auto inTiles = [this](const SpatialNode &node) {
        if (m_layerHost)
            return false;
        const SpatialNode *layer = m_document->lookupNode(node.parentId);
        return layer && layer->source && node.construction.isEmpty();
    };
    QList<const SpatialNode *> order;
    order.reserve(nodes.size());
    // Two passes over the same nodes, each from the last drawn to the first: the item's own
    // features, then those in tiles. Under a layer host inTiles is false for every node, so the
    // first pass takes them all in plain reverse order. The pointers stay valid because nodes is
    // not changed afterwards.
    for (const bool tiles : { false, true }) {
        for (qsizetype i = nodes.size() - 1; i >= 0; --i) {
            if (inTiles(nodes.at(i)) == tiles)
                order.append(&nodes.at(i));
        }
    }
    for (const SpatialNode *candidate : std::as_const(order)) {
        const SpatialNode &node = *candidate;
        if (!node.geometry)
            continue;
        const bool polygon = node.geometryType == GeometryPolygon;
        QList<QList<QPointF>> pieces;
        for (const QList<QPointF> &part : nodeGeometry(node, false).parts)
            pieces.append(m_mapCanvas->projectPath(part, polygon));
        // Falls back to 5 when the style gives no usable number: a missing, null, non-numeric or
        // infinite size keeps it. A style with a "style" entry is measured by its symbol instead.
        double size = 5.0;
        if (node.style.contains(QStringLiteral("style"))) {
            size = symbolPixelExtent(node.style);
        } else {
            const QVariant value = node.style.value(QStringLiteral("size"));
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (value.isValid() && !value.isNull() && ok && std::isfinite(number))
                size = number;
        }
        const double textWidth = node.text.isEmpty() ? 0.0 : metrics.horizontalAdvance(node.text);
        if (hitGeometry(pointer, pieces, node.geometryType, textWidth, size))
            return node.id;
    }
    return {};
}

// A feature found by featureAt decides alone, so an unselected feature on top gives false even
// where the raster below is painted. Only where no feature is found does the raster's alpha
// answer.
bool VectorScene::selectionAt(double x, double y)
{
    if (!m_document || m_document->selectedFeatureCount() == 0)
        return false;
    const QString id = featureAt(x, y);
    if (!id.isEmpty())
        return m_document->isSelected(id);
    if (rasterImage.isNull() || !rasterRect.contains(QPointF(x, y)))
        return false;
    // Scales from the item rectangle to image pixels, which may differ in density: with the left
    // edge at 100, a width of 400 and an image 800 wide, x = 150 gives column 100.
    const int column = int((x - rasterRect.left()) * rasterImage.width() / rasterRect.width());
    const int row = int((y - rasterRect.top()) * rasterImage.height() / rasterRect.height());
    // QRectF::contains accepts the right and bottom edges, where the division yields exactly the
    // width or height, one past the last pixel.
    if (column < 0 || row < 0 || column >= rasterImage.width() || row >= rasterImage.height())
        return false;
    return qAlpha(rasterImage.pixel(column, row)) != 0;
}

QString VectorScene::requestSourceAt(double x, double y)
{
    if (!m_document || !m_mapCanvas)
        return {};
    const QPointF coordinate = m_mapCanvas->coordinateAt(QPointF(x, y));
    // A second point 8 px away on both axes measures the pick tolerance. The larger of the two
    // world distances is used, so the tolerance follows the zoom and the projection at this place.
    const QPointF corner = m_mapCanvas->coordinateAt(QPointF(x + 8.0, y + 8.0));
    if (!isFinitePoint(coordinate) || !isFinitePoint(corner))
        return {};
    const QPointF a = lonLatToWorld(coordinate);
    const QPointF b = lonLatToWorld(corner);
    const double tolerance = std::max(std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
    return m_document->requestSourcePick(coordinate, tolerance);
}

// Tests in order of priority: a vertex within 9 px wins outright, then the nearest edge within 7
// px, then the interior or the constructed curve.
QVariantMap VectorScene::hitDraft(const QString &type, double x, double y)
{
    if (!m_mapCanvas || !m_drawingSession)
        return noDraftHit();
    const QList<QPointF> coordinates = pointListFromVariant(m_drawingSession->coordinates());
    const QPointF pointer(x, y);
    int vertex = -1;
    double best = 9.0;
    for (qsizetype i = 0; i < coordinates.size(); ++i) {
        const QPointF position = m_mapCanvas->positionForCoordinate(coordinates.at(i));
        if (!isFinitePoint(position))
            continue;
        const double distance = vertexDistance(position, pointer);
        // The limit shrinks to the best distance so far. With equal distances the later vertex
        // wins, so of two vertices in one spot the one added last is taken.
        if (distance <= best) {
            best = distance;
            vertex = int(i);
        }
    }
    if (vertex >= 0)
        return { { QStringLiteral("vertex"), vertex }, { QStringLiteral("edge"), QVariant() },
            { QStringLiteral("inside"), true } };

    QVariant edge;
    double bestEdge = 7.0;
    const bool polygon = type == QLatin1String("polygon");
    const qsizetype n = coordinates.size();
    // A polygon has a closing segment from the last vertex to the first: three vertices give 3
    // segments, as a line only 2. The n >= 2 test in the loop keeps a single vertex from forming a
    // segment with itself.
    const qsizetype segments = polygon ? n : n - 1;
    for (qsizetype i = 0; i < segments && n >= 2; ++i) {
        // Each segment is projected by itself, so that i still names the draft's edge when the
        // projection bends or splits it into several pieces.
        const QList<QPointF> segment { coordinates.at(i), coordinates.at((i + 1) % n) };
        for (const QList<QPointF> &piece : m_mapCanvas->projectPath(segment, false)) {
            for (qsizetype k = 0; k + 1 < piece.size(); ++k) {
                const QPointF l = piece.at(k);
                const QPointF m = piece.at(k + 1);
                const QPointF d = m - l;
                const double length2 = d.x() * d.x() + d.y() * d.y();
                // Written as a negation so that NaN is skipped too; a zero length would divide by
                // zero below. The distance test uses the same form.
                if (!(length2 > 0.0))
                    continue;
                const double distance = segmentDistance(pointer, l, m);
                if (!(distance <= bestEdge))
                    continue;
                // Position of the nearest point along the piece, kept between its ends. For l =
                // (0, 0), m = (10, 0) and the pointer at (4, 3), t = 40 / 100 = 0.4 and the foot
                // is (4, 0), 3 px away.
                const double t = std::clamp(((x - l.x()) * d.x() + (y - l.y()) * d.y()) / length2, 0.0, 1.0);
                const QPointF foot = m_mapCanvas->coordinateAt(l + t * d);
                if (!isFinitePoint(foot))
                    continue;
                edge = QVariantMap { { QStringLiteral("index"), qint64(i) },
                    { QStringLiteral("coordinate"), QVariantList { foot.x(), foot.y() } } };
                bestEdge = distance;
            }
        }
    }
    // Being on an edge counts as inside, also for a plain line, which has no interior.
    bool inside = edge.isValid();
    if (polygon) {
        for (const QList<QPointF> &piece : m_mapCanvas->projectPath(coordinates, true)) {
            if (ringContains(pointer, piece))
                inside = true;
        }
    }
    // The drawn curve can run well away from the straight segments between the draft's points, so
    // it is built and tested too. It only sets inside and never an edge, as its points are not
    // draft vertices. A draft that cannot be constructed yet is simply no hit.
    if (isConstructedLineTool(type)) {
        QList<QPointF> line;
        QVariantMap construction;
        QString error;
        if (constructLine(type, coordinates, m_drawingSession->curveOptions(), line, construction, error, 0.1)) {
            for (const QList<QPointF> &piece : m_mapCanvas->projectPath(line, false)) {
                if (hitCoordinateList(pointer, piece, GeometryLine, 0.0, 0.0))
                    inside = true;
            }
        }
    }
    return { { QStringLiteral("vertex"), -1 }, { QStringLiteral("edge"), edge }, { QStringLiteral("inside"), inside } };
}

bool VectorScene::intersectsFeature(const QVariantList &points, const QString &type, const QVariantList &ring)
{
    return coordinateListIntersectsRing(pointListFromVariant(points), geometryTypeForTool(type), pointListFromVariant(ring));
}

// -- region selection --

void VectorScene::selectRegion(const QVariantList &ring, bool toggle)
{
    if (!m_mapCanvas || !m_document)
        return;
    const QList<QPointF> points = pointListFromVariant(ring);
    // A ring needs at least three points; pointListFromVariant may have dropped some, so the count
    // is taken after the conversion.
    if (points.size() <= 2 || !allPointsFinite(points))
        return;
    // Longitude and latitude alone cannot tell an edge a world wide from a
    // short one the other way round: edges longer than a quarter of the
    // world are split, so that the job can follow the ring from vertex to
    // vertex (a box over the whole view at a low zoom).
    const double pixelsPerWorld = pixelsPerWorldAt(m_mapCanvas->zoomLevel());
    const double longest = pixelsPerWorld / 4.0;
    QList<QPointF> dense;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF a = points.at(i);
        const QPointF b = points.at((i + 1) % points.size());
        // Only the horizontal length matters, since only longitude wraps. At zoom 1 the world is
        // 512 px wide and longest is 128, so an edge 300 px wide is split into 3 steps.
        const int steps = std::max(1, int(std::ceil(std::abs(b.x() - a.x()) / longest)));
        // Stops before b, which the next edge adds as its own start; the modulo above closes the
        // ring, so no vertex appears twice.
        for (int k = 0; k < steps; ++k)
            dense.append(a + (b - a) * (double(k) / steps));
    }
    // Bounds the size of the command's argument; beyond it the ring goes out with its original
    // vertices only.
    if (dense.size() > 4096)
        dense = points;
    QVariantList coordinates;
    coordinates.reserve(dense.size());
    for (const QPointF &point : std::as_const(dense)) {
        const QPointF coordinate = m_mapCanvas->coordinateAt(point);
        coordinates.append(QVariant(QVariantList { coordinate.x(), coordinate.y() }));
    }
    const QVariantMap projection = m_mapCanvas->projection();
    const QVariantMap arguments {
        { QStringLiteral("ring"), coordinates },
        { QStringLiteral("toggle"), toggle },
        { QStringLiteral("crs"), projection.value(QStringLiteral("crs"), QStringLiteral("EPSG:3857")).toString() },
        { QStringLiteral("allowApproximate"), projection.value(QStringLiteral("allowApproximate"), false).toBool() },
        { QStringLiteral("pixelsPerWorld"), pixelsPerWorld },
    };
    const QVariantMap result = m_document->executeCommand(QStringLiteral("spatial.selection.region"), arguments, -1);
    if (!result.value(QStringLiteral("ok")).toBool())
        emit selectionError(result.value(QStringLiteral("error")).toString());
}

// -- selection move --

bool VectorScene::beginSelectionMove()
{
    if (!m_document || !m_mapCanvas)
        return false;
    // Leaves before selectionMove is touched: while a job runs, it may hold the state of the move
    // being committed.
    if (m_document->translationJob().value(QStringLiteral("busy")).toBool())
        return false;
    selectionMove.ids = m_document->selectedFeatureIds();
    selectionMove.revision = m_document->revision();
    selectionMove.projection = m_mapCanvas->projection();
    selectionMove.pixelsPerWorld = pixelsPerWorldAt(m_mapCanvas->zoomLevel());
    return !selectionMove.ids.isEmpty();
}

// The offset is the total since the start of the move, not a step from the last call. Calls during
// a commit are ignored, as the offset has already been sent to the document and is needed
// unchanged when the job ends.
void VectorScene::previewSelectionMove(double dx, double dy)
{
    if (selectionMove.ids.isEmpty() || selectionMove.committing || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    selectionMove.offset = QPointF(dx, dy);
    placeSelectionRaster();
    emit selectionMoveChanged();
    update();
}

void VectorScene::finishSelectionMove()
{
    if (!m_document || selectionMove.ids.isEmpty() || selectionMove.offset.isNull()) {
        cancelSelectionMove();
        return;
    }
    // Set before the command runs, because the document may signal groupsChanged during the call
    // and onGroupsChanged would then cancel the move.
    selectionMove.committing = true;
    const QVariantMap arguments {
        { QStringLiteral("ids"), selectionMove.ids },
        { QStringLiteral("dx"), selectionMove.offset.x() / selectionMove.pixelsPerWorld },
        { QStringLiteral("dy"), selectionMove.offset.y() / selectionMove.pixelsPerWorld },
        { QStringLiteral("crs"), selectionMove.projection.value(QStringLiteral("crs"), QStringLiteral("EPSG:3857")).toString() },
        { QStringLiteral("allowApproximate"), selectionMove.projection.value(QStringLiteral("allowApproximate"), false).toBool() },
    };
    const QVariantMap result
        = m_document->executeCommand(QStringLiteral("spatial.feature.translate"), arguments, qint64(selectionMove.revision));
    // On success nothing is reset here: the selection stays drawn at its offset until
    // onTranslationJobChanged sees the job end.
    if (!result.value(QStringLiteral("ok")).toBool()) {
        cancelSelectionMove();
        emit selectionError(result.value(QStringLiteral("error")).toString());
    }
}

// Also the last step of a successful move. It emits and repaints even when no move was under way,
// so it can be called freely from any state change.
void VectorScene::cancelSelectionMove()
{
    selectionMove.ids.clear();
    selectionMove.offset = QPointF();
    selectionMove.committing = false;
    placeSelectionRaster();
    emit selectionMoveChanged();
    update();
}

void VectorScene::onTranslationJobChanged()
{
    // Jobs that this scene did not start, or whose move was cancelled meanwhile, are ignored.
    if (!selectionMove.committing || !m_document)
        return;
    const QVariantMap job = m_document->translationJob();
    if (job.value(QStringLiteral("busy")).toBool())
        return;
    // Success needs both an id and an empty error; a job map without an id does not count as
    // finished work.
    const bool succeeded
        = job.contains(QStringLiteral("id")) && job.value(QStringLiteral("error")).toString().isEmpty();
    if (succeeded && m_mapCanvas) {
        // Converts the offset from pixels of the current zoom to those of the zoom the raster was
        // made for: one zoom step further in gives a = 2, so 10 px become 5. Shifts add up, since
        // several moves may pass before a new raster arrives.
        const double a = std::pow(2.0, m_mapCanvas->zoomLevel() - appliedRequest.zoom);
        rasterShift += selectionMove.offset / a;
        keepShiftedRaster = true;
    }
    // Must come last: it clears the offset read above and places the raster again, which by then
    // has to carry the shift or it would jump back to its old position.
    cancelSelectionMove();
}

} // namespace tessary::spatial
