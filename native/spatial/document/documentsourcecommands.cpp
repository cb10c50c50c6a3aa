// Source jobs: the routing of the source commands to their handler files, the
// one job slot of the document, its cancellation, and the drop of all source
// work when the document's content is replaced. The jobs themselves live in
// documentsourceload.cpp, documentsourcepreview.cpp, documentsourceexport.cpp,
// documentsourceattributes.cpp, documentsourcefields.cpp and
// documentsourcestyles.cpp, the requests in documentsourcerequests.cpp.

#include "spatial/core/spatialsource.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

namespace {

// Compares a command name with a fixed list and runs the handler that matches, on a SourceState
// created at first use. Cancelling a job only flags it; the job stays busy until its own finish
// step ends it. When content is replaced, cancelSourceWork cancels the old state's work and puts a
// fresh state in its place, so a closure holding the old one can tell by the pointer that it is
// outdated. The layer queries at the end share one walk over the groups and return copies.
bool is(const QString &name, const char *command)
{
    return name == QLatin1String(command);
}

} // namespace

// The reference is good only while this state stays in place; work that outlives the call must
// hold the shared pointer instead.
SpatialDocument::SourceState &SpatialDocument::ensureSourceState()
{
    if (!sourceState)
        sourceState = std::make_shared<SourceState>();
    return *sourceState;
}

bool SpatialDocument::sourceJobBusy() const
{
    return sourceState && sourceState->job.value(QStringLiteral("busy")).toBool();
}

QVariant SpatialDocument::applySourceCommand(const QString &name, const QVariantMap &arguments, QString &error)
{
    // Handlers dereference sourceState without a test, so it has to exist before any of them runs.
    ensureSourceState();
    // Kept for the whole call, whatever a handler does to the document.
    const std::shared_ptr<SourceState> held = sourceState;

    if (is(name, "spatial.source.load"))
        return startSourceLoad(arguments, error);
    if (is(name, "spatial.source.attach"))
        return applySourceAttach(arguments, error);
    if (is(name, "spatial.source.part"))
        return applySourcePart(arguments, error);
    if (is(name, "spatial.source.export"))
        return startSourceExport(arguments, error);
    // One handler serves both commands and tells them apart by the name it is given.
    if (is(name, "spatial.source.reproject") || is(name, "spatial.source.reproject.inspect"))
        return startReprojectJob(name, arguments, error);
    if (is(name, "spatial.attributes.export") || is(name, "spatial.feature.export"))
        return startAttributeExport(name, arguments, error);
    if (is(name, "spatial.source.inspect"))
        return startSourceInspect(arguments, error);
    if (is(name, "spatial.source.excel.preview"))
        return startExcelPreview(arguments, error);
    if (is(name, "spatial.source.attributes.attach"))
        return applySourceAttributesAttach(arguments, error);
    if (is(name, "spatial.source.cancel"))
        return applySourceCancel(arguments, error);
    if (is(name, "spatial.source.fields.attach"))
        return applySourceFieldsAttach(arguments, error);
    if (is(name, "spatial.source.styles.attach"))
        return applySourceStylesAttach(arguments, error);
    error = QStringLiteral("unknown_command");
    return {};
}

QVariant SpatialDocument::applySourceCancel(const QVariantMap &arguments, QString &error)
{
    SourceState &state = *sourceState;
    QVariantMap &job = state.job;
    // The id must match as well, so that a late cancel meant for a finished job does not stop the
    // one that followed it.
    if (!job.value(QStringLiteral("busy")).toBool()
        || arguments.value(QStringLiteral("jobId")).toString() != job.value(QStringLiteral("id")).toString()) {
        error = QStringLiteral("source_job_not_found");
        return {};
    }
    if (job.value(QStringLiteral("phase")).toString() == QLatin1String("commit")) {
        error = QStringLiteral("source_job_committing");
        return {};
    }
    const std::shared_ptr<SourceTaskControl> control = state.sourceJobControl();
    const QString kind = job.value(QStringLiteral("kind")).toString();
    if (control && (kind == QLatin1String("reproject") || job.value(QStringLiteral("atomicPublish")).toBool())) {
        // Whoever claims the phase first wins: a worker that is already
        // renaming its result into place finishes its publication.
        if (!control->claimCancel()) {
            error = QStringLiteral("source_job_committing");
            return {};
        }
    }
    // Set only after the claim succeeded, so a refused cancel leaves the worker undisturbed.
    if (control)
        control->canceled.store(true);
    if (kind == QLatin1String("fields") || kind == QLatin1String("attributes"))
        job.insert(QStringLiteral("phase"), QStringLiteral("cancelling"));
    // The busy entry stays true here. The job's finish step clears it, and until then no other job
    // can start.
    job.insert(QStringLiteral("message"), QStringLiteral("正在取消…"));
    emit sourceJobChanged();
    return true;
}

// The last loop reads the node table as it is at the time of the call, so the adopted features
// match the content then in place.
void SpatialDocument::cancelSourceWork()
{
    cancelTranslationJob();
    invalidateSelectionStats();
    disposeInBackground(std::exchange(layerSelectionStats.sourceRows, {}));
    disposeInBackground(std::exchange(layerSelectionStats.counts, {}));

    // Carried into the new state, so that the numbering of requests goes on instead of starting
    // again at 0.
    quint64 counter = 0;
    if (sourceState) {
        counter = sourceState->requestCounter;
        sourceState->cancelAll();
    }
    // Closures of the old state find it replaced and leave the new content
    // alone; it lives on only as long as they hold it.
    sourceState = std::make_shared<SourceState>();
    sourceState->requestCounter = counter;
    emit regionSelectionJobChanged();

    // sourceLayerNodes returns copies without children, so the stored node is looked up for its
    // list. Raster layers are left out.
    for (const SpatialNode &layer : sourceLayerNodes(false)) {
        const SpatialNode *stored = lookupNode(layer.id);
        if (!stored)
            continue;
        for (const QString &childId : stored->children) {
            const SpatialNode *child = lookupNode(childId);
            // Cache rows have positive numbers; rows added by editing are not entered here.
            if (child && child->sourceRow > 0)
                sourceState->adoptedFeatures.insert(childId, *child);
        }
    }
}

// Does nothing when called from another thread. Otherwise it only sets flags and does not wait for
// the requests to end.
void SpatialDocument::cancelAiTools()
{
    if (!onOwnerThread())
        return;
    // A map-service fetch waiting inside aiExecuteTool sees the generation
    // move and gives up.
    ++aiFetchGeneration;
    // Tested after the generation has moved, so that a waiting fetch gives up even when there is
    // no source state.
    if (!sourceState)
        return;
    for (const QString &id : std::as_const(sourceState->aiQueryIds)) {
        // A request that is no longer listed gives a null control and is passed over.
        if (const auto control = sourceState->requests.value(id))
            control->canceled.store(true);
    }
}

QList<SpatialNode> SpatialDocument::sourceLayerNodes(bool raster) const
{
    // With raster false the comparison keeps layers whose raster entry is empty; with true it
    // keeps those where it is filled.
    return collectLayers(
        false, [raster](const SpatialNode &layer) { return layer.source && layer.source->raster.isEmpty() != raster; });
}

QList<SpatialNode> SpatialDocument::sourceLayersInDrawingOrder(bool rasterOnly) const
{
    // Unlike sourceLayerNodes(false), a false argument here keeps raster layers too.
    return collectLayers(true, [rasterOnly](const SpatialNode &layer) {
        return layer.source && (!rasterOnly || !layer.source->raster.isEmpty());
    });
}

QList<SpatialNode> SpatialDocument::layersInDrawingOrder() const
{
    return collectLayers(true, [](const SpatialNode &layer) { return layer.kind == SpatialNode::Layer; });
}

// Looks at the direct children of each group only. The copies have no children, and their visible
// flag holds the effective visibility instead of the layer's own setting, so they must not be
// written back as nodes.
QList<SpatialNode> SpatialDocument::collectLayers(
    bool bottomFirst, const std::function<bool(const SpatialNode &)> &wanted) const
{
    QList<SpatialNode> layers;
    for (const QString &groupId : groupIds) {
        const SpatialNode *group = lookupNode(groupId);
        if (!group)
            continue;
        const qsizetype count = group->children.size();
        for (qsizetype i = 0; i < count; ++i) {
            // Only the order within a group is turned round, not that of the groups: three
            // children are read as 2, 1, 0 when bottomFirst is set.
            const SpatialNode *child = lookupNode(group->children.at(bottomFirst ? count - 1 - i : i));
            if (!child || !wanted(*child))
                continue;
            SpatialNode copy = *child;
            copy.children.clear();
            copy.visible = isEffectivelyVisible(*child);
            layers.append(std::move(copy));
        }
    }
    return layers;
}

} // namespace tessary::spatial
