#include "common/processconstants.h"
#include "spatial/commands/commandschemas.h"
#include "spatial/commands/domainschemas_p.h"
#include "spatial/commands/schemanode_p.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial::catalogschema {

QVariantMap labelSettingsSchema()
{
    // Each member is typed after its default value; numbers are doubles
    // except the whole-number anchor.
    const auto member = [](const QString &type, const QVariant &defaultValue) {
        return SchemaNode::ofType(type).defaultValue(defaultValue);
    };
    const auto flag = [&](bool value) { return member(u"boolean"_s, value); };
    const auto text = [&](const QString &value) { return member(u"string"_s, value); };
    const auto number = [&](double value) { return member(u"number"_s, value); };
    QVariantMap properties {
        { u"enabled"_s, flag(false) },
        { u"source"_s, text(u"field"_s) },
        { u"field"_s, text(reservedNameAttributeKey) },
        { u"font"_s, text(u"Microsoft YaHei"_s) },
        { u"size"_s, number(14.0) },
        { u"bold"_s, flag(false) },
        { u"italic"_s, flag(false) },
        { u"underline"_s, flag(false) },
        { u"strike"_s, flag(false) },
        { u"color"_s, text(u"#ffffff"_s) },
        { u"opacity"_s, number(100.0) },
        { u"outline"_s, flag(true) },
        { u"outlineColor"_s, text(u"#000000"_s) },
        { u"outlineOpacity"_s, number(100.0) },
        { u"outlineWidth"_s, number(2.0) },
        { u"position"_s, text(u"center"_s) },
        { u"direction"_s, text(u"horizontal"_s) },
        { u"rotation"_s, number(0.0) },
        { u"offsetX"_s, number(0.0) },
        { u"offsetY"_s, number(0.0) },
        { u"anchor"_s, member(u"number"_s, 4) },
        { u"scaleEnabled"_s, flag(false) },
        { u"scaleMin"_s, number(500.0) },
        { u"scaleMax"_s, number(50000.0) },
        { u"layout"_s, text(u"single"_s) },
        { u"regions"_s, SchemaNode::arrayOf(SchemaNode::string().maxLength(4000)).items(1, 32) },
    };
    return SchemaNode::object()
        .with(u"properties"_s, properties)
        .with(u"required"_s, properties.keys()) // every member, in ascending key order
        .with(u"additionalProperties"_s, false);
}

QVariantMap templateMappingSchema()
{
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

QVariantMap exportFormatSchema()
{
    // Attribute CSV and shapefile first, then every other conversion format in
    // its table's order, then the PostGIS restore script.
    QStringList ids { u"csv"_s, u"shp"_s };
    for (const QString &id : conversionFormatIds()) {
        if (!ids.contains(id))
            ids.append(id);
    }
    ids.append(u"sql"_s);
    return SchemaNode::oneOf(ids);
}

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

QVariantMap postgresArgumentSchema()
{
    const SchemaNode name = SchemaNode::string().maxLength(255);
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
                    SchemaNode::oneOf({ u"prefer"_s, u"require"_s, u"verify-ca"_s, u"verify-full"_s, u"disable"_s })
                        .defaultValue(u"prefer"_s) },
            })
        .with(u"required"_s, QStringList { u"host"_s, u"database"_s, u"user"_s })
        .with(u"additionalProperties"_s, false);
}

} // namespace tessary::spatial::catalogschema
