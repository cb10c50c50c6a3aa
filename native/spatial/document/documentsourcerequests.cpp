// Reads of source-backed layers that must not block the interface: pages of
// rows, single features, the feature under the pointer and attribute query
// pages. Each answers a request id at once, reads on the source pool and
// answers once, later, through sourcePageReady or sourceFeatureReady; an
// answer that belongs to replaced content, a changed source or a superseded
// request is marked stale or dropped.

#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/query/sourceattributequery.h"
#include "spatial/query/sourcepagereads.h"
#include "spatial/source/sourcefeaturepick.h"

#include <QPromise>
#include <tuple>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tessary::spatial {

namespace {

// Pending page, feature and pick reads per source state; further requests are
// refused rather than queued, so scrolling never piles up reads.
constexpr int maxPendingReads = 4;
constexpr int maxPendingAttributeReads = 20;
// Adopted rows beyond which an attribute page asks for a trim, and its aim.
constexpr qsizetype attributeTrimThreshold = 4096;
constexpr int attributeTrimLimit = 2048;
constexpr int aiQueryTimeoutMs = 30000;

bool usableLayer(const SpatialNode *layer)
{
    return layer && layer->source && layer->source->raster.isEmpty();
}

bool sameSource(const SpatialNode *layer, const SpatialSource &source)
{
    return layer && layer->source && layer->source->key == source.key;
}

QVariantMap failure(const QString &code)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), code } };
}

// The answer of a page or attribute request whose document content was
// replaced while it ran.
QVariantMap replacedContentAnswer(const QString &layerId, quint64 revision)
{
    QVariantMap stale = failure(QStringLiteral("source_page_stale"));
    stale.insert(QStringLiteral("layerId"), layerId);
    stale.insert(QStringLiteral("revision"), QVariant::fromValue(revision));
    return stale;
}

QString sourceRowId(const QString &layerId, qint64 row)
{
    return layerId + QStringLiteral("/source/") + QString::number(row);
}

// An attribute page as the worker leaves it: the answer, and one node per
// answered row for the document to adopt, built off the GUI thread.
struct AttributePageWork
{
    QVariantMap result;
    QList<SpatialNode> nodes;
};

// The nodes of a page's stored rows, in row order: a row of the pending edits
// as the edits hold it, a cache row as a feature node without geometry; a
// node with an empty id for an added row the edits do not know.
QList<SpatialNode> pageNodes(
    const QVariantList &entries, const SourceEdits &edits, const QString &layerId, int geometryType)
{
    QList<SpatialNode> result;
    result.reserve(entries.size());
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        const qint64 row = entry.value(QStringLiteral("row")).toLongLong();
        const auto change = edits.changes.constFind(row);
        SpatialNode node;
        if (change != edits.changes.cend()) {
            node = change.value();
            node.id = change->id;
        } else {
            node.kind = SpatialNode::Feature;
            node.sourceRow = row;
            node.geometryType = geometryType;
            node.name = entry.value(QStringLiteral("name")).toString();
            node.attributes = entry.value(QStringLiteral("attributes")).toMap();
            node.bounds = entry.value(QStringLiteral("bounds")).toRectF();
            node.id = row >= 1 ? sourceRowId(layerId, row) : QString();
        }
        if (row >= 1)
            node.id = sourceRowId(layerId, row);
        node.parentId = layerId;
        result.append(std::move(node));
    }
    return result;
}

} // namespace

QString SpatialDocument::requestSourcePage(
    const QString &layerId, qlonglong offset, int limit, const QString &search)
{
    if (!onOwnerThread() || !sourceState)
        return {};
    SourceState &state = *sourceState;
    const SpatialNode *layer = lookupNode(layerId);
    if (!usableLayer(layer) || state.requestsInFlight >= maxPendingReads)
        return {};
    if (const auto previous = state.pageRequestControl())
        previous->canceled.store(true);
    auto control = std::make_shared<SourceTaskControl>();
    state.jobControls.insert(SourceState::PageRequestSlot, control);
    const QString id = QString::number(++state.requestCounter);
    const std::shared_ptr<const SpatialSource> source = layer->source;
    const SourceEdits edits = layer->edits ? *layer->edits : SourceEdits();
    const quint64 revision = revisionNumber;
    ++state.requestsInFlight;

    const std::shared_ptr<SourceState> held = sourceState;
    runSourceWork<QVariantMap>(
        this,
        [source, edits, offset, limit, search, control] {
            return readSourcePage(*source, edits, offset, limit, search, control);
        },
        [this, held, id, layerId, source, control, revision](QVariantMap result) {
            --held->requestsInFlight;
            if (held != sourceState) {
                emit sourcePageReady(id, replacedContentAnswer(layerId, revisionNumber));
                return;
            }
            if (!sameSource(lookupNode(layerId), *source))
                result = failure(QStringLiteral("source_page_stale"));
            result.insert(QStringLiteral("layerId"), layerId);
            result.insert(QStringLiteral("revision"), QVariant::fromValue(revision));
            // A newer page request superseded this one.
            if (!control->canceled.load())
                emit sourcePageReady(id, result);
        });
    return id;
}

QString SpatialDocument::requestSourceFeature(const QString &layerId, const QString &row, int part)
{
    if (!onOwnerThread() || !sourceState)
        return {};
    bool parsed = false;
    const qint64 rowNumber = row.toLongLong(&parsed, 10);
    const SpatialNode *layer = lookupNode(layerId);
    if (!parsed || rowNumber == 0 || !usableLayer(layer))
        return {};
    SourceState &state = *sourceState;
    const std::shared_ptr<SourceState> held = sourceState;
    const QString nodeId = sourceRowId(layerId, rowNumber);

    if (const SpatialNode *existing = lookupNode(nodeId); existing && existing->geometry) {
        const QString id = QString::number(++state.requestCounter);
        // Answered on the next turn of the event loop, like a read, so that
        // callers see the id before its answer.
        QTimer::singleShot(0, this, [this, held, id, nodeId] {
            if (held != sourceState)
                return;
            if (lookupNode(nodeId))
                emit sourceFeatureReady(id, nodeId, QString());
            else
                emit sourceFeatureReady(id, QString(), QStringLiteral("source_feature_removed"));
        });
        return id;
    }

    if (state.requestsInFlight >= maxPendingReads)
        return {};
    const QString id = QString::number(++state.requestCounter);
    ++state.requestsInFlight;
    const SpatialNode edited = layer->edits ? layer->edits->changes.value(rowNumber) : SpatialNode();
    const std::shared_ptr<const SpatialSource> source = layer->source;

    runSourceWork<std::pair<SpatialNode, QString>>(
        this,
        [source, rowNumber, edited] {
            if (edited.kind == SpatialNode::Feature && edited.geometry)
                return std::make_pair(edited, QString());
            QString error;
            SpatialNode node = readSourceFeature(*source, rowNumber, error);
            return std::make_pair(std::move(node), error);
        },
        [this, held, id, layerId, part, source](std::pair<SpatialNode, QString> result) {
            --held->requestsInFlight;
            if (held != sourceState)
                return;
            QString error = result.second;
            if (!sameSource(lookupNode(layerId), *source))
                error = QStringLiteral("source_page_stale");
            QString nodeId;
            if (error.isEmpty())
                nodeId = adoptSourceFeature(layerId, std::move(result.first), part, error);
            emit sourceFeatureReady(id, error.isEmpty() ? nodeId : QString(), error);
        });
    return id;
}

QString SpatialDocument::sourcePickRefusal() const
{
    if (!onOwnerThread())
        return QStringLiteral("source_unavailable");
    // The state comes with the first source job or opened project, and with
    // it the first source layer: without it there is nothing to ask.
    if (!sourceState)
        return {};
    if (sourceState->requestsInFlight >= maxPendingReads)
        return QStringLiteral("source_reads_busy");
    return {};
}

QString SpatialDocument::requestSourcePick(const QPointF &coordinate, double tolerance)
{
    if (!onOwnerThread() || !sourceState)
        return {};
    SourceState &state = *sourceState;
    if (!std::isfinite(tolerance) || tolerance <= 0 || tolerance > 0.2 || state.requestsInFlight >= maxPendingReads)
        return {};
    QList<SpatialNode> layers;
    for (SpatialNode &layer : sourceLayerNodes(false)) {
        if (layer.visible)
            layers.append(std::move(layer));
    }
    if (layers.isEmpty())
        return {};
    if (const auto previous = state.pickRequestControl())
        previous->canceled.store(true);
    auto control = std::make_shared<SourceTaskControl>();
    state.jobControls.insert(SourceState::PickRequestSlot, control);
    // The layer drawn last lies on top and is tried first.
    std::reverse(layers.begin(), layers.end());
    const QString id = QString::number(++state.requestCounter);
    ++state.requestsInFlight;

    const std::shared_ptr<SourceState> held = sourceState;
    runSourceWork<SourcePickHit>(
        this, [layers, coordinate, tolerance, control] { return pickSourceLayers(layers, coordinate, tolerance, control); },
        [this, held, id, layers, control](SourcePickHit hit) {
            --held->requestsInFlight;
            if (held != sourceState || control->canceled.load())
                return;
            QString error = hit.error;
            QString nodeId;
            if (!hit.layerId.isEmpty()) {
                const auto captured = std::find_if(
                    layers.cbegin(), layers.cend(), [&hit](const SpatialNode &layer) { return layer.id == hit.layerId; });
                if (captured != layers.cend() && !sameSource(lookupNode(hit.layerId), *captured->source))
                    error = QStringLiteral("source_page_stale");
                if (error.isEmpty())
                    nodeId = adoptSourceFeature(hit.layerId, std::move(hit.node), hit.part, error);
            }
            emit sourceFeatureReady(id, error.isEmpty() ? nodeId : QString(), error);
        });
    return id;
}

QString SpatialDocument::requestSourceAttributes(
    const QString &layerId, const QVariantMap &options, int offset, int limit, bool includeNodeSummary)
{
    if (!onOwnerThread() || !sourceState)
        return {};
    SourceState &state = *sourceState;
    const SpatialNode *layer = lookupNode(layerId);
    if (!usableLayer(layer) || state.requestsInFlight >= maxPendingAttributeReads)
        return {};
    const QString id = QString::number(++state.requestCounter);
    ++state.requestsInFlight;
    const std::shared_ptr<const SpatialSource> source = layer->source;
    const SourceEdits edits = layer->edits ? *layer->edits : SourceEdits();
    const QSet<qint64> selected = selectedSourceRows(layerId);
    const quint64 firstId = quint64(layer->sourceFirstId);
    auto control = std::make_shared<SourceTaskControl>();
    state.requests.insert(id, control);
    // The worker names the rows it shapes after the layer.
    QVariantMap query = options;
    query.insert(QStringLiteral("_layerId"), layerId);

    const std::shared_ptr<SourceState> held = sourceState;
    runSourceWork<AttributePageWork>(
        this,
        [source, edits, query, offset, limit, selected, control, firstId, layerId] {
            AttributePageWork work;
            work.result = querySourceAttributePage(*source, edits, query, offset, limit, selected, control, firstId);
            if (work.result.value(QStringLiteral("ok")).toBool() && !work.result.contains(QStringLiteral("values"))) {
                QVariantList entries = work.result.take(QStringLiteral("items")).toList();
                work.nodes = pageNodes(entries, edits, layerId, source->type);
                // Freeing the stored rows would delay the answer.
                disposeInBackground(std::move(entries));
            }
            return work;
        },
        [this, held, id, layerId, source, edits, control, includeNodeSummary,
            budgeted = options.value(QStringLiteral("maxResponseBytes")).toInt() != 0](AttributePageWork work) {
            QVariantMap &result = work.result;
            --held->requestsInFlight;
            held->requests.remove(id);
            if (control->canceled.load())
                result = failure(QStringLiteral("canceled"));
            if (held != sourceState) {
                emit sourcePageReady(id, replacedContentAnswer(layerId, revisionNumber));
                return;
            }
            const SpatialNode *now = lookupNode(layerId);
            const qint64 generation = now && now->edits ? now->edits->generation : 0;
            if (!sameSource(now, *source) || generation != edits.generation)
                result = failure(QStringLiteral("source_page_stale"));
            if (result.value(QStringLiteral("ok")).toBool() && !result.contains(QStringLiteral("values"))) {
                // Rows become addressable document nodes (without geometry
                // until a feature request loads it) and take the table's shape.
                const qsizetype before = sourceState->adoptedFeatures.size();
                // Grown once for the whole page: growing entry by entry
                // rehashes every adopted feature several times over.
                sourceState->adoptedFeatures.reserve(before + work.nodes.size());
                const qint64 sourceFirstId = now->sourceFirstId;
                const QVariantList shaped = result.take(QStringLiteral("pageItems")).toList();
                QVariantList items;
                items.reserve(work.nodes.size());
                QSet<QString> pageIds;
                pageIds.reserve(work.nodes.size());
                QStringList added;
                for (qsizetype i = 0; i < work.nodes.size(); ++i) {
                    SpatialNode &node = work.nodes[i];
                    const QString nodeId = node.id;
                    if (!nodeId.isEmpty() && !lookupNode(nodeId)) {
                        if (!edits.changes.contains(node.sourceRow))
                            node.creationId = node.sourceRow < 1 ? -node.sourceRow : sourceFirstId + node.sourceRow - 1;
                        sourceState->adoptedFeatures.insert(nodeId, node);
                        nodes.insert(nodeId, std::move(node));
                        added.append(nodeId);
                    }
                    pageIds.insert(nodeId);
                    // The worker shaped the row. A budgeted page stays as its
                    // byte count left it; otherwise the selection is read
                    // now, as it may have changed since the request.
                    QVariantMap item = shaped.value(i).toMap();
                    if (!budgeted) {
                        const bool selectedNow = selectedFeatureSet.contains(nodeId);
                        if (item.value(QStringLiteral("selected")).toBool() != selectedNow
                            || !item.contains(QStringLiteral("selected")))
                            item.insert(QStringLiteral("selected"), selectedNow);
                        if (includeNodeSummary)
                            item.insert(QStringLiteral("node"), nodeSummary(nodeId));
                    }
                    items.append(item);
                }
                if (!added.isEmpty())
                    editableNode(layerId)->children.append(added);
                result.insert(QStringLiteral("items"), items);
                if (work.nodes.size() + before > attributeTrimThreshold)
                    scheduleSourceNodeTrim(attributeTrimLimit, pageIds);
                // The shells the moves left, the shaped rows and the id set
                // are freed off the GUI thread.
                disposeInBackground(std::make_tuple(std::move(work.nodes), shaped, std::move(added)));
            }
            result.insert(QStringLiteral("layerId"), layerId);
            result.insert(QStringLiteral("revision"), QVariant::fromValue(revisionNumber));
            emit sourcePageReady(id, result);
        });
    return id;
}

QFuture<QVariantMap> SpatialDocument::requestSourceAttributesAsync(
    const QString &layerId, const QVariantMap &options, int offset, int limit)
{
    auto promise = std::make_shared<QPromise<QVariantMap>>();
    promise->start();
    QFuture<QVariantMap> future = promise->future();
    // Completes the future exactly once, whichever of answer, time-out and
    // destruction comes first.
    auto complete = [promise](const QVariantMap &result) {
        if (promise->future().isFinished())
            return;
        promise->addResult(result);
        promise->finish();
    };

    const quint64 revision = revisionNumber;
    const QString id = requestSourceAttributes(layerId, options, offset, limit, true);
    if (id.isEmpty()) {
        complete(failure(QStringLiteral("source_query_unavailable")));
        return future;
    }
    sourceState->aiQueryIds.insert(id);
    const std::shared_ptr<SourceTaskControl> control = sourceState->requests.value(id);

    auto *context = new QObject(this);
    QObject::connect(context, &QObject::destroyed, [control, complete] {
        if (control)
            control->canceled.store(true);
        complete(failure(QStringLiteral("canceled")));
    });
    connect(this, &SpatialDocument::sourcePageReady, context,
        [this, id, revision, complete, context, promise](const QString &requestId, const QVariantMap &answer) {
            if (requestId != id || promise->future().isFinished())
                return;
            if (sourceState)
                sourceState->aiQueryIds.remove(id);
            QVariantMap result = answer;
            if (result.value(QStringLiteral("ok")).toBool() && revisionNumber != revision) {
                result = failure(QStringLiteral("revision_conflict"));
                result.insert(QStringLiteral("revision"), QVariant::fromValue(revisionNumber));
            }
            result.insert(QStringLiteral("tool"), QStringLiteral("spatial_query_attributes"));
            complete(result);
            context->deleteLater();
        });
    QTimer::singleShot(aiQueryTimeoutMs, context, [this, id, control, complete, context, promise] {
        if (promise->future().isFinished())
            return;
        if (control)
            control->canceled.store(true);
        if (sourceState)
            sourceState->aiQueryIds.remove(id);
        complete(failure(QStringLiteral("source_query_timeout")));
        context->deleteLater();
    });
    return future;
}

} // namespace tessary::spatial
