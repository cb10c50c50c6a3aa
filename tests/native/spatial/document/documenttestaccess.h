#pragma once

#include "spatial/aitools/aitoolcatalog.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/documentaitools_p.h"
#include "spatial/document/projectstate.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/document/translationstate.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/schema/attributefieldmigration.h"

#include <functional>
#include <memory>

namespace tessary::spatial {

// Builds document content for tests and benchmarks without the command path,
// and reaches the document's internal operations. Keeps the tree invariants
// (children lists, parent links, grid index, check states) the way the
// commands do.
class SpatialDocumentTestAccess
{
public:
    explicit SpatialDocumentTestAccess(SpatialDocument &document)
        : d(document)
    {
    }

    QString addGroup(const QString &name)
    {
        SpatialNode group;
        group.id = d.nextId(QStringLiteral("group"));
        group.creationId = d.idCounter;
        group.name = name;
        d.nodes.insert(group.id, group);
        d.groupIds.append(group.id);
        return group.id;
    }

    QString addLayer(const QString &groupId, const QString &name, int geometryType)
    {
        SpatialNode layer;
        layer.id = d.nextId(QStringLiteral("layer"));
        layer.creationId = d.idCounter;
        layer.kind = SpatialNode::Layer;
        layer.parentId = groupId;
        layer.name = name;
        layer.geometryType = geometryType;
        d.nodes.insert(layer.id, layer);
        d.editableNode(groupId)->children.append(layer.id);
        d.updateCheckStates(layer.id);
        return layer.id;
    }

    // A source-backed layer whose source has `rowCount` rows; the rows get
    // their block of creation numbers as the loader reserves it.
    QString addSourceLayer(
        const QString &groupId, const QString &name, int geometryType, std::shared_ptr<const SpatialSource> source)
    {
        const QString id = addLayer(groupId, name, geometryType);
        SpatialNode *layer = d.editableNode(id);
        layer->sourceFirstId = d.idCounter + 1;
        d.idCounter += source->count;
        layer->source = std::move(source);
        return id;
    }

    QString addFeature(const QString &layerId, const QString &name, const QList<QPointF> &points, int geometryType = 0)
    {
        SpatialNode feature;
        feature.id = d.nextId(QStringLiteral("feature"));
        feature.creationId = d.idCounter;
        fillFeature(feature, layerId, name, points, geometryType);
        return insertFeature(std::move(feature));
    }

    // The feature that stands for `row` of the layer's source, taken into the
    // document.
    QString addSourceFeature(const QString &layerId, qint64 row, const QList<QPointF> &points)
    {
        const SpatialNode *layer = d.lookupNode(layerId);
        SpatialNode feature;
        feature.id = layerId + QStringLiteral("/source/") + QString::number(row);
        feature.creationId = layer->sourceFirstId + row - 1;
        feature.sourceRow = row;
        fillFeature(feature, layerId, QStringLiteral("行 %1").arg(row), points, 0);
        return insertFeature(std::move(feature));
    }

    // Changes made through the returned node bypass the command path, so the
    // document's search index is dropped as a command's announcement would.
    SpatialNode &node(const QString &id)
    {
        d.featureSearchIndex.valid = false;
        return *d.editableNode(id);
    }

    // Call after changing a node's bounds or construction by hand.
    void reindex(const QString &id)
    {
        const SpatialNode &feature = node(id);
        const SpatialNode *layer = d.lookupNode(feature.parentId);
        d.gridIndex.insert(id, feature.bounds, layer && layer->source && feature.construction.isEmpty());
    }

    void setVisible(const QString &id, bool visible)
    {
        node(id).visible = visible;
        d.updateCheckStates(id);
    }

    void setActiveTool(const QString &tool) { d.activeToolName = tool; }
    void setSelectedId(const QString &id) { d.setSelectedId(id); }
    void selectFeatures(const QStringList &ids, bool includeHidden = false, bool keepLayer = false, bool append = false,
        bool toggle = false)
    {
        d.applyFeatureSelection(ids, includeHidden, keepLayer, append, toggle);
    }
    void removeSelectedFeatures() { d.removeSelectedFeatures(); }
    void updateCheckStates(const QString &id) { d.updateCheckStates(id); }
    QString nextId(const QString &prefix) { return d.nextId(prefix); }
    void setClipboard(const QList<SpatialNode> &features) { d.clipboardFeatures = features; }
    void setRevision(quint64 revision) { d.revisionNumber = revision; }

    // The command path's internals.
    void setExecutor(std::function<QVariant(const QString &, const QVariantMap &, QString &)> executor)
    {
        d.executorOverride = std::move(executor);
    }
    QVariant applyCommand(const QString &name, const QVariantMap &arguments, QString &error)
    {
        return d.applyCommand(name, arguments, error);
    }
    bool commandInProgress() const { return d.commandInProgress; }
    qint64 commandExpectedRevision() const { return d.commandExpectedRevision; }
    // Binds a project record (an empty path is a record with no file yet).
    void setProject(const QString &path, const QString &busyOperation = QString())
    {
        d.projectStateRecord = std::make_shared<SpatialDocument::ProjectState>(d);
        // The binding is the task runner's; this puts it in the state a task
        // would leave it in, without a file.
        auto &binding = const_cast<ProjectBinding &>(d.projectStateRecord->binding());
        binding.path = path;
        binding.busy = !busyOperation.isEmpty();
        binding.operation = busyOperation;
    }
    void setFileOperationCount(int count) { d.fileOperationCount = count; }
    void fillSelectedNodeCache(const QList<SpatialNode> &copies)
    {
        d.selectedNodeCache.nodes = copies;
        d.selectedNodeCache.valid = true;
    }
    bool selectedNodeCacheValid() const { return d.selectedNodeCache.valid; }
    qsizetype selectedNodeCacheSize() const { return d.selectedNodeCache.nodes.size(); }

    SpatialDocument::SourceState &sourceState()
    {
        if (!d.sourceState)
            d.sourceState = std::make_shared<SpatialDocument::SourceState>();
        return *d.sourceState;
    }

    // -- project commands --
    const ProjectBinding &projectBinding() const { return d.projectStateRecord->binding(); }
    void markProjectChanged(const QString &name) { d.markProjectChanged(name); }
    void setLayerClipboard(const QList<SpatialNode> &layers) { d.layerClipboard = layers; }
    qsizetype layerClipboardSize() const { return d.layerClipboard.size(); }
    qint64 clipboardGeneration() const { return d.clipboardRevision; }
    int historyCursor() const { return d.historyCursor; }
    // Node tables the history let go (undone moves keep a small form).
    int releasedHistoryTables() const
    {
        int released = 0;
        for (const auto &entry : d.history)
            released += int(entry.afterReleased) + int(entry.beforeReleased);
        return released;
    }
    // -- end project commands --

    // -- structure, feature creation and geometry updates --
    // Everything a command of these domains may change, as one comparable
    // value: the whole tree with geometry, nodes outside it, the id counter,
    // the selection, the tool, the revision and the grid index.
    QVariantMap stateSnapshot() const
    {
        QStringList nodeIds = d.nodes.keys();
        nodeIds.sort();
        QStringList primary = d.gridIndex.primary.filings.keys();
        primary.sort();
        QStringList secondary = d.gridIndex.secondary.filings.keys();
        secondary.sort();
        QStringList selectedSet(d.selectedFeatureSet.cbegin(), d.selectedFeatureSet.cend());
        selectedSet.sort();
        QVariantMap bounds;
        // Read without writing: a writable walk would detach the whole table.
        for (const SpatialNode &node : std::as_const(d.nodes))
            bounds.insert(node.id, node.bounds);
        return { { QStringLiteral("groups"), d.groups() }, { QStringLiteral("nodeIds"), nodeIds },
            { QStringLiteral("bounds"), bounds }, { QStringLiteral("idCounter"), d.idCounter },
            { QStringLiteral("selectedId"), d.selectedNodeId },
            { QStringLiteral("selectedFeatureIds"), d.selectedFeatureList },
            { QStringLiteral("selectedFeatureSet"), selectedSet },
            { QStringLiteral("activeTool"), d.activeToolName }, { QStringLiteral("revision"), d.revisionNumber },
            { QStringLiteral("primaryGrid"), primary }, { QStringLiteral("secondaryGrid"), secondary } };
    }
    bool inPrimaryGrid(const QString &id) const { return d.gridIndex.primary.contains(id); }
    bool inSecondaryGrid(const QString &id) const { return d.gridIndex.secondary.contains(id); }
    bool inSelectedSet(const QString &id) const { return d.selectedFeatureSet.contains(id); }
    void setCoordinateDisplay(const QString &crs) { d.coordinateDisplayId = crs; }
    // -- end structure, feature creation and geometry updates --

    // -- AI tools --
    // The card summary of a changing tool call with a given plan, trimmed as
    // the card shows it.
    QString toolSummary(const QString &tool, const QVariantMap &arguments, const QVariantMap &plan) const
    {
        SpatialDocument::AiToolCall call;
        call.name = tool;
        call.arguments = arguments;
        call.record = findToolByName(tool).value_or(AiToolRecord());
        return d.changingToolSummary(call, plan).trimmed();
    }
    // A node's name as a data file may bring it, past the commands' checks.
    void setNodeName(const QString &id, const QString &name) { d.editableNode(id)->name = name; }
    // -- end AI tools --

    // -- UI intent and command protocol --
    QVariantMap canonicalArguments(const QString &name, const QVariantMap &arguments) const
    {
        return d.canonicalCommandArguments(name, arguments);
    }
    bool uiCommandPending() const { return d.pendingUiCommand != nullptr; }
    // Every broken promise of the node table, the root group list, the grid
    // index and the selection, one readable line each; empty when they all
    // describe the same tree.
    QStringList treeViolations() const
    {
        QStringList broken;
        const auto note = [&broken](const QString &id, const char *what) {
            broken.append(id + QStringLiteral(": ") + QLatin1String(what));
        };
        QSet<QString> rootSet;
        for (const QString &id : d.groupIds) {
            const SpatialNode *group = d.lookupNode(id);
            if (!group || group->kind != SpatialNode::Group)
                note(id, "root entry is not a group");
            else if (!group->parentId.isEmpty())
                note(id, "root group has a parent");
            if (rootSet.contains(id))
                note(id, "listed twice among the roots");
            rootSet.insert(id);
        }
        QSet<QString> indexed;
        for (const auto *grid : { &d.gridIndex.primary, &d.gridIndex.secondary }) {
            for (auto it = grid->filings.cbegin(); it != grid->filings.cend(); ++it) {
                indexed.insert(it.key());
                const SpatialNode *feature = d.lookupNode(it.key());
                if (!feature || feature->kind != SpatialNode::Feature)
                    note(it.key(), "indexed but not a feature");
                else if (!grid->oversize.contains(it.key()) && it.value().bounds != feature->bounds)
                    note(it.key(), "indexed under bounds that are not its own");
            }
        }
        for (const QString &key : d.nodes.keys()) {
            const SpatialNode &node = *d.lookupNode(key);
            if (key != node.id)
                note(key, "stored under another id");
            for (const QString &childId : node.children) {
                const SpatialNode *child = d.lookupNode(childId);
                if (!child)
                    note(childId, "child without a node");
                else if (child->parentId != node.id)
                    note(childId, "child whose parent link names another node");
            }
            if (node.kind == SpatialNode::Group) {
                if (!rootSet.contains(node.id))
                    note(node.id, "group missing from the roots");
                continue;
            }
            const SpatialNode *parent = d.lookupNode(node.parentId);
            const int expectedParentKind = node.kind == SpatialNode::Layer ? SpatialNode::Group : SpatialNode::Layer;
            if (!parent || parent->kind != expectedParentKind)
                note(node.id, "parent missing or of the wrong kind");
            else if (parent->children.count(node.id) != 1)
                note(node.id, "not listed exactly once by its parent");
            if (node.kind == SpatialNode::Feature && !indexed.contains(node.id))
                note(node.id, "feature missing from the grid index");
        }
        const QSet<QString> listed(d.selectedFeatureList.cbegin(), d.selectedFeatureList.cend());
        if (listed.size() != d.selectedFeatureList.size())
            note(QStringLiteral("selection"), "an id selected twice");
        if (listed != d.selectedFeatureSet)
            note(QStringLiteral("selection"), "list and set differ");
        for (const QString &id : d.selectedFeatureList) {
            const SpatialNode *feature = d.lookupNode(id);
            if (!feature || feature->kind != SpatialNode::Feature)
                note(id, "selected but not a feature");
        }
        if (!d.selectedNodeId.isEmpty() && !d.lookupNode(d.selectedNodeId))
            note(d.selectedNodeId, "selected node does not exist");
        return broken;
    }
    // -- end UI intent and command protocol --

    // -- source jobs and requests --
    bool hasSourceState() const { return bool(d.sourceState); }
    std::shared_ptr<SourceTaskControl> sourceJobControl() const
    {
        return d.sourceState ? d.sourceState->sourceJobControl() : nullptr;
    }
    int requestsInFlight() const { return d.sourceState ? d.sourceState->requestsInFlight : 0; }
    void cancelSourceWork() { d.cancelSourceWork(); }
    void registerSourceLayer(SpatialNode &layer) { d.registerSourceLayer(layer); }
    QVariant startSourceAttributeWrite(
        const QString &layerId, const QString &command, const QVariantMap &arguments, QString &error)
    {
        return d.startSourceAttributeWrite(layerId, command, arguments, error);
    }
    QString adoptSourceFeature(const QString &layerId, const SpatialNode &node, int part, QString &error)
    {
        return d.adoptSourceFeature(layerId, node, part, error);
    }
    // Runs the trim's next step now instead of on its timer.
    void trimSourceNodes() { d.trimSourceNodes(); }
    // Takes a node out of the table and out of its parent's children or the
    // root groups, as a delete would.
    void removeNode(const QString &id)
    {
        const SpatialNode *node = d.lookupNode(id);
        if (!node)
            return;
        if (SpatialNode *parent = d.editableNode(node->parentId))
            parent->children.removeAll(id);
        d.groupIds.removeAll(id);
        d.gridIndex.remove(id);
        d.nodes.remove(id);
    }

    // Keeps every thread of a pool busy until it is opened or destroyed, so
    // that the jobs and requests started meanwhile wait in its queue.
    class PoolGate
    {
    public:
        explicit PoolGate(QThreadPool *pool)
            : m_state(std::make_shared<State>())
        {
            const int threads = pool->maxThreadCount();
            for (int i = 0; i < threads; ++i) {
                pool->start([state = m_state] {
                    ++state->holding;
                    while (!state->open.load())
                        QThread::msleep(2);
                });
            }
            while (m_state->holding.load() < threads)
                QThread::msleep(1);
        }
        ~PoolGate() { open(); }
        PoolGate(const PoolGate &) = delete;
        PoolGate &operator=(const PoolGate &) = delete;
        void open() { m_state->open.store(true); }

    private:
        struct State
        {
            std::atomic<int> holding { 0 };
            std::atomic<bool> open { false };
        };
        std::shared_ptr<State> m_state;
    };
    // -- end source jobs and requests --

    // -- attribute and feature exports --
    // Runs the export's finished handler on the current job with `result` as
    // the writer's answer.
    void finishAttributeExport(const QVariantMap &result)
    {
        d.finishAttributeExport(d.sourceState, d.sourceState->sourceJobControl(), result);
    }
    // -- end attribute and feature exports --

    // -- region selection and schema/style jobs --
    QVariant startSourceFieldMigration(const QString &layerId, const AttributeFieldMigration &migration, QString &error)
    {
        return d.startSourceFieldMigration(layerId, migration, error);
    }
    QVariant startSourceStyle(const QVariantMap &arguments, QString &error)
    {
        return d.startSourceStyle(arguments, error);
    }
    const QHash<QString, SpatialNode> &adoptedFeatures() const { return d.sourceState->adoptedFeatures; }
    void setCutIds(const QSet<QString> &ids) { d.clipboardCutIds = ids; }
    // The selected source features the map draws, as the region commit left
    // them; false when the cache is not current.
    bool selectedSourceFeatures(QList<SpatialNode> &features) const
    {
        features = d.selectedNodeCache.nodes;
        return d.selectedNodeCache.valid;
    }
    bool selectionStatsValid() const { return d.layerSelectionStats.valid; }
    // -- end region selection and schema/style jobs --

    // -- editing, resources, styles and templates --
    void setResourceList(const QString &kind, const QVariantList &list) { d.resources.insert(kind, list); }
    // Every node with the members the editing, resource, style and template
    // commands change, the root groups, the selection, the tool, the
    // coordinate display, the resource lists, the id counter and the revision,
    // as one comparable value.
    QVariantMap editingSnapshot() const
    {
        QVariantMap table;
        for (const SpatialNode &node : std::as_const(d.nodes)) {
            table.insert(node.id,
                QVariantMap { { QStringLiteral("parentId"), node.parentId }, { QStringLiteral("name"), node.name },
                    { QStringLiteral("text"), node.text }, { QStringLiteral("kind"), node.kind },
                    { QStringLiteral("geometryType"), node.geometryType },
                    { QStringLiteral("children"), node.children }, { QStringLiteral("attributes"), node.attributes },
                    { QStringLiteral("fields"), node.fields },
                    { QStringLiteral("businessTables"), node.businessTables },
                    { QStringLiteral("labels"), node.labels }, { QStringLiteral("style"), node.style },
                    { QStringLiteral("inheritStyle"), node.inheritStyle },
                    { QStringLiteral("symbolVisible"), node.symbolVisible },
                    { QStringLiteral("visible"), node.visible }, { QStringLiteral("expanded"), node.expanded },
                    { QStringLiteral("checkState"), node.checkState },
                    { QStringLiteral("creationId"), node.creationId } });
        }
        QVariantMap resourceLists;
        for (auto it = d.resources.cbegin(); it != d.resources.cend(); ++it)
            resourceLists.insert(it.key(), it.value());
        return { { QStringLiteral("nodes"), table }, { QStringLiteral("groupIds"), d.groupIds },
            { QStringLiteral("selectedId"), d.selectedNodeId },
            { QStringLiteral("selectedFeatureIds"), d.selectedFeatureList },
            { QStringLiteral("activeTool"), d.activeToolName },
            { QStringLiteral("coordinateDisplay"), d.coordinateDisplayId },
            { QStringLiteral("coordinateFormat"), d.coordinateFormatName },
            { QStringLiteral("coordinateApproximate"), d.coordinateApproximateAllowed },
            { QStringLiteral("resources"), resourceLists }, { QStringLiteral("idCounter"), d.idCounter },
            { QStringLiteral("revision"), d.revisionNumber } };
    }
    // -- end editing, resources, styles and templates --

    // -- history, clipboard, invalidation and source guard --
    QStringList historyLabels() const
    {
        QStringList labels;
        for (const auto &entry : d.history)
            labels.append(entry.label);
        return labels;
    }
    // How many nodes a comparison of the entry's two snapshots has to look
    // at: the size of the parts of the node table the command wrote.
    int historyEntryDifferenceSize(int index) const
    {
        int visited = 0;
        const auto &entry = d.history.at(index);
        entry.before.nodes.visitUnsharedShards(
            entry.after.nodes, [&visited](const QString &, const SpatialNode *, const SpatialNode *) { ++visited; });
        return visited;
    }
    void resetHistory(const QString &message) { d.resetHistory(message); }
    void invalidateAfterCommand(const QString &name) { d.invalidateAfterCommand(name); }
    QString checkSourceLayerCommand(const QString &name, const QVariantMap &arguments) const
    {
        return d.checkSourceLayerCommand(name, arguments);
    }
    // Marks one of the four jobs that hold editing back as running:
    // "source", "region", "attributes" or "translation".
    void setJobBusy(const QString &job, bool busy)
    {
        const QString key = QStringLiteral("busy");
        if (job == QLatin1String("source"))
            sourceState().job.insert(key, busy);
        else if (job == QLatin1String("region"))
            sourceState().regionSelectionJob.insert(key, busy);
        else if (job == QLatin1String("attributes"))
            d.attributeWriteJobState.insert(key, busy);
        else if (job == QLatin1String("translation")) {
            if (!d.translationState)
                d.translationState = std::make_shared<SpatialDocument::TranslationState>();
            d.translationState->job.insert(key, busy);
        }
    }
    const SpatialDocument::SourceState *currentSourceState() const { return d.sourceState.get(); }
    // -- end history, clipboard, invalidation and source guard --
    // Whether the last committed move still names the table's content, so a
    // move of its ids would start without checking them again.
    bool lastMoveStillCurrent() const
    {
        return d.translationState && d.translationState->committedStamp != 0
            && d.translationState->committedStamp == d.nodes.contentStamp();
    }

private:
    void fillFeature(SpatialNode &feature, const QString &layerId, const QString &name, const QList<QPointF> &points,
        int geometryType)
    {
        feature.kind = SpatialNode::Feature;
        feature.parentId = layerId;
        feature.name = name;
        feature.geometryType = geometryType ? geometryType : d.lookupNode(layerId)->geometryType;
        feature.geometry = std::make_shared<const QList<QPointF>>(points);
        feature.bounds = pointBounds(points);
        feature.attributes.insert(QStringLiteral("KVR_NAME"), name);
    }

    QString insertFeature(SpatialNode feature)
    {
        d.featureSearchIndex.valid = false;
        const QString id = feature.id;
        d.nodes.insert(id, std::move(feature));
        SpatialNode *layer = d.editableNode(d.lookupNode(id)->parentId);
        layer->children.append(id);
        reindex(id);
        // A visible feature joining a checked layer changes no check state;
        // skipping the walk keeps large fixtures linear.
        if (layer->checkState != SpatialNode::Checked || layer->children.size() == 1)
            d.updateCheckStates(id);
        return id;
    }

    SpatialDocument &d;
};

} // namespace tessary::spatial
