/*
 * Plays the tool host with canned answers and logs the tool calls it gets, so that a test can
 * check what was asked. aiExecuteTool answers at once, from a script of the test or from the
 * built-in replies; a writing tool first returns a confirmation card and changes the revision only
 * when called again with permission and the matching revision. The two asynchronous entries return
 * futures that stay open until the test answers their promises or, for tool calls, cancelAiTools
 * ends them.
 */
#include "faketoolhost.h"

namespace {

// The schema names no properties but admits additional ones, so a test may pass whatever arguments
// it likes.
QVariantMap definition(const QString &name, const QString &title, bool readOnly, bool viewOnly)
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("title"), title },
        { QStringLiteral("description"), title + QStringLiteral("（测试）") }, { QStringLiteral("readOnly"), readOnly },
        { QStringLiteral("viewOnly"), viewOnly },
        { QStringLiteral("parameters"),
            QVariantMap { { QStringLiteral("type"), QStringLiteral("object") },
                { QStringLiteral("properties"), QVariantMap() }, { QStringLiteral("additionalProperties"), true } } } };
}

} // namespace

FakeToolHost::FakeToolHost(QObject *parent)
    : QObject(parent)
{
}

QStringList FakeToolHost::callNames() const
{
    QStringList names;
    for (const Call &call : calls)
        names.append(call.name);
    return names;
}

QVariantList FakeToolHost::aiToolDefinitions(const QString &mode)
{
    QVariantList list { definition(QStringLiteral("spatial_get_context"), QStringLiteral("读取上下文"), true, false),
        definition(QStringLiteral("spatial_list_layers"), QStringLiteral("列出图层"), true, false),
        definition(QStringLiteral("spatial_query_attributes"), QStringLiteral("查询属性"), true, false),
        definition(QStringLiteral("spatial_ui_action"), QStringLiteral("界面操作"), false, true) };
    // The two writing tools are listed only in agent mode, whereas extraDefinitions are added in
    // every mode.
    if (mode == QLatin1String("agent")) {
        list.append(definition(QStringLiteral("spatial_set_style"), QStringLiteral("设置样式"), false, false));
        list.append(definition(QStringLiteral("spatial_delete_node"), QStringLiteral("删除对象"), false, false));
    }
    return list + extraDefinitions;
}

QVariantMap FakeToolHost::aiExecuteTool(
    const QString &name, const QVariantMap &arguments, bool allowWrite, qint64 expectedRevision)
{
    // Logged before anything else happens, so that the hook and the script already find this call
    // in the list, and refused or unknown calls are counted too.
    calls.append({ name, arguments, allowWrite, expectedRevision });
    if (duringCall) {
        // Moved out and cleared before it runs, so that the hook fires for one call only, may call
        // the host again without starting itself anew, and may set a hook for the next call.
        auto hook = std::move(duringCall);
        duringCall = nullptr;
        hook();
    }
    // A script takes precedence over the built-in replies below, also for tools that have one.
    if (const auto script = scripts.constFind(name); script != scripts.cend())
        return (*script)(calls.last());
    if (name == QLatin1String("spatial_get_context"))
        return { { QStringLiteral("ok"), true }, { QStringLiteral("revision"), revision },
            { QStringLiteral("activeLayer"), QVariant() } };
    if (name == QLatin1String("spatial_list_layers"))
        return { { QStringLiteral("ok"), true },
            { QStringLiteral("items"),
                QVariantList { QVariantMap { { QStringLiteral("id"), QStringLiteral("L1") },
                                   { QStringLiteral("name"), QStringLiteral("道路") } },
                    QVariantMap { { QStringLiteral("id"), QStringLiteral("L2") },
                        { QStringLiteral("name"), QStringLiteral("河流") } } } } };
    // Holds no rows, only the flag that the work must be done asynchronously; aiExecuteToolAsync
    // gives the future for that.
    if (name == QLatin1String("spatial_query_attributes"))
        return { { QStringLiteral("ok"), true }, { QStringLiteral("requiresAsync"), true } };
    // Here ok is false without an error: the reply describes an action for the user interface to
    // carry out, echoing the requested action.
    if (name == QLatin1String("spatial_ui_action"))
        return { { QStringLiteral("ok"), false }, { QStringLiteral("requiresUiIntent"), true },
            { QStringLiteral("actionId"), QStringLiteral("spatial.ui.action") },
            { QStringLiteral("uiIntent"), QStringLiteral("ui.spatial.action") },
            { QStringLiteral("uiAction"),
                QVariantMap { { QStringLiteral("action"), arguments.value(QStringLiteral("action")) } } },
            { QStringLiteral("revision"), revision }, { QStringLiteral("execution"), QStringLiteral("control_events") },
            { QStringLiteral("title"), QStringLiteral("打开属性表") } };
    if (name == QLatin1String("spatial_set_style") || name == QLatin1String("spatial_delete_node")) {
        const QString command = name == QLatin1String("spatial_set_style") ? QStringLiteral("spatial.style.set")
                                                                           : QStringLiteral("spatial.node.delete");
        // Without permission nothing changes. The card carries the current revision, which the
        // permitted call must bring back as expectedRevision; for the id L1 its token is
        // summary-L1.
        if (!allowWrite) {
            QVariantMap card { { QStringLiteral("ok"), false }, { QStringLiteral("requiresConfirmation"), true },
                { QStringLiteral("actionId"), command }, { QStringLiteral("title"), QStringLiteral("确认修改") },
                { QStringLiteral("summary"),
                    QStringLiteral("将修改 %1").arg(arguments.value(QStringLiteral("id")).toString()) },
                { QStringLiteral("destructive"), name == QLatin1String("spatial_delete_node") },
                { QStringLiteral("revision"), revision },
                { QStringLiteral("summaryToken"),
                    QStringLiteral("summary-%1").arg(arguments.value(QStringLiteral("id")).toString()) } };
            if (offerUiIntent) {
                card.insert(QStringLiteral("uiIntent"), QStringLiteral("ui.spatial.style"));
                card.insert(
                    QStringLiteral("uiStyle"), QVariantMap { { QStringLiteral("fill"), QStringLiteral("#ff0000") } });
            }
            return card;
        }
        // Guards against confirming an outdated card: at revision 5 a call expecting 5 succeeds
        // and reports 6, and the same call repeated gets revision_conflict.
        if (expectedRevision != revision)
            return { { QStringLiteral("ok"), false },
                { QStringLiteral("error"), QStringLiteral("revision_conflict") } };
        ++revision;
        QVariantMap done { { QStringLiteral("ok"), true }, { QStringLiteral("command"), command },
            { QStringLiteral("revision"), revision } };
        // The write itself has already succeeded and raised the revision; the value only adds that
        // a job is still running, whose end aiAwaitToolJob stands for.
        if (startsJob)
            done.insert(QStringLiteral("value"),
                QVariantMap {
                    { QStringLiteral("pending"), true }, { QStringLiteral("jobId"), QStringLiteral("job-1") } });
        return done;
    }
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("unknown_tool") },
        { QStringLiteral("tool"), name } };
}

namespace {

// A started promise, kept in `list` for the test to answer.
QFuture<QVariantMap> startedPromise(QList<std::shared_ptr<QPromise<QVariantMap>>> &list)
{
    // The list shares ownership of the promise, because a QPromise destroyed before it is finished
    // cancels its future. It is started here, so the future counts as running from the moment the
    // caller gets it.
    auto promise = std::make_shared<QPromise<QVariantMap>>();
    promise->start();
    list.append(promise);
    return promise->future();
}

} // namespace

QFuture<QVariantMap> FakeToolHost::aiExecuteToolAsync(const QString &name, const QVariantMap &arguments)
{
    // The suffix sets this entry apart from the synchronous call of the same tool in callNames;
    // false and -1 fill the fields that have no meaning here.
    calls.append({ name + QStringLiteral("#async"), arguments, false, -1 });
    return startedPromise(asyncCalls);
}

QFuture<QVariantMap> FakeToolHost::aiAwaitToolJob(const QString &name, const QVariantMap &started)
{
    // The log keeps the result that started the job in the place of the arguments, so that a test
    // can check what was handed on.
    calls.append({ name + QStringLiteral("#job"), started, false, -1 });
    return startedPromise(jobWaits);
}

QVariantMap FakeToolHost::aiReferenceContext(const QStringList &ids)
{
    // From 1 to 100 ids are accepted; an empty list and 101 ids get the same error.
    if (ids.isEmpty() || ids.size() > 100)
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("reference_limit") } };
    QVariantList items;
    for (const QString &id : ids) {
        // One missing id fails the whole request: the items gathered so far are dropped and the
        // first missing id is named.
        if (missingIds.contains(id))
            return { { QStringLiteral("ok"), false },
                { QStringLiteral("error"), QStringLiteral("reference_not_found") }, { QStringLiteral("id"), id } };
        items.append(QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("kind"), QStringLiteral("feature") },
            { QStringLiteral("name"), QStringLiteral("对象%1").arg(id) },
            { QStringLiteral("geometryType"), QStringLiteral("point") } });
    }
    // The revision is given as text here, unlike in the tool replies, and the scope serves as the
    // project id too.
    return { { QStringLiteral("ok"), true }, { QStringLiteral("scope"), scope }, { QStringLiteral("projectId"), scope },
        { QStringLiteral("revision"), QString::number(revision) }, { QStringLiteral("items"), items } };
}

void FakeToolHost::cancelAiTools()
{
    ++cancelCount;
    // Promises already finished are skipped, so repeated cancelling only raises the count.
    // Cancelling alone does not finish a future; finish() is what lets a waiting watcher see the
    // end. Job waits are left open.
    for (const auto &promise : std::as_const(asyncCalls)) {
        if (!promise->future().isFinished()) {
            promise->future().cancel();
            promise->finish();
        }
    }
}
