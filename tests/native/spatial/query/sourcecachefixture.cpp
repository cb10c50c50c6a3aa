/*
 * Builds the SQLite source caches that the tests query, either row by row through the cache writer
 * or by sending a real vector file through the loader, and wraps the GDAL command line tools that
 * give answers to compare with. Fixture rows come in as degrees and are projected on a copy just
 * before they are appended. storedRows reads the features table back with plain SQL, so its result
 * does not depend on the attribute query. The ogr2ogr and ogrinfo calls both go through
 * runProgram, which reports a failure through its error argument.
 */
#include "sourcecachefixture.h"

#include "maps/crs/displayprojection.h"
#include "programrunner.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcecachewriter.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace tessary::test::query {

using namespace tessary::spatial;

QVariantMap fieldDefinition(const QString &name, const QString &type, int length)
{
    return QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("label"), name },
        { QStringLiteral("type"), type }, { QStringLiteral("length"), length }, { QStringLiteral("precision"), 0 } };
}

SourceGeometry pointAt(double lon, double lat)
{
    SourceGeometry geometry;
    geometry.parts.append(QList<QPointF> { QPointF(lon, lat) });
    return geometry;
}

SourceGeometry polygonOf(const QList<QList<QPointF>> &rings, const QList<int> &starts)
{
    SourceGeometry geometry;
    geometry.parts = rings;
    geometry.polygonStarts = starts;
    return geometry;
}

std::shared_ptr<SpatialSource> buildSourceCache(
    const QString &folder, int kind, const QVariantList &fields, const QList<FixtureRow> &rows, const QString &encoding)
{
    QDir().mkpath(folder);
    SpatialSource templateSource;
    templateSource.key = QStringLiteral("fixture");
    templateSource.name = QStringLiteral("fixture");
    templateSource.crs = QStringLiteral("EPSG:4326");
    templateSource.encoding = encoding;
    templateSource.fields = fields;
    auto writer = createSourceCache(templateSource, kind, folder);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A copy, because the loop below projects its points in place; the caller's rows stay in
        // degrees and can still be compared with what a query gives back.
        SourceGeometry world = rows.at(i).geometry;
        qint64 vertices = 0;
        for (QList<QPointF> &part : world.parts) {
            for (QPointF &point : part)
                point = lonLatToWorld(point);
            vertices += part.size();
        }
        // Ids follow the list order from 1, so rows.at(0) becomes row 1. The tests compute their
        // expected ids from this.
        writer->appendFeature(i + 1, rows.at(i).attributes, world, vertices);
    }
    writer->writeSourceMetadata(false);
    // Copied out first, since the writer is released on the next line. The file size is taken
    // after that release, so it describes the file as the writer left it.
    auto source = std::make_shared<SpatialSource>(*writer->source());
    writer.reset();
    source->bytes = QFileInfo(source->databasePath).size();
    return source;
}

std::shared_ptr<SpatialSource> buildNumberedPoints(const QString &folder, int count)
{
    QList<FixtureRow> rows;
    for (int i = 1; i <= count; ++i) {
        rows.append(FixtureRow { QVariantMap { { QStringLiteral("n"), qint64(i) },
                                     { QStringLiteral("label"), QStringLiteral("row %1").arg(i) } },
            pointAt(i * 0.01, i * 0.01) });
    }
    return buildSourceCache(folder, 1,
        { fieldDefinition(QStringLiteral("n"), QStringLiteral("Integer64")),
            fieldDefinition(QStringLiteral("label"), QStringLiteral("String"), 40) },
        rows);
}

SpatialNode editedNode(const QString &id, const QString &name, const QVariantMap &attributes, const QRectF &bounds,
    const QList<QPointF> &geometry)
{
    SpatialNode node;
    node.id = id;
    node.kind = SpatialNode::Feature;
    node.geometryType = 1;
    node.name = name;
    node.attributes = attributes;
    node.bounds = bounds;
    // An empty list leaves the pointer null, which is how a test gets an edited row without a
    // geometry of its own.
    if (!geometry.isEmpty())
        node.geometry = std::make_shared<const QList<QPointF>>(geometry);
    return node;
}

std::shared_ptr<SpatialSource> loadRealSource(
    const QString &path, const QString &cacheRoot, QString &error, const QString &encoding)
{
    const SourceLoadResult result
        = loadSource(path, encoding, QString(), cacheRoot, std::make_shared<SourceTaskControl>(), true);
    // A load can end with no error text and still no source; it then gets the text "no source", so
    // a null result comes with a non-empty error.
    if (!result.error.isEmpty() || result.sources.isEmpty()) {
        error = result.error.isEmpty() ? QStringLiteral("no source") : result.error;
        return {};
    }
    return result.sources.first();
}

QString naturalEarthCountries()
{
    const QString path = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres"));
    return QFile::exists(path) ? path : QString();
}

QString mapCountries(const QString &folder)
{
    const QString countries = naturalEarthCountries();
    if (countries.isEmpty())
        return {};
    const QString output = QDir(folder).filePath(QStringLiteral("countries.gpkg"));
    // A file from an earlier call is reused, so data rows that share a folder convert the
    // countries once.
    if (QFile::exists(output))
        return output;
    QString error;
    runProgram(QStringLiteral("ogr2ogr"),
        { QStringLiteral("-clipsrc"), QStringLiteral("-179.99"), QStringLiteral("-85"), QStringLiteral("179.99"),
            QStringLiteral("85"), QStringLiteral("-nln"), QStringLiteral("countries"), output, countries },
        error);
    return error.isEmpty() ? output : QString();
}

QList<StoredRow> storedRows(const SpatialSource &source)
{
    QList<StoredRow> rows;
    SqliteDatabase db = openSourceDatabase(source);
    SqliteStatement select
        = prepareStatement(db.get(), QStringLiteral("SELECT id,name,attrs,search FROM features ORDER BY id"));
    while (stepStatement(select.get()))
        rows.append(StoredRow { columnInt64(select.get(), 0), columnText(select.get(), 1),
            decodeSourceValue(columnBlob(select.get(), 2)).toMap(), columnText(select.get(), 3) });
    return rows;
}

QByteArray runProgram(const QString &program, const QStringList &arguments, QString &error)
{
    return tessary::test::toolOutput(program, arguments, &error);
}

QStringList ogrSqlColumn(const QString &path, const QString &sql, const QString &field)
{
    // The error stays here. A failed ogrinfo run shows up as a list with too few values, so
    // callers check the size before they compare.
    QString error;
    const QByteArray output = runProgram(QStringLiteral("ogrinfo"),
        { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-geom=NO"), QStringLiteral("-sql"), sql, path },
        error);
    QStringList values;
    // For the field "name", the line "  name (String) = Peru" gives "Peru". The two leading spaces
    // are part of the anchor, so "  long_name (String) = x" does not match. The field is escaped
    // because it may hold characters that mean something in a pattern.
    const QRegularExpression line(
        QStringLiteral("^  ") + QRegularExpression::escape(field) + QStringLiteral(" \\([A-Za-z0-9]+\\) = (.*)$"));
    for (const QString &text : QString::fromUtf8(output).split(u'\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            values.append(match.captured(1));
    }
    return values;
}

} // namespace tessary::test::query
