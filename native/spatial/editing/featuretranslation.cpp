#include "spatial/editing/featuretranslation.h"

#include "maps/crs/displayprojection.h"
#include "spatial/core/nodetable.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/geometry/constructedline.h"
#include "spatial/geometry/coordinatelist.h"

#include <QElapsedTimer>
#include <cmath>

namespace tessary::spatial {

namespace {

// Thrown inside the worker to end it with a code.
struct TranslationFailure
{
    QString code;
};

class PointMover
{
public:
    PointMover(const DisplayProjection &projection, const QPointF &offset, const SourceTaskControl *control)
        : m_projection(projection)
        , m_offset(offset)
        , m_control(control)
    {
    }

    QPointF move(const QPointF &point) const
    {
        if (m_control && m_control->canceled.load(std::memory_order_relaxed))
            throw TranslationFailure { QStringLiteral("canceled") };
        const QPointF moved = m_projection.fromWorld(m_projection.toWorld(point) + m_offset);
        if (!std::isfinite(moved.x()) || !std::isfinite(moved.y()))
            throw TranslationFailure { QStringLiteral("invalid_geometry") };
        return moved;
    }

    void move(QList<QPointF> &points) const
    {
        for (QPointF &point : points)
            point = move(point);
    }

private:
    const DisplayProjection &m_projection;
    QPointF m_offset;
    const SourceTaskControl *m_control;
};

QRectF spanning(const QRectF &a, const QRectF &b)
{
    return QRectF(QPointF(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
        QPointF(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

// Installs the moved parts: the bounds over them, the edited part as the
// node's geometry and, for a source feature, the whole source geometry. The
// move and its redo both end here, so that a redo writes what the move wrote.
void installMovedParts(SpatialNode &node, SourceGeometry geometry)
{
    QRectF bounds;
    bool any = false;
    for (const QList<QPointF> &part : std::as_const(geometry.parts)) {
        if (part.isEmpty())
            continue;
        const QRectF partBounds = pointBounds(part);
        bounds = any ? spanning(bounds, partBounds) : partBounds;
        any = true;
    }
    if (any)
        node.bounds = bounds;
    if (!geometry.parts.isEmpty()) {
        const qsizetype index = std::clamp<qsizetype>(node.sourcePart, 0, geometry.parts.size() - 1);
        if (!geometry.parts.at(index).isEmpty())
            node.geometry = std::make_shared<const QList<QPointF>>(geometry.parts.at(index));
        if (node.sourceGeometry)
            node.sourceGeometry = std::make_shared<const SourceGeometry>(std::move(geometry));
    }
}

// Moves the node and appends its moved parts to `redo`.
void moveFeature(SpatialNode &node, const PointMover &mover, TranslationRedo &redo)
{
    if (!node.construction.isEmpty()) {
        QList<QPointF> controls = nodeControlPoints(node);
        mover.move(controls);
        QList<QPointF> points;
        QVariantMap construction;
        QString error;
        if (!constructLine(node.construction.value(QStringLiteral("tool")).toString(), controls,
                constructionOptions(node.construction), points, construction, error, 0.1))
            throw TranslationFailure { error };
        node.geometry = std::make_shared<const QList<QPointF>>(std::move(points));
        node.construction = construction;
    }
    SourceGeometry geometry = nodeGeometry(node, false);
    if (node.construction.isEmpty()) {
        for (QList<QPointF> &part : geometry.parts)
            mover.move(part);
    }
    TranslationRedo::Feature record;
    record.id = node.id;
    record.construction = node.construction;
    record.firstPart = qint32(redo.partEnds.size());
    record.partCount = qint32(geometry.parts.size());
    for (const QList<QPointF> &part : std::as_const(geometry.parts)) {
        redo.points.append(part);
        redo.partEnds.append(qint32(redo.points.size()));
    }
    redo.features.append(std::move(record));
    installMovedParts(node, std::move(geometry));
}

} // namespace

TranslationResult translateFeatures(QList<SpatialNode> features, const QList<SpatialNode> &sourceLayers,
    const QPointF &offset, const QString &crs, bool allowApproximate, const std::shared_ptr<SourceTaskControl> &control)
{
    QElapsedTimer timer;
    timer.start();
    TranslationResult result;
    try {
        DisplayProjection projection;
        QString error;
        if (!projection.setCrs(crs, allowApproximate, &error))
            throw TranslationFailure { error };
        const PointMover mover(projection, offset, control.get());

        QHash<QString, SourceEdits> working;
        for (const SpatialNode &layer : sourceLayers)
            working.insert(layer.id, layer.edits ? *layer.edits : SourceEdits());

        auto redo = std::make_shared<TranslationRedo>();
        redo->features.reserve(features.size());
        for (SpatialNode &node : features) {
            const QRectF oldBounds = node.bounds;
            moveFeature(node, mover, *redo);
            auto edits = working.find(node.parentId);
            if (edits == working.end()) {
                redo->features.last().sourceRow = node.sourceRow;
                continue;
            }
            qint64 key = node.sourceRow;
            if (key == 0) {
                key = -node.creationId;
                node.sourceRow = key;
            }
            redo->features.last().sourceRow = key;
            edits->changes.insert(key, node);
            const QRectF moved = spanning(oldBounds, node.bounds);
            const auto dirty = result.dirtyBounds.constFind(node.parentId);
            result.dirtyBounds.insert(
                node.parentId, dirty == result.dirtyBounds.cend() ? moved : spanning(*dirty, moved));
        }
        for (auto dirty = result.dirtyBounds.cbegin(); dirty != result.dirtyBounds.cend(); ++dirty) {
            SourceEdits edits = working.value(dirty.key());
            ++edits.generation;
            redo->layerGenerations.insert(dirty.key(), edits.generation);
            result.sourceEdits.insert(dirty.key(), std::make_shared<const SourceEdits>(std::move(edits)));
        }
        result.features = std::move(features);
        result.redo = std::move(redo);
    } catch (const TranslationFailure &failure) {
        result = TranslationResult();
        result.error = failure.code;
    }
    result.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    return result;
}

bool isMovableFeature(const SpatialNode &node)
{
    return node.kind == SpatialNode::Feature && node.geometry && !node.geometry->isEmpty()
        && (!node.sourceGeometry || (node.sourcePart >= 0 && node.sourcePart < node.sourceGeometry->parts.size()));
}

bool applyTranslationRedo(const TranslationRedo &redo, NodeTable &table)
{
    // As the move did: each feature written, then each layer's edits with the
    // moved features of that layer under their row keys.
    QHash<QString, SourceEdits> working;
    for (auto generation = redo.layerGenerations.cbegin(); generation != redo.layerGenerations.cend(); ++generation) {
        const auto layer = table.constFind(generation.key());
        if (layer == table.cend())
            return false;
        working.insert(generation.key(), layer->edits ? *layer->edits : SourceEdits());
    }
    for (const TranslationRedo::Feature &record : redo.features) {
        const auto found = table.find(record.id);
        if (found == table.end())
            return false;
        SpatialNode &node = *found;
        node.construction = record.construction;
        SourceGeometry geometry = nodeGeometry(node, false);
        if (geometry.parts.size() != record.partCount)
            return false;
        qint32 start = record.firstPart > 0 ? redo.partEnds.at(record.firstPart - 1) : 0;
        for (qint32 part = 0; part < record.partCount; ++part) {
            const qint32 end = redo.partEnds.at(record.firstPart + part);
            geometry.parts[part] = redo.points.mid(start, end - start);
            start = end;
        }
        installMovedParts(node, std::move(geometry));
        node.sourceRow = record.sourceRow;
        if (const auto edits = working.find(node.parentId); edits != working.end())
            edits->changes.insert(node.sourceRow, node);
    }
    for (auto edits = working.begin(); edits != working.end(); ++edits) {
        edits->generation = redo.layerGenerations.value(edits.key());
        table.find(edits.key())->edits = std::make_shared<const SourceEdits>(std::move(*edits));
    }
    return true;
}

} // namespace tessary::spatial
