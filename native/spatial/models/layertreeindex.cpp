/*
 * Keeps a folded copy of the document's groups, layers and feature names for building and
 * searching the layer tree. sync comes first: it sets the document the readers use and starts the
 * list afresh when the content stamp or the roots differ. Layers and feature names are then filled
 * in on demand or in slices by readAhead, whose position is kept between calls. Layer names are
 * searched in one joined text per group, and a position found there is turned back into a layer by
 * its recorded end.
 */
#include "spatial/models/layertreeindex.h"

#include "spatial/core/spatialsource.h"
#include "spatial/document/spatialdocument.h"

#include <algorithm>

namespace tessary::spatial {

QString LayerTreeIndex::fold(const QString &text)
{
    // Most names (Chinese, digits) fold to themselves: they share the
    // original's storage instead of taking a copy.
    QString folded;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            const char32_t code = QChar::surrogateToUcs4(unit, text.at(i + 1).unicode());
            const char32_t foldedCode = QChar::toCaseFolded(code);
            if (foldedCode != code) {
                // A null `folded` means that nothing has differed so far; the first difference
                // takes over the whole text, and later ones are written into it.
                if (folded.isNull())
                    folded = text;
                // Writing by index relies on the folded character needing a surrogate pair as
                // well, so positions stay the same as in the original.
                folded[i] = QChar(QChar::highSurrogate(foldedCode));
                folded[i + 1] = QChar(QChar::lowSurrogate(foldedCode));
            }
            ++i;
            continue;
        }
        const char16_t foldedUnit = QChar::toCaseFolded(unit);
        if (foldedUnit != unit) {
            if (folded.isNull())
                folded = text;
            folded[i] = QChar(foldedUnit);
        }
    }
    return folded.isNull() ? text : folded;
}

bool LayerTreeIndex::sync(const SpatialDocument *document)
{
    const quint64 current = document ? document->nodeTableCopy().contentStamp() : 0;
    if (document == doc && current == stamp && (!document || document->rootGroupIds() == roots))
        return false;
    doc = document;
    stamp = current;
    roots = document ? document->rootGroupIds() : QStringList();
    groupList.clear();
    // The read-ahead position and the last search's marks refer to entries of the dropped list, so
    // they must go with it.
    readAheadGroup = 0;
    readAheadLayer = 0;
    lastValid = false;
    if (!document)
        return true;
    groupList.reserve(roots.size());
    for (const QString &groupId : std::as_const(roots)) {
        const SpatialNode *group = document->lookupNode(groupId);
        // A root the table lacks is skipped, so positions in groupList need not match those in
        // `roots`.
        if (!group)
            continue;
        Group entry;
        entry.id = group->id;
        entry.folded = fold(group->name);
        entry.expanded = group->expanded;
        groupList.append(std::move(entry));
    }
    return true;
}

void LayerTreeIndex::readLayers(Group &group)
{
    if (group.layersRead || !doc)
        return;
    // Set before the lookup, so a group that is missing from the table is not looked up again on
    // each call.
    group.layersRead = true;
    const SpatialNode *node = doc->lookupNode(group.id);
    if (!node)
        return;
    group.layers.reserve(node->children.size());
    for (const QString &layerId : node->children) {
        const SpatialNode *layer = doc->lookupNode(layerId);
        if (!layer)
            continue;
        Layer entry;
        entry.id = layerId;
        entry.folded = fold(layer->name);
        entry.expanded = layer->expanded;
        entry.kind = !layer->source           ? LayerKind::Drawn
            : layer->source->raster.isEmpty() ? LayerKind::VectorSource
                                              : LayerKind::OtherSource;
        entry.featureIds = layer->children;
        group.layers.append(std::move(entry));
    }
    qsizetype length = 0;
    for (const Layer &layer : std::as_const(group.layers))
        length += layer.folded.size() + 1;
    group.layerText.reserve(length);
    group.layerEnds.reserve(group.layers.size());
    for (const Layer &layer : std::as_const(group.layers)) {
        group.layerText.append(layer.folded);
        // The end is noted before the separator is added: "ab" and "c" give the ends 2 and 4 in a
        // text of five characters.
        group.layerEnds.append(group.layerText.size());
        group.layerText.append(separator);
    }
}

void LayerTreeIndex::matchLayerNames(const Group &group, const QString &foldedTerm, QList<bool> &hits)
{
    // Sized before the empty-term exit, so the caller can index it by layer in any case.
    hits.fill(false, group.layers.size());
    if (foldedTerm.isEmpty())
        return;
    // In the joined text such a term could match across two names.
    if (foldedTerm.contains(separator)) {
        for (qsizetype i = 0; i < group.layers.size(); ++i)
            hits[i] = matches(group.layers.at(i).folded, foldedTerm);
        return;
    }
    // A match cannot cross a separator, so it lies in the name whose end
    // comes first after its start; the search goes on after that name.
    qsizetype from = 0;
    while ((from = group.layerText.indexOf(foldedTerm, from)) >= 0) {
        // The first end beyond the match belongs to the layer holding it. With the ends 2 and 4, a
        // match at 3 is layer 1, and the search resumes at 5. One hit per name is enough, so the
        // rest of that name is skipped.
        const qsizetype layer
            = std::upper_bound(group.layerEnds.cbegin(), group.layerEnds.cend(), from) - group.layerEnds.cbegin();
        hits[layer] = true;
        from = group.layerEnds.at(layer) + 1;
    }
}

namespace {

// Reads the layer's feature names on from the last one read, up to `limit`
// of them (all for -1); answers whether all are read.
bool readFeatureNamesUpTo(const SpatialDocument &doc, LayerTreeIndex::Layer &layer, qsizetype limit)
{
    const qsizetype total = layer.featureIds.size();
    // Names already read are the starting point: 600 features with a limit of 256 are read up to
    // 256, 512 and then 600.
    const qsizetype end = limit < 0 ? total : std::min(total, layer.featureNames.size() + limit);
    layer.featureNames.reserve(total);
    for (qsizetype f = layer.featureNames.size(); f < end; ++f) {
        const SpatialNode *feature = doc.lookupNode(layer.featureIds.at(f));
        // A missing feature still takes a place, or later names would no longer line up with their
        // ids.
        layer.featureNames.append(feature ? LayerTreeIndex::fold(feature->name) : QString());
    }
    layer.featureNamesRead = layer.featureNames.size() == total;
    return layer.featureNamesRead;
}

} // namespace

void LayerTreeIndex::readFeatureNames(Layer &layer)
{
    if (!layer.featureNamesRead && doc)
        readFeatureNamesUpTo(*doc, layer, -1);
}

bool LayerTreeIndex::readAhead(const QDeadlineTimer &deadline)
{
    // One step at a time (a group's layer list, a layer, or a run of names,
    // so that one layer of many features cannot hold the thread for long),
    // each followed by a look at the clock: every call gets on by a step.
    constexpr qsizetype namesPerStep = 256;
    while (doc && readAheadGroup < groupList.size()) {
        Group &group = groupList[readAheadGroup];
        readLayers(group);
        if (readAheadLayer >= group.layers.size()) {
            ++readAheadGroup;
            readAheadLayer = 0;
        } else {
            Layer &layer = group.layers[readAheadLayer];
            // Layers that are not drawn are passed without reading names. A drawn layer keeps its
            // place until its last run of names is read.
            if (layer.kind != LayerKind::Drawn || readFeatureNamesUpTo(*doc, layer, namesPerStep))
                ++readAheadLayer;
        }
        if (deadline.hasExpired())
            return readAheadGroup < groupList.size();
    }
    return false;
}

void LayerTreeIndex::setLastSearch(const QString &foldedTerm, bool layersOnly)
{
    lastTerm = foldedTerm;
    lastLayersOnly = layersOnly;
    // An empty term is not a search to narrow from, so extendsLastSearch answers false after it.
    lastValid = !foldedTerm.isEmpty();
}

} // namespace tessary::spatial
