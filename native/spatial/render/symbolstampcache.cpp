#include "spatial/render/symbolstampcache.h"

#include <QDataStream>
#include <QIODevice>
#include <cmath>

namespace tessary::spatial {

namespace {

// Positions are rounded to this fraction of a device pixel: the stamp moves
// by at most an eighth of a pixel, and four phases a side are kept.
constexpr double kPhases = 4.0;

} // namespace

SymbolStampCache::SymbolStampCache(qsizetype maxBytes)
    : stamps(maxBytes)
{
}

QByteArray SymbolStampCache::styleKey(const QVariantMap &symbol)
{
    if (!lastKey.isEmpty() && symbol.isSharedWith(lastStyle))
        return lastKey;
    QByteArray key;
    QDataStream stream(&key, QIODevice::WriteOnly);
    stream << symbol;
    lastStyle = symbol;
    lastKey = key;
    return key;
}

SymbolImage SymbolStampCache::pointImage(
    const QVariantMap &symbol, const QPointF &point, const QRectF &clip, double pixelRatio, bool highlight)
{
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()) || !std::isfinite(pixelRatio) || pixelRatio <= 0)
        return {};
    // The point in quarter device pixels, split into whole device pixels and
    // the phase within one.
    const double sx = std::round(point.x() * pixelRatio * kPhases) / kPhases;
    const double sy = std::round(point.y() * pixelRatio * kPhases) / kPhases;
    const double wholeX = std::floor(sx);
    const double wholeY = std::floor(sy);
    const QPointF phase(sx - wholeX, sy - wholeY);
    const QPointF shift(wholeX / pixelRatio, wholeY / pixelRatio);

    QByteArray key = styleKey(symbol);
    QDataStream stream(&key, QIODevice::Append);
    stream << pixelRatio << highlight << qint8(phase.x() * kPhases) << qint8(phase.y() * kPhases);

    SymbolImage stamp;
    if (const SymbolImage *kept = stamps.object(key)) {
        stamp = *kept;
        ++m_hits;
    } else {
        // Drawn at the phase near the origin, with nothing cut.
        const QPointF at = phase / pixelRatio;
        const double reach = symbolPixelExtent(symbol) + 8.0;
        stamp = renderSymbolImageForPoints(
            symbol, { at }, QRectF(at - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)), pixelRatio, highlight);
        ++m_misses;
        if (!stamp.image.isNull())
            stamps.insert(key, new SymbolImage(stamp), qMax<qsizetype>(1, stamp.image.sizeInBytes()));
    }
    if (stamp.image.isNull())
        return {};
    stamp.topLeft += shift;
    if (!clip.contains(stamp.rect()))
        return renderSymbolImageForPoints(symbol, { point }, clip, pixelRatio, highlight);
    return stamp;
}

void SymbolStampCache::clear()
{
    stamps.clear();
    lastStyle.clear();
    lastKey.clear();
}

} // namespace tessary::spatial
