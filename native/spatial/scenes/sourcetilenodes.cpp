/*
 * Turns the planned tiles and labels of the source tile scene into scene graph nodes. On each pass
 * updatePaintNode hands the plan to SourceSceneNode::sync, which takes the tile nodes off their
 * bands, puts them back by image key through syncTileNode, deletes the rest, orders the bands and
 * then trims the texture cache. That order matters: a texture may go only when no node shows it,
 * which the frame number stamped on each cache entry tells. The resulting report says which images
 * had to wait, and from it the scene updates its loading state and asks for another paint.
 */
#include "spatial/scenes/scenenodes_p.h"
#include "spatial/scenes/sourcetilenodes_p.h"
#include "spatial/scenes/sourcetilescene.h"

#include <QQuickWindow>
#include <QSGTexture>
#include <algorithm>

namespace tessary::spatial {

SourceSceneNode::~SourceSceneNode()
{
    // The tile nodes go before the textures they show.
    for (QSGNode *child = firstChild(); child; child = firstChild()) {
        // The base class would delete its children only after this body, when their textures are
        // already gone.
        removeChildNode(child);
        delete child;
    }
    for (const TextureEntry &entry : std::as_const(textures))
        delete entry.texture;
}

// Appends a node for `image` to `parent`, so the order of the calls is the drawing order. False
// means nothing was added, either because the upload has to wait or because there is no texture to
// be had; only the first asks for another frame.
bool SourceSceneNode::syncTileNode(QQuickWindow *window, QSGNode *parent, const TileImage &image, UploadBudget &budget,
    QHash<QString, QList<SourceTileNode *>> &spares)
{
    const QSGTexture::Filtering filtering = image.smooth ? QSGTexture::Linear : QSGTexture::Nearest;
    auto it = textures.find(image.key);
    if (it == textures.end()) {
        const qint64 bytes = image.image.sizeInBytes();
        // The byte limit spares the first upload of a paint, or an image over 2 MiB would wait
        // forever. After 1.5 MiB of uploads, an image of 600 KiB has to wait.
        if (budget.uploads >= kUploadsPerPaint || (bytes > kLargeTextureBytes && budget.largeUploads >= kLargeUploadsPerPaint)
            || (budget.uploads > 0 && budget.uploadedBytes + bytes > kUploadBytesPerPaint)) {
            budget.deferred = true;
            budget.deferredKeys.insert(image.key);
            return false;
        }
        QSGTexture *texture = image.image.isNull() ? nullptr : window->createTextureFromImage(image.image);
        if (!texture)
            return false;
        texture->setFiltering(filtering);
        it = textures.insert(image.key, { texture, bytes, frame });
        textureBytes += bytes;
        budget.uploadedBytes += bytes;
        ++budget.uploads;
        if (bytes > kLargeTextureBytes)
            ++budget.largeUploads;
    }
    // This stamp is what keeps evictTextures from deleting a texture shown in this paint.
    it->lastUsedFrame = frame;
    SourceTileNode *node = nullptr;
    // One image may appear several times in a paint, say as the fallback of several tiles, so each
    // key has a list of nodes.
    auto spare = spares.find(image.key);
    if (spare != spares.end() && !spare->isEmpty()) {
        node = spare->takeLast();
    } else {
        node = new SourceTileNode;
        node->key = image.key;
    }
    if (node->filtering() != filtering)
        node->setFiltering(filtering);
    if (node->texture() != it->texture)
        node->setTexture(it->texture);
    node->setRect(image.targetRect);
    node->setSourceRect(image.sourceRect);
    parent->appendChildNode(node);
    return true;
}

// A new band node has no parent yet; arrange puts it under the root later in the same sync.
QSGNode *SourceSceneNode::tileBand(int band)
{
    QSGTransformNode *&node = tileBands[band];
    if (!node)
        node = new QSGTransformNode;
    return node;
}

namespace {

void dropNode(QSGNode *node)
{
    if (node->parent())
        node->parent()->removeChildNode(node);
    delete node;
}

} // namespace

// Walks the bands from the bottom up, with `previous` as the topmost node placed so far. In a band
// that has both, the tile node lies under the own node.
void SourceSceneNode::arrange(const QList<bool> &tiled, const OwnBandNode &ownBand)
{
    // Tile bands left empty go (a band of tiles may be planned for a band
    // that changed kind since).
    for (auto it = tileBands.begin(); it != tileBands.end();) {
        if (it.value()->childCount() == 0) {
            dropNode(it.value());
            it = tileBands.erase(it);
        } else {
            ++it;
        }
    }
    // Tiles may be planned for bands beyond `tiled`: with 2 entries there and tiles in band 3,
    // four bands are walked.
    const int count = std::max(int(tiled.size()), tileBands.isEmpty() ? 0 : tileBands.lastKey() + 1);
    QMap<int, QSGNode *> kept;
    QSGNode *previous = nullptr;
    for (int band = 0; band < count; ++band) {
        if (QSGNode *node = tileBands.value(band)) {
            placeNodeAfter(this, node, previous);
            previous = node;
        }
        if (band >= tiled.size() || tiled.at(band) || !ownBand)
            continue;
        // Taking each visited band out leaves in ownBands just those that are now tiled or gone,
        // which are dropped after the loop.
        QSGNode *old = ownBands.take(band);
        QSGNode *node = ownBand(band, old);
        // The callback may return `old`, a new node or null. It must not delete `old` itself, as
        // that happens here when another node or null comes back.
        if (old && old != node)
            dropNode(old);
        if (!node)
            continue;
        kept.insert(band, node);
        placeNodeAfter(this, node, previous);
        previous = node;
    }
    for (QSGNode *left : std::as_const(ownBands))
        dropNode(left);
    ownBands = std::move(kept);
    if (!labelNode)
        labelNode = new QSGTransformNode;
    placeNodeAfter(this, labelNode, previous);
}

SourceSceneNode::PaintReport SourceSceneNode::sync(QQuickWindow *window, const QList<FrameTile> &tiles,
    const QList<TileImage> &labels, const QList<bool> &tiled, const OwnBandNode &ownBand)
{
    // Counted up before any image is handled, so that a stamp equal to `frame` means used in this
    // paint.
    ++frame;
    QHash<QString, QList<SourceTileNode *>> spares;
    if (!labelNode) {
        labelNode = new QSGTransformNode;
        appendChildNode(labelNode);
    }
    QList<QSGNode *> holders = { labelNode };
    for (QSGTransformNode *band : std::as_const(tileBands))
        holders.append(band);
    for (QSGNode *holder : std::as_const(holders)) {
        while (QSGNode *child = holder->firstChild()) {
            holder->removeChildNode(child);
            // The cast holds because syncTileNode alone puts children under the label node and the
            // tile bands.
            auto *node = static_cast<SourceTileNode *>(child);
            spares[node->key].append(node);
        }
    }
    UploadBudget budget;
    for (const FrameTile &tile : tiles) {
        QSGNode *band = tileBand(tile.band);
        // A tile whose own image is missing or has to wait shows its fallbacks, which draw on the
        // same budget. Labels come last and get what is left of it.
        if (!tile.image.isNull() && syncTileNode(window, band, tile, budget, spares))
            continue;
        for (const TileImage &fallback : tile.fallbacks)
            syncTileNode(window, band, fallback, budget, spares);
    }
    PaintReport report;
    for (const TileImage &label : labels) {
        if (syncTileNode(window, labelNode, label, budget, spares))
            ++report.labels;
    }
    // These nodes have no parent any more, so nobody else would delete them. They go before
    // evictTextures, which may delete the textures they point to.
    for (const QList<SourceTileNode *> &left : std::as_const(spares))
        qDeleteAll(left);
    // Must follow the tile loop, as it drops the bands that received no tile.
    arrange(tiled, ownBand);
    evictTextures();
    report.deferred = budget.deferred;
    report.deferredKeys = std::move(budget.deferredKeys);
    return report;
}

// Drops the textures unused for longest until both limits are met. Those of the current paint are
// not candidates, so a paint that needs more than the budget stays above it.
void SourceSceneNode::evictTextures()
{
    if (textureBytes <= kTextureBudgetBytes && textures.size() <= kTextureBudgetCount)
        return;
    QList<std::pair<qint64, QString>> unused;
    for (auto it = textures.cbegin(); it != textures.cend(); ++it) {
        if (it->lastUsedFrame != frame)
            unused.append({ it->lastUsedFrame, it.key() });
    }
    std::sort(unused.begin(), unused.end());
    for (const auto &[lastUsed, key] : std::as_const(unused)) {
        if (textureBytes <= kTextureBudgetBytes && textures.size() <= kTextureBudgetCount)
            break;
        const TextureEntry entry = textures.take(key);
        textureBytes -= entry.bytes;
        delete entry.texture;
    }
}

QSGNode *SourceTileScene::updatePaintNode(QSGNode *oldRoot, UpdatePaintNodeData *)
{
    // Counted on each pass, even one that draws nothing; repaintAfterFrame holds its repaint while
    // this differs from the swapped count.
    frameCounts->synced.fetch_add(1);
    auto *root = static_cast<SourceSceneNode *>(oldRoot);
    if (!root)
        root = new SourceSceneNode;
    if (!window())
        return root;
    // The bands of the vector scene's features are drawn while it is shown,
    // in its place over this item (the GUI thread waits for this pass).
    VectorScene *own = m_vectorScene && m_vectorScene->isVisible() && m_vectorScene->window() == window()
        ? m_vectorScene.data()
        : nullptr;
    const QPointF offset = own ? own->mapToItem(this, QPointF(0, 0)) : QPointF();
    QQuickWindow *quickWindow = window();
    const SourceSceneNode::PaintReport report = root->sync(
        quickWindow, tiles.frameTiles, m_labelImages, bands.tiled, [own, quickWindow, offset](int band, QSGNode *old) {
            // Without a shown vector scene each own band gets null, and arrange removes its old
            // node.
            return own ? own->syncBandNode(old, band, quickWindow, offset) : nullptr;
        });
    // The count starts at -1, so the first paint is reported even when it has no labels.
    if (report.labels != root->presentedLabelCount || labelCompleted != root->presentedLabelGeneration) {
        root->presentedLabelCount = report.labels;
        root->presentedLabelGeneration = labelCompleted;
        const int count = report.labels;
        const quint64 generation = labelCompleted;
        // This runs on the render thread, so the statistics are changed and announced by a queued
        // call on the item's own thread, with the values copied.
        QMetaObject::invokeMethod(
            this,
            [this, count, generation] {
                labelPresentedCount = count;
                labelPresentedGeneration = generation;
                changeStatistics();
            },
            Qt::QueuedConnection);
    }
    // The GUI thread waits for this pass: what the paint was given and
    // whether it is all on screen is written for `loading` here, and said
    // once back on the GUI thread.
    const bool wasLoading = announcedLoading;
    paintedKeys = planImageKeys();
    for (const QString &key : report.deferredKeys)
        paintedKeys.remove(key);
    planUnpainted = report.deferred;
    // The plan still holds and only uploads are missing, so just a paint is asked for; each such
    // paint brings in a further share.
    if (report.deferred)
        QMetaObject::invokeMethod(this, [this] { repaintAfterFrame(false); }, Qt::QueuedConnection);
    else if (wasLoading)
        QMetaObject::invokeMethod(this, [this] { announceLoading(); }, Qt::QueuedConnection);
    return root;
}

} // namespace tessary::spatial
