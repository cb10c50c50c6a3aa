#pragma once

#include "maps/canvas/mapcanvas.h"
#include "maps/services/placecandidatecache.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editors/uiinputplan.h" // errorResult, the shared failure shape

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The assistant's tool host of one spatial page. It answers the tools that
// need the live map (place search, fit to a node, driving routes, drawing
// plans, UI actions) and forwards every other tool to the bound document.
// Drawing plans and UI actions are answered as a confirmation card and a UI
// intent; the page's intent player carries them out. The assistant calls it by
// method name; the page binds the document and, while it is visible, the map.
//
// Every pending map request remembers the request generation it started
// under; a camera move, a projection change, a new project, a rebinding or
// cancelAiTools advances the generation and so turns the request's answer
// into "cancelled". The place search and the route request wait with the
// GUI event loop running: after such a wait only guarded pointers are used.
namespace tessary::spatial {

// The last route plans by route id, oldest first, at most `capacity`.
class RoutePlanStore
{
public:
    static constexpr qsizetype capacity = 4;

    // Stores `plan` under a new id (a UUID without braces) and answers it.
    QString add(const QVariantMap &plan);
    QVariantMap lookup(const QString &id) const;
    void clear();
    qsizetype size() const { return m_order.size(); }

private:
    QMap<QString, QVariantMap> m_plans;
    QStringList m_order;
};

// True when `value` is a list of 1 to 4096 pairs of finite numbers inside
// the bounds (viewport: 0.05..0.95 on both axes; else longitude within ±180
// and latitude within the Web Mercator limit). Accepted pairs are appended
// to `points` in order; the check stops at the first bad entry.
bool validCoordinateList(const QVariant &value, bool viewport, QList<QPointF> &points);

class SpatialAiToolHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(MapCanvas *map READ map WRITE setMap NOTIFY mapChanged)

public:
    explicit SpatialAiToolHost(QObject *parent = nullptr);
    ~SpatialAiToolHost() override;

    SpatialDocument *document() const;
    void setDocument(SpatialDocument *document);
    MapCanvas *map() const;
    void setMap(MapCanvas *map);

    quint64 requestGeneration() const { return m_generation; }

signals:
    void documentChanged();
    void mapChanged();
    // The document's rebuilt summary of a card still open (see
    // SpatialDocument::aiToolCardSummaryChanged), passed on to the assistant.
    void aiToolCardSummaryChanged(const QString &token, const QString &summary);

public:
    Q_INVOKABLE QVariantList aiToolDefinitions(const QString &mode);
    Q_INVOKABLE QVariantList aiToolDefinitions();
    Q_INVOKABLE QVariantMap aiReferenceContext(const QStringList &ids);
    Q_INVOKABLE QVariantMap aiExecuteTool(
        const QString &name, const QVariantMap &arguments, bool allowWrite, qlonglong expectedRevision);
    Q_INVOKABLE QVariantMap aiExecuteTool(const QString &name, const QVariantMap &arguments, bool allowWrite);
    Q_INVOKABLE QVariantMap aiExecuteTool(const QString &name, const QVariantMap &arguments);
    Q_INVOKABLE QFuture<QVariantMap> aiExecuteToolAsync(const QString &name, const QVariantMap &arguments);
    Q_INVOKABLE QFuture<QVariantMap> aiAwaitToolJob(const QString &name, const QVariantMap &started);
    Q_INVOKABLE QVariantMap locatePlace(const QVariantMap &arguments);
    Q_INVOKABLE QVariantMap fitNode(const QVariantMap &arguments);
    Q_INVOKABLE void cancelAiTools();

private:
    QVariantMap planRoute(const QVariantMap &arguments);
    QVariantMap planDrawFeature(const QVariantMap &arguments, qlonglong expectedRevision);
    QVariantMap validateUiAction(const QVariantMap &arguments, qlonglong expectedRevision);

    bool onOwnThread() const;
    void advanceGeneration() { ++m_generation; }
    void cancelDocumentTools();
    void forgetProject();

    QPointer<SpatialDocument> m_document;
    QPointer<MapCanvas> m_map;
    QList<QMetaObject::Connection> m_documentConnections;
    QList<QMetaObject::Connection> m_mapConnections;
    quint64 m_generation = 0;
    PlaceCandidateCache m_placeCandidates;
    RoutePlanStore m_routePlans;
};

} // namespace tessary::spatial
