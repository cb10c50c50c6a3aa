// Listing jobs, their application to the model, and folder watching.
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filequery.h"
#include "files/workspace/filejobpool.h"
#include "files/workspace/filepreview.h"
#include "files/workspace/fileworkspace.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace tessary::files {

namespace {

bool sameFileState(const QVariantMap &a, const QVariantMap &b)
{
    for (const char *key : { "path", "directory", "bytes", "modifiedMs" }) {
        const QString name = QLatin1String(key);
        if (a.value(name) != b.value(name))
            return false;
    }
    return true;
}

// The store files a catalogue view depends on. The databases commit into
// their "-wal" files and reach the main file only at a checkpoint, so both
// are watched.
QStringList catalogWatchFiles(const QVariantMap &summary)
{
    QStringList files;
    for (const QString &database : { catalogDatabasePath(), filesHome() + QStringLiteral("/metadata.sqlite") }) {
        files << database << database + QStringLiteral("-wal");
    }
    const QString project
        = summary.value(QStringLiteral("context")).toMap().value(QStringLiteral("projectPath")).toString();
    if (!project.isEmpty())
        files << project << project + QStringLiteral("-wal");
    return files;
}

} // namespace

void FileWorkspace::abandonListing()
{
    if (listingCancel)
        listingCancel->store(true);
    ++listingGeneration;
    thumbnailQueue.clear();
    busy = false;
    emit changed();
}

void FileWorkspace::reloadEntries(bool preserve)
{
    if (directory.isEmpty() || writing || !entityValid())
        return;
    if (listingCancel)
        listingCancel->store(true);
    listingCancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = ++listingGeneration;
    thumbnailQueue.clear();
    busy = true;
    // The job starts before the view hears of it: what the view does with
    // the busy state then runs beside the walk instead of before it.
    auto *job = new QFutureWatcher<QVariantMap>(this);
    connect(job, &QFutureWatcher<QVariantMap>::finished, this,
        [this, job, generation, preserve, query = ListingQuery { options, page, pageSize }] {
            applyListing(job, generation, preserve, query);
        });
    job->setFuture(QtConcurrent::run(fileJobPool(),
        [folder = directory, query = options, wanted = page, size = pageSize, cancel = listingCancel,
            names = folderNames] { return fileQuery(folder, query, wanted, size, cancel, names.get()); }));
    emit changed();
}

void FileWorkspace::applyListing(
    QFutureWatcher<QVariantMap> *job, quint64 generation, bool preserve, const ListingQuery &query)
{
    QVariantMap answer = job->result();
    job->deleteLater();
    if (generation != listingGeneration || !entityValid())
        return;
    busy = false;
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        error = answer.value(QStringLiteral("error")).toString();
        listingFailed = true;
        // The rows still shown belong to the folder left behind: under the
        // path of one that cannot be listed they would be copied, moved or
        // deleted as if they were in it. The folder shows no rows instead.
        if (directory != listedDirectory)
            clearRows();
        emit changed();
        return;
    }
    const QVariantList rows = answer.take(QStringLiteral("items")).toList();
    summary = answer;
    listingFailed = false;
    // Where each path now stands, for the thumbnails a reload keeps.
    QHash<QString, int> positions;
    for (int i = 0; preserve && i < rows.size(); ++i)
        positions.insert(rows.at(i).toMap().value(QStringLiteral("path")).toString(), i);
    QVariantList fresh = rows;
    const QList<int> previous = thumbnailRows;
    thumbnailRows.clear();
    thumbnailBytes = 0;
    if (preserve) {
        for (const int r : previous) {
            const QVariantMap old = entries.value(r).toMap();
            const auto found = positions.constFind(old.value(QStringLiteral("path")).toString());
            if (found == positions.cend())
                continue;
            QVariantMap row = fresh.at(*found).toMap();
            if (!sameFileState(old, row))
                continue;
            const QVariantMap thumbnail = old.value(QStringLiteral("thumbnail")).toMap();
            row.insert(QStringLiteral("thumbnail"), thumbnail);
            fresh[*found] = row;
            thumbnailRows.append(*found);
            thumbnailBytes += thumbnailByteEstimate(thumbnail);
        }
    }
    bool samePaths = preserve && fresh.size() == entries.size();
    for (int i = 0; samePaths && i < fresh.size(); ++i)
        samePaths
            = fresh.at(i).toMap().value(QStringLiteral("path")) == entries.at(i).toMap().value(QStringLiteral("path"));
    if (samePaths) {
        for (int i = 0; i < fresh.size(); ++i) {
            if (fresh.at(i) != entries.at(i)) {
                entries[i] = fresh.at(i);
                emit dataChanged(index(i), index(i), {});
            }
        }
    } else if (directory == listedDirectory && !entries.isEmpty()) {
        replaceRows(fresh, query == listedQuery);
    } else {
        beginResetModel();
        discardRows(std::exchange(entries, fresh));
        anchor = -1;
        endResetModel();
    }
    listedDirectory = directory;
    page = summary.value(QStringLiteral("page")).toInt();
    // As listed: a page past the end was listed as the last one.
    listedQuery = { query.options, page, query.pageSize };
    if (!selection.isEmpty() || !pendingLinkSelection.isEmpty()) {
        QSet<QString> listed;
        for (const QVariant &row : std::as_const(entries))
            listed.insert(row.toMap().value(QStringLiteral("path")).toString());
        selection.intersect(listed);
        if (!pendingLinkSelection.isEmpty()) {
            for (const QString &path : std::as_const(listed)) {
                if (pathKey(path) == pathKey(pendingLinkSelection))
                    selection.insert(path);
            }
            pendingLinkSelection.clear();
        }
    }
    watchListing();
    emit changed();
}

void FileWorkspace::clearRows()
{
    thumbnailQueue.clear();
    thumbnailRows.clear();
    thumbnailBytes = 0;
    clearPageSelection();
    if (!entries.isEmpty()) {
        beginResetModel();
        discardRows(std::exchange(entries, {}));
        endResetModel();
    }
}

// Another listing of the folder shown (a page, an order, a search, or the
// same one read again): the rows are replaced where they stand and only the
// rows beyond the shorter of the two listings are inserted or removed. A
// view keeps the cards it has and hands them the new rows; a reset would
// have it remake every card in sight.
void FileWorkspace::replaceRows(const QVariantList &fresh, bool reread)
{
    const qsizetype common = std::min(fresh.size(), entries.size());
    qsizetype first = -1;
    qsizetype last = -1;
    QVariantList replaced;
    for (qsizetype i = 0; i < common; ++i) {
        if (fresh.at(i) == entries.at(i))
            continue;
        replaced.append(std::exchange(entries[i], fresh.at(i)));
        if (first < 0)
            first = i;
        last = i;
    }
    anchor = -1;
    // Before the rows announce their change: a view that goes back to its
    // first row then makes the cards it shows there once, with the new rows.
    emit listingReplaced(reread);
    if (first >= 0)
        emit dataChanged(index(int(first)), index(int(last)), {});
    if (fresh.size() > entries.size()) {
        beginInsertRows(QModelIndex(), int(entries.size()), int(fresh.size()) - 1);
        entries.append(fresh.mid(entries.size()));
        endInsertRows();
    } else if (fresh.size() < entries.size()) {
        beginRemoveRows(QModelIndex(), int(fresh.size()), int(entries.size()) - 1);
        replaced.append(entries.mid(fresh.size()));
        entries.resize(fresh.size());
        endRemoveRows();
    }
    discardRows(std::move(replaced));
}

// Rows a listing replaced are freed on the job pool, after the listings
// waiting there: freeing the maps of a page of 1000 rows took the GUI
// thread longer than showing the rows that replaced them.
void FileWorkspace::discardRows(QVariantList rows)
{
    if (rows.isEmpty())
        return;
    fileJobPool()->start([rows = std::move(rows)]() mutable { rows.clear(); }, -1);
}

void FileWorkspace::watchListing()
{
    // Watching a folder again costs the kernel a pass over every entry of
    // it: a page turn or a search of the folder already watched keeps the
    // watch. A folder removed drops out of the watcher on its own.
    if (!isVirtualPath(directory) && watcher->files().isEmpty() && watcher->directories() == QStringList { directory })
        return;
    if (!watcher->files().isEmpty())
        watcher->removePaths(watcher->files());
    if (!watcher->directories().isEmpty())
        watcher->removePaths(watcher->directories());
    watchedState.clear();
    if (isVirtualPath(directory)) {
        QStringList existing;
        for (const QString &file : catalogWatchFiles(summary)) {
            if (QFileInfo::exists(file))
                existing.append(file);
        }
        // A store that does not exist yet is noticed through its folder
        // once it is created.
        if (!existing.contains(catalogDatabasePath())
            || !existing.contains(filesHome() + QStringLiteral("/metadata.sqlite"))) {
            if (QFileInfo(filesHome()).isDir())
                existing.append(filesHome());
        }
        if (!existing.isEmpty())
            watcher->addPaths(existing);
        watchedState = watchedSignature();
    } else {
        watcher->addPath(directory);
    }
}

QStringList FileWorkspace::watchedSignature() const
{
    QStringList signature;
    // The metadata store counts its commits: its revision tells a change
    // apart from a checkpoint that only moves committed pages from the log
    // into the database file.
    const QString metadata = filesHome() + QStringLiteral("/metadata.sqlite");
    if (QFileInfo::exists(metadata)) {
        try {
            SqliteDatabase db = openFileStore(metadata, true);
            signature.append(QStringLiteral("revision:") + QString::number(readFileStoreRevision(db.get())));
        } catch (const std::exception &) {
            signature.append(QStringLiteral("unreadable"));
        }
    }
    for (const QString &file : catalogWatchFiles(summary)) {
        if (file.startsWith(metadata))
            continue;
        const QFileInfo info(file);
        // Opening a database creates an empty log that closing removes
        // again: an empty log is no change.
        signature.append(info.exists() && info.size() > 0
                ? QString::number(info.size()) + u':' + QString::number(info.lastModified().toMSecsSinceEpoch())
                : QString());
    }
    return signature;
}

void FileWorkspace::onWatcherReport()
{
    reloadTimer->start();
}

void FileWorkspace::onReloadTimeout()
{
    if (writing) {
        reloadTimer->start();
        return;
    }
    // In the catalogue the listing itself opens the store databases, and a
    // checkpoint moves committed pages into the database file: only a real
    // change of the stores since the last listing reloads.
    if (isVirtualPath(directory) && !watchedState.isEmpty() && watchedSignature() == watchedState)
        return;
    reloadEntries(isVirtualPath(directory));
}

} // namespace tessary::files
