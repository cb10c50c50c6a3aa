/*
 * Builds the argument schemas for template mappings, PostgreSQL connections, export formats and
 * attribute queries as plain QVariantMap values. Each function chains SchemaNode calls, which
 * return modified copies, so a partly built node can be reused for several properties. The
 * functions share no state and can be called in any order. The first two live in catalogschema;
 * the other two sit directly in the spatial namespace.
 */
#include "spatial/commands/commandschemas.h"
#include "spatial/commands/domainschemas_p.h"
#include "spatial/commands/schemanode_p.h"
#include "spatial/core/postgresconnectionargs.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial::catalogschema {

QVariantMap templateMappingSchema()
{
    // source is optional because only the "source" mode has a field to read; "default" and "null"
    // do without one.
    const QVariantMap mapping = SchemaNode::object()
                                    .with(u"additionalProperties"_s, false)
                                    .with(u"required"_s, QStringList { u"target"_s, u"mode"_s })
                                    .with(u"properties"_s,
                                        QVariantMap {
                                            { u"target"_s, SchemaNode::string() },
                                            { u"source"_s, SchemaNode::string() },
                                            { u"mode"_s, SchemaNode::oneOf({ u"source"_s, u"default"_s, u"null"_s }) },
                                        });
    return SchemaNode::arrayOf(mapping).maxItems(256);
}

// host, database and user must be given. Port, password and sslmode may be left out.
QVariantMap postgresArgumentSchema()
{
    const SchemaNode name = SchemaNode::string().maxLength(255);
    // Listing the default from the same postgresSslModes() call as the enum keeps it a permitted
    // value. That list must not be empty, since constFirst() has no element to return then.
    return SchemaNode::object()
        .describe(u"PostgreSQL/PostGIS 只读连接；与 path 互斥；密码仅供当前任务，不保存到工程"_s)
        .with(u"properties"_s,
            QVariantMap {
                { u"host"_s, name },
                { u"database"_s, name },
                { u"user"_s, name },
                // Never reported back, never stored with the project.
                { u"password"_s, SchemaNode::string().maxLength(4096).with(u"writeOnly"_s, true) },
                { u"port"_s, SchemaNode::integer().range(1, 65535).defaultValue(5432) },
                { u"sslmode"_s,
                    SchemaNode::oneOf(postgresSslModes()).defaultValue(postgresSslModes().constFirst()) },
            })
        .with(u"required"_s, QStringList { u"host"_s, u"database"_s, u"user"_s })
        .with(u"additionalProperties"_s, false);
}

} // namespace tessary::spatial::catalogschema

namespace tessary::spatial {

QVariantMap exportFormatSchema()
{
    // Attribute CSV and shapefile first, then every other conversion format in
    // its table's order, then the PostGIS restore script.
    QStringList ids { u"csv"_s, u"shp"_s };
    // The contains() test keeps csv and shp from appearing twice: a table of gpkg, shp, kml gives
    // csv, shp, gpkg, kml, sql.
    for (const QString &id : conversionFormatIds()) {
        if (!ids.contains(id))
            ids.append(id);
    }
    ids.append(u"sql"_s);
    return SchemaNode::oneOf(ids);
}

// Nothing is required, so an empty object is a valid query, while a misspelled key is rejected.
// value takes any JSON scalar or null, but no array or object.
QVariantMap attributeQuerySchema()
{
    const SchemaNode text = SchemaNode::string();
    const SchemaNode flag = SchemaNode::boolean();
    return SchemaNode::object()
        .with(u"additionalProperties"_s, false)
        .with(u"properties"_s,
            QVariantMap {
                { u"field"_s, text },
                { u"search"_s, text },
                { u"sortField"_s, text },
                { u"expression"_s, text },
                { u"descending"_s, flag },
                { u"selectedOnly"_s, flag },
                { u"ignoreFieldCase"_s, flag },
                { u"operator"_s,
                    SchemaNode::oneOf(
                        { u"contains"_s, u"equals"_s, u"notEquals"_s, u"greater"_s, u"less"_s, u"empty"_s }) },
                { u"value"_s, SchemaNode::ofTypes({ u"string"_s, u"number"_s, u"boolean"_s, u"null"_s }) },
            });
}

} // namespace tessary::spatial
