#pragma once

#include <QString>

namespace tessary {

// Whether a path that is about to reach a file call names a plain local file.
// Refused are: the empty text; any control character (a NUL cuts the path in
// the C file calls, so "a.tessary\0.bak" would open "a.tessary") and half a
// surrogate pair (its UTF-8 form names another file); a GDAL
// virtual-file path ("/vsicurl/…", "/vsizip//vsicurl/…", with either slash,
// in any letter case), which makes GDAL read archives or remote files; and a
// connection string ("PG:…", "WFS:…", "http:…"), whose prefix is more than a
// drive letter. Stateless; the callers answer their own invalid-path codes.
bool isPlainLocalPath(const QString &path);

// Whether a writer that publishes by replacing (a save file renamed over the
// target) may write `path`: a plain local path that names nothing yet or a
// regular file. A named pipe, a socket, a device node, a folder or a link
// that does not lead to a regular file would be replaced by the new file, or
// written through the link to a place the user never chose. Reads only the
// file's status (never opens it, so a pipe cannot block); any thread.
bool isRegularFileTarget(const QString &path);

// Whether nothing is at `path` or a regular file is, links followed (a link
// that leads nowhere counts as something). For the files a reader opens on
// its own beside what it was given, such as a lock file it reads the holder
// from or a database's journal: opening a named pipe waits for a writer for
// good and a device node is no file at all. Reads only the status; any thread.
bool isRegularFileOrNothing(const QString &path);

} // namespace tessary
