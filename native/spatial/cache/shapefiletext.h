#pragma once

#include <QString>

class QFileInfo;

namespace tessary::spatial {

struct SourceTaskControl;

// The companion file of the shapefile `shp` with `suffix` ("dbf", "shx"),
// in lower or upper case as it lies beside it; empty when there is none.
QString shapefileSideFile(const QFileInfo &shp, const char *suffix);

// Whether the attribute table of the shapefile `shp` holds text that only a
// chosen encoding reads right: a character field with a byte outside ASCII
// in any record. A table without character fields, or whose text is all
// ASCII, reads the same in every encoding the loader offers, so a file that
// declares none needs no choice; a header it cannot make sense of counts as
// needing one. Reads the table's character columns once, in blocks, testing
// `control` for a cancel between blocks. Throws "canceled", the refusal of a
// table that is no regular file, or "shapefile_open_failed" when the table
// cannot be opened. Any thread.
bool shapefileTextNeedsEncoding(const QFileInfo &shp, const SourceTaskControl *control);

} // namespace tessary::spatial
