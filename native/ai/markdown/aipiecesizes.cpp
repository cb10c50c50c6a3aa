#include "ai/markdown/aipiecesizes.h"

#include "ai/markdown/aimarkdown.h"

#include <QCache>
#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QPromise>
#include <QSemaphore>
#include <QSet>
#include <QTextDocument>
#include <QTextOption>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace tessary::ai {

namespace {

// A piece is known by two hashes of its text (a collision of both is out of
// reach), so that the cache holds no copy of the answers it measured.
struct PieceKey
{
    size_t first = 0;
    size_t second = 0;
    QString font;
    // The width in 1/64 pixel: a width worked out along two roads may differ
    // in its last bits, and the layout does not see that.
    qint64 width = 0;

    bool operator==(const PieceKey &other) const = default;
};

size_t qHash(const PieceKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.first, key.second, key.font, key.width);
}

struct PieceSize
{
    qreal height = 0;
    qreal width = 0;
};

PieceKey pieceKey(const QString &piece, const QString &font, qreal width)
{
    return { qHash(piece, 0x5bd1e995u), qHash(piece, 0x27d4eb2fu), font, qRound64(std::max<qreal>(0, width) * 64) };
}

// Some thousands of pieces: every answer of a long conversation at a few
// widths.
constexpr qsizetype kCachedPieces = 50000;

QMutex cacheMutex;
QCache<PieceKey, PieceSize> cache(kCachedPieces);
std::atomic<int> measuredNow { 0 };

std::optional<PieceSize> cachedSize(const PieceKey &key)
{
    const QMutexLocker lock(&cacheMutex);
    if (const PieceSize *size = cache.object(key))
        return *size;
    return std::nullopt;
}

// As the view's editor holds a piece: no margin, wrapped at words or, where
// a word is too long, anywhere. Any thread.
PieceSize measurePiece(const QString &piece, const QFont &font, qreal width)
{
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setTextWidth(std::max<qreal>(0, width));
    AiMarkdown::show(document, piece);
    return { std::ceil(document.size().height()), document.idealWidth() };
}

PieceSize measureAndKeep(const QString &piece, const QFont &font, qreal width)
{
    const PieceSize size = measurePiece(piece, font, width);
    const QMutexLocker lock(&cacheMutex);
    cache.insert(pieceKey(piece, font.key(), width), new PieceSize(size));
    return size;
}

QVariantMap sizeMap(const QList<PieceSize> &sizes)
{
    QVariantList heights;
    QVariantList widths;
    heights.reserve(sizes.size());
    widths.reserve(sizes.size());
    for (const PieceSize &size : sizes) {
        heights.append(size.height);
        widths.append(size.width);
    }
    return { { QStringLiteral("heights"), heights }, { QStringLiteral("widths"), widths } };
}

// The measuring pool. Two threads: text layout takes the font database's
// one lock again and again, so that every thread more slows the GUI
// thread's own layout down (by a third with three) for less and less gain.
// Owned by the application, so that it waits for its tasks while fonts still
// exist; made by the first call, which comes from the GUI thread (a view's).
QThreadPool *measuringPool()
{
    static QMutex poolMutex;
    static QPointer<QThreadPool> pool;
    const QMutexLocker lock(&poolMutex);
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 2));
    }
    return pool;
}

// One measuring of a list of pieces, shared by the threads that take part:
// each takes the next piece not taken yet, so that no thread ever waits for
// another to start (a helper that starts late finds nothing left and ends).
// The last piece done finishes the promise.
struct MeasureRun
{
    QStringList pieces;
    QFont font;
    qreal width = 0;
    std::vector<PieceSize> sizes; // by index, written by the thread that took it
    std::atomic<qsizetype> next { 0 };
    std::atomic<qsizetype> done { 0 };
    QSemaphore piecesDone;
    QPromise<void> promise;

    // Takes pieces until none is left; canceled, takes them without laying
    // them out.
    void work()
    {
        const qsizetype count = pieces.size();
        for (qsizetype i = next++; i < count; i = next++) {
            if (!promise.isCanceled())
                sizes[size_t(i)] = measureAndKeep(pieces.at(i), font, width);
            piecesDone.release();
            if (++done == count)
                promise.finish();
        }
    }
};

// Helpers for `run` on the pool, as many as it may run beside the caller.
void startHelpers(const std::shared_ptr<MeasureRun> &run)
{
    QThreadPool *pool = measuringPool();
    const qsizetype helpers = std::min<qsizetype>(pool->maxThreadCount() - 1, run->pieces.size() - 1);
    for (qsizetype i = 0; i < helpers; ++i)
        pool->start([run] { run->work(); });
}

} // namespace

QVariantMap AiPieceSizes::cached(const QStringList &pieces, const QFont &font, qreal width)
{
    const QString fontKey = font.key();
    QList<PieceSize> sizes;
    sizes.reserve(pieces.size());
    for (const QString &piece : pieces) {
        const std::optional<PieceSize> size = cachedSize(pieceKey(piece, fontKey, width));
        if (!size)
            return {};
        sizes.append(*size);
    }
    return sizeMap(sizes);
}

QVariantMap AiPieceSizes::measureNow(const QStringList &pieces, const QFont &font, qreal width)
{
    const QString fontKey = font.key();
    QList<PieceKey> keys;
    keys.reserve(pieces.size());
    const auto run = std::make_shared<MeasureRun>();
    run->font = font;
    run->width = width;
    QList<qsizetype> unknown;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        keys.append(pieceKey(pieces.at(i), fontKey, width));
        if (!cachedSize(keys.last())) {
            unknown.append(i);
            run->pieces.append(pieces.at(i));
        }
    }
    // The calling thread lays them out together with the free threads of
    // the pool, so that a view that has to wait for them waits less; it
    // waits only for pieces a helper has begun.
    run->sizes.resize(size_t(unknown.size()));
    run->promise.start();
    if (unknown.isEmpty())
        run->promise.finish();
    startHelpers(run);
    run->work();
    run->piecesDone.acquire(int(unknown.size()));
    measuredNow += int(unknown.size());
    qsizetype next = 0;
    QList<PieceSize> sizes;
    sizes.reserve(pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (next < unknown.size() && unknown.at(next) == i) {
            sizes.append(run->sizes.at(size_t(next++)));
        } else {
            // Known when looked up; a full cache may have dropped it since.
            const std::optional<PieceSize> size = cachedSize(keys.at(i));
            sizes.append(size ? *size : measureAndKeep(pieces.at(i), font, width));
        }
    }
    return sizeMap(sizes);
}

QFuture<void> AiPieceSizes::measureLater(const QStringList &texts, const QFont &font, qreal width)
{
    // Cut and looked up on the pool as well: a long answer takes some
    // milliseconds to cut. The task that cuts then lays out the pieces it
    // found unknown, with helpers. Canceled, no further piece is laid out.
    const auto run = std::make_shared<MeasureRun>();
    run->font = font;
    run->width = width;
    run->promise.start();
    QFuture<void> future = run->promise.future();
    measuringPool()->start([run, texts] {
        const QString fontKey = run->font.key();
        QSet<PieceKey> seen;
        for (const QString &text : texts) {
            if (run->promise.isCanceled())
                break;
            const QStringList pieces = AiMarkdown::pieces(text);
            for (const QString &piece : pieces) {
                const PieceKey key = pieceKey(piece, fontKey, run->width);
                if (!seen.contains(key) && !cachedSize(key)) {
                    seen.insert(key);
                    run->pieces.append(piece);
                }
            }
        }
        if (run->promise.isCanceled() || run->pieces.isEmpty()) {
            run->promise.finish();
            return;
        }
        run->sizes.resize(size_t(run->pieces.size()));
        startHelpers(run);
        run->work();
    });
    return future;
}

int AiPieceSizes::piecesMeasuredNow()
{
    return measuredNow.load();
}

} // namespace tessary::ai
