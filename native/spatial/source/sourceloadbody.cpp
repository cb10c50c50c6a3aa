/*
 * Carries out one load job by sending the request to the preparation that fits its kind. Workbooks
 * and rasters return from the switch; the remaining kinds go on to the layer loader or the
 * single-file loader, chosen by isMultiLayer(). The layer loader gets two callbacks, one opening a
 * database from its settings and one opening a file by its suffix. Renaming and password
 * concealment come last, since they work on the finished result.
 */
#include "spatial/source/sourceloadbody.h"

#include "spatial/core/spatialsource.h"
#include "spatial/dwg/dwgdrawing.h"
#include "spatial/excel/excelimport.h"
#include "spatial/postgis/postgresconnection.h"
#include "spatial/raster/rasterpreparation.h"
#include "spatial/core/postgresconnectionargs.h"
#include "spatial/source/sourceloadrequest.h"
#include "spatial/sqldump/sqlsource.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace tessary::spatial {

namespace {

void renameSources(SourceLoadResult &result, const QString &path, const QString &importName)
{
    // The loader names a file's sources after its complete base name and may
    // add the kind word; the import name replaces the base name only.
    const qsizetype baseLength = QFileInfo(path).completeBaseName().size();
    for (auto &source : result.sources) {
        // Works on a copy, so another holder of the old source keeps seeing its old name. With
        // roads.shp the base length is 5, and a source "roads line" imported as "Streets" becomes
        // "Streets line".
        auto renamed = std::make_shared<SpatialSource>(*source);
        renamed->name = importName + source->name.mid(baseLength);
        source = std::move(renamed);
    }
}

} // namespace

std::unique_ptr<MultiLayerDataset> openMultiLayerFile(
    const QString &path, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("dwg"))
        return loadDwgSource(path, cacheRoot, control);
    if (suffix == QLatin1String("sql"))
        return openSqlSource(path, cacheRoot, control);
    return nullptr;
}

SourceLoadResult runSourceLoad(
    const SourceLoadRequest &request, const QString &cacheDirectory, const std::shared_ptr<SourceTaskControl> &control)
{
    SourceLoadResult result;
    switch (request.kind) {
    case SourceLoadKind::Workbook:
        return prepareExcel(request.path, request.excel, request.fingerprint, cacheDirectory, control);
    case SourceLoadKind::Raster: {
        QElapsedTimer timer;
        timer.start();
        try {
            auto source = prepareRasterSource(request.path, cacheDirectory, control, request.allowApproximate);
            // Read before the move on the next line, which leaves source empty.
            result.cacheHit = source->raster.value(QStringLiteral("cacheHit")).toBool();
            result.sources.append(std::move(source));
        } catch (const std::exception &failure) {
            result.fail(failure, control.get());
        }
        // Set after the catch, so a failed preparation reports its duration too.
        result.milliseconds = timer.elapsed();
        return result;
    }
    default:
        break;
    }

    if (request.isMultiLayer()) {
        result = loadSourceLayers(request.path, request.layers, request.crs, cacheDirectory, control,
            request.allowApproximate, request.postgres,
            [](const QVariantMap &settings) -> std::unique_ptr<MultiLayerDataset> {
                return openPostgresSource(settings);
            },
            openMultiLayerFile);
    } else {
        result = loadSource(request.path, request.encoding, request.crs, cacheDirectory, control,
            request.allowApproximate, QString(), 0, 100, request.nameField);
        if (result.error.isEmpty() && !request.name.isEmpty())
            renameSources(result, request.path, request.name);
    }

    // Covers failure and success alike: the error text and each source's import info pass through
    // the concealment. File loads have empty settings and skip it.
    if (!request.postgres.isEmpty()) {
        result.error = concealPostgresPassword(result.error, request.postgres);
        for (auto &source : result.sources)
            source->importInfo = concealPostgresPassword(QVariant(source->importInfo), request.postgres).toMap();
    }
    return result;
}

} // namespace tessary::spatial
