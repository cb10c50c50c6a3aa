// Reads of the document tree (group trees, layer-tree rows with search, the
// active nodes, visible features, feature pages, attribute columns) and the
// two tree rules the commands rely on: check-state propagation and effective
// visibility.

#include "spatial/document/spatialdocument.h"

#include <QStringMatcher>
#include <algorithm>

namespace tessary::spatial {

namespace {

// A valid QVariant that holds a null pointer. The readers of the active nodes return it when there
// is nothing to show, so their callers get a null value and not an invalid, typeless variant.
QVariant nullValue()
{
    return QVariant::fromValue(nullptr);
}

// The largest limit queryFeatures accepts. A limit of 1001 is refused as invalid_query and not cut
// down to 1000.
constexpr int maxPageSize = 1000;

} // namespace

// A node counts as shown when its own flag and the flags of its ancestors are all set, so a
// visible layer in a hidden group gives false. The walk follows parentId upwards and stops at the
// first hidden node.
bool SpatialDocument::isEffectivelyVisible(const SpatialNode &node) const
{
    // Bounded by the tree's depth (group, layer, feature); a broken parent
    // link ends the walk as if the parent were missing.
    const SpatialNode *current = &node;
    for (int depth = 0; current && depth <= SpatialNode::Feature; ++depth) {
        if (!current->visible)
            return false;
        current = current->parentId.isEmpty() ? nullptr : lookupNode(current->parentId);
    }
    return true;
}

// Recomputes the check state of the given node and then of each ancestor up to the group. Where a
// group or layer has children, its own visible flag is overwritten with what they say, so
// switching a whole branch means setting the children before this runs.
void SpatialDocument::updateCheckStates(const QString &id)
{
    QString currentId = id;
    for (int depth = 0; depth <= SpatialNode::Feature; ++depth) {
        // Looked up again on every pass, since only the id is carried upwards. An id without a
        // node ends the propagation there.
        SpatialNode *node = editableNode(currentId);
        if (!node)
            return;
        if (node->kind != SpatialNode::Feature && !node->children.isEmpty()) {
            // Both flags start true and each child can only clear them. The child list is not
            // empty here, so they cannot both survive: a partially checked child clears both, and
            // any other child clears one.
            bool allChecked = true;
            bool allUnchecked = true;
            for (const QString &childId : std::as_const(node->children)) {
                const SpatialNode *child = lookupNode(childId);
                // A child id without a node counts as unchecked. One checked child beside one
                // missing child therefore makes the parent partially checked.
                const int state = child ? child->checkState : SpatialNode::Unchecked;
                allChecked = allChecked && state == SpatialNode::Checked;
                allUnchecked = allUnchecked && state == SpatialNode::Unchecked;
            }
            node->checkState = allChecked ? SpatialNode::Checked
                : allUnchecked            ? SpatialNode::Unchecked
                                          : SpatialNode::PartiallyChecked;
            // A partially checked parent stays visible, because isEffectivelyVisible would
            // otherwise hide its checked children too. With one checked and one unchecked child
            // both flags end false, the state is PartiallyChecked and visible is true.
            node->visible = !allUnchecked;
        } else {
            // Features, and groups or layers without children, have nothing to derive a state
            // from, so here the visible flag decides the check state and not the other way round.
            node->checkState = node->visible ? SpatialNode::Checked : SpatialNode::Unchecked;
        }
        if (node->parentId.isEmpty())
            return;
        currentId = node->parentId;
    }
}

// Builds the maps afresh in the order of groupIds, leaving out ids that have no node. Off the
// owner thread the list is empty, which looks the same as a document without groups.
QVariantList SpatialDocument::groupMaps(bool withChildren, bool withGeometry) const
{
    QVariantList list;
    if (!onOwnerThread())
        return list;
    for (const QString &groupId : groupIds) {
        if (const SpatialNode *group = lookupNode(groupId))
            list.append(nodeToMap(*group, withChildren, withGeometry));
    }
    return list;
}

// Keeps two separate lists, one with children and geometry and one with neither, so that asking
// for summaries does not build or replace the full trees.
QVariantList SpatialDocument::cachedGroupMaps(bool full) const
{
    if (!onOwnerThread())
        return {};
    // Has to come before the valid flag is read below, as the decision to rebuild rests on the
    // cache as the sync leaves it.
    syncNodeMapCache();
    GroupMapCache &cache = full ? nodeMapCache.groups : nodeMapCache.summaries;
    // The ids are compared as well as the flag, so adding, removing or reordering groups rebuilds
    // the list even while it is marked valid.
    if (!cache.valid || cache.ids != groupIds) {
        cache.maps = groupMaps(full, full);
        cache.ids = groupIds;
        cache.valid = true;
    }
    return cache.maps;
}

QVariantList SpatialDocument::groups() const
{
    return cachedGroupMaps(true);
}

QVariantList SpatialDocument::groupSummaries() const
{
    return cachedGroupMaps(false);
}

// An empty query means no search, so the expanded flags alone decide which layers and features get
// a row.
QVariantList SpatialDocument::rows() const
{
    return filteredRows(QString());
}

// Flattens the tree into rows with depth 0 for groups, 1 for layers and 2 for features, parents
// before their children. In a search, a matching group brings everything below it, a matching
// layer brings all its features, and a matching feature brings its layer and group. For "road", a
// group "Base" with a layer "Lines" holding "Road 1" and "River" gives Base, Lines and Road 1.
QVariantList SpatialDocument::filteredRows(const QString &query) const
{
    QVariantList result;
    if (!onOwnerThread())
        return result;
    // A query of blanks alone is no search and gives the same rows as an empty one.
    const QString q = query.trimmed();
    const bool searching = !q.isEmpty();
    const QStringMatcher matcher(q, Qt::CaseInsensitive);
    // False whenever no search is on, so groupMatches and layerMatches stand for a real hit and
    // each test below has to allow for the plain listing separately.
    const auto matches = [&](const SpatialNode &node) { return searching && matcher.indexIn(node.name) >= 0; };
    const auto row = [this](const SpatialNode &node, int depth) {
        return QVariantMap { { QStringLiteral("node"), nodeToMap(node, false, false) },
            { QStringLiteral("depth"), depth } };
    };

    // One pass over all feature names, grouped by layer id, done before the tree walk so that the
    // walk does not have to compare each feature's name itself.
    const QHash<QString, QStringList> matchingFeatures
        = searching ? featuresMatching(q) : QHash<QString, QStringList>();

    for (const QString &groupId : groupIds) {
        const SpatialNode *group = lookupNode(groupId);
        if (!group)
            continue;
        const bool groupMatches = matches(*group);
        QVariantList groupRows;
        // A search looks into collapsed groups and layers too; otherwise a hit inside one would
        // not be listed.
        if (group->expanded || searching) {
            for (const QString &layerId : group->children) {
                const SpatialNode *layer = lookupNode(layerId);
                if (!layer)
                    continue;
                const bool layerMatches = groupMatches || matches(*layer);
                QVariantList layerRows;
                if (!searching || layerMatches) {
                    if (layer->expanded || searching) {
                        for (const QString &featureId : layer->children) {
                            if (const SpatialNode *feature = lookupNode(featureId))
                                layerRows.append(row(*feature, 2));
                        }
                    }
                } else if (const auto found = matchingFeatures.constFind(layerId); found != matchingFeatures.cend()) {
                    // Only features held in the layer's child list count, in
                    // the list's order.
                    const QHash<QString, int> &positions = featurePositions(*layer);
                    // The hits arrive in the order of the node hash, which has nothing to do with
                    // the order of the layer. Pairing each id with its position lets the sort
                    // restore that order.
                    QList<std::pair<int, QString>> ordered;
                    for (const QString &featureId : *found) {
                        const auto position = positions.constFind(featureId);
                        if (position != positions.cend())
                            ordered.append({ position.value(), featureId });
                    }
                    std::sort(ordered.begin(), ordered.end());
                    for (const auto &[position, featureId] : std::as_const(ordered)) {
                        if (const SpatialNode *feature = lookupNode(featureId))
                            layerRows.append(row(*feature, 2));
                    }
                }
                // Without a search each layer that has a node keeps its row, even collapsed or
                // empty. In a search a layer that does not match stays only if one of its features
                // does.
                if (!searching || layerMatches || !layerRows.isEmpty()) {
                    groupRows.append(row(*layer, 1));
                    groupRows.append(layerRows);
                }
            }
        }
        // Decided after the layers are done, because a group that does not match is kept for the
        // sake of the rows found below it. This is why its own row is added only now.
        if (!searching || groupMatches || !groupRows.isEmpty()) {
            result.append(row(*group, 0));
            result.append(groupRows);
        }
    }
    return result;
}

// Packs all feature names into one string, each followed by a line feed, and all ids into another
// without separators. Names "Elm" and "Oak" with ids "f1" and "f22" give "Elm", line feed, "Oak",
// line feed with nameStarts 0 and 4, and "f1f22" with idStarts 0 and 2. Entry n of layerOf is an
// index into layers.
const SpatialDocument::SearchIndex &SpatialDocument::searchIndex() const
{
    SearchIndex &index = featureSearchIndex;
    // The index is tied to the revision number alone, so a changed feature name is found only once
    // revisionNumber has moved on.
    if (index.valid && index.revision == revisionNumber)
        return index;
    index.revision = revisionNumber;
    // Sizes first, then one copy into each buffer. The buffers are reused
    // from the last build: fresh memory of this size costs a page fault per
    // page on first write, which dominates a rebuild.
    qsizetype nameChars = 0;
    qsizetype idChars = 0;
    qsizetype features = 0;
    // This pass and the one that fills the buffers must pick the same nodes. The second writes
    // through raw pointers without a bounds check and relies on the sizes counted here, including
    // one extra character per name for the line feed.
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        if (it->kind == SpatialNode::Feature) {
            nameChars += it->name.size() + 1;
            idChars += it.key().size();
            ++features;
        }
    }
    index.names.resize(nameChars);
    index.ids.resize(idChars);
    index.nameStarts.resize(features);
    index.idStarts.resize(features);
    index.layerOf.resize(features);
    index.layers.clear();
    // Taken after the resizing, which may move the buffers. Nothing below may resize them while
    // these pointers are in use.
    QChar *name = index.names.data();
    QChar *id = index.ids.data();
    qsizetype *nameStart = index.nameStarts.data();
    qsizetype *idStart = index.idStarts.data();
    int *layerOf = index.layerOf.data();
    QHash<QString, int> layerIndex;
    // Remembers the text pointer of the last parent id, so a run of features sharing it skips the
    // hash lookup. A differing pointer costs only the lookup, which still finds the right layer by
    // its text.
    const QChar *lastLayerData = nullptr;
    int lastLayer = -1;
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        if (it->kind != SpatialNode::Feature)
            continue;
        *nameStart++ = name - index.names.constData();
        name = std::copy(it->name.cbegin(), it->name.cend(), name);
        *name++ = QChar::LineFeed;
        *idStart++ = id - index.ids.constData();
        id = std::copy(it.key().cbegin(), it.key().cend(), id);
        // Features of one layer usually share their parent id's text.
        if (it->parentId.constData() != lastLayerData || lastLayer < 0) {
            const auto found = layerIndex.constFind(it->parentId);
            if (found != layerIndex.cend()) {
                lastLayer = found.value();
            } else {
                // The number is the place the id is about to take in layers, so it has to be read
                // before the append.
                lastLayer = int(index.layers.size());
                layerIndex.insert(it->parentId, lastLayer);
                index.layers.append(it->parentId);
            }
            lastLayerData = it->parentId.constData();
        }
        *layerOf++ = lastLayer;
    }
    index.valid = true;
    return index;
}

// Searches the joined names in one sweep, ignoring case, and returns the ids of the matching
// features under their layer's id. The ids come in index order; filteredRows sorts them into the
// layer's order.
QHash<QString, QStringList> SpatialDocument::featuresMatching(const QString &query) const
{
    const SearchIndex &index = searchIndex();
    const QStringMatcher matcher(query, Qt::CaseInsensitive);
    QHash<QString, QStringList> found;
    const qsizetype count = index.nameStarts.size();
    qsizetype from = 0;
    while (true) {
        const qsizetype hit = matcher.indexIn(index.names, from);
        if (hit < 0)
            break;
        // The name holding the hit is the last one that starts at or before it. With starts 0 and
        // 4, a hit at 5 has no later start, so upper_bound gives 2 and the entry is 1; a hit at 0
        // gives 1 and so entry 0.
        const qsizetype entry
            = std::upper_bound(index.nameStarts.cbegin(), index.nameStarts.cend(), hit) - index.nameStarts.cbegin() - 1;
        // The position of the line feed that closes this name: one before the next start, or the
        // last character of the buffer for the last name. A hit has to end at or before it to lie
        // inside the name.
        const qsizetype separator = entry + 1 < count ? index.nameStarts.at(entry + 1) - 1 : index.names.size() - 1;
        if (hit + query.size() <= separator) {
            // Ids have no separator, so each one ends where the next begins, and the last at the
            // end of the buffer.
            const qsizetype idEnd = entry + 1 < count ? index.idStarts.at(entry + 1) : index.ids.size();
            found[index.layers.at(index.layerOf.at(entry))].append(
                index.ids.mid(index.idStarts.at(entry), idEnd - index.idStarts.at(entry)));
            // One hit per name is enough.
            from = separator + 1;
        } else {
            // The hit runs across a separator (the name has a line break).
            from = hit + 1;
        }
    }
    return found;
}

// Lists the shown features with their geometry, in tree order: by group, then layer, then feature.
QVariantList SpatialDocument::visibleFeatures() const
{
    QVariantList result;
    if (!onOwnerThread())
        return result;
    for (const QString &groupId : groupIds) {
        const SpatialNode *group = lookupNode(groupId);
        if (!group)
            continue;
        for (const QString &layerId : group->children) {
            const SpatialNode *layer = lookupNode(layerId);
            // Checks the layer and its group once for all the features, which leaves only each
            // feature's own flag to test below.
            if (!layer || !isEffectivelyVisible(*layer))
                continue;
            for (const QString &featureId : layer->children) {
                const SpatialNode *feature = lookupNode(featureId);
                if (feature && feature->visible)
                    result.append(nodeToMap(*feature, false, true));
            }
        }
    }
    return result;
}

// Counts over the flat node table, without building maps. A source-backed node adds the whole
// count of its source, and other features add one each.
int SpatialDocument::visibleFeatureCount() const
{
    // Off the document's thread source-backed layers are left out, as their
    // counts come from shared source records.
    const bool ownerThread = onOwnerThread();
    // Summed in 64 bits, as several sources together may exceed an int; the result is capped at
    // the largest int and does not wrap.
    qint64 count = 0;
    for (const SpatialNode &node : nodes) {
        if (node.source) {
            if (ownerThread && node.visible) {
                const SpatialNode *parent = lookupNode(node.parentId);
                if (!parent || isEffectivelyVisible(*parent))
                    count += featureCountOf(node);
            }
            continue;
        }
        // Nodes with a sourceRow, and below those whose layer has a source, are left out here so
        // that they are not added on top of the count taken from the source.
        if (node.kind != SpatialNode::Feature || !node.visible || node.sourceRow != 0)
            continue;
        const SpatialNode *layer = lookupNode(node.parentId);
        if (layer && !layer->source && isEffectivelyVisible(*layer))
            ++count;
    }
    return int(qMin<qint64>(count, std::numeric_limits<int>::max()));
}

// The group that owns the selected node. Null stands both for no such group and for a call off the
// owner thread.
QVariant SpatialDocument::activeGroup() const
{
    const SpatialNode *group = onOwnerThread() ? owningGroup(selectedNodeId) : nullptr;
    return group ? QVariant(nodeToMap(*group, false, false)) : nullValue();
}

// Shared by the full and the summary reader of the active layer. The layer is the one owningLayer
// finds for the selection, and null is returned if there is none or the thread is wrong.
QVariant SpatialDocument::layerMapOfSelection(bool withChildren, bool withGeometry) const
{
    const SpatialNode *layer = onOwnerThread() ? owningLayer(selectedNodeId) : nullptr;
    return layer ? QVariant(nodeToMap(*layer, withChildren, withGeometry)) : nullValue();
}

QVariant SpatialDocument::activeLayer() const
{
    return layerMapOfSelection(true, true);
}

QVariant SpatialDocument::activeLayerSummary() const
{
    return layerMapOfSelection(false, false);
}

// The selected node with its geometry but without its children, wrapped under "node"; null when
// the selected id has no node.
QVariant SpatialDocument::selection() const
{
    const SpatialNode *node = onOwnerThread() ? lookupNode(selectedNodeId) : nullptr;
    if (!node)
        return nullValue();
    return QVariantMap { { QStringLiteral("node"), nodeToMap(*node, false, true) } };
}

// The features of the selection's layer in the layer's order, without geometry. Child ids that
// have no node are skipped, so the list can be shorter than the child list.
QVariantList SpatialDocument::attributeFeatures() const
{
    QVariantList result;
    const SpatialNode *layer = onOwnerThread() ? owningLayer(selectedNodeId) : nullptr;
    if (!layer)
        return result;
    result.reserve(layer->children.size());
    for (const QString &featureId : layer->children) {
        if (const SpatialNode *feature = lookupNode(featureId))
            result.append(nodeToMap(*feature, false, false));
    }
    return result;
}

// The column names for the selection's layer: first the layer's own attribute keys, then keys
// found only on features, in the order they are first met. A key held by both appears once, in the
// layer's place.
QStringList SpatialDocument::attributeFields() const
{
    QStringList fields;
    const SpatialNode *layer = onOwnerThread() ? owningLayer(selectedNodeId) : nullptr;
    if (!layer)
        return fields;
    fields = layer->attributes.keys();
    QSet<QString> seen(fields.cbegin(), fields.cend());
    for (const QString &featureId : layer->children) {
        const SpatialNode *feature = lookupNode(featureId);
        if (!feature)
            continue;
        for (auto it = feature->attributes.cbegin(); it != feature->attributes.cend(); ++it) {
            if (!seen.contains(it.key())) {
                seen.insert(it.key());
                fields.append(it.key());
            }
        }
    }
    return fields;
}

// Returns one page of a layer's features by position in its child list. With 5 features, offset 0
// and limit 2 give positions 0 and 1 and nextOffset 2; offset 3 and limit 2 give positions 3 and 4
// and nextOffset -1, which marks the end.
QVariantMap SpatialDocument::queryFeatures(const QString &layerId, int offset, int limit) const
{
    if (!onOwnerThread())
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("wrong_thread") } };
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer || offset < 0 || limit < 1 || limit > maxPageSize)
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("invalid_query") } };

    const qint64 total = layer->children.size();
    // Widened before the addition, so an offset near the largest int cannot overflow. An offset
    // past the end leaves the loop without a pass, and the answer is ok with no items.
    const qint64 end = qMin<qint64>(qint64(offset) + limit, total);
    QVariantList items;
    for (qint64 index = offset; index < end; ++index) {
        if (const SpatialNode *feature = lookupNode(layer->children.at(index)))
            items.append(nodeToMap(*feature, false, false));
    }
    // The offsets count positions and not items, so a page that skipped a missing node still
    // continues at the right place. The revision lets a caller notice that the document changed
    // between two pages.
    return { { QStringLiteral("ok"), true }, { QStringLiteral("items"), items }, { QStringLiteral("total"), total },
        { QStringLiteral("nextOffset"), end < total ? QVariant(end) : QVariant(-1) },
        { QStringLiteral("revision"), revisionNumber } };
}

} // namespace tessary::spatial
