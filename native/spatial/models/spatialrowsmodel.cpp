/*
 * Flattens a document's tree of groups, layers and features into one list of rows for a view, with
 * expansion, search, paged source rows and a row selection of its own. Signals of the document and
 * the setters lead to a rebuild: the index is synced, rows are built from it, and publishing
 * compares them with the shown rows so that only the differences reach the views. Some commands
 * take shorter routes that touch row data, expansion or one group's block only. Rows of vector
 * sources arrive asynchronously, page by page; the state kept per layer lets each answer trigger
 * the next request through another rebuild. Most rows hold just id, depth and expansion, and their
 * text is read from the document when a view asks.
 */
#include "spatial/models/spatialrowsmodel.h"

#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"

#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <numeric>

namespace tessary::spatial {

namespace {

// Gives the paging row an id of its own beside its layer's: layer "a" gets "a/more".
const QString pagingSuffix = QStringLiteral("/more");

// A layer without a source answers false; one whose source names a raster does too.
bool isVectorSourceLayer(const SpatialNode &layer)
{
    return layer.source && layer.source->raster.isEmpty();
}

// The row brings its own node map, so rowNode() answers from it and never looks the made-up id up
// in the document. It sits at depth 2, among the features of its layer, and is not expandable.
SpatialRowsModel::LayerTreeRow pagingRow(const QString &layerId, bool loading)
{
    const QString id = layerId + pagingSuffix;
    return { id, 2,
        { { QStringLiteral("id"), id }, { QStringLiteral("kind"), QStringLiteral("more") },
            { QStringLiteral("layerId"), layerId },
            { QStringLiteral("name"), loading ? QStringLiteral("正在读取…") : QStringLiteral("更多…") },
            { QStringLiteral("visible"), true }, { QStringLiteral("loading"), loading } },
        false };
}

// Rows of the document's own nodes carry an empty map, which yields an empty kind and so answers
// false.
bool isPagingRow(const SpatialRowsModel::LayerTreeRow &row)
{
    return row.node.value(QStringLiteral("kind")).toString() == QLatin1String("more");
}

} // namespace

// Read-ahead runs from a single-shot timer with no delay: a slice starts on a later turn of the
// event loop, after the change that scheduled it has been handled, and has to arm the timer again
// to go on.
SpatialRowsModel::SpatialRowsModel(QObject *parent)
    : QAbstractListModel(parent)
{
    readAheadTimer.setSingleShot(true);
    readAheadTimer.setInterval(0);
    connect(&readAheadTimer, &QTimer::timeout, this, &SpatialRowsModel::readAheadSlice);
}

// Guards the entry points that change state: rows, index and caches have no locks, so they may
// only be touched on the model's own thread.
bool SpatialRowsModel::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

// The tree is shown as a flat list: depth is a role, not a parent index, so a valid parent has no
// children.
int SpatialRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rowList.size());
}

// Source and paging rows answer from the map they carry; other rows go through a cache keyed by
// node id. The document must not be null here, which data() checks before it calls.
QVariantMap SpatialRowsModel::rowNode(const LayerTreeRow &row) const
{
    if (!row.node.isEmpty())
        return row.node;
    // Building a summary for every group and layer on each change cost
    // tens of milliseconds with 10,000 layers; only rows a view reads need
    // one, and a delegate reads each role of its row.
    const quint64 stamp = documentRef->nodeTableCopy().contentStamp();
    // Another stamp means the document's nodes changed since the cache was filled, so every entry
    // is dropped, not just the row being read.
    if (stamp != summariesStamp) {
        summaries.clear();
        summariesStamp = stamp;
    }
    const auto cached = summaries.constFind(row.id);
    if (cached != summaries.constEnd())
        return *cached;
    const QVariantMap node = documentRef->nodeSummary(row.id);
    // Any entry makes room: each costs the same to read again.
    if (summaries.size() >= SummaryCacheSize)
        summaries.erase(summaries.begin());
    summaries.insert(row.id, node);
    return node;
}

// Answers id and depth from the row alone and reads a node map only for the remaining roles, which
// keeps the cheap roles free of document lookups.
QVariant SpatialRowsModel::data(const QModelIndex &index, int role) const
{
    // Without a document, or for an index or role out of range, the answer is an invalid QVariant;
    // rowNode() relies on this check.
    if (!documentRef || !index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= rowList.size()
        || role < ModelDataRole || role > LayerIdRole)
        return {};
    const LayerTreeRow &row = rowList.at(index.row());
    switch (role) {
    case NodeIdRole:
        return row.id;
    case DepthRole:
        return attributesMode ? 0 : row.depth;
    default:
        break;
    }
    // The attribute list reads the document directly each time; only tree rows use the summary
    // cache.
    const QVariantMap node = attributesMode ? documentRef->nodeSummary(row.id) : rowNode(row);
    const auto text = [&node](const char *key) { return node.value(QLatin1String(key)).toString(); };
    switch (role) {
    case ModelDataRole:
        // The two modes hand out different shapes: the bare node map in the attribute list, a map
        // with "node" and "depth" in the tree. A delegate must read the one of its mode.
        if (attributesMode)
            return node;
        return QVariantMap { { QStringLiteral("node"), node }, { QStringLiteral("depth"), row.depth } };
    case KindRole:
        return text("kind");
    case DisplayNameRole: {
        const QString display = text("displayName");
        return display.isEmpty() ? text("name") : display;
    }
    case FeatureCountRole:
        return node.value(QStringLiteral("featureCount")).toInt();
    case ExpandedRole:
        return node.value(QStringLiteral("expanded")).toBool();
    case CheckStateRole:
        return node.value(QStringLiteral("checkState")).toInt();
    case GeometryTypeRole:
        return text("geometryType");
    case RasterSizeRole:
        // Nodes that are not raster sources answer an empty string. A raster 512 wide and 256 high
        // reads "512 × 256".
        if (!node.value(QStringLiteral("rasterSource")).toBool())
            return QString();
        return text("rasterWidth") + QStringLiteral(" × ") + text("rasterHeight");
    case SymbolRole:
        return text("kind") == QLatin1String("feature") ? node.value(QStringLiteral("symbol")) : QVariant();
    case LayerIdRole:
        return text("layerId");
    default:
        return {};
    }
}

// These are the names a QML delegate uses for the roles, so a role handled in data() but missing
// here cannot be reached by name.
QHash<int, QByteArray> SpatialRowsModel::roleNames() const
{
    return { { ModelDataRole, QByteArrayLiteral("modelData") }, { NodeIdRole, QByteArrayLiteral("nodeId") },
        { KindRole, QByteArrayLiteral("kind") }, { DepthRole, QByteArrayLiteral("depth") },
        { DisplayNameRole, QByteArrayLiteral("displayName") }, { FeatureCountRole, QByteArrayLiteral("featureCount") },
        { ExpandedRole, QByteArrayLiteral("expanded") }, { CheckStateRole, QByteArrayLiteral("checkState") },
        { GeometryTypeRole, QByteArrayLiteral("geometryType") }, { RasterSizeRole, QByteArrayLiteral("rasterSize") },
        { SymbolRole, QByteArrayLiteral("symbol") }, { LayerIdRole, QByteArrayLiteral("layerId") } };
}

// Moves the model to another document, or to none: null is accepted and leaves an empty list.
// Selection, anchor and source pages hold ids of the old document, so they go before the first
// rebuild on the new one.
void SpatialRowsModel::setDocument(SpatialDocument *document)
{
    if (!onOwnerThread() || document == documentRef.data())
        return;
    // The model reads its document synchronously; one of another thread
    // could change under it.
    if (document && document->thread() != thread())
        return;
    // Has to happen while the pointer still names the old document; otherwise its later signals
    // would keep rebuilding this model.
    if (documentRef)
        disconnect(documentRef.data(), nullptr, this, nullptr);
    documentRef = document;
    // This returns early when nothing is selected, which is why the anchor is cleared separately
    // after it.
    clearSelection();
    anchorId.clear();
    sourcePages.clear();
    if (document) {
        connect(document, &SpatialDocument::selectedFeatureIdsChanged, this,
            &SpatialRowsModel::onDocumentSelectionChanged);
        connect(document, &SpatialDocument::selectedIdChanged, this, &SpatialRowsModel::onDocumentSelectionChanged);
        connect(document, &SpatialDocument::commandCompleted, this, &SpatialRowsModel::onCommandCompleted);
        connect(document, &SpatialDocument::sourceDataChanged, this, &SpatialRowsModel::rebuildRows);
        connect(document, &SpatialDocument::projectOpened, this, &SpatialRowsModel::onProjectOpened);
        connect(document, &SpatialDocument::sourcePageReady, this, &SpatialRowsModel::applySourceRows);
        // The document's end empties the rows at once rather than at the
        // next change, so no view reads rows of a document that is gone.
        connect(document, &QObject::destroyed, this, [this] {
            sourcePages.clear();
            // QPointer already reads null when destroyed() is emitted, so publishing the empty
            // list schedules no read-ahead.
            publish({}, true);
        });
    }
    emit documentChanged();
    rebuildRows();
}

// Compares the raw text; trimming comes later in currentTerm(), so adding a blank at the end still
// rebuilds, with the same term.
void SpatialRowsModel::setSearch(const QString &search)
{
    if (!onOwnerThread() || search == searchText)
        return;
    searchText = search;
    clearSelection();
    anchorId.clear();
    // Pages hold rows filtered by the old text. An answer still on its way finds no page with its
    // request id and is dropped in applySourceRows().
    sourcePages.clear();
    emit searchChanged();
    // Passing false says that only the choice of rows changed, which sends the result through
    // writeSearchRows().
    rebuild(false);
}

void SpatialRowsModel::setAttributes(bool attributes)
{
    if (!onOwnerThread() || attributes == attributesMode)
        return;
    attributesMode = attributes;
    emit attributesChanged();
    // Needs the full form: data() shapes its answers by mode, so rows with unchanged id and depth
    // must be announced as well.
    rebuildRows();
}

void SpatialRowsModel::setLayersOnly(bool layersOnly)
{
    if (!onOwnerThread() || layersOnly == layersOnlyMode)
        return;
    layersOnlyMode = layersOnly;
    sourcePages.clear();
    emit layersOnlyChanged();
    rebuildRows();
}

// Runs before rows are built or announced, because rows of source layers are copied from these
// pages together with their maps.
void SpatialRowsModel::refreshSourceRowNodes()
{
    SpatialDocument *doc = documentRef.data();
    // Loaded source rows carry the node maps of their page; refresh them
    // from the document so renames, styles and selection show.
    for (auto it = sourcePages.begin(); it != sourcePages.end();) {
        // The page of a layer that no longer exists goes, and without a document all pages go.
        // erase() returns the next entry, so the iterator is not advanced again.
        if (!doc || !doc->lookupNode(it.key())) {
            it = sourcePages.erase(it);
            continue;
        }
        for (LayerTreeRow &row : it->loadedRows) {
            const QVariantMap summary = doc->nodeSummary(row.id);
            if (!summary.isEmpty()) {
                // An empty summary means the document has nothing of its own to say about this
                // row. The page's map then stays, and only a symbol inherited from the layer is
                // brought up to date.
                row.node = summary;
            } else if (row.node.value(QStringLiteral("inheritSymbol")).toBool()) {
                row.node.insert(QStringLiteral("symbol"), doc->effectiveSymbol(it.key()));
                row.node.insert(QStringLiteral("symbolVisible"), doc->effectiveSymbolVisible(it.key()));
            }
        }
        ++it;
    }
}

// The form for signals after which any row may read differently, so kept rows are announced too.
void SpatialRowsModel::rebuildRows()
{
    rebuild(true);
}

// Builds the rows and publishes them. With rowDataChanged false the document's own rows that stay
// are not announced, which suits a search and nothing else.
void SpatialRowsModel::rebuild(bool rowDataChanged)
{
    // Page requests answer on a later turn of the event loop; should one
    // ever answer at once, its rebuild runs after this one instead of inside
    // it, where it would change the index being walked.
    if (building) {
        rebuildAgain = true;
        return;
    }
    // The bound keeps requests that answer at once from looping without end. From the second pass
    // on, the page data has changed underway, so rows are published as changed.
    for (int pass = 0; pass < 3; ++pass) {
        rebuildAgain = false;
        refreshSourceRowNodes();
        building = true;
        QList<LayerTreeRow> rows = buildRows();
        building = false;
        publish(std::move(rows), rowDataChanged || pass > 0);
        if (!rebuildAgain)
            break;
    }
}

// Produces the complete list for the current mode without touching the shown rows; publish()
// compares the two afterwards. It does change state on the way: the index, what it remembers of
// the search, and source pages whose requests it starts.
QList<SpatialRowsModel::LayerTreeRow> SpatialRowsModel::buildRows()
{
    QList<LayerTreeRow> rows;
    SpatialDocument *doc = documentRef.data();
    // Also runs with a null document, so the index is synced to that state before the early
    // return.
    if (treeIndex.sync(doc))
        summaries.clear();
    if (!doc)
        return rows;

    if (attributesMode) {
        // The attribute list is the children of the active layer, flat at depth 0. Without an
        // active layer the lookup finds nothing and the list is empty.
        const QString layerId = doc->activeLayerSummary().toMap().value(QStringLiteral("id")).toString();
        if (const SpatialNode *layer = doc->lookupNode(layerId)) {
            rows.reserve(layer->children.size());
            for (const QString &id : layer->children)
                rows.append({ id, 0, {}, false });
        }
        return rows;
    }

    const SearchTerm term = currentTerm();
    rows.reserve(rowList.size());
    for (LayerTreeIndex::Group &group : treeIndex.groups())
        appendGroupRows(rows, group, term);
    // Only after every group has been walked do the shown flags in the index describe this term.
    // Recording it earlier would let a later keystroke narrow from flags that are only partly
    // written.
    if (term.text.isEmpty())
        treeIndex.clearLastSearch();
    else
        treeIndex.setLastSearch(term.folded, layersOnlyMode);
    return rows;
}

// Trims and folds the search text and decides whether this search can narrow the last one, as when
// "ro" becomes "roa". It must be called before buildRows() records the new term, since it compares
// with the recorded one.
SpatialRowsModel::SearchTerm SpatialRowsModel::currentTerm() const
{
    SearchTerm term;
    term.text = searchText.trimmed();
    term.folded = LayerTreeIndex::fold(term.text);
    term.narrowing = treeIndex.extendsLastSearch(term.folded, layersOnlyMode);
    return term;
}

// Appends one group with all that shows below it: group at depth 0, layers at 1, features at 2. A
// search looks into collapsed groups and layers too, without changing their expanded state.
// Alongside the rows it updates the shown flags that the next narrowing search reads.
void SpatialRowsModel::appendGroupRows(QList<LayerTreeRow> &rows, LayerTreeIndex::Group &group, const SearchTerm &term)
{
    const bool searching = !term.text.isEmpty();
    // A name the last search did not show cannot hold a text that extends
    // that search: only what it showed is matched again.
    const auto matches = [&](bool shownBefore, const QString &folded) {
        return (!term.narrowing || shownBefore) && LayerTreeIndex::matches(folded, term.folded);
    };
    const bool groupMatches = searching && matches(group.shown, group.folded);
    // Rows go straight into `rows`; a group or layer that turns out not to
    // show is cut off again.
    const qsizetype groupAt = rows.size();
    rows.append({ group.id, 0, {}, group.expanded });
    if (group.expanded || searching) {
        // Must come before the walk, which needs the layers of the group even when it was
        // collapsed until now.
        treeIndex.readLayers(group);
        // When the group's own name matches, all its layers show and layerHits is not read, so it
        // is not filled and may still hold another group's hits.
        if (searching && !groupMatches)
            LayerTreeIndex::matchLayerNames(group, term.folded, layerHits);
        for (qsizetype at = 0; at < group.layers.size(); ++at) {
            // A reference, because the shown state is written back into the index.
            LayerTreeIndex::Layer &layer = group.layers[at];
            // A layer counts as matching through its group's name or its own. While narrowing, its
            // own hit counts only if the layer was shown before.
            const bool layerMatches
                = groupMatches || (searching && layerHits.at(at) && (!term.narrowing || layer.shown));
            // A layer whose name does not match shows only through matching
            // features; one that has none to look at is passed over before
            // its row is made (copying and dropping the rows of 10,000
            // layers cost a narrowing keystroke most of its time).
            if (searching && !layerMatches
                && (layersOnlyMode
                    || (layer.kind == LayerTreeIndex::LayerKind::Drawn
                        && (layer.featureIds.isEmpty() || (term.narrowing && !layer.shown)))
                    || layer.kind == LayerTreeIndex::LayerKind::OtherSource)) {
                layer.shown = false;
                layer.shownFeatures.clear();
                continue;
            }
            const qsizetype layerAt = rows.size();
            rows.append({ layer.id, 1, {}, layer.expanded });
            QList<qsizetype> shownFeatures;
            if (!layersOnlyMode && (layer.expanded || searching)) {
                if (layer.kind == LayerTreeIndex::LayerKind::VectorSource) {
                    // A layer shown by name lists all its source rows, so it asks with an empty
                    // term; otherwise the search text filters the page.
                    if (const SpatialNode *node = documentRef->lookupNode(layer.id))
                        rows.append(sourceRows(*node, layerMatches ? QString() : term.text));
                } else if (layer.kind == LayerTreeIndex::LayerKind::Drawn) {
                    if (!searching || layerMatches) {
                        for (const QString &featureId : std::as_const(layer.featureIds))
                            rows.append({ featureId, 2, {}, false });
                    } else if (!term.narrowing || layer.shown) {
                        // Names are needed only when features are matched one by one, so they are
                        // read here, just before first use.
                        treeIndex.readFeatureNames(layer);
                        // Narrowing, only the features shown last can match.
                        const qsizetype candidates
                            = term.narrowing ? layer.shownFeatures.size() : layer.featureIds.size();
                        for (qsizetype c = 0; c < candidates; ++c) {
                            // shownFeatures holds positions in featureIds, not ids. With {0, 4}
                            // stored, the second candidate is feature 4.
                            const qsizetype f = term.narrowing ? layer.shownFeatures.at(c) : c;
                            if (!LayerTreeIndex::matches(layer.featureNames.at(f), term.folded))
                                continue;
                            rows.append({ layer.featureIds.at(f), 2, {}, false });
                            shownFeatures.append(f);
                        }
                    }
                }
            }
            // What a search shows, for the next keystroke that extends it:
            // a layer shown by its name shows all its features.
            layer.shown = !searching || layerMatches || rows.size() > layerAt + 1;
            if (searching && layerMatches && layer.kind == LayerTreeIndex::LayerKind::Drawn) {
                // Records every position: a layer of three features stores 0, 1, 2, so the next
                // longer text tests all of them by name.
                shownFeatures.resize(layer.featureIds.size());
                std::iota(shownFeatures.begin(), shownFeatures.end(), qsizetype(0));
            }
            layer.shownFeatures = std::move(shownFeatures);
            if (!layer.shown)
                rows.resize(layerAt);
        }
    }
    // A group stays for its own name or for a single layer left below it; otherwise its row, the
    // last one in the list by now, is cut off.
    group.shown = !searching || groupMatches || rows.size() > groupAt + 1;
    if (!group.shown)
        rows.resize(groupAt);
}

// Takes the new rows over into the shown list, by the search route or the general one, and then
// lets read-ahead continue.
void SpatialRowsModel::publish(QList<LayerTreeRow> rows, bool rowDataChanged)
{
    if (!rowDataChanged)
        writeSearchRows(std::move(rows));
    else
        refreshRowData(replaceRows(0, rowList.size(), std::move(rows)));
    scheduleReadAhead();
}

// The attribute list does not use the layer index, so nothing is read ahead for it. A timer that
// is already running is left alone.
void SpatialRowsModel::scheduleReadAhead()
{
    if (documentRef && !attributesMode && !readAheadTimer.isActive())
        readAheadTimer.start();
}

// Reads names and layers into the index in short slices between events, so that a later search or
// expansion finds them there.
void SpatialRowsModel::readAheadSlice()
{
    SpatialDocument *doc = documentRef.data();
    if (!doc || attributesMode || building)
        return;
    // A slice short enough to pass unseen between two frames.
    constexpr int sliceMs = 2;
    // The document may have changed since the timer was armed, and the index has to match it
    // before more is read into it.
    if (treeIndex.sync(doc))
        summaries.clear();
    // True arms the timer for another slice; false ends the chain until the next publish.
    if (treeIndex.readAhead(QDeadlineTimer(sliceMs)))
        readAheadTimer.start();
}

// Example: A B C D E becomes A X E. Prefix and suffix are 1 each, common is min(5, 3) - 2 = 1 and
// surplusAt is 2. Rows 2 to 3 (C and D) are removed, X is written over B, and only row 1 is
// announced.
void SpatialRowsModel::writeSearchRows(QList<LayerTreeRow> rows)
{
    // Only which rows show changed (a search). The rows that differ are
    // written over the old ones in place and only the surplus is inserted
    // or removed after them: a list view then gives the delegates in sight
    // their new rows, where removing and inserting the whole block made it
    // pool every one of them and take each back (disabled, renamed and
    // enabled again), a large part of a keystroke among 10,000 layers. The
    // document's own rows that stay read as before and are not announced:
    // that would rebind every row in sight. Source and paging rows carry
    // maps of their page, which a new search reads again.
    const qsizetype oldSize = rowList.size();
    const qsizetype newSize = rows.size();
    const auto same = [&](qsizetype oldAt, qsizetype newAt) {
        return rows.at(newAt).id == rowList.at(oldAt).id && rows.at(newAt).depth == rowList.at(oldAt).depth;
    };
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && same(prefix, prefix))
        ++prefix;
    qsizetype suffix = 0;
    // Bounded by what the prefix left over, so no row is counted at both ends: for equal lists the
    // prefix takes everything and the suffix stays 0.
    while (suffix < newSize - prefix && suffix < oldSize - prefix && same(oldSize - 1 - suffix, newSize - 1 - suffix))
        ++suffix;
    const qsizetype common = std::min(oldSize, newSize) - prefix - suffix;
    // Worked out before rowList is altered, since same() compares with the old rows at their old
    // positions.
    QList<bool> changed(newSize, false);
    for (qsizetype i = prefix; i < prefix + common; ++i)
        changed[i] = !same(i, i);
    const qsizetype surplusAt = prefix + common;
    if (oldSize > newSize) {
        beginRemoveRows({}, int(surplusAt), int(surplusAt + oldSize - newSize - 1));
        rowList.remove(surplusAt, oldSize - newSize);
        endRemoveRows();
    } else if (newSize > oldSize) {
        beginInsertRows({}, int(surplusAt), int(surplusAt + newSize - oldSize - 1));
        // Makes room with empty rows and fills them before endInsertRows(), because views may read
        // the new rows as soon as that is called.
        rowList.insert(surplusAt, newSize - oldSize, LayerTreeRow());
        for (qsizetype i = surplusAt; i < surplusAt + newSize - oldSize; ++i)
            rowList[i] = std::move(rows[i]);
        endInsertRows();
    }
    // Equals surplusAt when rows were removed or the sizes match, which makes the inserted range
    // empty.
    const qsizetype insertedEnd = surplusAt + std::max<qsizetype>(0, newSize - oldSize);
    // The kept rows take the new rows' state too (expansion, source maps).
    for (qsizetype i = 0; i < newSize; ++i) {
        // Rows in the inserted range were already moved out of the new list; moving them again
        // would overwrite them with emptied ones.
        if (i < surplusAt || i >= insertedEnd)
            rowList[i] = std::move(rows[i]);
    }
    insertedFrom = surplusAt;
    qsizetype run = -1;
    // Joins neighbouring rows into one signal: changed rows 2, 3 and 4 give a single dataChanged
    // for 2 to 4. The loop goes one step past the end so that a run reaching the last row is sent
    // as well.
    for (qsizetype i = 0; i <= newSize; ++i) {
        const bool announce
            = i < newSize && (i < surplusAt || i >= insertedEnd) && (changed.at(i) || !rowList.at(i).node.isEmpty());
        if (announce && run < 0)
            run = i;
        if (!announce && run >= 0) {
            emit dataChanged(index(int(run)), index(int(i) - 1), {});
            run = -1;
        }
    }
}

// Replaces the rows from `from` up to but not including `to`, and returns how many were inserted;
// insertedFrom tells where. Example: rows 3 to 7 hold A B C D E and become A X E. With a prefix
// and suffix of 1, rows 4 to 6 are removed, row 4 is inserted, and the result is 1. Kept rows are
// updated but not announced, which is left to refreshRowData().
qsizetype SpatialRowsModel::replaceRows(qsizetype from, qsizetype to, QList<LayerTreeRow> rows)
{
    const qsizetype oldSize = to - from;
    const qsizetype newSize = rows.size();
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && rows.at(prefix).id == rowList.at(from + prefix).id
        && rows.at(prefix).depth == rowList.at(from + prefix).depth)
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < newSize - prefix && suffix < oldSize - prefix
        && rows.at(newSize - 1 - suffix).id == rowList.at(to - 1 - suffix).id
        && rows.at(newSize - 1 - suffix).depth == rowList.at(to - 1 - suffix).depth)
        ++suffix;
    // Prefix and suffix covering the whole old span means nothing to remove; beginRemoveRows()
    // must not be given an empty range.
    if (oldSize - suffix != prefix) {
        beginRemoveRows({}, int(from + prefix), int(from + oldSize - suffix - 1));
        rowList.remove(from + prefix, oldSize - suffix - prefix);
        endRemoveRows();
    }
    if (newSize - suffix != prefix) {
        beginInsertRows({}, int(from + prefix), int(from + newSize - suffix - 1));
        rowList.insert(from + prefix, newSize - suffix - prefix, LayerTreeRow());
        // Copies rather than moves, because the loop at the end goes over all new rows again,
        // these included.
        for (qsizetype i = prefix; i < newSize - suffix; ++i)
            rowList[from + i] = rows.at(i);
        endInsertRows();
    }
    // The kept rows take the new rows' state too (expansion, source maps).
    for (qsizetype i = 0; i < newSize; ++i)
        rowList[from + i] = std::move(rows[i]);
    insertedFrom = from + prefix;
    return newSize - suffix - prefix;
}

// Announces every row except those just inserted, which sit at insertedFrom. With 10 rows,
// insertedFrom 4 and 2 inserted, the signals cover 0 to 3 and 6 to 9. It must therefore directly
// follow the replaceRows() call whose count it is given.
void SpatialRowsModel::refreshRowData(qsizetype inserted)
{
    // Has to come before the signals: views read the rows again in response and would otherwise
    // get old summaries.
    summaries.clear();
    // Rows just inserted were read fresh; a change signal would only make
    // their delegates read them twice (a search replaces thousands).
    const qsizetype skipFrom = inserted > 0 ? insertedFrom : rowList.size();
    const qsizetype skipTo = inserted > 0 ? insertedFrom + inserted : rowList.size();
    if (skipFrom > 0)
        emit dataChanged(index(0), index(int(skipFrom) - 1), {});
    if (skipTo < rowList.size())
        emit dataChanged(index(int(skipTo)), index(int(rowList.size()) - 1), {});
}

// Returns true when the command is dealt with, false when the caller has to find another way. The
// attribute list is left to the full rebuild.
bool SpatialRowsModel::updateRowDataOnly(const QString &command)
{
    // Commands that change how rows look, never which rows show, while no
    // search picks rows by their names.
    static const QStringList dataOnly { QStringLiteral("spatial.node.rename"), QStringLiteral("spatial.node.setVisible"),
        QStringLiteral("spatial.node.style"), QStringLiteral("spatial.layer.style"),
        QStringLiteral("spatial.layer.labels"), QStringLiteral("spatial.layer.randomizeColors") };
    if (attributesMode || !searchText.trimmed().isEmpty() || !dataOnly.contains(command))
        return false;
    // Source rows carry copies of their node maps, so they are refreshed before views are told to
    // read again.
    refreshSourceRowNodes();
    refreshRowData();
    return true;
}

// Rebuilds the rows of one root group in place after a creation. Every doubt, such as an unknown
// id or root groups that differ from the rows shown, returns false before any row is touched, and
// the caller rebuilds everything.
bool SpatialRowsModel::updateGroupBlock(const QString &command, const QString &createdId)
{
    SpatialDocument *doc = documentRef.data();
    // A new layer or a drawn feature changes the rows below its root group
    // only.
    if (!doc || attributesMode || !searchText.trimmed().isEmpty()
        || (command != QLatin1String("spatial.layer.create") && command != QLatin1String("spatial.feature.create")))
        return false;
    const SpatialNode *group = doc->lookupNode(createdId);
    // At most two steps up are needed: from a feature to its layer, and from the layer to its
    // group.
    for (int step = 0; step < 2 && group && group->kind != SpatialNode::Group; ++step)
        group = doc->lookupNode(group->parentId);
    if (!group || group->kind != SpatialNode::Group)
        return false;
    const QString groupId = group->id;
    // The root groups must be the ones shown, in the same order.
    const QStringList roots = doc->rootGroupIds();
    qsizetype shown = 0;
    qsizetype from = -1;
    qsizetype to = rowList.size();
    // Finds the block of the group, from its own row to the next row of depth 0 or the end of the
    // list. With root groups at rows 0, 4 and 9 and the new node in the second, the block is 4 to
    // 9, the end not included.
    for (qsizetype i = 0; i < rowList.size(); ++i) {
        if (rowList.at(i).depth != 0)
            continue;
        if (shown >= roots.size() || rowList.at(i).id != roots.at(shown))
            return false;
        // Tested before the group's own row is recognised below, so that row cannot close the
        // block it opens. Only the first root row after it sets the end.
        if (from >= 0 && to == rowList.size())
            to = i;
        if (rowList.at(i).id == groupId)
            from = i;
        ++shown;
    }
    if (from < 0 || shown != roots.size())
        return false;
    // Brings the new node into the index. The result can be ignored because refreshRowData()
    // clears the summaries in any case.
    treeIndex.sync(doc);
    QList<LayerTreeIndex::Group> &indexed = treeIndex.groups();
    const auto entry = std::find_if(
        indexed.begin(), indexed.end(), [&groupId](const LayerTreeIndex::Group &g) { return g.id == groupId; });
    if (entry == indexed.end())
        return false;
    QList<LayerTreeRow> block;
    // An empty term means no search, so the layers show their features by expansion alone.
    appendGroupRows(block, *entry, SearchTerm());
    refreshSourceRowNodes();
    const qsizetype inserted = replaceRows(from, to, std::move(block));
    refreshRowData(inserted);
    scheduleReadAhead();
    return true;
}

// Returns the source rows at hand for one layer and starts the next page request if one is due.
// Rows already loaded stay in the result during a reload, so the list does not go blank while new
// pages are read.
QList<SpatialRowsModel::LayerTreeRow> SpatialRowsModel::sourceRows(const SpatialNode &layer, const QString &term)
{
    const QString layerId = layer.id;
    SourceRowsPage &page = sourcePages[layerId];
    const qint64 generation = layer.edits ? layer.edits->generation : 0;
    // A new source, a new generation of edits or another search text makes the page stale. A
    // request under way is not cancelled: its answer is discarded later, and the rebuild that
    // follows starts anew.
    if (page.source != layer.source || page.generation != generation || page.searchText != term) {
        page.source = layer.source;
        page.generation = generation;
        page.searchText = term;
        page.stale = true;
        page.failures = 0;
    }
    // One request at a time for each layer. A stale page restarts at offset 0, a reload goes on
    // after its pending rows, and otherwise rows are added up to the limit. Two failures in a row
    // stop the automatic attempts.
    if (page.requestId.isEmpty()) {
        if (page.stale) {
            page.stale = false;
            page.reloading = true;
            page.pendingRows.clear();
            requestSourceRowsPage(layerId, page, 0, PageRows);
        } else if (page.reloading) {
            requestSourceRowsPage(layerId, page, int(page.pendingRows.size()), PageRows);
        } else if (page.loadedRows.size() < page.limit && page.loadedRows.size() < page.filtered
            && page.failures < 2) {
            requestSourceRowsPage(layerId, page, int(page.loadedRows.size()), PageRows);
        }
    }
    // The request above may have run a nested rebuild; `page` is a reference
    // into the hash, so it is read again.
    const SourceRowsPage &current = sourcePages[layerId];
    QList<LayerTreeRow> result = current.loadedRows;
    const bool loading = !current.requestId.isEmpty();
    // The paging row stands at the end while a request runs or while fewer rows are loaded than
    // the filter matches.
    if (loading || current.loadedRows.size() < current.filtered)
        result.append(pagingRow(layerId, loading));
    return result;
}

// Stores the id by which applySourceRows() recognises the answer. Without a document the id is
// empty, which counts as no request running.
void SpatialRowsModel::requestSourceRowsPage(const QString &layerId, SourceRowsPage &page, int offset, int count)
{
    const QVariantMap options { { QStringLiteral("search"), page.searchText } };
    page.requestId = documentRef ? documentRef->requestSourceAttributes(layerId, options, offset, count, true) : QString();
}

// Takes in one page and rebuilds, which in turn lets sourceRows() ask for the next page until the
// limit is reached.
void SpatialRowsModel::applySourceRows(const QString &requestId, const QVariantMap &result)
{
    const QString layerId = result.value(QStringLiteral("layerId")).toString();
    auto it = sourcePages.find(layerId);
    // An answer to a request that the page no longer waits for is ignored, for example one sent
    // before the search text changed.
    if (it == sourcePages.end() || it->requestId != requestId)
        return;
    SourceRowsPage &page = *it;
    // Cleared even if the answer is then discarded; otherwise sourceRows() would take the request
    // as still running and never ask again.
    page.requestId.clear();
    if (!page.stale) {
        if (result.value(QStringLiteral("ok")).toBool()) {
            // During a reload rows gather out of sight in pendingRows; otherwise they extend the
            // shown ones directly.
            QList<LayerTreeRow> &target = page.reloading ? page.pendingRows : page.loadedRows;
            if (result.value(QStringLiteral("offset")).toInt() == 0)
                target.clear();
            const QVariantList items = result.value(QStringLiteral("items")).toList();
            for (const QVariant &item : items) {
                const QVariantMap node = item.toMap().value(QStringLiteral("node")).toMap();
                target.append({ node.value(QStringLiteral("id")).toString(), 2, node, false });
            }
            page.filtered = result.value(QStringLiteral("filtered")).toLongLong();
            page.failures = 0;
            // The old rows are exchanged in one go, once the reload has reached the limit or has
            // all matching rows.
            if (page.reloading && (page.pendingRows.size() >= page.limit || page.pendingRows.size() >= page.filtered)) {
                page.loadedRows = std::move(page.pendingRows);
                page.pendingRows.clear();
                page.reloading = false;
            }
        } else {
            const QString error = result.value(QStringLiteral("error")).toString();
            // A stale answer restarts the read from the beginning and is not counted as a failure.
            // Other errors are counted and end the reload, with the rows loaded before still
            // shown.
            page.stale = error == QLatin1String("source_page_stale");
            if (!page.stale)
                ++page.failures;
            page.reloading = false;
            page.pendingRows.clear();
        }
    }
    rebuildRows();
}

// Raises the limit of a layer by one page beyond what is loaded. Does nothing while a request runs
// or when all matching rows are loaded.
void SpatialRowsModel::fetchMoreSource(const QString &layerId)
{
    if (!onOwnerThread() || !documentRef || layersOnlyMode)
        return;
    auto it = sourcePages.find(layerId);
    if (it == sourcePages.end() || !it->requestId.isEmpty())
        return;
    SourceRowsPage &page = *it;
    if (page.loadedRows.size() >= page.filtered)
        return;
    page.limit = int(page.loadedRows.size()) + PageRows;
    // The user asked: a read that failed before may be tried again.
    page.failures = 0;
    requestSourceRowsPage(layerId, page, int(page.loadedRows.size()), PageRows);
    // Shows the paging row as loading right away, without waiting for the answer.
    rebuildRows();
}

// Brings the shown rows in line with the expanded flags of the document by inserting or removing
// just the rows below each changed node. The list grows or shrinks during the walk, so its size is
// read on each step; inserted rows already carry their current flag and are passed over.
void SpatialRowsModel::syncExpansion()
{
    SpatialDocument *doc = documentRef.data();
    if (!doc)
        return;
    for (int i = 0; i < rowList.size(); ++i) {
        LayerTreeRow &row = rowList[i];
        if (row.depth >= 2)
            continue;
        const SpatialNode *node = doc->lookupNode(row.id);
        if (!node || node->expanded == row.expanded)
            continue;
        row.expanded = node->expanded;
        // The cached summary still holds the old expanded state.
        summaries.remove(row.id);
        if (row.expanded) {
            const QList<LayerTreeRow> children = childRows(*node);
            if (!children.isEmpty()) {
                beginInsertRows({}, i + 1, i + int(children.size()));
                rowList.insert(i + 1, children.size(), LayerTreeRow());
                for (qsizetype k = 0; k < children.size(); ++k)
                    rowList[i + 1 + k] = children.at(k);
                endInsertRows();
            }
        } else {
            // Everything deeper that follows belongs to the collapsed row. For depth 1 at row 3
            // followed by depths 2, 2, 1, rows 4 and 5 are removed. The depth is read through the
            // list again, not through the earlier reference.
            const int depth = rowList.at(i).depth;
            int k = i + 1;
            while (k < rowList.size() && rowList.at(k).depth > depth)
                ++k;
            if (k > i + 1) {
                beginRemoveRows({}, i + 1, k - 1);
                rowList.remove(i + 1, k - i - 1);
                endRemoveRows();
            }
        }
        emit dataChanged(index(i), index(i), {});
    }
}

// Rows below an expanded node, including those of layers in it that are expanded themselves. Used
// only without a search, so source layers ask with an empty term.
QList<SpatialRowsModel::LayerTreeRow> SpatialRowsModel::childRows(const SpatialNode &node)
{
    QList<LayerTreeRow> rows;
    SpatialDocument *doc = documentRef.data();
    if (!doc)
        return rows;
    if (node.kind == SpatialNode::Layer) {
        if (layersOnlyMode)
            return rows;
        if (isVectorSourceLayer(node))
            return sourceRows(node, QString());
    }
    const bool group = node.kind == SpatialNode::Group;
    const QStringList children = node.children;
    for (const QString &childId : children) {
        // Children of anything but a group are features and need no lookup; they are leaves at
        // depth 2.
        if (!group) {
            rows.append({ childId, 2, {}, false });
            continue;
        }
        const SpatialNode *child = doc->lookupNode(childId);
        if (!child)
            continue;
        const bool expanded = child->expanded;
        rows.append({ childId, 1, {}, expanded });
        if (expanded)
            rows.append(childRows(*child));
    }
    return rows;
}

// Picks the least work that a finished command needs: none, expansion only, row data only, one
// group's block or a full rebuild. The order of the tests matters, since each one assumes that
// those before it did not apply. Failed commands change nothing here.
void SpatialRowsModel::onCommandCompleted(const QVariantMap &record)
{
    if (!record.value(QStringLiteral("ok")).toBool() || !documentRef)
        return;
    if (!selection.isEmpty()) {
        QStringList kept;
        for (const QString &id : std::as_const(selection)) {
            // Drops ids that the document can no longer resolve, such as those of deleted nodes,
            // and keeps the order of the rest.
            if (documentRef->aiReferenceContext({ id }).value(QStringLiteral("ok")).toBool())
                kept.append(id);
        }
        if (kept != selection) {
            selection = kept;
            emit selectionChanged();
        }
    }
    const QString name = record.value(QStringLiteral("command")).toString();
    if (name.startsWith(QLatin1String("spatial.feature.translate")))
        return;
    // Under a search, expansion does not decide which rows show, so these commands then fall
    // through to the full rebuild.
    if (!attributesMode && searchText.trimmed().isEmpty()
        && (name == QLatin1String("spatial.tree.toggle") || name == QLatin1String("spatial.tree.collapseAll"))) {
        syncExpansion();
        return;
    }
    // Comes before the selection commands are passed over below, because the attribute list
    // follows the active layer.
    if (attributesMode) {
        rebuildRows();
        return;
    }
    if (name == QLatin1String("spatial.node.select") || name == QLatin1String("spatial.tree.select")
        || name == QLatin1String("spatial.selection.set") || name == QLatin1String("spatial.tool.choose")
        || name.startsWith(QLatin1String("spatial.selection.region")) || name.startsWith(QLatin1String("spatial.project.")))
        return;
    // Both calls return false without changing rows when they do not apply, so they can be tried
    // in turn before the full rebuild.
    if (updateRowDataOnly(name))
        return;
    if (updateGroupBlock(name, record.value(QStringLiteral("value")).toString()))
        return;
    rebuildRows();
}

void SpatialRowsModel::onProjectOpened()
{
    clearSelection();
    anchorId.clear();
    sourcePages.clear();
    rebuildRows();
}

// A selection made elsewhere ends the one kept here. While selectRow() runs its own commands the
// flag holds this back.
void SpatialRowsModel::onDocumentSelectionChanged()
{
    if (!applyingSelection)
        clearSelection();
}

// Searches the shown rows from the top; -1 means that the id is not in sight, for example below a
// collapsed layer.
int SpatialRowsModel::rowIndexOf(const QString &id) const
{
    for (int i = 0; i < rowList.size(); ++i) {
        if (rowList.at(i).id == id)
            return i;
    }
    return -1;
}

// Selects a shown row: alone, toggled into the selection, or as a range from the anchor. Returns
// false for unknown and paging rows, for more than MaxSelection rows and for failed commands; the
// new selection is stored only after the commands succeed.
bool SpatialRowsModel::selectRow(const QString &id, bool toggle, bool range)
{
    SpatialDocument *doc = documentRef.data();
    if (!onOwnerThread() || !doc)
        return false;
    const int rowIndex = rowIndexOf(id);
    if (rowIndex < 0 || isPagingRow(rowList.at(rowIndex)))
        return false;
    // If the anchor's row is no longer shown, a range falls back to the clicked row alone.
    const int anchorIndex = anchorId.isEmpty() ? -1 : rowIndexOf(anchorId);

    QStringList list = toggle ? selection : QStringList();
    // The first toggle starts from what the document has selected, so that selection is extended
    // instead of replaced. The count is checked before the ids are fetched.
    if (toggle && !active) {
        if (doc->selectedFeatureCount() > MaxSelection) {
            emit selectionRejected(QStringLiteral("当前选择超过 100 个对象，请先缩小选择范围。"));
            return false;
        }
        list = doc->selectedFeatureIds();
        if (list.isEmpty() && !doc->selectedId().isEmpty())
            list = { doc->selectedId() };
    }

    const bool rangeFromAnchor = range && anchorIndex >= 0;
    bool tooMany = false;
    if (rangeFromAnchor) {
        // The range works in both directions and includes both ends: anchor at row 7 and a click
        // on row 4 take rows 4 to 7. Paging rows and ids already listed are skipped, and the loop
        // stops as soon as the limit is passed.
        const int first = std::min(rowIndex, anchorIndex);
        const int last = std::max(rowIndex, anchorIndex);
        for (int i = first; i <= last && !tooMany; ++i) {
            const LayerTreeRow &row = rowList.at(i);
            if (isPagingRow(row) || list.contains(row.id))
                continue;
            list.append(row.id);
            tooMany = list.size() > MaxSelection;
        }
    } else if (toggle && list.contains(id)) {
        list.removeAll(id);
    } else {
        list.append(id);
    }
    if (tooMany || list.size() > MaxSelection) {
        emit selectionRejected(QStringLiteral("一次最多选择 100 个对象，请分批选择。"));
        return false;
    }

    // The document emits its selection signals before commandCompleted and
    // before executeCommand returns; they must not end the selection that
    // is about to be stored.
    const bool previous = applyingSelection;
    applyingSelection = true;
    const auto restore = qScopeGuard([&] { applyingSelection = previous; });
    const bool plain = !toggle && !range;
    // Rows without a node in the document take the other branch even on a plain click, since there
    // is no node to select by id.
    if (plain && doc->lookupNode(id)) {
        if (!doc->executeCommand(QStringLiteral("spatial.tree.select"), { { QStringLiteral("id"), id } }, -1)
                 .value(QStringLiteral("ok"))
                 .toBool())
            return false;
    } else {
        // Only feature nodes go to the document's selection set. Groups, layers and rows unknown
        // to it stay in this model's list alone.
        QStringList features;
        for (const QString &candidate : std::as_const(list)) {
            const SpatialNode *node = doc->lookupNode(candidate);
            if (node && node->kind == SpatialNode::Feature)
                features.append(candidate);
        }
        if (doc->lookupNode(id)
            && !doc->executeCommand(QStringLiteral("spatial.node.select"), { { QStringLiteral("id"), id } }, -1)
                    .value(QStringLiteral("ok"))
                    .toBool())
            return false;
        if (!doc->executeCommand(QStringLiteral("spatial.selection.set"),
                     { { QStringLiteral("ids"), features }, { QStringLiteral("includeHidden"), true } }, -1)
                 .value(QStringLiteral("ok"))
                 .toBool())
            return false;
    }
    selection = list;
    active = true;
    // A range keeps its anchor, so another range click measures from the same row again.
    if (!rangeFromAnchor)
        anchorId = id;
    emit selectionChanged();
    return true;
}

// A row inside the selection stands for the whole selection; any other row only for what the
// document refers to by its id.
QStringList SpatialRowsModel::contextIds(const QString &id) const
{
    if (!onOwnerThread())
        return {};
    if (selection.contains(id))
        return selection;
    return documentRef ? documentRef->aiReferenceIds(id, QString()) : QStringList();
}

// Signals only when there was something to clear, so repeated calls from the document's signals
// stay quiet.
void SpatialRowsModel::clearSelection()
{
    if (!onOwnerThread() || (!active && selection.isEmpty()))
        return;
    active = false;
    anchorId.clear();
    selection.clear();
    emit selectionChanged();
}

} // namespace tessary::spatial
