#pragma once

#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The description of one cached source: one geometry kind of one source layer.
//
// A plain value, normally held by std::shared_ptr<const SpatialSource>: the
// workers that read or build a cache create it, the document keeps it in layer
// nodes and the project record. Everything that changes a source (a rewrite, a
// new load) makes a new value; a published value is never modified.
class SpatialSource
{
public:
    // Identity of the cached source: entry folder name, "-" and the kind name
    // ("point", "line", "polygon", nothing for rows without geometry).
    QString key;
    // The source as the loader was given it (canonical path of a file or folder).
    QString path;
    // The SQLite file holding the rows; run time only, never stored.
    QString databasePath;
    // For a source stored inside a project file: "l_" and 32 lower-case hex
    // digits; empty for cache entries. Run time only.
    QString projectTable;
    QString name;
    // Coordinate reference system of the original data, as WKT.
    QString crs;
    QString encoding;
    // GeometryType of the rows: 1 point, 3 line, 5 polygon, 0 no geometry.
    int type = 0;
    bool multiPoint = false;
    // Coordinates went through an approximate (ballpark) transformation.
    bool approximate = false;
    qint64 count = 0;
    qint64 vertices = 0;
    // Rows without any point.
    qint64 empty = 0;
    // Size of the kind file in bytes.
    qint64 bytes = 0;
    // Longitude/latitude extent in degrees (x longitude, y latitude).
    QRectF extent;
    // Extent in normalised Web-Mercator world coordinates (y grows southwards).
    QRectF worldExtent;
    // Attribute field descriptions, one map per field, the reserved name field
    // included.
    QVariantList fields;
    int overviewZoom = 0;
    // Description of a raster source; empty for vector sources.
    QVariantMap raster;
    QVariantMap importInfo;
};

// The kind name of a GeometryType as used in cache file names, keys and
// metadata: "point" (1), "line" (3), "polygon" (5), empty for anything else.
QString sourceKindName(int type);
// Inverse of sourceKindName: 1, 3 or 5, and 0 for any other text.
int sourceKindFromName(const QString &name);

} // namespace tessary::spatial
