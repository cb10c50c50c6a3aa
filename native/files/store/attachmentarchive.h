#pragma once

#include <QString>
#include <QVariantList>
#include <functional>

namespace tessary::files {

inline constexpr qint64 kArchiveEntryLimit = 100000;
inline constexpr qint64 kArchiveSizeLimit = 68719476736; // 64 GiB
inline constexpr qint64 kArchiveChunkBytes = 1048576;

// Carries a project's attachment folder with the metadata of every entry
// into the tables file_archive and file_archive_chunks of `databasePath`
// (restore false), or brings it back from them when the folder is missing
// (restore true); an empty databasePath means the project file itself.
// Holds fileStoreMutex for the whole call. Answers the empty text on success
// or when there is nothing to do, otherwise an error code or SQLite's
// message; never throws. A failed archive leaves the tables as they were; a
// failed restore leaves no folder and no metadata. An archived entry whose
// name the workspace refuses (a backup made where the file system allowed
// it) is restored under a name it accepts; `renamed`, when given, then
// receives one map per such entry: "archivedPath" (its path in the archive)
// and "path" (where it was restored).
QString archiveProjectFiles(const QString &projectPath, const QString &projectId, bool restore,
    const QString &databasePath, const std::function<bool()> &canceled, QVariantList *renamed = nullptr);

} // namespace tessary::files
