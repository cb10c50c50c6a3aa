// What the import dialogs show before a load: the inspection of a file or of a
// multi-layer source's catalogue, and the Excel preview. Both leave the
// document unchanged and answer through the job map.

#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/source/sourceinspectrequest.h"
#include "spatial/source/sourcejobprogress.h"
#include "spatial/source/sourcelocalpath.h"

namespace tessary::spatial {

QVariant SpatialDocument::startSourceInspect(const QVariantMap &arguments, QString &error)
{
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    SourceInspectRequest request;
    error = readSourceInspectRequest(arguments, request);
    if (!error.isEmpty())
        return {};

    SourceState &state = *sourceState;
    const QString jobId = newSourceJobId();
    const std::shared_ptr<SourceTaskControl> control = beginSourceJob(state,
        { { QStringLiteral("id"), jobId }, { QStringLiteral("kind"), QStringLiteral("inspect") },
            { QStringLiteral("busy"), true }, { QStringLiteral("path"), request.path },
            { QStringLiteral("progress"), -1 }, { QStringLiteral("message"), QStringLiteral("正在读取数据概览…") } });
    control->progress.store(-1);

    const std::shared_ptr<SourceState> held = sourceState;
    emit sourceJobChanged();

    runTickedSourceWork<QVariantMap>(
        this, [this, held, control] { updateInspectProgress(held, control); },
        [request, control] { return runSourceInspect(request, control); },
        [this, held, control](QVariantMap answer) { finishSourceInspect(held, control, answer); });
    return jobId;
}

void SpatialDocument::updateInspectProgress(
    const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control)
{
    if (held != sourceState)
        return;
    held->job.insert(QStringLiteral("progress"), control->progress.load());
    copyReadProgress(held->job, *control);
    emit sourceJobChanged();
}

void SpatialDocument::finishSourceInspect(
    const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control, QVariantMap answer)
{
    // An inspection of replaced content was dropped with it.
    if (held != sourceState)
        return;
    if (control->canceled.load())
        answer = { { QStringLiteral("error"), QStringLiteral("canceled") } };
    QVariantMap &job = held->job;
    for (auto it = answer.cbegin(); it != answer.cend(); ++it)
        job.insert(it.key(), it.value());
    job.insert(QStringLiteral("busy"), false);
    const QString failure = answer.value(QStringLiteral("error")).toString();
    job.insert(QStringLiteral("progress"), failure.isEmpty() ? 100 : control->progress.load());
    copyReadProgress(job, *control);
    if (failure.isEmpty())
        job.insert(QStringLiteral("message"), QStringLiteral("数据概览已读取"));
    else if (failure == QLatin1String("canceled"))
        job.insert(QStringLiteral("message"), QStringLiteral("读取已取消"));
    else
        job.insert(QStringLiteral("message"), QStringLiteral("读取未完成：") + failure);
    emit sourceJobChanged();
}

QVariant SpatialDocument::startExcelPreview(const QVariantMap &arguments, QString &error)
{
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    if (localFilePath(arguments.value(QStringLiteral("path")).toString()).isEmpty()) {
        error = QStringLiteral("local_file_required");
        return {};
    }
    // The workbook reader, its mapping check and its preview come with the
    // Excel import; until then the preview says so before any job starts.
    error = QStringLiteral("unsupported_source_format:暂不支持读取 Excel 工作簿");
    return {};
}

} // namespace tessary::spatial
