/*
 * Fetches places, a driving route or region borders from the map service and turns them into the
 * payload of one import command. The first call remembers a card and returns its summary; the
 * repetition with writing allowed takes that card, fetches, and brings the three kinds of answer
 * into one list of items with name, coordinates and attributes. The document's running flag and
 * generation number are shared with whoever cancels, so they are handled in a fixed order around
 * the fetch.
 */
#include "maps/services/adminregions.h"
#include "maps/services/drivingroute.h"
#include "maps/services/poisearch.h"
#include "spatial/document/documentaitools_p.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// The map-service tools: results of the web map service imported as one
// layer by one "spatial.external.import", after the user confirmed the card.
// The fetch waits with the event loop running; the document may be changed,
// reopened or destroyed meanwhile, and each of these gives the fetch up.
namespace tessary::spatial {

namespace {

// The geometry keys are taken out because the import gets coordinates separately; the rest, the
// name included, stays as attributes. The map is a copy, so the caller's item keeps its keys.
QVariantMap itemAttributes(QVariantMap item)
{
    item.remove(u"coordinates"_s);
    item.remove(u"longitude"_s);
    item.remove(u"latitude"_s);
    return item;
}

} // namespace

QVariantMap SpatialDocument::runMapServiceTool(const AiToolCall &call)
{
    const QString &action = call.record.actionId;
    const QVariantMap &arguments = call.arguments;
    auto fail = [this, &call](const QString &code) { return toolErrorResult(call.name, code); };
    if (const QString gate = changeGate(call); !gate.isEmpty())
        return fail(gate);

    const bool poi = action == u"spatial.tianditu.poi"_s;
    const bool route = action == u"spatial.tianditu.route"_s;
    const bool admin = action == u"spatial.tianditu.admin"_s;
    // A missing scope counts as `children`; any other value means the named region itself.
    const bool children = arguments.value(u"scope"_s, u"children"_s).toString() == u"children"_s;
    QString summary = call.definition.value(u"description"_s).toString();
    if (admin) {
        if (arguments.value(u"name"_s).toString().trimmed().isEmpty())
            return fail(u"invalid_admin_request"_s);
        summary
            = u"区域：%1；范围：%2。\n一次获取全部目标区界并原子追加到「天地图 行政区划」分组，任一区界缺失则整批不写入。"_s
                  .arg(arguments.value(u"name"_s).toString(), children ? u"全部直属下级"_s : u"仅本级"_s);
        // The expected number is just announced on the card here; the fetch receives it with the
        // other arguments.
        if (arguments.contains(u"expectedCount"_s)) {
            summary += u"\n必须完整取得 %1 个区域，否则不写入。"_s.arg(
                QString::number(arguments.value(u"expectedCount"_s).toLongLong()));
        }
    }
    // The card is made without asking the service, so it can describe the request but not the
    // results.
    if (!call.allowWrite) {
        rememberToolCard(call);
        return { { u"ok"_s, false }, { u"tool"_s, call.name }, { u"error"_s, u"confirmation_required"_s },
            { u"requiresConfirmation"_s, true }, { u"revision"_s, QVariant::fromValue(revisionNumber) },
            { u"actionId"_s, action }, { u"title"_s, call.definition.value(u"title"_s) }, { u"summary"_s, summary },
            { u"destructive"_s, call.record.policy == u"destructive"_s } };
    }
    if (call.expectedRevision < 0)
        return fail(u"confirmation_revision_required"_s);
    // The card must be taken before the fetch starts, so an unconfirmed call causes no traffic.
    if (!takeToolCard(call))
        return fail(u"confirmation_not_found"_s);

    QString groupName, layerName, geometryType;
    if (poi) {
        groupName = u"天地图 POI"_s;
        layerName = arguments.value(u"keyword"_s).toString() + u"（POI）"_s;
        geometryType = u"point"_s;
    } else if (route) {
        groupName = u"天地图 路线"_s;
        layerName = arguments.value(u"origin"_s).toString() + u" → "_s + arguments.value(u"destination"_s).toString();
        geometryType = u"line"_s;
    } else {
        groupName = u"天地图 行政区划"_s;
        layerName = arguments.value(u"name"_s).toString() + (children ? u"下辖行政区划"_s : u"行政区划"_s);
        geometryType = u"polygon"_s;
    }

    // The fetch lets events run: the document may go away (the pointer
    // clears), be reopened or see cancelAiTools (the generation moves).
    const QPointer<SpatialDocument> self(this);
    const quint64 generation = aiFetchGeneration;
    // The test holds the guarded pointer instead of `this` and looks at it first, so the
    // generation of a destroyed document is not read. A fetch begun at generation 7 is given up
    // once the number is 8.
    const MapServiceCancelTest cancelled
        = [self, generation] { return !self || self->aiFetchGeneration != generation; };
    aiFetchRunning = true;
    QVariantMap answer;
    if (poi) {
        answer = runTiandituPoiTool(arguments, cancelled);
    } else if (route) {
        answer = runTiandituRouteTool(arguments, cancelled, nullptr);
    } else {
        answer = runTiandituAdminTool(arguments, cancelled);
    }
    // The answer is put together by hand because `fail` would use the destroyed document. No
    // member may be touched above this line.
    if (!self)
        return { { u"ok"_s, false }, { u"tool"_s, call.name }, { u"error"_s, u"cancelled"_s } };
    // Lowered before the generation is compared, so a cancelled fetch does not leave the flag
    // standing.
    aiFetchRunning = false;
    if (aiFetchGeneration != generation)
        return fail(u"cancelled"_s);
    if (!answer.value(u"ok"_s).toBool()) {
        QVariantMap failure = fail(answer.value(u"error"_s).toString());
        failure.insert(u"message"_s, answer.value(u"message"_s));
        return failure;
    }

    QVariantList found = answer.value(u"items"_s).toList();
    if (poi) {
        const QString suffix = arguments.value(u"suffix"_s).toString();
        // An empty suffix keeps every place; otherwise the name must end with it, case included.
        if (!suffix.isEmpty()) {
            QVariantList kept;
            for (const QVariant &item : std::as_const(found)) {
                if (item.toMap().value(u"name"_s).toString().endsWith(suffix))
                    kept.append(item);
            }
            found = kept;
        }
    } else if (route) {
        // A route is one line, so it becomes a list with a single item, named like its layer.
        found = { QVariantMap { { u"name"_s, layerName }, { u"coordinates"_s, answer.value(u"coordinates"_s) },
            { u"distance"_s, answer.value(u"distance"_s) }, { u"duration"_s, answer.value(u"duration"_s) } } };
    }
    QVariantList items;
    for (const QVariant &value : std::as_const(found)) {
        const QVariantMap item = value.toMap();
        QVariantList coordinates = item.value(u"coordinates"_s).toList();
        // Places carry longitude and latitude as separate values, which are joined here with
        // longitude first.
        if (poi)
            coordinates = { QVariantList { item.value(u"longitude"_s), item.value(u"latitude"_s) } };
        // Items without coordinates are left out, and if none remain the error below keeps an
        // empty layer from being imported.
        if (coordinates.isEmpty())
            continue;
        items.append(QVariantMap { { u"name"_s, item.value(u"name"_s) }, { u"coordinates"_s, coordinates },
            { u"attributes"_s, itemAttributes(item) } });
    }
    if (items.isEmpty())
        return fail(u"tianditu_no_geometry"_s);

    const QVariantMap payload { { u"groupName"_s, groupName }, { u"layerName"_s, layerName },
        { u"geometryType"_s, geometryType }, { u"items"_s, items } };
    // The revision is the one the user confirmed, not the current one, which may have moved during
    // the fetch.
    QVariantMap result = executeCommand(u"spatial.external.import"_s, payload, call.expectedRevision);
    result.insert(u"tool"_s, call.name);
    result.insert(u"provider"_s, u"tianditu"_s);
    // Counts what was handed to the import: of 20 places found with 12 matching the suffix, it
    // says 12.
    result.insert(u"fetchedCount"_s, qint64(items.size()));
    if (admin && result.value(u"ok"_s).toBool()) {
        for (const QString &key : { u"scope"_s, u"regionCount"_s, u"regions"_s })
            result.insert(key, answer.value(key));
    }
    return result;
}

} // namespace tessary::spatial
