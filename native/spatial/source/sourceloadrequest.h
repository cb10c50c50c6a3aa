#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The kinds of source a load tells apart, from its arguments: a database
// ("postgres" given), else by the suffix of the local path.
enum class SourceLoadKind {
    Database, // PostgreSQL/PostGIS
    Geodatabase, // ".gdb" folder
    Drawing, // ".dwg"
    SqlDump, // ".sql"
    VectorFile, // ".shp", ".geojson", ".json"
    Raster, // ".tif", ".tiff"
    Workbook, // ".xls", ".xlsx"
    OtherFile, // any other suffix: read by the single-file loader without the vector-file options
};

// One checked "spatial.source.load": everything the load job and its commit
// need, taken apart from the command's arguments. A plain value, copied into
// the worker's closure. `postgres` carries the connection (and its password)
// to the worker only; `path` of a database is its display URL.
struct SourceLoadRequest
{
    SourceLoadKind kind = SourceLoadKind::OtherFile;
    QString path;
    QVariantMap postgres;
    QString encoding;
    QString crs;
    QString groupId;
    // Import name of a single-file vector source, trimmed; empty for none.
    QString name;
    QString nameField;
    // Normalised symbols by geometry name ("point", "line", "polygon").
    QVariantMap styles;
    bool allowApproximate = false;
    QVariantList layers;
    QVariantMap excel;
    QString fingerprint;

    bool isRaster() const { return kind == SourceLoadKind::Raster; }
    bool isWorkbook() const { return kind == SourceLoadKind::Workbook; }
    bool isMultiLayer() const;
};

// Checks the arguments of "spatial.source.load" in the documented order (all
// but the busy job slot and the target group, which the document checks) and
// fills `request`. Answers the first refusal's code, or the empty text.
QString readSourceLoadRequest(const QVariantMap &arguments, SourceLoadRequest &request);

} // namespace tessary::spatial
