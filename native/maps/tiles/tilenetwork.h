#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QThread>

namespace tessary::spatial {

// Carries all HTTP traffic of the web tile store on one thread named
// "TileNetwork", behind an HTTP disk cache that keeps tiles across runs. The
// owner hands it batches (GET requests under a token it chooses); when every
// reply of a batch has finished, `finished` reports the bodies in request
// order on the owner's thread. It knows nothing of tiles, keys or retries.
//
// Thread affinity: the object itself lives on the owner's thread; its worker,
// access manager, disk cache and replies live only on the network thread.
// Destruction stops the thread and waits for it; batches still running then
// are never reported.
class TileNetwork : public QObject
{
    Q_OBJECT
public:
    // An empty `cacheDirectory` means no disk cache.
    TileNetwork(const QString &cacheDirectory, qint64 maxCacheSize, QObject *parent = nullptr);
    ~TileNetwork() override;

    // Starts a batch on the network thread and returns at once. `requests`
    // must not be empty and `token` must not belong to a running batch. A
    // reply whose body grows beyond `maxBytes` is aborted and its body left
    // empty. The requests are sent as they are (headers, attributes,
    // transfer time-out).
    void fetch(quint64 token, const QList<QNetworkRequest> &requests, qint64 maxBytes);

    // Stops the network thread and waits for it; running batches are never
    // reported and later fetches are dropped. The destructor does the same;
    // the owner calls it earlier when the thread must end before the
    // application object tears down Qt's network back ends.
    void shutDown();

    class Worker;

signals:
    // Once a batch: one body a request in request order (empty for a failed,
    // timed-out or oversized reply); `failureStatus` is 401 or 403 when a
    // reply answered that (the last to finish wins between them), else 429
    // when one answered that, else 0.
    void finished(qulonglong token, const QList<QByteArray> &bytes, int failureStatus);

private:
    Worker *worker = nullptr;
    QThread thread;
    bool stopped = false;
};

} // namespace tessary::spatial
