/*
 * Turns stored row columns into search text, attribute maps, boxes and displayed ids, and converts
 * boxes back to world coordinates. The functions do not call one another; only
 * convertWorldToDegrees() changes its argument.
 */
#include "spatial/query/sourcerowvalues.h"

#include "common/vectorupperstate.h"
#include "maps/crs/displayprojection.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/query/attributeblobreader_p.h"

namespace tessary::spatial {

QString sourceSearchText(const QVariantMap &attributes)
{
    QString search;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        // An empty value still gets its separator: "a", "" and "b" give two in a row.
        if (it != attributes.cbegin())
            search += QChar(0x1F);
        search += it.value().toString();
    }
    return search;
}

QVariantMap decodeAttributeBlob(const QByteArray &blob, QStringView keyPrefix)
{
    // Every row of a walk comes through here: the plain types are read
    // straight from the bytes, without a stream and its buffer device.
    QVariantMap attributes;
    if (readAttributeMap(blob.constData(), blob.size(), attributes, keyPrefix))
        return attributes;
    // The fallback replaces the whole map, so nothing from a failed fast read remains.
    attributes = decodeSourceValue(blob).toMap();
    if (keyPrefix.isEmpty())
        return attributes;
    QVariantMap prefixed;
    // A common prefix leaves the key order unchanged, so the end is the right insertion hint for
    // each key.
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        prefixed.insert(prefixed.cend(), keyPrefix.toString() + it.key(), it.value());
    return prefixed;
}

QRectF worldBoxToDegrees(double minx, double maxx, double miny, double maxy)
{
    // Should the conversion reverse an axis, normalized() swaps the edges so that width and height
    // stay non-negative.
    return QRectF(worldToLonLat(QPointF(minx, miny)), worldToLonLat(QPointF(maxx, maxy))).normalized();
}

QRectF degreesToWorldBox(const QRectF &bounds)
{
    return QRectF(lonLatToWorld(bounds.topLeft()), lonLatToWorld(bounds.bottomRight())).normalized();
}

void convertWorldToDegrees(SourceGeometry &geometry)
{
    clearUpperVectorState();
    // Points are overwritten in place, so a second call would convert degrees again.
    for (QList<QPointF> &part : geometry.parts) {
        for (QPointF &point : part)
            point = worldToLonLat(point);
    }
}

qint64 displayedRowId(qint64 row, qint64 firstId)
{
    // With firstId 100, row 5 shows as 104, while added row -3 shows as 3, without the offset.
    return row > 0 ? row + firstId - 1 : -row;
}

} // namespace tessary::spatial
