#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The Excel mapping: which sheet becomes a point layer, where its coordinates
// stand and how they are read. A QVariantMap with at most the keys "sheet",
// "mode" ("separate" or "combined"), "xColumn", "yColumn",
// "coordinateColumn", "nameColumn" (0-based, -1 for none), "delimiter" (1 to
// 8 characters or "whitespace"), "order" ("xy" or "yx"), "crs" (a catalogue
// id), "autoSwap" and "name" (the layer name). Every function here is free of
// side effects and runs on any thread (the coordinate system catalogue and
// its operations exist once per thread).

// One row's position in longitude/latitude degrees, or the reason why the row
// gives none (`reason` not empty). `corrected`: the row's X and Y were
// exchanged because they were evidently latitude, longitude.
struct ExcelCoordinate
{
    double longitude = 0;
    double latitude = 0;
    QString reason;
    bool corrected = false;
};

// Answers the first fault of the mapping ("invalid_excel_mapping:<key>",
// "unknown_excel_mapping:<key>", "invalid_excel_mode", "invalid_excel_order",
// "invalid_excel_delimiter", "unsupported_crs", and with `requireComplete`
// "excel_name_required:…"), or the empty text.
QString parseExcelMapping(const QVariantMap &mapping, bool requireComplete);

// The default mapping for a sheet's field list, with the coordinate columns
// guessed from the headers (without "sheet" and "name").
QVariantMap detectExcelColumns(const QVariantList &fields);

// What is wrong with the chosen columns for a sheet of `columnCount` columns,
// in Chinese, or the empty text.
QString validateExcelColumns(const QVariantMap &mapping, int columnCount);

// The position of one row of cells (as stored in the workbook cache).
ExcelCoordinate parseExcelCoordinate(const QVariantList &cells, const QVariantMap &mapping);

// A mapping's coordinate settings read once, for an import that places every
// row of a sheet with the same mapping; gives the same answers as the
// mapping itself.
struct ExcelCoordinateRule
{
    explicit ExcelCoordinateRule(const QVariantMap &mapping);

    bool combined = false;
    int xColumn = -1;
    int yColumn = -1;
    int coordinateColumn = -1;
    QString delimiter;
    bool yx = false;
    QString crs;
    bool geographic = false;
    bool autoSwap = false;
};

ExcelCoordinate parseExcelCoordinate(const QVariantList &cells, const ExcelCoordinateRule &rule);

} // namespace tessary::spatial
