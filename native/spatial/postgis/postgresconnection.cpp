/*
 * Opens a PostGIS database through GDAL for reading only, and prepares its layers so that their
 * attributes and coordinate system can be relied on. Opening starts one transaction, and the
 * column query, the SRID check and the attribute read all run inside it. The connection object
 * owns the dataset, the one open result layer and the map from column aliases back to real names.
 * Failures come back as strings that begin with a code, some followed by a colon and a message for
 * the user; an empty string means success.
 */
#include "spatial/postgis/postgresconnection.h"

#include "spatial/cache/sourceogr.h"
#include "spatial/core/postgresconnectionargs.h"

#include <QSet>
#include <QStringList>
#include <cpl_error.h>

namespace tessary::spatial {

namespace {

// Server type names whose values are read as they are. A column of another type, such as numeric
// or timestamptz, is cast to text by the server in readPostgresFields, so its value arrives in the
// server's own spelling.
const QSet<QString> &keptTypes()
{
    static const QSet<QString> types = { QStringLiteral("int2"), QStringLiteral("int4"), QStringLiteral("int8"),
        QStringLiteral("bool"), QStringLiteral("float4"), QStringLiteral("float8"), QStringLiteral("text"),
        QStringLiteral("varchar"), QStringLiteral("bpchar") };
    return types;
}

// Runs one statement on the connection's snapshot; the caller releases it.
OGRLayerH execute(GDALDatasetH dataset, const QString &sql)
{
    // Null when the statement fails. A layer that is returned has to be released on the same
    // dataset before that dataset is closed.
    return GDALDatasetExecuteSQL(dataset, sql.toUtf8().constData(), nullptr, nullptr);
}

QString text(OGRFeatureH feature, int index)
{
    return QString::fromUtf8(OGR_F_GetFieldAsString(feature, index));
}

} // namespace

QString quotePostgresLiteral(const QString &value)
{
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash put
    // before a quote would itself be doubled and the quote would end the literal. For example,
    // a\b'c becomes 'a\\b\'c'. The result suits a connection string value as it is, but in SQL it
    // needs the E prefix, which the queries below put before it.
    QString quoted = value;
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("'"), QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

QString quotePostgresIdentifier(const QString &name)
{
    // A double quote inside the name is doubled, so my"col becomes "my""col". Quoting also keeps
    // upper case letters, which the server would otherwise fold.
    QString quoted = name;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

PostgresConnection::PostgresConnection()
{
    // GDAL keeps its error handlers on a stack per thread, so the object has to be destroyed on
    // the thread that made it, in reverse order with other pushed handlers. Errors are still
    // recorded while silenced, which the CPLGetLastErrorType checks below depend on.
    CPLPushErrorHandler(CPLQuietErrorHandler);
}

PostgresConnection::~PostgresConnection()
{
    // The result layer belongs to the dataset and goes first. The handler is popped last, so that
    // messages from closing stay quiet too.
    if (m_result)
        GDALDatasetReleaseResultSet(m_dataset, m_result);
    if (m_dataset)
        GDALClose(m_dataset);
    CPLPopErrorHandler();
}

// The answer is never null: callers have to look at the error of the returned object before they
// use it.
std::unique_ptr<PostgresConnection> openPostgresSource(const QVariantMap &connection)
{
    ensureGdal();
    auto opened = std::make_unique<PostgresConnection>();
    opened->m_error = validatePostgresConnection(connection);
    if (!opened->m_error.isEmpty())
        return opened;
    if (!GDALGetDriverByName("PostgreSQL")) {
        opened->m_error = QStringLiteral("postgres_driver_unavailable:缺少 PostgreSQL 读取驱动或运行依赖");
        return opened;
    }
    // The password goes through its own open option: GDAL keeps the
    // connection string as the dataset's description and may print it.
    const QString target
        = QStringLiteral("PG:host=%1 port=%2 dbname=%3 user=%4 sslmode=%5 connect_timeout=10 "
                         "client_encoding=UTF8 application_name=Tessary "
                         "options='-c default_transaction_read_only=on'")
              .arg(quotePostgresLiteral(connection.value(QStringLiteral("host")).toString()))
              .arg(connection.value(QStringLiteral("port"), 5432).toInt())
              .arg(quotePostgresLiteral(connection.value(QStringLiteral("database")).toString()),
                  quotePostgresLiteral(connection.value(QStringLiteral("user")).toString()),
                  quotePostgresLiteral(
                      connection.value(QStringLiteral("sslmode"), postgresSslModes().constFirst()).toString()));
    // The prelude leaves its transaction open, so the SET LOCAL values hold until the closing
    // ROLLBACK and later statements read the same snapshot. The time zone and date styles fix how
    // values cast to text are spelled, whatever the server's defaults are.
    const QList<QByteArray> options = { QByteArrayLiteral("PRELUDE_STATEMENTS=BEGIN ISOLATION LEVEL REPEATABLE READ "
                                                          "READ ONLY; SET LOCAL TimeZone='UTC'; SET LOCAL "
                                                          "DateStyle='ISO,YMD'; SET LOCAL IntervalStyle='postgres'; "
                                                          "SET LOCAL statement_timeout='30s'; SET LOCAL "
                                                          "lock_timeout='5s'"),
        QByteArrayLiteral("CLOSING_STATEMENTS=ROLLBACK"), QByteArrayLiteral("LIST_ALL_TABLES=NO"),
        QByteArrayLiteral("PASSWORD=") + connection.value(QStringLiteral("password")).toString().toUtf8() };
    // These pointers refer to the bytes held by `options`, which therefore has to live until
    // GDALOpenEx returns. GDAL finds the end of the list by the null entry.
    std::vector<const char *> optionList;
    for (const QByteArray &option : options)
        optionList.push_back(option.constData());
    optionList.push_back(nullptr);
    const char *const drivers[] = { "PostgreSQL", nullptr };
    CPLErrorReset();
    opened->m_dataset = GDALOpenEx(
        target.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, optionList.data(), nullptr);
    // The last message may quote the server's words about the login.
    CPLErrorReset();
    if (!opened->m_dataset) {
        opened->m_error
            = QStringLiteral("postgres_connection_failed:连接失败，请检查主机、端口、数据库、账户、密码及 SSL 设置");
        return opened;
    }
    // The call fails where the PostGIS extension is absent or out of the account's reach, so it
    // serves as the test for both.
    OGRLayerH version = execute(opened->m_dataset, QStringLiteral("SELECT postgis_version()"));
    if (!version) {
        opened->m_error = QStringLiteral("postgres_postgis_required:数据库需要启用 PostGIS，且账户须具有读取权限");
        return opened;
    }
    GDALDatasetReleaseResultSet(opened->m_dataset, version);
    return opened;
}

OGRLayerH readPostgresFields(PostgresConnection &connection, OGRLayerH layer, QString &error)
{
    // Tables in public go by their bare name, others by schema.table: "roads" is public.roads and
    // "gis.roads" is roads in gis. A table in public that is itself called "gis.roads" gives the
    // same name, which is why more than one table can match.
    const QString name = QString::fromUtf8(OGR_L_GetName(layer));
    CPLErrorReset();
    OGRLayerH columns = execute(connection.m_dataset,
        QStringLiteral("SELECT a.attname,t.typname,n.nspname,c.relname FROM pg_catalog.pg_class c JOIN "
                       "pg_catalog.pg_namespace n ON n.oid=c.relnamespace JOIN pg_catalog.pg_attribute a ON "
                       "a.attrelid=c.oid JOIN pg_catalog.pg_type t ON t.oid=a.atttypid WHERE c.relkind IN "
                       "('r','v','m','f','p') AND a.attnum>0 AND NOT a.attisdropped AND (CASE WHEN "
                       "n.nspname='public' THEN c.relname ELSE n.nspname||'.'||c.relname END)=E")
            + quotePostgresLiteral(name) + QStringLiteral(" ORDER BY c.oid,a.attnum LIMIT 258"));
    if (!columns) {
        error = QStringLiteral("postgres_attribute_metadata_failed");
        return nullptr;
    }
    QSet<QString> geometryNames;
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    // Geometry columns keep their own names and types in the new select; only the other columns
    // get aliases.
    for (int i = 0; i < OGR_FD_GetGeomFieldCount(definition); ++i)
        geometryNames.insert(QString::fromUtf8(OGR_GFld_GetNameRef(OGR_FD_GetGeomFieldDefn(definition, i))));

    connection.m_aliases.clear();
    QStringList select;
    QString table;
    bool ambiguous = false;
    OGR_L_ResetReading(columns);
    while (OGRFeatureH row = OGR_L_GetNextFeature(columns)) {
        const QString column = text(row, 0);
        const QString type = text(row, 1);
        const QString rowTable = quotePostgresIdentifier(text(row, 2)) + u'.' + quotePostgresIdentifier(text(row, 3));
        OGR_F_Destroy(row);
        // Rows come ordered by table, so a second matching table shows as a change from the row
        // before.
        if (!table.isEmpty() && table != rowTable)
            ambiguous = true;
        table = rowTable;
        if (geometryNames.contains(column)) {
            select.append(quotePostgresIdentifier(column));
            continue;
        }
        // The number is the position in the select list, geometry included: id, geom, name give
        // aliases ending in 0 and 2, with geom in between. Underscores are added while the alias
        // equals a geometry column's name.
        QString alias = QStringLiteral("__tessary_attribute_%1").arg(select.size());
        while (geometryNames.contains(alias))
            alias += u'_';
        connection.m_aliases.insert(alias, column);
        select.append(quotePostgresIdentifier(column)
            + (keptTypes().contains(type) ? QString() : QStringLiteral("::text")) + QStringLiteral(" AS ")
            + quotePostgresIdentifier(alias));
    }
    // A null feature ends the loop both at the last row and on a read error; only the error state,
    // reset before the query, tells them apart. It is read before the release can change it.
    const bool failed = CPLGetLastErrorType() >= CE_Failure;
    GDALDatasetReleaseResultSet(connection.m_dataset, columns);
    if (failed || select.isEmpty() || ambiguous) {
        error = QStringLiteral("postgres_attribute_metadata_failed");
        return nullptr;
    }
    // 257 entries leave room for 256 attributes beside one geometry column. The query's LIMIT of
    // 258 fetches just one more, enough to notice a table that is too wide.
    if (select.size() > 257) {
        error = QStringLiteral("source_field_limit:256");
        return nullptr;
    }
    // Only one result is kept open, so a layer returned by an earlier call is invalid from here
    // on. The new one belongs to the connection, and callers must not release it.
    if (connection.m_result) {
        GDALDatasetReleaseResultSet(connection.m_dataset, connection.m_result);
        connection.m_result = nullptr;
    }
    connection.m_result = execute(
        connection.m_dataset, QStringLiteral("SELECT ") + select.join(u',') + QStringLiteral(" FROM ") + table);
    if (!connection.m_result) {
        error = QStringLiteral("postgres_attribute_read_failed");
        return nullptr;
    }
    return connection.m_result;
}

QString checkPostgresSrid(PostgresConnection &connection, OGRLayerH layer)
{
    GDALDatasetH dataset = connection.dataset();
    const QString name = QString::fromUtf8(OGR_L_GetName(layer));
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    const QString geometry = OGR_FD_GetGeomFieldCount(definition) > 0
        ? QString::fromUtf8(OGR_GFld_GetNameRef(OGR_FD_GetGeomFieldDefn(definition, 0)))
        : QString();
    // Only the first geometry column is checked. Two rows are enough to tell a unique match from
    // an ambiguous one.
    OGRLayerH declared = execute(dataset,
        QStringLiteral("SELECT f_table_schema, f_table_name, srid FROM (SELECT f_table_schema,f_table_name,"
                       "f_geometry_column AS geom_column,srid FROM geometry_columns UNION ALL SELECT "
                       "f_table_schema,f_table_name,f_geography_column,srid FROM geography_columns) c WHERE (CASE "
                       "WHEN f_table_schema='public' THEN f_table_name ELSE f_table_schema||'.'||f_table_name "
                       "END)=E")
            + quotePostgresLiteral(name) + QStringLiteral(" AND geom_column=E") + quotePostgresLiteral(geometry)
            + QStringLiteral(" LIMIT 2"));
    if (!declared)
        return QStringLiteral("postgres_crs_metadata_failed:无法读取几何列的坐标系约束");
    QList<QStringList> rows;
    OGR_L_ResetReading(declared);
    while (OGRFeatureH row = OGR_L_GetNextFeature(declared)) {
        rows.append({ text(row, 0), text(row, 1), text(row, 2) });
        OGR_F_Destroy(row);
    }
    GDALDatasetReleaseResultSet(dataset, declared);
    if (rows.size() != 1)
        return QStringLiteral("postgres_crs_metadata_failed:无法唯一确定空间表及几何列");
    // A positive registered SRID settles the matter. Otherwise the column does not name one, and
    // the records have to be examined.
    if (rows.first().at(2).toInt() >= 1)
        return {};

    const QString column = quotePostgresIdentifier(geometry);
    OGRLayerH sample = execute(dataset,
        QStringLiteral("SELECT ST_SRID(") + column + QStringLiteral("::geometry) FROM ")
            + quotePostgresIdentifier(rows.first().at(0)) + u'.' + quotePostgresIdentifier(rows.first().at(1))
            + QStringLiteral(" WHERE ") + column + QStringLiteral(" IS NOT NULL LIMIT 1"));
    if (!sample)
        return QStringLiteral("postgres_crs_metadata_failed:无法读取记录坐标系");
    // An empty table, or one with only null geometries, has no sample and ends as SRID 0, which is
    // refused below.
    OGRFeatureH first = OGR_L_GetNextFeature(sample);
    const int srid = first ? OGR_F_GetFieldAsInteger(first, 0) : 0;
    if (first)
        OGR_F_Destroy(first);
    GDALDatasetReleaseResultSet(dataset, sample);
    if (srid <= 0)
        return QStringLiteral("source_crs_required:几何列和记录均须有可识别的源坐标系");

    // A single record that passes this filter proves a mix: with 4326 sampled, one record in 3857
    // or with SRID 0 is enough. Null geometries compare as null and do not pass.
    const QByteArray filter
        = (QStringLiteral("ST_SRID(") + column + QStringLiteral("::geometry) <> ") + QString::number(srid)).toUtf8();
    if (OGR_L_SetAttributeFilter(layer, filter.constData()) != OGRERR_NONE) {
        OGR_L_SetAttributeFilter(layer, nullptr);
        return QStringLiteral("postgres_crs_validation_failed:无法验证记录坐标系");
    }
    CPLErrorReset();
    OGRFeatureH other = OGR_L_GetNextFeature(layer);
    const bool failed = CPLGetLastErrorType() >= CE_Failure;
    // From here on the pointer only tells whether a record was found; the feature itself is gone.
    if (other)
        OGR_F_Destroy(other);
    // The filter was set on the caller's own layer, so it is removed and reading is rewound;
    // otherwise later reads would miss the matching records.
    OGR_L_SetAttributeFilter(layer, nullptr);
    OGR_L_ResetReading(layer);
    if (failed)
        return QStringLiteral("postgres_crs_validation_failed:无法验证记录坐标系");
    if (other)
        return QStringLiteral("postgres_mixed_srid:同一几何列包含不同或未定义的 SRID，请先统一坐标系");
    return {};
}

QString PostgresConnection::checkLayer(OGRLayerH layer)
{
    return checkPostgresSrid(*this, layer);
}

OGRLayerH PostgresConnection::readableLayer(OGRLayerH layer, QString &error)
{
    return readPostgresFields(*this, layer, error);
}

} // namespace tessary::spatial
