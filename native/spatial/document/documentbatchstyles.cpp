// Styles of many features in one step: a layer's features by scope (all,
// listed ids, an attribute condition), a batch of up to 500 features across
// layers, and random colours for an in-memory layer. Every command is
// prepared in full (every check, every resolved style) before the first
// write, so a failure leaves the document as it was.

#include "common/textcut.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/core/variantkinds.h"
#include "spatial/document/attributequery_p.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/export/attributecells.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/query/sourcefields.h"
#include "spatial/query/spatialcondition.h"

#include <QColor>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// Style commands run in two halves: a const prepare method checks arguments and resolves styles,
// and an apply method writes them to the nodes. A scoped command goes through prepareScopedStyle,
// which answers with target ids and a count, and then applyScopedStyle, which is handed the
// records to style. Item batches and random colours share prepareStyleItems, which applyStyleItems
// calls itself before writing. Failures travel as a code in the error argument together with an
// empty result. Layers with a source also keep their row changes in a SourceEdits set, which is
// replaced as a whole and never altered in place.
constexpr qsizetype maxTargets = 500;
constexpr qsizetype maxStyleBytes = 4 * 1024 * 1024;
constexpr qsizetype sampleLimit = 16;
constexpr qsizetype sampleNameLength = 80;
// Tries per feature to find a colour no earlier feature of the same command got. After 32 repeats
// the command fails instead of looping on.
constexpr int colourDraws = 32;
// The fractional part of the golden ratio. Adding it again and again, modulo 1, keeps neighbouring
// features far apart in hue without knowing how many there are: from 0 the hues run 0, 0.618,
// 0.236, 0.854.
constexpr double hueStep = 0.618033988749895;

// The limits inside these two codes are written out by hand and must change together with
// maxTargets and maxStyleBytes (4 * 1024 * 1024 = 4194304).
const QString batchLimitCode = u"style_batch_limit:1-500"_s;
const QString bytesLimitCode = u"style_batch_bytes_limit:4194304"_s;

// Returns an invalid QVariant, so a caller can set the code and leave in one statement.
QVariant failWith(QString &error, const QString &code)
{
    error = code;
    return {};
}

// A whole, finite number within [low, high]; text and booleans never count.
bool wholeNumberIn(const QVariant &value, double low, double high)
{
    if (!isNumericVariant(value))
        return false;
    const double number = value.toDouble();
    // Infinity equals its own truncation, so the finite test is needed besides the comparison with
    // trunc.
    return std::isfinite(number) && number == std::trunc(number) && number >= low && number <= high;
}

// Counts UTF-8 bytes of the JSON without whitespace, which is the measure maxStyleBytes is
// compared with. An empty map still counts 2 bytes, for its braces.
qsizetype compactJsonSize(const QVariantMap &map)
{
    return QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact).size();
}

// The arguments a record is resolved with: its own id and, unless the
// command names one, the visibility it has now.
QVariantMap recordArguments(const QVariantMap &arguments, const QString &id, bool shown)
{
    // Works on a copy, so the same arguments can serve record after record. A shown value from the
    // command wins over the record's own.
    QVariantMap request = arguments;
    request.remove(u"_layerCommand"_s);
    request.insert(u"id"_s, id);
    if (!request.contains(u"shown"_s))
        request.insert(u"shown"_s, shown);
    return request;
}

// Uniform in [0, 1) from the top 53 bits of one 64-bit draw.
double uniform(QRandomGenerator &generator)
{
    // The shift leaves a value of at most 2^53 - 1, which a double holds exactly, so the product
    // stays below 1 and is never rounded up to it.
    return double(generator.generate64() >> 11) * 0x1.0p-53;
}

} // namespace

// Has three kinds of answer: an empty map with error set, a pending map with count -1 when a
// condition has to be run against a source, or the ids with their count. For scope "all" the ids
// stay empty and the count alone describes the target.
QVariantMap SpatialDocument::prepareScopedStyle(const QVariantMap &arguments, QString &error) const
{
    const auto fail = [&error](const QString &code) {
        error = code;
        return QVariantMap();
    };
    const SpatialNode *layer = lookupNode(arguments.value(u"layerId"_s).toString());
    if (!layer || layer->kind != SpatialNode::Layer)
        return fail(u"layer_not_found"_s);
    const bool hasExpected = arguments.contains(u"expectedCount"_s);
    // The upper bound is 2^53 - 1, up to which a double holds every whole number exactly. The cast
    // to qint64 in the count comparison below relies on this.
    if (hasExpected && !wholeNumberIn(arguments.value(u"expectedCount"_s), 0, 9007199254740991.0))
        return fail(u"invalid_argument:expectedCount"_s);
    if (layer->geometryType == GeometryNone || layer->geometryType == GeometryText
        || (layer->source && !layer->source->raster.isEmpty()))
        return fail(u"unsupported_style_geometry"_s);
    const QString scope = arguments.value(u"scope"_s).toString();
    // An argument that belongs to another scope is refused, not ignored: ids sent along with scope
    // "all" fails here, and so does ignoreFieldCase without "where".
    if ((scope != "all"_L1 && scope != "ids"_L1 && scope != "where"_L1)
        || (arguments.contains(u"ids"_s) && scope != "ids"_L1)
        || ((arguments.contains(u"expression"_s) || arguments.contains(u"ignoreFieldCase"_s)) && scope != "where"_L1))
        return fail(u"invalid_style_scope"_s);

    SpatialNode templateFeature = *layer;
    templateFeature.kind = SpatialNode::Feature;
    templateFeature.parentId = layer->id;
    templateFeature.inheritStyle = true;
    templateFeature.style.clear();
    templateFeature.children.clear();
    if (resolveNodeStyle(recordArguments(arguments, layer->id, layer->symbolVisible), error, &templateFeature)
            .isEmpty())
        return {};

    QVariantList ids;
    qint64 count = 0;
    if (scope == "all"_L1) {
        count = featureCountOf(*layer);
    } else if (scope == "ids"_L1) {
        const QVariantList given = arguments.value(u"ids"_s).toList();
        if (given.isEmpty() || given.size() > maxTargets)
            return fail(batchLimitCode);
        QSet<QString> seen;
        for (const QVariant &entry : given) {
            // A repeated id would count twice towards expectedCount, so it fails the command
            // instead of being dropped.
            if (entry.typeId() != QMetaType::QString || seen.contains(entry.toString()))
                return fail(u"duplicate_or_invalid_style_target"_s);
            seen.insert(entry.toString());
            const SpatialNode *feature = lookupNode(entry.toString());
            // Being a feature is not enough: one from a different layer is answered as not found
            // as well.
            if (!feature || feature->kind != SpatialNode::Feature || feature->parentId != layer->id)
                return fail(u"feature_not_found"_s);
            ids.append(entry);
        }
        count = ids.size();
    } else {
        const QString expression = arguments.value(u"expression"_s).toString().trimmed();
        if (expression.isEmpty())
            return fail(u"empty_expression"_s);
        // The condition is compiled against the fields of the layer itself, read from the source
        // if there is one and otherwise gathered from the document.
        const QVariantList fields
            = layer->source ? sourceFieldDescriptors(*layer->source) : prepare(*this, layer->id, {}).fields;
        const SpatialCondition condition
            = compileCondition(expression, fields, arguments.value(u"ignoreFieldCase"_s, true).toBool());
        if (!condition.error.isEmpty())
            return fail(condition.error);
        // The rows of a source are not walked here, so the count is unknown and expectedCount is
        // not compared yet. applyScopedStyle compares it once it has the matching records.
        if (layer->source)
            return { { u"pending"_s, true }, { u"count"_s, -1 } };
        for (const QString &childId : layer->children) {
            const SpatialNode *feature = lookupNode(childId);
            if (!feature)
                continue;
            const bool matched
                = condition.matches([feature](const QString &key) { return attributeCellValue(*feature, key); });
            if (!matched)
                continue;
            // Tested before appending, so exactly 500 matches pass and the 501st fails the
            // command. No partial selection is ever returned.
            if (ids.size() == maxTargets)
                return fail(batchLimitCode);
            ids.append(childId);
        }
        // A condition that matches nothing is an error, while scope "all" on an empty layer passes
        // with a count of 0.
        if (ids.isEmpty())
            return fail(u"no_matching_features"_s);
        count = ids.size();
    }
    if (hasExpected && qint64(arguments.value(u"expectedCount"_s).toDouble()) != count)
        return fail(u"feature_count_mismatch"_s);
    return { { u"ids"_s, ids }, { u"count"_s, count } };
}

// Takes the records to style in given, except for scope "all", which ignores them and uses the
// layer's own nodes. All changes are made on local copies first; document nodes are touched after
// the last check.
QVariant SpatialDocument::applyScopedStyle(
    const QVariantMap &arguments, const QList<SpatialNode> &given, QString &error)
{
    const SpatialNode *layerNode = lookupNode(arguments.value(u"layerId"_s).toString());
    if (!layerNode || layerNode->kind != SpatialNode::Layer)
        return failWith(error, u"layer_not_found"_s);
    // A copy, so that layer.id and layer.edits further down still describe the state before the
    // writes.
    const SpatialNode layer = *layerNode;
    const bool all = arguments.value(u"scope"_s).toString() == "all"_L1;
    const bool inherit = arguments.value(u"inherit"_s).toBool();

    QVariantMap layerStyle;
    // Styling all features means putting the style on the layer and letting the features inherit
    // it. With inherit set, the layer keeps its style and just the features' own styles are
    // cleared.
    if (all && !inherit) {
        QVariantMap request = recordArguments(arguments, layer.id, layer.symbolVisible);
        request.remove(u"inherit"_s);
        layerStyle = resolveNodeStyle(request, error, &layer);
        // An empty map is how resolveNodeStyle reports failure. The code is already in error, so
        // it is passed on untouched.
        if (layerStyle.isEmpty())
            return {};
    }

    // Stays unset for an in-memory layer, and later code uses that to tell the two kinds of layer
    // apart. A source layer without edits starts from an empty set.
    std::optional<SourceEdits> edits;
    if (layer.source)
        edits = layer.edits ? *layer.edits : SourceEdits();

    QList<SpatialNode> records;
    if (all) {
        records.reserve(layer.children.size());
        for (const QString &childId : layer.children) {
            if (const SpatialNode *feature = lookupNode(childId))
                records.append(*feature);
        }
        // Rows changed earlier may have no node in the document, so their entries in the edit set
        // are reset here as well. Otherwise they would keep an own style after a command meant for
        // all.
        if (edits) {
            for (auto it = edits->changes.begin(); it != edits->changes.end(); ++it) {
                it->inheritStyle = true;
                it->style.clear();
            }
        }
    } else {
        records = given;
        if (records.isEmpty())
            return failWith(error, u"no_matching_features"_s);
        if (records.size() > maxTargets)
            return failWith(error, batchLimitCode);
        // For a condition on a source layer this is the first point where the real number of
        // matches is known.
        if (arguments.contains(u"expectedCount"_s)
            && qint64(arguments.value(u"expectedCount"_s).toDouble()) != records.size())
            return failWith(error, u"feature_count_mismatch"_s);
    }

    qsizetype styleBytes = 0;
    for (SpatialNode &record : records) {
        if (edits) {
            // The record handed in may be older than the document. A stored node comes first, then
            // an earlier edit of the same row, and the given record is used when neither exists.
            // Without this, inserting the record into the edits below would undo earlier changes
            // to that row.
            if (const SpatialNode *stored = lookupNode(record.id))
                record = *stored;
            else if (const auto change = edits->changes.constFind(record.sourceRow); change != edits->changes.cend())
                record = *change;
        }
        if (all) {
            record.inheritStyle = true;
            record.style.clear();
        } else {
            // The record's present visibility, used when the command does not name one, so that
            // restyling a hidden feature does not show it.
            const bool shown = nodeStyleDetails(record).value(u"shown"_s, record.symbolVisible).toBool();
            const QVariantMap style = resolveNodeStyle(recordArguments(arguments, record.id, shown), error, &record);
            if (style.isEmpty())
                return {};
            record.inheritStyle = style.value(u"inherit"_s).toBool();
            record.style = style.value(u"symbol"_s).toMap();
            record.symbolVisible = style.value(u"shown"_s).toBool();
            // The limit is on the sum over all records, not on one style: 500 styles of 8388 bytes
            // make 4194000 and pass, 500 of 8389 make 4194500 and fail.
            styleBytes += compactJsonSize(record.style);
            if (styleBytes > maxStyleBytes)
                return failWith(error, bytesLimitCode);
        }
        // With scope "all" a row gets no new entry, as inheriting from the layer needs none;
        // existing entries are refreshed. In the other scopes the edit set receives every record,
        // including rows that had no entry.
        if (edits && (!all || edits->changes.contains(record.sourceRow)))
            edits->changes.insert(record.sourceRow, record);
    }

    // Every check passed: one pass of writes.
    SpatialNode *target = editableNode(layer.id);
    // Empty for the scopes "ids" and "where" and for inherit, and then the layer's own style and
    // visibility are left alone.
    if (!layerStyle.isEmpty()) {
        target->style = layerStyle.value(u"symbol"_s).toMap();
        target->symbolVisible = layerStyle.value(u"shown"_s).toBool();
    }
    for (const SpatialNode &record : std::as_const(records)) {
        // Source rows without a node in the document are skipped here; their style lives in the
        // edit set stored below.
        if (SpatialNode *stored = editableNode(record.id)) {
            stored->inheritStyle = record.inheritStyle;
            stored->style = record.style;
            stored->symbolVisible = record.symbolVisible;
        }
    }
    if (edits) {
        // A new object replaces the old one, so whoever still holds the previous pointer keeps an
        // unchanged set. The generation goes up by one, starting at 1 for a layer without edits,
        // which makes the two sets distinguishable.
        auto updated = std::make_shared<SourceEdits>();
        updated->changes = std::move(edits->changes);
        updated->removed = edits->removed;
        updated->generation = (layer.edits ? layer.edits->generation : 0) + 1;
        target->edits = std::move(updated);
    }
    // With scope "all" the records cover just the nodes in the document, so the total has to come
    // from the caller in _count. Without that argument the answer says 0.
    const qint64 updatedCount = all ? arguments.value(u"_count"_s).toLongLong() : records.size();
    return QVariantMap { { u"updated"_s, updatedCount }, { u"layerId"_s, layer.id } };
}

// Turns both batch commands into one list of items and resolves them in order. The result has one
// map per item with its id, final symbol, inherit and shown; an empty list means failure. The
// document is not changed.
QVariantList SpatialDocument::prepareStyleItems(const QString &name, const QVariantMap &arguments, QString &error) const
{
    const auto fail = [&error](const QString &code) {
        error = code;
        return QVariantList();
    };
    const bool randomColours = name == "spatial.layer.randomizeColors"_L1;
    QVariantList items;
    if (!randomColours) {
        items = arguments.value(u"items"_s).toList();
    } else {
        const SpatialNode *layer = lookupNode(arguments.value(u"layerId"_s).toString());
        if (!layer || layer->kind != SpatialNode::Layer)
            return fail(u"layer_not_found"_s);
        if (layer->source)
            return fail(u"source_operation_not_supported"_s);
        if (layer->children.isEmpty() || layer->children.size() > maxTargets)
            return fail(batchLimitCode);
        // The range of a quint32, so no seed is cut by the conversion below and two different
        // seeds never become the same one.
        if (arguments.contains(u"seed"_s) && !wholeNumberIn(arguments.value(u"seed"_s), 0, 4294967295.0))
            return fail(u"invalid_argument:seed"_s);
        if (arguments.contains(u"expectedCount"_s) && !wholeNumberIn(arguments.value(u"expectedCount"_s), 1, 500))
            return fail(u"invalid_argument:expectedCount"_s);
        if (arguments.contains(u"expectedCount"_s)
            && arguments.value(u"expectedCount"_s).toLongLong() != layer->children.size())
            return fail(u"feature_count_mismatch"_s);
        // The items start with an id alone; the loop below adds the colour and the visibility.
        for (const QString &childId : layer->children)
            items.append(QVariantMap { { u"id"_s, childId } });
    }
    if (items.isEmpty() || items.size() > maxTargets)
        return fail(batchLimitCode);

    quint32 seed = 0;
    // The same seed over the same features in the same order gives the same colours again. Without
    // one, the seed is drawn from the global generator.
    if (arguments.contains(u"seed"_s))
        seed = quint32(arguments.value(u"seed"_s).toLongLong() & 0xffffffffLL);
    else if (randomColours)
        seed = quint32(QRandomGenerator64::global()->generate());
    QRandomGenerator generator(seed);
    // The first draw is spent on the starting hue. Moving it, or adding a draw before it, changes
    // the colours an existing seed leads to.
    const double baseHue = uniform(generator);

    static const QSet<QString> itemKeys { u"id"_s, u"inherit"_s, u"symbol"_s, u"style"_s, u"shown"_s };
    QSet<QString> seen;
    QSet<QString> usedColours;
    QVariantList resolved;
    qsizetype styleBytes = 0;
    // A batch usually gives every feature the same symbol: its size is
    // written out once, not once per feature.
    QVariantMap lastSymbol;
    // -1 means that no symbol has been measured yet. An empty lastSymbol alone could not say so,
    // as a resolved symbol may be empty too.
    qsizetype lastSymbolBytes = -1;
    QVariantMap lastResolved;
    QVariant lastResolvedInput;
    int lastResolvedGeometry = -1;
    for (const QVariant &value : std::as_const(items)) {
        if (value.typeId() != QMetaType::QVariantMap)
            return fail(u"invalid_style_item"_s);
        QVariantMap item = value.toMap();
        // Strict on names and types, with the key in the code: a number 1 for shown gives
        // invalid_argument:items.shown, since nothing but a real boolean is accepted.
        for (auto it = item.cbegin(); it != item.cend(); ++it) {
            if (!itemKeys.contains(it.key()))
                return fail(u"unknown_argument:items."_s + it.key());
            const int type = it.value().typeId();
            const bool fits = it.key() == "id"_L1                    ? type == QMetaType::QString
                : it.key() == "inherit"_L1 || it.key() == "shown"_L1 ? type == QMetaType::Bool
                                                                     : type == QMetaType::QVariantMap;
            if (!fits)
                return fail(u"invalid_argument:items."_s + it.key());
        }
        const QString id = item.value(u"id"_s).toString();
        const SpatialNode *feature = lookupNode(id);
        if (!feature || feature->kind != SpatialNode::Feature)
            return fail(u"feature_not_found"_s);
        // Two entries for one feature would leave the result to their order, so the second one
        // fails the batch.
        if (seen.contains(id))
            return fail(u"duplicate_style_target"_s);
        seen.insert(id);

        if (randomColours) {
            const QVariantMap symbol = feature->geometryType == GeometryText
                ? QVariantMap()
                : nodeStyleDetails(*feature).value(u"symbol"_s).toMap();
            if (symbol.isEmpty())
                return fail(u"unsupported_style_geometry"_s);
            const QVariantMap source = symbol.value(u"source"_s).toMap();
            // One random colour fits a basic symbol without layers. Other symbols are refused,
            // which fails the whole command and not just this feature.
            if (source.value(u"kind"_s).toString() != "basic"_L1 || symbol.contains(u"layers"_s))
                return fail(u"unsupported_random_color_symbol"_s);
            // The number of items resolved so far is the feature's index. With a base hue of 0.5
            // the first three features get 0.5, 0.118 and 0.736.
            const double hue = std::fmod(double(resolved.size()) * hueStep + baseHue, 1.0);
            QString colour;
            for (int draw = 0; draw < colourDraws; ++draw) {
                // Brightness stays in 0.70 to 0.95 and saturation in 0.55 to 0.85. The hue is kept
                // over all tries, and brightness is drawn before saturation; swapping the two
                // would change what a seed produces.
                const double brightness = 0.70 + 0.25 * uniform(generator);
                const double saturation = 0.55 + 0.30 * uniform(generator);
                const QString candidate
                    = QColor::fromHsvF(float(hue), float(saturation), float(brightness), 1.0f).name();
                // Compared as #rrggbb text, so two colours that differ before rounding to 8 bits
                // per channel still count as the same.
                if (!usedColours.contains(candidate)) {
                    colour = candidate;
                    break;
                }
            }
            if (colour.isEmpty())
                return fail(u"random_color_generation_failed"_s);
            usedColours.insert(colour);
            // Lines, curves and shapes of "none" take the colour on the stroke, everything else on
            // the fill.
            const bool strokeOnly = feature->geometryType == GeometryLine || feature->geometryType == GeometryCurve
                || source.value(u"shape"_s).toString() == "none"_L1;
            item.insert(u"style"_s, QVariantMap { { strokeOnly ? u"stroke"_s : u"fill"_s, colour } });
        }
        // Filled in before resolving, so an item that does not mention visibility keeps what the
        // feature has now.
        if (!item.contains(u"shown"_s))
            item.insert(u"shown"_s, effectiveSymbolVisibleOf(*feature));
        // The same whole symbol for features of one kind is checked and
        // normalized once; the features then share the normalized map.
        const bool wholeSymbol = item.contains(u"symbol"_s) && !item.contains(u"style"_s)
            && !item.value(u"inherit"_s).toBool();
        QVariantMap style;
        // Reuse needs the same geometry type as well as an equal input symbol. The visibility
        // belongs to the single item and is therefore put in afresh.
        if (wholeSymbol && !lastResolved.isEmpty() && feature->geometryType == lastResolvedGeometry
            && item.value(u"symbol"_s) == lastResolvedInput) {
            style = lastResolved;
            style.insert(u"shown"_s, item.value(u"shown"_s));
        } else {
            style = resolveNodeStyle(item, error, feature);
            if (style.isEmpty())
                return {};
            if (wholeSymbol) {
                lastResolved = style;
                lastResolvedInput = item.value(u"symbol"_s);
                lastResolvedGeometry = feature->geometryType;
            }
        }
        const QVariantMap symbol = style.value(u"symbol"_s).toMap();
        if (lastSymbolBytes < 0 || symbol != lastSymbol) {
            lastSymbol = symbol;
            lastSymbolBytes = compactJsonSize(symbol);
        }
        // Added for every item, even when the size was remembered: the limit covers what all
        // features hold together.
        styleBytes += lastSymbolBytes;
        if (styleBytes > maxStyleBytes)
            return fail(bytesLimitCode);
        style.insert(u"id"_s, id);
        resolved.append(style);
    }
    return resolved;
}

// Prepares and writes in one call, then reports how many items and layers were involved and a
// short sample of the new colours.
QVariant SpatialDocument::applyStyleItems(const QString &name, const QVariantMap &arguments, QString &error)
{
    const QVariantList items = prepareStyleItems(name, arguments, error);
    // Cannot be a successful batch of nothing, because prepareStyleItems refuses an empty item
    // list itself.
    if (items.isEmpty())
        return {};
    QSet<QString> touchedLayers;
    QVariantList sample;
    for (const QVariant &value : items) {
        const QVariantMap item = value.toMap();
        SpatialNode *feature = editableNode(item.value(u"id"_s).toString());
        if (!feature)
            continue;
        feature->inheritStyle = item.value(u"inherit"_s).toBool();
        feature->style = item.value(u"symbol"_s).toMap();
        feature->symbolVisible = item.value(u"shown"_s).toBool();
        touchedLayers.insert(feature->parentId);
        if (sample.size() < sampleLimit) {
            // Read after the three assignments above, so the sample shows the colours now in
            // effect.
            const QVariantMap style = effectiveSymbolOf(*feature).value(u"style"_s).toMap();
            sample.append(QVariantMap {
                { u"id"_s, feature->id },
                { u"name"_s, leftWithoutSplitting(feature->name, sampleNameLength) },
                { u"fill"_s, style.value(u"fill"_s) },
                { u"stroke"_s, style.value(u"stroke"_s) },
            });
        }
    }
    return QVariantMap {
        { u"updated"_s, items.size() },
        { u"layerCount"_s, touchedLayers.size() },
        { u"sample"_s, sample },
        { u"sampleTruncated"_s, sample.size() < items.size() },
    };
}

} // namespace tessary::spatial
