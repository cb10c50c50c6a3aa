#include "spatial/core/sourcetilerecords.h"

#include "spatial/core/spatialsource.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <cmath>

namespace tessary::spatial {

QRectF SourceTileRequest::worldRect() const
{
    const double size = std::ldexp(1.0, -z);
    return QRectF(x * size, y * size, size, size);
}

double SourceTileRequest::symbolScale() const
{
    return viewZoom < 0 ? 1.0 : std::exp2(z - viewZoom);
}

bool hasPendingEdits(const SourceEdits &edits)
{
    return edits.generation != 0 && (!edits.changes.isEmpty() || !edits.removed.isEmpty());
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString SourceLabelRequest::styleKey() const
{
    if (!key.isEmpty())
        return key;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << crs << qint8(allowApproximate ? 1 : 0) << devicePixelRatio;
    for (const SpatialNode &node : nodes) {
        stream << node.id << (node.source ? node.source->key : QString()) << qint64(node.sourceFirstId) << node.labels
               << qint64(node.edits ? node.edits->generation : 0);
    }
    return sha256Hex(bytes);
}

QString SourceLabelRequest::jobKey() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << styleKey() << worldRect << pixelsPerWorld << qint8(atMaximumZoom ? 1 : 0) << scaleDenominator;
    return sha256Hex(bytes);
}

} // namespace tessary::spatial
