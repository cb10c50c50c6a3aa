/*
 * Offers the document's AI tools to a model and dispatches the calls that come back. A call goes
 * through name lookup, parameter schema, argument check and paging check before it reaches the
 * map-service, query or changing runner. The tool list and the dispatcher build the schema with
 * the same helper, so a call is checked against what was offered. Cards and the change gate tie
 * changing calls to the document revision. Work that outlives a call is answered through futures,
 * which follow the document's source job until it ends or is replaced.
 */
#include "spatial/aitools/aitoolcatalog.h"
#include "spatial/aitools/toolanswers.h"
#include "spatial/aitools/toolargumentvalidation.h"
#include "spatial/aitools/uiinteractions.h"
#include "spatial/commands/commandcatalog.h"
#include "spatial/document/documentaitools_p.h"

#include <QPromise>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// Bound on the cards kept for one revision; beyond it the oldest card is dropped, and a call
// relying on that card no longer matches.
constexpr qsizetype maxRememberedCards = 64;

bool isMapServiceAction(const QString &actionId)
{
    return actionId.startsWith(u"spatial.tianditu."_s);
}

// The parameters a tool offers: its own schema for a query and a map-service
// tool, its command's schema for a changing tool. False when a changing tool
// has no command.
bool toolParameters(const SpatialDocument &document, const AiToolRecord &record, QVariantMap &parameters)
{
    if (record.readOnly) {
        parameters = record.inputSchema;
        return true;
    }
    const QVariantMap entry = findCommandEntry(document, record.actionId);
    if (entry.isEmpty()) {
        parameters = record.inputSchema;
        return isMapServiceAction(record.actionId);
    }
    parameters = entry.value(u"inputSchema"_s).toMap();
    // This tool offers a narrower schema than its command: no description, and 1 to 256 field
    // definitions. toMap() returns copies, so each changed map has to be inserted back into its
    // parent, innermost first.
    if (record.actionId == u"spatial.attributeTemplate.save"_s) {
        QVariantMap properties = parameters.value(u"properties"_s).toMap();
        properties.remove(u"description"_s);
        QVariantMap fields = properties.value(u"fieldDefinitions"_s).toMap();
        fields.insert(u"minItems"_s, 1);
        fields.insert(u"maxItems"_s, 256);
        properties.insert(u"fieldDefinitions"_s, fields);
        parameters.insert(u"properties"_s, properties);
    }
    return true;
}

// These tools are left out of aiToolDefinitions and answered with unknown_tool by aiExecuteTool.
bool hostOnlyTool(const AiToolRecord &record)
{
    return record.name == u"spatial_draw_feature"_s || record.name == u"spatial_plan_route"_s;
}

// An integer argument, or `fallback` when the call leaves it out.
qint64 integerArgument(const QVariantMap &arguments, const QString &key, qint64 fallback)
{
    // The fallback covers an absent key only; a present value that does not convert to a number
    // gives 0.
    const auto it = arguments.constFind(key);
    return it == arguments.cend() ? fallback : it.value().toLongLong();
}

} // namespace

// Returns an empty map when no command matches; callers use isEmpty() as the test for "no such
// command".
QVariantMap findCommandEntry(const SpatialDocument &document, const QString &actionId)
{
    Q_UNUSED(document)
    // Every entry's "actionId" is its command name; only the matching entry
    // is built.
    for (const CommandDefinition &definition : commandDefinitions()) {
        if (QLatin1StringView(definition.name) != actionId)
            continue;
        QVariantMap entry = commandCatalogEntry(definition);
        if (entry.value(u"actionId"_s).toString() == actionId)
            return entry;
    }
    return {};
}

QVariantMap SpatialDocument::toolErrorResult(const QString &tool, const QString &code) const
{
    return { { u"ok"_s, false }, { u"tool"_s, tool }, { u"error"_s, code },
        { u"revision"_s, QVariant::fromValue(revisionNumber) } };
}

QVariantList SpatialDocument::aiToolDefinitions(const QString &mode) const
{
    // Off the owner thread the list is empty, which looks the same as a mode without tools.
    if (!onOwnerThread())
        return {};
    QVariantList definitions;
    for (const AiToolRecord &record : toolsForMode(mode)) {
        if (hostOnlyTool(record))
            continue;
        QVariantMap parameters;
        // A changing tool without a command is skipped silently, just as a call to it is refused.
        if (toolParameters(*this, record, parameters))
            definitions.append(record.toolDefinition(parameters));
    }
    return definitions;
}

// Joins four groups in order: commands, the "ask" tools, UI interactions and the drawing tool.
QVariantList SpatialDocument::actionCatalog() const
{
    if (!onOwnerThread())
        return {};
    QVariantList catalog;
    for (const QVariant &value : commandCatalog()) {
        QVariantMap entry = value.toMap();
        const auto tool = findToolByActionId(entry.value(u"actionId"_s).toString());
        const bool exposed = tool && !tool->readOnly;
        entry.insert(u"aiExposed"_s, exposed);
        if (exposed) {
            // Only execution and executionPolicy are read from this definition. The entry keeps
            // the inputSchema that commandCatalog() gave it.
            const QVariantMap definition = tool->toolDefinition(tool->inputSchema);
            entry.insert(u"aiToolName"_s, tool->name);
            entry.insert(u"execution"_s, definition.value(u"execution"_s));
            if (definition.contains(u"executionPolicy"_s))
                entry.insert(u"executionPolicy"_s, definition.value(u"executionPolicy"_s));
            if (!tool->uiIntent.isEmpty())
                entry.insert(u"uiIntent"_s, tool->uiIntent);
        }
        catalog.append(entry);
    }
    for (const AiToolRecord &tool : toolsForMode(u"ask"_s)) {
        catalog.append(QVariantMap { { u"name"_s, tool.name }, { u"actionId"_s, tool.actionId },
            { u"kind"_s, u"query_capability"_s }, { u"title"_s, tool.title }, { u"description"_s, tool.description },
            { u"version"_s, 1 }, { u"mutating"_s, false }, { u"effect"_s, u"read"_s }, { u"risk"_s, u"read_only"_s },
            { u"confirmation"_s, u"never"_s }, { u"aiExposed"_s, true }, { u"inputSchema"_s, tool.inputSchema } });
    }
    for (const UiInteraction &interaction : uiInteractionList())
        catalog.append(uiInteractionEntry(interaction));
    // The drawing tool is host-only, so aiExecuteTool refuses it; the catalog still lists it, with
    // execution by control events.
    if (const auto draw = findToolByName(u"spatial_draw_feature"_s)) {
        catalog.append(QVariantMap { { u"name"_s, draw->name }, { u"actionId"_s, draw->actionId },
            { u"kind"_s, u"ui_capability"_s }, { u"title"_s, draw->title }, { u"version"_s, 1 },
            { u"mutating"_s, true }, { u"effect"_s, u"ui_interaction"_s }, { u"risk"_s, u"standard"_s },
            { u"confirmation"_s, u"per_call"_s }, { u"aiExposed"_s, true }, { u"uiIntent"_s, draw->uiIntent },
            { u"execution"_s, u"control_events"_s }, { u"inputSchema"_s, draw->inputSchema } });
    }
    return catalog;
}

QVariantMap SpatialDocument::aiExecuteTool(
    const QString &name, const QVariantMap &arguments, bool allowWrite, qlonglong expectedRevision)
{
    // Built by hand because toolErrorResult reads revisionNumber, which belongs to the owner
    // thread; the revision is therefore null here.
    if (!onOwnerThread())
        return { { u"ok"_s, false }, { u"error"_s, u"wrong_thread"_s },
            { u"revision"_s, QVariant::fromValue(nullptr) } };

    const auto record = findToolByName(name);
    if (!record)
        return toolErrorResult(name, u"unknown_tool"_s);
    const bool mapService = isMapServiceAction(record->actionId);
    if (!record->readOnly && !mapService && findCommandEntry(*this, record->actionId).isEmpty())
        return toolErrorResult(name, u"unknown_tool"_s);
    QVariantMap parameters;
    if (hostOnlyTool(*record) || !toolParameters(*this, *record, parameters))
        return toolErrorResult(name, u"unknown_tool"_s);

    AiToolCall call;
    call.name = name;
    call.arguments = arguments;
    call.allowWrite = allowWrite;
    call.expectedRevision = expectedRevision;
    call.record = *record;
    call.definition = record->toolDefinition(parameters);

    // An empty string means the arguments fit; otherwise the text is passed on as the error code.
    const QString argumentError = checkToolCall(call.definition.value(u"parameters"_s).toMap(), arguments);
    if (!argumentError.isEmpty())
        return toolErrorResult(name, argumentError);

    // Must stay ahead of the paging step: map-service calls are not subject to its limits.
    if (mapService)
        return runMapServiceTool(call);

    // Applies to changing tools as well as queries. Without arguments the page is offset 0, limit
    // 30; a limit of 100 passes, 0 or 101 gives invalid_paging.
    call.offset = integerArgument(arguments, u"offset"_s, 0);
    call.limit = integerArgument(arguments, u"limit"_s, 30);
    if (call.offset < 0 || call.limit < 1 || call.limit > 100)
        return toolErrorResult(name, u"invalid_paging"_s);
    // The action id decides here, not record.readOnly: a new query has to be in
    // documentQueryActionIds(), or its call goes to runChangingTool.
    if (documentQueryActionIds().contains(record->actionId))
        return answerQueryTool(call);
    return runChangingTool(call);
}

QFuture<QVariantMap> SpatialDocument::aiExecuteToolAsync(const QString &name, const QVariantMap &arguments)
{
    // Runs without write permission, and the -1 means no particular revision is expected.
    const QVariantMap answer = aiExecuteTool(name, arguments, false, -1);
    // Such an answer is not the result but the request for one: it carries the layer, options and
    // page for the attribute read. Other answers are wrapped in an already finished future.
    if (answer.value(u"requiresAsync"_s).toBool()) {
        return requestSourceAttributesAsync(answer.value(u"layerId"_s).toString(), answer.value(u"options"_s).toMap(),
            answer.value(u"offset"_s).toInt(), answer.value(u"limit"_s).toInt());
    }
    QPromise<QVariantMap> promise;
    promise.start();
    promise.addResult(answer);
    promise.finish();
    return promise.future();
}

QFuture<QVariantMap> SpatialDocument::aiAwaitToolJob(const QString &name, const QVariantMap &started)
{
    const QString jobId = started.value(u"value"_s).toMap().value(u"jobId"_s).toString();
    // Shared because QPromise cannot be copied, while the settle lambda is copied into the
    // connection and outlives this function.
    auto promise = std::make_shared<QPromise<QVariantMap>>();
    promise->start();
    QFuture<QVariantMap> future = promise->future();
    // Only the source jobs are followed here; the answer of a job of another
    // kind stays what it was.
    if (!onOwnerThread() || jobId.isEmpty() || sourceJob().value(u"id"_s).toString() != jobId) {
        promise->addResult(started);
        promise->finish();
        return future;
    }
    const QString command = started.value(u"command"_s).toString();
    // Answers once the job is over; false while it runs.
    auto settle = [this, name, command, jobId, promise] {
        // The signal can fire again between deleteLater() and the actual deletion; this keeps a
        // second result from being added.
        if (promise->future().isFinished())
            return true;
        const QVariantMap job = sourceJob();
        const bool current = job.value(u"id"_s).toString() == jobId;
        if (current && job.value(u"busy"_s).toBool())
            return false;
        QVariantMap result { { u"tool"_s, name }, { u"command"_s, command },
            { u"revision"_s, QVariant::fromValue(revisionNumber) } };
        if (!current) {
            result.insert(u"ok"_s, false);
            result.insert(u"error"_s, u"source_job_not_found"_s);
            result.insert(u"message"_s, u"后台任务已被其他任务或工程切换取代，结果未知；请查询核实实际状态。"_s);
        } else {
            const QString error = job.value(u"error"_s).toString();
            // The job's status keys are dropped, and error and message move up to the result. For
            // example, a finished job with id "7", an empty error and rows 5 gives ok true and a
            // value of rows 5, jobId "7", pending false.
            QVariantMap value = job;
            for (const QString &key : { u"id"_s, u"busy"_s, u"progress"_s, u"phase"_s, u"message"_s, u"error"_s })
                value.remove(key);
            value.insert(u"jobId"_s, jobId);
            value.insert(u"pending"_s, false);
            result.insert(u"ok"_s, error.isEmpty());
            result.insert(u"value"_s, value);
            if (!error.isEmpty())
                result.insert(u"error"_s, error);
            const QString message = job.value(u"message"_s).toString();
            if (!message.isEmpty())
                result.insert(u"message"_s, message);
        }
        promise->addResult(result);
        promise->finish();
        return true;
    };
    // Tried once before connecting, since a job that is already over may send no further signal.
    if (settle())
        return future;
    // The watcher is the connection's context, so deleting it ends the connection. As a child of
    // the document it also keeps settle from running on a destroyed one.
    auto *watch = new QObject(this);
    connect(this, &SpatialDocument::sourceJobChanged, watch, [settle, watch] {
        if (settle())
            watch->deleteLater();
    });
    return future;
}

// Returns the error code that blocks a change, or an empty string when it may go ahead.
QString SpatialDocument::changeGate(const AiToolCall &call) const
{
    // A map-service fetch waits inside an earlier call; nothing may change
    // under it.
    if (aiFetchRunning)
        return u"command_in_progress"_s;
    // A negative revision switches the check off. It is tested before the cast, because -1 as
    // quint64 is a huge number that would read as a conflict.
    if (call.expectedRevision >= 0 && quint64(call.expectedRevision) != revisionNumber)
        return u"revision_conflict"_s;
    return {};
}

// Cards hold for one revision only; the first use after a change empties the list.
void SpatialDocument::rememberToolCard(const AiToolCall &call)
{
    if (aiCardRevision != revisionNumber) {
        aiCards.clear();
        aiCardRevision = revisionNumber;
    }
    // The arguments are kept as given (a shared copy, no serialisation): the
    // confirmed call must bring equal ones.
    const AiToolCard card { call.record.name, call.arguments };
    // A repeated call moves its card to the newest end instead of adding a second, so one take
    // uses it up.
    aiCards.removeAll(card);
    aiCards.append(card);
    while (aiCards.size() > maxRememberedCards)
        aiCards.removeFirst();
}

bool SpatialDocument::takeToolCard(const AiToolCall &call)
{
    if (aiCardRevision != revisionNumber) {
        aiCards.clear();
        aiCardRevision = revisionNumber;
        return false;
    }
    // Unlike in changeGate, a call without an expected revision does not pass: -1 casts to the
    // largest quint64 and does not match.
    if (quint64(call.expectedRevision) != aiCardRevision)
        return false;
    // Tool name and arguments must both be equal. The card is removed on success, so it admits one
    // call.
    return aiCards.removeOne(AiToolCard { call.record.name, call.arguments });
}

} // namespace tessary::spatial
