// Bulk attribute writes on a source-backed layer: the four fill commands
// become a background rewrite of the layer's cache, shown in `sourceJob` and
// `attributeWriteJob` and committed by "spatial.source.attributes.attach" at
// the revision the write started from.

#include "spatial/attributes/randomattributevalue.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/commandresult.h"
#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/rewrite/sourceattributewrite.h"
#include "spatial/source/sourcejobprogress.h"

#include <QStringList>

namespace tessary::spatial {

namespace {

// Checks a fill request, copies what the rewrite needs from the layer, and hands the copies to a
// worker, so that the document is touched only before and after the run. What the commit will need
// (revision, layer id, source key, result) waits in the shared SourceState. When the worker is
// done, finishSourceAttributeWrite stores the result there and runs the attach command, whose
// handler puts the new source, edits and nodes into the layer. The tick and finish callbacks
// compare the state they hold with the current one and do nothing once it was replaced.
const QString attrPrefix = QStringLiteral("attr:");

// Every name other than the three tested ones gives "randomize", so a caller may pass only the
// four fill commands.
QString writeKind(const QString &command)
{
    if (command == QLatin1String("spatial.attributes.fill"))
        return QStringLiteral("fill");
    if (command == QLatin1String("spatial.attributes.fillRange"))
        return QStringLiteral("fillRange");
    if (command == QLatin1String("spatial.attributes.fillWhere"))
        return QStringLiteral("fillWhere");
    return QStringLiteral("randomize");
}

// The key must already be known to start with the prefix, because its length is cut off unseen:
// "attr:height" is looked up as "height". The layer must have a source.
bool layerHasField(const SpatialNode &layer, const QString &key)
{
    const QString name = key.mid(attrPrefix.size());
    if (layer.fields.contains(name) || layer.attributes.contains(name))
        return true;
    // A field of the source may match by its full key or by its bare name; either is enough.
    for (const QVariant &field : layer.source->fields) {
        const QVariantMap map = field.toMap();
        if (map.value(QStringLiteral("key")).toString() == key || map.value(QStringLiteral("name")).toString() == name)
            return true;
    }
    return false;
}

// Records of the layer as the attribute table counts them: cache rows that
// are not removed, and the rows editing added.
qint64 layerRecordCount(const SpatialNode &layer)
{
    // A layer without edits has a null pointer here; the empty edits then leave the cache count as
    // it is. With 1000 cache rows, 20 removed and 5 added, the result is 985.
    const SourceEdits edits = layer.edits ? *layer.edits : SourceEdits();
    return layer.source->count - edits.removed.size() + edits.addedCount();
}

// Returns the refusal, empty when the generator is accepted. The mask clears the top bit, so the
// unsigned seed fits a qint64 without becoming negative. A seed that came with the request is
// kept.
QString checkGenerator(QVariantMap &generator)
{
    const QString refusal = checkRandomGenerator(generator);
    // Stored with the request, so that the same write can be told again.
    if (refusal.isEmpty() && !generator.contains(QStringLiteral("seed")))
        generator.insert(QStringLiteral("seed"), qint64(randomGeneratorSeed(generator) & 0x7fffffffffffffffULL));
    return refusal;
}

} // namespace

// Fills the write from the arguments and changes nothing in the document. On false, error says
// why, and write may be partly filled, so it must not be used.
bool SpatialDocument::prepareSourceAttributeWrite(const SpatialNode &layer, const QString &command,
    const QVariantMap &arguments, SourceAttributeWrite &write, qint64 &rows, QString &error) const
{
    write.kind = writeKind(command);
    write.key = arguments.value(QStringLiteral("key")).toString();
    write.value = arguments.value(QStringLiteral("value"));
    // A missing number becomes 0, which the range check below refuses for "fillRange": a start of
    // 0 is under 1, and an end of 0 is under any valid start.
    write.start = arguments.value(QStringLiteral("start")).toLongLong();
    write.end = arguments.value(QStringLiteral("end")).toLongLong();
    write.expression = arguments.value(QStringLiteral("expression")).toString();
    write.ignoreFieldCase = arguments.value(QStringLiteral("ignoreFieldCase"), true).toBool();
    write.generator = arguments.value(QStringLiteral("generator")).toMap();
    // Creation ids of cache rows run on from this one: with 500 as the first, row 3 has 502.
    write.sourceFirstId = layer.sourceFirstId;

    // Has to come before layerHasField, which cuts the prefix off without looking for it.
    if (!write.key.startsWith(attrPrefix)) {
        error = QStringLiteral("field_not_editable");
        return false;
    }
    if (!layerHasField(layer, write.key)) {
        error = QStringLiteral("field_not_found");
        return false;
    }
    const qint64 total = layerRecordCount(layer);
    // The range counts from 1 and includes both ends. With 985 records, 1 to 985 passes and an end
    // of 986 is refused; an empty layer refuses every range.
    if (write.kind == QLatin1String("fillRange") && (write.start < 1 || write.end < write.start || total < write.end)) {
        error = QStringLiteral("invalid_attribute_range");
        return false;
    }
    if (write.kind == QLatin1String("fillWhere") && write.expression.trimmed().isEmpty()) {
        error = QStringLiteral("empty_expression");
        return false;
    }
    if (write.kind == QLatin1String("randomize")) {
        error = checkGenerator(write.generator);
        if (!error.isEmpty())
            return false;
    }
    // Comes last because it judges the finished write, with the generator's seed already in place.
    error = checkSourceAttributeWrite(*layer.source, write);
    if (!error.isEmpty())
        return false;
    // How many rows a condition meets is not known before the run, hence -1. A range from 11 to 20
    // gives 10.
    rows = write.kind == QLatin1String("fillWhere") ? -1
        : write.kind == QLatin1String("fillRange")  ? write.end - write.start + 1
                                                    : total;
    return true;
}

// Answers at once with the job id, while the write goes on in the background. Each refusal returns
// before beginSourceJob, so a refused request leaves the job slot as it was.
QVariant SpatialDocument::startSourceAttributeWrite(
    const QString &layerId, const QString &command, const QVariantMap &arguments, QString &error)
{
    SourceState &state = ensureSourceState();
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || !layer->source) {
        error = QStringLiteral("layer_not_found");
        return {};
    }

    SourceAttributeWrite write;
    qint64 rows = 0;
    if (!prepareSourceAttributeWrite(*layer, command, arguments, write, rows, error))
        return {};
    const qint64 total = layerRecordCount(*layer);
    // Features that already are nodes go along as copies, keyed by row. The test is for non-zero
    // and not for positive, so that rows added by editing are included.
    for (const QString &childId : layer->children) {
        const SpatialNode *child = lookupNode(childId);
        if (child && child->sourceRow != 0)
            write.nodes.insert(child->sourceRow, *child);
    }

    const QString jobId = newSourceJobId();
    const QString message = QStringLiteral("正在处理源数据层的全部属性记录…");
    const std::shared_ptr<SourceTaskControl> control = beginSourceJob(state,
        { { QStringLiteral("id"), jobId }, { QStringLiteral("kind"), QStringLiteral("attributes") },
            { QStringLiteral("layerId"), layerId }, { QStringLiteral("busy"), true },
            { QStringLiteral("progress"), -1 }, { QStringLiteral("phase"), QStringLiteral("prepare") },
            { QStringLiteral("processed"), qint64(0) }, { QStringLiteral("total"), total },
            { QStringLiteral("milliseconds"), qint64(0) }, { QStringLiteral("error"), QString() },
            { QStringLiteral("message"), message } });
    // Taken before the worker starts and given to the attach command at the end, so that the
    // commit is judged against the document the copies came from.
    state.attachRevision = qint64(revisionNumber);
    state.attributeLayerId = layerId;
    state.attributeSourceKey = layer->source->key;
    state.attributeWrite = write;
    // Clears any earlier result, since the attach handler takes a result with a source as ready to
    // commit.
    state.attributeResult = SourceAttributeResult();
    state.attributeTimer.start();
    attributeWriteJobState = { { QStringLiteral("id"), jobId }, { QStringLiteral("busy"), true },
        { QStringLiteral("progress"), -1 }, { QStringLiteral("processed"), qint64(0) },
        { QStringLiteral("total"), total }, { QStringLiteral("phase"), QStringLiteral("prepare") },
        { QStringLiteral("message"), message }, { QStringLiteral("error"), QString() } };
    emit sourceJobChanged();
    emit attributeWriteJobChanged();

    const std::shared_ptr<SourceState> held = sourceState;

    // The shared pointer keeps the source alive while the worker reads it, and the edits are
    // copied, so later changes to the layer do not reach the running write.
    const std::shared_ptr<const SpatialSource> source = layer->source;
    const SourceEdits edits = layer->edits ? *layer->edits : SourceEdits();
    const QString cacheDirectory = sourceCacheDirectory();
    // The work closure captures copies and the control but not the document, which it must not
    // touch from the background. The tick and finish closures do use the document.
    runTickedSourceWork<SourceAttributeResult>(
        this, [this, held, control] { updateAttributeWriteProgress(held, control); },
        [source, edits, write, cacheDirectory, control] {
            return writeSourceAttributes(*source, edits, write, cacheDirectory, control);
        },
        [this, held, jobId, control](
            SourceAttributeResult result) { finishSourceAttributeWrite(held, control, jobId, std::move(result)); });

    return QVariantMap { { QStringLiteral("pending"), true }, { QStringLiteral("jobId"), jobId },
        { QStringLiteral("total"), total } };
}

void SpatialDocument::updateAttributeWriteProgress(
    const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control)
{
    if (held != sourceState)
        return;
    const QString phase = rewritePhaseText(*control, QStringLiteral("copy"));
    for (QVariantMap *job : { &held->job, &attributeWriteJobState }) {
        job->insert(QStringLiteral("phase"), phase);
        job->insert(QStringLiteral("progress"), control->progress.load());
        job->insert(QStringLiteral("processed"), control->processed.load());
    }
    held->job.insert(QStringLiteral("milliseconds"), held->attributeTimer.elapsed());
    emit sourceJobChanged();
    emit attributeWriteJobChanged();
}

void SpatialDocument::finishSourceAttributeWrite(const std::shared_ptr<SourceState> &held,
    const std::shared_ptr<SourceTaskControl> &control, const QString &jobId, SourceAttributeResult result)
{
    // A write of replaced content is neither committed nor reported.
    if (held != sourceState)
        return;
    // A cancel set before this point wins even over a complete result, which is then dropped.
    QString failure = control->canceled.load() ? QStringLiteral("canceled") : result.error;
    // Read now, because result is moved from below.
    const qint64 written = result.count;
    if (failure.isEmpty()) {
        // Must be stored before the command runs: the attach handler gets only the job id and
        // takes the result from the state.
        held->attributeResult = std::move(result);
        // From this phase on applySourceCancel refuses, so a listener of these signals cannot
        // cancel a write that is being committed.
        for (QVariantMap *job : { &held->job, &attributeWriteJobState }) {
            job->insert(QStringLiteral("phase"), QStringLiteral("commit"));
            job->insert(QStringLiteral("progress"), -1);
        }
        emit sourceJobChanged();
        emit attributeWriteJobChanged();
        const QVariantMap answer = executeCommand(QStringLiteral("spatial.source.attributes.attach"),
            { { QStringLiteral("jobId"), jobId } }, held->attachRevision);
        // A refused commit ends the job with the command's error, in the same way as a failed
        // rewrite.
        if (!answer.value(QStringLiteral("ok")).toBool())
            failure = answer.value(QStringLiteral("error")).toString();
    }
    // The rewritten file goes with its last reference.
    held->attributeResult = SourceAttributeResult();

    QVariantMap &job = held->job;
    endRewriteJob(job, failure, *control, held->attributeTimer.elapsed(), QStringLiteral("已完成源数据层属性写入"),
        QStringLiteral("写入已取消"), QStringLiteral("属性写入失败："));
    // The rows that took a value: "processed" counts every row the write
    // went through, which for a condition or a range is more. Whoever reads
    // the job's end (the assistant's model among them) learns what changed.
    if (failure.isEmpty())
        job.insert(QStringLiteral("written"), written);
    attributeWriteJobState.insert(QStringLiteral("busy"), false);
    attributeWriteJobState.insert(QStringLiteral("error"), failure);
    // Copies what endRewriteJob left in the source job, so it has to follow that call.
    for (const char *key : { "phase", "progress", "processed", "message" })
        attributeWriteJobState.insert(QLatin1String(key), job.value(QLatin1String(key)));
    emit sourceJobChanged();
    emit attributeWriteJobChanged();
    // Sent last, so that a listener which looks at the jobs finds both ended.
    if (failure.isEmpty())
        emit sourceDataChanged();
}

// Reached through applySourceCommand, which makes sure that the state exists. Returns the number
// of rows written.
QVariant SpatialDocument::applySourceAttributesAttach(const QVariantMap &arguments, QString &error)
{
    SourceState &state = *sourceState;
    error = sourceAttachRefusal(state, "attributes", bool(state.attributeResult.source), arguments, revisionNumber);
    if (!error.isEmpty())
        return {};
    SpatialNode *layer = editableNode(state.attributeLayerId);
    // The layer may have been removed or given another source while the worker ran; the key
    // recorded at the start tells.
    if (!layer || !layer->source || layer->source->key != state.attributeSourceKey) {
        error = QStringLiteral("source_target_removed");
        return {};
    }

    const SourceAttributeResult &result = state.attributeResult;
    layer->source = result.source;
    layer->edits = std::make_shared<SourceEdits>(result.edits);
    // Nodes that left the layer or the node table since the start are skipped, not created again;
    // a trim, for one, may have dropped them meanwhile.
    for (const SpatialNode &node : result.nodes) {
        if (node.parentId != state.attributeLayerId)
            continue;
        SpatialNode *stored = editableNode(node.id);
        if (!stored)
            continue;
        *stored = node;
        // The adopted features are held as copies of their own, so they must follow the node
        // table.
        state.adoptedFeatures.insert(node.id, node);
    }
    return result.count;
}

} // namespace tessary::spatial
