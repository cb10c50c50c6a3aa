// Undo and redo: a linear history of whole-document snapshots around the
// map's editing commands, and the edit state that tells the interface what
// undo, redo and the clipboard commands can do now.
//
// A snapshot is a shared copy of the node table, so taking, keeping and
// restoring one copies no node; the table shares its unchanged parts with
// every snapshot, and only the parts a command wrote exist twice. Pending
// source edits and sources live in the layer nodes and travel with the
// snapshot; the source state and its jobs do not and are renewed after a
// restore.

#include "common/freedmemory.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/historycommands.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/document/translationstate.h"
#include "spatial/editing/featuretranslation.h"

#include <algorithm>

namespace tessary::spatial {

namespace {

constexpr qsizetype maxHistoryEntries = 64;

// Above this many ids a replaced selection set is freed on a pool thread.
constexpr qsizetype backgroundDisposalThreshold = 256;

// Where the grid index files a feature, or nothing for a node it leaves out.
struct GridPlace
{
    bool indexed = false;
    QRectF bounds;
    bool secondary = false;

    explicit GridPlace(const SpatialNode *node)
    {
        if (!node || node->kind != SpatialNode::Feature || !node->geometry)
            return;
        indexed = true;
        bounds = node->bounds;
        secondary = node->sourceRow != 0 && node->construction.isEmpty();
    }
    bool operator==(const GridPlace &other) const
    {
        return indexed == other.indexed && (!indexed || (bounds == other.bounds && secondary == other.secondary));
    }
};

} // namespace

SpatialDocument::EditSnapshot SpatialDocument::takeEditSnapshot() const
{
    return { nodes, selectedNodeId, selectedFeatureList, selectedFeatureSet };
}

void SpatialDocument::recordHistoryEntry(const QString &name, const QVariantMap &arguments, const EditSnapshot &before)
{
    if (isHistoryNeutralCommand(name, arguments))
        return;
    if (!isUndoableCommand(name, arguments)) {
        resetHistory(QString());
        return;
    }
    // Dropped steps may hold the only copies of many written parts of the
    // table (a batch, a move); they are freed off the GUI thread.
    const qsizetype kept = std::min<qsizetype>(historyCursor, history.size());
    if (kept < history.size()) {
        disposeInBackground(history.mid(kept));
        history.erase(history.begin() + kept, history.end());
    }
    HistoryEntry entry;
    entry.before = before;
    entry.after = takeEditSnapshot();
    entry.label = historyLabel(name, arguments);
    // A move committed by swapping its prepared table in is kept in small
    // form: what it wrote, for a redo once it is undone, and what it
    // replaced, which stands in for the replaced table while it is done.
    if (name == QLatin1String("spatial.feature.translate.attach") && translationState && translationState->redo
        && translationState->redoStamp == nodes.contentStamp()) {
        entry.moveRedo = translationState->redo;
        entry.moveUndo = translationState->undo;
    }
    if (translationState) {
        translationState->redo.reset();
        translationState->undo.reset();
    }
    history.append(std::move(entry));
    if (history.size() > maxHistoryEntries) {
        const qsizetype dropped = history.size() - maxHistoryEntries;
        disposeInBackground(history.first(dropped));
        history.remove(0, dropped);
    }
    historyCursor = int(history.size());
    releaseReplacedTable(history.size() - 1);
    historyMessage.clear();
    // No signal here: the groupsChanged after the command brings
    // editStateChanged.
}

void SpatialDocument::releaseReplacedTable(qsizetype index)
{
    HistoryEntry &entry = history[index];
    if (!entry.moveUndo || entry.beforeReleased)
        return;
    // The previous step is done as well, so its `after` is read again only
    // once this step is undone, which rebuilds it.
    if (index > 0) {
        HistoryEntry &previous = history[index - 1];
        if (!previous.afterReleased && previous.after.nodes.isSharedWith(entry.before.nodes)) {
            disposeInBackgroundAndReturnMemory(std::exchange(previous.after.nodes, {}));
            previous.afterReleased = true;
        }
    }
    disposeInBackgroundAndReturnMemory(std::exchange(entry.before.nodes, {}));
    entry.beforeReleased = true;
}

void SpatialDocument::resetHistory(const QString &message)
{
    // The snapshots may hold the only copies of many written parts of the
    // table; they are freed off the GUI thread.
    if (!history.isEmpty())
        disposeInBackground(std::exchange(history, {}));
    historyCursor = 0;
    historyMessage = message;
    emit editStateChanged();
}

bool SpatialDocument::editJobBusy() const
{
    const QString busy = QStringLiteral("busy");
    return sourceJob().value(busy).toBool() || regionSelectionJob().value(busy).toBool()
        || attributeWriteJob().value(busy).toBool() || translationJob().value(busy).toBool();
}

void SpatialDocument::refileChangedFeatures(const NodeTable &target)
{
    // The index matches the current table between commands, so only the
    // features that differ from the target need filing again; parts of the
    // table that both still share are not even visited.
    nodes.visitUnsharedShards(
        target, [this](const QString &id, const SpatialNode *current, const SpatialNode *restored) {
            const GridPlace place(restored);
            if (place == GridPlace(current))
                return;
            if (place.indexed)
                gridIndex.insert(id, place.bounds, place.secondary);
            else
                gridIndex.remove(id);
        });
}

QVariant SpatialDocument::applyHistoryStep(const QString &name, const QVariantMap &, QString &error)
{
    const bool undo = name == QLatin1String("spatial.history.undo");
    if (editJobBusy()) {
        error = QStringLiteral("edit_job_busy");
        return {};
    }
    if (undo && historyCursor <= 0) {
        error = QStringLiteral("nothing_to_undo");
        return {};
    }
    if (!undo && historyCursor >= history.size()) {
        error = QStringLiteral("nothing_to_redo");
        return {};
    }

    const qsizetype index = undo ? historyCursor - 1 : historyCursor;
    HistoryEntry &entry = history[index];
    HistoryEntry *next = index + 1 < history.size() ? &history[index + 1] : nullptr;
    if (undo) {
        if (entry.beforeReleased) {
            NodeTable rebuilt = entry.after.nodes;
            if (!entry.moveUndo || !applyTranslationUndo(*entry.moveUndo, rebuilt)) {
                disposeInBackground(std::move(rebuilt));
                error = QStringLiteral("internal_error");
                return {};
            }
            entry.before.nodes = std::move(rebuilt);
            entry.beforeReleased = false;
            if (index > 0 && history[index - 1].afterReleased) {
                history[index - 1].after.nodes = entry.before.nodes;
                history[index - 1].afterReleased = false;
            }
        }
        restoreEditSnapshot(entry.before);
        // An undone move keeps only its small form; the moved table goes,
        // and so does the next step's copy of it.
        if (entry.moveRedo && !entry.afterReleased) {
            if (next && !next->beforeReleased && next->before.nodes.isSharedWith(entry.after.nodes)) {
                disposeInBackgroundAndReturnMemory(std::exchange(next->before.nodes, {}));
                next->beforeReleased = true;
            }
            disposeInBackgroundAndReturnMemory(std::exchange(entry.after.nodes, {}));
            entry.afterReleased = true;
        }
    } else {
        if (entry.afterReleased) {
            NodeTable rebuilt = entry.before.nodes;
            if (!applyTranslationRedo(*entry.moveRedo, rebuilt)) {
                disposeInBackground(std::move(rebuilt));
                error = QStringLiteral("internal_error");
                return {};
            }
            entry.after.nodes = std::move(rebuilt);
            entry.afterReleased = false;
        }
        restoreEditSnapshot(entry.after);
        if (next && next->beforeReleased) {
            next->before.nodes = entry.after.nodes;
            next->beforeReleased = false;
        }
        // Done again: what it replaced is kept in small form again.
        releaseReplacedTable(index);
    }
    historyCursor += undo ? -1 : 1;
    const QString label = (undo ? history.at(historyCursor) : history.at(historyCursor - 1)).label;
    emit sourceDataChanged();
    emit sourceJobChanged();
    return label;
}

void SpatialDocument::restoreEditSnapshot(const EditSnapshot &target)
{
    const QList<SpatialNode> currentLayers = sourceLayerNodes(false);

    refileChangedFeatures(target.nodes);
    disposeInBackground(std::exchange(nodes, target.nodes));

    for (const SpatialNode &current : currentLayers) {
        const SpatialNode *restored = lookupNode(current.id);
        if (!restored || !restored->source)
            continue;
        SpatialNode *layer = editableNode(current.id);
        // The cache may have moved since the snapshot (a project save copies
        // it into the project file); the same source keeps the place it has
        // now.
        if (current.source && layer->source->key == current.source->key) {
            auto source = std::make_shared<SpatialSource>(*layer->source);
            source->databasePath = current.source->databasePath;
            source->projectTable = current.source->projectTable;
            layer->source = std::move(source);
        }
        // The scenes never see a layer's generation go back.
        auto edits = std::make_shared<SourceEdits>();
        if (layer->edits) {
            edits->changes = layer->edits->changes;
            edits->removed = layer->edits->removed;
        }
        edits->generation
            = std::max(layer->edits ? layer->edits->generation : 0, current.edits ? current.edits->generation : 0) + 1;
        layer->edits = std::move(edits);
    }

    selectedNodeId = target.selectedId;
    selectedFeatureList = target.selectedFeatureIds;
    if (selectedFeatureSet.size() > backgroundDisposalThreshold)
        disposeInBackground(std::exchange(selectedFeatureSet, target.selectedFeatureSet));
    else
        selectedFeatureSet = target.selectedFeatureSet;

    applyToolFallback();
    cancelSourceWork();
}

QVariantMap SpatialDocument::editState() const
{
    if (!onOwnerThread())
        return {};
    const bool editable = projectGate(QStringLiteral("spatial.history.undo")).isEmpty() && !editJobBusy();
    const bool anySelected = !selectedFeatureList.isEmpty();
    const qsizetype entries = history.size();
    return {
        { QStringLiteral("undo"), editable && historyCursor > 0 },
        { QStringLiteral("redo"), editable && historyCursor < entries },
        { QStringLiteral("copy"), editable && anySelected },
        { QStringLiteral("cut"), editable && anySelected },
        { QStringLiteral("delete"), editable && anySelected },
        { QStringLiteral("paste"), editable && canPasteFeatures() },
        { QStringLiteral("undoText"), historyCursor >= 1 ? history.at(historyCursor - 1).label : QString() },
        { QStringLiteral("redoText"), historyCursor < entries ? history.at(historyCursor).label : QString() },
        { QStringLiteral("undoCount"), historyCursor },
        { QStringLiteral("redoCount"), qlonglong(entries - historyCursor) },
        { QStringLiteral("message"), historyMessage },
    };
}

} // namespace tessary::spatial
