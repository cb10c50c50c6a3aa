#include "spatial/export/postgisscript.h"

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/exportstaging.h"

#include <QFile>
#include <QStringList>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr qint64 kChunkBytes = 1048576;

[[noreturn]] void failWrite()
{
    throw std::runtime_error("export_write_failed");
}

} // namespace

QByteArray postgisScriptHeader()
{
    return QByteArrayLiteral("-- Tessary PostgreSQL / PostGIS spatial layer export\n"
                             "-- Existing tables are never dropped. Restore into a new database.\n"
                             "SET client_encoding = 'UTF8';\n"
                             "CREATE EXTENSION IF NOT EXISTS postgis;\n");
}

void publishPostgisScript(
    const QString &bodyPath, const QString &scriptPath, const QString &destination, SourceTaskControl &control)
{
    {
        QFile body(bodyPath);
        QFile script(scriptPath);
        if (!body.open(QIODevice::ReadOnly) || !script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            failWrite();
        const QByteArray header = postgisScriptHeader();
        if (script.write(header) != header.size())
            failWrite();
        while (!body.atEnd()) {
            throwIfExportCanceled(control);
            const QByteArray chunk = body.read(kChunkBytes);
            if (chunk.isEmpty() || script.write(chunk) != chunk.size())
                failWrite();
        }
        if (body.error() != QFileDevice::NoError || !script.flush())
            failWrite();
        script.close();
        if (script.error() != QFileDevice::NoError)
            failWrite();
    }
    throwIfExportCanceled(control);
    // From here on the owner refuses to cancel, so the script is published
    // whole; an owner that claimed the job first wins.
    if (!control.claimPublish())
        throw std::runtime_error("canceled");
    // QFile::rename never replaces an existing file, so a destination that
    // appeared while the rows were written is kept.
    if (!QFile::rename(scriptPath, destination))
        throw std::runtime_error("export_publish_failed");
}

QVariantMap postgisScriptResult(qint64 count, const QString &destination, const QString &tableName, int srid,
    const QVariantList &fieldNames, bool approximate)
{
    QStringList warnings;
    if (approximate)
        warnings.append(QStringLiteral("采用近似基准转换，精度未经当地控制点验证"));
    const QString tail = warnings.isEmpty() ? QString() : u'\n' + warnings.join(u'；') + u'。';
    return { { QStringLiteral("ok"), true }, { QStringLiteral("count"), count },
        { QStringLiteral("destination"), destination }, { QStringLiteral("files"), QStringList { destination } },
        { QStringLiteral("tableName"), tableName }, { QStringLiteral("schema"), QStringLiteral("public") },
        { QStringLiteral("geometryColumn"), QStringLiteral("geom") },
        { QStringLiteral("fidColumn"), QStringLiteral("__tessary_fid") },
        { QStringLiteral("targetCrs"), QStringLiteral("EPSG:%1").arg(srid) },
        { QStringLiteral("fieldNames"), fieldNames }, { QStringLiteral("approximate"), approximate },
        { QStringLiteral("warnings"), warnings },
        { QStringLiteral("message"),
            QStringLiteral("SQL 导出完成：%1 个要素。目标表：public.%2。%3").arg(count).arg(tableName, tail) } };
}

} // namespace tessary::spatial
