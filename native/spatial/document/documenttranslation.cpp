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
#include "spatial/document/storedbytes_p.h"
#include "spatial/document/translationstate.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QUuid>
#include <QtConcurrent>
#include <cmath>
#include <exception>
#include <vector>

namespace tessary::spatial {

namespace {

QVariant failWith(QString &error, const QString &code)
{
    error = code;
    return {};
}

// The worker's whole share: copies the features out of the start's table,
// moves them, and writes them with the layers' new edits into that table and
// its grid index, detaching their shared parts here rather than on the GUI
// thread.
PreparedTranslation prepareTranslation(const QStringList &ids, NodeTable table, FeatureGridIndex index,
    const QList<SpatialNode> &layers, const QPointF &offset, const QString &crs, bool allowApproximate,
    const std::shared_ptr<SourceTaskControl> &control)
{
    PreparedTranslation prepared;
    QList<SpatialNode> features;
    features.reserve(ids.size());
    // A shared copy: the writes below detach `table` from it, and the count
    // of stored bytes compares the two.
    const NodeTable start = table;
    for (const QString &id : ids)
        features.append(start.constFind(id).value());
    prepared.result = translateFeatures(std::move(features), layers, offset, crs, allowApproximate, control);
    if (!prepared.result.error.isEmpty())
        return prepared;
    for (const SpatialNode &feature : std::as_const(prepared.result.features))
        prepared.movedBytes += feature.residentBytes();
    for (const SpatialNode &feature : std::as_const(prepared.result.features)) {
        if (control->canceled.load())
            return prepared; // dropped anyway: its state is gone
        table.insert(feature.id, feature);
        index.insert(feature.id, feature.bounds, feature.sourceRow != 0 && feature.construction.isEmpty());
    }
    for (auto edits = prepared.result.sourceEdits.cbegin(); edits != prepared.result.sourceEdits.cend(); ++edits) {
        if (const auto layer = table.find(edits.key()); layer != table.end())
            layer->edits = edits.value();
    }
    // The commit's store-limit check would count the same over the same two
    // tables on the GUI thread.
    try {
        prepared.storedBytesAdded = addedStoredBytes(table, start);
    } catch (const std::exception &error) {
        prepared.storedBytesError = QString::fromUtf8(error.what());
    }
    prepared.nodes = std::move(table);
    prepared.index = std::move(index);
    prepared.prepared = true;
    return prepared;
}

// Whether a node appears twice. An open-addressing set of addresses: a
// selection of 100,000 features is checked in about a millisecond.
bool hasRepeatedNode(const std::vector<const SpatialNode *> &nodes)
{
    int bits = 4;
    while ((std::size_t(1) << bits) < 2 * nodes.size())
        ++bits;
    const std::size_t mask = (std::size_t(1) << bits) - 1;
    std::vector<const SpatialNode *> seen(mask + 1, nullptr);
    for (const SpatialNode *node : nodes) {
        // Fibonacci hashing of the address: its top bits.
        std::size_t slot = std::size_t((quint64(quintptr(node)) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
        while (seen[slot]) {
            if (seen[slot] == node)
                return true;
            slot = (slot + 1) & mask;
        }
        seen[slot] = node;
    }
    return false;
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

    // Only checked here: the copies are taken on the worker from a shared
    // copy of the table, which costs the GUI thread nothing. The checks run
    // on the GUI thread for a whole selection, so each id costs one lookup
    // and no string hashing beyond it: a repeated id is found by its node's
    // address.
    qint64 bytes = 0;
    if (const auto last = translationState;
        last && last->committedStamp != 0 && last->committedStamp == nodes.contentStamp() && last->ids == ids) {
        // The same features again, untouched since the last move put them
        // there (or the region selection that selected them counted them):
        // they pass as they passed then.
        bytes = last->movedBytes;
    } else {
        std::vector<const SpatialNode *> found;
        found.reserve(ids.size());
        for (const QString &id : ids) {
            const auto it = nodes.constFind(id);
            if (it == nodes.cend())
                return failWith(error, QStringLiteral("invalid_feature"));
            const SpatialNode &node = it.value();
            if (!isMovableFeature(node))
                return failWith(error, QStringLiteral("invalid_feature"));
            found.push_back(&node);
            bytes += node.residentBytes();
        }
        if (hasRepeatedNode(found))
            return failWith(error, QStringLiteral("invalid_feature"));
    }
    if (dx == 0.0 && dy == 0.0)
        return QVariantMap { { QStringLiteral("unchanged"), true } };

    auto state = std::make_shared<TranslationState>();
    state->control = std::make_shared<SourceTaskControl>();
    const QString jobId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    state->job = { { QStringLiteral("id"), jobId }, { QStringLiteral("busy"), true },
        { QStringLiteral("error"), QString() }, { QStringLiteral("count"), int(ids.size()) },
        { QStringLiteral("bytes"), bytes }, { QStringLiteral("message"), QStringLiteral("正在移动选中要素…") } };
    state->revision = revisionNumber;
    state->nodesStamp = nodes.contentStamp();
    state->indexStamp = gridIndex.contentStamp();
    state->ids = ids;
    translationState = state;
    emit translationJobChanged();
    emit editStateChanged();

    auto *watcher = new QFutureWatcher<PreparedTranslation>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, state, jobId] {
        // Taken out of the future, so that its result store, freed with the
        // watcher on this thread, holds no second reference to the copies.
        auto prepared = std::make_shared<PreparedTranslation>(watcher->future().takeResult());
        watcher->deleteLater();
        whenNoCommandRuns(this, [this, state, jobId, prepared] {
            state->preparedNodes = std::move(prepared->nodes);
            state->preparedIndex = std::move(prepared->index);
            state->prepared = prepared->prepared;
            state->movedBytes = prepared->movedBytes;
            state->storedBytesAdded = prepared->storedBytesAdded;
            state->storedBytesError = prepared->storedBytesError;
            finishTranslationJob(state, jobId, std::move(prepared->result));
        });
    });
    watcher->setFuture(QtConcurrent::run(translationThreadPool(),
        [ids, table = nodes, index = gridIndex, layers = sourceLayerNodes(false), offset = QPointF(dx, dy), crs,
            allowApproximate, control = state->control]() mutable {
            return prepareTranslation(ids, std::move(table), std::move(index), layers, offset, crs, allowApproximate,
                control);
        }));
    return QVariantMap { { QStringLiteral("pending"), true }, { QStringLiteral("jobId"), jobId } };
}

void SpatialDocument::finishTranslationJob(
    const std::shared_ptr<TranslationState> &state, const QString &jobId, TranslationResult result)
{
    if (state != translationState || state->control->canceled.load()) {
        state->prepared = false;
        disposeInBackground(std::exchange(state->preparedNodes, {}));
        disposeInBackground(std::exchange(state->preparedIndex, {}));
        return;
    }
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
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            error = answer.value(QStringLiteral("error")).toString();
            // A commit the store's limits refuse puts the table back, and
            // that restore cancels the document's work, this job included;
            // the job still ends with its error shown.
            if (!translationState)
                translationState = state;
        } else
            state->committedStamp = nodes.contentStamp();
        // The undo step took its share, if it was due one.
        state->redo.reset();
        state->undo.reset();
    }
    // The moved copies go at once, off this thread.
    disposeInBackground(std::exchange(state->result, {}));
    state->prepared = false;
    disposeInBackground(std::exchange(state->preparedNodes, {}));
    disposeInBackground(std::exchange(state->preparedIndex, {}));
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
    if (state->prepared && nodes.contentStamp() == state->nodesStamp
        && gridIndex.contentStamp() == state->indexStamp) {
        // Nothing touched the table or the index since the start: the
        // worker's copies already hold exactly this commit's changes. The
        // replaced ones live on in the undo step or are freed off this thread.
        disposeInBackground(std::exchange(nodes, std::move(state->preparedNodes)));
        disposeInBackground(std::exchange(gridIndex, std::move(state->preparedIndex)));
        // The table is the start's with exactly what the move wrote, which
        // its small form writes again.
        state->redo = result.redo;
        state->undo = result.undo;
        state->redoStamp = nodes.contentStamp();
        storedBytesGrowth
            = { state->nodesStamp, nodes.contentStamp(), state->storedBytesAdded, state->storedBytesError };
    } else {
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
    }
    state->prepared = false;
    disposeInBackground(std::exchange(state->preparedNodes, {}));
    disposeInBackground(std::exchange(state->preparedIndex, {}));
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
