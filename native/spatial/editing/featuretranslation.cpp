#include "spatial/editing/featuretranslation.h"

#include "maps/crs/displayprojection.h"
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

void moveFeature(SpatialNode &node, const PointMover &mover)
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

        for (SpatialNode &node : features) {
            const QRectF oldBounds = node.bounds;
            moveFeature(node, mover);
            auto edits = working.find(node.parentId);
            if (edits == working.end())
                continue;
            qint64 key = node.sourceRow;
            if (key == 0) {
                key = -node.creationId;
                node.sourceRow = key;
            }
            edits->changes.insert(key, node);
            const QRectF moved = spanning(oldBounds, node.bounds);
            const auto dirty = result.dirtyBounds.constFind(node.parentId);
            result.dirtyBounds.insert(
                node.parentId, dirty == result.dirtyBounds.cend() ? moved : spanning(*dirty, moved));
        }
        for (auto dirty = result.dirtyBounds.cbegin(); dirty != result.dirtyBounds.cend(); ++dirty) {
            SourceEdits edits = working.value(dirty.key());
            ++edits.generation;
            result.sourceEdits.insert(dirty.key(), std::make_shared<const SourceEdits>(std::move(edits)));
        }
        result.features = std::move(features);
    } catch (const TranslationFailure &failure) {
        result = TranslationResult();
        result.error = failure.code;
    }
    result.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    return result;
}

} // namespace tessary::spatial
