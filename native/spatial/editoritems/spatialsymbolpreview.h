#pragma once

#include "spatial/document/spatialdocument.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariantMap>

namespace tessary::spatial {

// The thumbnail of a symbol: a library symbol (`symbolId`, read from
// `document`) or a symbol map (`symbol`, used while `symbolId` is empty),
// drawn on a sample point, line or polygon by the same symbol renderer the
// map scenes use. The picture is rendered in the polish (at most 800 x 600
// pixels, stretched over a larger item) and uploaded as one texture in
// updatePaintNode; every property change, a resize and the document's
// groupsChanged ask for a new one, which is drawn only when the symbol, the
// size, the background or the scale differ from the last picture's. An unknown symbol, a destroyed document
// or an empty symbol show nothing.
//
// Created by QML; the document is never owned. GUI thread, except the paint
// node, which the scene graph builds while the GUI thread is blocked.
class SpatialSymbolPreview : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(QString symbolId READ symbolId WRITE setSymbolId NOTIFY changed)
    Q_PROPERTY(QVariantMap symbol READ symbol WRITE setSymbol NOTIFY changed)
    Q_PROPERTY(QString background READ background WRITE setBackground NOTIFY changed)
    Q_PROPERTY(double previewScale READ previewScale WRITE setPreviewScale NOTIFY changed)

public:
    explicit SpatialSymbolPreview(QQuickItem *parent = nullptr);

    SpatialDocument *document() const { return m_document; }
    void setDocument(SpatialDocument *document);
    QString symbolId() const { return m_symbolId; }
    void setSymbolId(const QString &id);
    QVariantMap symbol() const { return m_symbol; }
    void setSymbol(const QVariantMap &symbol);
    QString background() const { return m_background; }
    void setBackground(const QString &background);
    double previewScale() const { return m_previewScale; }
    void setPreviewScale(double scale);

    // The picture of the last polish (null when nothing is shown).
    QImage previewImage() const { return m_image; }

signals:
    void changed();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void updatePolish() override;

private:
    void refresh();

    QPointer<SpatialDocument> m_document;
    QString m_symbolId;
    QVariantMap m_symbol;
    QString m_background = QStringLiteral("grid");
    double m_previewScale = 1.0;
    QImage m_image;
    QRectF m_nodeRect;
    // What `m_image` was drawn from.
    struct Drawn
    {
        QVariantMap symbol;
        QSize size;
        QString background;
        double scale = 0;
    } m_drawn;
};

} // namespace tessary::spatial
