// Loading a data source into the document: the load job, its commit by
// "spatial.source.attach", the part switch of multi-part source features and
// the registration of source-backed layers that arrive by paste.

#include "common/textcut.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/source/sourcejobprogress.h"
#include "spatial/source/sourceloadbody.h"
#include "spatial/source/sourceloadrequest.h"
#include "spatial/source/sourceloadsummary.h"

#include <QMetaType>
#include <cmath>

namespace tessary::spatial {

namespace {

// Turns a load request into layers in two steps: a pool worker reads the data, then the attach
// command creates one layer for each source the worker returned. Group, styles, revision and
// sources wait in the shared SourceState, since the command itself carries only the job id.
// Switching the part of a feature and registering a pasted layer work directly on the nodes.
// Attach and paste both reserve a block of the id counter as long as the source, so a row's number
// is enough to compute its feature's number. The part switch and the paste also maintain the
// state's adopted copies of features.
QString loadStartMessage(const SourceLoadRequest &request)
{
    if (request.isRaster())
        return QStringLiteral("正在检查影像定位与已有概览…");
    if (request.isWorkbook())
        return QStringLiteral("正在校验坐标并导入 Excel 点数据…");
    return QStringLiteral("正在读取矢量数据并建立索引…");
}

// The union of extents that keeps degenerate ones (a single point), which
// QRectF's own union would drop.
struct ExtentUnion
{
    bool any = false;
    double west = 0, east = 0, south = 0, north = 0;

    // Compares edges one at a time, so a rectangle without width or height still counts: points at
    // (10, 20) and (30, 5) give west 10, east 30, south 5 and north 20. The rectangle's top is the
    // smaller y and therefore the south edge.
    void add(const QRectF &rect)
    {
        const double left = rect.left(), right = rect.right(), top = rect.top(), bottom = rect.bottom();
        // The first rectangle replaces the zeros; merging with them would stretch the extent to
        // the origin.
        if (!any) {
            west = left, east = right, south = top, north = bottom;
            any = true;
            return;
        }
        west = std::min(west, left);
        east = std::max(east, right);
        south = std::min(south, top);
        north = std::max(north, bottom);
    }

    QVariantMap toMap() const
    {
        // With nothing added the edges are left out, so the zeros cannot be taken for a real
        // position.
        if (!any)
            return { { QStringLiteral("ok"), false } };
        return { { QStringLiteral("ok"), true }, { QStringLiteral("west"), west }, { QStringLiteral("east"), east },
            { QStringLiteral("south"), south }, { QStringLiteral("north"), north } };
    }
};

} // namespace

// Validates the request and its group before it touches the job slot, so a refused call leaves the
// previous job's map in place. Answers the job id while the worker is still running.
QVariant SpatialDocument::startSourceLoad(const QVariantMap &arguments, QString &error)
{
    if (sourceJobBusy()) {
        error = QStringLiteral("source_job_busy");
        return {};
    }
    SourceLoadRequest request;
    error = readSourceLoadRequest(arguments, request);
    if (!error.isEmpty())
        return {};
    // An empty group id is valid and makes the attach create a group of its own.
    if (!request.groupId.isEmpty()) {
        const SpatialNode *group = lookupNode(request.groupId);
        if (!group || group->kind != SpatialNode::Group) {
            error = QStringLiteral("group_not_found");
            return {};
        }
    }

    SourceState &state = *sourceState;
    const QString jobId = newSourceJobId();
    const std::shared_ptr<SourceTaskControl> control = beginSourceJob(state,
        { { QStringLiteral("id"), jobId }, { QStringLiteral("busy"), true },
            { QStringLiteral("kind"), QStringLiteral("load") }, { QStringLiteral("progress"), -1 },
            { QStringLiteral("raster"), request.isRaster() }, { QStringLiteral("excel"), request.isWorkbook() },
            { QStringLiteral("message"), loadStartMessage(request) } });
    // Brings the control in line with the job map's starting value, because the finished handler
    // takes the progress from the control.
    control->progress.store(-1);
    // Kept for the attach, which looks the group up again since it may be removed during the load.
    state.loadGroupId = request.groupId;
    // The dispatcher has compared the caller's revision already; the commit
    // must find the document as it is now.
    state.attachRevision = commandExpectedRevision < 0 ? -1 : qint64(revisionNumber);
    // Keyed by geometry type name; the attach picks each layer's style from it.
    state.loadStyles = request.styles;

    const std::shared_ptr<SourceState> held = sourceState;
    emit sourceJobChanged();

    const QString cacheDirectory = sourceCacheDirectory();
    runTickedSourceWork<SourceLoadResult>(
        this, [this, held, control] { updateLoadProgress(held, control); },
        [request, cacheDirectory, control] { return runSourceLoad(request, cacheDirectory, control); },
        [this, held, jobId, control](SourceLoadResult result) { finishSourceLoad(held, control, jobId, result); });
    return jobId;
}

void SpatialDocument::updateLoadProgress(
    const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control)
{
    if (held != sourceState)
        return;
    copyLoadProgress(held->job, *control);
    emit sourceJobChanged();
}

void SpatialDocument::finishSourceLoad(const std::shared_ptr<SourceState> &held,
    const std::shared_ptr<SourceTaskControl> &control, const QString &jobId, const SourceLoadResult &result)
{
    // A load of replaced content commits nothing into the new one.
    if (held != sourceState)
        return;
    // The cancel flag comes first, so a load that completed despite a cancel is still dropped.
    QString failure = control->canceled.load() ? QStringLiteral("canceled") : result.error;
    QString layerId;
    // A result with neither error nor sources skips the command; the layer id then stays empty and
    // the last two signals are not sent.
    if (failure.isEmpty() && !result.sources.isEmpty()) {
        // The attach refuses an empty list, so the sources are handed over just before the command
        // runs.
        held->loadSources = result.sources;
        const QVariantMap answer = executeCommand(
            QStringLiteral("spatial.source.attach"), { { QStringLiteral("jobId"), jobId } }, held->attachRevision);
        if (answer.value(QStringLiteral("ok")).toBool())
            layerId = answer.value(QStringLiteral("value")).toString();
        else
            failure = answer.value(QStringLiteral("error")).toString();
        // Also covers a refused attach, which would otherwise leave the sources in memory and open
        // to a second command with the same job id.
        held->loadSources.clear();
    }
    // The job map is closed before the signals go out, so their receivers find the final state of
    // the load.
    applySourceLoadEnd(held->job, result, failure, control->progress.load());
    emit sourceJobChanged();
    if (!layerId.isEmpty()) {
        emit sourceDataChanged();
        emit sourceLoaded(layerId);
    }
}

// Makes all its refusals before the first node is created, so a refused attach leaves the tree
// unchanged. Answers the id of the first new layer; the full list goes into the job map.
QVariant SpatialDocument::applySourceAttach(const QVariantMap &arguments, QString &error)
{
    SourceState &state = *sourceState;
    if (state.loadSources.isEmpty()
        || arguments.value(QStringLiteral("jobId")).toString() != state.job.value(QStringLiteral("id")).toString()) {
        error = QStringLiteral("source_job_not_ready");
        return {};
    }
    if (const auto control = state.sourceJobControl(); control && control->canceled.load()) {
        error = QStringLiteral("canceled");
        return {};
    }
    QString targetId = state.loadGroupId;
    // Counts the group only if one has to be created: three sources without a target group ask for
    // 1 group and 3 layers.
    if (error = storeTreeLimit(targetId.isEmpty() ? 1 : 0, state.loadSources.size()); !error.isEmpty())
        return {};
    if (!targetId.isEmpty()) {
        const SpatialNode *group = lookupNode(targetId);
        if (!group || group->kind != SpatialNode::Group) {
            error = QStringLiteral("source_target_removed");
            return {};
        }
    } else {
        SpatialNode group;
        group.id = nextId(QStringLiteral("group"));
        // Takes the counter as nextId left it, so no other id may be drawn between these two
        // lines.
        group.creationId = idCounter;
        group.name = QStringLiteral("数据源");
        targetId = group.id;
        groupIds.append(group.id);
        nodes.insert(group.id, group);
    }

    QStringList layerIds;
    ExtentUnion extent;
    for (const auto &source : std::as_const(state.loadSources)) {
        SpatialNode layer;
        layer.id = nextId(QStringLiteral("layer"));
        layer.creationId = idCounter;
        layer.parentId = targetId;
        // A layer of a data file can be named anything, a line break
        // included: the import keeps it on one line instead of failing.
        layer.name = withControlsAsSpaces(source->name);
        layer.kind = SpatialNode::Layer;
        layer.geometryType = source->type;
        // A type without an entry gets an empty style map.
        layer.style = state.loadStyles.value(geometryTypeName(source->type)).toMap();
        for (qsizetype i = 0; i < source->fields.size(); ++i) {
            QVariantMap field = source->fields.at(i).toMap();
            // Fields are stored under their names, so the column's position in the source is
            // recorded here.
            field.insert(QStringLiteral("templateOrder"), qint64(i));
            layer.fields.insert(field.value(QStringLiteral("name")).toString(), field);
        }
        layer.source = source;
        // Each layer gets an edits object of its own, empty at first.
        layer.edits = std::make_shared<SourceEdits>();
        // Reserves one number for each source row. With the counter at 12 and 100 rows, row 1 gets
        // 13 and row 100 gets 112, and the counter moves on to 112 so that later ids fall behind
        // the block.
        layer.sourceFirstId = idCounter + 1;
        idCounter += source->count;
        layer.expanded = false;
        // The last source ends up on top of the group's older layers.
        editableNode(targetId)->children.prepend(layer.id);
        layerIds.append(layer.id);
        // A source with neither vertices nor raster has no place on the map, and its extent must
        // not widen the union.
        if (source->vertices != 0 || !source->raster.isEmpty())
            extent.add(source->extent);
        // Moves the layer's content away, so whatever needs its id has to be done above.
        nodes.insert(layer.id, std::move(layer));
    }
    editableNode(targetId)->expanded = true;
    state.job.insert(QStringLiteral("layerIds"), layerIds);
    state.job.insert(QStringLiteral("extent"), extent.toMap());
    // Waits until all new layers are in the group and in the node table.
    updateCheckStates(targetId);
    setSelectedId(layerIds.first());
    state.loadSources.clear();
    return layerIds.first();
}

// Makes another part of a multi-part feature the one being edited; parts count from 0.
QVariant SpatialDocument::applySourcePart(const QVariantMap &arguments, QString &error)
{
    const QVariant partValue = arguments.value(QStringLiteral("part"));
    bool numeric = false;
    const double partNumber = partValue.toDouble(&numeric);
    SpatialNode *node = editableNode(arguments.value(QStringLiteral("id")).toString());
    // With three parts only 0, 1 and 2 pass. The string "1" would convert to a number and is
    // refused by its type, 1.5 fails the floor test, and the upper bound is tested as a double so
    // that a huge value never reaches the int conversion.
    if (!node || !node->sourceGeometry || !numeric || partValue.typeId() == QMetaType::QString
        || std::floor(partNumber) != partNumber || partNumber < 0
        || partNumber >= double(node->sourceGeometry->parts.size())) {
        error = QStringLiteral("invalid_source_part");
        return {};
    }
    const int part = int(partNumber);
    // The part being edited goes back into the whole geometry before another
    // part is taken out.
    auto rebuilt = std::make_shared<SourceGeometry>(nodeGeometry(*node, false));
    // Has to precede the next line, which moves the rebuilt geometry away. The part number changes
    // last, after the rebuild has used the old one.
    node->geometry = std::make_shared<const QList<QPointF>>(rebuilt->parts.at(part));
    node->sourceGeometry = std::move(rebuilt);
    node->sourcePart = part;

    SourceState &state = *sourceState;
    // Brings the adopted copy up to the new part, but only while the layer has no pending change
    // for this row; with one, the copy stays as it was.
    if (state.adoptedFeatures.contains(node->id)) {
        const SpatialNode *layer = lookupNode(node->parentId);
        const bool pendingChange = layer && layer->edits && layer->edits->changes.contains(node->sourceRow);
        if (!pendingChange)
            state.adoptedFeatures.insert(node->id, *node);
    }
    return true;
}

// Gives the layer and its edited features new numbers in this document. The layer's id must
// already be set, because the features' parent and their ids are built from it; inserting the
// layer itself into the node table is left to the caller.
void SpatialDocument::registerSourceLayer(SpatialNode &layer)
{
    SourceState &state = ensureSourceState();
    // The edits sit behind a shared pointer that the copied layer may hold too, so a new object is
    // filled instead of changing the old one.
    const SourceEdits old = layer.edits ? *layer.edits : SourceEdits();
    auto edits = std::make_shared<SourceEdits>();
    edits->removed = old.removed;
    edits->generation = old.generation;

    // Reserved before the loop, because added features draw their ids from the same counter. With
    // the counter at 40 and 10 rows, the rows own 41 to 50 and added features come after 50.
    layer.sourceFirstId = idCounter + 1;
    idCounter += layer.source ? layer.source->count : 0;
    for (auto it = old.changes.cbegin(); it != old.changes.cend(); ++it) {
        SpatialNode feature = it.value();
        feature.parentId = layer.id;
        // Features without a source row get a new id, and its negated number as their row: 51
        // becomes -51, which cannot meet a real row or another added feature.
        if (feature.sourceRow <= 0) {
            feature.id = nextId(QStringLiteral("feature"));
            feature.creationId = idCounter;
            feature.sourceRow = -idCounter;
        } else {
            // Follows from layer and row alone: row 3 of a layer "L" becomes "L/source/3", with
            // number 43 if the first id is 41.
            feature.id = layer.id + QStringLiteral("/source/") + QString::number(feature.sourceRow);
            feature.creationId = layer.sourceFirstId + feature.sourceRow - 1;
            state.adoptedFeatures.insert(feature.id, feature);
        }
        // Uses the row as the key only after it was renumbered above.
        edits->changes.insert(feature.sourceRow, feature);
        layer.children.append(feature.id);
        if (feature.geometry)
            gridIndex.insert(feature.id, feature.bounds, feature.sourceRow != 0 && feature.construction.isEmpty());
        // Comes last in the loop because it moves the feature away, while edits, children and grid
        // index still read it.
        nodes.insert(feature.id, std::move(feature));
    }
    layer.edits = std::move(edits);
}

} // namespace tessary::spatial
