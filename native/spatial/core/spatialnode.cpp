#include "spatial/core/spatialnode.h"

#include "maps/crs/displayprojection.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialsource.h"

#include <algorithm>

namespace tessary::spatial {

namespace {

// Fixed charges of the estimate; they fix the number the move job publishes.
constexpr qint64 nodeBaseBytes = 472;
constexpr qint64 variantBaseBytes = 64;
constexpr qint64 mapEntryBytes = 64;
constexpr qint64 stringListItemBytes = 32;
constexpr qint64 childIdBytes = 32;
constexpr qint64 pointListBytes = 32;
constexpr qint64 pointBytes = 16;
constexpr qint64 sourceBytes = 320;
constexpr qint64 removedRowBytes = 48;
constexpr qint64 changedRowBytes = 64;

qint64 textBytes(const QString &text)
{
    return 2 * qint64(text.size());
}

} // namespace

qint64 variantBytes(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
        qint64 bytes = variantBaseBytes;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            bytes += variantBytes(it.value()) + textBytes(it.key()) + mapEntryBytes;
        return bytes;
    }
    case QMetaType::QVariantList: {
        qint64 bytes = variantBaseBytes;
        const QVariantList list = value.toList();
        for (const QVariant &item : list)
            bytes += variantBytes(item);
        return bytes;
    }
    case QMetaType::QStringList: {
        qint64 bytes = variantBaseBytes;
        const QStringList list = value.toStringList();
        for (const QString &item : list)
            bytes += textBytes(item) + stringListItemBytes;
        return bytes;
    }
    case QMetaType::QString:
        return variantBaseBytes + textBytes(value.toString());
    case QMetaType::QByteArray:
        return variantBaseBytes + value.toByteArray().size();
    default:
        return variantBaseBytes;
    }
}

qint64 sharedBufferBytes(const QList<QPointF> &points, QSet<const void *> &countedBuffers)
{
    const void *buffer = points.constData();
    if (countedBuffers.contains(buffer))
        return 0;
    countedBuffers.insert(buffer);
    return pointBytes * points.size();
}

qint64 estimateNodeBytes(const SpatialNode &node, bool withEdits, QSet<const void *> &countedBuffers)
{
    qint64 bytes
        = nodeBaseBytes + textBytes(node.id) + textBytes(node.parentId) + textBytes(node.name) + textBytes(node.text);
    for (const QString &child : node.children)
        bytes += textBytes(child) + childIdBytes;
    if (node.geometry)
        bytes += pointListBytes + sharedBufferBytes(*node.geometry, countedBuffers);
    if (node.sourceGeometry) {
        for (const QList<QPointF> &part : node.sourceGeometry->parts)
            bytes += pointListBytes + sharedBufferBytes(part, countedBuffers);
    }
    bytes += variantBytes(node.construction) + variantBytes(node.attributes) + variantBytes(node.style)
        + variantBytes(node.labels) + variantBytes(node.fields) + variantBytes(node.businessTables);
    for (const QVariantList &records : node.businessRecords)
        bytes += variantBytes(records);
    if (node.source)
        bytes += sourceBytes + variantBytes(node.source->fields);
    if (withEdits && node.edits) {
        bytes += removedRowBytes * node.edits->removed.size();
        for (const SpatialNode &changed : node.edits->changes)
            bytes += changedRowBytes + estimateNodeBytes(changed, false, countedBuffers);
    }
    return bytes;
}

qint64 SpatialNode::residentBytes() const
{
    QSet<const void *> countedBuffers;
    return estimateNodeBytes(*this, true, countedBuffers);
}

SourceGeometry nodeGeometry(const SpatialNode &node, bool world)
{
    SourceGeometry result;
    if (node.sourceGeometry)
        result = *node.sourceGeometry;
    if (node.geometry) {
        if (result.parts.isEmpty()) {
            result.parts.append(*node.geometry);
        } else {
            const int last = int(result.parts.size()) - 1;
            result.parts[std::clamp(node.sourcePart, 0, last)] = *node.geometry;
        }
    }
    constexpr int polygonType = 5;
    if (node.geometryType == polygonType && result.polygonStarts.isEmpty())
        result.polygonStarts.append(0);
    if (world) {
        for (QList<QPointF> &part : result.parts) {
            for (QPointF &point : part)
                point = lonLatToWorld(point);
        }
    }
    return result;
}

} // namespace tessary::spatial
