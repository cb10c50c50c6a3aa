// Styling the features of a source-backed layer that an attribute condition
// selects: the matching rows are found by a query of the layer's cache on the
// source pool, at most 500 of them, and the job is committed by
// "spatial.source.styles.attach" as one step of the undo history, at the
// revision it started from.

#include "spatial/core/spatialsource.h"
#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/source/sourcejobprogress.h"
#include "spatial/source/sourcestyletargets.h"

namespace tessary::spatial {

namespace {

// Ids of the features a finished batch reports as its sample.
constexpr qsizetype sampleSize = 16;

} // namespace

QVariant SpatialDocument::startSourceStyle(const QVariantMap &arguments, QString &error)
{
    SourceState &state = ensureSourceState();
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    // The style command found the layer with its source; a caller that did
    // not gets the code it would have answered.
    const QString layerId = arguments.value(QStringLiteral("layerId")).toString();
    const SpatialNode *found = lookupNode(layerId);
    if (!found || !found->source) {
        error = QStringLiteral("layer_not_found");
        return {};
    }
    const SpatialNode layer = *found;

    const QString jobId = newSourceJobId();
    const std::shared_ptr<SourceTaskControl> control = beginSourceJob(state,
        { { QStringLiteral("id"), jobId }, { QStringLiteral("kind"), QStringLiteral("styles") },
            { QStringLiteral("layerId"), layerId }, { QStringLiteral("busy"), true },
            { QStringLiteral("progress"), -1 }, { QStringLiteral("phase"), QStringLiteral("prepare") },
            { QStringLiteral("error"), QString() },
            { QStringLiteral("message"), QStringLiteral("正在查询符合属性条件的矢量并设置样式…") } });
    state.attachRevision = qint64(revisionNumber);
    state.styleSourceKey = layer.source->key;
    state.styleArguments = arguments;
    state.styleNodes.clear();
    emit sourceJobChanged();

    const std::shared_ptr<SourceState> held = sourceState;
    runSourceWork<SourceStyleTargets>(
        this, [layer, arguments, control] { return runSourceStyle(layer, arguments, control); },
        [this, held, control, jobId](
            SourceStyleTargets result) { finishSourceStyle(held, control, jobId, std::move(result)); });
    return QVariantMap { { QStringLiteral("pending"), true }, { QStringLiteral("jobId"), jobId } };
}

void SpatialDocument::finishSourceStyle(const std::shared_ptr<SourceState> &held,
    const std::shared_ptr<SourceTaskControl> &control, const QString &jobId, SourceStyleTargets result)
{
    if (held != sourceState)
        return;
    QVariantMap &job = held->job;
    QString failure = control->canceled.load() ? QStringLiteral("canceled") : result.error;
    int updated = 0;
    if (failure.isEmpty()) {
        held->styleNodes = std::move(result.nodes);
        job.insert(QStringLiteral("phase"), QStringLiteral("commit"));
        const QVariantMap answer = executeCommand(QStringLiteral("spatial.source.styles.attach"),
            { { QStringLiteral("jobId"), jobId } }, held->attachRevision);
        if (answer.value(QStringLiteral("ok")).toBool()) {
            updated = answer.value(QStringLiteral("value")).toMap().value(QStringLiteral("updated")).toInt();
            QStringList sample;
            for (qsizetype i = 0; i < held->styleNodes.size() && i < sampleSize; ++i)
                sample.append(held->styleNodes.at(i).id);
            job.insert(QStringLiteral("updated"), updated);
            job.insert(QStringLiteral("sampleIds"), sample);
        } else {
            failure = answer.value(QStringLiteral("error")).toString();
        }
    }
    held->styleNodes.clear();
    held->styleArguments.clear();

    job.insert(QStringLiteral("busy"), false);
    job.insert(QStringLiteral("error"), failure);
    job.insert(QStringLiteral("phase"), sourceJobEndPhase(failure));
    job.insert(QStringLiteral("progress"), failure.isEmpty() ? 100 : 0);
    job.insert(QStringLiteral("message"),
        failure.isEmpty() ? QStringLiteral("已设置 %1 个矢量的样式").arg(updated)
                          : QStringLiteral("批量样式未写入：") + failure);
    if (failure.isEmpty())
        emit sourceDataChanged();
    emit sourceJobChanged();
}

QVariant SpatialDocument::applySourceStylesAttach(const QVariantMap &arguments, QString &error)
{
    SourceState &state = *sourceState;
    const QVariantMap &job = state.job;
    const SpatialNode *layer = lookupNode(state.styleArguments.value(QStringLiteral("layerId")).toString());
    const auto control = state.sourceJobControl();
    const bool prepared
        = arguments.value(QStringLiteral("jobId")).toString() == job.value(QStringLiteral("id")).toString()
        && job.value(QStringLiteral("kind")).toString() == QLatin1String("styles")
        && job.value(QStringLiteral("busy")).toBool()
        && job.value(QStringLiteral("phase")).toString() == QLatin1String("commit") && control
        && !control->canceled.load() && layer && layer->source && layer->source->key == state.styleSourceKey;
    if (!prepared) {
        error = QStringLiteral("style_job_not_prepared");
        return {};
    }
    // The matched rows pass the same checks as a style of listed features:
    // the limits, "expectedCount" and the byte budget are checked again.
    return applyScopedStyle(state.styleArguments, state.styleNodes, error);
}

} // namespace tessary::spatial
