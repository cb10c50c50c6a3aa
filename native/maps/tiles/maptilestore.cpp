/*
 * Keeps decoded map tiles in memory and fetches the missing ones for several clients. request()
 * replaces a client's list, scheduleTiles() merges the lists and starts the most urgent tiles,
 * received() hands the two images of a tile to the decode pool, and storeTileResult() records the
 * outcome, emits changed() and schedules again. A tile stays in inFlight from its request until
 * its result is stored, which keeps it from being requested twice at once. Only composeTile() runs
 * on the pool's threads; the shared state is touched on the store's own thread.
 */
#include "maps/tiles/maptilestore.h"

#include "common/loopbackoverride.h"
#include "maps/tiles/mapservicekeys.h"
#include "maps/tiles/wmtsrequests.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFutureWatcher>
#include <QPainter>
#include <QStandardPaths>
#include <QtConcurrent>
#include <algorithm>

namespace {

constexpr qint64 kDiskCacheBytes = 268435456; // 256 MiB
// A 256 x 256 tile with 4 bytes a pixel costs 256 KiB, so about 1024 tiles fit.
constexpr qsizetype kMemoryCacheKiB = 262144; // 256 MiB in KiB
// Counts tiles, not downloads: a tile takes two images and holds its place until it is decoded.
constexpr int kMaxInFlight = 6;
constexpr int kMaxAttempts = 3;
constexpr qint64 kFirstRetryMs = 1000;
constexpr qint64 kLaterRetryMs = 4000;
constexpr qint64 kTooManyRequestsPauseMs = 5000;
constexpr int kTimerIntervalMs = 1000;
constexpr qsizetype kFailurePruneThreshold = 1024;

// The base map's root may be moved to a local test server through
// TESSARY_MAP_BASE_URL. The map key goes with every tile request, so only a
// server on this machine is accepted; any other value keeps the service.
QUrl localBaseUrlOverride()
{
    return tessary::loopbackUrlOverride("TESSARY_MAP_BASE_URL");
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString noKeyText()
{
    return QStringLiteral("未找到天地图 Key，请配置 company_key.txt 后重试");
}

QString authorizationText()
{
    return QStringLiteral("天地图授权失败，请检查 Key 与 Referer 配置");
}

QString connectionText()
{
    return QStringLiteral("地图连接暂不可用，已保留现有画面");
}

int decodeThreadCount()
{
    // Half the processor's threads within 2 to 4: 2 threads give 2, 6 give 3, 16 give 4.
    return std::clamp(QThread::idealThreadCount() / 2, 2, 4);
}

// The stores alive now, all on the GUI thread.
QList<MapTileStore *> &liveStores()
{
    static QList<MapTileStore *> stores;
    return stores;
}

} // namespace

MapTileStore::MapTileStore(const Options &options, QObject *parent)
    : QObject(parent)
    , options(options)
    , network(options.cacheDirectory, kDiskCacheBytes)
{
    decodePool.setMaxThreadCount(decodeThreadCount());
    decodedTiles.setMaxCost(kMemoryCacheKiB);

    referer = qEnvironmentVariableIsSet("TESSARY_TDT_REFERER") ? qEnvironmentVariable("TESSARY_TDT_REFERER")
                                                               : QStringLiteral("http://localhost/");
    if (!options.offline) {
        keys = tessary::spatial::mapServiceKeys(options.keyFilePath);
        if (keys.isEmpty())
            m_statusText = noKeyText();
    }

    connect(&network, &tessary::spatial::TileNetwork::finished, this, &MapTileStore::received);
    timer.setInterval(kTimerIntervalMs);
    connect(&timer, &QTimer::timeout, this, &MapTileStore::scheduleTiles);
    if (const QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &MapTileStore::shutDown);
    // A post routine runs first thing in the application object's destructor,
    // before its children (the process-wide store among them) and the
    // handlers of its destruction, which tear down host lookups and TLS.
    // Removed first, so that it is there once, and again for a later
    // application object.
    qRemovePostRoutine(&MapTileStore::shutDownAll);
    qAddPostRoutine(&MapTileStore::shutDownAll);
    liveStores().append(this);
}

void MapTileStore::shutDownAll()
{
    // The one post routine serves every live store, so it goes through the list instead of being
    // registered per store.
    const QList<MapTileStore *> stores = liveStores();
    for (MapTileStore *store : stores)
        store->shutDown();
}

void MapTileStore::shutDown()
{
    // Both aboutToQuit and the post routine lead here, so a second call must do nothing.
    if (stopped)
        return;
    // Set before the rest, so that scheduleTiles() starts nothing more even when a result or a
    // request() still arrives.
    stopped = true;
    timer.stop();
    wanted.clear();
    network.shutDown();
    // QPainter hands parts of a large draw to Qt's global thread pool, which
    // the application object stops as it tears down: a tile still composing
    // then could wait for it for ever. So the composing ends here, while
    // everything still runs; queued tiles are not wanted any more.
    decodePool.clear();
    decodePool.waitForDone();
}

MapTileStore::~MapTileStore()
{
    liveStores().removeOne(this);
    // Cut off first, so that no answer reaches a store that is being destroyed; then the tiles
    // still composing are waited for.
    network.disconnect(this);
    decodePool.waitForDone();
}

MapTileStore *MapTileStore::instance()
{
    // Made on the first call and owned by the application object. That object must exist by then,
    // with its "offlineMaps" property set, because the options are read only once.
    static MapTileStore *const store = new MapTileStore(defaultOptions(), QCoreApplication::instance());
    return store;
}

MapTileStore::Options MapTileStore::defaultOptions()
{
    Options result;
    if (qEnvironmentVariableIsSet("TESSARY_MAP_CACHE"))
        result.cacheDirectory = qEnvironmentVariable("TESSARY_MAP_CACHE");
    else
        result.cacheDirectory
            = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tianditu");
    if (const QCoreApplication *app = QCoreApplication::instance())
        result.offline = app->property("offlineMaps").toBool();
    result.baseUrl = localBaseUrlOverride();
    return result;
}

void MapTileStore::request(QObject *client, const QList<MapTiles::Request> &tiles)
{
    // Each client is connected once, however often it requests. In the handler the pointer serves
    // only as a key, and removing it lets a later object at the same address be watched again.
    if (!watchedClients.contains(client)) {
        watchedClients.insert(client);
        connect(client, &QObject::destroyed, this, [this, client] {
            release(client);
            watchedClients.remove(client);
        });
    }
    // The new list replaces the client's former one, so tiles it no longer names are not started
    // for it; those in flight still finish.
    wanted.insert(client, tiles);
    scheduleTiles();
}

void MapTileStore::release(QObject *client)
{
    // Nothing is requested here: canvases release while they are destroyed,
    // at exit among others, and the tiles of the remaining clients are
    // scheduled by the next request, result or timer tick.
    wanted.remove(client);
    if (wanted.isEmpty())
        timer.stop();
}

// The cache owns the tile and may delete it on a later insert, so callers must not keep the
// pointer. Looking a tile up also marks it as recently used.
const MapTiles::Tile *MapTileStore::tile(const MapTiles::Key &key)
{
    return decodedTiles.object(key.packed());
}

void MapTileStore::retry()
{
    // Keys are looked up again only when there are none; a list found earlier is kept, even after
    // an authorization failure.
    if (keys.isEmpty())
        keys = tessary::spatial::mapServiceKeys(options.keyFilePath);
    // Forgetting the failures lets tiles that were given up after three attempts be requested
    // again.
    failures.clear();
    authorizationFailed = false;
    pauseUntil = 0;
    if (keys.isEmpty() && !options.offline)
        m_statusText = noKeyText();
    else
        m_statusText.clear();
    emit changed();
    scheduleTiles();
}

QUrl MapTileStore::tileUrl(const MapTiles::Key &key, const QString &layer) const
{
    return tessary::spatial::wmtsTileUrl(options.baseUrl, keys, key, layer);
}

void MapTileStore::scheduleTiles()
{
    if (stopped || options.offline || keys.isEmpty() || authorizationFailed || wanted.isEmpty())
        return;

    // One entry per tile over all clients with its lowest priority: wanted with 5 by one and 2 by
    // another, it counts as 2.
    QHash<quint64, double> merged;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        for (const MapTiles::Request &wantedTile : it.value()) {
            const quint64 key = wantedTile.key.packed();
            auto found = merged.find(key);
            if (found == merged.end())
                merged.insert(key, wantedTile.priority);
            else if (wantedTile.priority < found.value())
                found.value() = wantedTile.priority;
        }
    }
    QList<std::pair<double, quint64>> ordered;
    ordered.reserve(merged.size());
    for (auto it = merged.cbegin(); it != merged.cend(); ++it)
        ordered.append({ it.value(), it.key() });
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    const qint64 now = nowMs();
    if (now < pauseUntil) {
        // Nothing else is sure to call this method when the pause ends, so the timer has to run.
        timer.start();
        return;
    }

    bool somethingWaits = false;
    for (const auto &[priority, key] : std::as_const(ordered)) {
        if (decodedTiles.contains(key) || inFlight.contains(key))
            continue;
        const auto failure = failures.constFind(key);
        if (failure != failures.cend()) {
            // A tile out of attempts does not keep the timer running; it waits for retry() or for
            // its failure entry to be pruned.
            if (failure->attempts >= kMaxAttempts)
                continue;
            if (failure->retryAt > now) {
                somethingWaits = true;
                continue;
            }
        }
        // The remaining tiles need no timer, because each stored result calls this method again
        // and frees a place.
        if (inFlight.size() >= kMaxInFlight)
            break;
        requestTile(key);
    }
    if (somethingWaits)
        timer.start();
    else
        timer.stop();

    // Only failures of tiles nobody wants now are dropped. Such a tile starts again with no
    // attempts counted when it is next wanted.
    if (failures.size() > kFailurePruneThreshold) {
        for (auto it = failures.begin(); it != failures.end();) {
            if (merged.contains(it.key()))
                ++it;
            else
                it = failures.erase(it);
        }
    }
}

void MapTileStore::requestTile(quint64 packedKey)
{
    const quint64 token = ++nextToken;
    // Entered before the fetch, so that the answer finds its tile by the token whenever it
    // arrives.
    inFlight.insert(packedKey, token);
    network.fetch(token,
        tessary::spatial::wmtsTileRequests(options.baseUrl, keys, referer, MapTiles::Key::fromPacked(packedKey)),
        tessary::spatial::kWmtsMaxReplyBytes);
}

void MapTileStore::received(quint64 token, const QList<QByteArray> &bytes, int failureStatus)
{
    // The map is keyed by tile, so the token is searched for; with at most six entries that is
    // cheap. An unknown token is ignored.
    const auto found = std::find_if(inFlight.cbegin(), inFlight.cend(), [token](quint64 t) { return t == token; });
    if (found == inFlight.cend())
        return;
    const quint64 key = found.key();

    // The pause holds back all tiles, while this tile's own failure is still recorded below.
    if (failureStatus == 429)
        pauseUntil = nowMs() + kTooManyRequestsPauseMs;

    // A tile needs both its base image and its annotation; one alone counts as a failure. Only 401
    // and 403 are treated as a refused key.
    if (bytes.size() != 2 || bytes.at(0).isEmpty() || bytes.at(1).isEmpty()) {
        storeTileResult(key, QImage(), failureStatus == 401 || failureStatus == 403);
        return;
    }

    // The watcher brings the result back to the store's thread, where the caches may be changed.
    // As a child of the store it does not outlive it.
    auto *watcher = new QFutureWatcher<MapTiles::Tile>(this);
    connect(watcher, &QFutureWatcher<MapTiles::Tile>::finished, this, [this, watcher, key] {
        const MapTiles::Tile composed = watcher->result();
        watcher->deleteLater();
        storeTileResult(key, composed.image, false);
    });
    watcher->setFuture(QtConcurrent::run(&decodePool, &MapTileStore::composeTile, bytes.at(0), bytes.at(1)));
}

// Works on its arguments alone, which lets it run on a pool thread. Data that cannot be decoded,
// or an image of another size, gives a tile with a null image, which storeTileResult() counts as a
// failure.
MapTiles::Tile MapTileStore::composeTile(const QByteArray &base, const QByteArray &annotation)
{
    MapTiles::Tile result;
    const QImage baseImage = QImage::fromData(base);
    const QImage annotationImage = QImage::fromData(annotation);
    const QSize tileSize(MapTiles::tileSize, MapTiles::tileSize);
    if (baseImage.size() != tileSize || annotationImage.size() != tileSize)
        return result;
    QImage image = baseImage.convertToFormat(QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is shared with the result.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, annotationImage);
    }
    result.image = image;
    return result;
}

void MapTileStore::storeTileResult(quint64 packedKey, const QImage &image, bool authorization)
{
    inFlight.remove(packedKey);
    const qint64 now = nowMs();
    if (image.isNull()) {
        TileFailure &failure = failures[packedKey];
        const int previous = failure.attempts;
        ++failure.attempts;
        // The first failure waits 1 second and the second 4 seconds; the third brings the attempts
        // to 3, after which scheduleTiles() skips the tile.
        failure.retryAt = now + (previous == 0 ? kFirstRetryMs : kLaterRetryMs);
        if (authorization) {
            // One refused tile stops all further requests until retry() clears the flag, since
            // every tile is requested with the same keys.
            authorizationFailed = true;
            m_statusText = authorizationText();
        } else if (failure.attempts >= 2) {
            // Shown from a tile's second failure on, so a single lost answer does not disturb the
            // user.
            m_statusText = connectionText();
        }
    } else {
        // QCache deletes a tile whose cost exceeds the whole cache instead of
        // storing it.
        decodedTiles.insert(packedKey, new MapTiles::Tile { image, now }, qsizetype(image.sizeInBytes() / 1024));
        failures.remove(packedKey);
        // Tiles already under way may still succeed after a refusal, and they must not wipe its
        // message.
        if (!authorizationFailed)
            m_statusText.clear();
    }
    // Emitted for failures too, since the status text may have changed. The maps are up to date by
    // now, because a connected slot may call request() and so schedule at once.
    emit changed();
    scheduleTiles();
}
