#pragma once

#include "files/store/catalogdatabase.h"
#include "files/store/filesearch.h"
#include "files/store/folderlistingcache.h"

#include <QVariantMap>

// The project file catalogue below "tessary-files:/": the library, one
// virtual folder per project and per layer, and the entity folders of the
// features. Browses only; writes nothing into the folders it lists.
namespace tessary::files {

// Empty for an ordinary local folder. "canceled", "catalog_location_invalid",
// "catalog_project_missing" or SQLite's message.
QVariantMap resolveCatalogLocation(const QString &directory, const CancelFlag &canceled);
// Lists a location whose "virtualDirectory" is true.
void listCatalogDirectory(
    const QVariantMap &location, bool recursive, const CancelFlag &canceled, const EntryVisitor &visitor);
// Walks a real folder of the catalogue, labelling each entry; false when the
// visitor stopped the walk.
bool listCatalogTree(
    const QString &folder, const QString &label, const CancelFlag &canceled, const EntryVisitor &visitor);
QString entityLocationText(const QVariantMap &context);
// One entry met by walkFolder: its absolute path, its name and whether it is
// a folder, all known from the folder's own listing without asking the file
// system about the entry itself.
struct FolderEntry
{
    QString path;
    QString name;
    bool folder = false;
    // The open folder that holds the entry and the entry's name as the file
    // system spells it, for an fstatat during the visit (valid only then).
    int folderFd = -1;
    const char *fileName = nullptr;
};
// Walks a folder: every entry, hidden ones included, without links and
// without anything inside ".localfm". `visit` gets the entry and its parent
// relative to `folder` ("" for a direct child); false stops the walk.
// `wanted`, when given, sees each name as the file system spells it first:
// an entry it refuses is not visited (a refused folder is still walked), and
// costs no decoding of its name. `cache`, when given, lends the names of
// folders unchanged since a walk last read them, and keeps those read now;
// `wanted` then also gets the foldings of a name beyond plain ASCII.
// A walked folder that cannot be opened or listed to its end throws
// "directory_unreadable"; a folder inside it that cannot adds one to
// `unreadable`, when given, and the walk goes on.
bool walkFolder(const QString &folder, bool recursive, const CancelFlag &canceled,
    const std::function<bool(const FolderEntry &entry, const QString &parent)> &visit,
    const std::function<bool(const char *name, const NameFolds *folds)> &wanted = nullptr,
    FolderListingCache *cache = nullptr, qint64 *unreadable = nullptr);

} // namespace tessary::files
