#pragma once

#include "maps/tiles/tilenetwork.h"

#include <QHash>
#include <QPointer>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace tessary::spatial {

// The network-thread half of TileNetwork: it owns the access manager, the
// disk cache and the table of running batches, and is created, used and
// deleted only on the network thread (deleted when the thread finishes).
class TileNetwork::Worker : public QObject
{
public:
    struct Batch
    {
        QList<QByteArray> bodies;
        QList<QNetworkReply *> replies;
        int pending = 0;
        int failureStatus = 0;
    };

    explicit Worker(TileNetwork *owner);
    ~Worker() override;

    void setUp(const QString &cacheDirectory, qint64 maxCacheSize);
    void startBatch(quint64 token, const QList<QNetworkRequest> &requests, qint64 maxBytes);

private:
    void collectReply(
        quint64 token, const std::shared_ptr<Batch> &batch, int index, QNetworkReply *reply, qint64 maxBytes);

    // The owner is only posted to; Qt drops posted calls to it once it is gone.
    TileNetwork *owner;
    QNetworkAccessManager *manager = nullptr;
    QHash<quint64, std::shared_ptr<Batch>> batches;
};

} // namespace tessary::spatial
