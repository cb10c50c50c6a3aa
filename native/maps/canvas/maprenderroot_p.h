#pragma once

#include "maps/canvas/mapcanvas.h"

#include <QHash>
#include <QList>
#include <QSGTransformNode>

class QQuickWindow;
class QSGOpacityNode;
class QSGTexture;

// The scene-graph root of a MapCanvas: one opacity node with one tile node a
// draw item, reused by position from frame to frame, and the tile textures
// cached by image cache key within 64 MiB and 1,024 textures (those of the
// current frame are never evicted). Square tiles are image nodes; warped tiles
// are textured triangle lists on hardware scene graphs and painter nodes on
// the software one. Owns its nodes and textures; lives on the render thread.
// An identity transform node rather than a plain node: the software renderer
// takes the position and clip of a node added later from its parent's saved
// state, which it keeps for transform, clip and opacity nodes only, so tiles
// added under a plain node were drawn at the window's corner, unclipped.
class MapRenderRoot : public QSGTransformNode
{
public:
    static constexpr qint64 kTextureBudgetBytes = 67108864;
    static constexpr qsizetype kTextureBudgetCount = 1024;

    ~MapRenderRoot() override;

    // Brings the nodes in line with the draw list for this frame.
    void update(QQuickWindow *window, const QList<MapCanvas::DrawItem> &items);

    qsizetype textureCount() const { return textures.size(); }
    qint64 textureBytesHeld() const { return textureBytes; }
    bool holdsTexture(qint64 imageCacheKey) const { return textures.contains(imageCacheKey); }

private:
    struct TextureEntry
    {
        QSGTexture *texture = nullptr;
        qint64 bytes = 0;
        quint64 lastFrame = 0;
    };
    enum class Kind { Square, Mesh, PaintedMesh };
    struct NodePair
    {
        QSGOpacityNode *opacity = nullptr;
        QSGNode *tile = nullptr;
        Kind kind = Kind::Square;
    };

    QSGTexture *textureFor(QQuickWindow *window, const QImage &image);
    QSGNode *makeTileNode(QQuickWindow *window, Kind kind);
    void fillTileNode(const NodePair &pair, QSGTexture *texture, const MapCanvas::DrawItem &item);
    void evictTextures();

    QList<NodePair> nodes;
    QHash<qint64, TextureEntry> textures;
    qint64 textureBytes = 0;
    quint64 frame = 0;
};
