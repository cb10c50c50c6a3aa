/*
 * Writes the outcome of a finished load into its job map and composes the closing message. Totals
 * are summed over all sources, while raster, drawing and workbook details are taken from the first
 * source. The message starts from one text chosen by error, workbook, raster or vector, and later
 * steps append to it in a fixed order. Appended notes belong to successful loads; a failure keeps
 * just its error text. Database and dump tables are tallied apart, because one table can stand
 * behind several sources.
 */
#include "spatial/source/sourceloadsummary.h"

#include "spatial/cache/sourceloader.h"
#include "spatial/core/spatialsource.h"

#include <QSet>
#include <QStringList>

namespace tessary::spatial {

namespace {

// The warnings of the database and dump tables behind the sources; each
// table is counted once. Answers whether any table was counted.
bool collectTableWarnings(const SourceLoadResult &result, qint64 &inputFeatures, QStringList &warnings)
{
    // Keyed by table name. If "roads" yields a point and a line source, each with an input count
    // of 500, the total grows by 500 and not 1000, and its warnings appear once.
    QSet<QString> counted;
    bool truncated = false;
    for (const auto &source : result.sources) {
        const QVariantMap &info = source->importInfo;
        const QString format = info.value(QStringLiteral("format")).toString();
        if (format != QLatin1String("postgresql") && format != QLatin1String("sql"))
            continue;
        // Taken before the duplicate test, so a truncation mark on a later source of the same
        // table still counts.
        truncated = truncated || info.value(QStringLiteral("truncated")).toBool();
        const QString table = info.value(QStringLiteral("sourceLayer")).toString();
        if (counted.contains(table))
            continue;
        counted.insert(table);
        inputFeatures += info.value(QStringLiteral("inputFeatureCount")).toLongLong();
        if (const qint64 curves = info.value(QStringLiteral("curveRows")).toLongLong(); curves > 0)
            warnings.append(QStringLiteral("%1：%2 条曲线记录已按 1° 步长转为折线/多边形").arg(table).arg(curves));
        if (const qint64 dimensions = info.value(QStringLiteral("dimensionRows")).toLongLong(); dimensions > 0)
            warnings.append(QStringLiteral("%1：%2 条 Z/M 记录仅导入二维 XY").arg(table).arg(dimensions));
        if (info.value(QStringLiteral("collectionRows")).toLongLong() > 0)
            warnings.append(QStringLiteral("%1：几何集合按点线面拆层，各层保留原记录属性").arg(table));
    }
    // One notice for the whole result, placed ahead of the table warnings.
    if (truncated)
        warnings.prepend(QStringLiteral("SQL 转储不完整：缺少 pg_dump 的结束标记，文件可能被截断，数据可能缺失"));
    // True even without warnings, so the caller still records the input count.
    return !counted.isEmpty();
}

} // namespace

void applySourceLoadEnd(QVariantMap &job, const SourceLoadResult &result, const QString &error, int lastProgress)
{
    const bool raster = job.value(QStringLiteral("raster")).toBool();
    const bool workbook = job.value(QStringLiteral("excel")).toBool();
    qint64 features = 0;
    qint64 vertices = 0;
    qint64 bytes = 0;
    bool approximate = false;
    for (const auto &source : result.sources) {
        features += source->count;
        vertices += source->vertices;
        bytes += source->bytes;
        approximate = approximate || source->approximate;
    }
    // Null when nothing was loaded, hence the tests of first below.
    const SpatialSource *first = result.sources.isEmpty() ? nullptr : result.sources.first().get();

    job.insert(QStringLiteral("busy"), false);
    job.insert(QStringLiteral("error"), error);
    job.insert(QStringLiteral("featureCount"), features);
    job.insert(QStringLiteral("vertexCount"), vertices);
    job.insert(QStringLiteral("databaseBytes"), bytes);
    if (raster && first) {
        // Replaces the summed bytes written above, so this must stay after that insert.
        job.insert(QStringLiteral("databaseBytes"), qint64(0));
        job.insert(QStringLiteral("rasterMetadata"), first->raster);
    }
    job.insert(QStringLiteral("approximate"), approximate);
    // Stays empty unless the first source is a drawing; the DWG notes at the end use that as their
    // condition.
    QVariantMap dwgInfo;
    if (first && first->importInfo.value(QStringLiteral("format")).toString() == QLatin1String("dwg")) {
        dwgInfo = first->importInfo;
        job.insert(QStringLiteral("dwgInfo"), dwgInfo);
    }
    QVariantMap excelResult;
    if (workbook && first) {
        excelResult = first->importInfo;
        job.insert(QStringLiteral("excelResult"), excelResult);
    }
    job.insert(QStringLiteral("milliseconds"), result.milliseconds);
    job.insert(QStringLiteral("cacheHit"), result.cacheHit);
    // A failed or cancelled load keeps the last progress shown instead of jumping to 100.
    job.insert(QStringLiteral("progress"), error.isEmpty() ? 100 : lastProgress);

    QString message;
    // The code "canceled" gets its own text; any other error is appended to the failure prefix as
    // it is.
    if (!error.isEmpty()) {
        message
            = error == QLatin1String("canceled") ? QStringLiteral("加载已取消") : QStringLiteral("加载失败：") + error;
    } else if (workbook) {
        message = QStringLiteral("Excel 已导入 %1 个点，跳过 %2 条异常，纠正 %3 条颠倒坐标")
                      .arg(features)
                      .arg(excelResult.value(QStringLiteral("skipped")).toLongLong())
                      .arg(excelResult.value(QStringLiteral("corrected")).toLongLong());
        // Formula cells whose results are errors, imported empty.
        for (const QString &warning : excelResult.value(QStringLiteral("warnings")).toStringList())
            message += QStringLiteral(" · ") + warning;
    } else if (raster) {
        message = QStringLiteral("影像已加载 · %1 ms").arg(result.milliseconds);
    } else {
        // The last marker becomes empty text when the cache was not used.
        message = QStringLiteral("已加载 %1 个要素 · %2 个图层 · %3 ms%4")
                      .arg(features)
                      .arg(result.sources.size())
                      .arg(result.milliseconds)
                      .arg(result.cacheHit ? QStringLiteral(" · 使用缓存") : QString());
    }
    if (error.isEmpty() && approximate)
        message += QStringLiteral(" · ≈ 近似基准转换");
    // The count comes from skippedLayers and the names from skippedLayerErrors, so both lists have
    // to describe the same layers for the message to agree.
    if (error.isEmpty() && !result.skippedLayers.isEmpty()) {
        QStringList names;
        for (const QVariant &skipped : result.skippedLayerErrors)
            names.append(skipped.toMap().value(QStringLiteral("layer")).toString());
        job.insert(QStringLiteral("skippedLayers"), result.skippedLayers);
        job.insert(QStringLiteral("skippedLayerErrors"), result.skippedLayerErrors);
        message += QStringLiteral(" · 未能加载 %1 个图层（%2），其余图层已加载")
                       .arg(result.skippedLayers.size())
                       .arg(names.join(QStringLiteral("、")));
    }

    qint64 inputFeatures = 0;
    QStringList warnings;
    // After a failure the input count and warnings can still be stored in the map, but the message
    // stays the error.
    if (collectTableWarnings(result, inputFeatures, warnings)) {
        job.insert(QStringLiteral("inputFeatureCount"), inputFeatures);
        job.insert(QStringLiteral("warnings"), warnings);
        if (error.isEmpty() && !warnings.isEmpty())
            message += QStringLiteral(" · ") + warnings.join(QStringLiteral("；"));
    }

    if (error.isEmpty() && !dwgInfo.isEmpty()) {
        const qint64 readerWarnings = dwgInfo.value(QStringLiteral("readerWarnings")).toLongLong();
        const qint64 unsupported = dwgInfo.value(QStringLiteral("unsupportedGeometry")).toLongLong();
        if (readerWarnings > 0 || unsupported > 0) {
            message += QStringLiteral(" · DWG 读取诊断 %1 条，跳过 %2 个无可用几何对象；仅加载可读的二维实体")
                           .arg(readerWarnings)
                           .arg(unsupported);
        }
        // Independent of the two counts above: a drawing read without diagnostics still gets this
        // note.
        if (dwgInfo.value(QStringLiteral("legacyFallback")).toBool())
            message += QStringLiteral(" · R2000 兼容读取，纸空间过滤不可保证");
    }
    // Inserted last, once every note has been appended.
    job.insert(QStringLiteral("message"), message);
}

} // namespace tessary::spatial
