/*
 * Builds the table entries that describe editing commands for attributes, layer structure and
 * feature geometry; no command is carried out here. Each entry joins a name, a description for the
 * caller, a property schema, the list of required properties and a version.
 * appendAttributeGeometryCommands fills the caller's table through four group functions, which
 * share one list of layer types and a set of schema builders. A property that is absent from the
 * required list may be left out by the caller, so both lists together form a command's contract.
 */
#include "spatial/commands/commanddefinitions_p.h"
#include "spatial/commands/commandschemas.h"
#include "spatial/commands/domainschemas_p.h"
#include "spatial/commands/schemanode_p.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/fieldschema.h"
#include "spatial/symbols/symbolmodel.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

using S = SchemaNode;
using namespace catalogschema;

// One list serves both spatial.layer.create and spatial.layer.update, so a type added here enters
// both schemas at once.
QStringList layerGeometryTypes()
{
    return { u"point"_s, u"line"_s, u"polygon"_s };
}

// The commands that write values find their features in different ways: by the layer's current
// selection, by taking the whole layer, or by what the arguments name, such as a row range, an
// expression or feature ids. Keep each description exact about this, because it is what tells the
// caller which records will change.
void appendAttributeCommands(QList<CommandDefinition> &table)
{
    // options takes the attribute query schema because the export covers the matches of a query,
    // over all its pages and not just the one on view.
    table.append({.name = "spatial.attributes.export",
                  .description = "后台导出当前查询的全部匹配要素（跨分页），支持 "
                                 "CSV/SHP/GPKG/GeoJSON/KML/KMZ/DXF/FGB/PostGIS SQL；CSV 为属性表，GeoJSON/KML/KMZ "
                                 "固定 WGS84，其他矢量格式保留源坐标或使用 WGS84；SQL 保留 EPSG 坐标并创建新表；DXF "
                                 "仅几何；不修改文档",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"destination"_s, S::string()},
                          {u"format"_s, exportFormatSchema()},
                          {u"options"_s, attributeQuerySchema()},
                      },
                  .required = {u"layerId"_s, u"destination"_s, u"format"_s, u"options"_s},
                  .version = 3});
    table.append({ .name = "spatial.attributes.field.remove",
        .description = "删除当前图层的自定义字段",
        .properties = { { u"layerId"_s, S::string() }, { u"key"_s, S::string() } },
        .required = { u"layerId"_s, u"key"_s },
        .version = 1 });
    // No feature ids are passed: the targets are the features already selected in the layer, so
    // the selection has to be made before this call.
    table.append({ .name = "spatial.attributes.assign",
        .description = "向当前图层全部已选要素原子赋值",
        .properties = { { u"layerId"_s, S::string() }, { u"key"_s, S::string() }, { u"value"_s, S::anyValue() } },
        .required = { u"layerId"_s, u"key"_s, u"value"_s },
        .version = 1 });
    // Unlike spatial.attributes.assign, this takes no account of the selection and writes one
    // value to the whole layer.
    table.append({ .name = "spatial.attributes.fill",
        .description = "向当前图层全部要素的同一属性原子批量赋值；无需生成每个要素的 ID",
        .properties
        = { { u"layerId"_s, S::string() }, { u"key"_s, S::string() }, { u"value"_s, attributeValueSchema() } },
        .required = { u"layerId"_s, u"key"_s, u"value"_s },
        .version = 1 });
    // Rows count from 1 and both ends belong to the range, so start 3 and end 5 cover three rows,
    // while 0 is below the minimum of either. Positions follow the layer's own table order, so row
    // numbers read from a sorted or filtered view can point at other records.
    table.append({.name = "spatial.attributes.fillRange",
                  .description = "按图层原始属性表顺序的 1-based 闭区间批量赋值（不受查询筛选/排序影响）；start/end "
                                 "包含边界",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"key"_s, S::string()},
                          {u"start"_s, S::integer().minimum(1)},
                          {u"end"_s, S::integer().minimum(1)},
                          {u"value"_s, attributeValueSchema()},
                      },
                  .required = {u"layerId"_s, u"key"_s, u"start"_s, u"end"_s, u"value"_s},
                  .version = 1});
    // minLength(1) keeps an empty condition out of the schema; writing to every feature is what
    // spatial.attributes.fill is for. In an expression such as [code] > 3 AND [kind] = 'A',
    // brackets mark fields and single quotes mark text.
    table.append({.name = "spatial.attributes.fillWhere",
                  .description = "按属性条件表达式匹配要素后批量赋值；表达式使用 [字段]、AND/"
                                 "OR、比较运算符和单引号字符串",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"key"_s, S::string()},
                          {u"expression"_s, S::string().minLength(1)},
                          {u"value"_s, attributeValueSchema()},
                          {u"ignoreFieldCase"_s, S::boolean()},
                      },
                  .required = {u"layerId"_s, u"key"_s, u"expression"_s, u"value"_s},
                  .version = 1});
    table.append({ .name = "spatial.attributes.randomize",
        .description = "为当前图层全部要素生成受约束的随机属性值；一次提交、失败不部分写入",
        .properties
        = { { u"layerId"_s, S::string() }, { u"key"_s, S::string() }, { u"generator"_s, randomGeneratorSchema() } },
        .required = { u"layerId"_s, u"key"_s, u"generator"_s },
        .version = 1 });
    // This changes the selection that spatial.attributes.assign and
    // spatial.attributes.deleteSelected then work on. mode is a plain string here, so the accepted
    // words are not listed by the schema.
    table.append({ .name = "spatial.attributes.selection",
        .description = "当前图层全选、反选或清空选择",
        .properties = { { u"layerId"_s, S::string() }, { u"mode"_s, S::string() } },
        .required = { u"layerId"_s, u"mode"_s },
        .version = 1 });
    table.append({ .name = "spatial.attributes.deleteSelected",
        .description = "删除当前图层已选要素",
        .properties = { { u"layerId"_s, S::string() } },
        .required = { u"layerId"_s },
        .version = 1 });
    // An update addresses its value by feature id and field key, which the caller first reads from
    // a query. Row numbers and field labels are not accepted in their place, and the batch is
    // committed as a whole.
    table.append(
        {.name = "spatial.attributes.update",
         .description = "原子编辑当前图层的属性；先用 spatial_query_attributes 获取 items[].id 和 fields[].key，再提交严格的 "
                        "{id,key,value} 更新项。每项不得包含 row、field、label、字段序号或其它额外字段；整批原子提交。",
         .properties =
             {
                 {u"layerId"_s,
                  S::string().describe(u"目标图层 ID。先用 spatial_list_layers 或 spatial_get_context 确认。"_s)},
                 {u"updates"_s, attributeUpdatesSchema()},
             },
         .required = {u"layerId"_s, u"updates"_s},
         .version = 1});
    // fieldDefinitions carries the layer's complete field structure, not a difference, so a caller
    // that changes one field still sends the others. spatial.attributes.field.save is the form for
    // a single field.
    table.append({ .name = "spatial.attributes.fields.apply",
        .description = "原子保存图层完整字段结构及现有记录迁移",
        .properties = { { u"layerId"_s, S::string() }, { u"fieldDefinitions"_s, fieldChangeListSchema() } },
        .required = { u"layerId"_s, u"fieldDefinitions"_s },
        .version = 1 });
    // One command both adds and changes a field, so oldName stays out of the required list.
    // defaultValue reaches only records added later; giving existing records a value takes a
    // separate command such as spatial.attributes.fill.
    table.append({.name = "spatial.attributes.field.save",
                  .description = "通过完整字段迁移新建或修改一个字段；默认值仅用于后续新增记录",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"oldName"_s, S::string()},
                          {u"name"_s, S::string()},
                          {u"type"_s, S::oneOf(fieldTypeNames())},
                          {u"length"_s, S::integer().range(1, 65535)},
                          {u"defaultValue"_s, attributeValueSchema()},
                      },
                  .required = {u"layerId"_s, u"name"_s, u"type"_s},
                  .version = 2});
    // replacement must be present but has no minimum length here, so an empty string can be given
    // to delete the matched text.
    table.append({.name = "spatial.attributes.replace",
                  .description = "按字段与文本匹配选项原子替换",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"key"_s, S::string()},
                          {u"find"_s, S::string()},
                          {u"replacement"_s, S::string()},
                          {u"selectedOnly"_s, S::boolean()},
                          {u"caseSensitive"_s, S::boolean()},
                          {u"match"_s, S::string()},
                          {u"featureId"_s, S::string()},
                      },
                  .required = {u"layerId"_s, u"key"_s, u"find"_s, u"replacement"_s},
                  .version = 2});
    // For an imported layer the answer is a background task that can be canceled, so there the
    // return of this command does not mean that the records have been replaced.
    table.append({.name = "spatial.attributes.template.replace",
                  .description = "按字段映射替换全部记录的属性模板；导入图层返回可取消的后台任务",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"templateId"_s, S::string()},
                          {u"mappings"_s, templateMappingSchema()},
                      },
                  .required = {u"layerId"_s, u"templateId"_s},
                  .version = 3});
}

void appendLayerSchemaCommands(QList<CommandDefinition> &table)
{
    // Leaving fieldDefinitions out is a choice of its own: the layer then keeps the default name
    // field. spatial.layer.update has no such shortcut and requires the list.
    table.append({.name = "spatial.layer.create",
                  .description = "原子创建矢量图层、字段和可选 symbol 样式；省略 fieldDefinitions 时保留默认名称字段",
                  .properties =
                      {
                          {u"groupId"_s, S::string()},
                          {u"name"_s, S::string()},
                          {u"type"_s, S::oneOf(layerGeometryTypes())},
                          {u"fieldDefinitions"_s, fieldDefinitionsSchema()},
                          {u"nameField"_s, S::string()},
                          {u"symbol"_s, symbolSchema()},
                      },
                  .required = {u"groupId"_s, u"name"_s, u"type"_s},
                  .version = 5});
    // Meant for empty layers, where a new geometry type has no existing shapes to convert. Group,
    // name, type and fields are all required, so a call states the whole result and not a partial
    // change.
    table.append({.name = "spatial.layer.update",
                  .description = "原子更新空图层的名称、分组、几何类型和字段",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"groupId"_s, S::string()},
                          {u"name"_s, S::string()},
                          {u"type"_s, S::oneOf(layerGeometryTypes())},
                          {u"fieldDefinitions"_s, fieldDefinitionsSchema()},
                          {u"nameField"_s, S::string()},
                      },
                  .required = {u"layerId"_s, u"groupId"_s, u"name"_s, u"type"_s, u"fieldDefinitions"_s},
                  .version = 2});
    // An empty nameField is a meaningful value, not a missing one: it asks for default names made
    // from type and order. Hence it is required but has no minLength, which would shut that choice
    // out.
    table.append({ .name = "spatial.layer.nameField",
        .description = "nameField 为空时按类型和顺序生成默认名称，否则复制所选属性到 KVR_NAME；全层原子更新",
        .properties = { { u"layerId"_s, S::string() }, { u"nameField"_s, S::string() } },
        .required = { u"layerId"_s, u"nameField"_s },
        .version = 2 });
}

void appendFeatureGeometryCommands(QList<CommandDefinition> &table)
{
    table.append({.name = "spatial.feature.create",
                  .description = "使用地理坐标创建要素",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"tool"_s, S::oneOf(drawingToolNames())},
                          {u"coordinates"_s, shapeCoordinatesSchema()},
                          {u"text"_s, S::string()},
                          {u"curveOptions"_s, curveOptionsSchema()},
                          {u"shapeOptions"_s, shapeOptionsSchema()},
                      },
                  .required = {u"layerId"_s, u"tool"_s, u"coordinates"_s},
                  .version = 5});
    // Kept apart because it is the item type of the array in spatial.feature.batchCreate. layerId
    // sits in each item, which lets one batch span several layers. coordinates has the same schema
    // for every tool, so the counts stand in the tool description: one pair for a point, at least
    // two for a line, at least three for a polygon. text cannot be required, because only the text
    // tool needs it.
    const QVariantMap drawnFeature = objectSchema(
        {
            { u"layerId"_s,
                S::string().minLength(1).describe(
                    u"已有图层的真实ID，来自 spatial_list_layers 或 spatial_get_context。"_s) },
            { u"tool"_s,
                S::oneOf(drawingToolNames())
                    .describe(u"point/text、pin-blue/pin-red、droplet-blue/droplet-red 需要一个坐标对；line/curve "
                              u"至少两个；polygon 至少三个。形状工具使用两个控制点，rectangle-3point/sector "
                              u"使用三个。必须与目标图层几何类型兼容。"_s) },
            { u"coordinates"_s, shapeCoordinatesSchema() },
            { u"curveOptions"_s, curveOptionsSchema() },
            { u"shapeOptions"_s, shapeOptionsSchema() },
            { u"text"_s, S::string().maxLength(200).describe(u"仅 text 要素必填；其它图形省略。"_s) },
        },
        { u"layerId"_s, u"tool"_s, u"coordinates"_s });
    // The limit of 500 stands both in items() and in the description the caller reads, so change
    // them together. Items are checked before the single commit, so one invalid item keeps the
    // whole batch out.
    table.append({ .name = "spatial.feature.batchCreate",
        .description = "在多个已有图层中原子批量创建图形要素；全部要素先校验，成功后只提交一次",
        .properties = { { u"items"_s,
            S::arrayOf(drawnFeature)
                .items(1, 500)
                .describe(u"要素列表，最多500项；每项必须包含目标图层ID、绘制工具和"
                          u"地理坐标。不同图层可混合提交，一次确认。"_s) } },
        .required = { u"items"_s },
        .version = 5 });
    table.append({ .name = "spatial.feature.updateGeometry",
        .description = "替换要素几何",
        .properties
        = { { u"id"_s, S::string() }, { u"coordinates"_s, S::array() }, { u"expectedState"_s, S::string() } },
        .required = { u"id"_s, u"coordinates"_s },
        .version = 1 });
    // coordinates holds the control points of the curve here, not the vertices of the drawn line.
    // curveOptions is optional because the construction parameters are kept, so points can be
    // moved without restating them.
    table.append({.name = "spatial.feature.updateCurve",
                  .description = "按控制点更新转角线、贝塞尔或 NURBS 曲线，保留构造参数",
                  .properties =
                      {
                          {u"id"_s, S::string()},
                          {u"coordinates"_s, S::array()},
                          {u"curveOptions"_s, curveOptionsSchema()},
                          {u"expectedState"_s, S::string()},
                      },
                  .required = {u"id"_s, u"coordinates"_s},
                  .version = 1});
    const QVariantMap move
        = objectSchema({ { u"id"_s, S::string() }, { u"coordinates"_s, S::array() } }, { u"id"_s, u"coordinates"_s });
    // Each entry must keep the feature's number of points: a line with four vertices takes four
    // coordinates, and a construction line takes as many as it has control points.
    table.append({ .name = "spatial.feature.move",
        .description = "原子移动多个要素；构造线 coordinates 是控制点，其它要素为顶点，数量须保持不变",
        .properties = { { u"moves"_s, S::arrayOf(move).items(1, 100000) } },
        .required = { u"moves"_s },
        .version = 3 });
    // dx and dy are offsets in a projected plane, so crs is required: without it the numbers would
    // have no unit or axis direction.
    table.append({.name = "spatial.feature.translate",
                  .description = "后台计算投影平面内的整批平移，按启动版本原子提交，保留多部件和构造参数",
                  .properties =
                      {
                          {u"ids"_s, S::arrayOf(S::string()).minItems(1)},
                          {u"dx"_s, S::number()},
                          {u"dy"_s, S::number()},
                          {u"crs"_s, S::string()},
                          {u"allowApproximate"_s, S::boolean()},
                      },
                  .required = {u"ids"_s, u"dx"_s, u"dy"_s, u"crs"_s},
                  .version = 1});
    // Starting the translation does not commit it: attach commits the prepared result, while
    // cancel leaves the original coordinates. The three entries form one exchange, so change them
    // together.
    table.append(jobCommand("spatial.feature.translate.attach", "原子提交已准备的平移任务"));
    table.append(noArgumentCommand("spatial.feature.translate.cancel", "取消平移，保留原坐标"));
}

void appendNodeValueCommands(QList<CommandDefinition> &table)
{
    table.append({ .name = "spatial.node.rename",
        .description = "重命名节点",
        .properties = { { u"id"_s, S::string() }, { u"name"_s, S::string() } },
        .required = { u"id"_s, u"name"_s },
        .version = 1 });
    // Takes a single feature by id, without the layerId that spatial.attributes.update asks for.
    table.append({ .name = "spatial.feature.setAttribute",
        .description = "修改要素属性",
        .properties = { { u"id"_s, S::string() }, { u"key"_s, S::string() }, { u"value"_s, S::anyValue() } },
        .required = { u"id"_s, u"key"_s, u"value"_s },
        .version = 1 });
}

} // namespace

// Entries go after whatever the table already holds, in the order of these calls.
void appendAttributeGeometryCommands(QList<CommandDefinition> &table)
{
    appendAttributeCommands(table);
    appendLayerSchemaCommands(table);
    appendFeatureGeometryCommands(table);
    appendNodeValueCommands(table);
}

} // namespace tessary::spatial
