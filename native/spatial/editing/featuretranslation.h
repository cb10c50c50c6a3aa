#pragma once

#include "spatial/core/spatialnode.h"
#include "spatial/editing/editingthreadpools.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <memory>

// The background move of features by an offset in the world plane of a
// display projection. The worker moves copies only and answers the moved
// nodes with new pending edits for the source-backed layers they belong to;
// the document commits them in one command.
namespace tessary::spatial {

class SourceEdits;
class SourceGeometry;
class SourceTaskControl;

class NodeTable;

// What a move wrote into the node table, kept small: an undone move step
// holds this instead of the whole moved table, and `applyTranslationRedo`
// on the table the move started from gives the moved table again.
struct TranslationRedo
{
    struct Feature
    {
        QString id;
        // The construction the move rebuilt; empty for plain features.
        QVariantMap construction;
        // The feature's row key after the move (a feature added to a
        // source-backed layer gets its negated creation number).
        qint64 sourceRow = 0;
        // Its moved parts: the `partCount` entries of `partEnds` from
        // `firstPart`, each the end of a part's run in `points`.
        qint32 firstPart = 0;
        qint32 partCount = 0;
    };
    QList<Feature> features;
    QList<qint32> partEnds;
    QList<QPointF> points;
    // The generation the move gave the pending edits of each source-backed
    // layer with moved features.
    QHash<QString, qint64> layerGenerations;
};

// What a move replaced, kept as small as its redo form: a committed move
// step holds this instead of the table the move started from, and
// `applyTranslationUndo` on the moved table gives that table again, node for
// node and edit for edit.
struct TranslationUndo
{
    // What the move's key held in the layer's pending edits before the move.
    static constexpr qint32 NoEntry = -1;
    static constexpr qint32 SameAsFeature = -2;

    struct Feature
    {
        QString id;
        QVariantMap construction;
        qint64 sourceRow = 0;
        // The feature's parts before the move: the next `partCount` entries
        // of `partEnds`, after those of the features before it.
        qint32 partCount = 0;
        // NoEntry, SameAsFeature (the feature as it stood), or an index into
        // `entries`.
        qint32 entry = NoEntry;
    };
    QList<Feature> features;
    QList<qint32> partEnds;
    QList<QPointF> points;
    // The few things its parts do not give back, by index into `features`:
    // bounds that are not the parts' own, source geometry that differs from
    // what the parts make, and edit entries that differ from their feature.
    QHash<qint32, QRectF> bounds;
    QHash<qint32, std::shared_ptr<const SourceGeometry>> sourceGeometries;
    QList<SpatialNode> entries;
    // The generation of each changed layer's pending edits before the move;
    // -1 for a layer that had none.
    QHash<QString, qint64> layerGenerations;
};

struct TranslationResult
{
    // The moved feature nodes, in the order they were given.
    QList<SpatialNode> features;
    // New pending edits of each source-backed layer with moved features.
    QHash<QString, std::shared_ptr<const SourceEdits>> sourceEdits;
    // Per such layer: the degrees rectangle over the moved features before
    // and after the move.
    QHash<QString, QRectF> dirtyBounds;
    // Empty on success, else "canceled", "invalid_geometry", a projection's
    // or a constructed line's code.
    QString error;
    double milliseconds = 0.0;
    // The same move in small form, for the undo history, and what it
    // replaced in small form.
    std::shared_ptr<const TranslationRedo> redo;
    std::shared_ptr<const TranslationUndo> undo;
};

// Moves every vertex of `features` through the world coordinates of the
// projection `crs` by `offset`: constructed lines are rebuilt from their
// moved controls, all parts of a multi-part source feature move, and
// features of the `sourceLayers` are written into new copies of those
// layers' pending edits (a feature added to such a layer under its negated
// creation number). Tests the control's cancel flag before every point. Any
// error ends the job with no features. Thread-safe; runs on any thread.
TranslationResult translateFeatures(QList<SpatialNode> features, const QList<SpatialNode> &sourceLayers,
    const QPointF &offset, const QString &crs, bool allowApproximate,
    const std::shared_ptr<SourceTaskControl> &control);

// Whether the move can take `node`: a feature with points and, for a source
// feature, an edited part its source geometry has.
bool isMovableFeature(const SpatialNode &node);

// Writes `redo` into `table`, which holds the nodes the move started from:
// the moved features as the move made them and the layers' pending edits
// with them. False, with `table` partly written, when a moved feature or its
// layer is missing.
bool applyTranslationRedo(const TranslationRedo &redo, NodeTable &table);

// Writes `undo` into `table`, which holds the nodes as the move left them:
// the moved features and the layers' pending edits as they were before the
// move. False, with `table` partly written, when a feature or its layer is
// missing or does not have the parts the move gave it.
bool applyTranslationUndo(const TranslationUndo &undo, NodeTable &table);

} // namespace tessary::spatial
