/*
 * Paints a textured triangle list with the window's own QPainter. setMesh stores the image and the
 * vertices and works out the bounds that the renderer asks for; render then draws the whole image
 * once for each triangle, clipped to it and placed by an affine map. Painter state is saved around
 * the whole run and around each triangle, so clips and transforms do not leak into the next one.
 */
#include "maps/canvas/meshpainternode_p.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGRendererInterface>

MeshPainterNode::MeshPainterNode(QQuickWindow *window)
    : window(window)
{
}

void MeshPainterNode::setMesh(const QImage &newImage, const QList<MapCanvas::TextureVertex> &newMesh)
{
    image = newImage;
    mesh = newMesh;
    QRectF box;
    // The tiny size matters: united() ignores a null rectangle, so bare points would leave the box
    // empty.
    for (const MapCanvas::TextureVertex &vertex : mesh)
        box = box.united(QRectF(vertex.x, vertex.y, 0.001, 0.001));
    bounds = box;
    markDirty(DirtyMaterial);
}

void MeshPainterNode::render(const RenderState *state)
{
    auto *painter = static_cast<QPainter *>(
        window->rendererInterface()->getResource(window, QSGRendererInterface::PainterResource));
    if (!painter || image.isNull())
        return;
    painter->save();
    const QRegion *clipRegion = state->clipRegion();
    if (clipRegion && !clipRegion->isEmpty())
        painter->setClipRegion(*clipRegion, Qt::ReplaceClip);
    const QTransform itemTransform = matrix()->toTransform();
    painter->setOpacity(inheritedOpacity());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const double w = image.width();
    const double h = image.height();
    // Three vertices make a triangle; one or two left over at the end are ignored.
    for (qsizetype i = 0; i + 2 < mesh.size(); i += 3) {
        const MapCanvas::TextureVertex &a = mesh[i];
        const MapCanvas::TextureVertex &b = mesh[i + 1];
        const MapCanvas::TextureVertex &c = mesh[i + 2];
        // The affine map from image pixels to item pixels through the three
        // corners.
        const double u1 = (b.u - a.u) * w, v1 = (b.v - a.v) * h;
        const double u2 = (c.u - a.u) * w, v2 = (c.v - a.v) * h;
        const double det = u1 * v2 - u2 * v1;
        // The determinant is twice the triangle's area in image pixels. Near zero, its corners lie
        // on one line and the map cannot be solved.
        if (std::abs(det) < 1e-12)
            continue;
        const double x1 = b.x - a.x, y1 = b.y - a.y, x2 = c.x - a.x, y2 = c.y - a.y;
        // Cramer's rule on the two edges from corner a. If a 256 pixel wide image edge spans 128
        // item units, and the other edge likewise at a right angle, det is 65536 and m11 = 128 *
        // 256 / 65536 = 0.5; dx and dy then bring corner a to its place.
        const double m11 = (x1 * v2 - x2 * v1) / det;
        const double m21 = (x2 * u1 - x1 * u2) / det;
        const double m12 = (y1 * v2 - y2 * v1) / det;
        const double m22 = (y2 * u1 - y1 * u2) / det;
        const double dx = a.x - m11 * a.u * w - m21 * a.v * h;
        const double dy = a.y - m12 * a.u * w - m22 * a.v * h;
        QPainterPath triangle;
        // Half a pixel of overlap hides the seams between neighbouring
        // triangles that the clip would otherwise leave.
        const QPointF centre((a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0);
        const auto grow = [&centre](double x, double y) {
            const QPointF p(x, y);
            const QPointF d = p - centre;
            const double length = std::hypot(d.x(), d.y());
            // A corner that coincides with the centre has no direction to move in and stays put,
            // which avoids dividing by zero.
            return length > 0.0 ? p + d / length * 0.5 : p;
        };
        triangle.addPolygon(QPolygonF({ grow(a.x, a.y), grow(b.x, b.y), grow(c.x, c.y) }));
        triangle.closeSubpath();
        // The clip is set under the item transform because the triangle is in item units; only
        // then does the image's own map come on top. Without the save and restore, the clips would
        // intersect from one triangle to the next.
        painter->setTransform(itemTransform);
        painter->save();
        painter->setClipPath(triangle, Qt::IntersectClip);
        painter->setTransform(QTransform(m11, m12, m21, m22, dx, dy) * itemTransform);
        painter->drawImage(QPointF(0.0, 0.0), image);
        painter->restore();
    }
    painter->restore();
}
