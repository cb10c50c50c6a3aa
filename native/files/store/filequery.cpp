#include "files/store/filequery.h"

#include "files/store/filecatalog.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filesearch.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <stdexcept>

namespace tessary::files {

namespace {

// The project-attachment test of a listed row. A listed entry is no link and
// lies below the walked folder, so its canonical path is the folder's
// canonical path followed by its relative path: one resolution per folder
// instead of one per row.
class ProjectFilesTest
{
public:
    explicit ProjectFilesTest(const QString &directory)
        : m_directory(QFileInfo(directory).absoluteFilePath())
        , m_canonicalDirectory(QFileInfo(directory).canonicalFilePath())
        , m_attachments(attachmentsRoot())
        , m_canonicalAttachments(QFileInfo(attachmentsRoot()).canonicalFilePath())
    {
    }

    bool operator()(const QString &path) const
    {
        if (isVirtualPath(path) || m_canonicalDirectory.isEmpty() || !path.startsWith(m_directory + u'/'))
            return isProjectFilesPath(path);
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
};

struct Listing
{
    explicit Listing(const QVariantMap &searchOptions)
        : options(searchOptions)
        , nameMatches(nameMatcher(searchOptions))
    {
    }

    sqlite3 *db = nullptr;
    SqliteStatement insert;
    SqliteStatement metadata;
    QVariantMap options;
    // The name test comes first: an entry whose name cannot match costs
    // neither a file status nor a metadata look-up nor a row.
    NameMatcher nameMatches;
    bool recursive = false;
    qint64 total = 0;
    qint64 folders = 0;
    bool limited = false;
    CancelFlag canceled;
    std::unique_ptr<ProjectFilesTest> projectFiles;

    QVariantMap record(const QString &path)
    {
        resetStatement(metadata.get());
        bindText(metadata.get(), 1, pathKey(path));
        if (!stepStatement(metadata.get()))
            return QVariantMap();
        QVariantMap map = QJsonDocument::fromJson(columnBlob(metadata.get(), 1)).object().toVariantMap();
        map.insert(QStringLiteral("id"), columnText(metadata.get(), 0));
        return map;
    }

    bool visit(const QString &path, const QVariantMap &extra)
    {
        throwIfCanceled(canceled);
        const auto name = extra.constFind(QStringLiteral("name"));
        if (!nameMatches(name != extra.cend() ? name->toString() : path.mid(path.lastIndexOf(u'/') + 1)))
            return true;
        QVariantMap row;
        if (!extra.value(QStringLiteral("virtualFolder")).toBool()) {
            const QFileInfo fileInfo(path);
            row = fileEntry(fileInfo, record(fileInfo.absoluteFilePath()));
        }
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        if (!row.contains(QStringLiteral("tags")))
            row.insert(QStringLiteral("tags"), QVariantList());
        row.insert(QStringLiteral("projectFile"), (*projectFiles)(path));
        row.insert(QStringLiteral("protectedRoot"), isProtectedRoot(path));
        if (!matchesSearch(row, options))
            return true;
        if (recursive && total >= kRecursiveListingLimit) {
            limited = true;
            return false;
        }
        const bool folder = row.value(QStringLiteral("directory")).toBool();
        bindText(insert.get(), 1, path);
        bindText(insert.get(), 2, row.value(QStringLiteral("name")).toString());
        bindInt64(insert.get(), 3, folder ? 1 : 0);
        bindInt64(insert.get(), 4, row.value(QStringLiteral("bytes")).toLongLong());
        bindInt64(insert.get(), 5, row.value(QStringLiteral("modifiedMs")).toLongLong());
        bindBlob(insert.get(), 6, compactJson(row));
        stepStatement(insert.get());
        resetStatement(insert.get());
        ++total;
        if (folder)
            ++folders;
        return true;
    }
};

QVariantMap queryOnce(
    const QString &directory, const QVariantMap &options, int page, int pageSize, const CancelFlag &canceled)
{
    try {
        SqliteDatabase db = openMetadataStore();
        const QVariantMap location = resolveCatalogLocation(directory, canceled);
        const bool virtualDirectory = location.value(QStringLiteral("virtualDirectory")).toBool();
        const QString local = virtualDirectory ? QString() : localPath(directory);
        if (!virtualDirectory && (local.isEmpty() || !QFileInfo(local).isDir()))
            throw std::runtime_error("directory_not_found");
        execSql(db.get(),
            QStringLiteral("CREATE TEMP TABLE listing(path TEXT PRIMARY KEY,name TEXT,folder INTEGER,size INTEGER,"
                           "modified INTEGER,data BLOB); BEGIN;"));
        Listing listing(options);
        listing.db = db.get();
        listing.insert
            = prepareStatement(db.get(), QStringLiteral("INSERT OR IGNORE INTO listing VALUES(?,?,?,?,?,?)"));
        listing.metadata = prepareStatement(db.get(), QStringLiteral("SELECT id,metadata FROM file_meta WHERE path=?"));
        listing.recursive = options.value(QStringLiteral("recursive")).toBool();
        listing.canceled = canceled;
        listing.projectFiles = std::make_unique<ProjectFilesTest>(local);
        if (virtualDirectory) {
            listCatalogDirectory(
                location, listing.recursive, canceled, [&listing](const QString &path, const QVariantMap &extra) {
                    return listing.visit(path, extra);
                });
        } else {
            const bool labelled = listing.recursive && location.value(QStringLiteral("catalog")).toBool();
            const QString displayPath = location.value(QStringLiteral("displayPath")).toString();
            walkFolder(local, listing.recursive, canceled, [&](const FolderEntry &entry, const QString &parent) {
                if (!listing.nameMatches(entry.name))
                    return true;
                QVariantMap extra;
                if (labelled)
                    extra.insert(QStringLiteral("location"),
                        parent.isEmpty() ? displayPath : displayPath + QStringLiteral(" / ") + parent);
                return listing.visit(entry.path, extra);
            });
        }
        execSql(db.get(), QStringLiteral("COMMIT;"));

        const int size = std::clamp(pageSize, 1, 1000);
        const qint64 lastPage = std::max<qint64>(0, (listing.total - 1) / size);
        const qint64 shown = std::clamp<qint64>(page, 0, lastPage);
        QString sort = options.value(QStringLiteral("sort"), QStringLiteral("modified")).toString();
        if (sort != QLatin1String("name") && sort != QLatin1String("size") && sort != QLatin1String("modified"))
            sort = QStringLiteral("modified");
        const QString direction
            = options.value(QStringLiteral("ascending")).toBool() ? QStringLiteral("ASC") : QStringLiteral("DESC");
        // The column and direction come from the fixed lists above.
        SqliteStatement read = prepareStatement(db.get(),
            QStringLiteral("SELECT data FROM listing ORDER BY folder DESC,%1 %2,name COLLATE NOCASE ASC,path ASC "
                           "LIMIT ? OFFSET ?")
                .arg(sort, direction));
        bindInt64(read.get(), 1, size);
        bindInt64(read.get(), 2, shown * size);
        QVariantList items;
        while (stepStatement(read.get()))
            items.append(QJsonDocument::fromJson(columnBlob(read.get(), 0)).object().toVariantMap());
        QVariantMap result { { QStringLiteral("ok"), true }, { QStringLiteral("items"), items },
            { QStringLiteral("total"), int(listing.total) }, { QStringLiteral("folders"), int(listing.folders) },
            { QStringLiteral("files"), int(listing.total - listing.folders) }, { QStringLiteral("page"), int(shown) },
            { QStringLiteral("pages"), int(std::max<qint64>(1, (listing.total + size - 1) / size)) },
            { QStringLiteral("limited"), listing.limited },
            { QStringLiteral("revision"), readFileStoreRevision(db.get()) } };
        for (auto it = location.cbegin(); it != location.cend(); ++it)
            result.insert(it.key(), it.value());
        return result;
    } catch (const std::exception &error) {
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QString::fromUtf8(error.what()) } };
    }
}

} // namespace

QVariantMap fileQuery(
    const QString &directory, const QVariantMap &options, int page, int pageSize, const CancelFlag &canceled)
{
    // A listing changes nothing but its own temporary table, so when another
    // connection keeps the store locked past the busy wait (seen on a
    // heavily loaded machine) it is simply run again, a few times, before the
    // folder view shows an error.
    QVariantMap answer;
    for (int attempt = 0; attempt < 5; ++attempt) {
        answer = queryOnce(directory, options, page, pageSize, canceled);
        if (answer.value(QStringLiteral("ok")).toBool()
            || !answer.value(QStringLiteral("error")).toString().contains(QLatin1String("database is locked"))
            || (canceled && canceled->load()))
            break;
        QThread::msleep(200);
    }
    return answer;
}

} // namespace tessary::files
