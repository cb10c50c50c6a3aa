#pragma once

#include "maps/tiles/maptiles.h"
#include "maps/tiles/tilenetwork.h"

#include <QCache>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

// The one process-wide store of the web base map. Map canvases, as clients,
// say which tiles they want and how urgently (`request`); the store fetches
// the missing ones most urgent first, at most six tiles at a time, composes
// each from its base and annotation images on a small decode pool, and keeps
// the decoded tiles in a 256 MiB memory cache with least-recently-used
// eviction. Failed tiles are retried after 1 s and then 4 s and given up
// after the third failure; an HTTP 429 pauses new requests for 5 s; an
// authorisation failure (401, 403) stops all requesting until `retry()`.
// `statusText` holds one Chinese text for the user and `changed()` tells the
// canvases to repaint.
//
// Everything here runs on the GUI thread; only the network traffic (its own
// thread) and the composition (the decode pool) run elsewhere. Failures are
// never thrown: they show in `statusText`, and cached tiles stay.
class MapTileStore : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // Passed to the key lookup; empty selects the usual sources.
        QString keyFilePath;
        // Root of the WMTS service; empty selects the map service's numbered
        // hosts. Any server that answers the same GetTile query serves.
        QUrl baseUrl;
        // Folder of the HTTP disk cache; empty means none.
        QString cacheDirectory;
        // When set, no key is read and nothing is requested.
        bool offline = false;
    };

    explicit MapTileStore(const Options &options, QObject *parent = nullptr);
    ~MapTileStore() override;

    // The process-wide store, created on the first call with the application
    // object as parent.
    static MapTileStore *instance();
    // The settings of the process-wide store: TESSARY_MAP_CACHE or the cache
    // location plus "/tianditu", the application property "offlineMaps", and
    // TESSARY_MAP_BASE_URL when it names a server on this machine.
    static Options defaultOptions();

    // Replaces the client's wanted tiles and schedules. The store watches the
    // client's destruction and then forgets its tiles.
    void request(QObject *client, const QList<MapTiles::Request> &tiles);
    // Forgets the client's wanted tiles. Requests in flight still complete.
    void release(QObject *client);
    // The cached tile, or null; marks it most recently used. Valid until the
    // store next changes its cache: copy the image at once.
    const MapTiles::Tile *tile(const MapTiles::Key &key);
    // Starts over after a failure: reads the keys again when there are none,
    // forgets failures, the authorisation stop and the pause.
    void retry();
    QString statusText() const { return m_statusText; }

    // The GetTile URL of one layer of one tile, with the store's keys and base
    // URL; empty while the store has no key.
    QUrl tileUrl(const MapTiles::Key &key, const QString &layer) const;

    // Composes a tile from its base and annotation images: both must decode
    // to 256 x 256, the annotation is painted over the opaque base. A null
    // image when they do not. Touches nothing else; runs on the decode pool.
    static MapTiles::Tile composeTile(const QByteArray &base, const QByteArray &annotation);

    // Tiles being downloaded or composed (at most six).
    int inFlightCount() const { return int(inFlight.size()); }

signals:
    void changed();

private slots:
    void received(quint64 token, const QList<QByteArray> &bytes, int failureStatus);

private:
    struct TileFailure
    {
        int attempts = 0;
        qint64 retryAt = 0;
    };

    void scheduleTiles();
    void requestTile(quint64 packedKey);
    // At the application's aboutToQuit, or at the latest when the
    // application object starts to go (a host without an event loop, such as
    // a test runner, has no aboutToQuit): no tile is requested any more, the
    // network thread is stopped and joined while Qt's network and TLS back
    // ends still exist, and the tiles being composed are waited for.
    void shutDown();
    static void shutDownAll();
    void storeTileResult(quint64 packedKey, const QImage &image, bool authorization);

    QStringList keys;
    QString referer;
    QString m_statusText;
    Options options;
    tessary::spatial::TileNetwork network;
    QThreadPool decodePool;
    QCache<quint64, MapTiles::Tile> decodedTiles;
    QHash<QObject *, QList<MapTiles::Request>> wanted;
    QSet<QObject *> watchedClients;
    QHash<quint64, TileFailure> failures;
    QHash<quint64, quint64> inFlight;
    quint64 nextToken = 0;
    qint64 pauseUntil = 0;
    QTimer timer;
    bool authorizationFailed = false;
    bool stopped = false;
};
