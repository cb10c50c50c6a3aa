// Field schema and name changes of a source-backed layer: every record of the
// layer is rewritten on the source pool into a new cache file, and the job is
// committed by "spatial.source.fields.attach" at the revision it started
// from, which also migrates the feature nodes the layer holds and its field
// definitions. On any failure the layer keeps its fields, source, edits and
// values.

#include "spatial/cache/sourcecache.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/rewrite/sourcefieldmigration.h"
#include "spatial/rewrite/sourcerewritefile.h"
#include "spatial/schema/editedrowindex.h"
#include "spatial/schema/fieldmigration.h"
#include "spatial/source/sourcejobprogress.h"

namespace tessary::spatial {

// Starts a job whose inputs, result and status all pass through the document's SourceState. The
// start snapshots the layer's source and edits for a pool worker and returns at once; a tick
// copies the worker's counters into the job map, and the finished handler parks the result in the
// state and runs the attach command. That command carries only the job id and reads everything
// else from the state, so the result has to be stored before the command and the job must stay
// busy until it has answered. Callbacks compare the state they were started with to the current
// one and do nothing once it was replaced.
QVariant SpatialDocument::startSourceFieldMigration(
    const QString &layerId, const AttributeFieldMigration &migration, QString &error)
{
    SourceState &state = ensureSourceState();
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    // The callers found the layer with its source; a caller that did not
    // gets the code they would have answered.
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || !layer->source) {
        error = QStringLiteral("layer_not_found");
        return {};
    }
    // The worker gets its own hold on the source and its own copy of the edits, so commands that
    // run meanwhile cannot change what it reads. A layer without edits counts as one with an empty
    // set.
    const std::shared_ptr<const SpatialSource> source = layer->source;
    const SourceEdits edits = layer->edits ? *layer->edits : SourceEdits();

    const QString jobId = newSourceJobId();
    // Removed rows leave the count and added features join it, while changed rows do not alter it:
    // 1000 rows with 10 removed and 3 added give 993.
    const qint64 total = source->count - edits.removed.size() + edits.addedCount();
    const std::shared_ptr<SourceTaskControl> control = beginSourceJob(state,
        { { QStringLiteral("id"), jobId }, { QStringLiteral("kind"), QStringLiteral("fields") },
            { QStringLiteral("layerId"), layerId }, { QStringLiteral("busy"), true },
            { QStringLiteral("progress"), -1 }, { QStringLiteral("phase"), QStringLiteral("prepare") },
            { QStringLiteral("processed"), qint64(0) }, { QStringLiteral("total"), total },
            { QStringLiteral("milliseconds"), qint64(0) }, { QStringLiteral("error"), QString() },
            { QStringLiteral("message"),
                migration.changesNames() ? QStringLiteral("正在更新全部要素的名称…")
                                         : QStringLiteral("正在校验并保存全部记录的字段…") } });
    // These fields are the attach command's real arguments. The source key lets it notice that the
    // layer got another source meanwhile, and the emptied result keeps the command refused until
    // this job's own result is stored.
    state.attachRevision = qint64(revisionNumber);
    state.fieldLayerId = layerId;
    state.fieldSourceKey = source->key;
    state.fieldMigration = migration;
    state.fieldResult = SourceFieldResult();
    state.fieldTimer.start();
    emit sourceJobChanged();

    // Serves two ends: it keeps the state alive for the callbacks, and its address tells them
    // whether the document still uses it.
    const std::shared_ptr<SourceState> held = sourceState;
    const QString cacheDirectory = sourceCacheDirectory();
    runTickedSourceWork<SourceFieldResult>(
        this, [this, held, control] { updateFieldMigrationProgress(held, control); },
        [source, edits, migration, cacheDirectory, control] {
            return migrateSourceFields(*source, edits, migration, cacheDirectory, control);
        },
        [this, held, control, jobId](
            SourceFieldResult result) { finishSourceFieldMigration(held, control, jobId, std::move(result)); });
    // Only says that the job was started; success or failure arrives later through the job map.
    return QVariantMap { { QStringLiteral("pending"), true }, { QStringLiteral("jobId"), jobId } };
}

void SpatialDocument::updateFieldMigrationProgress(
    const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control)
{
    // Without this test a late tick would go on announcing progress for a job the document has
    // dropped.
    if (held != sourceState)
        return;
    QVariantMap &job = held->job;
    job.insert(QStringLiteral("progress"), control->progress.load());
    job.insert(QStringLiteral("phase"), rewritePhaseText(*control, QStringLiteral("migrate")));
    job.insert(QStringLiteral("processed"), control->processed.load());
    job.insert(QStringLiteral("milliseconds"), held->fieldTimer.elapsed());
    emit sourceJobChanged();
}

void SpatialDocument::finishSourceFieldMigration(const std::shared_ptr<SourceState> &held,
    const std::shared_ptr<SourceTaskControl> &control, const QString &jobId, SourceFieldResult result)
{
    if (held != sourceState)
        return;
    QVariantMap &job = held->job;
    // A cancel wins over whatever the worker returned, even a complete result or another error.
    QString failure = control->canceled.load() ? QStringLiteral("canceled") : result.error;

    QVariantMap details = result.errorDetails;
    // A missing or zero record id means that the worker could name only the source row.
    if (!details.isEmpty() && details.value(QStringLiteral("recordId")).toULongLong() == 0) {
        // The feature id the document shows for that source row.
        if (const SpatialNode *layer = lookupNode(held->fieldLayerId)) {
            // Source rows count from 1, so with a first id of 5001 row 3 becomes 5001 + 3 - 1 =
            // 5003.
            details.insert(QStringLiteral("recordId"),
                quint64(layer->sourceFirstId) + details.value(QStringLiteral("sourceRow")).toULongLong() - 1);
        }
    }
    job.insert(QStringLiteral("errorDetails"), details);

    if (failure.isEmpty()) {
        // Has to come before the command, because the attach is refused as long as the stored
        // result has no source.
        held->fieldResult = std::move(result);
        job.insert(QStringLiteral("phase"), QStringLiteral("commit"));
        job.insert(QStringLiteral("progress"), -1);
        job.insert(QStringLiteral("processed"), control->processed.load());
        emit sourceJobChanged();
        // Passes the revision from the job's start, so an edit made during the rewrite leads to a
        // refusal instead of being overwritten. The refusal's code then becomes the job's failure.
        const QVariantMap answer = executeCommand(QStringLiteral("spatial.source.fields.attach"),
            { { QStringLiteral("jobId"), jobId } }, held->attachRevision);
        if (!answer.value(QStringLiteral("ok")).toBool())
            failure = answer.value(QStringLiteral("error")).toString();
    }
    // An uncommitted rewrite's folder goes with its last reference.
    held->fieldResult = SourceFieldResult();

    const bool names = held->fieldMigration.changesNames();
    // Clears the busy flag, which the attach check requires to be set, so this can only follow the
    // command.
    endRewriteJob(job, failure, *control, held->fieldTimer.elapsed(),
        names ? QStringLiteral("已更新全部要素的名称") : QStringLiteral("已保存字段修改"),
        QStringLiteral("保存已取消，原字段和数据保持不变"), QStringLiteral("字段保存失败："));
    emit sourceJobChanged();
    if (failure.isEmpty())
        emit sourceDataChanged();
}

// Works in two halves: checks and conversions that may still fail, then writes without an early
// return. Answers the number of fields in the migration.
QVariant SpatialDocument::applySourceFieldsAttach(const QVariantMap &arguments, QString &error)
{
    SourceState &state = *sourceState;
    error = sourceAttachRefusal(state, "fields", bool(state.fieldResult.source), arguments, revisionNumber);
    if (!error.isEmpty())
        return {};
    const SpatialNode *layer = lookupNode(state.fieldLayerId);
    // The id alone is not enough: the layer may still exist but hold a different source than the
    // one that was rewritten.
    if (!layer || !layer->source || layer->source->key != state.fieldSourceKey) {
        error = QStringLiteral("source_target_removed");
        return {};
    }

    // Every feature the layer holds is migrated before anything is written,
    // so that one value that does not convert leaves the layer as it was.
    const SourceEdits edits = layer->edits ? *layer->edits : SourceEdits();
    // Built from the edits as they were before the swap, because the children still carry the row
    // numbers of that source.
    const EditedRowIndex numbering(layer->source->count, edits.removed, edits.changes.keys());
    const AttributeFieldMigration &migration = state.fieldMigration;
    QList<std::pair<QString, QVariantMap>> migrated;
    migrated.reserve(layer->children.size());
    for (const QString &childId : layer->children) {
        const SpatialNode *child = lookupNode(childId);
        if (!child)
            continue;
        QVariantMap attributes;
        // A failure fills the error and drops the values gathered so far, which up to here exist
        // only in the local list.
        if (!migrateFeatureAttributes(
                child->attributes, migration, attributes, error, numbering.position(child->sourceRow)))
            return {};
        migrated.append({ childId, std::move(attributes) });
    }

    // From here on nothing returns early, so fields, source, edits and features change together.
    SpatialNode *target = editableNode(state.fieldLayerId);
    applyFieldMigrationToLayer(target->fields, target->attributes, migration);
    // Runs after the migration because it must judge the labels against the new fields.
    resetInvalidLabels(*target);
    // Source and edits come from the same worker result and have to be set as a pair; the old
    // edits belong to the old cache file.
    target->source = state.fieldResult.source;
    target->edits = std::make_shared<SourceEdits>(state.fieldResult.edits);
    for (auto &[childId, attributes] : migrated) {
        SpatialNode *child = editableNode(childId);
        child->attributes = std::move(attributes);
        refreshFeatureName(*child);
        // Refreshes the adopted copy after both values and name are new, or it would keep the old
        // attributes. Features added in the document have a row of zero or less and get no such
        // copy.
        if (child->sourceRow > 0)
            state.adoptedFeatures.insert(childId, *child);
    }
    return int(migration.fields.size());
}

} // namespace tessary::spatial
