#include "spatial/core/spatialnode.h"

#include "maps/crs/displayprojection.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialsource.h"

#include <QVarLengthArray>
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

namespace {

qint64 mapBytes(const QVariantMap &map)
{
    qint64 bytes = variantBaseBytes;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        bytes += variantBytes(it.value()) + textBytes(it.key()) + mapEntryBytes;
    return bytes;
}

qint64 listBytes(const QVariantList &list)
{
    qint64 bytes = variantBaseBytes;
    for (const QVariant &item : list)
        bytes += variantBytes(item);
    return bytes;
}

// The point buffers already charged in one estimate. A feature holds one or
// a few, so they are kept in a short inline list; only a layer with many
// pending features spills into a hash. The move's start estimates 100,000
// features at a time on the GUI thread, where a hash per node cost a third of
// it.
class ChargedBuffers
{
public:
    explicit ChargedBuffers(QSet<const void *> *outside = nullptr)
        : outside(outside)
    {
    }

    // Whether `buffer` is charged for the first time; it counts as charged
    // afterwards.
    bool charge(const void *buffer)
    {
        if (outside) {
            if (outside->contains(buffer))
                return false;
            outside->insert(buffer);
            return true;
        }
        if (std::find(few.cbegin(), few.cend(), buffer) != few.cend())
            return false;
        if (few.size() < inlineCount) {
            few.append(buffer);
            return true;
        }
        spilled.reserve(4 * inlineCount);
        for (const void *charged : std::as_const(few))
            spilled.insert(charged);
        few.clear();
        outside = &spilled;
        return charge(buffer);
    }

private:
    static constexpr qsizetype inlineCount = 16;
    QSet<const void *> *outside = nullptr;
    QVarLengthArray<const void *, inlineCount> few;
    QSet<const void *> spilled;
};

qint64 bufferBytes(const QList<QPointF> &points, ChargedBuffers &buffers)
{
    return buffers.charge(points.constData()) ? pointBytes * points.size() : 0;
}

qint64 nodeBytes(const SpatialNode &node, bool withEdits, ChargedBuffers &buffers)
{
    qint64 bytes
        = nodeBaseBytes + textBytes(node.id) + textBytes(node.parentId) + textBytes(node.name) + textBytes(node.text);
    for (const QString &child : node.children)
        bytes += textBytes(child) + childIdBytes;
    if (node.geometry)
        bytes += pointListBytes + bufferBytes(*node.geometry, buffers);
    if (node.sourceGeometry) {
        for (const QList<QPointF> &part : node.sourceGeometry->parts)
            bytes += pointListBytes + bufferBytes(part, buffers);
    }
    bytes += mapBytes(node.construction) + mapBytes(node.attributes) + mapBytes(node.style) + mapBytes(node.labels)
        + mapBytes(node.fields) + listBytes(node.businessTables);
    for (const QVariantList &records : node.businessRecords)
        bytes += listBytes(records);
    if (node.source)
        bytes += sourceBytes + listBytes(node.source->fields);
    if (withEdits && node.edits) {
        bytes += removedRowBytes * node.edits->removed.size();
        for (const SpatialNode &changed : node.edits->changes)
            bytes += changedRowBytes + nodeBytes(changed, false, buffers);
    }
    return bytes;
}

} // namespace

qint64 variantBytes(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap:
        return mapBytes(*static_cast<const QVariantMap *>(value.constData()));
    case QMetaType::QVariantList:
        return listBytes(*static_cast<const QVariantList *>(value.constData()));
    case QMetaType::QStringList: {
        qint64 bytes = variantBaseBytes;
        for (const QString &item : *static_cast<const QStringList *>(value.constData()))
            bytes += textBytes(item) + stringListItemBytes;
        return bytes;
    }
    case QMetaType::QString:
        return variantBaseBytes + textBytes(*static_cast<const QString *>(value.constData()));
    case QMetaType::QByteArray:
        return variantBaseBytes + static_cast<const QByteArray *>(value.constData())->size();
    default:
        return variantBaseBytes;
    }
}

qint64 sharedBufferBytes(const QList<QPointF> &points, QSet<const void *> &countedBuffers)
{
    ChargedBuffers buffers(&countedBuffers);
    return bufferBytes(points, buffers);
}

qint64 estimateNodeBytes(const SpatialNode &node, bool withEdits, QSet<const void *> &countedBuffers)
{
    ChargedBuffers buffers(&countedBuffers);
    return nodeBytes(node, withEdits, buffers);
}

qint64 SpatialNode::residentBytes() const
{
    ChargedBuffers buffers;
    return nodeBytes(*this, true, buffers);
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
