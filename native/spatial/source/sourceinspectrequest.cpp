/*
 * Turns the argument map of an inspect command into a checked value, then uses that value to read
 * a source. Checking goes first and stops at the first refusal, whose code is returned; an empty
 * text means the request is complete. The kind of source is settled from the "postgres" argument
 * or the file suffix, and the later encoding and paging rules depend on it. The run step repeats
 * none of these checks and picks between two readers by wantsCatalog().
 */
#include "spatial/source/sourceinspectrequest.h"

#include "spatial/cache/sourcecatalogreaders.h"
#include "spatial/core/postgresconnectionargs.h"
#include "spatial/postgis/postgresconnection.h"
#include "spatial/source/sourceargumentchecks.h"
#include "spatial/source/sourcelocalpath.h"
#include "spatial/sqldump/sqlsource.h"

#include <QFileInfo>
#include <QMetaType>

namespace tessary::spatial {

namespace {

constexpr double maxPageNumber = 2147483647.0;

} // namespace

QString readSourceInspectRequest(const QVariantMap &arguments, SourceInspectRequest &request)
{
    // Clears whatever a reused object held. After a refusal the fields read so far stay filled, so
    // the request counts only when the returned text is empty.
    request = SourceInspectRequest();
    const bool hasPostgres = arguments.contains(QStringLiteral("postgres"));
    if (hasPostgres) {
        if (arguments.contains(QStringLiteral("path"))
            || arguments.value(QStringLiteral("postgres")).typeId() != QMetaType::QVariantMap)
            return QStringLiteral("invalid_postgres_source:postgres 与 path 不可同时提供");
        request.postgres = arguments.value(QStringLiteral("postgres")).toMap();
        if (const QString invalid = validatePostgresConnection(request.postgres); !invalid.isEmpty())
            return invalid;
        request.path = postgresDisplayUrl(request.postgres);
    } else {
        request.path = localFilePath(arguments.value(QStringLiteral("path")).toString());
        if (request.path.isEmpty())
            return QStringLiteral("local_file_required");
    }

    for (const char *key : { "offset", "limit" }) {
        const QString name = QLatin1String(key);
        if (arguments.contains(name) && !isWholeNumberArgument(arguments.value(name), 0, maxPageNumber))
            return QStringLiteral("invalid_source_page");
    }
    const qint64 offset = arguments.value(QStringLiteral("offset"), 0).toLongLong();
    const qint64 limit = arguments.value(QStringLiteral("limit"), 100).toLongLong();
    // The loop lets a limit of 0 through, so the 1 to 100 range is enforced here: 0 and 101 are
    // refused, 1 and 100 pass. The bounds also keep the two int conversions below from
    // overflowing.
    if (offset > qint64(maxPageNumber) || limit < 1 || limit > 100)
        return QStringLiteral("invalid_source_page");
    request.offset = int(offset);
    request.limit = int(limit);

    request.search = arguments.value(QStringLiteral("search")).toString().trimmed();
    request.layer = arguments.value(QStringLiteral("layer")).toString();
    if (request.search.size() > 120 || request.layer.size() > 256)
        return QStringLiteral("invalid_source_inspect");

    // A database leaves all three flags false; wantsCatalog() recognises it by its non-empty
    // settings instead.
    if (!hasPostgres) {
        const QString suffix = QFileInfo(request.path).suffix().toLower();
        request.geodatabase = suffix == QLatin1String("gdb");
        request.drawing = suffix == QLatin1String("dwg");
        request.sqlDump = suffix == QLatin1String("sql");
    }

    request.encoding = arguments.value(QStringLiteral("encoding")).toString();
    if (!request.encoding.isEmpty() && !isSourceEncoding(request.encoding))
        return QStringLiteral("invalid_source_encoding");
    if (request.geodatabase && !request.encoding.isEmpty())
        return QStringLiteral("gdb_uses_utf8");
    if (request.sqlDump && !request.encoding.isEmpty() && request.encoding != QLatin1String("UTF-8"))
        return QStringLiteral("sql_uses_utf8");
    if (hasPostgres && !request.encoding.isEmpty())
        return QStringLiteral("postgres_uses_utf8");
    if (request.drawing && !request.encoding.isEmpty())
        return QStringLiteral("dwg_uses_embedded_encoding:DWG 编码由文件声明，不接受覆盖");
    // A plain file has no pages: roads.shp with offset 10 is refused, while limit 50 passes and is
    // then not handed to the summary reader.
    if (!request.wantsCatalog() && (!request.search.isEmpty() || !request.layer.isEmpty() || request.offset != 0))
        return QStringLiteral("source_catalog_requires_gdb");
    return {};
}

QVariantMap runSourceInspect(const SourceInspectRequest &request, const std::shared_ptr<SourceTaskControl> &control)
{
    if (!request.wantsCatalog())
        return inspectSourceFile(request.path, request.encoding, control);
    const QVariantMap answer = inspectSourceCatalog(request.path, request.offset, request.limit, control,
        request.search, request.layer, request.postgres,
        [](const QVariantMap &settings) -> std::unique_ptr<MultiLayerDataset> { return openPostgresSource(settings); },
        [](const QString &path, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control)
            -> std::unique_ptr<MultiLayerDataset> { return openSqlSource(path, cacheRoot, control); });
    // The whole answer, error text included, goes through the concealment before it leaves the
    // worker.
    return concealPostgresPassword(QVariant(answer), request.postgres).toMap();
}

} // namespace tessary::spatial
