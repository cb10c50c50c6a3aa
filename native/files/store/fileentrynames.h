#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QString>

// Names of files and folders and the recursive copy the file commands and
// the attachment restore share. Failures throw std::runtime_error with the
// error code.
namespace tessary::files {

// "invalid_name" (blank, padded, too long, dots, forbidden characters,
// device names) or "reserved_name" (".localfm" in any case).
void validateEntryName(const QString &name);
// A name validateEntryName accepts, made from one it refuses for its
// characters, its ends, its length, or a device or reserved name: every
// forbidden character, control character or lone surrogate becomes "_",
// blanks and dots at the ends go, a device or reserved name gets a leading
// "_", and a name above 180 characters, or above `maxBytes` bytes in the
// file system's encoding when that is not negative, is cut before its
// suffix. A name it accepts and that fits comes back as it is; "", "." and
// "..", which name no entry, give the empty text.
QString keepableEntryName(const QString &name, qsizetype maxBytes = -1);
// `name` with " (n)" before its suffix, cut so that it stays within the
// 180 characters of an entry name (and `maxBytes`, as above).
QString numberedEntryName(const QString &name, int n, qsizetype maxBytes = -1);
// Checks the name of a file or folder and, for a folder, every name inside
// it except ".localfm" entries (which copyTree leaves behind), as
// validateEntryName does: "invalid_name", "reserved_name",
// "directory_unreadable".
void validateTreeNames(const QString &path);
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
// The code of a failed write into the file system, from its errno: a
// volume without room ("destination_full") and a place that may not be
// written ("directory_not_writable": no permission, or read-only) are told
// apart, since the user can do something about each; anything else answers
// `fallback`.
const char *writeFailureCode(int error, const char *fallback);
// Creates a folder (with missing parents), or finds it there; fails with
// the code of writeFailureCode, `fallback` for other causes.
void makeFolder(const QString &path, const char *fallback);
// One entry a copy made: where it came from, where it went, and the source
// as it was when the copy read it, to tell later whether it is still that.
struct CopiedEntry
{
    QString source;
    QString target;
    // The path as the user knows it, from the copied entry's own name on.
    QString shown;
    bool folder = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    // Nanoseconds since the epoch.
    qint64 modified = 0;
    qint64 changed = 0;
    // The index of the folder it was copied from among the copy's entries,
    // -1 for the top, and its name in that folder as the file system holds
    // it: the removal reaches each entry from the folder it opened, never
    // by the whole path.
    int parent = -1;
    QByteArray name;
};
using CopiedEntries = QList<CopiedEntry>;

// Copies a file or a folder with everything in it except ".localfm" entries
// to `target`, which the copy itself creates (with missing parents). The
// source is read through the folders the copy opens, from the one that
// holds it down, never through a link: a link put in place of a subfolder
// meanwhile is met as a link and refused, never followed. An
// entry there, made before or at the same moment by another job or
// program, is never written into or over ("name_conflict"; the caller
// takes the next free name). Other failures:
// "source_unavailable_or_symlink:<path>" (the entry that is gone or a link,
// from the copied entry's own name on), "not_regular_file" (a named pipe,
// socket or device node at the top or inside), "descendant_target",
// "copy_failed", "create_directory_failed", "destination_full",
// "directory_not_writable", "directory_unreadable" (a folder at the top or
// inside that cannot be listed), and "copy_failed:name_refused:<path>" or
// "copy_failed:name_too_long:<path>" for an entry whose name the target's
// file system does not take (a FAT or exFAT disk refuses ':' or '?'). A failed copy takes back what it made,
// and nothing else. Answers the entries it made, each folder before what
// is in it, for removeMadeEntries and removeCopiedSources.
CopiedEntries copyTree(const QString &source, const QString &target);
// Takes back entries that a copy made, deepest first; a folder into which
// someone else has put something meanwhile stays, with that inside.
// Whether all of them went.
bool removeMadeEntries(const CopiedEntries &made);
// Removes the source of what a copy took, once the copy is whole, and
// nothing else: another program may write into the source while it is
// copied, or swap its folders for links. Each folder is opened from the
// one that holds it, without following a link, and only while it is the
// folder copied (same device and inode); its entries are looked at and
// removed relative to it. A file goes only while it is the file copied,
// unchanged since (same size, modification and change times to the
// nanosecond); a folder goes only when it is empty once its copied entries
// are gone, and never with what is in it. Answers what stayed, by shown
// paths: a file or folder changed or swapped since its copy or that could
// not be removed, and in a folder that stayed, each entry the copy did not
// take (new since, or ".localfm"); a folder that stayed only for what it
// holds is not named itself.
QStringList removeCopiedSources(const CopiedEntries &copied);
// Moves a file or a folder to `target`, a free path: renamed where both lie
// on one file system, never over an entry that appeared there meanwhile
// ("name_conflict"), otherwise copied as copyTree does ("move_failed" in
// place of "copy_failed" and "create_directory_failed", with the same
// detail), `made` listing
// what the copy made. Answers whether it copied: the source is then still
// there, for the caller to remove with removeCopiedSources once the copy is
// its own. "move_failed", "destination_full", "directory_not_writable".
bool moveTree(const QString &source, const QString &target, CopiedEntries &made);

} // namespace tessary::files
