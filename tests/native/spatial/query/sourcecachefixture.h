#pragma once

#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialnode.h"
#include "spatial/core/spatialsource.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

// Source caches for the query and rewrite tests: small ones written row by row
// through the cache writer, and real files read through the loader. Shared by
// the query and rewrite suites.
namespace tessary::test::query {

struct FixtureRow
{
    QVariantMap attributes;
    // In degrees; converted to world coordinates when written.
    spatial::SourceGeometry geometry;
};

QVariantMap fieldDefinition(const QString &name, const QString &type, int length = 0);
spatial::SourceGeometry pointAt(double lon, double lat);
// One polygon part list: each ring a closed list of degree points (the first
// point not repeated), `starts` the polygon starts.
spatial::SourceGeometry polygonOf(const QList<QList<QPointF>> &rings, const QList<int> &starts);

// Writes a kind file of `kind` into `folder` and answers its source.
std::shared_ptr<spatial::SpatialSource> buildSourceCache(const QString &folder, int kind, const QVariantList &fields,
    const QList<FixtureRow> &rows, const QString &encoding = QStringLiteral("UTF-8"));

// `count` point rows at (i × 0.01, i × 0.01) degrees with the attributes
// "n" (Integer64: i) and "label" (String: "row i").
std::shared_ptr<spatial::SpatialSource> buildNumberedPoints(const QString &folder, int count);

// A feature node standing for an edited or added row.
spatial::SpatialNode editedNode(const QString &id, const QString &name, const QVariantMap &attributes,
    const QRectF &bounds = QRectF(), const QList<QPointF> &geometry = {});

// Reads a real vector file through the loader into a cache below `cacheRoot`;
// the first source of the result, or null with `error` set.
std::shared_ptr<spatial::SpatialSource> loadRealSource(
    const QString &path, const QString &cacheRoot, QString &error, const QString &encoding = QString());

// The geopandas Natural Earth countries shapefile; empty when not installed.
QString naturalEarthCountries();
// The countries clipped to the map's extent (Antarctica reaches beyond its
// latitude limit), written by ogr2ogr into `folder` as "countries.gpkg" with
// all 177 features and their attributes; empty when the data or ogr2ogr is
// missing.
QString mapCountries(const QString &folder);

// The columns of a stored row that the rewrites change.
struct StoredRow
{
    qint64 id = 0;
    QString name;
    QVariantMap attributes;
    QString search;
};

// Every row of a source's kind file in id order.
QList<StoredRow> storedRows(const spatial::SpatialSource &source);

// Runs a program and answers its standard output; sets `error` on failure.
QByteArray runProgram(const QString &program, const QStringList &arguments, QString &error);

// Values of one field of every feature ogrinfo prints for an OGR SQL query,
// in the order printed ("  name (String) = value" lines).
QStringList ogrSqlColumn(const QString &path, const QString &sql, const QString &field);

} // namespace tessary::test::query
