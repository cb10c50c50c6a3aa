// Writing files from the document without changing it: the complete
// shapefile copy of a source-backed layer, the conversion of vector files
// between formats and coordinate systems, and the export of query results and
// single features.

#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/exportsnapshotpreparation.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/export/attributeexportsnapshot.h"
#include "spatial/export/conversionoutput.h"
#include "spatial/export/conversionsource.h"
#include "spatial/export/exportformats.h"
#include "spatial/export/snapshotexport.h"
#include "spatial/export/vectorconversion.h"
#include "spatial/export/vectorconversionoptions.h"
#include "spatial/rewrite/sourceshapefileexport.h"
#include "spatial/source/sourcejobprogress.h"
#include "spatial/source/sourcelocalpath.h"

#include <QFileInfo>

namespace tessary::spatial {

namespace {

// The tick of the jobs that count records: the control's progress and count
// into the job map, and the commit phase once the worker claimed publication.
void copyJobProgress(QVariantMap &job, const SourceTaskControl &control, bool showsCommit)
{
    job.insert(QStringLiteral("progress"), control.progress.load());
    job.insert(QStringLiteral("processed"), control.processed.load());
    if (showsCommit && control.phase.load() == SourceTaskControl::PhasePublishClaimed)
        job.insert(QStringLiteral("phase"), QStringLiteral("commit"));
}

} // namespace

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
    emit sourceJobChanged();

    // The file shows the layer as it is now; later edits do not reach it.
    const std::shared_ptr<const SpatialSource> source = layer->source;
    const SourceEdits edits = layer->edits ? *layer->edits : SourceEdits();
    // The failure, else the warnings.
    using Outcome = std::pair<QString, QStringList>;
    runTickedSourceWork<Outcome>(
        this, [this, held, control] { updateLoadProgress(held, control); },
        [source, edits, destination, control] {
            Outcome outcome;
            outcome.first = exportSource(*source, edits, destination, control, {}, &outcome.second);
            return outcome;
        },
        [this, held, destination](
            Outcome outcome) { finishSourceExport(held, destination, outcome.first, outcome.second); });
    return jobId;
}

void SpatialDocument::finishSourceExport(const std::shared_ptr<SourceState> &held, const QString &destination,
    const QString &failure, const QStringList &warnings)
{
    // Written into the state that started the export even when it was
    // replaced meanwhile: the file exists either way.
    QVariantMap &job = held->job;
    job.insert(QStringLiteral("busy"), false);
    job.insert(QStringLiteral("error"), failure);
    job.insert(QStringLiteral("destination"), destination);
    job.insert(QStringLiteral("warnings"), warnings);
    // Values the group keeps less exactly are told on the line every screen
    // shows, as the layer export tells them.
    if (failure.isEmpty() && warnings.isEmpty())
        job.insert(QStringLiteral("message"), QStringLiteral("已另存为：") + destination);
    else if (failure.isEmpty())
        job.insert(QStringLiteral("message"),
            QStringLiteral("已另存为：") + destination + QLatin1Char('\n') + warnings.join(QStringLiteral("；"))
                + QStringLiteral("。"));
    else if (failure == QLatin1String("canceled"))
        job.insert(QStringLiteral("message"), QStringLiteral("另存已取消"));
    else
        job.insert(QStringLiteral("message"), QStringLiteral("另存失败：") + failure);
    emit sourceJobChanged();
}

QString SpatialDocument::conversionRefusal(const QVariantMap &arguments, bool inspectOnly)
{
    // The option checks answer the sentence the coordinate file dialog shows.
    if (const QString invalid = validateConversionOptions(arguments, inspectOnly); !invalid.isEmpty())
        return invalid;
    if (inspectOnly)
        return {};
    // A destination the run would refuse before its first feature is refused
    // now, not after the user waited for a job. The source is not opened
    // here: the job refuses a layer without a system before it writes.
    return checkConversionDestination(absoluteLocalPath(arguments.value(QStringLiteral("destination")).toString()),
        arguments.value(QStringLiteral("format")).toString())
        .message;
}

QVariant SpatialDocument::startReprojectJob(const QString &name, const QVariantMap &arguments, QString &error)
{
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    const bool inspectOnly = name.endsWith(QLatin1String(".inspect"));
    error = conversionRefusal(arguments, inspectOnly);
    if (!error.isEmpty())
        return {};

    SourceState &state = *sourceState;
    const QString jobId = newSourceJobId();
    const std::shared_ptr<SourceTaskControl> control = beginSourceJob(state,
        { { QStringLiteral("id"), jobId },
            { QStringLiteral("kind"), inspectOnly ? QStringLiteral("reprojectInspect") : QStringLiteral("reproject") },
            { QStringLiteral("busy"), true }, { QStringLiteral("progress"), -1 },
            { QStringLiteral("processed"), qint64(0) },
            { QStringLiteral("path"), absoluteLocalPath(arguments.value(QStringLiteral("path")).toString()) },
            { QStringLiteral("destination"),
                absoluteLocalPath(arguments.value(QStringLiteral("destination")).toString()) },
            { QStringLiteral("message"),
                inspectOnly ? QStringLiteral("正在读取文件坐标信息…") : QStringLiteral("正在转换坐标…") } });
    control->progress.store(-1);

    const std::shared_ptr<SourceState> held = sourceState;
    emit sourceJobChanged();

    runTickedSourceWork<QVariantMap>(
        this, [this, held, control] { updateReprojectProgress(held, control); },
        [arguments, control, inspectOnly] { return runReprojectJob(arguments, control, inspectOnly); },
        [this, held, control](QVariantMap result) { finishReproject(held, control, result); });
    return QVariantMap { { QStringLiteral("pending"), true }, { QStringLiteral("jobId"), jobId } };
}

void SpatialDocument::updateReprojectProgress(
    const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control)
{
    if (held != sourceState)
        return;
    copyJobProgress(held->job, *control, true);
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
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    const QString destination = localFilePath(arguments.value(QStringLiteral("destination")).toString());
    if (destination.isEmpty()) {
        error = QStringLiteral("local_file_required");
        return {};
    }
    const bool singleFeature = name == QLatin1String("spatial.feature.export");
    // The single-feature export wrote shapefiles before it took a format.
    const QString format = arguments.contains(QStringLiteral("format"))
        ? arguments.value(QStringLiteral("format")).toString()
        : (singleFeature ? QStringLiteral("shp") : QString());
    const QVariantMap formatRow = exportFormat(format);
    if (formatRow.isEmpty()
        || QFileInfo(destination)
                .suffix()
                .compare(formatRow.value(QStringLiteral("suffix")).toString(), Qt::CaseInsensitive)
            != 0) {
        error = QStringLiteral("invalid_export_format");
        return {};
    }

    AttributeExportSnapshot snapshot;
    const bool prepared = singleFeature
        ? prepareFeatureExport(*this, arguments.value(QStringLiteral("id")).toString(), snapshot, error)
        : prepareAttributeExport(*this, arguments.value(QStringLiteral("layerId")).toString(),
            arguments.value(QStringLiteral("options")).toMap(), snapshot, error);
    if (!prepared)
        return {};
    const QString layerId
        = singleFeature ? snapshot.nodes.first().parentId : arguments.value(QStringLiteral("layerId")).toString();
    if (formatRow.value(QStringLiteral("geometry")).toBool() && snapshot.geometryType == 0) {
        error = QStringLiteral("shp_geometry_required");
        return {};
    }
    // A folder that is missing or cannot be written is said before the job
    // starts, in words the user can act on.
    error = exportDestinationRefusal(destination);
    if (!error.isEmpty())
        return {};

    // CSV and shapefile writers have no publication step a cancel could lose
    // to; every other format publishes by rename once it claimed the job.
    const bool atomicPublish = format != QLatin1String("csv") && format != QLatin1String("shp");
    SourceState &state = *sourceState;
    const QString jobId = newSourceJobId();
    const std::shared_ptr<SourceTaskControl> control = beginSourceJob(state,
        { { QStringLiteral("id"), jobId }, { QStringLiteral("kind"), QStringLiteral("export") },
            { QStringLiteral("attributeExport"), true }, { QStringLiteral("atomicPublish"), atomicPublish },
            { QStringLiteral("featureId"), singleFeature ? arguments.value(QStringLiteral("id")) : QVariant() },
            { QStringLiteral("layerId"), layerId }, { QStringLiteral("busy"), true },
            { QStringLiteral("progress"), -1 }, { QStringLiteral("processed"), qint64(0) },
            { QStringLiteral("destination"), destination }, { QStringLiteral("format"), format },
            { QStringLiteral("revision"), snapshot.revision },
            { QStringLiteral("message"),
                singleFeature ? QStringLiteral("正在导出当前要素…") : QStringLiteral("正在导出全部匹配要素…") } });
    control->progress.store(-1);

    const std::shared_ptr<SourceState> held = sourceState;
    emit sourceJobChanged();

    runTickedSourceWork<QVariantMap>(
        this, [this, held, control] { updateAttributeExportProgress(held, control); },
        [snapshot = std::move(snapshot), destination, format, control] {
            return exportAttributeSnapshot(snapshot, destination, format, control);
        },
        [this, held, control](QVariantMap result) { finishAttributeExport(held, control, result); });
    return QVariantMap { { QStringLiteral("pending"), true }, { QStringLiteral("jobId"), jobId } };
}

void SpatialDocument::updateAttributeExportProgress(
    const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control)
{
    if (held != sourceState)
        return;
    // CSV and shapefile writers publish without a phase claim.
    copyJobProgress(held->job, *control, held->job.value(QStringLiteral("atomicPublish")).toBool());
    emit sourceJobChanged();
}

void SpatialDocument::finishAttributeExport(const std::shared_ptr<SourceState> &held,
    const std::shared_ptr<SourceTaskControl> &control, const QVariantMap &result)
{
    if (held != sourceState)
        return;
    QVariantMap &job = held->job;
    job.insert(QStringLiteral("busy"), false);
    job.insert(QStringLiteral("progress"), control->progress.load());
    job.insert(QStringLiteral("processed"), control->processed.load());
    job.insert(QStringLiteral("count"), result.value(QStringLiteral("count"), qint64(0)).toLongLong());
    job.insert(QStringLiteral("fieldNames"), result.value(QStringLiteral("fieldNames")));
    job.insert(QStringLiteral("error"), result.value(QStringLiteral("error")).toString());
    // Only what the export dialogs read is taken over from the writer.
    static const char *const reported[] = { "warnings", "files", "targetCrs", "approximate", "skippedEmpty",
        "tableName", "schema", "geometryColumn", "fidColumn" };
    for (const char *key : reported)
        job.insert(QLatin1String(key), result.value(QLatin1String(key)));

    QString message;
    if (result.value(QStringLiteral("ok")).toBool()) {
        // A format that cannot keep a field's name (ten bytes in a
        // Shapefile, names equal but for case) writes it under another:
        // each such field beside its new name, on the line every screen
        // shows, and ahead of the path, which a narrow status line cuts.
        QStringList renamed;
        const QVariantList fieldNames = result.value(QStringLiteral("fieldNames")).toList();
        for (const QVariant &entry : fieldNames) {
            const QVariantMap field = entry.toMap();
            const QString name = field.value(QStringLiteral("name")).toString();
            const QString exportName = field.value(QStringLiteral("exportName")).toString();
            if (!exportName.isEmpty() && exportName != name)
                renamed.append(name + QStringLiteral(" → ") + exportName);
        }
        const QString renamedText = renamed.isEmpty()
            ? QString()
            : QStringLiteral("（字段已改名：") + renamed.join(QStringLiteral("，")) + QStringLiteral("）");
        message = QStringLiteral("已导出 %1 个要素%2：%3")
                      .arg(job.value(QStringLiteral("count")).toLongLong())
                      .arg(renamedText, job.value(QStringLiteral("destination")).toString());
        const QStringList warnings = result.value(QStringLiteral("warnings")).toStringList();
        if (!warnings.isEmpty())
            message += QLatin1Char('\n') + warnings.join(QStringLiteral("；")) + QStringLiteral("。");
    } else {
        message = QStringLiteral("导出失败：")
            + (result.contains(QStringLiteral("message")) ? result.value(QStringLiteral("message")).toString()
                                                          : result.value(QStringLiteral("error")).toString());
    }
    job.insert(QStringLiteral("message"), message);
    emit sourceJobChanged();
}

QVariantList SpatialDocument::vectorExportFormats() const
{
    return exportFormatTable();
}

} // namespace tessary::spatial
