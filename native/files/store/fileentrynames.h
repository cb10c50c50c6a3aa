#pragma once

#include <QFileInfo>
#include <QString>

// Names of files and folders and the recursive copy the file commands and
// the attachment restore share. Failures throw std::runtime_error with the
// error code.
namespace tessary::files {

// "invalid_name" (blank, padded, too long, dots, forbidden characters,
// device names) or "reserved_name" (".localfm" in any case).
void validateEntryName(const QString &name);
// The first free path of the name in the folder: "report (1).pdf",
// "archive.tar (1).gz"; a folder's name is taken whole.
QString uniqueChildPath(const QString &directory, const QString &name, bool wholeName);
// A regular file or a folder, not a link: named pipes, sockets and device
// nodes are none.
bool isFileOrFolder(const QFileInfo &info);
// The names in a folder, "." and ".." left out; "directory_unreadable" when
// the folder cannot be opened or its listing breaks off. Walks of a tree use
// it rather than a directory iterator, which passes over a folder it cannot
// open: a copy or an archive would leave out whatever the folder holds and
// still succeed.
QStringList folderEntryNames(const QString &folder);
// Copies a file or a folder with everything in it except ".localfm" entries:
// "source_unavailable_or_symlink", "not_regular_file" (a named pipe, socket
// or device node at the top or inside), "descendant_target", "copy_failed",
// "create_directory_failed", "directory_unreadable" (a folder at the top or
// inside that cannot be listed). A failure leaves what was copied so far.
void copyTree(const QString &source, const QString &target);

} // namespace tessary::files
