// What the import dialogs show before a load: the inspection of a file or of a
// multi-layer source's catalogue, and the Excel preview. Both leave the
// document unchanged and answer through the job map.

#include "common/wholenumberargument.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/excel/excelimport.h"
#include "spatial/excel/excelmapping.h"
#include "spatial/source/sourceinspectrequest.h"
#include "spatial/source/sourcejobprogress.h"
#include "spatial/source/sourcelocalpath.h"

#include <QFileInfo>

namespace tessary::spatial {

namespace {

// Ends a job that only reads: the reader's answer goes into the job map
// ({"error": "canceled"} instead after a cancel, whatever the reader said)
// and the job is no longer busy. Answers the job's error text.
QString mergeReadAnswer(QVariantMap &job, const QVariantMap &answer, const SourceTaskControl &control)
{
    // The flag is read as the job ends, so a cancel that arrives after the reader has finished
    // still counts, and its complete answer is dropped as a whole instead of being merged in part.
    const QVariantMap effective
        = control.canceled.load() ? QVariantMap { { QStringLiteral("error"), QStringLiteral("canceled") } } : answer;
    for (auto it = effective.cbegin(); it != effective.cend(); ++it)
        job.insert(it.key(), it.value());
    // Set after the merge, so an answer with a "busy" key of its own cannot leave the job busy.
    job.insert(QStringLiteral("busy"), false);
    // Without an "error" key this is an empty string, which both callers take as success.
    return effective.value(QStringLiteral("error")).toString();
}

} // namespace

// Refusals return an invalid QVariant with the reason in error, before any job has begun.
// Otherwise the job id is returned and the result arrives later in the job map, announced by
// sourceJobChanged.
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
    // Matches the -1 in the job map. updateInspectProgress copies this counter over the map's
    // entry, so a different start value would show at the first tick.
    control->progress.store(-1);

    // The shared copy keeps this state alive while the work runs, and comparing it with
    // sourceState later tells whether the content was replaced meanwhile.
    const std::shared_ptr<SourceState> held = sourceState;
    emit sourceJobChanged();

    // The worker gets copies of the request and the shared control only; the job map is changed in
    // the two callbacks that capture this.
    runTickedSourceWork<QVariantMap>(
        this, [this, held, control] { updateInspectProgress(held, control); },
        [request, control] { return runSourceInspect(request, control); },
        [this, held, control](QVariantMap answer) { finishSourceInspect(held, control, answer); });
    return jobId;
}

void SpatialDocument::updateInspectProgress(
    const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control)
{
    // After a replacement sourceState points to another object, whose job must not be announced as
    // changed by this one.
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
    QVariantMap &job = held->job;
    // Merged first, since the progress and message set below must win over equal keys in the
    // answer.
    const QString failure = mergeReadAnswer(job, answer, *control);
    // A failed or canceled read keeps the last counter value: stopped at 40, it stays at 40 and
    // does not jump to 100.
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

// Works like startSourceInspect but without ticks: the progress entry stays at -1 to the end
// unless the answer brings its own.
QVariant SpatialDocument::startExcelPreview(const QVariantMap &arguments, QString &error)
{
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    const QString path = localFilePath(arguments.value(QStringLiteral("path")).toString());
    if (path.isEmpty()) {
        error = QStringLiteral("local_file_required");
        return {};
    }
    const QVariantMap mapping = arguments.value(QStringLiteral("mapping")).toMap();
    // The assignment also leaves error empty when the mapping is accepted.
    if (error = parseExcelMapping(mapping, false); !error.isEmpty())
        return {};
    // Only keys that are present are checked; absent ones take the defaults below. Without this
    // check, toInt would turn text such as "abc" into 0 and pass it off as a valid offset.
    for (const char *key : { "offset", "limit" }) {
        if (arguments.contains(QLatin1String(key))
            && !isWholeNumberArgument(arguments.value(QLatin1String(key)), 0, 100000)) {
            error = QStringLiteral("invalid_excel_page");
            return {};
        }
    }
    const int offset = arguments.value(QStringLiteral("offset"), 0).toInt();
    const int limit = arguments.value(QStringLiteral("limit"), 20).toInt();
    // The loop's range suits offsets, so the page size needs this narrower one: a limit of 0 or
    // 500 passes above and is refused here, while 100 is accepted.
    if (limit < 1 || limit > 100) {
        error = QStringLiteral("invalid_excel_page");
        return {};
    }

    SourceState &state = *sourceState;
    const QString jobId = newSourceJobId();
    const std::shared_ptr<SourceTaskControl> control = beginSourceJob(state,
        { { QStringLiteral("id"), jobId }, { QStringLiteral("kind"), QStringLiteral("excelPreview") },
            { QStringLiteral("busy"), true }, { QStringLiteral("progress"), -1 },
            { QStringLiteral("message"), QStringLiteral("正在读取 Excel 工作表…") } });
    const std::shared_ptr<SourceState> held = sourceState;
    emit sourceJobChanged();

    // Fetched before the work starts, so the worker needs no access to the document.
    const QString cacheDirectory = sourceCacheDirectory();
    runSourceWork<QVariantMap>(
        this,
        [path, mapping, offset, limit, cacheDirectory, control] {
            // A path that names nothing is no question of its type.
            if (!QFileInfo::exists(path))
                return QVariantMap { { QStringLiteral("error"), QString::fromUtf8(kMissingSourceFile) } };
            return previewExcelPage(path, mapping, offset, limit, cacheDirectory, control);
        },
        [this, held, control](const QVariantMap &answer) {
            // A preview of replaced content was dropped with it.
            if (held != sourceState)
                return;
            QVariantMap &job = held->job;
            const QString failure = mergeReadAnswer(job, answer, *control);
            // A cancel has no wording of its own here, unlike in finishSourceInspect: it shows as
            // a failure with the text "canceled".
            job.insert(QStringLiteral("message"),
                failure.isEmpty() ? QStringLiteral("Excel 预览已更新") : QStringLiteral("预览失败：") + failure);
            emit sourceJobChanged();
        });
    return jobId;
}

} // namespace tessary::spatial
