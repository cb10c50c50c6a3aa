/*
 * Turns a map's draw list into scene-graph nodes, once a frame. The update step trims surplus
 * nodes, then goes through the items in order, fetching or creating the texture of each and
 * refilling the node at the same position, or replacing it when its kind has changed. List order
 * is thus painting order. A frame counter links drawing and eviction: textures are stamped when
 * used, and those with an older stamp may be deleted at the end, once no node points at them.
 */
#include "maps/canvas/maprenderroot_p.h"
#include "maps/canvas/meshpainternode_p.h"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGOpacityNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QSGTextureMaterial>
#include <algorithm>

MapRenderRoot::~MapRenderRoot()
{
    // The child nodes go with the root (QSGNode deletes owned children); the
    // textures are ours.
    for (const TextureEntry &entry : std::as_const(textures))
        delete entry.texture;
}

// The cache key changes when an image's pixels do, so an altered image gets a new texture and the
// old entry ages out. The stamp is renewed on a hit as well, which is what shields a texture from
// eviction in this frame.
QSGTexture *MapRenderRoot::textureFor(QQuickWindow *window, const QImage &image)
{
    auto it = textures.find(image.cacheKey());
    if (it == textures.end()) {
        // Declared opaque, so an alpha channel in the image is not used for blending; fading comes
        // from the opacity node above the tile.
        QSGTexture *texture = window->createTextureFromImage(image, QQuickWindow::TextureIsOpaque);
        texture->setFiltering(QSGTexture::Linear);
        it = textures.insert(image.cacheKey(), { texture, image.sizeInBytes(), frame });
        textureBytes += image.sizeInBytes();
    }
    it->lastFrame = frame;
    return it->texture;
}

// Returns a node without content, which has to pass through fillTileNode before it joins the tree.
// The mesh node owns its geometry and material, but no node owns its texture: those belong to the
// cache.
QSGNode *MapRenderRoot::makeTileNode(QQuickWindow *window, Kind kind)
{
    switch (kind) {
    case Kind::Square: {
        QSGImageNode *node = window->createImageNode();
        node->setFiltering(QSGTexture::Linear);
        return node;
    }
    case Kind::Mesh: {
        auto *node = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        auto *material = new QSGTextureMaterial;
        material->setFiltering(QSGTexture::Linear);
        node->setMaterial(material);
        node->setFlag(QSGNode::OwnsMaterial);
        return node;
    }
    case Kind::PaintedMesh:
        return new MeshPainterNode(window);
    }
    return nullptr;
}

// The casts trust pair.kind, so kind and tile must always be set together. The texture is null for
// a painted mesh, which keeps the image itself.
void MapRenderRoot::fillTileNode(const NodePair &pair, QSGTexture *texture, const MapCanvas::DrawItem &item)
{
    switch (pair.kind) {
    case Kind::Square: {
        auto *node = static_cast<QSGImageNode *>(pair.tile);
        node->setTexture(texture);
        node->setRect(item.target);
        node->setSourceRect(item.source);
        break;
    }
    case Kind::Mesh: {
        auto *node = static_cast<QSGGeometryNode *>(pair.tile);
        static_cast<QSGTextureMaterial *>(node->material())->setTexture(texture);
        QSGGeometry *geometry = node->geometry();
        // Storage is renewed only when the vertex count changes; otherwise the vertices are
        // overwritten in place.
        if (geometry->vertexCount() != item.mesh.size())
            geometry->allocate(int(item.mesh.size()));
        QSGGeometry::TexturedPoint2D *points = geometry->vertexDataAsTexturedPoint2D();
        for (qsizetype i = 0; i < item.mesh.size(); ++i) {
            const MapCanvas::TextureVertex &v = item.mesh[i];
            points[i].set(float(v.x), float(v.y), float(v.u), float(v.v));
        }
        // Writes through the vertex pointer go unnoticed by the scene graph, so the change has to
        // be announced.
        node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
        break;
    }
    case Kind::PaintedMesh:
        static_cast<MeshPainterNode *>(pair.tile)->setMesh(item.image, item.mesh);
        break;
    }
    pair.opacity->setOpacity(item.opacity);
}

void MapRenderRoot::update(QQuickWindow *window, const QList<MapCanvas::DrawItem> &items)
{
    ++frame;
    // Surplus nodes go from the end, which leaves the positions of the others unchanged.
    while (nodes.size() > items.size()) {
        const NodePair pair = nodes.takeLast();
        removeChildNode(pair.opacity);
        delete pair.opacity; // takes its tile node with it
    }
    const bool software = window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const MapCanvas::DrawItem &item = items[i];
        const Kind kind = item.mesh.isEmpty() ? Kind::Square : (software ? Kind::PaintedMesh : Kind::Mesh);
        QSGTexture *texture = kind == Kind::PaintedMesh ? nullptr : textureFor(window, item.image);
        if (i == nodes.size()) {
            NodePair pair;
            pair.opacity = new QSGOpacityNode;
            appendChildNode(pair.opacity);
            nodes.append(pair);
        }
        NodePair &pair = nodes[i];
        // Refilling is enough while the kind stays the same. A tile that turns from square to
        // warped needs another node class, so the old node is deleted and a new one made under the
        // same opacity node, keeping its place in the order.
        if (pair.tile && pair.kind == kind) {
            fillTileNode(pair, texture, item);
            continue;
        }
        if (pair.tile) {
            pair.opacity->removeChildNode(pair.tile);
            delete pair.tile;
        }
        pair.kind = kind;
        pair.tile = makeTileNode(window, kind);
        pair.tile->setFlag(QSGNode::OwnedByParent);
        // The software renderer reads a node as soon as it joins the tree, so
        // it joins only once it has its texture.
        fillTileNode(pair, texture, item);
        pair.opacity->appendChildNode(pair.tile);
    }
    // Must follow the loop: only now do the textures in use carry this frame's stamp, and the
    // nodes no longer refer to older ones.
    evictTextures();
}

// Deletes the longest unused textures first and stops as soon as both limits are met. If the
// current frame alone exceeds a limit, the cache stays above it.
void MapRenderRoot::evictTextures()
{
    if (textureBytes <= kTextureBudgetBytes && textures.size() <= kTextureBudgetCount)
        return;
    QList<std::pair<quint64, qint64>> unused; // last frame, cache key
    for (auto it = textures.cbegin(); it != textures.cend(); ++it)
        if (it->lastFrame != frame)
            unused.append({ it->lastFrame, it.key() });
    // Pairs sort by frame first, so a texture last used in frame 3 goes before one from frame 5;
    // the key only breaks ties.
    std::sort(unused.begin(), unused.end());
    for (const auto &[lastFrame, key] : std::as_const(unused)) {
        if (textureBytes <= kTextureBudgetBytes && textures.size() <= kTextureBudgetCount)
            break;
        const TextureEntry entry = textures.take(key);
        textureBytes -= entry.bytes;
        delete entry.texture;
    }
}
