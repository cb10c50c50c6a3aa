// Region selection: the box and lasso of the map select every visible vector
// feature that the drawn region meets, in all layers, with one command. With
// no visible source-backed layer the document's features are tested and
// selected at once; otherwise the features of the source caches are read on
// the source pool, where the worker also prepares the whole new selection
// state, and "spatial.selection.region.attach" only swaps it in. The document
// never holds half a selection, and the commit passes the dispatcher's checks
// like any command.

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/regionselectioncommit.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/document/translationstate.h"
#include "spatial/source/regionselection.h"
#include "spatial/source/sourcejobprogress.h"
#include "spatial/source/sourcethreadpool.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

namespace tessary::spatial {

namespace {

// Files the source features a region query finds into the prepared commit on
// the pool's other thread while the query reads on: with 100,000 features,
// filing them in the node table costs about as much as reading them, most of
// all in a session's first selections, whose table memory is new. Features
// go over in batches and are filed in the order found, by one thread at a
// time. When the other thread is taken, finish() files them itself.
class RegionNodeFiling
{
public:
    RegionNodeFiling(RegionSelectionCommit &commit, const std::shared_ptr<SourceTaskControl> &control)
        : m_commit(commit)
        , m_control(control)
    {
        m_batch.reserve(batchSize);
        m_filer = QtConcurrent::run(sourceThreadPool(), [this] { fileBatches(); });
    }
    RegionNodeFiling(const RegionNodeFiling &) = delete;
    RegionNodeFiling &operator=(const RegionNodeFiling &) = delete;
    ~RegionNodeFiling() { finish(); }

    // On the query's thread.
    void take(SpatialNode &&node)
    {
        m_batch.append(std::move(node));
        if (m_batch.size() >= batchSize)
            handOver();
    }

    // Hands over the last batch and waits until every feature is filed (or
    // dropped after a cancel, whose commit is thrown away).
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        handOver();
        {
            QMutexLocker lock(&m_mutex);
            m_done = true;
        }
        m_ready.wakeAll();
        m_filer.waitForFinished();
    }

private:
    // 88 KB a batch: below the size at which malloc maps fresh pages.
    static constexpr qsizetype batchSize = 256;

    void handOver()
    {
        if (m_batch.isEmpty())
            return;
        {
            QMutexLocker lock(&m_mutex);
            m_queue.append(std::exchange(m_batch, {}));
        }
        m_ready.wakeAll();
        m_batch.reserve(batchSize);
    }

    void fileBatches()
    {
        for (;;) {
            QList<QList<SpatialNode>> batches;
            {
                QMutexLocker lock(&m_mutex);
                while (m_queue.isEmpty() && !m_done)
                    m_ready.wait(&m_mutex);
                if (m_queue.isEmpty())
                    return;
                batches.swap(m_queue);
            }
            if (m_control && m_control->canceled.load())
                continue;
            for (QList<SpatialNode> &batch : batches) {
                for (SpatialNode &node : batch)
                    takeRegionNode(m_commit, std::move(node));
            }
        }
    }

    RegionSelectionCommit &m_commit;
    const std::shared_ptr<SourceTaskControl> &m_control;
    // The query's thread only.
    QList<SpatialNode> m_batch;
    bool m_finished = false;
    QMutex m_mutex;
    QWaitCondition m_ready;
    QList<QList<SpatialNode>> m_queue;
    bool m_done = false;
    QFuture<void> m_filer;
};

QVariantMap finishedMessage(QVariantMap job, const QString &error, qint64 count, qsizetype selectedCount)
{
    job.insert(QStringLiteral("error"), error);
    job.insert(QStringLiteral("count"), error.isEmpty() ? count : qint64(0));
    job.insert(QStringLiteral("message"),
        error.isEmpty() ? QStringLiteral("已选择 %1 个要素").arg(selectedCount)
                        : QStringLiteral("区域选择未完成：") + error);
    return job;
}

} // namespace

QVariant SpatialDocument::applyRegionSelectionCommand(const QString &name, const QVariantMap &arguments, QString &error)
{
    ensureSourceState();
    // Kept for the whole call, whatever the commit does to the document.
    const std::shared_ptr<SourceState> held = sourceState;
    if (name == QLatin1String("spatial.selection.region.cancel"))
        return cancelRegionSelection();
    if (name == QLatin1String("spatial.selection.region.attach"))
        return applyRegionSelectionAttach(arguments, error);
    return startRegionSelection(arguments, error);
}

QVariant SpatialDocument::cancelRegionSelection()
{
    SourceState &state = *sourceState;
    if (const auto control = state.regionSelectionControl())
        control->canceled.store(true);
    state.regionSelectionResult = RegionSelectionResult();
    state.regionSelectionJob
        = { { QStringLiteral("busy"), false }, { QStringLiteral("error"), QStringLiteral("canceled") },
              { QStringLiteral("message"), QStringLiteral("已取消区域选择") } };
    emit regionSelectionJobChanged();
    return true;
}

QVariant SpatialDocument::startRegionSelection(const QVariantMap &arguments, QString &error)
{
    RegionSelection selection;
    if (!parseRegionSelection(arguments, selection, error))
        return {};
    SourceState &state = *sourceState;
    // A newer region supersedes a running one: its answer is dropped.
    if (const auto previous = state.regionSelectionControl())
        previous->canceled.store(true);
    const auto control = std::make_shared<SourceTaskControl>();
    state.jobControls.insert(SourceState::RegionSelectionSlot, control);

    const bool append = arguments.value(QStringLiteral("append")).toBool();
    const bool toggle = arguments.value(QStringLiteral("toggle")).toBool();
    QList<SpatialNode> candidates = query(selection.bounds, {}, false, false);
    QList<SpatialNode> layers;
    for (SpatialNode &layer : sourceLayerNodes(false)) {
        if (layer.visible)
            layers.append(std::move(layer));
    }

    if (layers.isEmpty()) {
        const RegionSelectionResult result = queryRegionSelection(selection, candidates, {}, control);
        if (!result.error.isEmpty()) {
            error = result.error;
            return {};
        }
        applyFeatureSelection(result.ids, false, true, append, toggle);
        state.regionSelectionJob = { { QStringLiteral("busy"), false },
            { QStringLiteral("count"), qint64(result.ids.size()) }, { QStringLiteral("error"), QString() } };
        emit regionSelectionJobChanged();
        return true;
    }

    const QString jobId = newSourceJobId();
    state.regionSelectionRevision = qint64(revisionNumber);
    state.regionSelectionAppend = append;
    state.regionSelectionToggle = toggle;
    // Shared copies of the document's containers: taking them copies no
    // node, and the worker's first writes detach only what it changes.
    auto commit = std::make_shared<RegionSelectionCommit>();
    commit->nodes = nodes;
    commit->startNodes = nodes;
    commit->adoptedNodes = state.adoptedFeatures;
    commit->gridIndex = gridIndex;
    commit->selectedFeatureIds = selectedFeatureList;
    commit->selectedFeatureSet = selectedFeatureSet;
    commit->cutIds = clipboardCutIds;
    commit->selectedId = selectedNodeId;
    if (const SpatialNode *owner = owningLayer(selectedNodeId))
        commit->fallbackSelectedId = owner->id;
    state.regionSelectionResult = RegionSelectionResult();
    state.regionSelectionJob
        = { { QStringLiteral("id"), jobId }, { QStringLiteral("busy"), true }, { QStringLiteral("error"), QString() },
              { QStringLiteral("message"), QStringLiteral("正在选择区域内的要素…") } };
    emit regionSelectionJobChanged();

    const std::shared_ptr<SourceState> held = sourceState;
    runSourceWork<RegionSelectionResult>(
        this,
        [selection, candidates = std::move(candidates), layers = std::move(layers), control, commit, append, toggle] {
            // The source features found go straight into the prepared table.
            RegionNodeFiling filing(*commit, control);
            RegionSelectionResult result = queryRegionSelection(selection, candidates, layers, control,
                [&filing](SpatialNode &&node) { filing.take(std::move(node)); });
            filing.finish();
            if (result.error.isEmpty() && !applyRegionSelectionResult(*commit, result, append, toggle, control))
                result.error = QStringLiteral("canceled");
            // The found features now live in the commit; these copies go
            // here, off the document's thread.
            result.count = result.ids.size();
            result.ids.clear();
            result.nodes.clear();
            return result;
        },
        [this, held, control, jobId, commit](RegionSelectionResult result) mutable {
            finishRegionSelection(held, control, jobId, std::exchange(commit, {}), result);
        });
    return QVariantMap { { QStringLiteral("pending"), true }, { QStringLiteral("jobId"), jobId } };
}

void SpatialDocument::finishRegionSelection(const std::shared_ptr<SourceState> &held,
    const std::shared_ptr<SourceTaskControl> &control, const QString &jobId,
    std::shared_ptr<RegionSelectionCommit> commit, const RegionSelectionResult &result)
{
    if (held != sourceState || control->canceled.load() || held->regionSelectionControl() != control) {
        disposeInBackground(std::move(commit));
        return;
    }
    QVariantMap &job = held->regionSelectionJob;
    job.insert(QStringLiteral("busy"), false);
    job.insert(QStringLiteral("candidates"), result.candidates);
    job.insert(QStringLiteral("bytes"), result.bytes);
    job.insert(QStringLiteral("queryMs"), result.queryMs);

    QString failure = result.error;
    if (failure.isEmpty()) {
        held->regionSelectionCommit = commit;
        held->regionSelectionResult = result;
        QElapsedTimer timer;
        timer.start();
        const QVariantMap answer = executeCommand(QStringLiteral("spatial.selection.region.attach"),
            { { QStringLiteral("jobId"), jobId } }, held->regionSelectionRevision);
        if (!answer.value(QStringLiteral("ok")).toBool())
            failure = answer.value(QStringLiteral("error")).toString();
        job.insert(QStringLiteral("attachMs"), double(timer.nsecsElapsed()) / 1000000.0);
    }
    held->regionSelectionResult = RegionSelectionResult();
    held->regionSelectionCommit.reset();
    // After a commit it holds the replaced node table and selection.
    disposeInBackground(std::move(commit));

    job = finishedMessage(job, failure, result.count, selectedFeatureList.size());
    emit regionSelectionJobChanged();
}

QVariant SpatialDocument::applyRegionSelectionAttach(const QVariantMap &arguments, QString &error)
{
    SourceState &state = *sourceState;
    const auto control = state.regionSelectionControl();
    const QVariantMap &job = state.regionSelectionJob;
    if (arguments.value(QStringLiteral("jobId")).toString() != job.value(QStringLiteral("id")).toString() || !control
        || control->canceled.load() || !state.regionSelectionResult.error.isEmpty()
        || job.value(QStringLiteral("busy")).toBool()) {
        error = QStringLiteral("selection_not_prepared");
        return {};
    }
    if (state.regionSelectionRevision != qint64(revisionNumber)) {
        error = QStringLiteral("revision_conflict");
        return {};
    }
    std::shared_ptr<RegionSelectionCommit> commit = std::exchange(state.regionSelectionCommit, {});
    if (!commit) {
        error = QStringLiteral("selection_not_prepared");
        return {};
    }

    // Tree expansion and source changes made while the job ran survive the
    // swap.
    for (const QString &groupId : std::as_const(groupIds)) {
        const SpatialNode *group = lookupNode(groupId);
        if (!group)
            continue;
        if (const auto prepared = commit->nodes.find(groupId); prepared != commit->nodes.end())
            prepared->expanded = group->expanded;
        for (const QString &childId : group->children) {
            const SpatialNode *child = lookupNode(childId);
            const auto prepared = commit->nodes.find(childId);
            if (!child || prepared == commit->nodes.end())
                continue;
            prepared->expanded = child->expanded;
            prepared->source = child->source;
        }
    }
    // Features that requests took into the document meanwhile: their ids
    // were already answered, so they must not vanish with the swap.
    const quint64 preparedStamp = commit->nodes.contentStamp();
    keepDocumentAdoptions(*commit, nodes, state.adoptedFeatures, gridIndex);
    // The worker's count holds only for the nodes it counted.
    const bool counted = commit->movableBytes >= 0 && commit->nodes.contentStamp() == preparedStamp;

    nodes.swap(commit->nodes);
    std::swap(gridIndex, commit->gridIndex);
    state.adoptedFeatures.swap(commit->adoptedNodes);
    selectedFeatureList.swap(commit->selectedFeatureIds);
    selectedFeatureSet.swap(commit->selectedFeatureSet);
    layerSelectionStats.counts.swap(commit->layerSelectionCounts);
    layerSelectionStats.sourceRows.swap(commit->layerSelectedRows);
    layerSelectionStats.valid = true;
    selectedNodeCache.nodes.swap(commit->selectedSourceFeatures);
    selectedNodeCache.valid = true;
    featureSearchIndex.valid = false;
    setSelectedId(commit->selectedId);
    // A move of exactly this selection over this table starts without
    // walking it again, as a repeated move does.
    if (counted && (!translationState || !translationState->job.value(QStringLiteral("busy")).toBool())) {
        if (!translationState)
            translationState = std::make_shared<TranslationState>();
        translationState->ids = selectedFeatureList;
        translationState->movedBytes = commit->movableBytes;
        translationState->committedStamp = nodes.contentStamp();
    }
    disposeInBackground(std::move(commit));
    return true;
}

} // namespace tessary::spatial
