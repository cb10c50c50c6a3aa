/*
 * Runs batches of GET requests on a private thread and reports each batch once to the owner's
 * thread. fetch() posts the batch to the worker, startBatch() sends its requests side by side,
 * collectReply() puts each body into its slot, and the last reply posts `finished` back. The two
 * threads exchange work only through queued calls, so no lock is needed. shutDown() ends the event
 * loop, which leads to the worker's deletion on its own thread before the wait returns.
 */
#include "maps/tiles/tilenetwork.h"

#include "maps/tiles/tilediskcache.h"
#include "maps/tiles/tilenetworkworker_p.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace tessary::spatial {

TileNetwork::TileNetwork(const QString &cacheDirectory, qint64 maxCacheSize, QObject *parent)
    : QObject(parent)
{
    worker = new Worker(this);
    worker->moveToThread(&thread);
    // The worker has no parent, as an object with one cannot be moved to another thread, so this
    // connection is what frees it. Qt still handles deferred deletions while a thread finishes, so
    // ~Worker has run by the time wait() returns.
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.setObjectName(QStringLiteral("TileNetwork"));
    thread.start();
    // Queued, so the manager exists on the network thread before any batch.
    QMetaObject::invokeMethod(
        worker, [w = worker, cacheDirectory, maxCacheSize] { w->setUp(cacheDirectory, maxCacheSize); },
        Qt::QueuedConnection);
}

TileNetwork::~TileNetwork()
{
    shutDown();
}

void TileNetwork::shutDown()
{
    // Set first, so that a later fetch() posts nothing to a worker that is gone. A second call,
    // such as the destructor's after an explicit one, finds the thread finished and returns at
    // once.
    stopped = true;
    thread.quit();
    thread.wait();
}

void TileNetwork::fetch(quint64 token, const QList<QNetworkRequest> &requests, qint64 maxBytes)
{
    if (stopped)
        return;
    QMetaObject::invokeMethod(
        worker, [w = worker, token, requests, maxBytes] { w->startBatch(token, requests, maxBytes); },
        Qt::QueuedConnection);
}

TileNetwork::Worker::Worker(TileNetwork *owner)
    : owner(owner)
{
}

TileNetwork::Worker::~Worker()
{
    // No handler of a running batch may run while the manager tears its
    // replies down.
    if (manager) {
        const QList<QNetworkReply *> replies = manager->findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies)
            reply->disconnect(this);
        delete manager;
        manager = nullptr;
    }
    batches.clear();
}

void TileNetwork::Worker::setUp(const QString &cacheDirectory, qint64 maxCacheSize)
{
    // Created here and not in the constructor, which still runs on the owner's thread; the manager
    // and its replies must belong to the network thread.
    manager = new QNetworkAccessManager(this);
    if (!cacheDirectory.isEmpty()) {
        auto *cache = new TileDiskCache(manager);
        cache->setCacheDirectory(cacheDirectory);
        cache->setMaximumCacheSize(maxCacheSize);
        manager->setCache(cache);
    }
}

void TileNetwork::Worker::startBatch(quint64 token, const QList<QNetworkRequest> &requests, qint64 maxBytes)
{
    auto batch = std::make_shared<Batch>();
    batch->bodies.resize(requests.size());
    batch->pending = int(requests.size());
    batches.insert(token, batch);

    for (int index = 0; index < requests.size(); ++index) {
        QNetworkReply *reply = manager->get(requests.at(index));
        batch->replies.append(reply);
        // A body beyond the limit is cut off as soon as it shows, before it
        // can fill memory.
        connect(reply, &QNetworkReply::readyRead, this, [reply, maxBytes] {
            if (reply->bytesAvailable() > maxBytes)
                reply->abort();
        });
        // Replies finish in any order, so the captured index, not the order of arrival, decides
        // which slot a body fills.
        connect(reply, &QNetworkReply::finished, this,
            [this, token, batch, index, reply, maxBytes] { collectReply(token, batch, index, reply, maxBytes); });
    }
}

void TileNetwork::Worker::collectReply(
    quint64 token, const std::shared_ptr<Batch> &batch, int index, QNetworkReply *reply, qint64 maxBytes)
{
    batch->replies.removeOne(reply);
    reply->deleteLater();

    // Without an HTTP answer, as after a time-out, the attribute is missing and reads as 0. With
    // 429 followed by 403, or 403 followed by 429, the batch ends at 403.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 401 || status == 403)
        batch->failureStatus = status;
    else if (status == 429 && batch->failureStatus != 401 && batch->failureStatus != 403)
        batch->failureStatus = 429;

    // The size is tested again because the last bytes can arrive together with the end of the
    // reply. An aborted reply carries an error and so keeps its empty slot.
    if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= maxBytes)
        batch->bodies[index] = reply->readAll();

    if (--batch->pending > 0)
        return;
    // The posted call holds its own reference to the batch, so the bodies outlive this removal.
    batches.remove(token);
    QMetaObject::invokeMethod(
        owner, [o = owner, token, batch] { emit o->finished(token, batch->bodies, batch->failureStatus); },
        Qt::QueuedConnection);
}

} // namespace tessary::spatial
