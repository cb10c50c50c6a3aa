/*
 * Looks for the vertex or edge nearest the pointer and publishes it as a result map. Pointer
 * moves, camera changes and document changes all end in computeSnap, which tests the document's
 * own features directly and those of source layers from a cached candidate list. When the cache
 * does not cover the pointer's surroundings, a worker collects a new list, and its arrival runs
 * computeSnap again. A generation counter and a shared cancel flag keep outdated lists out of the
 * cache, and at most one request is pending at a time.
 */
#include "spatial/drawing/drawingsnapper.h"

#include "maps/canvas/mapcanvas.h"
#include "maps/crs/displayprojection.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/document/spatialdocument.h"

#include <QFutureWatcher>
#include <QtConcurrent>
#include <cmath>

namespace tessary::spatial {

namespace {

// A distance must be below it: 10 pixels still snaps.
constexpr double tolerance = 10.000001;
// Side length in pixels: half of it, 10, reaches as far as the snap tolerance.
constexpr double testBox = 20.0;
// Wider than the test box so that small pointer moves reuse the cache: the pointer can move 48 -
// 10 = 38 pixels along either axis from where the request was made before a new one is needed.
constexpr double candidateBox = 96.0;

bool finite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

// The best hit so far, passed through all candidates of one computeSnap run. Both distances start
// at the tolerance, so anything farther is refused by the same comparison that ranks the hits.
// They are kept apart because a vertex is not measured against an edge. An empty kind means no
// hit.
struct DrawingSnapper::Match
{
    QPointF coordinate;
    QPointF position;
    QString kind;
    QString featureId;
    double vertexDistance = tolerance;
    double edgeDistance = tolerance;
};

DrawingSnapper::DrawingSnapper(QObject *parent)
    : QObject(parent)
{
}

DrawingSnapper::~DrawingSnapper()
{
    // The worker shares ownership of the flag, so it can still read it after this object is gone.
    if (m_control)
        m_control->canceled.store(true);
}

void DrawingSnapper::setDocument(SpatialDocument *document)
{
    if (document == m_document)
        return;
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (document) {
        connect(document, &SpatialDocument::groupsChanged, this, &DrawingSnapper::invalidateCandidates);
        connect(document, &SpatialDocument::sourceDataChanged, this, &DrawingSnapper::invalidateCandidates);
    }
    emit documentChanged();
    invalidateCandidates();
}

void DrawingSnapper::setMapCanvas(MapCanvas *canvas)
{
    if (canvas == m_mapCanvas)
        return;
    if (m_mapCanvas)
        disconnect(m_mapCanvas, nullptr, this, nullptr);
    m_mapCanvas = canvas;
    if (canvas) {
        connect(canvas, &MapCanvas::cameraChanged, this, &DrawingSnapper::invalidateCandidates);
        connect(canvas, &MapCanvas::projectionChanged, this, &DrawingSnapper::invalidateCandidates);
        connect(canvas, &QQuickItem::widthChanged, this, &DrawingSnapper::invalidateCandidates);
        connect(canvas, &QQuickItem::heightChanged, this, &DrawingSnapper::invalidateCandidates);
    }
    emit mapCanvasChanged();
    invalidateCandidates();
}

void DrawingSnapper::setExcludedFeatureId(const QString &id)
{
    if (id == m_excludedFeatureId)
        return;
    m_excludedFeatureId = id;
    emit excludedFeatureIdChanged();
    // The cache stays valid because the exclusion is applied while testing candidates, not while
    // collecting them.
    computeSnap();
}

void DrawingSnapper::updateAt(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) {
        clear();
        return;
    }
    m_pointer = QPointF(x, y);
    m_hasPointer = true;
    computeSnap();
}

void DrawingSnapper::clear()
{
    m_hasPointer = false;
    if (m_control)
        m_control->canceled.store(true);
    // A list still being collected is refused on arrival, while the cached candidates are kept:
    // losing the pointer does not make them outdated.
    ++m_generation;
    setResult({});
}

void DrawingSnapper::setResult(const QVariantMap &result)
{
    if (result == m_result)
        return;
    m_result = result;
    emit resultChanged();
}

void DrawingSnapper::computeSnap()
{
    if (!m_hasPointer || !m_mapCanvas || !m_document) {
        setResult({});
        return;
    }
    const QPointF coordinate = m_mapCanvas->coordinateAt(m_pointer);
    if (!finite(coordinate)) {
        setResult({});
        return;
    }
    const QRectF box(m_pointer - QPointF(testBox / 2, testBox / 2), QSizeF(testBox, testBox));
    const QRectF extent = m_mapCanvas->visibleExtent(box);
    Match best;
    // Without a hit the result still carries the pointer's own coordinate and position.
    best.coordinate = coordinate;
    best.position = m_pointer;

    // Features drawn on top are tested first.
    const QList<SpatialNode> nodes = m_document->query(extent, {}, true, false);
    // Distances are compared strictly, so of two equally near vertices the one tested first, the
    // upper one, is kept.
    for (auto node = nodes.crbegin(); node != nodes.crend(); ++node) {
        // Features under a layer with a source are left to the candidate cache below.
        const SpatialNode *layer = m_document->lookupNode(node->parentId);
        if (!layer || layer->source || !node->symbolVisible || !node->geometry)
            continue;
        testCandidate(node->id, node->geometryType, { *node->geometry }, false, best);
    }
    // The whole test box has to lie inside the cached rectangle; near its border a feature just
    // outside would otherwise be missed.
    if (!m_candidateRect.isNull() && m_candidateRect.contains(box)) {
        for (const Candidate &candidate : std::as_const(m_candidates))
            testCandidate(candidate.id, candidate.geometryType, candidate.geometry.parts, true, best);
    } else if (!m_control) {
        // While a request is pending, even a canceled one, no second one starts. Its completion
        // calls computeSnap, which comes back here if the pointer has left the covered area.
        requestSources(
            QRectF(m_pointer - QPointF(candidateBox / 2, candidateBox / 2), QSizeF(candidateBox, candidateBox)));
    }

    const bool snapped = !best.kind.isEmpty();
    setResult({ { QStringLiteral("snapped"), snapped }, { QStringLiteral("kind"), best.kind },
        { QStringLiteral("featureId"), best.featureId },
        { QStringLiteral("coordinate"), QVariantList { best.coordinate.x(), best.coordinate.y() } },
        { QStringLiteral("x"), best.position.x() }, { QStringLiteral("y"), best.position.y() } });
}

// Vertices take precedence over edges whatever their distance: a vertex 9 pixels away replaces an
// edge 2 pixels away. Type 1 is tested by vertices only, types 3 and 4 also by their segments, and
// type 5 also by the segment from its last point back to the first.
void DrawingSnapper::testCandidate(
    const QString &id, int type, const QList<QList<QPointF>> &parts, bool straight, Match &best) const
{
    if (id == m_excludedFeatureId || (type != 1 && type != 3 && type != 4 && type != 5))
        return;
    for (const QList<QPointF> &part : parts) {
        for (const QPointF &vertex : part) {
            const QPointF p = m_mapCanvas->positionForCoordinate(vertex);
            if (!finite(p))
                continue;
            const double d = std::hypot(p.x() - m_pointer.x(), p.y() - m_pointer.y());
            if (d < best.vertexDistance) {
                best.vertexDistance = d;
                best.coordinate = vertex;
                best.position = p;
                best.kind = QStringLiteral("vertex");
                best.featureId = id;
            }
        }
        if (best.kind == QLatin1String("vertex") || type == 1)
            continue;
        const qsizetype n = part.size();
        // Four points give four segments for type 5, the last from point 3 to point 0, and three
        // otherwise. An empty part gives none.
        const qsizetype segments = type == 5 ? n : n - 1;
        for (qsizetype i = 0; i < segments; ++i) {
            const QPointF &a = part.at(i);
            const QPointF &b = part.at((i + 1) % n);
            QList<QList<QPointF>> paths;
            // Source candidates are measured along the straight screen line between their end
            // points, the document's own features along the path the canvas projects, which may
            // come in several pieces.
            if (straight)
                paths = { { m_mapCanvas->positionForCoordinate(a), m_mapCanvas->positionForCoordinate(b) } };
            else
                paths = m_mapCanvas->projectPath({ a, b }, false);
            for (const QList<QPointF> &path : std::as_const(paths)) {
                for (qsizetype k = 1; k < path.size(); ++k) {
                    const QPointF t = path.at(k - 1);
                    const QPointF d = path.at(k) - t;
                    const double length2 = d.x() * d.x() + d.y() * d.y();
                    // Skips segments without length, such as the closing one of a ring that
                    // repeats its first point, which would divide by zero below.
                    if (!finite(t) || !finite(d) || !(length2 > 0))
                        continue;
                    const QPointF r = m_pointer - t;
                    // Nearest point on the segment: from (0, 0) to (10, 0) with the pointer at (4,
                    // 3), u is 40 / 100 = 0.4, the point is (4, 0) and the distance 3. The clamp
                    // keeps it between the end points.
                    const double u = std::clamp((r.x() * d.x() + r.y() * d.y()) / length2, 0.0, 1.0);
                    const QPointF c = t + u * d;
                    const double distance = std::hypot(c.x() - m_pointer.x(), c.y() - m_pointer.y());
                    if (distance >= best.edgeDistance)
                        continue;
                    const QPointF coordinate = m_mapCanvas->coordinateAt(c);
                    // Checked before the match is touched, so a point without a coordinate cannot
                    // replace an earlier hit.
                    if (!finite(coordinate))
                        continue;
                    best.edgeDistance = distance;
                    best.coordinate = coordinate;
                    best.position = c;
                    best.kind = QStringLiteral("edge");
                    best.featureId = id;
                }
            }
        }
    }
}

void DrawingSnapper::requestSources(const QRectF &rect)
{
    QList<SpatialNode> layers;
    for (const SpatialNode &layer : m_document->sourceLayerNodes(false)) {
        const int type = layer.geometryType;
        if (layer.visible && layer.symbolVisible && (type == 1 || type == 3 || type == 4 || type == 5))
            layers.append(layer);
    }
    // With nothing to collect, the area is marked as covered by an empty list, which spares a
    // worker run on each pointer move within it.
    if (layers.isEmpty()) {
        m_candidateRect = rect;
        m_candidates.clear();
        return;
    }
    const QRectF extent = m_mapCanvas->visibleExtent(rect);
    // The two corners may change their vertical order in world coordinates; normalizing keeps
    // width and height positive.
    const QRectF world = QRectF(lonLatToWorld(extent.topLeft()), lonLatToWorld(extent.bottomRight())).normalized();
    auto control = std::make_shared<SourceTaskControl>();
    m_control = control;
    const quint64 generation = m_generation;
    auto *watcher = new QFutureWatcher<QList<Candidate>>(this);
    // Connected before the future is set so that a quick finish is not missed. Deletion is
    // deferred to the event loop, so the result can still be read after asking for it.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, rect, control] {
        watcher->deleteLater();
        applySourceCandidates(generation, rect, control, watcher->result());
    });
    // The worker gets its own copies of the layers and the area and touches no member of this
    // object.
    watcher->setFuture(QtConcurrent::run(snapCandidateThreadPool(),
        [layers = std::move(layers), world, control] { return collectSnapCandidates(layers, world, control); }));
}

void DrawingSnapper::applySourceCandidates(quint64 generation, const QRectF &rect,
    const std::shared_ptr<SourceTaskControl> &control, QList<Candidate> candidates)
{
    if (m_control == control)
        m_control.reset();
    // An outdated list is dropped, but the snap is still computed afterwards: with the request
    // slot free again, that run can ask for a current one.
    if (!control->canceled.load() && generation == m_generation) {
        m_candidates = std::move(candidates);
        m_candidateRect = rect;
    }
    computeSnap();
}

void DrawingSnapper::invalidateCandidates()
{
    ++m_generation;
    // The pending request is canceled but keeps its slot until it finishes, so computeSnap below
    // tests only the document's own features meanwhile.
    if (m_control)
        m_control->canceled.store(true);
    m_candidateRect = QRectF();
    m_candidates.clear();
    computeSnap();
}

} // namespace tessary::spatial
