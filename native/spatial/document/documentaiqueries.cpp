/*
 * Answers the assistant's questions about the document by comparing the action name with one
 * branch after another; a branch looks up its nodes, builds a map and returns, and the label
 * settings take what is left at the end. Lists are cut to the offset and limit of the call.
 * Successful answers pass a common size check, except the attribute rows, which are held to a
 * budget while they are read. Business tables and styles are worked out in methods of their own,
 * whose answers return to that same check.
 */
#include "common/textcut.h"
#include "spatial/aitools/toolanswers.h"
#include "spatial/aitools/uiactioncatalog.h"
#include "spatial/core/compactjson.h"
#include "spatial/core/sourceedits.h"
#include "spatial/document/documentaitools_p.h"
#include "spatial/geometry/geometrytype.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// The read-only query tools of the assistant: small, paged answers read
// through the document's own read functions. Nothing here changes the
// document.
namespace tessary::spatial {

namespace {

// A budget in bytes that queryAttributes has to keep to while it fills the page.
constexpr int attributeResponseBudget = 28672;
constexpr qsizetype maxJobMessage = 1024;
// Compared with QString::size, so it counts UTF-16 units and not bytes.
constexpr qsizetype maxDefaultValue = 256;

QVariantMap withoutKey(QVariantMap map, const QString &key)
{
    map.remove(key);
    return map;
}

// Pages `list` into the answer unless it already has its items.
void putPage(QVariantMap &answer, const QVariantList &list, qint64 offset, qint64 limit)
{
    // Keys of the page replace equal keys in the answer. Whether the answer has its items already
    // is not tested here; answerBusinessQuery asks that before it calls.
    const QVariantMap page = pageOfList(list, offset, limit);
    for (auto it = page.cbegin(); it != page.cend(); ++it)
        answer.insert(it.key(), it.value());
}

// Pages whose next offset counts the items returned.
qint64 nextAfterItems(qint64 offset, qsizetype count, qint64 total)
{
    // With a total of 35, ten items from offset 20 give 30 as the next offset; the five from
    // offset 30 reach 35, which is the end, and give -1.
    const qint64 next = offset + count;
    return next < total ? next : -1;
}

// An empty search matches every entry. Callers trim the text first, so a search of blanks counts
// as empty.
bool nameContains(const QVariantMap &entry, const QString &search)
{
    return search.isEmpty() || entry.value(u"name"_s).toString().contains(search, Qt::CaseInsensitive);
}

} // namespace

QVariantMap SpatialDocument::answerQueryTool(const AiToolCall &call)
{
    const QString &action = call.record.actionId;
    const QVariantMap &arguments = call.arguments;
    const QVariant revision = QVariant::fromValue(revisionNumber);
    // Read from the tool's own input schema, so the advice to reduce the limit is given just for
    // tools that take one.
    const bool paged = call.record.inputSchema.value(u"properties"_s).toMap().contains(u"limit"_s);
    // Every answer is measured before it leaves; a paged one can be asked
    // for again with a smaller page.
    auto bounded = [&](const QVariantMap &answer) {
        // The size of the compact JSON text is what counts, and an answer of exactly the limit
        // still passes. Nothing is cut: an answer that is too large is replaced by an error.
        if (compactJsonSize(answer) > kToolResultByteLimit)
            return toolErrorResult(
                call.name, paged ? u"tool_result_too_large:reduce_limit"_s : u"tool_result_too_large"_s);
        return answer;
    };
    // Groups, layers and other nodes are all shortened through this one function, so they look
    // alike in every answer that lists them.
    auto compactSummary
        = [this](const SpatialNode &node) { return compactNodeSummary(nodeToMap(node, false, false), node.parentId); };

    // The tools named here refuse to answer for a document that has moved on; the others answer
    // from the current state and report its revision.
    const bool revisionChecked = action.startsWith(u"spatial.query.attributeTemplate"_s)
        || action.startsWith(u"spatial.query.business"_s) || action == u"spatial.query.symbols"_s
        || action == u"spatial.query.symbol"_s || action == u"spatial.query.style"_s
        || action == u"spatial.query.labelSettings"_s;
    // A negative number means that the caller expects no particular revision. It has to be ruled
    // out before the cast, which would turn -1 into 18446744073709551615.
    if (revisionChecked && call.expectedRevision >= 0 && quint64(call.expectedRevision) != revisionNumber)
        return toolErrorResult(call.name, u"revision_conflict"_s);

    if (action == u"spatial.query.attributeTemplateCategories"_s) {
        const QString search = arguments.value(u"search"_s).toString().trimmed();
        QVariantList categories;
        // Filtering comes before paging, so offset and limit count the matching categories.
        for (const QVariant &category : attributeTemplateCategories(false)) {
            if (nameContains(category.toMap(), search))
                categories.append(category);
        }
        QVariantMap answer { { u"ok"_s, true }, { u"revision"_s, revision } };
        putPage(answer, categories, call.offset, call.limit);
        return bounded(answer);
    }

    if (action == u"spatial.query.attributeTemplates"_s) {
        QVariantMap options = arguments;
        const QString layerId = arguments.value(u"layerId"_s).toString();
        // A given layer decides the geometry of the templates. If the caller names a geometry as
        // well, the two must agree: `point` for a polygon layer is an error, not an empty list.
        if (!layerId.isEmpty()) {
            const SpatialNode *layer = lookupNode(layerId);
            if (!layer || layer->kind != SpatialNode::Layer)
                return toolErrorResult(call.name, u"layer_not_found"_s);
            const QString geometry = geometryTypeName(layer->geometryType);
            if (arguments.contains(u"geometry"_s) && arguments.value(u"geometry"_s).toString() != geometry)
                return toolErrorResult(call.name, u"incompatible_template_geometry"_s);
            options.insert(u"geometry"_s, geometry);
        }
        // The query does its own paging; its `directory` entry is taken out before the answer
        // leaves.
        QVariantMap answer
            = withoutKey(queryAttributeTemplates(options, int(call.offset), int(call.limit), false), u"directory"_s);
        answer.insert(u"tool"_s, call.name);
        answer.insert(u"revision"_s, revision);
        return bounded(answer);
    }

    if (action == u"spatial.query.attributeTemplate"_s) {
        QVariantMap details = attributeTemplateDetails(arguments.value(u"id"_s).toString(), false);
        if (details.isEmpty())
            return toolErrorResult(call.name, u"template_not_found"_s);
        // The field list is taken out of the details, not copied, so the answer carries the
        // requested page and not the whole list beside it.
        QVariantList definitions = details.take(u"fieldDefinitions"_s).toList();
        details.remove(u"fields"_s);
        for (QVariant &definition : definitions) {
            QVariantMap field = definition.toMap();
            const QVariant value = field.value(u"defaultValue"_s);
            // A 64-bit default goes out as text, because many JSON readers hold numbers as
            // doubles, which are exact up to 2^53: 9007199254740993 would arrive as
            // 9007199254740992. An empty default is left as it is.
            if (field.value(u"type"_s).toString() == u"Integer64"_s && !value.toString().isEmpty()) {
                field.insert(u"defaultValue"_s, value.toString());
                definition = field;
            }
        }
        details.insert(u"ok"_s, true);
        putPage(details, definitions, call.offset, call.limit);
        details.insert(u"tool"_s, call.name);
        details.insert(u"revision"_s, revision);
        return bounded(details);
    }

    if (action.startsWith(u"spatial.query.business"_s))
        return bounded(answerBusinessQuery(call));

    if (action == u"spatial.query.groups"_s) {
        QVariantList items;
        // The total is the number of all groups, whatever the page; the loop ends as soon as the
        // page is full.
        const qint64 total = groupIds.size();
        for (qint64 i = call.offset; i < total && items.size() < call.limit; ++i) {
            if (const SpatialNode *group = lookupNode(groupIds.at(i)))
                items.append(compactSummary(*group));
        }
        return bounded({ { u"ok"_s, true }, { u"tool"_s, call.name }, { u"items"_s, items }, { u"total"_s, total },
            { u"nextOffset"_s, nextAfterItems(call.offset, items.size(), total) }, { u"revision"_s, revision } });
    }

    if (action == u"spatial.query.layers"_s) {
        const QString groupId = arguments.value(u"groupId"_s).toString();
        // Without a group id the layers of all groups are listed, in the order of the groups; with
        // one the list shrinks to that group.
        QStringList groups = groupIds;
        if (!groupId.isEmpty()) {
            const SpatialNode *group = lookupNode(groupId);
            if (!group || group->kind != SpatialNode::Group)
                return toolErrorResult(call.name, u"group_not_found"_s);
            groups = { groupId };
        }
        QVariantList items;
        qint64 total = 0;
        for (const QString &id : std::as_const(groups)) {
            const SpatialNode *group = lookupNode(id);
            if (!group)
                continue;
            for (const QString &layerId : group->children) {
                // Layers are numbered across the groups, and counting goes on after the page is
                // full because the total is needed. With groups of 3 and 4 layers, offset 2 and
                // limit 3 give the last layer of the first group and two of the second; the next
                // offset is 5 and the total 7.
                const qint64 index = total++;
                if (index < call.offset || items.size() >= call.limit)
                    continue;
                if (const SpatialNode *layer = lookupNode(layerId))
                    items.append(compactSummary(*layer));
            }
        }
        return bounded({ { u"ok"_s, true }, { u"tool"_s, call.name }, { u"items"_s, items }, { u"total"_s, total },
            { u"nextOffset"_s, nextAfterItems(call.offset, items.size(), total) }, { u"revision"_s, revision } });
    }

    if (action == u"spatial.query.context"_s) {
        QVariantMap activeLayer, selectedNode;
        // With nothing selected both maps stay empty, and a selected group leaves the active layer
        // empty, since a group belongs to no layer.
        if (const SpatialNode *selected = lookupNode(selectedNodeId)) {
            selectedNode = compactSummary(*selected);
            if (selected->kind != SpatialNode::Group) {
                if (const SpatialNode *layer = owningLayer(selected->id))
                    activeLayer = compactSummary(*layer);
            }
        }
        const QVariantMap job = sourceJob();
        QVariantMap jobSummary;
        // Just the listed keys leave the document, and those the job lacks are left out. The
        // message is handled apart below: it is cut to its limit and is present even when empty.
        for (const QString &key : { u"id"_s, u"kind"_s, u"layerId"_s, u"busy"_s, u"phase"_s, u"progress"_s,
                 u"updated"_s, u"sampleIds"_s, u"error"_s }) {
            if (job.contains(key))
                jobSummary.insert(key, job.value(key));
        }
        jobSummary.insert(u"message"_s, leftWithoutSplitting(job.value(u"message"_s).toString(), maxJobMessage));
        const QVariantMap state = projectState();
        QVariantMap project;
        // Unlike the job's keys, these are all present in the answer; one that the state lacks has
        // a null value.
        for (const QString &key : { u"id"_s, u"name"_s, u"bound"_s, u"busy"_s, u"dirty"_s, u"error"_s })
            project.insert(key, state.value(key));
        return bounded({ { u"ok"_s, true }, { u"revision"_s, revision }, { u"activeLayer"_s, activeLayer },
            { u"selectedNode"_s, selectedNode }, { u"sourceJob"_s, jobSummary },
            { u"groupCount"_s, qint64(groupIds.size()) }, { u"project"_s, project } });
    }

    if (action == u"spatial.query.layerFields"_s) {
        const SpatialNode *layer = lookupNode(arguments.value(u"layerId"_s).toString());
        if (!layer || layer->kind != SpatialNode::Layer)
            return toolErrorResult(call.name, u"layer_not_found"_s);
        // The field table is ordered by name already.
        QVariantList items;
        // The total comes from the table itself, so the loop does not have to count for it.
        const qint64 total = layer->fields.size();
        qint64 index = 0;
        for (auto it = layer->fields.cbegin(); it != layer->fields.cend(); ++it, ++index) {
            if (index < call.offset || items.size() >= call.limit)
                continue;
            QVariantMap field = it.value().toMap();
            field.insert(u"name"_s, it.key());
            // The layer's own attribute of the same name holds the field's default value.
            const QVariant value = layer->attributes.value(it.key());
            const QString text = value.toString();
            // A default of 256 units keeps its type; from 257 on it is replaced by shortened text,
            // and `defaultTruncated` tells the caller that it is not the full value.
            if (text.size() > maxDefaultValue) {
                field.insert(u"defaultValue"_s, leftWithoutSplitting(text, maxDefaultValue));
                field.insert(u"defaultTruncated"_s, true);
            } else {
                field.insert(u"defaultValue"_s, value);
            }
            items.append(field);
        }
        return bounded({ { u"ok"_s, true }, { u"revision"_s, revision }, { u"layer"_s, compactSummary(*layer) },
            { u"items"_s, items }, { u"total"_s, total },
            { u"nextOffset"_s, nextAfterItems(call.offset, items.size(), total) } });
    }

    if (action == u"spatial.query.attributes"_s) {
        const QString layerId = arguments.value(u"layerId"_s).toString();
        const SpatialNode *layer = lookupNode(layerId);
        if (layerId.isEmpty() || !layer || layer->kind != SpatialNode::Layer)
            return toolErrorResult(call.name, u"layer_not_found"_s);
        QVariantMap options;
        // The options are copied by name, so other arguments, such as the layer id and the paging,
        // do not get into the query's options.
        for (const QString &key :
            { u"columns"_s, u"search"_s, u"field"_s, u"operator"_s, u"value"_s, u"sortField"_s, u"descending"_s,
                u"selectedOnly"_s, u"expression"_s, u"ignoreFieldCase"_s, u"uniqueField"_s, u"uniqueSearch"_s }) {
            if (arguments.contains(key))
                options.insert(key, arguments.value(key));
        }
        // These two are fixed here and are not among the keys copied above, so the caller cannot
        // change them.
        options.insert(u"includeDisplayCells"_s, false);
        options.insert(u"maxResponseBytes"_s, attributeResponseBudget);
        // A layer backed by a source is not read in this call. The answer returns the finished
        // options with offset and limit, so that the caller can start the asynchronous query with
        // the same request.
        if (layer->source) {
            return { { u"ok"_s, false }, { u"requiresAsync"_s, true }, { u"error"_s, u"async_query_required"_s },
                { u"layerId"_s, layerId }, { u"options"_s, options }, { u"offset"_s, call.offset },
                { u"limit"_s, call.limit } };
        }
        QVariantMap answer = queryAttributes(layerId, options, int(call.offset), int(call.limit));
        answer.insert(u"tool"_s, call.name);
        // The query fills its page within the 28,672-byte budget, so the
        // answer stays far below the limit without being measured again.
        return answer;
    }

    if (action == u"spatial.query.node"_s) {
        // Nodes of any kind are accepted here, unlike in the branches that ask for a layer or a
        // group.
        const SpatialNode *node = lookupNode(arguments.value(u"id"_s).toString());
        if (!node)
            return toolErrorResult(call.name, u"node_not_found"_s);
        return bounded({ { u"ok"_s, true }, { u"tool"_s, call.name }, { u"item"_s, compactSummary(*node) },
            { u"revision"_s, revision } });
    }

    if (action == u"spatial.query.uiActions"_s) {
        QVariantMap answer = listUiActions(arguments);
        answer.insert(u"tool"_s, call.name);
        answer.insert(u"revision"_s, revision);
        return bounded(answer);
    }

    if (action == u"spatial.query.symbols"_s || action == u"spatial.query.symbol"_s) {
        QVariantMap answer;
        if (action == u"spatial.query.symbols"_s) {
            answer = querySymbols(arguments, int(call.offset), int(call.limit));
        } else {
            const QVariantMap details = symbolDetails(arguments.value(u"id"_s).toString());
            // Empty details mean that there is no such symbol; a list query without matches is
            // still a successful answer.
            if (details.isEmpty())
                return toolErrorResult(call.name, u"symbol_not_found"_s);
            answer.insert(u"item"_s, details);
        }
        answer.insert(u"ok"_s, true);
        answer.insert(u"tool"_s, call.name);
        answer.insert(u"revision"_s, revision);
        return bounded(answer);
    }

    if (action == u"spatial.query.style"_s)
        return bounded(answerStyleQuery(call));

    // Label settings, the last of the query tools.
    const QString layerId = arguments.value(u"layerId"_s).toString();
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer)
        return toolErrorResult(call.name, u"layer_not_found"_s);
    const QVariantMap details = layerLabelDetails(layerId);
    QVariantList fields;
    // Each field is reduced to four entries before paging, which keeps the answer small.
    for (const QVariant &value : details.value(u"fields"_s).toList()) {
        const QVariantMap field = value.toMap();
        fields.append(QVariantMap { { u"key"_s, field.value(u"key"_s) }, { u"name"_s, field.value(u"name"_s) },
            { u"label"_s, field.value(u"label"_s) }, { u"type"_s, field.value(u"type"_s) } });
    }
    const QVariantMap page = pageOfList(fields, call.offset, call.limit);
    const QVariantList items = page.value(u"items"_s).toList();
    // The label settings are repeated in full with every page; the paging applies to the fields.
    return bounded({ { u"ok"_s, true }, { u"tool"_s, call.name }, { u"revision"_s, revision },
        { u"layer"_s, compactSummary(*layer) }, { u"settings"_s, details.value(u"settings"_s) }, { u"fields"_s, items },
        { u"total"_s, qint64(fields.size()) }, { u"offset"_s, call.offset },
        { u"nextOffset"_s, nextAfterItems(call.offset, items.size(), fields.size()) } });
}

// The branches work in two ways: some replace `answer` with a page that a query has already cut,
// others fill `list`, which is paged at the end. The presence of `items` tells the two apart, so a
// branch must not set that key unless its page is complete.
QVariantMap SpatialDocument::answerBusinessQuery(const AiToolCall &call)
{
    const QString &action = call.record.actionId;
    const QVariantMap &arguments = call.arguments;
    // What counts is that the key is present: an empty layer id is looked up and not treated as
    // missing.
    const bool hasLayer = arguments.contains(u"layerId"_s);
    const QString layerId = arguments.value(u"layerId"_s).toString();
    if (hasLayer) {
        const SpatialNode *layer = lookupNode(layerId);
        if (!layer || layer->kind != SpatialNode::Layer)
            return toolErrorResult(call.name, u"layer_not_found"_s);
    }
    QVariantMap answer { { u"ok"_s, true }, { u"tool"_s, call.name } };
    QVariantList list;
    if (action == u"spatial.query.businessRecords"_s) {
        const QString featureId = arguments.value(u"featureId"_s).toString();
        const QString tableId = arguments.value(u"tableId"_s).toString();
        // This replaces the map made above, `tool` included, which is why that key is set again at
        // the end.
        answer = withoutKey(queryBusinessRecords(featureId, tableId, int(call.offset), int(call.limit)), u"fields"_s);
        if (!answer.value(u"ok"_s).toBool())
            return toolErrorResult(call.name, answer.value(u"error"_s).toString());
        const SpatialNode *feature = lookupNode(featureId);
        // The layer is read from the feature's parent; the id stays empty if the node is gone or
        // is no feature.
        answer.insert(u"layerId"_s, feature && feature->kind == SpatialNode::Feature ? feature->parentId : QString());
        answer.insert(u"tableId"_s, tableId);
    } else if (action == u"spatial.query.businessTable"_s) {
        const QString id = arguments.value(u"id"_s).toString();
        QVariantMap table;
        // With a layer the table is sought among those attached to it, without one in the template
        // catalog. The error codes differ accordingly, and `attachedSnapshot` tells the caller
        // which of the two it got.
        if (hasLayer) {
            for (const QVariant &value : businessTables(layerId)) {
                if (value.toMap().value(u"id"_s).toString() == id) {
                    table = value.toMap();
                    break;
                }
            }
            if (table.isEmpty())
                return toolErrorResult(call.name, u"business_relation_not_found"_s);
        } else {
            table = attributeTemplateDetails(id, true);
            if (table.isEmpty())
                return toolErrorResult(call.name, u"template_not_found"_s);
        }
        answer.insert(u"id"_s, table.value(u"id"_s));
        answer.insert(u"name"_s, table.value(u"name"_s));
        answer.insert(u"categoryId"_s, table.value(u"categoryId"_s));
        answer.insert(u"layerId"_s, layerId);
        answer.insert(u"attachedSnapshot"_s, hasLayer);
        list = table.value(u"fieldDefinitions"_s).toList();
    } else if (action == u"spatial.query.businessCategories"_s) {
        list = attributeTemplateCategories(true);
    } else if (hasLayer) {
        const QString search = arguments.value(u"search"_s).toString().trimmed();
        // A category that is given but empty still filters: it selects the tables without a
        // category.
        const bool byCategory = arguments.contains(u"categoryId"_s);
        const QString categoryId = arguments.value(u"categoryId"_s).toString();
        for (const QVariant &value : businessTables(layerId)) {
            const QVariantMap table = value.toMap();
            if (!nameContains(table, search))
                continue;
            if (byCategory && table.value(u"categoryId"_s).toString() != categoryId)
                continue;
            // The number of fields stands in for their definitions, which the query for a single
            // table returns.
            list.append(QVariantMap { { u"id"_s, table.value(u"id"_s) }, { u"name"_s, table.value(u"name"_s) },
                { u"categoryId"_s, table.value(u"categoryId"_s) },
                { u"fieldCount"_s, qint64(table.value(u"fieldDefinitions"_s).toList().size()) } });
        }
        answer.insert(u"layerId"_s, layerId);
    } else {
        answer
            = withoutKey(queryAttributeTemplates(arguments, int(call.offset), int(call.limit), true), u"directory"_s);
    }
    if (!answer.contains(u"items"_s))
        putPage(answer, list, call.offset, call.limit);
    answer.insert(u"revision"_s, QVariant::fromValue(revisionNumber));
    answer.insert(u"tool"_s, call.name);
    return answer;
}

// Looks for the style under the id itself first, and then among the edited rows of a layer, whose
// ids have the form `layer/source/row`.
QVariantMap SpatialDocument::answerStyleQuery(const AiToolCall &call)
{
    const QString id = call.arguments.value(u"id"_s).toString();
    QVariantMap details = styleDetails(id);
    static const QString marker = u"/source/"_s;
    // The last marker splits the id, so the layer's part may contain the same text.
    // `roads/source/12` is split at 5 into layer `roads` and row 12; a position of 0 would leave
    // no layer id and is passed over below.
    const qsizetype at = id.lastIndexOf(marker);
    if (details.isEmpty() && at > 0) {
        const SpatialNode *layer = lookupNode(id.left(at));
        bool ok = false;
        const qint64 row = id.mid(at + marker.size()).toLongLong(&ok);
        // Rows can be answered here if the layer has edits, the number could be read and the row
        // has not been removed.
        if (layer && layer->edits && ok && !layer->edits->removed.contains(row)) {
            const auto changed = layer->edits->changes.constFind(row);
            // The stored id must equal the requested one, because different spellings give the
            // same number: `roads/source/012` also reads as row 12.
            if (changed != layer->edits->changes.cend() && changed->id == id)
                details = nodeStyleDetails(*changed);
        }
    }
    if (details.isEmpty())
        return toolErrorResult(call.name, u"style_target_not_found"_s);
    // The full symbol is sent unless the caller declines it; then it is taken out and a short
    // summary goes in its place.
    if (!call.arguments.value(u"includeSymbol"_s, true).toBool()) {
        const QVariantMap symbol = details.take(u"symbol"_s).toMap();
        const QVariantList layers = symbol.value(u"layers"_s).toList();
        // A symbol with a `layers` entry is called composite and reports how many it has, so three
        // layers give 3; one without that entry gives the kind of its source and counts as 1.
        details.insert(u"symbolSummary"_s,
            QVariantMap { { u"id"_s, symbol.value(u"id"_s) }, { u"name"_s, symbol.value(u"name"_s) },
                { u"geometry"_s, symbol.value(u"geometry"_s) },
                { u"sourceKind"_s,
                    symbol.contains(u"layers"_s) ? u"composite"_s
                                                 : symbol.value(u"source"_s).toMap().value(u"kind"_s).toString() },
                { u"layerCount"_s, symbol.contains(u"layers"_s) ? qint64(layers.size()) : qint64(1) } });
    }
    return { { u"ok"_s, true }, { u"tool"_s, call.name }, { u"item"_s, details },
        { u"revision"_s, QVariant::fromValue(revisionNumber) } };
}

} // namespace tessary::spatial
