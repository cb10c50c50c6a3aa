// One vector file conversion as a whole process, the way the conversion
// dialog's job runs it, so that it can be timed beside ogr2ogr -t_srs as
// whole processes of its own: reads <input>, writes <output> in <format>
// (gpkg, shp, geojson, fgb, csv, kml, kmz, dxf) in <target crs>, and prints
// the result's count and message, or its error.
//
// Usage: bench_convert <input> <output> <format> <target crs>

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/vectorconversion.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

using namespace tessary::spatial;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QTextStream out(stdout);
    if (arguments.size() != 5) {
        QTextStream(stderr) << "usage: bench_convert <input> <output> <format> <target crs>\n";
        return 2;
    }
    const QVariantMap options { { QStringLiteral("path"), QFileInfo(arguments.at(1)).absoluteFilePath() },
        { QStringLiteral("destination"), QFileInfo(arguments.at(2)).absoluteFilePath() },
        { QStringLiteral("format"), arguments.at(3) }, { QStringLiteral("targetCrs"), arguments.at(4) } };
    const QVariantMap result = convertVectorFile(options, std::make_shared<SourceTaskControl>(), QString());
    if (!result.value(QStringLiteral("ok")).toBool()) {
        out << "failed: " << result.value(QStringLiteral("error")).toString() << ' '
            << result.value(QStringLiteral("message")).toString() << '\n';
        return 1;
    }
    out << "count " << result.value(QStringLiteral("count")).toLongLong() << ' '
        << result.value(QStringLiteral("message")).toString().replace(u'\n', u' ') << '\n';
    return 0;
}
