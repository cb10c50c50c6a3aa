#pragma once

#include <QString>

namespace tessary {

// Whether a path that is about to reach a file call names a plain local file.
// Refused are: the empty text; any control character (a NUL cuts the path in
// the C file calls, so "a.tessary\0.bak" would open "a.tessary"); a GDAL
// virtual-file path ("/vsicurl/…", "/vsizip//vsicurl/…", with either slash,
// in any letter case), which makes GDAL read archives or remote files; and a
// connection string ("PG:…", "WFS:…", "http:…"), whose prefix is more than a
// drive letter. Stateless; the callers answer their own invalid-path codes.
bool isPlainLocalPath(const QString &path);

} // namespace tessary
