#pragma once

#include <QString>

namespace tessary::spatial {

// The GDAL path that writes the local file `path` through a handler which
// checks every write: some drivers (GeoJSON, FlatGeobuf) print their output
// without looking at what the write answered, so a write the system refuses
// (a full disk, a file size limit) would leave a file cut short behind a
// dataset that closes without complaint. Through this path a short write, a
// failed flush, seek or truncation is raised as a GDAL failure of the kind
// CPLE_FileIO when it happens, and once any of them happened, closing the
// file raises it again, so a check of the last GDAL error after each feature
// and after closing the dataset meets it. The same path serves reading and
// the file's name (stat, unlink) unchanged. Throws ConversionError
// "conversion_create_failed" when the handler cannot be installed.
QString checkedOutputGdalPath(const QString &path);

// Whether the last GDAL error of this thread is a failed file write, as the
// handler above (and drivers that check their writes) raise it.
bool gdalWriteRefused();

} // namespace tessary::spatial
