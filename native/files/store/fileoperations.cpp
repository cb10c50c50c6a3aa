// The handlers of the commands that create, import, rename, copy, move and
// trash entries, prepare a feature's folder and create and resolve links.
#include "common/throwunless.h"
#include "files/store/filecommand_p.h"
#include "files/store/fileentrynames.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary::files {

namespace {

constexpr qsizetype kMaxFileContent = 1048576;
constexpr int kMaxListPaths = 1000;
constexpr int kNameAttempts = 100;

QString text(const FileCommandFrame &frame, const char *key)
{
    return frame.args.value(QLatin1String(key)).toString();
}

// A file or folder that is really there and is not a link.
bool isPlainEntry(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isSymLink();
}

// Runs `work` inside a savepoint, so that a failing item takes back exactly
// its own metadata changes and keeps those of the items before it.
template <typename Work> void inSavepoint(sqlite3 *db, Work &&work)
{
    execSql(db, QStringLiteral("SAVEPOINT file_item;"));
    try {
        work();
    } catch (...) {
        execSql(db, QStringLiteral("ROLLBACK TO file_item; RELEASE file_item;"));
        throw;
    }
    execSql(db, QStringLiteral("RELEASE file_item;"));
}

// Moves the records of a renamed or moved entry. Rows left under the new
// path by an entry trashed earlier are stale; they must not give the new
// entry their tags, id or links.
void carryMetadata(sqlite3 *db, const QString &from, const QString &to, bool copy)
{
    if (pathKey(from) == pathKey(to))
        return;
    deleteFileMetadata(db, to);
    moveFileMetadata(db, from, to, copy);
}

void requireMovableMetadata(sqlite3 *db, const QString &path)
{
    if (countFileMetadata(db, path, kMetadataMoveLimit) > kMetadataMoveLimit)
        throw std::runtime_error("metadata_move_limit");
}

// The real entry below `root` whose key a stored key is: the key itself,
// or for a key that an earlier store case-folded, the entry whose folded
// path it is.
QString entryForKey(const QString &root, const QString &key)
{
    const QString rootKey = pathKey(root);
    if (key == rootKey)
        return root;
    if (!key.startsWith(rootKey + u'/'))
        return QString();
    QString current = root;
    const QStringList parts = key.mid(rootKey.size() + 1).split(u'/');
    for (const QString &part : parts) {
        const QString direct = current + u'/' + part;
        if (QFileInfo::exists(direct)) {
            current = direct;
            continue;
        }
        QString found;
        QDirIterator entries(current, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (entries.hasNext()) {
            entries.next();
            if (entries.fileName().toCaseFolded() == part) {
                found = entries.filePath();
                break;
            }
        }
        if (found.isEmpty())
            return QString();
        current = found;
    }
    return current;
}

void createEntry(FileCommandFrame &frame, bool file)
{
    throwUnless(!frame.directory.isEmpty() && QFileInfo(frame.directory).isDir(), "directory_not_found");
    QString name = text(frame, "name");
    validateEntryName(name);
    const QString kind = text(frame, "kind");
    if (file) {
        static const QStringList kinds { QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("html"),
            QStringLiteral("url") };
        throwUnless(kinds.contains(kind), "invalid_file_kind");
        if (QFileInfo(name).suffix().compare(kind, Qt::CaseInsensitive) != 0)
            name += u'.' + kind;
    }
    const QString target = QDir(frame.directory).filePath(name);
    throwUnless(!QFileInfo::exists(target) && !QFileInfo(target).isSymLink(), "name_conflict");
    if (!file) {
        // Exactly this one folder: its parent is there.
        if (::mkdir(QFile::encodeName(target).constData(), 0777) != 0)
            throw std::runtime_error(writeFailureCode(errno, "create_directory_failed"));
    } else {
        QString content = text(frame, "content");
        throwUnless(content.size() <= kMaxFileContent, "content_too_large");
        if (kind == QLatin1String("url")) {
            const QUrl url(content, QUrl::TolerantMode);
            throwUnless(url.isValid() && !url.scheme().isEmpty(), "invalid_url");
            content = QStringLiteral("[InternetShortcut]\r\nURL=") + url.toString() + QStringLiteral("\r\n");
        }
        QFile out(target);
        throwUnless(out.open(QIODevice::WriteOnly | QIODevice::NewOnly), "create_file_failed");
        const QByteArray bytes = content.toUtf8();
        throwUnless(out.write(bytes) == bytes.size() && out.flush(), "write_failed");
    }
    deleteFileMetadata(frame.db, target);
    frame.result.insert(QStringLiteral("path"), target);
}

// Copies or moves `source` into `directory` under its first free name
// (`carry` does it, given that path) and answers that path. The copy or
// move creates the name itself and refuses one taken: another job, or
// another program, may take the free name at the same moment, and then the
// next free name is tried, a bounded number of times. Once they are used
// up the failure names the entry ("name_conflict:<name>"): the user chose
// no name here, and must not be told to choose another.
template <typename Carry> QString carryToFreeName(const QString &directory, const QString &source, Carry &&carry)
{
    const QFileInfo info(source);
    for (int attempt = 1;; ++attempt) {
        const QString target = uniqueChildPath(directory, info.fileName(), info.isDir());
        try {
            carry(target);
            return target;
        } catch (const std::runtime_error &failure) {
            if (std::strcmp(failure.what(), "name_conflict") != 0)
                throw;
            if (attempt >= kNameAttempts)
                throw std::runtime_error("name_conflict:" + info.fileName().toStdString());
        }
    }
}

// "source_not_removed:<count>:<paths>": how many entries stayed in the
// source of a move, and the first of them, one to a line.
std::string sourceNotRemoved(const QStringList &stayed)
{
    constexpr qsizetype kNamed = 10;
    return "source_not_removed:" + std::to_string(stayed.size()) + ':'
        + stayed.mid(0, kNamed).join(u'\n').toStdString();
}

QVariantMap listItem(FileCommandFrame &frame, const QString &source, bool trash, bool move)
{
    QVariantMap item { { QStringLiteral("source"), source } };
    try {
        throwUnless(isPlainEntry(source), "not_found_or_symlink");
        throwUnless(trash || isFileOrFolder(QFileInfo(source)), "not_regular_file");
        if (trash) {
            throwUnless(!QFileInfo(source).isRoot(), "cannot_trash_root");
            throwUnless(QFile::moveToTrash(source), "trash_failed");
        } else {
            // A project's attachments travel in its backups and come back
            // wherever one is opened: only names the workspace keeps there
            // may enter them.
            const bool attachments = isProjectFilesPath(frame.directory);
            if (attachments)
                validateTreeNames(source);
            // The row limit is known before the disk changes, so a refused
            // item leaves the entry where it was.
            requireMovableMetadata(frame.db, source);
            // Across file systems a move is a copy; the source goes only
            // once the copy is whole and carries the records.
            bool copiedAcross = false;
            CopiedEntries made;
            const QString target = carryToFreeName(frame.directory, source, [&](const QString &free) {
                if (attachments)
                    validateEntryName(QFileInfo(free).fileName());
                if (move)
                    copiedAcross = moveTree(source, free, made);
                else
                    made = copyTree(source, free);
            });
            try {
                inSavepoint(frame.db, [&] { carryMetadata(frame.db, source, target, !move); });
            } catch (...) {
                // The entry must not stay where its metadata is not; of a
                // copy, only what this item made goes.
                if (move && !copiedAcross)
                    QFile::rename(target, source);
                else
                    removeMadeEntries(made);
                throw;
            }
            item.insert(QStringLiteral("destination"), target);
            QVariantList imported = frame.result.value(QStringLiteral("importedPaths")).toList();
            imported.append(target);
            frame.result.insert(QStringLiteral("importedPaths"), imported);
            // The whole copy stays with the records; of the source goes
            // only what the copy took and is unchanged since. Anything else
            // (written by another program meanwhile, or that may not be
            // removed) stays, and the item fails naming it.
            if (copiedAcross) {
                const QStringList stayed = removeCopiedSources(made);
                if (!stayed.isEmpty())
                    throw std::runtime_error(sourceNotRemoved(stayed));
            }
        }
        item.insert(QStringLiteral("status"), QStringLiteral("success"));
    } catch (const std::exception &error) {
        item.insert(QStringLiteral("status"), QStringLiteral("failed"));
        item.insert(QStringLiteral("error"), QString::fromUtf8(error.what()));
    }
    return item;
}

QString relativeLinkPath(const QString &entityRoot, const QString &path)
{
    return QDir(entityRoot).relativeFilePath(path);
}

} // namespace

void runFolderCreate(FileCommandFrame &frame)
{
    createEntry(frame, false);
}

void runFileCreate(FileCommandFrame &frame)
{
    createEntry(frame, true);
}

void runEntityPrepare(FileCommandFrame &frame)
{
    const QVariantMap context = frame.args.value(QStringLiteral("context")).toMap();
    const QString folder = entityFolder(context);
    throwUnless(!folder.isEmpty(), "invalid_entity_context");
    const bool existed = QFileInfo(folder).isDir();
    makeFolder(folder, "create_directory_failed");
    if (!existed)
        deleteFileMetadata(frame.db, folder);
    QVariantMap record = readFileMetadata(frame.db, folder);
    record.insert(QStringLiteral("context"), context);
    writeFileMetadata(frame.db, folder, record);
    frame.result.insert(QStringLiteral("path"), folder);
}

void runRename(FileCommandFrame &frame)
{
    throwUnless(isPlainEntry(frame.path), "not_found");
    const QString name = text(frame, "name");
    validateEntryName(name);
    const QString target = QFileInfo(frame.path).absolutePath() + u'/' + name;
    throwUnless(!QFileInfo::exists(target) && !QFileInfo(target).isSymLink(), "name_conflict");
    requireMovableMetadata(frame.db, frame.path);
    if (!QFile::rename(frame.path, target)) {
        // The workspace's 180 characters can exceed what the file system
        // takes in bytes (a Chinese character is three): the refusal then
        // names the name, so the user can tell it is too long.
        const long limit = ::pathconf(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), _PC_NAME_MAX);
        if (limit > 0 && QFile::encodeName(name).size() > limit)
            throw std::runtime_error("rename_failed:" + name.toStdString());
        throw std::runtime_error("rename_failed");
    }
    try {
        carryMetadata(frame.db, frame.path, target, false);
    } catch (...) {
        QFile::rename(target, frame.path);
        throw;
    }
    frame.result.insert(QStringLiteral("path"), target);
}

void runEntryList(FileCommandFrame &frame)
{
    const bool trash = frame.name == QLatin1String("files.trash");
    const QVariantList elements
        = frame.args
              .value(frame.name == QLatin1String("files.import") ? QStringLiteral("sources") : QStringLiteral("paths"))
              .toList();
    throwUnless(!elements.isEmpty() && elements.size() <= kMaxListPaths, "invalid_path_count");
    QStringList texts;
    QStringList paths;
    for (const QVariant &element : elements) {
        const QString value = element.toString();
        const QString local = localPath(value);
        throwUnless(!local.isEmpty(), "invalid_path");
        if (texts.contains(value))
            continue;
        texts.append(value);
        paths.append(local);
    }
    QStringList kept;
    QStringList keptKeys;
    for (int i = 0; i < paths.size(); ++i) {
        bool inside = false;
        for (int j = 0; j < paths.size() && !inside; ++j)
            inside = i != j && pathKey(paths[i]) != pathKey(paths[j]) && isSameOrInside(paths[i], paths[j]);
        if (inside || keptKeys.contains(pathKey(paths[i])))
            continue;
        kept.append(paths[i]);
        keptKeys.append(pathKey(paths[i]));
    }
    const bool move = frame.args.value(QStringLiteral("move")).toBool();
    if (!trash) {
        throwUnless(!frame.directory.isEmpty() && QFileInfo(frame.directory).isDir(), "directory_not_found");
        for (const QString &source : std::as_const(kept)) {
            throwUnless(
                !isSameOrInside(canonicalTarget(frame.directory), canonicalTarget(source)), "invalid_destination");
            throwUnless(
                !move || pathKey(frame.directory) != pathKey(QFileInfo(source).absolutePath()), "invalid_destination");
        }
    }
    frame.result.insert(QStringLiteral("importedPaths"), QVariantList());
    QVariantList items;
    for (const QString &source : std::as_const(kept))
        items.append(listItem(frame, source, trash, move));
    frame.result.insert(QStringLiteral("items"), items);
}

void runLinkCreate(FileCommandFrame &frame)
{
    const QVariantMap context = frame.args.value(QStringLiteral("context")).toMap();
    const QString root = entityFolder(context);
    throwUnless(!root.isEmpty(), "engineering_context_required");
    // Compared in canonical form on both sides: a files home below a link
    // would otherwise put every entry outside its own entity folder.
    const QString canonicalRoot = canonicalTarget(root);
    throwUnless(!frame.path.isEmpty() && QFileInfo::exists(frame.path)
            && isSameOrInside(QFileInfo(frame.path).canonicalFilePath(), canonicalRoot),
        "outside_entity_directory");
    QVariantMap record = readFileMetadata(frame.db, frame.path);
    if (record.value(QStringLiteral("id")).toString().isEmpty())
        record.insert(QStringLiteral("id"), newId());
    writeFileMetadata(frame.db, frame.path, record);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("projectId"), context.value(QStringLiteral("projectId")).toString());
    query.addQueryItem(QStringLiteral("layerId"), context.value(QStringLiteral("layerId")).toString());
    query.addQueryItem(QStringLiteral("featureId"), context.value(QStringLiteral("featureId")).toString());
    query.addQueryItem(QStringLiteral("entryId"), record.value(QStringLiteral("id")).toString());
    query.addQueryItem(
        QStringLiteral("filePath"), relativeLinkPath(canonicalRoot, QFileInfo(frame.path).canonicalFilePath()));
    QUrl link;
    link.setScheme(QStringLiteral("localfiles"));
    link.setQuery(query);
    frame.result.insert(QStringLiteral("link"), link.toString(QUrl::FullyEncoded));
}

void runLinkResolve(FileCommandFrame &frame)
{
    const QVariantMap context = frame.args.value(QStringLiteral("context")).toMap();
    const QString root = entityFolder(context);
    throwUnless(!root.isEmpty(), "engineering_context_required");
    const QUrl link(text(frame, "link"), QUrl::StrictMode);
    throwUnless(link.isValid() && link.scheme() == QLatin1String("localfiles"), "invalid_link");
    const QUrlQuery query(link);
    QVariantMap values;
    for (const char *key : { "projectId", "layerId", "featureId", "entryId", "filePath" }) {
        const QStringList all = query.allQueryItemValues(QLatin1String(key), QUrl::FullyDecoded);
        throwUnless(all.size() == 1, "invalid_link_parameters");
        values.insert(QLatin1String(key), all.first());
    }
    throwUnless(values.value(QStringLiteral("projectId")) == context.value(QStringLiteral("projectId")).toString(),
        "wrong_engineering");
    throwUnless(values.value(QStringLiteral("layerId")) == context.value(QStringLiteral("layerId")).toString()
            && values.value(QStringLiteral("featureId")) == context.value(QStringLiteral("featureId")).toString(),
        "wrong_feature");
    const QString filePath = values.value(QStringLiteral("filePath")).toString();
    throwUnless(!filePath.isEmpty() && QFileInfo(filePath).isRelative() && !filePath.contains(u'\\')
            && !filePath.split(u'/').contains(QStringLiteral("..")),
        "invalid_link_path");
    QString candidate;
    {
        const QString rootKey = pathKey(root);
        SqliteStatement statement = prepareStatement(
            frame.db, QStringLiteral("SELECT path FROM file_meta WHERE id=? AND (path=? OR substr(path,1,?)=?)"));
        bindText(statement.get(), 1, values.value(QStringLiteral("entryId")).toString());
        bindText(statement.get(), 2, rootKey);
        bindInt64(statement.get(), 3, (rootKey + u'/').toUcs4().size());
        bindText(statement.get(), 4, rootKey + u'/');
        if (stepStatement(statement.get()))
            candidate = entryForKey(root, columnText(statement.get(), 0));
    }
    if (candidate.isEmpty())
        candidate = root + u'/' + filePath;
    const QString canonical = QFileInfo(candidate).canonicalFilePath();
    throwUnless(
        QFileInfo::exists(candidate) && isSameOrInside(canonical, canonicalTarget(root)), "link_target_unavailable");
    frame.result.insert(QStringLiteral("path"), candidate);
}

} // namespace tessary::files
