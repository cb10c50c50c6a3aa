#pragma once

#include "maps/canvas/mapcanvas.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editing/snapcandidates.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// Finds, for the pointer over the map canvas, the nearest vertex (or failing
// that the nearest edge point) of a visible feature within 10 pixels, so that
// drawn and dragged points land exactly on existing geometry. Document
// features are tested through the document's spatial query on every update;
// features of source-backed layers come from a background job that collects
// the candidates of a 96-pixel box around the pointer, and updates inside
// that box test the list without touching a cache. Camera, projection, size
// and document changes invalidate the list. `result` holds "snapped",
// "kind" ("vertex", "edge" or ""), "featureId", "coordinate" and the item
// "x", "y", or is empty without pointer, canvas or document. GUI thread only;
// destroying the snapper cancels its job, whose result then lands nowhere.
class DrawingSnapper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(MapCanvas *mapCanvas READ mapCanvas WRITE setMapCanvas NOTIFY mapCanvasChanged)
    Q_PROPERTY(
        QString excludedFeatureId READ excludedFeatureId WRITE setExcludedFeatureId NOTIFY excludedFeatureIdChanged)
    Q_PROPERTY(QVariantMap result READ result NOTIFY resultChanged)

public:
    using Candidate = SnapCandidate;

    explicit DrawingSnapper(QObject *parent = nullptr);
    ~DrawingSnapper() override;

    SpatialDocument *document() const { return m_document; }
    void setDocument(SpatialDocument *document);
    MapCanvas *mapCanvas() const { return m_mapCanvas; }
    void setMapCanvas(MapCanvas *canvas);
    QString excludedFeatureId() const { return m_excludedFeatureId; }
    void setExcludedFeatureId(const QString &id);
    QVariantMap result() const { return m_result; }

    Q_INVOKABLE void updateAt(double x, double y);
    Q_INVOKABLE void clear();

signals:
    void documentChanged();
    void mapCanvasChanged();
    void excludedFeatureIdChanged();
    void resultChanged();

private:
    struct Match;
    void computeSnap();
    void testCandidate(
        const QString &id, int type, const QList<QList<QPointF>> &parts, bool straight, Match &best) const;
    void requestSources(const QRectF &rect);
    void applySourceCandidates(quint64 generation, const QRectF &rect,
        const std::shared_ptr<SourceTaskControl> &control, QList<Candidate> candidates);
    void invalidateCandidates();
    void setResult(const QVariantMap &result);

    QPointer<SpatialDocument> m_document;
    QPointer<MapCanvas> m_mapCanvas;
    QString m_excludedFeatureId;
    QVariantMap m_result;
    QPointF m_pointer;
    bool m_hasPointer = false;
    std::shared_ptr<SourceTaskControl> m_control;
    quint64 m_generation = 0;
    QRectF m_candidateRect;
    QList<Candidate> m_candidates;
};

} // namespace tessary::spatial
