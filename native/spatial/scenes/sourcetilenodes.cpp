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
        removeChildNode(child);
        delete child;
    }
    for (const TextureEntry &entry : std::as_const(textures))
        delete entry.texture;
}

bool SourceSceneNode::syncTileNode(QQuickWindow *window, const TileImage &image, UploadBudget &budget,
    QHash<QString, QList<SourceTileNode *>> &spares)
{
    auto it = textures.find(image.key);
    if (it == textures.end()) {
        const qint64 bytes = image.image.sizeInBytes();
        if (budget.uploads >= kUploadsPerPaint || (bytes > kLargeTextureBytes && budget.largeUploads >= kLargeUploadsPerPaint)
            || (budget.uploads > 0 && budget.uploadedBytes + bytes > kUploadBytesPerPaint)) {
            budget.deferred = true;
            return false;
        }
        QSGTexture *texture = image.image.isNull() ? nullptr : window->createTextureFromImage(image.image);
        if (!texture)
            return false;
        texture->setFiltering(QSGTexture::Linear);
        it = textures.insert(image.key, { texture, bytes, frame });
        textureBytes += bytes;
        budget.uploadedBytes += bytes;
        ++budget.uploads;
        if (bytes > kLargeTextureBytes)
            ++budget.largeUploads;
    }
    it->lastUsedFrame = frame;
    SourceTileNode *node = nullptr;
    auto spare = spares.find(image.key);
    if (spare != spares.end() && !spare->isEmpty()) {
        node = spare->takeLast();
    } else {
        node = new SourceTileNode;
        node->key = image.key;
        node->setFiltering(QSGTexture::Linear);
    }
    if (node->texture() != it->texture)
        node->setTexture(it->texture);
    node->setRect(image.targetRect);
    node->setSourceRect(image.sourceRect);
    appendChildNode(node);
    return true;
}

SourceSceneNode::PaintReport SourceSceneNode::sync(
    QQuickWindow *window, const QList<FrameTile> &tiles, const QList<TileImage> &labels)
{
    ++frame;
    QHash<QString, QList<SourceTileNode *>> spares;
    while (QSGNode *child = firstChild()) {
        removeChildNode(child);
        auto *node = static_cast<SourceTileNode *>(child);
        spares[node->key].append(node);
    }
    UploadBudget budget;
    for (const FrameTile &tile : tiles) {
        if (!tile.image.isNull() && syncTileNode(window, tile, budget, spares))
            continue;
        for (const TileImage &fallback : tile.fallbacks)
            syncTileNode(window, fallback, budget, spares);
    }
    PaintReport report;
    for (const TileImage &label : labels) {
        if (syncTileNode(window, label, budget, spares))
            ++report.labels;
    }
    for (const QList<SourceTileNode *> &left : std::as_const(spares))
        qDeleteAll(left);
    evictTextures();
    report.deferred = budget.deferred;
    return report;
}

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
    frameCounts->synced.fetch_add(1);
    auto *root = static_cast<SourceSceneNode *>(oldRoot);
    if (!root)
        root = new SourceSceneNode;
    if (!window())
        return root;
    const SourceSceneNode::PaintReport report = root->sync(window(), tiles.frameTiles, m_labelImages);
    if (report.labels != root->presentedLabelCount || labelCompleted != root->presentedLabelGeneration) {
        root->presentedLabelCount = report.labels;
        root->presentedLabelGeneration = labelCompleted;
        const int count = report.labels;
        const quint64 generation = labelCompleted;
        QMetaObject::invokeMethod(
            this,
            [this, count, generation] {
                labelPresentedCount = count;
                labelPresentedGeneration = generation;
                changeStatistics();
            },
            Qt::QueuedConnection);
    }
    if (report.deferred)
        QMetaObject::invokeMethod(this, [this] { repaintAfterFrame(false); }, Qt::QueuedConnection);
    return root;
}

} // namespace tessary::spatial
