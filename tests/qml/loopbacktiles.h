#pragma once

#include "wmtsserver.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class MapCanvas;
class MapTileStore;

// A loopback WMTS server with a tile store of its own for QML tests of map
// pages: `attach` points a map canvas at it. `mode` decides every answer:
// "tiles" (a solid base tile, transparent annotation), "unauthorized" (401)
// or "hold" (kept until releaseHeld, a slow service). 127.0.0.1 only.
class LoopbackTileServer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(int requestCount READ requestCount NOTIFY requestCountChanged)
    Q_PROPERTY(int heldCount READ heldCount NOTIFY requestCountChanged)

public:
    explicit LoopbackTileServer(QObject *parent = nullptr);
    ~LoopbackTileServer() override;

    static void registerQmlType();

    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    int requestCount() const { return int(m_server.requestCount()); }
    int heldCount() const { return int(m_server.heldCount()); }

    Q_INVOKABLE bool attach(QObject *canvas);
    Q_INVOKABLE void releaseHeld();
    // Tile requests of the store not yet answered (with a tile or a failure).
    Q_INVOKABLE int inFlightCount() const;

signals:
    void modeChanged();
    void requestCountChanged();

private:
    tessary::test::WmtsServer::Answer answer(const tessary::test::WmtsServer::Request &request) const;

    QString m_mode = QStringLiteral("tiles");
    tessary::test::WmtsServer m_server;
    std::unique_ptr<MapTileStore> m_store;
    // Canvases pointed at the store, let go before the store goes.
    QList<QPointer<MapCanvas>> m_canvases;
};
