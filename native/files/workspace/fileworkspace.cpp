/*
 * Sets up and tears down the workspace, answers the view's row reads and holds small services
 * around them, such as refreshing, write checks and opening files in the system. A row read goes
 * from data() through item(), which adds the selection and read-only state to a copy of the stored
 * entry. Folder watching and the delayed reload are connected in the constructor, but it loads
 * nothing: initialize() starts the preferences and, when no folder is set yet, the first
 * navigation.
 */
#include "files/workspace/fileworkspace.h"

#include "files/store/filecommandcatalog.h"
#include "files/store/filelocations.h"
#include "files/workspace/desktopaccess.h"
#include "files/workspace/filepreview.h"
#include "files/workspace/fileworkspace_p.h"
#include "files/workspace/tagpayload.h"
#include "spatial/document/spatialdocument.h"

#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QThread>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initFileResources()
{
    // Resources in a static library are not registered by themselves. Both the constructor and
    // registerQmlTypes() come through here, so a workspace made directly from C++ has them too.
    Q_INIT_RESOURCE(files_defaults);
}

namespace tessary::files {

int &runningFileCommands()
{
    // Touched on the GUI thread only.
    static int count = 0;
    return count;
}

FileWorkspace::FileWorkspace(QObject *parent)
    : QAbstractListModel(parent)
    , watcher(new QFileSystemWatcher(this))
    , reloadTimer(new QTimer(this))
{
    initFileResources();
    options = { { QStringLiteral("sort"), QStringLiteral("modified") }, { QStringLiteral("ascending"), false } };
    reloadTimer->setSingleShot(true);
    reloadTimer->setInterval(180);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &FileWorkspace::onWatcherReport);
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &FileWorkspace::onWatcherReport);
    connect(reloadTimer, &QTimer::timeout, this, &FileWorkspace::onReloadTimeout);
}

FileWorkspace::~FileWorkspace()
{
    // The token moves on before the drag is cancelled, so a drag step that still carries the old
    // value no longer matches.
    ++tagDragToken;
    tagDragPending = false;
    if (tagDragActive)
        QDrag::cancel();
    // The flag asks a running listing to stop; nothing here waits for its job.
    if (listingCancel)
        listingCancel->store(true);
    // As children these two would live until the QObject destructor, after this class's members
    // are gone. Deleting them here ends their signals while the object is still whole.
    delete reloadTimer;
    reloadTimer = nullptr;
    delete watcher;
    watcher = nullptr;
}

void FileWorkspace::registerQmlTypes()
{
    initFileResources();
    qmlRegisterType<FileWorkspace>("Tessary.Files", 1, 0, "FileWorkspace");
}

int FileWorkspace::runningCommandCount()
{
    return runningFileCommands();
}

bool FileWorkspace::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

int FileWorkspace::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(entries.size());
}

QVariant FileWorkspace::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() < 0
        || index.row() >= entries.size() || role != EntryRole)
        return {};
    return item(index.row());
}

QHash<int, QByteArray> FileWorkspace::roleNames() const
{
    return { { EntryRole, QByteArrayLiteral("entry") } };
}

QString FileWorkspace::tagMimeType() const
{
    return QString::fromLatin1(kTagMimeType);
}

QVariantMap FileWorkspace::item(int index) const
{
    if (index < 0 || index >= entries.size())
        return {};
    QVariantMap entry = entries.at(index).toMap();
    // Worked out at each read, so a change of selection needs no rewriting of the stored entries.
    entry.insert(QStringLiteral("selected"), selection.contains(entry.value(QStringLiteral("path")).toString()));
    entry.insert(
        QStringLiteral("readOnly"), entityMode() ? false : entry.value(QStringLiteral("projectFile")).toBool());
    return entry;
}

void FileWorkspace::storeRow(int row, const QVariantMap &entry)
{
    // Sends no signal: the caller passes a valid row and emits dataChanged itself, as
    // applyTagUpdates does.
    entries[row] = entry;
}

void FileWorkspace::initialize()
{
    reloadPreferences();
    if (directory.isEmpty())
        navigate(virtualRoot());
}

void FileWorkspace::refresh()
{
    // Does nothing while a command runs, which is why applyCommandResult clears `writing` before
    // it refreshes.
    if (directory.isEmpty() || writing || !entityValid())
        return;
    error.clear();
    reloadEntries(false);
}

void FileWorkspace::configure(const QVariantMap &newOptions)
{
    // Replaces the options as a whole; nothing is merged with the old ones. During a command the
    // refresh below does nothing, but a tag command that succeeds sees that the options differ
    // from its ticket and lists again.
    options = newOptions;
    page = 0;
    clearPageSelection();
    refresh();
}

void FileWorkspace::cancel()
{
    abandonListing();
}

bool FileWorkspace::canClose() const
{
    // Counts the commands of all workspaces in the process, so one view's running command also
    // holds back the others.
    return runningFileCommands() == 0;
}

QVariantList FileWorkspace::commandCatalog() const
{
    return fileCommandSchemas();
}

bool FileWorkspace::isWritable(const QString &path) const
{
    if (!valid || path.isEmpty() || isProtectedRoot(path))
        return false;
    // The test resolves links on disk, so in entity mode a path that does not exist yet is not
    // writable.
    if (entityMode())
        return isInsideFolder(localPath(path), root);
    return !isProjectFilesPath(path);
}

void FileWorkspace::systemOpen(const QString &path)
{
    if (!entityValid())
        return;
    const QString local = localPath(path);
    if (local.isEmpty() || !QFileInfo::exists(local))
        return;
    // Checked after resolving links, so a link inside the feature's folder that leads out of it is
    // not opened.
    if (entityMode() && !isInsideFolder(local, root))
        return;
    desktopAccess().openUrl(QUrl::fromLocalFile(local));
}

void FileWorkspace::reveal(const QString &path)
{
    const QFileInfo info(localPath(path));
    // A file is shown by opening its parent folder. A path that no longer exists counts as a file
    // here, so its parent opens if that is still there.
    systemOpen(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

void FileWorkspace::copyText(const QString &text)
{
    desktopAccess().setClipboardText(text);
}

QString FileWorkspace::nativePath(const QString &path) const
{
    return localPath(path);
}

QUrl FileWorkspace::pickerFolder(bool external) const
{
    QString folder = directory;
    // A picker of things to import starts outside the folder they go into:
    // started there, it would offer the target's own subfolders, and
    // accepting at once would copy one of them into the target again.
    if (folder.isEmpty() || isVirtualPath(folder) || external)
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Where the documents folder was never made (or the folder shown has
    // gone), a dialog pointed there would list some other folder under that
    // path and could not open it: home is a folder that exists.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // The fallback may itself lie in the target: with "/home/u" shown and the documents in
    // "/home/u/Documents", the picker starts in "/home".
    if (external && !directory.isEmpty() && !isVirtualPath(directory) && isSameOrInside(folder, directory))
        folder = QFileInfo(directory).absolutePath();
    return QUrl::fromLocalFile(folder);
}

} // namespace tessary::files
