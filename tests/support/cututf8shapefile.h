#pragma once

#include <QString>

namespace tessary::test {

// Writes the shapefile "cut.shp" into `folder` as GDAL writes every UTF-8
// shapefile with long Chinese field names: ogr2ogr (-lco ENCODING=UTF-8) from
// a GeoJSON file with the fields 名称名称, 名称名字 and 名称名, in that order.
// GDAL cuts the first two names at the table's ten bytes, inside their
// fourth character ("名称名" and one byte of 称 or 字), and the first
// feature's 名称名称 value ("北京市" 30 times, 270 bytes) at a text field's
// 254 bytes, inside its 85th character. The second feature holds 上海, 浦东
// and x. Answers the .shp, or the empty text when ogr2ogr failed.
QString writeCutUtf8Shapefile(const QString &folder);

} // namespace tessary::test
