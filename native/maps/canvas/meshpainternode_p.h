#pragma once

#include "maps/canvas/mapcanvas.h"

#include <QImage>
#include <QSGRenderNode>

class QQuickWindow;

// Draws a warped tile with QPainter for the software scene graph, which has no
// geometry nodes: each triangle is clipped out and the image drawn through the
// affine map of its texture coordinates. The hardware scene graph uses a
// textured geometry node instead. Lives on the render thread.
class MeshPainterNode : public QSGRenderNode
{
public:
    explicit MeshPainterNode(QQuickWindow *window);

    void setMesh(const QImage &image, const QList<MapCanvas::TextureVertex> &mesh);

    void render(const RenderState *state) override;
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return bounds; }

private:
    QQuickWindow *window = nullptr;
    QImage image;
    QList<MapCanvas::TextureVertex> mesh;
    QRectF bounds;
};
