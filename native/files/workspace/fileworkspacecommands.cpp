// The command front: refusals, the start of a command on the pool, and
// what each command's answer does back on the GUI thread; preference loads.
#include "files/store/filecommand.h"
#include "files/store/filelocations.h"
#include "files/store/filetaglibrary.h"
#include "files/workspace/desktopaccess.h"
#include "files/workspace/filejobpool.h"
#include "files/workspace/filepreview.h"
#include "files/workspace/fileworkspace.h"
#include "files/workspace/fileworkspace_p.h"
#include "spatial/document/spatialdocument.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace tessary::files {

using spatial::SpatialDocument;

// The workspace as it was when a command started, copied into the handler of its end.
// applyCommandResult compares it with the present state to learn whether the rows were listed or
// configured anew meanwhile. The document is kept here as a guarded pointer, so that the end of
// the operation reaches the document that began it, if it still lives, whatever the workspace is
// bound to by then.
struct FileWorkspace::CommandTicket
{
    QString name;
    bool wasBusy = false;
    QVariantMap options;
    int page = 0;
    int pageSize = 0;
    quint64 generation = 0;
    QPointer<SpatialDocument> document;
};

namespace {

QVariantMap refusal(const char *code)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QString::fromLatin1(code) } };
}

// Commands after which the rows can be patched in place: executeCommand leaves a running listing
// alone for them, and applyCommandResult goes through applyTagUpdates.
bool isTagsOnly(const QString &name)
{
    return name == QLatin1String("files.tags.apply") || name == QLatin1String("files.tags.rename");
}

// Under a tag filter new tags can bring files into the listing or take them out, which patching
// the rows shown cannot do.
bool filtersByTags(const QVariantMap &options)
{
    if (options.value(QStringLiteral("untagged")).toBool())
        return true;
    for (const char *key : { "required", "optional", "excluded" }) {
        if (!options.value(QLatin1String(key)).toList().isEmpty())
            return true;
    }
    return false;
}

// Programs, scripts and shortcuts: a link from attribute data (perhaps of a
// restored foreign backup) must not start one with a single click.
bool mayRunSomething(const QString &path)
{
    const QFileInfo info(path);
    // The permission catches programs of any name; the suffixes below catch what a handler would
    // run without it, such as a "x.py" that is not marked executable. Folders can count as
    // executable too, so the caller deals with them first.
    if (info.isExecutable())
        return true;
    static const QStringList suffixes { QStringLiteral("desktop"), QStringLiteral("sh"), QStringLiteral("bash"),
        QStringLiteral("zsh"), QStringLiteral("csh"), QStringLiteral("exe"), QStringLiteral("com"),
        QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("ps1"), QStringLiteral("psm1"),
        QStringLiteral("vbs"), QStringLiteral("vbe"), QStringLiteral("js"), QStringLiteral("jse"),
        QStringLiteral("wsf"), QStringLiteral("wsh"), QStringLiteral("msi"), QStringLiteral("msp"),
        QStringLiteral("scr"), QStringLiteral("pif"), QStringLiteral("cpl"), QStringLiteral("hta"),
        QStringLiteral("jar"), QStringLiteral("lnk"), QStringLiteral("url"), QStringLiteral("app"),
        QStringLiteral("command"), QStringLiteral("py"), QStringLiteral("pl"), QStringLiteral("rb"),
        QStringLiteral("appimage"), QStringLiteral("run"), QStringLiteral("bin"), QStringLiteral("reg"),
        QStringLiteral("scf"), QStringLiteral("inf") };
    return suffixes.contains(info.suffix().toLower());
}

} // namespace

// The checks come first, and a refusal returns before any member is changed. An accepted command
// returns "ok" with "pending" at once; that says just that the job was started. Its real result
// arrives later through applyCommandResult and the commandFinished signal.
QVariantMap FileWorkspace::executeCommand(const QString &name, const QVariantMap &args, qint64 expectedRevision)
{
    if (!onOwnerThread())
        return refusal("wrong_thread");
    if (writing)
        return refusal("file_operation_busy");
    if (!entityValid())
        return refusal("entity_invalid");
    if (document) {
        const QVariantMap project = document->projectState();
        // A project that is being saved does not hold up file commands; any other busy operation
        // does.
        if (project.value(QStringLiteral("busy")).toBool()
            && project.value(QStringLiteral("operation")).toString() != QLatin1String("save"))
            return refusal("engineering_busy");
    }
    // The prepare command is exempt because its answer is what sets `root` in applyCommandResult,
    // so before it there may be no folder to test against.
    if (entityMode() && name != QLatin1String("files.entity.prepare")) {
        for (const char *key : { "directory", "path" }) {
            const QString keyText = QLatin1String(key);
            // isInsideFolder needs both sides to exist, so a path that is named but missing is
            // refused here as well.
            if (args.contains(keyText) && !isInsideFolder(localPath(args.value(keyText).toString()), root))
                return refusal("outside_entity_directory");
        }
        const QVariantList paths = args.value(QStringLiteral("paths")).toList();
        for (const QVariant &path : paths) {
            if (!isInsideFolder(localPath(path.toString()), root))
                return refusal("outside_entity_directory");
        }
        // The root counts as inside itself and has passed the tests above, so commands that would
        // rename, trash or move it need a check of their own. Copying it is allowed.
        const bool moves = name == QLatin1String("files.rename") || name == QLatin1String("files.trash")
            || (name == QLatin1String("files.copyMove") && args.value(QStringLiteral("move")).toBool());
        if (moves) {
            QVariantList targets = paths;
            if (args.contains(QStringLiteral("path")))
                targets.append(args.value(QStringLiteral("path")));
            const QString rootCanonical = QFileInfo(root).canonicalFilePath();
            for (const QVariant &target : std::as_const(targets)) {
                // Compared in canonical form, so another spelling of the root, such as "sub/.."
                // beneath it, is recognised too.
                if (QFileInfo(localPath(target.toString())).canonicalFilePath() == rootCanonical)
                    return refusal("cannot_modify_entity_root");
            }
        }
        if (args.contains(QStringLiteral("context")) && args.value(QStringLiteral("context")).toMap() != context)
            return refusal("wrong_feature");
    }

    CommandTicket ticket;
    ticket.name = name;
    // Read before abandonListing() below, so that the ticket tells whether a listing was running
    // when the command came.
    ticket.wasBusy = busy;
    ticket.options = options;
    ticket.page = page;
    ticket.pageSize = pageSize;
    if (!isTagsOnly(name))
        abandonListing();
    // Read after abandonListing(), so that whatever it does to the generation is not taken for a
    // later listing.
    ticket.generation = listingGeneration;
    // Set before the signal below: slots of changed() already see the command as running, and one
    // that starts another command is refused as busy.
    writing = true;
    ++runningFileCommands();
    error.clear();
    emit changed();
    if (document) {
        document->beginFileOperation();
        // Must be stored before the handler below copies the ticket; otherwise endFileOperation()
        // would not be called for this beginFileOperation().
        ticket.document = document;
    }
    // Parented to the application, not the workspace: the counters must
    // fall even when the workspace is gone before its command ends.
    auto *job = new QFutureWatcher<QVariantMap>(QCoreApplication::instance());
    const QPointer<FileWorkspace> self(this);
    // Connected before the future is set, so that a job that ends quickly is not missed. The job,
    // not the workspace, is the context object, so the handler runs even after the workspace is
    // gone.
    connect(job, &QFutureWatcher<QVariantMap>::finished, job, [self, job, ticket] {
        const QVariantMap result = job->result();
        job->deleteLater();
        // The count falls and the document is released before the result is applied, so that slots
        // of commandFinished can call canClose() or start the next command without meeting this
        // one.
        --runningFileCommands();
        if (ticket.document)
            ticket.document->endFileOperation();
        if (self)
            self->applyCommandResult(result, ticket);
        else if (!result.value(QStringLiteral("ok")).toBool())
            // Nothing is left to show the failure in, but it must not pass
            // for done: the log keeps which command failed and why.
            qWarning("file command %s of a closed file view failed: %s", qUtf8Printable(ticket.name),
                qUtf8Printable(result.value(QStringLiteral("error")).toString()));
    });
    // Read here on the GUI thread. The pool job gets copies and no pointer to the workspace, which
    // may be destroyed while it runs.
    const bool unbound = context.isEmpty();
    job->setFuture(QtConcurrent::run(fileJobPool(),
        [name, args, expectedRevision, unbound] { return fileCommand(name, args, expectedRevision, unbound); }));
    return { { QStringLiteral("ok"), true }, { QStringLiteral("pending"), true } };
}

// Brings the workspace in line with a finished command: a success navigates, patches rows or lists
// again depending on the command's name, and a failure is put into `error`. The signals come last,
// so their slots read the updated state.
void FileWorkspace::applyCommandResult(const QVariantMap &result, const CommandTicket &ticket)
{
    // Cleared first, because refresh() returns at once while it is set.
    writing = false;
    const bool ok = result.value(QStringLiteral("ok")).toBool();
    const QString &name = ticket.name;
    if (ok) {
        if (name == QLatin1String("files.entity.prepare")) {
            root = result.value(QStringLiteral("path")).toString();
            navigate(root);
        } else if (name == QLatin1String("files.link.create")) {
            desktopAccess().setClipboardText(result.value(QStringLiteral("link")).toString());
        } else if (name == QLatin1String("files.link.resolve")) {
            followResolvedLink(result.value(QStringLiteral("path")).toString());
        } else if (isTagsOnly(name)) {
            applyTagUpdates(result);
            // The patched rows are enough unless they may be out of step: a listing was running at
            // the start and may have read the old tags, another one began since, the options or
            // page changed, or a tag filter decides which files are listed.
            if (ticket.wasBusy || listingGeneration != ticket.generation || options != ticket.options
                || page != ticket.page || pageSize != ticket.pageSize || filtersByTags(options))
                reloadEntries(true);
            reloadPreferences();
        } else {
            const bool bringsNew = name == QLatin1String("files.import") || name == QLatin1String("files.file.create")
                || name == QLatin1String("files.folder.create") || name == QLatin1String("files.copyMove");
            if (directory == virtualRoot() && bringsNew)
                navigate(independentRoot());
            else if (name.startsWith(QLatin1String("files.library.")))
                // The library is not in the folder: only rows whose shown
                // tags changed are redrawn, and the cards and thumbnails stay.
                reloadEntries(true);
            else
                refresh();
            reloadPreferences();
        }
    } else {
        error = result.value(QStringLiteral("error")).toString();
        // These errors suggest that the library held here is out of date, so it is loaded again
        // for the next attempt.
        if (error == QLatin1String("revision_conflict") || error == QLatin1String("edit_conflict")
            || error == QLatin1String("read_only_or_missing_group"))
            reloadPreferences();
    }
    if (ok && name == QLatin1String("files.import"))
        emit filesImported({ { QStringLiteral("context"), context },
            { QStringLiteral("paths"), result.value(QStringLiteral("importedPaths")) } });
    // Sent for failures too, since `writing` and perhaps `error` have changed.
    emit changed();
    emit commandFinished(result);
}

void FileWorkspace::followResolvedLink(const QString &path)
{
    const QFileInfo info(path);
    const bool folder = info.isDir();
    // The folder is opened in the workspace first. A refused navigation ends here, so the file is
    // not opened either; a link to a folder is finished at this point.
    if (!navigate(folder ? path : info.absolutePath()) || folder || !info.isFile())
        return;
    // The listing that navigate() starts answers later through its future watcher, so a selection
    // noted now is still in time for it.
    if (mayRunSomething(path)) {
        // Shown and selected once the folder is listed; never started.
        pendingLinkSelection = info.absoluteFilePath();
        return;
    }
    systemOpen(path);
}

void FileWorkspace::applyTagUpdates(const QVariantMap &result)
{
    QHash<QString, QVariantMap> updates;
    for (const QVariant &value : result.value(QStringLiteral("tagUpdates")).toList()) {
        const QVariantMap update = value.toMap();
        // Keyed by path, so one pass over the rows finds their updates; if a path came twice, the
        // later update would count.
        updates.insert(pathKey(update.value(QStringLiteral("path")).toString()), update);
    }
    for (int row = 0; row < entries.size(); ++row) {
        QVariantMap entry = entries.at(row).toMap();
        // Matched by the store's key: where names differ in case, "Case.txt"
        // and "case.txt" are two files with tags of their own.
        const auto found = updates.constFind(pathKey(entry.value(QStringLiteral("path")).toString()));
        if (found == updates.cend())
            continue;
        const QVariant tags = found->value(QStringLiteral("tags"));
        const QVariant id = found->value(QStringLiteral("id"));
        // Rows whose tags and id are already right send no signal, so their cards are not redrawn.
        if (entry.value(QStringLiteral("tags")) == tags && entry.value(QStringLiteral("id")) == id)
            continue;
        entry.insert(QStringLiteral("tags"), tags);
        entry.insert(QStringLiteral("id"), id);
        storeRow(row, entry);
        // The empty role list tells the views that any role may have changed.
        emit dataChanged(index(row), index(row), {});
    }
    // Taken over even when no row shown was touched, so the summary carries the revision the
    // command reported.
    summary.insert(QStringLiteral("revision"), result.value(QStringLiteral("revision")));
}

void FileWorkspace::reloadPreferences()
{
    // Owned by the workspace, unlike a command's job: an answer that comes after the workspace is
    // gone has no counter to settle and can be dropped.
    auto *job = new QFutureWatcher<QVariantMap>(this);
    connect(job, &QFutureWatcher<QVariantMap>::finished, this, [this, job] { applyPreferences(job); });
    job->setFuture(QtConcurrent::run(fileJobPool(), [] { return loadFilePreferences(); }));
}

void FileWorkspace::applyPreferences(QFutureWatcher<QVariantMap> *job)
{
    const QVariantMap result = job->result();
    job->deleteLater();
    // A failed load leaves the preferences already held in use.
    if (!result.value(QStringLiteral("ok")).toBool())
        return;
    // The pool has two threads, so loads started close together may end in the other order. With
    // revision 8 held, an answer with 7 is dropped; another 8 is applied again and announced.
    if (result.value(QStringLiteral("revision")).toLongLong()
        < preferences.value(QStringLiteral("revision"), 0).toLongLong())
        return;
    preferences = result;
    // The rows are updated before the signal, so a slot of preferencesChanged finds the groups and
    // the revision in step.
    groupModel->setGroups(preferences.value(QStringLiteral("groups")).toList());
    emit preferencesChanged();
}

qint64 FileWorkspace::preferencesRevision() const
{
    return preferences.value(QStringLiteral("revision"), 0).toLongLong();
}

QAbstractItemModel *FileWorkspace::tagGroups() const
{
    return groupModel;
}

} // namespace tessary::files
