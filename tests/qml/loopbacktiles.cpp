/*
 * Serves map tiles to canvases from a local server through a MapTileStore made for it. The
 * constructor has to listen before it makes the store, which takes the server's base URL. Every
 * scripted answer comes from answer(), which reads m_mode at that moment, so a new mode affects
 * later requests and leaves held ones waiting for releaseHeld().
 */
#include "loopbacktiles.h"

#include "maps/canvas/mapcanvas.h"
#include "maps/tiles/maptilestore.h"

#include <QQmlEngine>

using tessary::test::WmtsServer;

LoopbackTileServer::LoopbackTileServer(QObject *parent)
    : QObject(parent)
{
    if (!m_server.listen())
        qFatal("cannot listen on 127.0.0.1");
    m_server.setScript([this](const WmtsServer::Request &request) { return answer(request); });
    connect(&m_server, &WmtsServer::requestReceived, this, &LoopbackTileServer::requestCountChanged);
    // The store reads its key when it is made; a test key is enough for a
    // server that checks none.
    const QByteArray previousKey = qgetenv("TESSARY_TDT_KEY");
    qputenv("TESSARY_TDT_KEY", QByteArrayLiteral("0123456789abcdef0123456789abcdef"));
    MapTileStore::Options options;
    options.baseUrl = m_server.baseUrl();
    m_store = std::make_unique<MapTileStore>(options);
    // The test key is in the environment only while the store is made. A variable that was empty
    // before ends up unset.
    if (previousKey.isEmpty())
        qunsetenv("TESSARY_TDT_KEY");
    else
        qputenv("TESSARY_TDT_KEY", previousKey);
}

LoopbackTileServer::~LoopbackTileServer()
{
    // Members are destroyed after this body, so m_store still exists here. A canvas deleted
    // earlier has turned its QPointer null and is skipped.
    for (const QPointer<MapCanvas> &canvas : std::as_const(m_canvases)) {
        if (canvas)
            canvas->setTileStore(nullptr);
    }
}

void LoopbackTileServer::registerQmlType()
{
    qmlRegisterType<LoopbackTileServer>("Tessary.Test", 1, 0, "LoopbackTileServer");
}

void LoopbackTileServer::setMode(const QString &mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

bool LoopbackTileServer::attach(QObject *canvas)
{
    // The cast gives null for a null pointer as well as for another type, so both answer false.
    // The store stays owned by this object.
    auto *map = qobject_cast<MapCanvas *>(canvas);
    if (!map)
        return false;
    map->setTileStore(m_store.get());
    m_canvases.append(map);
    return true;
}

void LoopbackTileServer::releaseHeld()
{
    m_server.releaseHeld();
}

int LoopbackTileServer::inFlightCount() const
{
    return m_store->inFlightCount();
}

WmtsServer::Answer LoopbackTileServer::answer(const WmtsServer::Request &request) const
{
    if (m_mode == QLatin1String("unauthorized")) {
        WmtsServer::Answer refused;
        refused.status = 401;
        refused.body = "unauthorized";
        refused.contentType = "text/plain";
        return refused;
    }
    const QString layer = request.queryItem(QStringLiteral("LAYER"));
    const bool annotation = layer == QLatin1String("cva") || layer == QLatin1String("cia");
    WmtsServer::Answer tile = WmtsServer::tileAnswer(annotation ? 0x00000000 : 0xFF2878C8);
    // Holding changes only the timing, not the tile. A mode other than "unauthorized" and "hold"
    // acts like "tiles".
    tile.hold = m_mode == QLatin1String("hold");
    return tile;
}
