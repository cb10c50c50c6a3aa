#pragma once

#include "spatial/render/sourcetileplan.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSGNode>
#include <QSGSimpleTextureNode>
#include <QSGTransformNode>
#include <QSet>
#include <QString>
#include <functional>

class QQuickWindow;
class QSGTexture;

namespace tessary::spatial {

// One textured rectangle of the source tile scene. The texture belongs to
// the root's cache, never to the node.
class SourceTileNode : public QSGSimpleTextureNode
{
public:
    QString key;
};

// The paint root of a source tile scene: one node per band of the drawing
// order, bottom first (the band's tile nodes in plan order, tile images and
// their fallbacks; or the node a callback keeps for a band of the document's
// own layers), then the labels above them all; and the textures by image
// key, kept across frames within 80 MiB and 4,096 textures; those of the
// current paint are never evicted. Creates at most 32 textures a paint, at
// most 8 of them over 32 KiB, and about 2 MiB in all; what is left out shows
// its fallbacks and asks for another frame. Lives on the render thread.
// Transform nodes throughout for the software renderer's sake (see
// MapRenderRoot).
class SourceSceneNode : public QSGTransformNode
{
public:
    static constexpr qint64 kTextureBudgetBytes = 83886080;
    static constexpr qsizetype kTextureBudgetCount = 4096;
    static constexpr int kUploadsPerPaint = 32;
    static constexpr int kLargeUploadsPerPaint = 8;
    static constexpr qint64 kLargeTextureBytes = 32768;
    static constexpr qint64 kUploadBytesPerPaint = 2097152;

    ~SourceSceneNode() override;

    struct PaintReport
    {
        // Label images presented.
        int labels = 0;
        // Some texture had to wait for a later frame.
        bool deferred = false;
        // The keys of the images left out for that.
        QSet<QString> deferredKeys;
    };
    // The node of a band of the document's own layers: made when `old` is
    // null, else kept up to date; null draws nothing there.
    using OwnBandNode = std::function<QSGNode *(int band, QSGNode *old)>;
    // `tiled` tells, per band, whether it is drawn from tiles.
    PaintReport sync(QQuickWindow *window, const QList<FrameTile> &tiles, const QList<TileImage> &labels,
        const QList<bool> &tiled = {}, const OwnBandNode &ownBand = {});

    qsizetype textureCount() const { return textures.size(); }
    qint64 textureBytesHeld() const { return textureBytes; }

    quint64 presentedLabelGeneration = 0;
    int presentedLabelCount = -1;

private:
    struct TextureEntry
    {
        QSGTexture *texture = nullptr;
        qint64 bytes = 0;
        qint64 lastUsedFrame = 0;
    };
    struct UploadBudget
    {
        int uploads = 0;
        int largeUploads = 0;
        qint64 uploadedBytes = 0;
        bool deferred = false;
        QSet<QString> deferredKeys;
    };

    bool syncTileNode(QQuickWindow *window, QSGNode *parent, const TileImage &image, UploadBudget &budget,
        QHash<QString, QList<SourceTileNode *>> &spares);
    void evictTextures();
    QSGNode *tileBand(int band);
    // Puts the bands and the labels under the root in order, dropping the
    // nodes of bands gone.
    void arrange(const QList<bool> &tiled, const OwnBandNode &ownBand);

    QMap<int, QSGTransformNode *> tileBands;
    QMap<int, QSGNode *> ownBands;
    QSGTransformNode *labelNode = nullptr;

    QHash<QString, TextureEntry> textures;
    qint64 textureBytes = 0;
    qint64 frame = 0;
};

} // namespace tessary::spatial
