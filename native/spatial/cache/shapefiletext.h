#pragma once

#include <QByteArrayView>
#include <QString>

class QFileInfo;

namespace tessary::spatial {

struct SourceTaskControl;

// The companion file of the shapefile `shp` with `suffix` ("dbf", "shx"),
// in lower or upper case as it lies beside it; empty when there is none.
QString shapefileSideFile(const QFileInfo &shp, const char *suffix);

// Whether the attribute table of the shapefile `shp` holds text that only a
// chosen encoding reads right: a field name, or a character field in any
// record, with a byte outside ASCII (GDAL reads the names with the values'
// encoding). A table whose names and text are all ASCII reads the same in
// every encoding the loader offers, so a file that declares none needs no
// choice; a header it cannot make sense of counts as needing one. Reads the
// table's character columns once, in blocks, testing `control` for a cancel
// between blocks. Throws "canceled", the refusal of a table that is no
// regular file, or "shapefile_open_failed" when the table cannot be opened.
// Any thread.
bool shapefileTextNeedsEncoding(const QFileInfo &shp, const SourceTaskControl *control);

// The refusal of UTF-8 for the attribute table of the shapefile `shp` whose
// text is not UTF-8 (GDAL would hand its bytes on unchanged, and they would
// show as replacement characters): "shapefile_text_not_utf8:" and a sentence
// naming the first field name that is not UTF-8, else the field and the first
// record (counted from 1; deleted records, which GDAL skips, are not read)
// whose text is not, and suggesting GB18030. Empty when all of it is UTF-8,
// or when the header cannot be made sense of (GDAL judges such a table). A
// name or value that fills its field's bytes and ends in the first bytes of
// a character counts as UTF-8: writers cut text at the field's width so, GDAL
// among them for long names. Reads as `shapefileTextNeedsEncoding` does and
// throws what it throws.
QString shapefileTextNotUtf8(const QFileInfo &shp, const SourceTaskControl *control);

// The bytes a table holds of a field name, before the zero that ends it.
constexpr qsizetype kShapefileNameRoom = 10;

// `text`, a field name or a value as GDAL hands it on from a table, without
// the first bytes of a UTF-8 character that end it when it fills all `room`
// bytes its field holds (kShapefileNameRoom for a name, the field's width
// for a value): a writer cut it there at the field's width, GDAL among them
// for every long Chinese field name it writes in UTF-8, and the part of a
// character left can be read as nothing. Any other text is answered as it
// stands. Every reader of table text decodes it through this, so that such
// a name or value reads as its whole characters on every road.
QByteArrayView withoutCutCharacter(QByteArrayView text, qsizetype room);

} // namespace tessary::spatial
