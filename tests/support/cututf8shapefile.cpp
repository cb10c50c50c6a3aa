/*
 * Puts together a GeoJSON text of two point features, saves it as cut.geojson in the folder and
 * has ogr2ogr convert it to cut.shp, giving up with an empty text at the first step that fails.
 */
#include "cututf8shapefile.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace tessary::test {

QString writeCutUtf8Shapefile(const QString &folder)
{
    const QDir dir(folder);
    // Written by hand: the fields are to come in this order.
    const QString feature = QStringLiteral(
        "{\"type\":\"Feature\",\"properties\":{\"名称名称\":\"%1\",\"名称名字\":\"%2\",\"名称名\":\"%3\"},"
        "\"geometry\":{\"type\":\"Point\",\"coordinates\":[%4]}}");
    // Text templates keep the field order, where a QJsonObject would sort its keys.
    const QByteArray json = QStringLiteral("{\"type\":\"FeatureCollection\",\"features\":[%1,%2]}")
                                .arg(feature.arg(QStringLiteral("北京市").repeated(30), QStringLiteral("朝阳区"),
                                         QStringLiteral("完整"), QStringLiteral("116.4,39.9")),
                                    feature.arg(QStringLiteral("上海"), QStringLiteral("浦东"), QStringLiteral("x"),
                                        QStringLiteral("121.5,31.2")))
                                .toUtf8();
    const QString geoJson = dir.filePath(QStringLiteral("cut.geojson"));
    QFile file(geoJson);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size())
        return {};
    // Closed before ogr2ogr starts, so that no bytes are left in QFile's buffer.
    file.close();
    const QString shp = dir.filePath(QStringLiteral("cut.shp"));
    QProcess ogr2ogr;
    ogr2ogr.start(QStringLiteral("ogr2ogr"),
        { QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-lco"),
            QStringLiteral("ENCODING=UTF-8"), QStringLiteral("-overwrite"), shp, geoJson });
    // Waits without a time limit; a program that could not be started makes waitForFinished()
    // return false, so that case ends here too.
    if (!ogr2ogr.waitForFinished(-1) || ogr2ogr.exitStatus() != QProcess::NormalExit || ogr2ogr.exitCode() != 0)
        return {};
    return shp;
}

} // namespace tessary::test
