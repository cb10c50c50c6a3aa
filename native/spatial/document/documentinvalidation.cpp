// After a command: the pending edits of every vector source-backed layer are
// brought in line with the feature nodes the document holds for it, by
// comparison with the last recorded copy of each feature, and the scenes are
// told which layers and which areas to redraw. The readers of source data
// (tiles, labels, picks, pages) see the user's edits only through these
// pending edits.

#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/featureappearance.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"

#include <algorithm>
#include <limits>

namespace tessary::spatial {

namespace {

// More dirty rectangles than this per layer are merged into the last one, so
// that a large edit cannot flood the scenes.
constexpr qsizetype maxDirtyRectangles = 128;

bool skipsInvalidation(const QString &name)
{
    for (const char *prefix : { "spatial.feature.translate", "spatial.history.", "spatial.project.", "spatial.source.",
             "spatial.tree.", "spatial.selection.region" }) {
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    return name == QLatin1String("spatial.node.select") || name == QLatin1String("spatial.tool.choose")
        || name == QLatin1String("spatial.selection.set");
}

// Commands that change how source-backed layers draw without touching their
// features.
bool redrawsSourceData(const QString &name)
{
    return name == QLatin1String("spatial.node.setVisible") || name == QLatin1String("spatial.node.style")
        || name == QLatin1String("spatial.features.style") || name == QLatin1String("spatial.group.delete")
        || name.startsWith(QLatin1String("spatial.layer."));
}

// Null and empty rectangles count like any other: the union is taken edge by
// edge instead of with QRectF::united, which passes over null ones.
void addDirtyRectangle(QList<QRectF> &dirty, const QRectF &rect)
{
    if (dirty.size() < maxDirtyRectangles) {
        dirty.append(rect);
        return;
    }
    QRectF &last = dirty.last();
    const qreal left = std::min(last.left(), rect.left());
    const qreal top = std::min(last.top(), rect.top());
    const qreal right = std::max(last.right(), rect.right());
    const qreal bottom = std::max(last.bottom(), rect.bottom());
    last = QRectF(QPointF(left, top), QPointF(right, bottom));
}

// The rectangle around every point of every part; the zero rectangle at the
// origin when there is no point.
QRectF geometryBounds(const SourceGeometry &geometry)
{
    qreal left = std::numeric_limits<qreal>::infinity();
    qreal top = left;
    qreal right = -left;
    qreal bottom = -left;
    bool any = false;
    for (const QList<QPointF> &part : geometry.parts) {
        for (const QPointF &point : part) {
            left = std::min(left, point.x());
            right = std::max(right, point.x());
            top = std::min(top, point.y());
            bottom = std::max(bottom, point.y());
            any = true;
        }
    }
    return any ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF(0, 0, 0, 0);
}

} // namespace

void SpatialDocument::invalidateAfterCommand(const QString &name)
{
    if (!sourceState || skipsInvalidation(name))
        return;

    // A shared copy: a slot of the signals below that changed or replaced the
    // source state would otherwise move the nodes pointed at here.
    const QHash<QString, SpatialNode> adopted = sourceState->adoptedFeatures;

    // Adopted features that the command removed from the document, by layer.
    QHash<QString, QList<const SpatialNode *>> removedByLayer;
    for (auto it = adopted.cbegin(); it != adopted.cend(); ++it) {
        if (!nodes.contains(it.key()))
            removedByLayer[it.value().parentId].append(&it.value());
    }

    bool anyLayerChanged = false;
    for (const SpatialNode &layerCopy : sourceLayerNodes(false)) {
        const QString &layerId = layerCopy.id;
        SourceEdits edits;
        if (layerCopy.edits)
            edits = *layerCopy.edits; // shares its maps until written
        bool changed = false;
        QList<QRectF> dirty;

        for (const SpatialNode *gone : removedByLayer.value(layerId)) {
            const qint64 row = gone->sourceRow;
            if (edits.removed.contains(row))
                continue;
            const auto stored = std::as_const(edits.changes).constFind(row);
            addDirtyRectangle(dirty, stored != edits.changes.cend() ? stored->bounds : gone->bounds);
            edits.removed.insert(row);
            edits.changes.remove(row);
            changed = true;
        }

        // The layer's own node holds the child list (the copies above have
        // none); take it by value, since writes to the features may move the
        // layer node.
        const QStringList children = lookupNode(layerId) ? lookupNode(layerId)->children : QStringList();
        for (const QString &childId : children) {
            const SpatialNode *feature = lookupNode(childId);
            if (!feature)
                continue;
            const auto adoptedIt = adopted.constFind(childId);
            const SpatialNode *original = adoptedIt != adopted.cend() ? &adoptedIt.value() : nullptr;
            // A feature made in the document is keyed by the negative of its
            // creation number; written only when it differs, so unchanged
            // features never detach their part of the node table.
            if (!original && feature->sourceRow != -feature->creationId) {
                editableNode(childId)->sourceRow = -feature->creationId;
                feature = lookupNode(childId);
            }
            const auto storedIt = std::as_const(edits.changes).constFind(feature->sourceRow);
            const SpatialNode *stored = storedIt != edits.changes.cend() ? &storedIt.value() : nullptr;
            if (stored ? sameFeatureAppearance(*feature, *stored)
                       : original && sameFeatureAppearance(*feature, *original))
                continue;

            if (feature->geometry) {
                SpatialNode *writable = editableNode(childId);
                writable->bounds = geometryBounds(nodeGeometry(*writable, false));
                gridIndex.insert(
                    childId, writable->bounds, writable->sourceRow != 0 && writable->construction.isEmpty());
                feature = writable;
            }
            const SpatialNode *previous = stored ? stored : original;
            if (!previous || !sameFeatureDrawing(*previous, *feature)) {
                if (previous)
                    addDirtyRectangle(dirty, previous->bounds);
                addDirtyRectangle(dirty, feature->bounds);
            }
            edits.changes.insert(feature->sourceRow, *feature);
            changed = true;
        }

        // Features made in the document and deleted since leave no trace;
        // their rows never reached the source.
        // Looked for without writing, so that the map is copied only when an
        // entry really goes.
        QList<qint64> orphans;
        for (auto it = edits.changes.cbegin(); it != edits.changes.cend() && it.key() < 0; ++it) {
            if (!nodes.contains(it.value().id)) {
                addDirtyRectangle(dirty, it.value().bounds);
                orphans.append(it.key());
            }
        }
        for (const qint64 row : std::as_const(orphans))
            edits.changes.remove(row);
        changed = changed || !orphans.isEmpty();

        if (!changed)
            continue;
        ++edits.generation;
        const qint64 generation = edits.generation;
        // A published edit set is never modified: workers may hold it.
        if (SpatialNode *layer = editableNode(layerId))
            layer->edits = std::make_shared<const SourceEdits>(std::move(edits));
        anyLayerChanged = true;
        emit sourceFeaturesChanged(layerId, qulonglong(generation), dirty);
    }

    if (anyLayerChanged || redrawsSourceData(name))
        emit sourceDataChanged();
}

} // namespace tessary::spatial
