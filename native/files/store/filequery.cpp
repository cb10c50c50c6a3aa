#include "files/store/filequery.h"

#include "files/store/filecatalog.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filesearch.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <stdexcept>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>

namespace tessary::files {

namespace {

// The project-attachment test of a listed row. A listed entry is no link and
// lies below the walked folder, so its canonical path is the folder's
// canonical path followed by its relative path: one resolution per folder
// instead of one per row.
// Whether one of two paths is the other or lies in it; true when either
// has no key.
bool related(const QString &a, const QString &b)
{
    return pathKey(a).isEmpty() || pathKey(b).isEmpty() || isSameOrInside(a, b) || isSameOrInside(b, a);
}

class ProjectFilesTest
{
public:
    explicit ProjectFilesTest(const QString &directory)
        : m_directory(QFileInfo(directory).absoluteFilePath())
        , m_canonicalDirectory(QFileInfo(directory).canonicalFilePath())
        , m_attachments(attachmentsRoot())
        , m_canonicalAttachments(QFileInfo(attachmentsRoot()).canonicalFilePath())
        // A row below a folder that neither holds the attachments nor lies
        // in them, by its path or its canonical path, is no attachment.
        , m_mayHoldAttachments(related(m_directory, m_attachments)
              || (!m_canonicalDirectory.isEmpty() && !m_canonicalAttachments.isEmpty()
                  && related(m_canonicalDirectory, m_canonicalAttachments)))
    {
    }

    bool operator()(const QString &path) const
    {
        if (isVirtualPath(path) || m_canonicalDirectory.isEmpty() || !path.startsWith(m_directory + u'/'))
            return isProjectFilesPath(path);
        if (!m_mayHoldAttachments)
            return false;
        if (isSameOrInside(path, m_attachments))
            return true;
        const QString canonical = m_canonicalDirectory + path.mid(m_directory.size());
        return !m_canonicalAttachments.isEmpty() && isSameOrInside(canonical, m_canonicalAttachments);
    }

private:
    QString m_directory;
    QString m_canonicalDirectory;
    QString m_attachments;
    QString m_canonicalAttachments;
    bool m_mayHoldAttachments;
};

// A value as it comes back from its JSON text, without writing and parsing
// the text: a row built for the page then holds the same value types as a
// row stored in the listing table and read back. Writing and parsing every
// row of the page was most of what building it cost. Kinds a row does not
// hold take the way through the text.
QVariant asJsonValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QVariant::fromValue(nullptr);
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::LongLong:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            QVariant typed = asJsonValue(*it);
            if (typed.typeId() != it->typeId() || typed.typeId() == QMetaType::QVariantMap
                || typed.typeId() == QMetaType::QVariantList)
                *it = std::move(typed);
        }
        return map;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList list = value.toList();
        for (QVariant &item : list)
            item = asJsonValue(item);
        return list;
    }
    default:
        return QJsonDocument::fromJson(compactJson(QVariantList { value })).array().at(0).toVariant();
    }
}

// One entry of the requested page, before its row is built.
struct PageEntry
{
    QString path;
    QByteArray data;
    QVariant location;
};

struct Listing
{
    explicit Listing(const QVariantMap &searchOptions)
        : options(searchOptions)
        , nameMatches(nameMatcher(searchOptions))
        , filter(searchOptions)
    {
    }

    sqlite3 *db = nullptr;
    SqliteStatement insert;
    std::unique_ptr<FileMetadataReader> metadata;
    QVariantMap options;
    // The name test comes first: an entry whose name cannot match costs
    // neither a file status nor a metadata look-up nor a row.
    NameMatcher nameMatches;
    SearchFilter filter;
    bool recursive = false;
    qint64 total = 0;
    qint64 folders = 0;
    bool limited = false;
    // Folders inside the walked one that could not be read.
    qint64 unreadable = 0;
    CancelFlag canceled;
    std::unique_ptr<ProjectFilesTest> projectFiles;
    // Whether a row below the walked folder can be a protected root at all:
    // those lie in the files home, so only a folder that holds the home or
    // lies in it can list one. Most folders are neither, and their rows
    // then cost no test of their own.
    bool mayListRoots = true;
    void walking(const QString &folder) { mayListRoots = related(folder, filesHome()); }

    // Prepared at the first look-up: a walk of a real folder reads records
    // in bulk and never needs it.
    QVariantMap record(const QString &path)
    {
        if (!metadata)
            metadata = std::make_unique<FileMetadataReader>(db);
        return (*metadata)(path);
    }

    // The stored records below the walked folder, read in one scan of the
    // store's path index before a walk that filters by tags: looking each of
    // thousands of entries up on its own made a tag search many times slower
    // than walking the folder. Parsed only for the entries walked.
    QHash<QString, QByteArray> subtreeRecords;
    bool prefetched = false;

    void prefetchRecords(const QString &folder)
    {
        const QString key = pathKey(QFileInfo(folder).absoluteFilePath());
        if (key.isEmpty())
            return;
        // Every key below the folder starts with its key and "/", and sorts
        // (as UTF-8 bytes) before the same prefix ending in "0", the next
        // character after "/".
        const QString prefix = key.endsWith(u'/') ? key : key + u'/';
        QString end = prefix;
        end.back() = u'0';
        SqliteStatement scan
            = prepareStatement(db, QStringLiteral("SELECT path,metadata FROM file_meta WHERE path>=? AND path<?"));
        bindText(scan.get(), 1, prefix);
        bindText(scan.get(), 2, end);
        while (stepStatement(scan.get())) {
            throwIfCanceled(canceled);
            const QString path = columnText(scan.get(), 0);
            const std::string &name = recordNameBytes.emplace_back(path.mid(path.lastIndexOf(u'/') + 1).toStdString());
            recordNames.insert(name);
            subtreeRecords.insert(path, columnBlob(scan.get(), 1));
        }
        prefetched = true;
    }

    // Whether an entry, by its name as the file system spells it, may have
    // a stored record: when only entries with tags can pass, the walk then
    // passes the others by without decoding their names. Decided on plain
    // ASCII names only: a key holds such a name as it is where names differ
    // in case, else in lower case.
    // Asked for every name of the walk: the standard library's string hash
    // costs a fraction of QByteArray's.
    std::deque<std::string> recordNameBytes;
    std::unordered_set<std::string_view> recordNames;
    bool mayHaveRecord(const char *name, const NameFolds *folds) const
    {
        if (!prefetched || !filter.needsRecord())
            return true;
        if (namesDifferInCase())
            return !AsciiFoldedName(name).valid() || recordNames.contains(std::string_view(name));
        if (folds)
            return recordNames.contains(folds->key);
        const AsciiFoldedName folded(name);
        return !folded.valid()
            || recordNames.contains(folded.view());
    }

    QVariant tagsOf(const QString &path)
    {
        if (!prefetched)
            return record(path).value(QStringLiteral("tags"), QVariantList()).toList();
        const auto found = subtreeRecords.constFind(pathKey(path));
        if (found == subtreeRecords.cend())
            return QVariantList();
        return parseJsonVariant(*found).toMap().value(QStringLiteral("tags"), QVariantList()).toList();
    }

    // The whole row of an entry: its file facts and metadata, the keys the
    // walk hands over, and the two protection flags.
    QVariantMap row(const QString &path, const QVariantMap &extra, const QVariantMap &stored) const
    {
        QVariantMap row;
        if (!extra.value(QStringLiteral("virtualFolder")).toBool())
            row = fileEntry(path, stored);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        if (!row.contains(QStringLiteral("tags")))
            row.insert(QStringLiteral("tags"), QVariantList());
        row.insert(QStringLiteral("projectFile"), (*projectFiles)(path));
        row.insert(QStringLiteral("protectedRoot"), mayListRoots && isProtectedRoot(path));
        return row;
    }

    // Counts a row that passed the filter and streams it into the listing
    // table; false once a recursive listing is full.
    bool store(const QString &path, const QString &name, bool folder, qint64 bytes, qint64 modifiedMs,
        const QByteArray &data, const QString &location)
    {
        if (recursive && total >= kRecursiveListingLimit) {
            limited = true;
            return false;
        }
        bindText(insert.get(), 1, path);
        bindText(insert.get(), 2, name);
        bindInt64(insert.get(), 3, folder ? 1 : 0);
        bindInt64(insert.get(), 4, bytes);
        bindInt64(insert.get(), 5, modifiedMs);
        if (data.isNull())
            bindNull(insert.get(), 6);
        else
            bindBlob(insert.get(), 6, data);
        if (location.isNull())
            bindNull(insert.get(), 7);
        else
            bindText(insert.get(), 7, location);
        stepStatement(insert.get());
        resetStatement(insert.get());
        ++total;
        if (folder)
            ++folders;
        return true;
    }

    // An entry of the catalogue listing: few, so its whole row is built and
    // stored at once.
    bool visit(const QString &path, const QVariantMap &extra)
    {
        throwIfCanceled(canceled);
        const auto name = extra.constFind(QStringLiteral("name"));
        if (!nameMatches(name != extra.cend() ? name->toString() : path.mid(path.lastIndexOf(u'/') + 1)))
            return true;
        const QVariantMap full = row(path, extra,
            extra.value(QStringLiteral("virtualFolder")).toBool() ? QVariantMap()
                                                                   : record(QFileInfo(path).absoluteFilePath()));
        if (!matchesSearch(full, options))
            return true;
        return store(path, full.value(QStringLiteral("name")).toString(),
            full.value(QStringLiteral("directory")).toBool(), full.value(QStringLiteral("bytes")).toLongLong(),
            full.value(QStringLiteral("modifiedMs")).toLongLong(), compactJson(full), QString());
    }

    // An entry of a real folder: one file status, read through the open
    // folder; the metadata only when the filter asks for tags. The row is
    // built when its page is read (readPage).
    bool visit(const FolderEntry &entry, const QString &location)
    {
        throwIfCanceled(canceled);
        QVariant tags;
        if (filter.needsTags()) {
            tags = tagsOf(entry.path);
            if (!filter.tagsMatch(entry.folder, tags))
                return true;
        }
        struct stat status;
        const bool known = ::fstatat(entry.folderFd, entry.fileName, &status, 0) == 0;
        // The same facts as the row's: a vanished entry is no folder, with
        // no size and no valid time.
        const bool folder = known && S_ISDIR(status.st_mode);
        const qint64 bytes = known ? qint64(status.st_size) : 0;
        const qint64 modifiedMs = known ? qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000
                                        : QDateTime().toMSecsSinceEpoch();
        const QString suffix = filter.needsSuffix() && !folder ? QFileInfo(entry.path).suffix().toUpper() : QString();
        if (!filter(folder, suffix, bytes, modifiedMs, tags))
            return true;
        return store(entry.path, entry.name, folder, bytes, modifiedMs, QByteArray(), location);
    }

    // The rows of one page in order: stored ones as they are, the others
    // built now, with their metadata read in one query.
    QVariantList readPage(sqlite3_stmt *read)
    {
        // The rows put their times into words through the C library, which
        // reads the time zone once, here.
        ::tzset();
        std::vector<PageEntry> page;
        QStringList keys;
        while (stepStatement(read)) {
            PageEntry entry { columnText(read, 0), QByteArray(), QVariant() };
            if (sqlite3_column_type(read, 1) != SQLITE_NULL) {
                entry.data = columnBlob(read, 1);
            } else {
                if (sqlite3_column_type(read, 2) != SQLITE_NULL)
                    entry.location = columnText(read, 2);
                keys.append(pathKey(QFileInfo(entry.path).absoluteFilePath()));
            }
            page.push_back(std::move(entry));
        }
        QHash<QString, QVariantMap> records;
        if (!keys.isEmpty()) {
            SqliteStatement lookup = prepareStatement(db,
                QStringLiteral("SELECT path,id,metadata FROM file_meta WHERE path IN (SELECT value FROM json_each(?))"));
            bindText(lookup.get(), 1, QString::fromUtf8(compactJson(keys)));
            while (stepStatement(lookup.get()))
                records.insert(columnText(lookup.get(), 0), fileMetadataRecord(lookup.get(), 1, 2));
        }
        QVariantList items;
        items.reserve(qsizetype(page.size()));
        for (const PageEntry &entry : page) {
            if (!entry.data.isNull()) {
                items.append(QJsonDocument::fromJson(entry.data).object().toVariantMap());
                continue;
            }
            QVariantMap extra;
            if (entry.location.isValid())
                extra.insert(QStringLiteral("location"), entry.location);
            items.append(
                asJsonValue(row(entry.path, extra, records.value(pathKey(QFileInfo(entry.path).absoluteFilePath())))));
        }
        return items;
    }
};

// The metadata store connection of a listing thread, kept from one listing
// to the next while the store file stays the same: opening the store and
// reading its schema cost a search of a large folder a fifth of its time.
// A listing that fails drops it.
class KeptStore
{
public:
    sqlite3 *get()
    {
        const QString path = metadataDatabasePath();
        // A store read as it stands in a home that cannot be written is
        // opened afresh for each listing: it may be writable again.
        if (m_db && (path != m_path || !sameFile(path) || sqlite3_db_readonly(m_db.get(), "main") == 1))
            m_db.reset();
        if (!m_db) {
            m_listingTable = false;
            m_db = openMetadataStore();
            m_path = path;
            struct stat status;
            if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
                m_db.reset();
                throw std::runtime_error("storage_unavailable");
            }
            m_device = status.st_dev;
            m_inode = status.st_ino;
        }
        return m_db.get();
    }
    void drop() { m_db.reset(); }
    // True once for each connection: its temporary listing table is still
    // to be made.
    bool makeListingTable() { return !std::exchange(m_listingTable, true); }

private:
    bool sameFile(const QString &path) const
    {
        struct stat status;
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 && status.st_dev == m_device
            && status.st_ino == m_inode;
    }

    SqliteDatabase m_db;
    QString m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_listingTable = false;
};

thread_local KeptStore keptStore;

QVariantMap queryOnce(const QString &directory, const QVariantMap &options, int page, int pageSize,
    const CancelFlag &canceled, FolderListingCache *folders)
{
    try {
        sqlite3 *const db = keptStore.get();
        const QVariantMap location = resolveCatalogLocation(directory, canceled);
        const bool virtualDirectory = location.value(QStringLiteral("virtualDirectory")).toBool();
        const QString local = virtualDirectory ? QString() : localPath(directory);
        if (!virtualDirectory && (local.isEmpty() || !QFileInfo(local).isDir()))
            throw std::runtime_error("directory_not_found");
        if (!virtualDirectory)
            rekeyReturnedRecords(db, local);
        // Made once for the kept connection; each listing leaves it empty.
        if (keptStore.makeListingTable())
            execSql(db,
                QStringLiteral("CREATE TEMP TABLE listing(path TEXT PRIMARY KEY,name TEXT,folder INTEGER,size INTEGER,"
                               "modified INTEGER,data BLOB,location TEXT);"));
        execSql(db, QStringLiteral("BEGIN;"));
        Listing listing(options);
        listing.db = db;
        listing.insert
            = prepareStatement(db, QStringLiteral("INSERT OR IGNORE INTO listing VALUES(?,?,?,?,?,?,?)"));
        listing.recursive = options.value(QStringLiteral("recursive")).toBool();
        listing.canceled = canceled;
        listing.projectFiles = std::make_unique<ProjectFilesTest>(local);
        if (!virtualDirectory)
            listing.walking(QFileInfo(local).absoluteFilePath());
        if (!virtualDirectory && listing.filter.needsTags())
            listing.prefetchRecords(local);
        if (virtualDirectory) {
            listCatalogDirectory(
                location, listing.recursive, canceled, [&listing](const QString &path, const QVariantMap &extra) {
                    return listing.visit(path, extra);
                });
        } else {
            const bool labelled = listing.recursive && location.value(QStringLiteral("catalog")).toBool();
            const QString displayPath = location.value(QStringLiteral("displayPath")).toString();
            walkFolder(
                local, listing.recursive, canceled,
                [&](const FolderEntry &entry, const QString &parent) {
                    if (!listing.nameMatches(entry.name))
                        return true;
                    QString location;
                    if (labelled)
                        location = parent.isEmpty() ? displayPath : displayPath + QStringLiteral(" / ") + parent;
                    return listing.visit(entry, location);
                },
                [&listing](const char *name, const NameFolds *folds) {
                    const int named
                        = folds ? listing.nameMatches.matchesFolded(folds->search) : listing.nameMatches.matchesBytes(name);
                    return named != 0 && listing.mayHaveRecord(name, folds);
                },
                folders, &listing.unreadable);
        }
        execSql(db, QStringLiteral("COMMIT;"));

        const int size = std::clamp(pageSize, 1, 1000);
        const qint64 lastPage = std::max<qint64>(0, (listing.total - 1) / size);
        const qint64 shown = std::clamp<qint64>(page, 0, lastPage);
        QString sort = options.value(QStringLiteral("sort"), QStringLiteral("modified")).toString();
        if (sort != QLatin1String("name") && sort != QLatin1String("size") && sort != QLatin1String("modified"))
            sort = QStringLiteral("modified");
        const QString direction
            = options.value(QStringLiteral("ascending")).toBool() ? QStringLiteral("ASC") : QStringLiteral("DESC");
        // The column and direction come from the fixed lists above.
        SqliteStatement read = prepareStatement(db,
            QStringLiteral("SELECT path,data,location FROM listing ORDER BY folder DESC,%1 %2,name COLLATE NOCASE "
                           "ASC,path ASC LIMIT ? OFFSET ?")
                .arg(sort, direction));
        bindInt64(read.get(), 1, size);
        bindInt64(read.get(), 2, shown * size);
        const QVariantList items = listing.readPage(read.get());
        QVariantMap result { { QStringLiteral("ok"), true }, { QStringLiteral("items"), items },
            { QStringLiteral("total"), int(listing.total) }, { QStringLiteral("folders"), int(listing.folders) },
            { QStringLiteral("files"), int(listing.total - listing.folders) }, { QStringLiteral("page"), int(shown) },
            { QStringLiteral("pages"), int(std::max<qint64>(1, (listing.total + size - 1) / size)) },
            { QStringLiteral("limited"), listing.limited }, { QStringLiteral("unreadable"), listing.unreadable },
            { QStringLiteral("revision"), readFileStoreRevision(db) } };
        for (auto it = location.cbegin(); it != location.cend(); ++it)
            result.insert(it.key(), it.value());
        // The kept connection's table is emptied by the listing that filled
        // it: a search after a listing of 10,000 rows then does not pay for
        // clearing them.
        read.reset();
        execSql(db, QStringLiteral("DELETE FROM listing;"));
        return result;
    } catch (const std::exception &error) {
        keptStore.drop();
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QString::fromUtf8(error.what()) } };
    }
}

} // namespace

QVariantMap fileQuery(const QString &directory, const QVariantMap &options, int page, int pageSize,
    const CancelFlag &canceled, FolderListingCache *folders)
{
    // A listing changes nothing but its own temporary table, so when another
    // connection keeps the store locked past the busy wait (seen on a
    // heavily loaded machine) it is simply run again, a few times, before the
    // folder view shows an error.
    QVariantMap answer;
    for (int attempt = 0; attempt < 5; ++attempt) {
        answer = queryOnce(directory, options, page, pageSize, canceled, folders);
        if (answer.value(QStringLiteral("ok")).toBool()
            || !answer.value(QStringLiteral("error")).toString().contains(QLatin1String("database is locked"))
            || (canceled && canceled->load()))
            break;
        QThread::msleep(200);
    }
    return answer;
}

} // namespace tessary::files
