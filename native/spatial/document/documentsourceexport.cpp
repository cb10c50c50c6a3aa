// Writing files from the document without changing it: the complete
// shapefile copy of a source-backed layer, the conversion of vector files
// between formats and coordinate systems, and the export of query results and
// single features.

#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/rewrite/sourceshapefileexport.h"
#include "spatial/source/sourcejobprogress.h"
#include "spatial/source/sourcelocalpath.h"
#include "spatial/export/vectorconversion.h"
#include "spatial/export/vectorconversionoptions.h"

namespace tessary::spatial {

QVariant SpatialDocument::startSourceExport(const QVariantMap &arguments, QString &error)
{
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    const QString destination = localFilePath(arguments.value(QStringLiteral("destination")).toString());
    if (destination.isEmpty()) {
        error = QStringLiteral("local_file_required");
        return {};
    }
    const SpatialNode *layer = lookupNode(arguments.value(QStringLiteral("layerId")).toString());
    if (!layer || !layer->source) {
        error = QStringLiteral("source_layer_not_found");
        return {};
    }

    SourceState &state = *sourceState;
    const QString jobId = newSourceJobId();
    const std::shared_ptr<SourceTaskControl> control = beginSourceJob(state,
        { { QStringLiteral("id"), jobId }, { QStringLiteral("busy"), true },
            { QStringLiteral("kind"), QStringLiteral("export") }, { QStringLiteral("progress"), 0 },
            { QStringLiteral("raster"), false }, { QStringLiteral("excel"), false },
            { QStringLiteral("message"), QStringLiteral("正在另存完整 SHP 文件组…") } });
    control->progress.store(0);
    state.attachRevision = commandExpectedRevision < 0 ? -1 : qint64(revisionNumber);
    state.loadGroupId.clear();
    state.loadStyles.clear();

    const std::shared_ptr<SourceState> held = sourceState;
    QTimer *timer = startSourceTick(this, [this, held, control] { updateLoadProgress(held, control); });
    emit sourceJobChanged();

    // The file shows the layer as it is now; later edits do not reach it.
    const std::shared_ptr<const SpatialSource> source = layer->source;
    const SourceEdits edits = layer->edits ? *layer->edits : SourceEdits();
    runSourceWork<QString>(
        this, [source, edits, destination, control] { return exportSource(*source, edits, destination, control, {}); },
        [this, held, timer, destination](QString failure) {
            stopSourceTick(timer);
            finishSourceExport(held, destination, failure);
        });
    return jobId;
}

void SpatialDocument::finishSourceExport(
    const std::shared_ptr<SourceState> &held, const QString &destination, const QString &failure)
{
    // Written into the state that started the export even when it was
    // replaced meanwhile: the file exists either way.
    QVariantMap &job = held->job;
    job.insert(QStringLiteral("busy"), false);
    job.insert(QStringLiteral("error"), failure);
    job.insert(QStringLiteral("destination"), destination);
    if (failure.isEmpty())
        job.insert(QStringLiteral("message"), QStringLiteral("已另存为：") + destination);
    else if (failure == QLatin1String("canceled"))
        job.insert(QStringLiteral("message"), QStringLiteral("另存已取消"));
    else
        job.insert(QStringLiteral("message"), QStringLiteral("另存失败：") + failure);
    emit sourceJobChanged();
}

QVariant SpatialDocument::startReprojectJob(const QString &name, const QVariantMap &arguments, QString &error)
{
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    const bool inspectOnly = name.endsWith(QLatin1String(".inspect"));
    // The option checks answer the sentence the coordinate file dialog shows.
    error = validateConversionOptions(arguments, inspectOnly);
    if (!error.isEmpty())
        return {};

    SourceState &state = *sourceState;
    const QString jobId = newSourceJobId();
    const std::shared_ptr<SourceTaskControl> control = beginSourceJob(state,
        { { QStringLiteral("id"), jobId },
            { QStringLiteral("kind"), inspectOnly ? QStringLiteral("reprojectInspect") : QStringLiteral("reproject") },
            { QStringLiteral("busy"), true }, { QStringLiteral("progress"), -1 }, { QStringLiteral("processed"), qint64(0) },
            { QStringLiteral("path"), absoluteLocalPath(arguments.value(QStringLiteral("path")).toString()) },
            { QStringLiteral("destination"),
                absoluteLocalPath(arguments.value(QStringLiteral("destination")).toString()) },
            { QStringLiteral("message"),
                inspectOnly ? QStringLiteral("正在读取文件坐标信息…") : QStringLiteral("正在转换坐标…") } });
    control->progress.store(-1);

    const std::shared_ptr<SourceState> held = sourceState;
    QTimer *timer = startSourceTick(this, [this, held, control] { updateReprojectProgress(held, control); });
    emit sourceJobChanged();

    runSourceWork<QVariantMap>(
        this, [arguments, control, inspectOnly] { return runReprojectJob(arguments, control, inspectOnly); },
        [this, held, timer, control](QVariantMap result) {
            stopSourceTick(timer);
            finishReproject(held, control, result);
        });
    return QVariantMap { { QStringLiteral("pending"), true }, { QStringLiteral("jobId"), jobId } };
}

void SpatialDocument::updateReprojectProgress(
    const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control)
{
    if (held != sourceState)
        return;
    held->job.insert(QStringLiteral("progress"), control->progress.load());
    held->job.insert(QStringLiteral("processed"), control->processed.load());
    if (control->phase.load() == SourceTaskControl::PhasePublishClaimed)
        held->job.insert(QStringLiteral("phase"), QStringLiteral("commit"));
    emit sourceJobChanged();
}

void SpatialDocument::finishReproject(const std::shared_ptr<SourceState> &held,
    const std::shared_ptr<SourceTaskControl> &control, const QVariantMap &result)
{
    if (held != sourceState)
        return;
    // The worker's own message stays, its cancel message included.
    QVariantMap &job = held->job;
    for (auto it = result.cbegin(); it != result.cend(); ++it)
        job.insert(it.key(), it.value());
    job.insert(QStringLiteral("busy"), false);
    job.insert(QStringLiteral("progress"), control->progress.load());
    job.insert(QStringLiteral("processed"), control->processed.load());
    job.insert(QStringLiteral("error"), result.value(QStringLiteral("error")).toString());
    emit sourceJobChanged();
}

QVariant SpatialDocument::startAttributeExport(const QString &name, const QVariantMap &arguments, QString &error)
{
    Q_UNUSED(name)
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    if (localFilePath(arguments.value(QStringLiteral("destination")).toString()).isEmpty()) {
        error = QStringLiteral("local_file_required");
        return {};
    }
    // The export formats, the export snapshot and its writers come with the
    // export code.
    error = QStringLiteral("export_unavailable:暂不支持导出要素文件");
    return {};
}

} // namespace tessary::spatial
