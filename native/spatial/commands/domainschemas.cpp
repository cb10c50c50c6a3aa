#include "common/processconstants.h"
#include "spatial/commands/commandschemas.h"
#include "spatial/commands/domainschemas_p.h"
#include "spatial/commands/schemanode_p.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial::catalogschema {

namespace {

// Where a symbol's picture comes from: a basic shape, an SVG or an image.
SchemaNode symbolSourceSchema()
{
    return SchemaNode::object()
        .with(u"required"_s, QStringList { u"kind"_s })
        .with(u"properties"_s,
            QVariantMap {
                { u"kind"_s, SchemaNode::oneOf({ u"basic"_s, u"svg"_s, u"image"_s }) },
                { u"shape"_s,
                    SchemaNode::oneOf({ u"circle"_s, u"square"_s, u"triangle"_s, u"diamond"_s, u"pin"_s, u"solid"_s,
                        u"dash"_s, u"casing"_s, u"hatch"_s, u"dots"_s, u"dot"_s, u"none"_s }) },
                { u"name"_s, SchemaNode::string().maxLength(255) },
                // Base64 of an image of at most 1 MiB.
                { u"data"_s, SchemaNode::string().maxLength(1398104) },
                { u"svg"_s, SchemaNode::string().maxLength(500000) },
            });
}

// The drawing parameters of a symbol (or of one of its layers).
SchemaNode symbolStyleSchema()
{
    const SchemaNode colour = SchemaNode::string().with(u"pattern"_s, u"^#[0-9a-fA-F]{6}$"_s);
    const SchemaNode percent = SchemaNode::number().range(0, 100).numericDefault(100);
    const SchemaNode offset = SchemaNode::number().range(-96, 96).numericDefault(0);
    return SchemaNode::object()
        .with(u"required"_s,
            QStringList { u"fill"_s, u"opacity"_s, u"rotation"_s, u"size"_s, u"spacing"_s, u"stroke"_s, u"width"_s })
        .with(u"properties"_s,
            QVariantMap {
                { u"fill"_s, colour },
                { u"stroke"_s, colour },
                { u"width"_s, SchemaNode::number().range(0, 20).numericDefault(1.5) },
                { u"size"_s, SchemaNode::number().range(4, 96).numericDefault(24) },
                { u"rotation"_s, SchemaNode::number().range(-180, 180).numericDefault(0) },
                { u"opacity"_s, percent },
                { u"spacing"_s, SchemaNode::number().range(8, 100).numericDefault(24) },
                { u"outlineStyle"_s, SchemaNode::oneOf({ u"solid"_s, u"dash"_s, u"dot"_s }) },
                { u"fillOpacity"_s, percent },
                { u"strokeOpacity"_s, percent },
                { u"offsetX"_s, offset },
                { u"offsetY"_s, offset },
            });
}

} // namespace

QStringList fieldTypeNames()
{
    return { u"String"_s, u"Integer64"_s, u"Double"_s, u"Date"_s, u"Boolean"_s };
}

QVariantMap symbolSchema()
{
    const SchemaNode symbolLayer = SchemaNode::object()
                                       .with(u"required"_s, QStringList { u"source"_s, u"style"_s, u"enabled"_s })
                                       .with(u"additionalProperties"_s, false)
                                       .with(u"properties"_s,
                                           QVariantMap {
                                               { u"source"_s, symbolSourceSchema() },
                                               { u"style"_s, symbolStyleSchema() },
                                               { u"enabled"_s, SchemaNode::boolean() },
                                           });
    return SchemaNode::object()
        .with(u"required"_s, QStringList { u"name"_s, u"groupId"_s, u"geometry"_s, u"tags"_s, u"source"_s, u"style"_s })
        .with(u"properties"_s,
            QVariantMap {
                { u"id"_s, SchemaNode::string().maxLength(128) },
                { u"name"_s, SchemaNode::string().maxLength(60) },
                { u"groupId"_s, SchemaNode::string().maxLength(128) },
                { u"geometry"_s, SchemaNode::oneOf({ u"point"_s, u"line"_s, u"polygon"_s }) },
                { u"tags"_s, SchemaNode::arrayOf(SchemaNode::string().maxLength(120)).maxItems(20) },
                { u"source"_s, symbolSourceSchema() },
                { u"style"_s, symbolStyleSchema() },
                { u"layers"_s, SchemaNode::arrayOf(symbolLayer).items(1, 16) },
            });
}

QVariantMap symbolPackSchema()
{
    const SchemaNode group = SchemaNode::object()
                                 .with(u"required"_s, QStringList { u"id"_s, u"name"_s })
                                 .with(u"properties"_s,
                                     QVariantMap {
                                         { u"id"_s, SchemaNode::string().maxLength(128) },
                                         { u"name"_s, SchemaNode::string().maxLength(30) },
                                     });
    return SchemaNode::object()
        .with(u"required"_s, QStringList { u"version"_s, u"groups"_s, u"symbols"_s })
        .with(u"properties"_s,
            QVariantMap {
                { u"version"_s, SchemaNode::integer().with(u"const"_s, 1) },
                { u"groups"_s, SchemaNode::arrayOf(group).maxItems(256) },
                { u"symbols"_s, SchemaNode::arrayOf(symbolSchema()).maxItems(2000) },
            });
}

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

QVariantMap fieldDefinitionsSchema()
{
    const QVariantMap field
        = SchemaNode::object()
              .with(u"required"_s, QStringList { u"name"_s, u"type"_s })
              .with(u"additionalProperties"_s, false)
              .with(u"properties"_s,
                  QVariantMap {
                      { u"name"_s, SchemaNode::string().maxLength(64) },
                      { u"label"_s, SchemaNode::string().maxLength(80) },
                      { u"type"_s, SchemaNode::oneOf(fieldTypeNames()) },
                      { u"length"_s, SchemaNode::integer().range(1, 65535) },
                      { u"precision"_s, SchemaNode::integer().range(0, 15) },
                      { u"unit"_s, SchemaNode::string().maxLength(16) },
                      { u"defaultValue"_s, SchemaNode::ofTypes({ u"string"_s, u"number"_s, u"boolean"_s, u"null"_s }) },
                  });
    return SchemaNode::arrayOf(field).maxItems(256);
}

QVariantMap fieldChangeListSchema()
{
    QVariantMap schema = fieldDefinitionsSchema();
    QVariantMap items = schema.value(u"items"_s).toMap();
    QVariantMap properties = items.value(u"properties"_s).toMap();
    properties.insert(u"oldName"_s, SchemaNode::string());
    items.insert(u"properties"_s, properties);
    schema.insert(u"items"_s, items);
    return schema;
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
