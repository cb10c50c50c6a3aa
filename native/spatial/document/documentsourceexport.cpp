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
    QTimer *timer = startSourceTick(this, [this, held, control] {
        if (held != sourceState)
            return;
        copyLoadProgress(held->job, *control);
        emit sourceJobChanged();
    });
    emit sourceJobChanged();

    // The file shows the layer as it is now; later edits do not reach it.
    const std::shared_ptr<const SpatialSource> source = layer->source;
    const SourceEdits edits = layer->edits ? *layer->edits : SourceEdits();
    runSourceWork<QString>(
        this, [source, edits, destination, control] { return exportSource(*source, edits, destination, control, {}); },
        [this, held, timer, destination](QString failure) {
            stopSourceTick(timer);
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
        });
    return jobId;
}

QVariant SpatialDocument::startReprojectJob(const QString &name, const QVariantMap &arguments, QString &error)
{
    Q_UNUSED(name)
    Q_UNUSED(arguments)
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    // The file conversion (format table, option checks, inspection, writing
    // and publication) comes with the export code; until then the command says
    // so before any job starts.
    error = QStringLiteral("conversion_unavailable:暂不支持矢量文件格式与坐标转换");
    return {};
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
