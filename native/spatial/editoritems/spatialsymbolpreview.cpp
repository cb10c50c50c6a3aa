/*
 * Turns a symbol into an image during the polish and hands it to the scene graph as a texture.
 * Setters and resizes end in `refresh`, and `updatePolish` compares the present inputs with those
 * of the last drawing before it renders. `updatePaintNode` reads only the finished image and
 * rectangle, so everything it needs must be in place when the polish ends.
 */
#include "spatial/editoritems/spatialsymbolpreview.h"

#include "spatial/symbols/symbolrenderer.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <cmath>

namespace tessary::spatial {

namespace {

constexpr double kMinimumScale = 0.75;
constexpr double kMaximumScale = 1.5;

} // namespace

SpatialSymbolPreview::SpatialSymbolPreview(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph does not call `updatePaintNode`.
    setFlag(ItemHasContents, true);
}

void SpatialSymbolPreview::refresh()
{
    // Qt polishes items before it synchronizes the scene graph, so the paint that follows sees the
    // new image.
    polish();
    update();
}

void SpatialSymbolPreview::setDocument(SpatialDocument *document)
{
    if (document == m_document)
        return;
    // The old document must stop triggering redraws here; the pointer is already null if it was
    // destroyed.
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    // A thumbnail of a library symbol follows every change of the library.
    if (document)
        connect(document, &SpatialDocument::groupsChanged, this, &SpatialSymbolPreview::refresh);
    refresh();
    emit changed();
}

void SpatialSymbolPreview::setSymbolId(const QString &id)
{
    if (id == m_symbolId)
        return;
    m_symbolId = id;
    refresh();
    emit changed();
}

void SpatialSymbolPreview::setSymbol(const QVariantMap &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    refresh();
    emit changed();
}

void SpatialSymbolPreview::setBackground(const QString &background)
{
    if (background == m_background)
        return;
    m_background = background;
    refresh();
    emit changed();
}

void SpatialSymbolPreview::setPreviewScale(double scale)
{
    double clamped = scale > kMaximumScale ? kMaximumScale : scale;
    // 2.0 becomes 1.5 and 0.1 becomes 0.75. NaN fails every comparison, so it is tested by itself;
    // stored, it would never equal itself and each call would emit a change.
    if (std::isnan(clamped) || clamped < kMinimumScale)
        clamped = kMinimumScale;
    if (clamped == m_previewScale)
        return;
    m_previewScale = clamped;
    refresh();
    emit changed();
}

void SpatialSymbolPreview::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    refresh();
}

void SpatialSymbolPreview::updatePolish()
{
    QVariantMap shown = m_symbol;
    // An id takes precedence even when it cannot be resolved: without a document the result is
    // empty, not `m_symbol`.
    if (!m_symbolId.isEmpty())
        shown = m_document ? m_document->symbolDetails(m_symbolId) : QVariantMap();
    // Fractions are cut off, so 120.2 and 120.7 both ask for 120 pixels and do not cause a new
    // drawing.
    const QSize size { int(width()), int(height()) };
    // Most library changes leave this symbol as it was: the picture stays.
    if (!m_image.isNull() && shown == m_drawn.symbol && size == m_drawn.size && m_background == m_drawn.background
        && m_previewScale == m_drawn.scale)
        return;
    m_nodeRect = boundingRect();
    m_drawn = { shown, size, m_background, m_previewScale };
    if (shown.isEmpty())
        m_image = QImage();
    else
        m_image = renderSymbolPreview(shown, size, m_background, m_previewScale);
    update();
}

QSGNode *SpatialSymbolPreview::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    // Returning null after deleting the node is how the item stops showing an earlier picture.
    if (m_image.isNull() || !window()) {
        delete oldNode;
        return nullptr;
    }
    auto *node = static_cast<QSGSimpleTextureNode *>(oldNode);
    if (!node) {
        node = new QSGSimpleTextureNode();
        // Ownership lets the texture go together with the node.
        node->setOwnsTexture(true);
    }
    // The node deletes the texture it owned before when it takes the new one.
    node->setTexture(window()->createTextureFromImage(m_image));
    node->setRect(m_nodeRect);
    node->setFiltering(QSGTexture::Linear);
    return node;
}

} // namespace tessary::spatial
