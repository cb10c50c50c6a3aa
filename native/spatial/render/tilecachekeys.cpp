#include "spatial/render/tilecachekeys.h"

#include "spatial/core/compactjson.h"
#include "spatial/core/spatialsource.h"
#include "spatial/core/sourcetilerecords.h"

#include <QDataStream>
#include <QIODevice>

namespace tessary::spatial {

QString requestCacheKey(const SourceTileRequest &request)
{
    if (!request.nodes.isEmpty()) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << request.crs << qint8(request.allowApproximate ? 1 : 0) << request.layerKey
               << qint64(request.displayThreshold);
        for (const SpatialNode &node : request.nodes)
            stream << node.id << (node.source ? node.source->key : QString()) << node.style
                   << qint64(node.edits ? node.edits->generation : 0);
        return QStringLiteral("composite-v3-threshold/") + sha256Hex(bytes);
    }
    const qint64 generation = hasPendingEdits(request.edits) ? request.edits.generation : 0;
    // A QVariantMap iterates its keys in ascending order, so the JSON text of
    // equal styles is the same byte for byte.
    return QStringLiteral("symbols-v6-threshold/%1/%2/%3/%4/%5/%6/%7")
        .arg(QString::number(request.displayThreshold), request.source ? request.source->key : QString(), request.crs,
            request.allowApproximate ? QStringLiteral("1") : QStringLiteral("0"),
            sha256Hex(compactJson(request.style)), generation != 0 ? request.layerKey : QString(),
            QString::number(generation));
}

QString tileCacheKey(const SourceTileRequest &request)
{
    QString key = request.cacheKey.isEmpty() ? requestCacheKey(request) : request.cacheKey;
    key += u'/' + QString::number(request.z) + u'/' + QString::number(request.x) + u'/' + QString::number(request.y);
    if (request.viewZoom >= 0)
        key += QStringLiteral("/screen-v1/") + QString::asprintf("%.17g", request.viewZoom);
    return key;
}

} // namespace tessary::spatial
