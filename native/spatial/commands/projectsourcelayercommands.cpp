/*
 * Declares the commands for projects, data sources, groups, styles, labels, feature export and the
 * layer clipboard. Nothing is executed here: an entry is data, made of a name, a description,
 * argument schemas, the names of required arguments and a version.
 * appendProjectSourceLayerCommands() passes one list through the helpers, and each adds its area's
 * entries at the end. Long-running work is split in two: one command starts a background job, and
 * a later attach command commits the finished result.
 */
#include "spatial/commands/commanddefinitions_p.h"
#include "spatial/commands/commandschemas.h"
#include "spatial/commands/domainschemas_p.h"
#include "spatial/commands/schemanode_p.h"
#include "spatial/labels/labelsettings.h"
#include "spatial/symbols/symbolmodel.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

using S = SchemaNode;
using namespace catalogschema;

// Create, open and backup run in the background, and spatial.project.cancel is the one command
// that stops any of the three.
void appendProjectCommands(QList<CommandDefinition> &table)
{
    // Neither argument is required, so a call without path and name passes the schema; open, in
    // contrast, cannot do without a path.
    table.append({ .name = "spatial.project.create",
        .description = "后台创建并绑定 SQLite 工程",
        .properties = { { u"path"_s, S::string() }, { u"name"_s, S::string() } },
        .required = {},
        .version = 1 });
    table.append({ .name = "spatial.project.open",
        .description = "后台打开 SQLite 工程",
        .properties = { { u"path"_s, S::string() } },
        .required = { u"path"_s },
        .version = 1 });
    table.append(noArgumentCommand("spatial.project.restore", "恢复上次工程；首次使用创建默认工程"));
    table.append(noArgumentCommand("spatial.project.save", "立即请求保存；projectState 报告持久化结果"));
    table.append(noArgumentCommand("spatial.project.activate", "将当前工程记为上次使用的工程"));
    table.append({ .name = "spatial.project.rename",
        .description = "重命名当前工程",
        .properties = { { u"name"_s, S::string() } },
        .required = { u"name"_s },
        .version = 1 });
    // camera is a bare object node: any object satisfies it, and its members are not described at
    // this level. Both arguments are required, so a saved view states the camera and the imagery
    // switch together.
    table.append({ .name = "spatial.project.view",
        .description = "保存有限的工程地图视图",
        .properties = { { u"camera"_s, S::object() }, { u"imagery"_s, S::boolean() } },
        .required = { u"camera"_s, u"imagery"_s },
        .version = 1 });
    table.append({ .name = "spatial.project.backup",
        .description = "后台一致性备份到新 SQLite 文件",
        .properties = { { u"path"_s, S::string() } },
        .required = { u"path"_s },
        .version = 1 });
    table.append(noArgumentCommand("spatial.project.cancel", "取消工程打开、创建或备份任务"));
}

// The usual path is inspect or preview, then load, then attach. The first two leave the document
// alone and show which layers or sheets exist; load prepares the data as a job; attach puts it
// into the project.
void appendSourceCommands(QList<CommandDefinition> &table)
{
    // path and postgres exclude each other, but a flat list of required names cannot say "exactly
    // one of these". The list is therefore empty and the rule is stated in the description; the
    // schema by itself accepts both or neither. offset has a lower bound only, while limit allows
    // 1 to 100 entries per page.
    table.append({.name = "spatial.source.inspect",
                  .description = "后台读取 SHP/GeoJSON 概览或 GDB/DWG/SQL/PostgreSQL 分页目录；本地 SQL "
                                 "无需数据库服务，首次流式解析并落盘；path 与 postgres 二选一；预览最多 256 字段、5 "
                                 "条记录，不修改文档",
                  .properties =
                      {
                          {u"path"_s, S::string()},
                          {u"postgres"_s, postgresArgumentSchema()},
                          {u"encoding"_s, S::string()},
                          {u"search"_s, S::string().maxLength(120)},
                          {u"layer"_s, S::string().maxLength(256)},
                          {u"offset"_s, S::integer().minimum(0)},
                          {u"limit"_s, S::integer().range(1, 100)},
                      },
                  .required = {},
                  .version = 7});
    // Same paging idea as spatial.source.inspect, but for local files only, so path can be
    // required. offset is capped here: 1000000 passes and 1000001 does not.
    table.append({.name = "spatial.source.reproject.inspect",
                  .description = "分页读取坐标转换源文件的图层与坐标系；返回任务 ID，不导入工程",
                  .properties =
                      {
                          {u"path"_s, S::string()},
                          {u"offset"_s, S::integer().range(0, 1000000)},
                          {u"limit"_s, S::integer().range(1, 100)},
                      },
                  .required = {u"path"_s},
                  .version = 1});
    // format takes conversionFormatIds() directly and not exportFormatSchema(), so the extra ids
    // which that function adds by itself are not offered here. sourceCrs is optional because the
    // source coordinate system is read from the file. The result goes to destination; the project
    // is not changed.
    table.append({.name = "spatial.source.reproject",
                  .description = "后台将本地矢量文件转换为目标坐标系并另存；自动读取源坐标、默认允许有标记的近似，"
                                 "失败不发布结果，不改工程",
                  .properties =
                      {
                          {u"path"_s, S::string()},
                          {u"destination"_s, S::string()},
                          {u"format"_s, S::oneOf(conversionFormatIds())},
                          {u"targetCrs"_s, S::string()},
                          {u"sourceCrs"_s, S::string()},
                          {u"layer"_s, S::string().maxLength(256)},
                          {u"allowApproximate"_s, S::boolean()},
                          {u"fingerprint"_s, S::string()},
                      },
                  .required = {u"path"_s, u"destination"_s, u"format"_s, u"targetCrs"_s},
                  .version = 2});
    // mapping is optional, so the sheets can be listed before any columns have been chosen. The
    // same excelMappingSchema() is used for the excel argument of spatial.source.load, so a
    // mapping tried out in the preview has the shape that the load accepts.
    table.append({.name = "spatial.source.excel.preview",
                  .description = "后台读取 Excel 工作表及有界坐标预览，不修改文档",
                  .properties =
                      {
                          {u"path"_s, S::string()},
                          {u"mapping"_s, excelMappingSchema()},
                          {u"offset"_s, S::integer().range(0, 100000)},
                          {u"limit"_s, S::integer().range(1, 100)},
                      },
                  .required = {u"path"_s},
                  .version = 1});
    // The S(...) wrapper turns the map from objectSchema() into a SchemaNode so that describe()
    // can be chained. No geometry kind is required: a call may style only line and leave point and
    // polygon at their defaults.
    const QVariantMap importStyles
        = S(objectSchema(
                { { u"point"_s, symbolSchema() }, { u"line"_s, symbolSchema() }, { u"polygon"_s, symbolSchema() } },
                {}))
              .describe(u"SHP/GeoJSON/GDB/DWG/SQL/PostgreSQL 按几何类型设置导入图层样式；省略保持默认"_s);
    // What must be supplied depends on the kind of source: layers for GDB, DWG, SQL and
    // PostgreSQL, excel and fingerprint for Excel. Such conditions do not fit into required, since
    // naming layers there would reject a plain SHP load, so they are spelled out in the
    // description. name may be left out, but if present it needs 1 to 120 characters, so an empty
    // string fails; nameField has only an upper limit.
    table.append(
        {.name = "spatial.source.load",
         .description =
             "后台加载 SHP / GeoJSON / GDB / DWG / SQL / TIF / Excel / PostgreSQL；SQL 支持 UTF-8 PostgreSQL CREATE "
             "TABLE 与 INSERT VALUES、COPY FROM stdin 数据快照，不执行脚本，无需服务器；path 与 postgres "
             "二选一；PostgreSQL 只读快照导入须指定 "
             "layers，支持通用 GEOMETRY、混合类型及几何集合按点线面拆层，曲线离散化、Z/M 仅取 XY 并报告提示；Excel 须提供 "
             "excel 配置和预览 fingerprint，GDB/DWG/SQL 必须指定 layers，DWG 支持 R14–2018 格式，省略 crs 默认 "
             "EPSG:4547（须核对实际源坐标系），TIF 直接读取已有概览，缺失时建立独立金字塔并保留原影像引用，返回任务ID",
         .properties =
             {
                 {u"path"_s, S::string()},
                 {u"postgres"_s, postgresArgumentSchema()},
                 {u"encoding"_s, S::string()},
                 {u"crs"_s, S::string()},
                 {u"groupId"_s, S::string()},
                 {u"name"_s, S::string().lengths(1, 120)},
                 {u"nameField"_s, S::string().maxLength(256)},
                 {u"styles"_s, importStyles},
                 {u"allowApproximate"_s,
                  S::boolean().describe(u"SHP/GeoJSON/GDB/DWG/SQL/PostgreSQL/TIFF 默认 "
                                        u"true：优先严格转换，必要时自动近似；显式 false 仅允许严格转换。Excel 默认 "
                                        u"false。"_s)},
                 {u"layers"_s, sourceLayersSchema()},
                 {u"excel"_s, excelMappingSchema()},
                 {u"fingerprint"_s, S::string()},
             },
         .required = {},
         .version = 15});
    // Load, styling, field migration and attribute writing each have their own attach command,
    // which expects a job that has already finished. Until attach is called, the job's result is
    // not part of the document.
    table.append(jobCommand("spatial.source.attach", "原子接入已完成的加载任务"));
    table.append(jobCommand("spatial.source.styles.attach", "原子提交已完成的条件样式任务"));
    table.append(jobCommand("spatial.source.fields.attach", "按版本原子提交已完成的整层字段迁移"));
    table.append(jobCommand("spatial.source.attributes.attach", "按版本原子提交已完成的整层属性写入"));
    // One cancel command serves loading, field migration, bulk attribute writes and saving a copy.
    table.append(jobCommand("spatial.source.cancel", "取消当前数据源加载、字段迁移、批量属性写入或另存任务"));
    table.append({ .name = "spatial.source.export",
        .description = "后台另存当前图层完整快照为新 SHP 文件组",
        .properties = { { u"layerId"_s, S::string() }, { u"destination"_s, S::string() } },
        .required = { u"layerId"_s, u"destination"_s },
        .version = 1 });
    // part has no bounds in the schema, because the valid numbers depend on how many rings or
    // parts the addressed feature has.
    table.append({ .name = "spatial.source.part",
        .description = "切换多部件要素当前编辑的环或部件",
        .properties = { { u"id"_s, S::string() }, { u"part"_s, S::integer() } },
        .required = { u"id"_s, u"part"_s },
        .version = 1 });
}

// Besides the group commands this adds spatial.external.import, which names its target group and
// layer by name and not by id.
void appendGroupCommands(QList<CommandDefinition> &table)
{
    table.append({ .name = "spatial.group.create",
        .description = "创建分组",
        .properties = { { u"name"_s, S::string() } },
        .required = { u"name"_s },
        .version = 1 });
    // items is an untyped array: neither its elements nor their number are constrained here. All
    // four arguments are required, even if items is empty.
    table.append({.name = "spatial.external.import",
                  .description = "原子导入外部 GIS 结果",
                  .properties =
                      {
                          {u"groupName"_s, S::string()},
                          {u"layerName"_s, S::string()},
                          {u"geometryType"_s, S::string()},
                          {u"items"_s, S::array()},
                      },
                  .required = {u"groupName"_s, u"layerName"_s, u"geometryType"_s, u"items"_s},
                  .version = 1});
    table.append(idCommand("spatial.group.delete", "删除分组及其图层和要素"));
}

// Styles can be set at several levels: one node, a whole layer, a subset of a layer, or a batch
// across layers. symbolSchema() and styleSchema() are reused throughout, so a symbol valid for one
// of these commands has a valid shape for the others.
void appendStyleCommands(QList<CommandDefinition> &table)
{
    // inherit is required so that a call states outright whether it stores a style of its own or
    // returns the node to the inherited one. The style arguments are optional, as a return to
    // inheritance needs none of them.
    table.append({.name = "spatial.node.style",
                  .description = "按ID原子保存图层/要素样式快照或恢复继承",
                  .properties =
                      {
                          {u"id"_s, S::string()},
                          {u"symbolId"_s, S::string().lengths(1, 128)},
                          {u"symbol"_s, symbolSchema()},
                          {u"style"_s, styleSchema()},
                          {u"inherit"_s, S::boolean()},
                          {u"shown"_s, S::boolean()},
                      },
                  .required = {u"id"_s, u"inherit"_s},
                  .version = 2});
    // There is no inherit argument, because this command sets the layer default from which
    // features inherit.
    table.append({.name = "spatial.layer.style",
                  .description = "按图层ID原子保存整层默认样式",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"symbolId"_s, S::string().lengths(1, 128)},
                          {u"symbol"_s, symbolSchema()},
                          {u"style"_s, styleSchema()},
                          {u"shown"_s, S::boolean()},
                      },
                  .required = {u"layerId"_s},
                  .version = 2});
    // scope decides which other argument counts: ids belongs to "ids", expression to "where", and
    // "all" needs neither. Only layerId and scope can therefore be required for every call. If ids
    // is sent it must hold 1 to 500 entries, so an empty list is refused.
    table.append({.name = "spatial.features.style",
                  .description = "统一设置图层全部矢量、显式选中项或属性条件匹配项的样式",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"scope"_s, S::oneOf({u"all"_s, u"ids"_s, u"where"_s})},
                          {u"ids"_s, S::arrayOf(S::string()).items(1, 500)},
                          {u"expression"_s, S::string()},
                          {u"ignoreFieldCase"_s, S::boolean()},
                          {u"symbol"_s, symbolSchema()},
                          {u"style"_s, styleSchema()},
                          {u"inherit"_s, S::boolean()},
                          {u"shown"_s, S::boolean()},
                          // The largest integer a JSON number carries exactly.
                          {u"expectedCount"_s, S::integer().range(0, 9007199254740991.0)},
                      },
                  .required = {u"layerId"_s, u"scope"_s},
                  .version = 1});
    // Only id is required within a batch item, unlike spatial.node.style, where inherit must be
    // sent as well.
    const QVariantMap styledFeature = objectSchema(
        {
            { u"id"_s, S::string() },
            { u"symbol"_s, symbolSchema() },
            { u"style"_s, styleSchema() },
            { u"inherit"_s, S::boolean() },
            { u"shown"_s, S::boolean() },
        },
        { u"id"_s });
    // The limit applies to the call as a whole: 500 items pass, 501 are rejected before any of
    // them is looked at singly. The features may come from different layers, which is why there is
    // no layerId.
    table.append({ .name = "spatial.feature.batchStyle",
        .description = "跨图层原子保存最多500个驻留矢量要素（含文件源）的独立样式或恢复继承",
        .properties = { { u"items"_s, S::arrayOf(styledFeature).items(1, 500) } },
        .required = { u"items"_s },
        .version = 2 });
    // expectedCount stops at 500, the same limit as the number of features the command handles.
    // The upper bound of seed, 4294967295, is 2^32 - 1 and exceeds the int range, so numeric()
    // keeps it as a double, while the lower bound 0 is stored as an int.
    table.append({.name = "spatial.layer.randomizeColors",
                  .description = "一次确认、为内存图层全部要素生成各不相同的随机颜色，原子提交；最多500个",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"expectedCount"_s, S::integer().range(1, 500)},
                          {u"seed"_s, S::integer().range(0, 4294967295.0)},
                      },
                  .required = {u"layerId"_s},
                  .version = 1});
    // The feature's id is enough, since the order changes only within the layer that owns it. The
    // directions are top, up and down; there is no value for moving straight to the bottom.
    table.append({ .name = "spatial.feature.order",
        .description = "在所属图层内调整要素叠放顺序",
        .properties = { { u"id"_s, S::string() }, { u"direction"_s, S::oneOf({ u"top"_s, u"up"_s, u"down"_s }) } },
        .required = { u"id"_s, u"direction"_s },
        .version = 1 });
    // id is required for paste too: the action works on the node that was right-clicked, so the
    // current selection cannot stand in for it.
    table.append({ .name = "spatial.feature.context",
        .description = "按右键目标复制/剪切/粘贴/删除，不依赖当前选择",
        .properties
        = { { u"id"_s, S::string() }, { u"action"_s, S::oneOf({ u"copy"_s, u"cut"_s, u"paste"_s, u"delete"_s }) } },
        .required = { u"id"_s, u"action"_s },
        .version = 3 });
}

// The layer, single-feature and batch commands all take labelSettingsSchema(), so a change to that
// schema reaches the three of them at once.
void appendLabelCommands(QList<CommandDefinition> &table)
{
    table.append({ .name = "spatial.layer.labels",
        .description = "原子保存图层标注",
        .properties = { { u"layerId"_s, S::string() }, { u"settings"_s, labelSettingsSchema() } },
        .required = { u"layerId"_s, u"settings"_s },
        .version = 1 });
    table.append({ .name = "spatial.feature.labels",
        .description = "原子保存单个要素的独立标注，不改变图层及其他要素",
        .properties = { { u"id"_s, S::string() }, { u"settings"_s, labelSettingsSchema() } },
        .required = { u"id"_s, u"settings"_s },
        .version = 1 });
    // settings is required here, whereas the style parts of a batch style item are optional: an
    // item that gives only an id is invalid.
    const QVariantMap labelledFeature = objectSchema(
        { { u"id"_s, S::string() }, { u"settings"_s, labelSettingsSchema() } }, { u"id"_s, u"settings"_s });
    // The whole batch is validated before one commit, so a single bad item keeps the other items
    // from being saved as well.
    table.append({ .name = "spatial.feature.batchLabels",
        .description = "跨图层原子保存最多500个驻留要素的独立标注，全部校验后一次提交",
        .properties = { { u"items"_s, S::arrayOf(labelledFeature).items(1, 500) } },
        .required = { u"items"_s },
        .version = 1 });
}

// format may be omitted, and SHP is then used for the sake of older callers. The schema node
// itself has no default entry, so this fallback is visible only in the description. The accepted
// ids come from exportFormatSchema(), which ends its list with sql.
void appendFeatureExportCommand(QList<CommandDefinition> &table)
{
    table.append({.name = "spatial.feature.export",
                  .description = "后台导出指定单个要素，支持 CSV/SHP/GPKG/GeoJSON/KML/KMZ/DXF/FGB/PostGIS SQL；CSV "
                                 "为属性表，KML/KMZ 属性转文本，DXF 仅几何；SQL 保留 EPSG "
                                 "坐标并创建新表；不修改文档，未指定格式时兼容 SHP",
                  .properties =
                      {
                          {u"id"_s, S::string()},
                          {u"destination"_s, S::string()},
                          {u"format"_s, exportFormatSchema()},
                      },
                  .required = {u"id"_s, u"destination"_s},
                  .version = 4});
}

// Copy and paste work as a pair through the session clipboard: copy names the layer, paste names
// only the receiving group, so a copy has to come first.
void appendLayerClipboardCommands(QList<CommandDefinition> &table)
{
    table.append({ .name = "spatial.layer.copy",
        .description = "复制图层至会话剪贴板",
        .properties = { { u"layerId"_s, S::string() } },
        .required = { u"layerId"_s },
        .version = 1 });
    table.append({ .name = "spatial.layer.paste",
        .description = "粘贴图层至分组",
        .properties = { { u"groupId"_s, S::string() } },
        .required = { u"groupId"_s },
        .version = 1 });
    // The layer moves among its siblings only; there is no group argument, so this command cannot
    // carry it into another group.
    table.append({ .name = "spatial.layer.move",
        .description = "在所属分组内调整图层顺序",
        .properties = { { u"layerId"_s, S::string() }, { u"direction"_s, S::oneOf({ u"up"_s, u"down"_s, u"top"_s }) } },
        .required = { u"layerId"_s, u"direction"_s },
        .version = 1 });
    table.append({ .name = "spatial.layer.delete",
        .description = "删除图层及其要素",
        .properties = { { u"layerId"_s, S::string() } },
        .required = { u"layerId"_s },
        .version = 1 });
}

} // namespace

// The order of these calls is the order of the entries in the table. Existing entries are kept and
// no check for duplicates is made, so calling this twice on one list would add every command a
// second time.
void appendProjectSourceLayerCommands(QList<CommandDefinition> &table)
{
    appendProjectCommands(table);
    appendSourceCommands(table);
    appendGroupCommands(table);
    appendStyleCommands(table);
    appendLabelCommands(table);
    appendFeatureExportCommand(table);
    appendLayerClipboardCommands(table);
}

} // namespace tessary::spatial
