#pragma once

// Real data and outside oracles for the tests of the document's source jobs:
// GDAL's tools run as separate programs, the Natural Earth files of
// python3-geopandas, the road by which a test loads a file and waits for a
// job, and the settings and cache folder each suite runs with.

#include "documentfixture.h"
#include "programrunner.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/source/sourcethreadpool.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <memory>

namespace tessary::spatial::test {

inline QByteArray runTool(const QString &program, const QStringList &arguments)
{
    QString error;
    const QByteArray output = tessary::test::toolOutput(program, arguments, &error);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    return output;
}

// Cache rows (FID + 1) of the features of a shapefile layer that SpatiaLite
// selects with `where`, ascending.
inline QList<qint64> ogrRows(const QString &path, const QString &layer, const QString &where)
{
    const QByteArray out = runTool(QStringLiteral("ogrinfo"),
        { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-dialect"), QStringLiteral("SQLite"),
            QStringLiteral("-sql"), QStringLiteral("SELECT ROWID AS fid FROM \"%1\" WHERE %2").arg(layer, where),
            path });
    QList<qint64> rows;
    static const QRegularExpression line(QStringLiteral("fid \\(Integer\\) = (\\d+)"));
    for (auto it = line.globalMatch(QString::fromUtf8(out)); it.hasNext();)
        rows.append(it.next().captured(1).toLongLong() + 1);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The 98 Natural Earth countries of Africa and Asia as a shapefile: the
// cache refuses the Antarctic coast at the edge of the Web-Mercator map.
inline void writeCountries(const QString &target)
{
    runTool(QStringLiteral("ogr2ogr"),
        { target, tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")), QStringLiteral("-where"),
            QStringLiteral("continent IN ('Africa', 'Asia')") });
}

// `count` points as the GeoPackage layer "points" (WGS 84) at `target`: a
// "name" p0, p1, ... and a "kind", 'a' for every seventh point, else 'b'.
inline void writeManyPoints(const QString &target, int count)
{
    QByteArray csv = "x,y,name,kind\n";
    for (int i = 0; i < count; ++i)
        csv += QByteArray::number(i % 360 - 180) + ',' + QByteArray::number(i % 170 - 85) + ",p" + QByteArray::number(i)
            + (i % 7 == 0 ? ",a\n" : ",b\n");
    const QString table = target + QStringLiteral(".csv");
    QFile file(table);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size())
        qFatal("cannot write %s", qPrintable(table));
    file.close();
    QFile::remove(target);
    runTool(QStringLiteral("ogr2ogr"),
        { QStringLiteral("-f"), QStringLiteral("GPKG"), QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"), target,
            table, QStringLiteral("-nln"), QStringLiteral("points"), QStringLiteral("-oo"),
            QStringLiteral("X_POSSIBLE_NAMES=x"), QStringLiteral("-oo"), QStringLiteral("Y_POSSIBLE_NAMES=y") });
}

// The number ogrinfo answers for `sql` of the form "SELECT COUNT(*) AS n
// ..." on the file at `path`; "" when it answers none.
inline QString ogrCount(const QString &path, const QString &sql)
{
    const QByteArray out = runTool(
        QStringLiteral("ogrinfo"), { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-sql"), sql, path });
    const qsizetype at = out.indexOf("n (Integer) = ");
    return at < 0 ? QString() : QString::fromLatin1(out.mid(at + 14).trimmed().split('\n').first());
}

// Every "name (Type) = value" line that ogrinfo prints for one field of a
// vector file: the types and the values, in feature order.
inline void ogrColumn(const QString &path, const QString &field, QStringList &types, QStringList &values)
{
    const QString output = QString::fromUtf8(runTool(QStringLiteral("ogrinfo"),
        { QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-q"), QStringLiteral("-geom=NO"), path }));
    const QRegularExpression line(
        QStringLiteral("^\\s+") + QRegularExpression::escape(field) + QStringLiteral(" \\(([A-Za-z0-9]+)\\) = (.*)$"),
        QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        types.append(match.captured(1));
        values.append(match.captured(2).trimmed());
    }
}

// The job id a job command answers: the value itself, or the "jobId" of a
// job that waits on something first.
inline QString jobIdOf(const QVariantMap &answer)
{
    const QVariant value = answer.value(QStringLiteral("value"));
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return value.toMap().value(QStringLiteral("jobId")).toString();
}

// Whether the document's source job is `jobId` and has ended.
inline bool sourceJobEnded(SpatialDocument &document, const QString &jobId)
{
    const QVariantMap job = document.sourceJob();
    return job.value(QStringLiteral("id")).toString() == jobId && !job.value(QStringLiteral("busy")).toBool();
}

inline QVariantMap waitForSourceJob(SpatialDocument &document, const QString &jobId)
{
    [[maybe_unused]] const bool ended = QTest::qWaitFor([&] { return sourceJobEnded(document, jobId); }, 120000);
    return document.sourceJob();
}

// Loads one file through the command road and answers the first new layer's
// id, or an empty text when the load failed.
inline QString loadSource(SpatialDocument &document, const QString &path)
{
    const QVariantMap answer
        = document.executeCommand(QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), path } });
    if (!answer.value(QStringLiteral("ok")).toBool())
        return {};
    const QVariantMap job = waitForSourceJob(document, answer.value(QStringLiteral("value")).toString());
    if (!job.value(QStringLiteral("error")).toString().isEmpty())
        qWarning("load of %s failed: %s", qPrintable(path), qPrintable(job.value(QStringLiteral("error")).toString()));
    return job.value(QStringLiteral("layerIds")).toStringList().value(0);
}

// What every source job suite sets up once: settings of its own and a
// source cache folder of its own, kept for the whole suite.
struct SourceJobEnvironment
{
    QTemporaryDir settings;
    tessary::test::TempFolder cacheRoot;
    std::unique_ptr<tessary::test::EnvOverride> cacheOverride;

    void isolate()
    {
        isolateSettings(settings);
        cacheOverride = std::make_unique<tessary::test::EnvOverride>("TESSARY_SOURCE_CACHE", cacheRoot.path().toUtf8());
    }
};

// Lets every job and request of a test end and deliver before the next test.
inline void settleSourceWork()
{
    sourceThreadPool()->waitForDone();
    QCoreApplication::processEvents();
}

} // namespace tessary::spatial::test
