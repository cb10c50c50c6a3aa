// Thumbnails of the visible rows, built a few at a time on the pool.
#include "files/workspace/filejobpool.h"
#include "files/workspace/filepreview.h"
#include "files/workspace/fileworkspace.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace tessary::files {

namespace {

constexpr int kRowsPerRequest = 128;
constexpr int kBatchSize = 8;
constexpr int kThumbnailRows = 128;
constexpr qint64 kThumbnailBytes = 8388608;

} // namespace

// Replaces the queue rather than adding to it, so rows that scrolled out of view are no longer
// built; a batch already running still finishes.
void FileWorkspace::requestThumbnails(int first, int last)
{
    thumbnailQueue.clear();
    if (busy || !entityValid() || first < 0 || first >= entries.size() || last < first)
        return;
    // For example, rows 100 to 400 of 180 entries end at min(400, 227, 179) = 179.
    const int end = std::min({ last, first + kRowsPerRequest - 1, int(entries.size()) - 1 });
    for (int row = first; row <= end; ++row) {
        const QVariantMap entry = entries.at(row).toMap();
        if (entry.value(QStringLiteral("directory")).toBool() || entry.contains(QStringLiteral("thumbnail")))
            continue;
        thumbnailQueue.append(row);
    }
    loadThumbnails();
}

// Runs one batch at a time: applyThumbnails calls back here after each, so 20 queued rows go out
// as 8, 8 and 4.
void FileWorkspace::loadThumbnails()
{
    if (thumbnailLoading || busy || thumbnailQueue.isEmpty() || !entityValid())
        return;
    QVariantList batch;
    while (batch.size() < kBatchSize && !thumbnailQueue.isEmpty()) {
        const int row = thumbnailQueue.takeFirst();
        const QVariantMap entry = entries.value(row).toMap();
        // value() gives an empty entry for a row out of range, so this test can follow the lookup.
        if (row < 0 || row >= entries.size() || entry.contains(QStringLiteral("thumbnail")))
            continue;
        batch.append(QVariantMap {
            { QStringLiteral("row"), row }, { QStringLiteral("path"), entry.value(QStringLiteral("path")) } });
    }
    if (batch.isEmpty())
        return;
    thumbnailLoading = true;
    const QString folder = entityMode() ? root : QString();
    // The job reports back with the generation it started from, so answers for an older listing
    // can be told apart.
    const quint64 generation = listingGeneration;
    auto *job = new QFutureWatcher<QVariantList>(this);
    connect(job, &QFutureWatcher<QVariantList>::finished, this,
        [this, job, generation] { applyThumbnails(job, generation); });
    job->setFuture(QtConcurrent::run(
        fileJobPool(), [batch, cancel = listingCancel, folder] { return loadThumbnailBatch(batch, cancel, folder); }));
}

void FileWorkspace::applyThumbnails(QFutureWatcher<QVariantList> *job, quint64 generation)
{
    const QVariantList answered = job->result();
    job->deleteLater();
    // Cleared whatever the answers are worth; otherwise a stale batch would block all later ones.
    thumbnailLoading = false;
    if (generation == listingGeneration && entityValid()) {
        for (const QVariant &value : answered) {
            const QVariantMap answer = value.toMap();
            const int r = answer.value(QStringLiteral("row")).toInt();
            if (r < 0 || r >= entries.size())
                continue;
            QVariantMap entry = entries.at(r).toMap();
            if (entry.value(QStringLiteral("path")) != answer.value(QStringLiteral("path")))
                continue;
            const QVariantMap thumbnail = answer.value(QStringLiteral("thumbnail")).toMap();
            // An empty thumbnail is stored too: the key alone makes both request steps skip the
            // row, so it is not built again until evicted.
            entry.insert(QStringLiteral("thumbnail"), thumbnail);
            storeRow(r, entry);
            thumbnailBytes += thumbnailByteEstimate(thumbnail);
            thumbnailRows.removeAll(r);
            thumbnailRows.append(r);
            emit dataChanged(index(r), index(r), {});
            // The longest stored rows stand at the front and go first, until both limits hold.
            // Losing the key lets a later request build them again. A single thumbnail over 8 MiB
            // evicts even itself.
            while (thumbnailRows.size() > kThumbnailRows || thumbnailBytes > kThumbnailBytes) {
                const int e = thumbnailRows.takeFirst();
                QVariantMap evicted = entries.at(e).toMap();
                thumbnailBytes -= thumbnailByteEstimate(evicted.value(QStringLiteral("thumbnail")).toMap());
                evicted.remove(QStringLiteral("thumbnail"));
                storeRow(e, evicted);
                emit dataChanged(index(e), index(e), {});
            }
        }
    }
    loadThumbnails();
}

} // namespace tessary::files
