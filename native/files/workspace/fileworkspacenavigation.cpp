// Navigation, history, paging, selection and the state map.
#include "files/store/filelocations.h"
#include "files/workspace/filepreview.h"
#include "files/workspace/fileworkspace.h"
#include "files/workspace/fileworkspace_p.h"

#include <QDir>
#include <QFileInfo>

namespace tessary::files {

namespace {

// Moves the workspace between folders and catalogue views, and keeps its history, page and
// selection. Back, forward, up and home all go through navigate, which checks the target, records
// it, resets page and selection and then refreshes. The selection is a set of paths rather than
// rows, with an anchor row for range clicks. The state map joins these fields with the summary of
// the last listing, so it has to be read again after each changed signal.
constexpr int kShift = 0x02000000;
constexpr int kControl = 0x04000000;

} // namespace

bool FileWorkspace::navigate(const QString &path)
{
    if (writing || !entityValid())
        return false;
    const bool virtualTarget = isVirtualPath(path);
    const QString target = virtualTarget ? path : localPath(path);
    // Catalogue paths are not folders on disk, so only local targets are tested there.
    bool refused = !virtualTarget && (target.isEmpty() || !QFileInfo(target).isDir());
    // Entity mode confines the workspace to its root; while the root is still empty, any existing
    // folder is accepted.
    if (entityMode() && (virtualTarget || (!root.isEmpty() && !isInsideFolder(target, root))))
        refused = true;
    if (refused) {
        error = kNavigationRefused;
        emit changed();
        return false;
    }
    // The first accepted target becomes the root, and in entity mode the limit for later moves.
    if (root.isEmpty())
        root = target;
    // A new target cuts off the forward entries: from A in [A, B, C], going to D leaves [A, D].
    // Going to the current entry again changes nothing here.
    if (historyIndex < 0 || history.value(historyIndex) != target) {
        history = history.mid(0, historyIndex + 1);
        history.append(target);
        historyIndex = int(history.size()) - 1;
    }
    directory = target;
    // The old summary may name a "parent", which up would follow from the new folder.
    summary.clear();
    listingFailed = false;
    page = 0;
    clearPageSelection();
    refresh();
    return true;
}

void FileWorkspace::back()
{
    if (historyIndex <= 0 || writing || !entityValid())
        return;
    // navigate treats the step as a new visit: from C in [A, B, C] it would leave [A, B, C, B].
    // The saved list is put back with the index moved to B. If navigate refuses, the history is
    // left as it was.
    const QStringList kept = history;
    const int index = historyIndex;
    if (navigate(history.at(index - 1))) {
        history = kept;
        historyIndex = index - 1;
        // The map's canBack and canForward depend on the index restored just above, so listeners
        // are told again.
        emit changed();
    }
}

void FileWorkspace::forward()
{
    if (historyIndex + 1 >= history.size() || writing || !entityValid())
        return;
    // Kept for the same reason as in back: from A in [A, B, C], navigate alone would leave [A, B]
    // and lose C.
    const QStringList kept = history;
    const int index = historyIndex;
    if (navigate(history.at(index + 1))) {
        history = kept;
        historyIndex = index + 1;
        emit changed();
    }
}

namespace {

bool computeCanUp(const QString &directory, const QVariantMap &summary, bool entity, const QString &root)
{
    if (directory.isEmpty() || directory == virtualRoot())
        return false;
    // The parent of a catalogue path is known only from its listing, so there is no way up until
    // that has arrived.
    if (isVirtualPath(directory) && !summary.contains(QStringLiteral("parent")))
        return false;
    if (!isVirtualPath(directory) && QDir(directory).isRoot())
        return false;
    return !(entity && directory == root);
}

} // namespace

void FileWorkspace::up()
{
    if (!computeCanUp(directory, summary, entityMode(), root))
        return;
    // A parent given by the listing wins over the one on disk.
    const QString target = summary.contains(QStringLiteral("parent"))
        ? summary.value(QStringLiteral("parent")).toString()
        : QFileInfo(directory).absolutePath();
    navigate(target);
}

void FileWorkspace::home()
{
    // navigate refuses catalogue targets in entity mode; returning here also keeps the options and
    // the error as they are.
    if (entityMode())
        return;
    options = { { QStringLiteral("sort"), QStringLiteral("name") }, { QStringLiteral("ascending"), true } };
    navigate(virtualRoot());
}

void FileWorkspace::setPage(int newPage)
{
    if (newPage == page || writing)
        return;
    // Only the lower end is limited here. A page past the last one is corrected by applyListing,
    // which takes over the page the listing answered.
    page = std::max(0, newPage);
    clearPageSelection();
    refresh();
}

void FileWorkspace::setPageSize(int size)
{
    // The same page number would start at other rows under a new size: page 3 starts at row 300
    // with 100 rows a page, but at row 150 with 50.
    page = 0;
    pageSize = std::clamp(size, 1, 1000);
    clearPageSelection();
    refresh();
}

// Sends no signal itself; the page and folder changes that call it go on to refresh.
void FileWorkspace::clearPageSelection()
{
    selection.clear();
    anchor = -1;
}

void FileWorkspace::select(int index, int modifiers, bool toggle)
{
    if (index < 0 || index >= entries.size())
        return;
    const QString path = item(index).value(QStringLiteral("path")).toString();
    const bool control = (modifiers & kControl) != 0;
    // The anchor stays put, so ranges pivot on it: from anchor 2, a shift click on 5 takes rows 2
    // to 5, and one on 0 then takes 0 to 2. With control the range is added to the selection.
    // Without a usable anchor the click is handled as if shift were not held.
    if ((modifiers & kShift) != 0 && anchor >= 0 && anchor < entries.size()) {
        if (!control)
            selection.clear();
        for (int row = std::min(anchor, index); row <= std::max(anchor, index); ++row)
            selection.insert(item(row).value(QStringLiteral("path")).toString());
    } else if (!control && !toggle) {
        selection = { path };
        anchor = index;
    } else {
        if (selection.contains(path))
            selection.remove(path);
        else
            selection.insert(path);
        // The anchor moves here even when the click removed the row from the selection.
        anchor = index;
    }
    notifySelectionChanged();
}

bool FileWorkspace::selectRange(int first, int last, bool append)
{
    // Both ends are included. While a listing is running the rows may be about to be replaced, so
    // the range is refused.
    if (!onOwnerThread() || busy || writing || first < 0 || last < first || last >= entries.size())
        return false;
    if (!append)
        selection.clear();
    for (int row = first; row <= last; ++row)
        selection.insert(item(row).value(QStringLiteral("path")).toString());
    anchor = first;
    notifySelectionChanged();
    return true;
}

void FileWorkspace::selectAll()
{
    // Works as a toggle: with every row already selected, it clears the selection.
    if (selection.size() == entries.size()) {
        selection.clear();
    } else {
        for (int row = 0; row < entries.size(); ++row)
            selection.insert(item(row).value(QStringLiteral("path")).toString());
    }
    notifySelectionChanged();
}

void FileWorkspace::clearSelection()
{
    selection.clear();
    notifySelectionChanged();
}

void FileWorkspace::notifySelectionChanged()
{
    // An empty list has no first or last index to report, but the state map has still changed.
    if (!entries.isEmpty())
        emit dataChanged(index(0), index(int(entries.size()) - 1), {});
    emit changed();
}

QStringList FileWorkspace::selectedPaths() const
{
    // The paths come from a hash set, so their order is not that of the rows.
    return QStringList(selection.cbegin(), selection.cend());
}

QVariantMap FileWorkspace::state() const
{
    // The summary goes in first, so that the live values below replace its entries of the same
    // name, such as "page".
    QVariantMap map = summary;
    const bool entity = entityMode();
    map.insert(QStringLiteral("directory"), directory);
    map.insert(QStringLiteral("root"), root);
    map.insert(QStringLiteral("title"), entity ? QVariant(title) : summary.value(QStringLiteral("title")));
    map.insert(QStringLiteral("busy"), busy || writing);
    map.insert(QStringLiteral("writing"), writing);
    map.insert(QStringLiteral("error"), error);
    map.insert(QStringLiteral("page"), page);
    map.insert(QStringLiteral("pageSize"), pageSize);
    map.insert(QStringLiteral("selected"), qint64(selection.size()));
    map.insert(QStringLiteral("allSelected"), !entries.isEmpty() && selection.size() == entries.size());
    map.insert(QStringLiteral("canBack"), historyIndex > 0);
    map.insert(QStringLiteral("canForward"), historyIndex + 1 < history.size());
    map.insert(QStringLiteral("canUp"), computeCanUp(directory, summary, entity, root));
    map.insert(QStringLiteral("libraryRoot"), directory == virtualRoot());
    const bool readOnly = !entity && isProjectFilesPath(directory);
    map.insert(QStringLiteral("readOnly"), readOnly);
    map.insert(QStringLiteral("listingFailed"), listingFailed);
    map.insert(QStringLiteral("canCreate"), valid && !writing && !readOnly && !listingFailed);
    // The listing has already judged every row it answered ("protectedRoot",
    // "projectFile"); with up to 1000 selected rows, asking the file system
    // again for each would stall the reading thread.
    QHash<QString, QVariantMap> rows;
    // Indexed once by path, so each selected path is a lookup instead of another pass over the
    // rows.
    if (!selection.isEmpty()) {
        for (const QVariant &row : entries) {
            const QVariantMap entry = row.toMap();
            rows.insert(entry.value(QStringLiteral("path")).toString(), entry);
        }
    }
    // Resolved once here, since it is the same for each selected path.
    const QString canonicalRoot = entity ? QFileInfo(root).canonicalFilePath().toCaseFolded() : QString();
    bool writable = !selection.isEmpty();
    bool copyable = !selection.isEmpty();
    for (const QString &path : selection) {
        const auto row = rows.constFind(path);
        // A path whose row is absent or lacks either flag is judged by isProtectedRoot and
        // isWritable instead.
        const bool listed = row != rows.cend() && row->contains(QStringLiteral("protectedRoot"))
            && row->contains(QStringLiteral("projectFile"));
        const bool protectedRoot
            = listed ? row->value(QStringLiteral("protectedRoot")).toBool() : isProtectedRoot(path);
        // One protected root makes the whole selection uncopyable. The loop goes on after writable
        // has turned false because later paths can still decide this.
        copyable = copyable && !protectedRoot;
        if (!writable)
            continue;
        if (!listed)
            writable = isWritable(path);
        else if (!valid || path.isEmpty() || protectedRoot)
            writable = false;
        else if (entity)
            writable = isInsideCanonicalFolder(localPath(path), canonicalRoot);
        else
            writable = !row->value(QStringLiteral("projectFile")).toBool();
    }
    map.insert(QStringLiteral("selectedWritable"), writable);
    map.insert(QStringLiteral("selectedCopyable"), copyable);
    map.insert(QStringLiteral("entity"), entity);
    map.insert(QStringLiteral("valid"), valid);
    map.insert(QStringLiteral("options"), options);
    map.insert(QStringLiteral("context"), context);
    map.insert(QStringLiteral("count"), qint64(entries.size()));
    return map;
}

} // namespace tessary::files
