#include "ai/markdown/aipiecesizes.h"

#include "ai/markdown/aimarkdown.h"

#include <QCache>
#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QTextDocument>
#include <QTextOption>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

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

// The measuring pool: a core is left to the GUI thread. Owned by the
// application, so that it waits for its tasks while fonts still exist; made
// by the first call, which comes from the GUI thread (a view's).
QThreadPool *measuringPool()
{
    static QMutex poolMutex;
    static QPointer<QThreadPool> pool;
    const QMutexLocker lock(&poolMutex);
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    }
    return pool;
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
    QList<qsizetype> unknown;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        keys.append(pieceKey(pieces.at(i), fontKey, width));
        if (!cachedSize(keys.last()))
            unknown.append(i);
    }
    // The calling thread lays them out together with the free threads of
    // the pool, so that a view that has to wait for them waits less.
    QList<PieceSize> measured(pieces.size());
    PieceSize *const out = measured.data();
    QtConcurrent::blockingMap(
        measuringPool(), unknown, [&](qsizetype i) { out[i] = measureAndKeep(pieces.at(i), font, width); });
    measuredNow += int(unknown.size());
    QList<qsizetype>::const_iterator next = unknown.cbegin();
    QList<PieceSize> sizes;
    sizes.reserve(pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (next != unknown.cend() && *next == i) {
            sizes.append(measured.at(i));
            ++next;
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
    // milliseconds to cut. One task per call; the pieces it finds unknown
    // are laid out by it and by as many other threads of the pool as are
    // free. Canceled, it lays out no further piece.
    QThreadPool *pool = measuringPool();
    return QtConcurrent::run(pool, [pool, texts, font, width](QPromise<void> &promise) {
        const QString fontKey = font.key();
        QStringList unknown;
        QSet<PieceKey> seen;
        for (const QString &text : texts) {
            const QStringList pieces = AiMarkdown::pieces(text);
            for (const QString &piece : pieces) {
                const PieceKey key = pieceKey(piece, fontKey, width);
                if (!seen.contains(key) && !cachedSize(key)) {
                    seen.insert(key);
                    unknown.append(piece);
                }
            }
            if (promise.isCanceled())
                return;
        }
        QtConcurrent::blockingMap(pool, unknown, [&promise, &font, width](const QString &piece) {
            if (!promise.isCanceled())
                measureAndKeep(piece, font, width);
        });
    });
}

int AiPieceSizes::piecesMeasuredNow()
{
    return measuredNow.load();
}

} // namespace tessary::ai
