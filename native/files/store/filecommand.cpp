/*
 * Runs a named file command as one guarded pass over the store. fileCommand takes the store mutex,
 * has the arguments checked against the catalogue and then their targets, resolves the paths, and
 * opens the database. Inside one write transaction it compares the revision, calls the handler
 * from the table and commits. The FileCommandFrame carries the inputs to the handler and the
 * result back. A refusal at any step is thrown as a short code, which a single catch turns into
 * the error answer.
 */
#include "files/store/filecommand.h"

#include "files/store/filecommand_p.h"
#include "files/store/filecommandcatalog.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filetaglibrary.h"

#include <QDir>
#include <QHash>
#include <QMutexLocker>
#include <stdexcept>

namespace tessary::files {

namespace {

// The text given here reaches the caller unchanged as "error", so it is a code and not a sentence.
[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

// An unlisted name gives a null handler, and calling that is no exception the catch in fileCommand
// could answer. checkArguments has already refused names outside the catalogue, so each name added
// there needs its entry here too.
FileCommandHandler handlerOf(const QString &name)
{
    static const QHash<QString, FileCommandHandler> handlers {
        { QStringLiteral("files.folder.create"), &runFolderCreate },
        { QStringLiteral("files.file.create"), &runFileCreate },
        { QStringLiteral("files.entity.prepare"), &runEntityPrepare },
        { QStringLiteral("files.rename"), &runRename },
        { QStringLiteral("files.import"), &runEntryList },
        { QStringLiteral("files.copyMove"), &runEntryList },
        { QStringLiteral("files.trash"), &runEntryList },
        { QStringLiteral("files.link.create"), &runLinkCreate },
        { QStringLiteral("files.link.resolve"), &runLinkResolve },
        { QStringLiteral("files.tags.apply"), &runTagsApply },
        { QStringLiteral("files.tags.rename"), &runTagsRename },
        { QStringLiteral("files.library.edit"), &runLibraryEdit },
        { QStringLiteral("files.library.save"), &runLibrarySave },
        { QStringLiteral("files.preferences.save"), &runPreferencesSave },
        { QStringLiteral("files.library.import"), &runLibraryImport },
        { QStringLiteral("files.library.export"), &runLibraryExport },
    };
    return handlers.value(name);
}

// Compares the stored type exactly and converts nothing: the number 1 is refused for "boolean",
// and so is the string "true". A type name not listed here accepts no value.
bool acceptsType(const QVariant &value, const QString &type)
{
    if (type == QLatin1String("any"))
        return true;
    const int id = value.typeId();
    if (type == QLatin1String("string"))
        return id == QMetaType::QString;
    if (type == QLatin1String("boolean"))
        return id == QMetaType::Bool;
    if (type == QLatin1String("object"))
        return id == QMetaType::QVariantMap;
    // Callers may pass either kind of list; checkTargets reads both through toList(), which
    // converts a QStringList.
    if (type == QLatin1String("array"))
        return id == QMetaType::QVariantList || id == QMetaType::QStringList;
    return false;
}

// Looks only at which keys are present and at their outer type. Enum values and the elements of an
// array are not examined, so handlers get them as sent. For files.rename, {path} alone gives
// "missing_argument", and {path, name, move} gives "unknown_argument".
void checkArguments(const QString &name, const QVariantMap &args)
{
    QVariantMap schema;
    for (const QVariant &entry : fileCommandSchemas()) {
        const QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("name")).toString() == name) {
            schema = map.value(QStringLiteral("inputSchema")).toMap();
            break;
        }
    }
    if (schema.isEmpty())
        fail("unknown_command");
    for (const QVariant &required : schema.value(QStringLiteral("required")).toList()) {
        if (!args.contains(required.toString()))
            fail("missing_argument");
    }
    const QVariantMap properties = schema.value(QStringLiteral("properties")).toMap();
    // QVariantMap iterates its keys in ascending order.
    for (auto it = args.cbegin(); it != args.cend(); ++it) {
        if (!properties.contains(it.key()))
            fail("unknown_argument");
        if (!acceptsType(it.value(), properties.value(it.key()).toMap().value(QStringLiteral("type")).toString()))
            fail("invalid_argument_type");
    }
}

// Here `moving` means that the entry leaves its old path, so files.copyMove counts only with move
// set to true. A plain copy out of project files therefore passes the loop even when unbound,
// while a copy into them is refused by the directory check at the end.
void checkTargets(const QString &name, const QVariantMap &args, bool unbound)
{
    const bool moving = name == QLatin1String("files.rename") || name == QLatin1String("files.trash")
        || (name == QLatin1String("files.copyMove") && args.value(QStringLiteral("move")).toBool());
    const bool guardedUnbound = moving || name == QLatin1String("files.tags.apply")
        || name == QLatin1String("files.tags.rename") || name == QLatin1String("files.link.create");
    QStringList targets;
    for (const QVariant &element : args.value(QStringLiteral("paths")).toList())
        targets.append(element.toString());
    if (args.contains(QStringLiteral("path")))
        targets.append(args.value(QStringLiteral("path")).toString());
    for (const QString &target : std::as_const(targets)) {
        if (isVirtualPath(target))
            fail("catalog_folder_read_only");
        if ((moving || name == QLatin1String("files.copyMove")) && isProtectedRoot(localPath(target)))
            fail("cannot_modify_catalog_root");
        // The store's own databases are never renamed, moved or trashed, bound
        // or not: doing so would lose every tag and the catalogue.
        if (moving && isFileStoreDatabase(target))
            fail("project_files_read_only");
        // The checks above hold for bound workspaces as well; those below apply only to unbound
        // ones.
        if (!unbound || !guardedUnbound)
            continue;
        if (isProjectFilesPath(target))
            fail("project_files_read_only");
        const QString local = localPath(target);
        // Catches a folder that contains the attachments: with the attachments root at /a/b/c,
        // moving /a/b would carry it along.
        if (moving && !local.isEmpty() && isSameOrInside(canonicalTarget(attachmentsRoot()), canonicalTarget(local)))
            fail("project_files_read_only");
    }
    if (!unbound)
        return;
    if (name == QLatin1String("files.entity.prepare"))
        fail("project_files_read_only");
    for (const QString &key : { QStringLiteral("directory"), QStringLiteral("destination") }) {
        if (isProjectFilesPath(args.value(key).toString()))
            fail("project_files_read_only");
    }
}

// Runs for every command, also for those without a "directory" argument, which arrives here as an
// empty string. Of the virtual paths only the root is accepted; it stands for the independent
// folder on disk, made on first use.
QString resolveDirectory(const QVariantMap &args)
{
    const QString directory = args.value(QStringLiteral("directory")).toString();
    if (hasControlOrLoneSurrogate(directory))
        fail("invalid_path");
    if (isVirtualPath(directory) && directory != virtualRoot())
        fail("catalog_folder_read_only");
    if (directory != virtualRoot())
        return localPath(directory);
    const QString root = independentRoot();
    if (!QDir().mkpath(root))
        fail("create_directory_failed");
    return root;
}

} // namespace

QVariantMap fileCommand(const QString &name, const QVariantMap &args, qint64 expectedRevision, bool unbound)
{
    // Declared before the database handle and so released after it: the next command starts only
    // when this one is finished with its connection.
    QMutexLocker locker(&fileStoreMutex());
    try {
        // Must come first: the later steps rely on a known name and on arguments of the right
        // type.
        checkArguments(name, args);
        checkTargets(name, args, unbound);
        FileCommandFrame frame;
        frame.name = name;
        frame.args = args;
        frame.directory = resolveDirectory(args);
        const QString pathText = args.value(QStringLiteral("path")).toString();
        if (hasControlOrLoneSurrogate(pathText))
            fail("invalid_path");
        frame.path = localPath(pathText);
        SqliteDatabase db = openMetadataStore();
        frame.db = db.get();
        // SQLite refuses a BEGIN within an open transaction, so this step must leave none open.
        migrateTagPalette(frame.db);
        // IMMEDIATE takes the write lock now, so no other connection can change the revision
        // between the read below and the commit.
        execSql(frame.db, QStringLiteral("BEGIN IMMEDIATE;"));
        frame.revision = readFileStoreRevision(frame.db);
        // With 8 stored, an expected 7 is refused before the handler runs, while 8 or -1 goes on.
        if (expectedRevision >= 0 && expectedRevision != frame.revision)
            fail("revision_conflict");
        frame.result = { { QStringLiteral("ok"), true }, { QStringLiteral("command"), name } };
        handlerOf(name)(frame);
        // An export leaves the revision as it was, so revisions held by other callers stay valid.
        if (name == QLatin1String("files.library.export")) {
            execSql(frame.db, QStringLiteral("COMMIT;"));
            frame.result.insert(QStringLiteral("revision"), frame.revision);
            return frame.result;
        }
        // The bump commits together with the handler's changes. A handler that throws skips this
        // line, so neither is committed from here.
        execSql(frame.db, QStringLiteral("UPDATE file_version SET revision=revision+1 WHERE id=1; COMMIT;"));
        frame.result.insert(QStringLiteral("revision"), frame.revision + 1);
        return frame.result;
    } catch (const std::exception &error) {
        // Built afresh, so nothing a failed handler put into frame.result reaches the caller.
        return { { QStringLiteral("ok"), false }, { QStringLiteral("command"), name },
            { QStringLiteral("error"), QString::fromUtf8(error.what()) } };
    }
}

} // namespace tessary::files
