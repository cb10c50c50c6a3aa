/*
 * Builds the argument schemas as nested variant maps. Object builders describe their members with
 * SchemaNode and pass them to objectSchema, which closes the object against unknown keys; list
 * builders then wrap such an object in an array with length limits. Some rules that the nodes do
 * not express, such as the match between a value and its field, appear only in the description
 * text. styleSchema and drawingToolNames derive their content from the symbol schema and the
 * marker and shape lists, so they follow changes there.
 */
#include "spatial/commands/commandschemas.h"

#include "spatial/commands/domainschemas_p.h"
#include "spatial/commands/schemanode_p.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbolmodel.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial {

using namespace catalogschema;

namespace {

// Field values as the business tables and update items accept them.
SchemaNode scalarValueSchema()
{
    // JSON Schema counts whole numbers as "number", so integers pass although "integer" is not
    // listed.
    return SchemaNode::ofTypes({ u"string"_s, u"number"_s, u"boolean"_s, u"null"_s });
}

} // namespace

QVariantMap typeSchema(const QString &type)
{
    return SchemaNode::ofType(type);
}

QVariantMap objectSchema(const QVariantMap &properties, const QStringList &required)
{
    // With additionalProperties false, a misspelt argument name fails validation instead of going
    // unnoticed. Each name in required must also be a key of properties, since otherwise no object
    // could satisfy both rules.
    return SchemaNode::object()
        .with(u"properties"_s, properties)
        .with(u"required"_s, required)
        .with(u"additionalProperties"_s, false);
}

QVariantMap attributeValueSchema()
{
    return SchemaNode::ofTypes({ u"string"_s, u"number"_s, u"integer"_s, u"boolean"_s, u"null"_s })
        .describe(u"属性值；写入时按字段定义转换并校验。"_s);
}

QVariantMap attributeUpdatesSchema()
{
    // All three members are required although value may be null, so a null has to be sent
    // explicitly and cannot be expressed by leaving value out. The minimum length of 1 rules out
    // an empty id or key.
    const QVariantMap item
        = SchemaNode(
            objectSchema(
                {
                    { u"id"_s,
                        SchemaNode::string().minLength(1).describe(u"要素的真实内部 ID，不是显示行号或 cells.id。"_s) },
                    { u"key"_s,
                        SchemaNode::string().minLength(1).describe(
                            u"可编辑列键：attr:<字段名>。名称字段为 attr:KVR_NAME，id 为只读列。"_s) },
                    { u"value"_s, scalarValueSchema().describe(u"待写入的值；最终按字段定义进行类型和长度校验。"_s) },
                },
                { u"id"_s, u"key"_s, u"value"_s }))
              .describe(u"单个属性单元格更新。只能包含 id、key、value；id 使用查询结果 items[].id，key "
                        u"使用 name 或 attr:<字段名>。不要使用行号、字段序号、label 或其它字段。"_s);
    // The lower bound makes an empty batch invalid, just as the upper one does a batch of 100001.
    return SchemaNode::arrayOf(item).items(1, 100000).describe(
        u"最多 100000 个单元格更新；所有项先校验，任一项失败则整批不写入。大批量写入会显示处理进度。"_s);
}

QVariantMap tableFieldsSchema()
{
    // length and defaultValue may be left out. The range of length applies whatever the type is,
    // because the schema does not tie one to the other.
    const QVariantMap field = objectSchema(
        {
            { u"name"_s, SchemaNode::string() },
            { u"label"_s, SchemaNode::string() },
            { u"type"_s, SchemaNode::oneOf(fieldTypeNames()) },
            { u"length"_s, SchemaNode::integer().range(1, 65535) },
            { u"defaultValue"_s, scalarValueSchema() },
        },
        { u"name"_s, u"label"_s, u"type"_s });
    return SchemaNode::arrayOf(field).items(1, 256);
}

QVariantMap curveOptionsSchema()
{
    // The array limits fit the usual B-spline rule, knots = control points + degree + 1, with one
    // weight per control point: 2 + 1 + 1 = 4 at the low end and 128 + 5 + 1 = 134 at the high
    // end. Each array is bounded separately, so a payload can pass here with counts that do not
    // fit each other.
    return objectSchema(
        {
            { u"degree"_s, SchemaNode::integer().range(1, 5) },
            { u"weights"_s, SchemaNode::arrayOf(SchemaNode::number().range(0.001, 1000)).items(2, 128) },
            { u"knots"_s, SchemaNode::arrayOf(SchemaNode::number().range(0, 1)).items(4, 134) },
        },
        {});
}

QVariantMap excelMappingSchema()
{
    // One node serves all four column members, so changing this range changes it for each of them.
    const SchemaNode column = SchemaNode::integer().range(-1, 255);
    return objectSchema(
        {
            { u"sheet"_s, SchemaNode::string() },
            { u"name"_s, SchemaNode::string() },
            { u"mode"_s, SchemaNode::oneOf({ u"separate"_s, u"combined"_s }) },
            { u"xColumn"_s, column },
            { u"yColumn"_s, column },
            { u"coordinateColumn"_s, column },
            { u"nameColumn"_s, column },
            { u"delimiter"_s, SchemaNode::string() },
            { u"order"_s, SchemaNode::oneOf({ u"xy"_s, u"yx"_s }) },
            { u"crs"_s, SchemaNode::string() },
            { u"autoSwap"_s, SchemaNode::boolean() },
        },
        {});
}

QVariantMap shapeCoordinatesSchema()
{
    // The element form differs by tool (pairs, or one bare pair in a batch), so
    // only the description states it.
    return SchemaNode::array().describe(
        u"WGS84 经纬度 [[经度,纬度],...]。形状在 EPSG:3857 平面构造并保存为普通面：square/rectangle/ellipse "
        u"使用两个对角点（ellipse 为外接矩形）；rectangle-3point 使用底边起点、底边终点、高度方向点；"
        u"regular-polygon/circle 使用中心和边界顶点；sector "
        u"使用圆心、圆弧起点、结束方向点。曲边按每周 256 段离散。其他工具使用原有顶点/控制点；point/text、pin-blue/"
        u"pin-red、droplet-blue/droplet-red 使用单点；批量时也可传 [经度,纬度]。"_s);
}

QVariantMap randomGeneratorSchema()
{
    // Only type is required, and the other members are not tied to it: a "date" generator that
    // carries min and max still fits this schema, and so does one whose min exceeds its max.
    return SchemaNode(objectSchema(
                          {
                              { u"type"_s,
                                  SchemaNode::oneOf({ u"integer"_s, u"double"_s, u"boolean"_s, u"string"_s, u"date"_s })
                                      .describe(u"integer、double、boolean、string 或 date。"_s) },
                              { u"min"_s, SchemaNode::number().describe(u"integer/double 的下界。"_s) },
                              { u"max"_s, SchemaNode::number().describe(u"integer/double 的上界。"_s) },
                              { u"decimals"_s, SchemaNode::integer().range(0, 15) },
                              { u"length"_s, SchemaNode::integer().range(1, 200) },
                              { u"prefix"_s, SchemaNode::string().maxLength(120) },
                              { u"from"_s, SchemaNode::string().describe(u"date 的 ISO 起始日期。"_s) },
                              { u"to"_s, SchemaNode::string().describe(u"date 的 ISO 结束日期。"_s) },
                              { u"seed"_s, SchemaNode::integer().minimum(0) },
                          },
                          { u"type"_s }))
        .describe(u"受约束的随机值生成器。type 必须与目标字段类型匹配。"_s);
}

QVariantMap shapeOptionsSchema()
{
    // The defaults are named only in the descriptions, so an omitted member stays absent from the
    // payload and the reader of the options has to supply it.
    return objectSchema(
        {
            { u"sides"_s, SchemaNode::integer().range(3, 128).describe(u"仅正多边形使用，默认 6 条边"_s) },
            { u"clockwise"_s, SchemaNode::boolean().describe(u"仅扇形使用，默认顺时针，可绘制大于 180 度的扇形"_s) },
        },
        {});
}

QVariantMap sourceLayersSchema()
{
    // name may be omitted but not empty, while nameField may be either. The list needs at least
    // one layer and has no upper limit.
    const QVariantMap layer = objectSchema(
        {
            { u"layer"_s, SchemaNode::string().minLength(1) },
            { u"name"_s, SchemaNode::string().lengths(1, 120) },
            { u"nameField"_s, SchemaNode::string().maxLength(256) },
        },
        { u"layer"_s });
    return SchemaNode::arrayOf(layer).minItems(1);
}

QVariantMap styleSchema()
{
    // Works on a copy of the style node inside the symbol schema, so a style member added there
    // becomes patchable without an edit here. A missing key on the way would give an empty map,
    // not an error, and the result would then accept no members at all.
    QVariantMap style = symbolSchema().value(u"properties"_s).toMap().value(u"style"_s).toMap();
    // Replaces any required list the full style carries; otherwise a patch that sets a single
    // member could be rejected for the ones it leaves out.
    style.insert(u"required"_s, QStringList());
    style.insert(u"additionalProperties"_s, false);
    return style;
}

QStringList drawingToolNames()
{
    // Basic tools, then the built-in point markers, then the area shapes.
    QStringList tools { u"point"_s, u"text"_s, u"line"_s, u"curve"_s, u"polygon"_s, u"corner-line"_s, u"bezier"_s,
        u"nurbs"_s };
    // Only the basic names are spelled out above. Markers and area shapes come from their own
    // lists, so their order and number here follow those lists.
    tools.append(builtinMarkerIds());
    tools.append(areaShapeTools());
    return tools;
}

// The ids are written out by hand, not read from the format table, so a format added, removed or
// moved there has to be changed here too.
QStringList conversionFormatIds()
{
    // The rows of the vector conversion format table, in its order.
    return { u"gpkg"_s, u"shp"_s, u"geojson"_s, u"kml"_s, u"kmz"_s, u"dxf"_s, u"csv"_s, u"fgb"_s };
}

} // namespace tessary::spatial
