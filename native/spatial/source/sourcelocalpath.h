#pragma once

#include <QString>

namespace tessary::spatial {

// The local file path that a path argument of a source command names: the
// local path of a "file:" URL, or the text itself when it is an absolute path
// ("/…", or a drive letter, a colon and a slash or backslash). Anything else
// (a relative name, a URL of another scheme, an empty text, a path with a
// control character or a GDAL virtual-file prefix) gives the empty text, which the commands refuse with "local_file_required". The text is
// neither trimmed nor cleaned.
QString localFilePath(const QString &text);

} // namespace tessary::spatial
