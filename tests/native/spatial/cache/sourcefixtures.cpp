/*
 * Runs the GDAL command line tools and reads their output, so that tests can compare what the
 * loader stored with an independent reading of the same data. The helpers build argument lists and
 * pass them to `runTool`; the two that read data back drop the error text, so a failed run shows
 * only as -1 or an empty array. `loadedValues` reads the other side, the loaded database.
 */
#include "sourcefixtures.h"

#include "programrunner.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/spatialsource.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace tessary::test::cache {

QByteArray runTool(const QString &program, const QStringList &arguments, QString *error)
{
    return toolOutput(program, arguments, error);
}

QString naturalEarth(const QString &name)
{
    return tessary::test::naturalEarthShapefile(name);
}

QString ogr2ogr(const QStringList &arguments)
{
    QString error;
    runTool(QStringLiteral("ogr2ogr"), arguments, &error);
    return error;
}

qint64 ogrinfoFeatureCount(const QString &path, const QString &layer, const QStringList &openOptions)
{
    QStringList arguments = { QStringLiteral("-ro"), QStringLiteral("-so") };
    for (const QString &option : openOptions)
        arguments << QStringLiteral("-oo") << option;
    arguments << path;
    // Index 2 is just behind `-ro` and `-so`, ahead of the open options and the path. A layer name
    // has to follow the path instead.
    if (layer.isEmpty())
        arguments.insert(2, QStringLiteral("-al"));
    else
        arguments << layer;
    const QString text = QString::fromUtf8(runTool(QStringLiteral("ogrinfo"), arguments));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Feature Count: (\\d+)")).match(text);
    // With several layers listed, the first count in the text is the one taken.
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

QJsonArray ogrFeatures(
    const QString &path, const QString &layer, const QStringList &openOptions, const QString &sourceCrs)
{
    QStringList arguments = { QStringLiteral("-f"), QStringLiteral("GeoJSON"), QStringLiteral("/vsistdout/") };
    for (const QString &option : openOptions)
        arguments << QStringLiteral("-oo") << option;
    if (!sourceCrs.isEmpty())
        arguments << QStringLiteral("-s_srs") << sourceCrs;
    arguments << QStringLiteral("-t_srs") << QStringLiteral("EPSG:4326") << QStringLiteral("-lco")
              << QStringLiteral("COORDINATE_PRECISION=15") << QStringLiteral("-lco") << QStringLiteral("RFC7946=NO")
              << path;
    if (!layer.isEmpty())
        arguments << layer;
    const QByteArray json = runTool(QStringLiteral("ogr2ogr"), arguments);
    return QJsonDocument::fromJson(json).object().value(QStringLiteral("features")).toArray();
}

QStringList loadedValues(const tessary::spatial::SpatialSource &source, const QString &field)
{
    using namespace tessary::spatial;
    QStringList values;
    // Declared before the statement, so that the statement is destroyed first and the database
    // closes after it.
    SqliteDatabase db = openSourceDatabase(source);
    SqliteStatement select = prepareStatement(db.get(), QStringLiteral("SELECT attrs FROM features ORDER BY id"));
    while (stepStatement(select.get()))
        values.append(decodeSourceValue(columnBlob(select.get(), 0)).toMap().value(field).toString());
    return values;
}

QByteArray geoJsonWithALineOverTheLimit()
{
    QByteArray json = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"small"},"geometry":{"type":"Point","coordinates":[1,2]}},
{"type":"Feature","properties":{"name":"long"},"geometry":{"type":"LineString","coordinates":[[1,2])";
    json.reserve(3 * 1024 * 1024 + 300);
    // The text above already holds the first vertex and leaves the array open; 499,999 more make
    // 500,000. At 6 bytes each they fit the reserved space.
    for (int i = 1; i < 500000; ++i)
        json += ",[1,2]";
    return json + "]}}\n]}";
}

} // namespace tessary::test::cache
