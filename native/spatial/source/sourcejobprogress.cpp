/*
 * Reads a running job's counters and flags and turns them into job map entries and phase texts.
 * The flags already in the job map (raster, kind, excel) choose which counters are copied.
 * Cancellation is tested ahead of the phase or count, so its text wins while the worker is still
 * winding down. Each value is loaded separately, so one tick can mix slightly different moments.
 */
#include "spatial/source/sourcejobprogress.h"

#include "spatial/core/sourcetaskcontrol.h"

#include <QUuid>

namespace tessary::spatial {

namespace {

QString mebibytes(qint64 bytes)
{
    // 1572864 bytes give "1.5"; one decimal is kept even for whole values, so 1048576 gives "1.0".
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

QString rasterPhaseMessage(const SourceTaskControl &control)
{
    if (control.canceled.load())
        return QStringLiteral("正在取消影像加载…");
    switch (control.phase.load()) {
    case 2:
        return QStringLiteral("正在建立独立概览；原影像保持只读…");
    case 3:
        return QStringLiteral("正在校验并发布概览…");
    case 4:
        return QStringLiteral("正在等待其他进程完成此影像的概览…");
    default:
        return QStringLiteral("正在检查影像定位与已有概览…");
    }
}

} // namespace

QString newSourceJobId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void copyReadProgress(QVariantMap &job, const SourceTaskControl &control)
{
    const qint64 readBytes = control.readBytes.load();
    const qint64 readTotal = control.readTotal.load();
    job.insert(QStringLiteral("readBytes"), readBytes);
    job.insert(QStringLiteral("readTotal"), readTotal);
    // A cancelled job keeps the message it already has, which lets the cancelling text set by
    // copyLoadProgress stand.
    if (control.fileReading.load() && !control.canceled.load()) {
        job.insert(QStringLiteral("message"),
            QStringLiteral("正在读取文件并识别字段… %1 / %2 MiB").arg(mebibytes(readBytes), mebibytes(readTotal)));
    }
}

void copyLoadProgress(QVariantMap &job, const SourceTaskControl &control)
{
    if (job.value(QStringLiteral("raster")).toBool()) {
        job.insert(QStringLiteral("phase"), control.phase.load());
        job.insert(QStringLiteral("message"), rasterPhaseMessage(control));
    } else if (job.value(QStringLiteral("kind")).toString() == QLatin1String("load")
        && !job.value(QStringLiteral("excel")).toBool()) {
        // Loaded once, so the count in the map and the count in the message agree within a tick.
        const qint64 processed = control.processed.load();
        job.insert(QStringLiteral("processed"), processed);
        job.insert(QStringLiteral("total"), control.total.load());
        if (control.canceled.load()) {
            job.insert(QStringLiteral("message"), QStringLiteral("正在取消加载并清理临时数据…"));
        } else if (processed > 0) {
            job.insert(
                QStringLiteral("message"), QStringLiteral("已读取 %1 个要素，正在建立磁盘工作副本…").arg(processed));
        }
        // Runs after the messages above because the file-reading text replaces the feature count
        // while a file is being read.
        copyReadProgress(job, control);
    }
    job.insert(QStringLiteral("progress"), control.progress.load());
}

QString rewritePhaseText(const SourceTaskControl &control, const QString &middlePhase)
{
    if (control.canceled.load())
        return QStringLiteral("cancelling");
    switch (control.phase.load()) {
    case 0:
        return QStringLiteral("prepare");
    case 1:
        return middlePhase;
    default:
        return QStringLiteral("finalize");
    }
}

} // namespace tessary::spatial
