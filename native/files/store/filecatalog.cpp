/*
 * Turns a directory string into a description of a place in the file library, and lists what lies
 * there. resolveCatalogLocation sends virtual paths to resolveVirtual and disk paths to
 * resolveLocal. Its result, a map with "kind" and "context", is what listCatalogDirectory needs to
 * choose its rows, so resolving comes before listing. Names are taken from the project file where
 * it can be read, and otherwise from the catalogue row or the contexts stored with the attachment
 * folders. Recursive listings go through listCatalogTree to walkFolder, which reads folders at the
 * descriptor level and can borrow names from a listing cache.
 */
#include "files/store/filecatalog.h"

#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <vector>

#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

namespace tessary::files {

namespace {

// Shown to the user as "File library" and "Independent files". The resolvers and the lister share
// them, so a row's title matches the display path of the place it opens.
const QString kLibraryTitle = QStringLiteral("文件库");
const QString kIndependentTitle = QStringLiteral("独立文件");

// Project and entity folders are named by keys of 32 lower-case hex digits. Anything else in those
// positions is refused before it reaches a query or a path below the attachments.
const QRegularExpression &keyForm()
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form;
}

// Reads by column position, so each SELECT passed here must begin with path, id, name in that
// order.
QVariantMap projectContext(sqlite3_stmt *row)
{
    return { { QStringLiteral("projectPath"), columnText(row, 0) }, { QStringLiteral("projectId"), columnText(row, 1) },
        { QStringLiteral("projectName"), columnText(row, 2) } };
}

// A project without an attachments folder gives an empty list, not an error. The paths are
// collected before any is handled, so a visitor that changes the folder does not disturb the
// iteration.
QStringList entityFolders(const QString &projectFolder, const CancelFlag &canceled)
{
    QStringList folders;
    QDirIterator entries(projectFolder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    while (entries.hasNext()) {
        throwIfCanceled(canceled);
        folders.append(entries.next());
    }
    return folders;
}

// Stops at the first entry that counts. A folder holding just ".localfm" is empty by this test, in
// line with walkFolder, which skips that name; an empty subfolder does count as content.
bool hasContent(const QString &folder, const CancelFlag &canceled)
{
    QDirIterator entries(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        throwIfCanceled(canceled);
        entries.next();
        if (entries.fileName() != QLatin1String(".localfm"))
            return true;
    }
    return false;
}

// Gives "." when both paths are the same folder; resolveLocal compares against that to tell an
// entity's own folder from one inside it.
QString relativeOrDot(const QString &root, const QString &path)
{
    return QDir(root).relativeFilePath(path);
}

QVariantMap resolveVirtual(const QString &directory, const CancelFlag &canceled)
{
    // SQLite creates a missing database file but not the folder around it, so the files home must
    // exist before the catalogue is opened.
    QDir().mkpath(filesHome());
    SqliteDatabase catalog = openCatalogDatabase();
    if (directory == virtualRoot()) {
        return { { QStringLiteral("catalog"), true }, { QStringLiteral("virtualDirectory"), true },
            { QStringLiteral("kind"), QStringLiteral("library") }, { QStringLiteral("title"), kLibraryTitle },
            { QStringLiteral("displayPath"), kLibraryTitle }, { QStringLiteral("parent"), QString() },
            { QStringLiteral("writeDirectory"), independentRoot() } };
    }
    // What follows the root is "projects/<key>" for a project (two parts) or
    // "projects/<key>/<layer>" for a layer (three parts). Other shapes are refused here.
    const QStringList parts = directory.mid(virtualRoot().size()).split(u'/');
    if (parts.size() < 2 || parts.size() > 3 || parts[0] != QLatin1String("projects")
        || !keyForm().match(parts[1]).hasMatch())
        throw std::runtime_error("catalog_location_invalid");
    QVariantMap context;
    {
        // The inner block ends the query before the project file is opened. A key without a row is
        // an error, since the key alone does not tell the project's path.
        SqliteStatement row
            = prepareStatement(catalog.get(), QStringLiteral("SELECT path,id,name FROM projects WHERE key=?"));
        bindText(row.get(), 1, parts[1]);
        if (!stepStatement(row.get()))
            throw std::runtime_error("catalog_project_missing");
        context = projectContext(row.get());
    }
    try {
        const QVariantMap probe = inspectCatalogProject(context.value(QStringLiteral("projectPath")).toString());
        // The file's own answer replaces the row only when the ids agree. A renamed project thus
        // shows its current name, while a different project now stored at the same path does not
        // take over this entry.
        if (probe.value(QStringLiteral("projectId")) == context.value(QStringLiteral("projectId")))
            context = probe;
    } catch (const std::exception &) {
        // The catalogue's row stands for a project whose file is unreadable.
    }
    QString title = context.value(QStringLiteral("projectName")).toString();
    QString displayPath = kLibraryTitle + QStringLiteral(" / ") + title;
    const bool layer = parts.size() == 3;
    if (layer) {
        // Decoded after the split, so an encoded slash stays within its part: "a%2Fb" is one part
        // and becomes the layer id "a/b".
        const QString layerId = QUrl::fromPercentEncoding(parts[2].toUtf8());
        context.insert(QStringLiteral("layerId"), layerId);
        // The id stands in as the name until a better one is found, so the title has something to
        // show if both lookups below come to nothing.
        context.insert(QStringLiteral("layerName"), layerId);
        context = resolveEntityNames(context);
        const QString metadataPath = filesHome() + QStringLiteral("/metadata.sqlite");
        // With the project file unavailable, the layer's name may survive in the context stored
        // for one of its features. The first folder with the same layer id is enough, because only
        // the layer's name is wanted.
        if (context.value(QStringLiteral("unavailable")).toBool() && QFileInfo::exists(metadataPath)) {
            SqliteDatabase metadata = openMetadataReader(metadataPath);
            QDirIterator folders(attachmentsRoot() + u'/' + projectKey(context),
                QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
            while (folders.hasNext()) {
                throwIfCanceled(canceled);
                const QVariantMap stored = readEntityContext(metadata.get(), folders.next());
                if (stored.value(QStringLiteral("layerId")) == context.value(QStringLiteral("layerId"))) {
                    context.insert(QStringLiteral("layerName"),
                        stored.value(QStringLiteral("layerName"), context.value(QStringLiteral("layerId"))));
                    break;
                }
            }
        }
        title = context.value(QStringLiteral("layerName")).toString();
        displayPath += QStringLiteral(" / ") + title;
    }
    // "writeDirectory" is empty because a project or layer page gathers many folders and has none
    // of its own to write into. "parent" leads one step up: from layer to project, from project to
    // the library.
    return { { QStringLiteral("catalog"), true }, { QStringLiteral("virtualDirectory"), true },
        { QStringLiteral("kind"), layer ? QStringLiteral("layer") : QStringLiteral("project") },
        { QStringLiteral("title"), title }, { QStringLiteral("displayPath"), displayPath },
        { QStringLiteral("context"), context }, { QStringLiteral("writeDirectory"), QString() },
        { QStringLiteral("parent"), layer ? projectVirtualPath(context) : virtualRoot() } };
}

// Knows two kinds of real folder: those at or below the independent root, and those at or below an
// entity folder. An empty map means an ordinary folder, which is also the answer when the metadata
// store is missing or holds no context for the entity.
QVariantMap resolveLocal(const QString &directory)
{
    const QString local = localPath(directory);
    const QString independent = independentRoot();
    if (isSameOrInside(local, independent)) {
        const QString relative = relativeOrDot(independent, local);
        const bool root = pathKey(local) == pathKey(independent);
        return { { QStringLiteral("catalog"), true }, { QStringLiteral("kind"), QStringLiteral("independent") },
            { QStringLiteral("writeDirectory"), local },
            { QStringLiteral("title"), root ? kIndependentTitle : QFileInfo(local).fileName() },
            { QStringLiteral("displayPath"),
                kLibraryTitle + QStringLiteral(" / ") + kIndependentTitle
                    + (root ? QString() : QStringLiteral(" / ") + relative) },
            { QStringLiteral("parent"), root ? virtualRoot() : QFileInfo(local).absolutePath() } };
    }
    if (local.isEmpty())
        return QVariantMap();
    // A folder below the attachments gives "<project key>/<entity key>/...". One outside starts
    // with "..", which fails the key test, and the attachments root itself gives a single part.
    const QStringList parts = QDir(attachmentsRoot()).relativeFilePath(local).split(u'/');
    if (parts.size() < 2 || !keyForm().match(parts[0]).hasMatch() || !keyForm().match(parts[1]).hasMatch())
        return QVariantMap();
    // Just the first two parts name the owner; deeper folders such as "<key>/<key>/photos" share
    // its context.
    const QString ownerRoot = attachmentsRoot() + u'/' + parts[0] + u'/' + parts[1];
    const QString metadataPath = filesHome() + QStringLiteral("/metadata.sqlite");
    if (!QFileInfo::exists(metadataPath))
        return QVariantMap();
    QVariantMap context;
    {
        SqliteDatabase metadata = openMetadataReader(metadataPath);
        context = readEntityContext(metadata.get(), ownerRoot);
    }
    if (context.isEmpty())
        return QVariantMap();
    context = resolveEntityNames(context);
    // The parent of an entity folder is a virtual layer page, and resolveVirtual refuses a project
    // without a catalogue row. Recording it here lets the user go up even if discovery has not met
    // the project yet.
    recordCatalogProject(context.value(QStringLiteral("projectPath")).toString(),
        context.value(QStringLiteral("projectId")).toString(), context.value(QStringLiteral("projectName")).toString());
    const QString relative = relativeOrDot(ownerRoot, local);
    const bool root = relative == QLatin1String(".");
    return { { QStringLiteral("catalog"), true }, { QStringLiteral("kind"), QStringLiteral("feature") },
        { QStringLiteral("context"), context }, { QStringLiteral("ownerRoot"), ownerRoot },
        { QStringLiteral("writeDirectory"), local },
        { QStringLiteral("title"), root ? context.value(QStringLiteral("featureName")) : QFileInfo(local).fileName() },
        { QStringLiteral("displayPath"),
            kLibraryTitle + QStringLiteral(" / ") + entityLocationText(context)
                + (root ? QString() : QStringLiteral(" / ") + relative) },
        { QStringLiteral("parent"), root ? layerVirtualPath(context) : QFileInfo(local).absolutePath() } };
}

} // namespace

QVariantMap resolveCatalogLocation(const QString &directory, const CancelFlag &canceled)
{
    throwIfCanceled(canceled);
    return isVirtualPath(directory) ? resolveVirtual(directory, canceled) : resolveLocal(directory);
}

namespace {

// Real time rather than a monotonic clock, since file status times are on that scale. 2 s and 5 ns
// give 2000000005.
qint64 wallClockNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One open folder of a walk: its names come from the cache when its status
// is unchanged, else from its listing, which is kept once read through.
class WalkLevel
{
public:
    WalkLevel(const QString &path, const QString &relative, FolderListingCache *cache)
        : relative(relative)
        , path(path)
        , m_cache(cache)
        , m_encoded(QFile::encodeName(path))
    {
        // O_DIRECTORY makes the open fail for anything but a folder. A failure leaves m_fd at -1,
        // which isOpen reports; the constructor does not throw.
        m_fd = ::open(m_encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        if (m_cache) {
            // Taken before the status and the listing, so the time kept with the names is not
            // later than the moment they were read.
            m_readNs = wallClockNs();
            struct stat status;
            // Asked of the open descriptor, not the path, so the stamp and the listing describe
            // the same folder even if the path is renamed meanwhile.
            if (::fstat(m_fd, &status) == 0) {
                m_stamp = folderStamp(status);
                m_cached = m_cache->find(m_encoded, m_stamp);
                m_stamped = true;
            }
        }
        if (m_cached)
            return;
        // The listing reads through its own descriptor, so that `fd` stays
        // open for the visits' fstatat whichever way the names come.
        const int listingFd = ::dup(m_fd);
        if (listingFd >= 0)
            m_dir = ::fdopendir(listingFd);
        // fdopendir takes over the descriptor only on success; after a failure it is still ours to
        // close.
        if (!m_dir && listingFd >= 0)
            ::close(listingFd);
    }
    ~WalkLevel()
    {
        // closedir also closes the duplicate it was given, so m_fd is closed separately.
        if (m_dir)
            ::closedir(m_dir);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WalkLevel(const WalkLevel &) = delete;
    WalkLevel &operator=(const WalkLevel &) = delete;

    // An open descriptor is not enough: without cached names or a listing the folder counts as
    // unreadable.
    bool isOpen() const { return m_fd >= 0 && (m_cached || m_dir); }
    // Whether the listing broke off before its end.
    bool broken() const { return m_broken; }
    int fd() const { return m_fd; }

    // The next name, its kind and, beyond plain ASCII, its foldings (with a
    // cache only); false at the end.
    bool next(const char *&name, unsigned char &type, std::optional<NameFolds> &folds)
    {
        if (m_cached) {
            if (m_next >= m_cached->entries.size())
                return false;
            // The name points into the cached listing, which m_cached keeps alive for as long as
            // this level exists.
            name = m_cached->name(m_next);
            type = m_cached->entries[m_next].type;
            folds = m_cached->folds(m_next);
            ++m_next;
            return true;
        }
        for (;;) {
            // readdir returns null both at the end and on an error, and sets errno only for the
            // error. A value left by an earlier call would make a complete listing look broken.
            errno = 0;
            const dirent *raw = ::readdir(m_dir);
            if (!raw) {
                m_broken = errno != 0;
                break;
            }
            if (std::strcmp(raw->d_name, ".") == 0 || std::strcmp(raw->d_name, "..") == 0)
                continue;
            type = raw->d_type;
            if (type == DT_UNKNOWN) {
                // File systems that do not report the kind in the listing.
                struct stat status;
                // Links are not followed, so a link to a folder is reported as a link. Sockets,
                // pipes and devices pass as plain files; if the status fails the kind stays
                // unknown, and walkFolder does not enter the entry.
                if (::fstatat(m_fd, raw->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISLNK(status.st_mode) ? DT_LNK : S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
            }
            // Points into the listing's buffer and holds only until the next readdir on this
            // level.
            name = raw->d_name;
            folds.reset();
            // Without a stamp nothing will be kept, so neither the foldings nor the collecting are
            // worth their cost. This is also the path when a cache was given but the status
            // failed.
            if (!m_stamped)
                return true;
            if (!AsciiFoldedName(name).valid()) {
                const QString decoded = QFile::decodeName(name);
                // The foldings handed out point into these two members, so they too last only
                // until the next call.
                m_searchFold = foldCase(decoded).toUtf8();
                m_keyFold = decoded.toCaseFolded().toUtf8();
                folds = NameFolds { { m_searchFold.constData(), std::size_t(m_searchFold.size()) },
                    { m_keyFold.constData(), std::size_t(m_keyFold.size()) } };
            }
            m_read.append(name, type, folds);
            return true;
        }
        // Read through: kept for the next walk (a walk stopped early, or a
        // listing that broke off, keeps nothing).
        if (m_stamped && !m_broken)
            m_cache->keep(m_encoded, m_stamp, m_readNs, std::move(m_read));
        // The collected names have been moved away; clearing the flag keeps a further call at the
        // end from storing an empty listing over them.
        m_stamped = false;
        return false;
    }

    const QString relative;
    const QString path;

private:
    FolderListingCache *m_cache;
    QByteArray m_encoded;
    int m_fd = -1;
    DIR *m_dir = nullptr;
    // Shared ownership: the names stay valid during the walk even if the cache lets go of them.
    std::shared_ptr<const FolderNames> m_cached;
    std::size_t m_next = 0;
    FolderStamp m_stamp;
    qint64 m_readNs = 0;
    // Whether m_stamp holds a real status, and so whether the names being read are to be collected
    // and kept.
    bool m_stamped = false;
    bool m_broken = false;
    // Grows by one for each name handed out, which is why it is complete only when next has
    // reached the end.
    FolderNames m_read;
    QByteArray m_searchFold;
    QByteArray m_keyFold;
};

} // namespace

bool walkFolder(const QString &folder, bool recursive, const CancelFlag &canceled,
    const std::function<bool(const FolderEntry &entry, const QString &parent)> &visit,
    const std::function<bool(const char *name, const NameFolds *folds)> &wanted, FolderListingCache *cache,
    qint64 *unreadable)
{
    // Depth first with one open folder per level, so that ".localfm" folders
    // and links are never entered. The kind of each entry comes from the
    // folder listing itself (d_type), as `find` takes it: a search over a
    // large folder then costs no system call per entry, and the entries a
    // search keeps are looked at closely by the caller. With a cache, a
    // folder unchanged since it was last read costs one status only.
    // A folder that cannot be read would look empty: the walked folder
    // itself fails the walk, one inside it is counted.
    std::vector<std::unique_ptr<WalkLevel>> stack;
    const auto countUnreadable = [unreadable] {
        if (unreadable)
            ++*unreadable;
    };
    // An empty stack means that the folder being opened is the walked one itself, whose failure
    // ends the walk. Failures further down are counted and passed over.
    const auto open = [&stack, cache, &countUnreadable](const QString &path, const QString &relative) {
        auto level = std::make_unique<WalkLevel>(path, relative, cache);
        if (level->isOpen())
            stack.push_back(std::move(level));
        else if (stack.empty())
            throw std::runtime_error("directory_unreadable");
        else
            countUnreadable();
    };
    // Made absolute once; the paths of all entries are built from it.
    open(QFileInfo(folder).absoluteFilePath(), QString());
    while (!stack.empty()) {
        const char *name = nullptr;
        unsigned char type = DT_UNKNOWN;
        std::optional<NameFolds> folds;
        if (!stack.back()->next(name, type, folds)) {
            if (stack.back()->broken()) {
                // A stack of one is the walked folder. Entries met before the listing broke off
                // have been visited by then, so a caller may have partial results when this
                // throws.
                if (stack.size() == 1)
                    throw std::runtime_error("directory_unreadable");
                countUnreadable();
            }
            // Closes the folder; the parent then goes on from where its own listing stood.
            stack.pop_back();
            continue;
        }
        throwIfCanceled(canceled);
        // Tested before `wanted` and before the descent, so the name is neither offered, visited
        // nor entered at any depth.
        if (std::strcmp(name, ".localfm") == 0)
            continue;
        const WalkLevel &level = *stack.back();
        if (type == DT_LNK)
            continue;
        const bool visited = !wanted || wanted(name, folds ? &*folds : nullptr);
        // A refused folder goes on, because something inside may be wanted: a search for "txt"
        // refuses "notes" but must still reach "notes/a.txt".
        if (!visited && type != DT_DIR)
            continue;
        FolderEntry entry;
        entry.name = QFile::decodeName(name);
        // The check matters for the root folder: "/" and "etc" give "/etc", not "//etc".
        entry.path = level.path.endsWith(u'/') ? level.path + entry.name : level.path + u'/' + entry.name;
        entry.folder = type == DT_DIR;
        entry.folderFd = level.fd();
        entry.fileName = name;
        const QString parent = level.relative;
        if (visited && !visit(entry, parent))
            return false;
        // A folder is visited before its contents, and its contents are walked before its next
        // sibling. Relative paths grow by one name per level: "" then "a" then "a/b".
        if (recursive && entry.folder)
            open(entry.path, parent.isEmpty() ? entry.name : parent + u'/' + entry.name);
    }
    return true;
}

bool listCatalogTree(
    const QString &folder, const QString &label, const CancelFlag &canceled, const EntryVisitor &visitor)
{
    // A direct child is labelled with the label alone; for label "L", an entry inside "a/b" gets
    // "L / a/b".
    return walkFolder(folder, true, canceled, [&](const FolderEntry &entry, const QString &parent) {
        const QString location = parent.isEmpty() ? label : label + QStringLiteral(" / ") + parent;
        return visitor(entry.path, { { QStringLiteral("location"), location } });
    });
}

// Project, layer and feature joined by " / ". A fallback is used only when the key is absent, so a
// name stored as empty stays empty; a layer without "layerName" shows its id.
QString entityLocationText(const QVariantMap &context)
{
    const auto part = [&context](const char *key, const QString &fallback) {
        return context.contains(QLatin1String(key)) ? context.value(QLatin1String(key)).toString() : fallback;
    };
    return part("projectName", QStringLiteral("未命名工程")) + QStringLiteral(" / ")
        + part("layerName", context.value(QStringLiteral("layerId")).toString()) + QStringLiteral(" / ")
        + part("featureName", context.value(QStringLiteral("featureId")).toString());
}

// Not recursive, it lists one level: the library's projects, a project's layers or a layer's
// feature folders. Recursive, it skips those levels and lists the real entries inside each
// matching entity folder. A visitor that returns false ends the whole listing.
void listCatalogDirectory(
    const QVariantMap &location, bool recursive, const CancelFlag &canceled, const EntryVisitor &visitor)
{
    // The recursive library listing walks this folder, and walkFolder throws if it cannot be
    // opened, so it is created first.
    QDir().mkpath(independentRoot());
    SqliteDatabase catalog = openCatalogDatabase();
    const QString kind = location.value(QStringLiteral("kind")).toString();
    const QVariantMap context = location.value(QStringLiteral("context")).toMap();
    const bool library = kind == QLatin1String("library");
    // Runs before the queries below, so that projects found now are already among their rows.
    if (library)
        discoverCatalogProjects(catalog.get(), canceled);
    // Needs the catalogue alone and returns before the metadata store is opened.
    if (library && !recursive) {
        const QString independent = independentRoot();
        if (!visitor(independent,
                virtualFolderEntry(independent, kIndependentTitle, QStringLiteral("与工程无关的文件"), false)))
            return;
        SqliteStatement rows = prepareStatement(
            catalog.get(), QStringLiteral("SELECT path,id,name FROM projects ORDER BY name COLLATE NOCASE,path"));
        while (stepStatement(rows.get())) {
            throwIfCanceled(canceled);
            const QVariantMap row = projectContext(rows.get());
            const QString path = projectVirtualPath(row);
            // A project whose file is gone is still listed, with a different description, so its
            // attachments remain reachable.
            QVariantMap extra = virtualFolderEntry(path, columnText(rows.get(), 2),
                QFileInfo::exists(row.value(QStringLiteral("projectPath")).toString())
                    ? QStringLiteral("工程")
                    : QStringLiteral("工程文件不可用"),
                true);
            extra.insert(QStringLiteral("location"), QStringLiteral("工程附件 · 只读"));
            if (!visitor(path, extra))
                return;
        }
        return;
    }
    if (library && recursive && !listCatalogTree(independentRoot(), kIndependentTitle, canceled, visitor))
        return;
    SqliteDatabase metadata = openMetadataReader(filesHome() + QStringLiteral("/metadata.sqlite"));
    // The library goes through all projects; a project or layer page selects its one row by key
    // and lists nothing if there is no such row.
    SqliteStatement rows = prepareStatement(catalog.get(),
        library ? QStringLiteral("SELECT path,id,name FROM projects ORDER BY name,path")
                : QStringLiteral("SELECT path,id,name FROM projects WHERE key=?"));
    if (!library)
        bindText(rows.get(), 1, projectKey(context));
    while (stepStatement(rows.get())) {
        throwIfCanceled(canceled);
        const QVariantMap row = projectContext(rows.get());
        // Layer ids already shown for this project. With L1 and L2 in the project file and
        // attachment folders for L1, L3 and L3, the page shows L1, L2 and then L3 once.
        QSet<QString> listedLayers;
        if (kind == QLatin1String("project") && !recursive) {
            try {
                const QVariantMap probe = inspectCatalogProject(row.value(QStringLiteral("projectPath")).toString());
                // As in resolveVirtual, a file that now holds another project must not lend its
                // layers to this one.
                if (probe.value(QStringLiteral("projectId")) == row.value(QStringLiteral("projectId"))) {
                    SqliteDatabase project = openFileStore(row.value(QStringLiteral("projectPath")).toString(), true);
                    SqliteStatement layers = prepareStatement(
                        project.get(), QStringLiteral("SELECT id,name FROM layers ORDER BY position,id"));
                    while (stepStatement(layers.get())) {
                        throwIfCanceled(canceled);
                        // Starts from the row because the layer's virtual path needs the project's
                        // identity as well as the layer id.
                        QVariantMap layer = row;
                        layer.insert(QStringLiteral("layerId"), columnText(layers.get(), 0));
                        layer.insert(QStringLiteral("layerName"), columnText(layers.get(), 1));
                        listedLayers.insert(columnText(layers.get(), 0));
                        const QString path = layerVirtualPath(layer);
                        if (!visitor(path,
                                virtualFolderEntry(
                                    path, columnText(layers.get(), 1), QStringLiteral("图层文件"), true)))
                            return;
                    }
                }
            } catch (const std::exception &) {
                // An unreadable project file is passed over and the attachment folders below still
                // supply layers. The catch would swallow a cancellation too, so the flag is tested
                // again.
                throwIfCanceled(canceled);
            }
        }
        for (const QString &folder : entityFolders(attachmentsRoot() + u'/' + projectKey(row), canceled)) {
            throwIfCanceled(canceled);
            const QVariantMap stored = readEntityContext(metadata.get(), folder);
            if (stored.isEmpty())
                continue;
            // Compared before the folder is searched for content and before the project file is
            // asked for names, which spares that work for other layers.
            if (kind == QLatin1String("layer")
                && stored.value(QStringLiteral("layerId")) != context.value(QStringLiteral("layerId")))
                continue;
            // Entity folders without files are left out, so a layer known only from its
            // attachments shows up only while something is left in them.
            if (!hasContent(folder, canceled))
                continue;
            const QVariantMap names = resolveEntityNames(stored);
            bool goOn = true;
            if (recursive) {
                goOn = listCatalogTree(folder, entityLocationText(names), canceled, visitor);
            } else if (kind == QLatin1String("project")) {
                const QString id = names.value(QStringLiteral("layerId")).toString();
                // Several features of one layer have a folder each, so the same layer id comes up
                // repeatedly here.
                if (listedLayers.contains(id))
                    continue;
                listedLayers.insert(id);
                const QString path = layerVirtualPath(names);
                goOn = visitor(path,
                    virtualFolderEntry(path, names.value(QStringLiteral("layerName"), id).toString(),
                        QStringLiteral("保留的图层附件"), true));
            } else if (kind == QLatin1String("layer")) {
                // Uses the real folder's path, not a virtual one, so opening the row leads through
                // resolveLocal, where the folder can be written to.
                QVariantMap extra = virtualFolderEntry(folder,
                    names.value(QStringLiteral("featureName"), names.value(QStringLiteral("featureId"))).toString(),
                    QStringLiteral("要素文件"), false);
                extra.insert(QStringLiteral("location"), entityLocationText(names));
                goOn = visitor(folder, extra);
            }
            if (!goOn)
                return;
        }
    }
}

} // namespace tessary::files
