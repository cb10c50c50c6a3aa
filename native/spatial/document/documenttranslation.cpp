// The background move of features: the start checks the request and hands
// copies to the worker in spatial/editing; the finished job commits through
// executeCommand at the revision it started from, so an edit made meanwhile
// refuses it and the commit is one undo step.

#include "maps/crs/displayprojection.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/variantkinds.h"
#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/document/translationstate.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QUuid>
#include <QtConcurrent>
#include <cmath>

namespace tessary::spatial {

namespace {

QVariant failWith(QString &error, const QString &code)
{
    error = code;
    return {};
}

} // namespace

QVariant SpatialDocument::applyTranslationCommand(const QString &name, const QVariantMap &arguments, QString &error)
{
    if (name.endsWith(QLatin1String(".cancel"))) {
        cancelTranslationJob();
        return true;
    }
    if (name.endsWith(QLatin1String(".attach")))
        return applyTranslationAttach(arguments, error);

    if (translationJob().value(QStringLiteral("busy")).toBool())
        return failWith(error, QStringLiteral("edit_job_busy"));
    const QStringList ids = arguments.value(QStringLiteral("ids")).toStringList();
    const QVariant dxValue = arguments.value(QStringLiteral("dx"));
    const QVariant dyValue = arguments.value(QStringLiteral("dy"));
    bool dxOk = false;
    bool dyOk = false;
    const double dx = dxValue.toDouble(&dxOk);
    const double dy = dyValue.toDouble(&dyOk);
    const QString crs = arguments.value(QStringLiteral("crs")).toString();
    const bool allowApproximate = arguments.value(QStringLiteral("allowApproximate")).toBool();
    if (!dxOk || !dyOk || !isNumericVariant(dxValue) || !isNumericVariant(dyValue) || !std::isfinite(dx)
        || !std::isfinite(dy) || std::abs(dx) > 1.0 || std::abs(dy) > 1.0 || ids.isEmpty())
        return failWith(error, QStringLiteral("invalid_translation"));
    DisplayProjection projection;
    if (!projection.setCrs(crs, allowApproximate, &error))
        return {};

    QList<SpatialNode> features;
    features.reserve(ids.size());
    QSet<QString> seen;
    qint64 bytes = 0;
    for (const QString &id : ids) {
        const SpatialNode *node = lookupNode(id);
        if (!node || node->kind != SpatialNode::Feature || !node->geometry || node->geometry->isEmpty()
            || seen.contains(id)
            || (node->sourceGeometry
                && (node->sourcePart < 0 || node->sourcePart >= node->sourceGeometry->parts.size())))
            return failWith(error, QStringLiteral("invalid_feature"));
        seen.insert(id);
        features.append(*node);
        bytes += node->residentBytes();
    }
    if (dx == 0.0 && dy == 0.0)
        return QVariantMap { { QStringLiteral("unchanged"), true } };

    auto state = std::make_shared<TranslationState>();
    state->control = std::make_shared<SourceTaskControl>();
    const QString jobId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    state->job = { { QStringLiteral("id"), jobId }, { QStringLiteral("busy"), true },
        { QStringLiteral("error"), QString() }, { QStringLiteral("count"), int(features.size()) },
        { QStringLiteral("bytes"), bytes }, { QStringLiteral("message"), QStringLiteral("正在移动选中要素…") } };
    state->revision = revisionNumber;
    translationState = state;
    emit translationJobChanged();
    emit editStateChanged();

    auto *watcher = new QFutureWatcher<TranslationResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, state, jobId] {
        auto result = std::make_shared<TranslationResult>(watcher->result());
        watcher->deleteLater();
        whenNoCommandRuns(
            this, [this, state, jobId, result] { finishTranslationJob(state, jobId, std::move(*result)); });
    });
    watcher->setFuture(QtConcurrent::run(translationThreadPool(),
        [features = std::move(features), layers = sourceLayerNodes(false), offset = QPointF(dx, dy), crs,
            allowApproximate, control = state->control]() mutable {
            return translateFeatures(std::move(features), layers, offset, crs, allowApproximate, control);
        }));
    return QVariantMap { { QStringLiteral("pending"), true }, { QStringLiteral("jobId"), jobId } };
}

void SpatialDocument::finishTranslationJob(
    const std::shared_ptr<TranslationState> &state, const QString &jobId, TranslationResult result)
{
    if (state != translationState || state->control->canceled.load())
        return;
    state->job.insert(QStringLiteral("prepareMs"), result.milliseconds);
    QString error = result.error;
    if (error.isEmpty()) {
        state->result = std::move(result);
        state->attaching = true;
        QElapsedTimer timer;
        timer.start();
        const QVariantMap answer = executeCommand(QStringLiteral("spatial.feature.translate.attach"),
            { { QStringLiteral("jobId"), jobId } }, qlonglong(state->revision));
        state->job.insert(QStringLiteral("attachMs"), double(timer.nsecsElapsed()) / 1e6);
        if (!answer.value(QStringLiteral("ok")).toBool())
            error = answer.value(QStringLiteral("error")).toString();
    }
    // The moved copies go at once, off this thread.
    disposeInBackground(std::exchange(state->result, {}));
    state->attaching = false;
    state->job.insert(QStringLiteral("busy"), false);
    state->job.insert(QStringLiteral("error"), error);
    state->job.insert(QStringLiteral("message"),
        error.isEmpty() ? QStringLiteral("移动完成") : QStringLiteral("移动未完成：") + error);
    emit translationJobChanged();
    emit editStateChanged();
}

QVariant SpatialDocument::applyTranslationAttach(const QVariantMap &arguments, QString &error)
{
    const std::shared_ptr<TranslationState> state = translationState;
    if (!state || !state->attaching || (state->control && state->control->canceled.load())
        || arguments.value(QStringLiteral("jobId")).toString() != state->job.value(QStringLiteral("id")).toString())
        return failWith(error, QStringLiteral("translation_not_prepared"));
    if (revisionNumber != state->revision)
        return failWith(error, QStringLiteral("revision_conflict"));
    const TranslationResult &result = state->result;
    for (const SpatialNode &feature : result.features) {
        SpatialNode *stored = editableNode(feature.id);
        if (!stored)
            continue;
        *stored = feature;
        gridIndex.insert(feature.id, feature.bounds, feature.sourceRow != 0 && feature.construction.isEmpty());
    }
    for (auto edits = result.sourceEdits.cbegin(); edits != result.sourceEdits.cend(); ++edits) {
        if (SpatialNode *layer = editableNode(edits.key()))
            layer->edits = edits.value();
    }
    for (auto edits = result.sourceEdits.cbegin(); edits != result.sourceEdits.cend(); ++edits)
        emit sourceFeaturesChanged(
            edits.key(), qulonglong(edits.value()->generation), { result.dirtyBounds.value(edits.key()) });
    if (!result.sourceEdits.isEmpty())
        emit sourceDataChanged();
    state->attaching = false;
    return int(result.features.size());
}

void SpatialDocument::cancelTranslationJob()
{
    if (!translationState)
        return;
    if (translationState->control)
        translationState->control->canceled.store(true);
    translationState.reset();
    emit translationJobChanged();
    emit editStateChanged();
}

} // namespace tessary::spatial
