// The paint pass of the vector scene (render thread): one transform node per
// feature batch, kept while its batch stays the same object, in chunks; the
// selection raster above them and the overlay on top. The bands of features
// a layer host draws are built the same way, in the host's paint pass.
#include "spatial/scenes/scenenodes_p.h"
#include "spatial/scenes/vectorscene.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGClipNode>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGSimpleTextureNode>
#include <QSGTransformNode>
#include <QSGVertexColorMaterial>
#include <cmath>
#include <memory>

namespace tessary::spatial {

namespace {

// Paints triangles with QPainter, runs of one colour as one path: the
// software scene graph has no geometry nodes.
void paintTriangles(QPainter *painter, const QList<Vertex> &vertices)
{
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    QPainterPath run;
    run.setFillRule(Qt::WindingFill);
    QColor runColour;
    const auto flush = [&]() {
        if (!run.isEmpty())
            painter->fillPath(run, runColour);
        run = QPainterPath();
        run.setFillRule(Qt::WindingFill);
    };
    for (qsizetype i = 0; i + 2 < vertices.size(); i += 3) {
        const Vertex &a = vertices.at(i);
        if (a.colour != runColour) {
            flush();
            runColour = a.colour;
        }
        const Vertex &b = vertices.at(i + 1);
        const Vertex &c = vertices.at(i + 2);
        // Each triangle wound the same way, so that a run fills as a union.
        const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        run.moveTo(a.x, a.y);
        if (cross >= 0) {
            run.lineTo(b.x, b.y);
            run.lineTo(c.x, c.y);
        } else {
            run.lineTo(c.x, c.y);
            run.lineTo(b.x, b.y);
        }
        run.closeSubpath();
    }
    flush();
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

// The window's painter, set up for a render node: clipped to what the
// renderer repaints, in the node's coordinates.
QPainter *beginPainting(QQuickWindow *window, const QSGRenderNode &node, const QSGRenderNode::RenderState *state)
{
    auto *painter = static_cast<QPainter *>(
        window->rendererInterface()->getResource(window, QSGRendererInterface::PainterResource));
    if (!painter)
        return nullptr;
    painter->save();
    const QRegion *clipRegion = state->clipRegion();
    if (clipRegion && !clipRegion->isEmpty())
        painter->setClipRegion(*clipRegion, Qt::ReplaceClip);
    painter->setTransform(node.matrix()->toTransform());
    painter->setOpacity(node.inheritedOpacity());
    painter->setPen(Qt::NoPen);
    return painter;
}

// The triangles of one batch (the overlay's in the software scene graph).
class TrianglePainterNode : public QSGRenderNode
{
public:
    TrianglePainterNode(QQuickWindow *window, VectorScene::BatchPointer batch)
        : window(window)
        , batch(std::move(batch))
    {
        for (const Vertex &vertex : this->batch->vertices)
            bounds = bounds.united(QRectF(vertex.x, vertex.y, 0.001, 0.001));
    }

    void render(const RenderState *state) override
    {
        if (QPainter *painter = beginPainting(window, *this, state)) {
            paintTriangles(painter, batch->vertices);
            painter->restore();
        }
    }
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return bounds; }

private:
    QQuickWindow *window = nullptr;
    VectorScene::BatchPointer batch;
    QRectF bounds;
};

// Where a batch paints: its bounds, a pixel wider, as a filled edge may
// round outwards.
QRectF paintedBounds(const VectorBatch &batch)
{
    const QRectF bounds = batchBounds(batch);
    return bounds.isNull() ? bounds : bounds.adjusted(-1, -1, 1, 1);
}

// What the tile nodes of one chunk paint (software scene graph): the
// chunk's batches in drawing order, with where each paints. Read and changed
// on the render thread only.
struct ChunkContent
{
    QList<VectorScene::BatchPointer> batches;
    QList<QRectF> boundsOf;
    QPointF moveOffset;
    bool moving = false;
    // Union of the batches' places.
    QRectF bounds;

    QRectF placed(qsizetype i) const
    {
        return batches.at(i)->movesWithSelection ? boundsOf.at(i).translated(moveOffset) : boundsOf.at(i);
    }
    void updateBounds()
    {
        bounds = QRectF();
        for (qsizetype i = 0; i < batches.size(); ++i) {
            const QRectF rect = placed(i);
            if (!rect.isNull())
                bounds = bounds.isNull() ? rect : bounds.united(rect);
        }
    }
};

// Pan-coordinate side of the square tiles a chunk is painted in.
constexpr double TileSide = 256.0;

// One tile of a chunk, painting with QPainter those of the chunk's features
// that meet it, in order (software scene graph). That renderer keeps a
// rectangle per node and joins them into its repaint region: with a node per
// symbol image, a pan (which moves them all) spent most of its frame there.
// A handful of tiles per chunk moves as one rectangle, while a changed
// feature repaints only the tiles it meets.
class TileNode : public QSGRenderNode
{
public:
    TileNode(QQuickWindow *window, std::shared_ptr<ChunkContent> content, const QRectF &tile)
        : window(window)
        , content(std::move(content))
        , tile(tile)
    {
    }

    void render(const RenderState *state) override
    {
        QPainter *painter = beginPainting(window, *this, state);
        if (!painter)
            return;
        // Neighbouring tiles share their rounded edges in window pixels, so
        // that each pixel is painted by one tile only (a second pass over a
        // translucent fill would darken it).
        const QTransform base = painter->transform();
        const QRectF mapped = base.mapRect(tile);
        const QRect own(QPoint(qRound(mapped.left()), qRound(mapped.top())),
            QPoint(qRound(mapped.right()) - 1, qRound(mapped.bottom()) - 1));
        painter->setTransform(QTransform());
        painter->setClipRect(own, painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        painter->setTransform(base);
        bool shifted = false;
        for (qsizetype i = 0; i < content->batches.size(); ++i) {
            if (!content->placed(i).intersects(tile))
                continue;
            const VectorBatch &batch = *content->batches.at(i);
            const bool moves = batch.movesWithSelection && !content->moveOffset.isNull();
            if (moves != shifted) {
                painter->setTransform(
                    moves ? QTransform::fromTranslate(content->moveOffset.x(), content->moveOffset.y()) * base : base);
                shifted = moves;
            }
            if (!batch.vertices.isEmpty())
                paintTriangles(painter, batch.vertices);
            for (const BatchImage &image : batch.images) {
                if (!image.image.isNull())
                    painter->drawImage(QRectF(image.topLeft, image.image.deviceIndependentSize()), image.image);
            }
        }
        painter->restore();
    }
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return tile; }

    QQuickWindow *window = nullptr;
    std::shared_ptr<ChunkContent> content;
    const QRectF tile;
};

class FeatureNode : public QSGTransformNode
{
public:
    VectorScene::BatchPointer batch;
};

// A clip node of the item's rectangle. The OpenGL renderer merges and
// uploads geometry per clip node (a batch root), and a node added or removed
// under one rebuilds that root's batches only; so the features are split
// into chunks and the often-changing overlay has a root of its own.
class RootNode : public QSGClipNode
{
public:
    RootNode()
        : rectGeometry(QSGGeometry::defaultAttributes_Point2D(), 4)
    {
        setIsRectangular(true);
        setGeometry(&rectGeometry);
    }
    void setRect(const QRectF &rect)
    {
        if (rect == clipRect())
            return;
        setClipRect(rect);
        QSGGeometry::updateRectGeometry(&rectGeometry, rect);
        markDirty(QSGNode::DirtyGeometry);
    }

private:
    QSGGeometry rectGeometry;
};

// One chunk of feature nodes; `pan` moves them by the pan shift.
class ChunkNode : public RootNode
{
public:
    ChunkNode() { appendChildNode(pan); }
    QSGTransformNode *pan = new QSGTransformNode;
    // The key of the batch that ends the chunk; empty for the last chunk.
    QString endKey;
    // Software scene graph: what the chunk paints, and its tiles (under
    // `pan`) by their cell.
    std::shared_ptr<ChunkContent> content;
    QHash<QPoint, TileNode *> tiles;

    // Takes the chunk's batches; repaints the tiles where they differ from
    // the last ones.
    void setBatches(QList<VectorScene::BatchPointer> list)
    {
        if (content && list == content->batches)
            return;
        auto next = std::make_shared<ChunkContent>();
        next->moveOffset = content ? content->moveOffset : QPointF();
        QHash<const VectorBatch *, qsizetype> known;
        if (content) {
            known.reserve(content->batches.size());
            for (qsizetype i = 0; i < content->batches.size(); ++i)
                known.insert(content->batches.at(i).get(), i);
        }
        // The places of batches gone or new; all, when the kept ones are
        // in another order.
        QList<QRectF> changed;
        bool reordered = false;
        qsizetype lastKept = -1;
        next->boundsOf.reserve(list.size());
        for (const VectorScene::BatchPointer &batch : std::as_const(list)) {
            const qsizetype old = known.value(batch.get(), -1);
            if (old >= 0) {
                known.remove(batch.get());
                next->boundsOf.append(content->boundsOf.at(old));
                reordered = reordered || old < lastKept;
                lastKept = old;
            } else {
                next->boundsOf.append(paintedBounds(*batch));
                changed.append(batch->movesWithSelection ? next->boundsOf.last().translated(next->moveOffset)
                                                         : next->boundsOf.last());
            }
            next->moving = next->moving || batch->movesWithSelection;
        }
        for (auto it = known.cbegin(); it != known.cend(); ++it)
            changed.append(content->placed(it.value()));
        next->batches = std::move(list);
        next->updateBounds();
        content = std::move(next);
        for (TileNode *tile : std::as_const(tiles)) {
            tile->content = content;
            if (reordered || meetsAny(tile->tile, changed))
                tile->markDirty(QSGNode::DirtyMaterial);
        }
    }
    // The selection move's offset: repaints the tiles its batches leave
    // and enter.
    void setMoveOffset(const QPointF &offset)
    {
        if (!content || offset == content->moveOffset)
            return;
        if (!content->moving) {
            content->moveOffset = offset;
            return;
        }
        QList<QRectF> changed;
        for (qsizetype i = 0; i < content->batches.size(); ++i) {
            if (content->batches.at(i)->movesWithSelection)
                changed.append(content->placed(i));
        }
        content->moveOffset = offset;
        for (qsizetype i = 0; i < content->batches.size(); ++i) {
            if (content->batches.at(i)->movesWithSelection)
                changed.append(content->placed(i));
        }
        content->updateBounds();
        for (TileNode *tile : std::as_const(tiles)) {
            if (meetsAny(tile->tile, changed))
                tile->markDirty(QSGNode::DirtyMaterial);
        }
    }
    // Keeps tiles on the cells where the chunk paints within a tile of the
    // view (pan coordinates), dropping the others.
    void placeTiles(QQuickWindow *window, const QRectF &view)
    {
        const QRectF area
            = content ? view.adjusted(-TileSide, -TileSide, TileSide, TileSide).intersected(content->bounds) : QRectF();
        QHash<QPoint, TileNode *> kept;
        if (!area.isEmpty()) {
            const int left = int(std::floor(area.left() / TileSide));
            const int right = int(std::floor(area.right() / TileSide));
            const int top = int(std::floor(area.top() / TileSide));
            const int bottom = int(std::floor(area.bottom() / TileSide));
            for (int y = top; y <= bottom; ++y) {
                for (int x = left; x <= right; ++x) {
                    TileNode *tile = tiles.take(QPoint(x, y));
                    if (!tile) {
                        tile = new TileNode(window, content, QRectF(x * TileSide, y * TileSide, TileSide, TileSide));
                        pan->appendChildNode(tile);
                    }
                    kept.insert(QPoint(x, y), tile);
                }
            }
        }
        for (TileNode *left : std::as_const(tiles)) {
            pan->removeChildNode(left);
            delete left;
        }
        tiles = std::move(kept);
    }

private:
    static bool meetsAny(const QRectF &tile, const QList<QRectF> &rects)
    {
        for (const QRectF &rect : rects) {
            if (rect.intersects(tile))
                return true;
        }
        return false;
    }
};

// A chunk ends after a batch whose key hashes to a boundary, so that a
// feature added or removed changes its own chunk only; about this many
// features per chunk, at most four times as many.
constexpr size_t ChunkSpan = 256;
constexpr qsizetype ChunkCap = 4 * qsizetype(ChunkSpan);

bool endsChunk(const QString &key, qsizetype count)
{
    return qHash(key, size_t(0)) % ChunkSpan == 0 || count >= ChunkCap;
}

// Every container is a transform, clip or opacity node: the software
// renderer places a node added later by its parent's saved state, which it
// keeps for those only (see MapRenderRoot).

void deleteChildren(QSGNode *node)
{
    while (QSGNode *child = node->firstChild()) {
        node->removeChildNode(child);
        delete child;
    }
}

void appendBatchNodes(QQuickWindow *window, QSGNode *parent, const VectorScene::BatchPointer &batch)
{
    if (!batch->vertices.isEmpty()) {
        if (window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
            parent->appendChildNode(new TrianglePainterNode(window, batch));
        } else {
            auto *geometry = new QSGGeometry(
                QSGGeometry::defaultAttributes_ColoredPoint2D(), int(batch->vertices.size()), 0, QSGGeometry::UnsignedShortType);
            geometry->setDrawingMode(QSGGeometry::DrawTriangles);
            QSGGeometry::ColoredPoint2D *points = geometry->vertexDataAsColoredPoint2D();
            for (qsizetype i = 0; i < batch->vertices.size(); ++i) {
                const Vertex &vertex = batch->vertices.at(i);
                const float alpha = vertex.colour.alphaF();
                points[i].set(float(vertex.x), float(vertex.y), uchar(int(vertex.colour.red() * alpha)),
                    uchar(int(vertex.colour.green() * alpha)), uchar(int(vertex.colour.blue() * alpha)),
                    uchar(vertex.colour.alpha()));
            }
            auto *node = new QSGGeometryNode;
            node->setGeometry(geometry);
            node->setFlag(QSGNode::OwnsGeometry);
            node->setMaterial(new QSGVertexColorMaterial);
            node->setFlag(QSGNode::OwnsMaterial);
            parent->appendChildNode(node);
        }
    }
    for (const BatchImage &image : batch->images) {
        if (image.image.isNull())
            continue;
        // Small images share the window's atlas, so that the renderer can
        // draw many symbols in one batch instead of one call each.
        auto *node = new QSGSimpleTextureNode;
        node->setTexture(window->createTextureFromImage(image.image, QQuickWindow::TextureCanUseAtlas));
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        node->setRect(QRectF(image.topLeft, image.image.deviceIndependentSize()));
        parent->appendChildNode(node);
    }
}

// When the frame holds the same features in the same order as the nodes (a
// selection change builds a few batches again in their places), gives the
// nodes whose batch changed their new content and keeps every chunk and the
// order: a walk over pointers instead of placing every node again. False,
// with nothing changed, when the features differ.
bool replaceBatchesInPlace(QQuickWindow *window, QSGNode *features, const QList<VectorScene::BatchPointer> &batches)
{
    qsizetype index = 0;
    for (QSGNode *c = features->firstChild(); c; c = c->nextSibling()) {
        for (QSGNode *child = static_cast<ChunkNode *>(c)->pan->firstChild(); child; child = child->nextSibling()) {
            const auto *node = static_cast<FeatureNode *>(child);
            if (index >= batches.size())
                return false;
            const VectorScene::BatchPointer &batch = batches.at(index++);
            if (node->batch != batch && (!node->batch || node->batch->key != batch->key))
                return false;
        }
    }
    if (index != batches.size())
        return false;
    index = 0;
    for (QSGNode *c = features->firstChild(); c; c = c->nextSibling()) {
        for (QSGNode *child = static_cast<ChunkNode *>(c)->pan->firstChild(); child; child = child->nextSibling()) {
            auto *node = static_cast<FeatureNode *>(child);
            const VectorScene::BatchPointer &batch = batches.at(index++);
            if (node->batch == batch)
                continue;
            deleteChildren(node);
            appendBatchNodes(window, node, batch);
            node->batch = batch;
            node->markDirty(QSGNode::DirtySubtreeBlocked);
        }
    }
    return true;
}

// The features of one list of batches in drawing order: chunks of feature
// nodes (or, in the software scene graph, of tile nodes painting them), each
// chunk a batch root of its own. A transform node, so that a host item can
// place it in its own paint tree.
class FeatureLayerNode : public QSGTransformNode
{
public:
    // Brings the chunks up to date with `batches` when `generation` moved
    // since the last call, and places them for the pan shift and the
    // selection move (item pixels).
    void sync(QQuickWindow *quickWindow, const QList<VectorScene::BatchPointer> &batches, qint64 generation,
        const QRectF &itemRect, const QPointF &featureShift, const QPointF &moveOffset);

private:
    qint64 generationSeen = -1;
    // The selection move the feature nodes were last placed for.
    QPointF moveOffsetSeen;
};

void FeatureLayerNode::sync(QQuickWindow *quickWindow, const QList<VectorScene::BatchPointer> &batches,
    qint64 generation, const QRectF &itemRect, const QPointF &featureShift, const QPointF &moveOffset)
{
    using BatchPointer = VectorScene::BatchPointer;
    QSGNode *const features = this;
    // The software renderer paints each chunk through its own tile nodes,
    // which repaint what changed themselves; the in-place swap below is for
    // the per-feature nodes of the other renderers.
    const bool painted = quickWindow->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    // Feature nodes are placed for the selection move only when they or the
    // move changed: a host paints this node on every frame of its own.
    const bool placeFeatures = generation != generationSeen || moveOffset != moveOffsetSeen;
    moveOffsetSeen = moveOffset;
    if (generation != generationSeen && (painted || !replaceBatchesInPlace(quickWindow, features, batches))) {
        QHash<QString, FeatureNode *> byKey;
        QHash<QString, ChunkNode *> chunksByEnd;
        for (QSGNode *c = features->firstChild(); c; c = c->nextSibling()) {
            auto *chunk = static_cast<ChunkNode *>(c);
            chunksByEnd.insert(chunk->endKey, chunk);
            for (QSGNode *child = painted ? nullptr : chunk->pan->firstChild(); child; child = child->nextSibling()) {
                auto *node = static_cast<FeatureNode *>(child);
                byKey.insert(node->batch ? node->batch->key : QString(), node);
            }
        }
        // Nodes whose feature left the frame go first: left in place, each
        // would make every node after it in its chunk move (a removal and an
        // addition apiece, for the renderer a rebuild of the chunk's lists).
        QHash<QString, FeatureNode *> kept;
        kept.reserve(batches.size());
        for (const BatchPointer &batch : std::as_const(batches)) {
            if (FeatureNode *node = byKey.take(batch->key))
                kept.insert(batch->key, node);
        }
        for (FeatureNode *left : std::as_const(byKey)) {
            left->parent()->removeChildNode(left);
            delete left;
        }
        ChunkNode *previousChunk = nullptr;
        qsizetype start = 0;
        while (start < batches.size()) {
            qsizetype end = start;
            while (end < batches.size() && !endsChunk(batches.at(end)->key, end - start + 1))
                ++end;
            const bool last = end >= batches.size();
            if (last)
                end = batches.size() - 1;
            const QString endKey = last ? QString() : batches.at(end)->key;
            ChunkNode *chunk = chunksByEnd.take(endKey);
            if (!chunk) {
                chunk = new ChunkNode;
                chunk->endKey = endKey;
            }
            placeNodeAfter(features, chunk, previousChunk);
            previousChunk = chunk;
            if (painted) {
                chunk->setBatches(batches.mid(start, end - start + 1));
                start = end + 1;
                continue;
            }
            QSGNode *previous = nullptr;
            for (qsizetype i = start; i <= end; ++i) {
                const BatchPointer &batch = batches.at(i);
                FeatureNode *node = kept.take(batch->key);
                if (!node)
                    node = new FeatureNode;
                if (node->batch != batch) {
                    deleteChildren(node);
                    appendBatchNodes(quickWindow, node, batch);
                    node->batch = batch;
                    node->markDirty(QSGNode::DirtySubtreeBlocked);
                }
                placeNodeAfter(chunk->pan, node, previous);
                previous = node;
            }
            start = end + 1;
        }
        for (ChunkNode *left : std::as_const(chunksByEnd)) {
            features->removeChildNode(left);
            delete left;
        }
    }
    generationSeen = generation;

    QMatrix4x4 pan;
    pan.translate(float(featureShift.x()), float(featureShift.y()));
    for (QSGNode *c = features->firstChild(); c; c = c->nextSibling()) {
        auto *chunk = static_cast<ChunkNode *>(c);
        chunk->setRect(itemRect);
        if (chunk->pan->matrix() != pan)
            chunk->pan->setMatrix(pan);
        if (painted) {
            chunk->setMoveOffset(moveOffset);
            chunk->placeTiles(quickWindow, itemRect.translated(-featureShift));
            continue;
        }
        if (!placeFeatures)
            continue;
        for (QSGNode *child = chunk->pan->firstChild(); child; child = child->nextSibling()) {
            auto *node = static_cast<FeatureNode *>(child);
            QMatrix4x4 matrix;
            if (node->batch && node->batch->movesWithSelection)
                matrix.translate(float(moveOffset.x()), float(moveOffset.y()));
            if (node->matrix() != matrix)
                node->setMatrix(matrix);
        }
    }
}

class FrameNode : public QSGTransformNode
{
public:
    FrameNode()
    {
        appendChildNode(features);
        appendChildNode(raster);
        appendChildNode(overlay);
    }
    FeatureLayerNode *features = new FeatureLayerNode;
    RootNode *raster = new RootNode;
    RootNode *overlay = new RootNode;
    qint64 rasterVersionSeen = -1;
    // The overlay painted last; its nodes stay while it draws the same.
    qint64 overlayGenerationSeen = -1;
};

} // namespace

QSGNode *VectorScene::syncBandNode(QSGNode *old, int band, QQuickWindow *window, const QPointF &offset) const
{
    auto *node = old ? static_cast<FeatureLayerNode *>(old) : new FeatureLayerNode;
    QMatrix4x4 place;
    place.translate(float(offset.x()), float(offset.y()));
    if (node->matrix() != place)
        node->setMatrix(place);
    node->sync(window, bandBatches.value(band), bandGenerations.value(band, 0), QRectF(0, 0, width(), height()),
        featureShift, QPointF());
    return node;
}

QSGNode *VectorScene::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    QQuickWindow *quickWindow = window();
    auto *frame = static_cast<FrameNode *>(oldNode);
    if (!frame)
        frame = new FrameNode;
    if (!quickWindow)
        return frame;

    if (rasterVersion != frame->rasterVersionSeen) {
        deleteChildren(frame->raster);
        if (!rasterImage.isNull()) {
            auto *node = new QSGSimpleTextureNode;
            node->setTexture(quickWindow->createTextureFromImage(rasterImage));
            node->setOwnsTexture(true);
            node->setFiltering(QSGTexture::Linear);
            frame->raster->appendChildNode(node);
        }
        frame->rasterVersionSeen = rasterVersion;
    }
    if (auto *node = static_cast<QSGSimpleTextureNode *>(frame->raster->firstChild()))
        node->setRect(rasterRect.isNull() ? QRectF() : rasterRect);

    const QRectF itemRect(0, 0, width(), height());
    frame->raster->setRect(itemRect);
    frame->overlay->setRect(itemRect);
    frame->features->sync(quickWindow, m_ownBatches, ownGeneration, itemRect, featureShift, selectionMove.offset);

    if (overlayGeneration != frame->overlayGenerationSeen) {
        deleteChildren(frame->overlay);
        appendBatchNodes(quickWindow, frame->overlay, std::make_shared<const Batch>(overlayBatch));
        frame->overlayGenerationSeen = overlayGeneration;
    }
    return frame;
}

} // namespace tessary::spatial
