#pragma once

#include "spatial/symbols/symbolrenderer.h"

#include <QByteArray>
#include <QCache>
#include <QVariantMap>

namespace tessary::spatial {

// The symbol images of single points, kept per symbol: every point of one
// style looks the same up to where it sits, so the image is drawn once for
// each quarter-pixel phase and placed by moving its corner. The key is the
// symbol's content (with the pixel ratio and the highlight), so a changed
// style finds no entry and is drawn afresh; old entries leave by age within
// a byte budget.
//
// Not thread-safe: one cache per owner (the vector scene keeps one on the
// GUI thread).
class SymbolStampCache
{
public:
    explicit SymbolStampCache(qsizetype maxBytes = 8 * 1024 * 1024);

    // What renderSymbolImageForPoints(symbol, { point }, clip, ratio,
    // highlight) draws, the point rounded to a quarter device pixel. A stamp
    // the clip would cut is drawn directly and not kept.
    SymbolImage pointImage(
        const QVariantMap &symbol, const QPointF &point, const QRectF &clip, double pixelRatio, bool highlight);
    void clear();

    qsizetype hits() const { return m_hits; }
    qsizetype misses() const { return m_misses; }

private:
    QByteArray styleKey(const QVariantMap &symbol);

    QCache<QByteArray, SymbolImage> stamps;
    // The last style serialised: points of one layer share one map, so the
    // key is usually found without serialising again.
    QVariantMap lastStyle;
    QByteArray lastKey;
    qsizetype m_hits = 0;
    qsizetype m_misses = 0;
};

} // namespace tessary::spatial
