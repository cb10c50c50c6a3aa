/*
 * Declares the commands for selection, undo history, symbols and templates, business tables, and
 * display settings. As data only, the entries give the argument schemas against which a call can
 * be checked; the work itself is done elsewhere. appendSelectionResourceCommands() hands one list
 * to the area helpers in turn, and they only append to it. Many catalogue areas repeat one
 * pattern, a save command built by namedEntryCommand() and a remove command that takes an id.
 */
#include "spatial/commands/commanddefinitions_p.h"
#include "spatial/commands/commandschemas.h"
#include "spatial/commands/domainschemas_p.h"
#include "spatial/commands/schemanode_p.h"
#include "spatial/symbols/symbolmodel.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

using S = SchemaNode;
using namespace catalogschema;

// Saves of a named catalogue entry: a new one without "id", a rename with it.
CommandDefinition namedEntryCommand(const char *name, const char *description)
{
    // name stays required for a rename as well, so a call with id alone is rejected.
    return { .name = name,
        .description = description,
        .properties = { { u"id"_s, S::string() }, { u"name"_s, S::string() } },
        .required = { u"name"_s },
        .version = 1 };
}

// Region selection is a background job with its own attach and cancel commands; the other
// selection commands have no such second step.
void appendSelectionCommands(QList<CommandDefinition> &table)
{
    table.append(idCommand("spatial.node.select", "设置当前图层或节点"));
    table.append(idCommand("spatial.tree.select", "从图层树选择节点"));
    // ids is required but has neither an element type nor a size limit, so an empty list satisfies
    // the schema.
    table.append({.name = "spatial.selection.set",
                  .description = "设置、追加或切换要素选择集",
                  .properties =
                      {
                          {u"ids"_s, S::array()},
                          {u"includeHidden"_s, S::boolean()},
                          {u"append"_s, S::boolean()},
                          {u"toggle"_s, S::boolean()},
                      },
                  .required = {u"ids"_s},
                  .version = 3});
    // Equal lower and upper counts make this a fixed pair of numbers: [3, 4.5] passes, while [3]
    // and [3, 4, 5] fail.
    const SchemaNode point = S::arrayOf(S::number()).items(2, 2);
    // A ring needs at least three points to enclose an area, and 4096 is the most it may have.
    // pixelsPerWorld is a number, so fractions such as 1.5 are allowed; its upper bound 4294967296
    // lies beyond int and is stored as a double.
    table.append({.name = "spatial.selection.region",
                  .description = "按相交区域统一选择可见矢量要素，后台读取文件源并原子提交",
                  .properties =
                      {
                          {u"ring"_s, S::arrayOf(point).items(3, 4096)},
                          {u"crs"_s, S::string()},
                          {u"allowApproximate"_s, S::boolean()},
                          {u"append"_s, S::boolean()},
                          {u"toggle"_s, S::boolean()},
                          {u"pixelsPerWorld"_s, S::number().range(1, 4294967296.0)},
                      },
                  .required = {u"ring"_s},
                  .version = 3});
    // The selection changes only here, once the region job has finished; cancelling the job leaves
    // the earlier selection as it was.
    table.append(jobCommand("spatial.selection.region.attach", "原子提交已完成的区域选择"));
    table.append(noArgumentCommand("spatial.selection.region.cancel", "取消区域选择并保留原选择集"));
    // tool is a free string without an enum, so an unknown tool name is not caught by the schema.
    table.append({ .name = "spatial.tool.choose",
        .description = "切换交互工具",
        .properties = { { u"tool"_s, S::string() } },
        .required = { u"tool"_s },
        .version = 1 });
    // The upper bound is the largest int, so numeric() still stores it as an int. The default of
    // 100000 is a note for the caller: threshold is required, so it has to be sent even when that
    // value is wanted.
    table.append({ .name = "spatial.display.setThreshold",
        .description = "设置单图层显示抽稀阈值（本机偏好）",
        .properties = { { u"threshold"_s, S::integer().range(1, 2147483647).defaultValue(100000) } },
        .required = { u"threshold"_s },
        .version = 1 });
    table.append({ .name = "spatial.node.setVisible",
        .description = "设置节点及后代显隐",
        .properties = { { u"id"_s, S::string() }, { u"visible"_s, S::boolean() } },
        .required = { u"id"_s, u"visible"_s },
        .version = 1 });
    table.append(idCommand("spatial.tree.toggle", "展开或折叠节点"));
    table.append(noArgumentCommand("spatial.tree.collapseAll", "折叠所有节点"));
    table.append(noArgumentCommand("spatial.selection.copy", "复制选中要素及源图层字段快照，支持跨图层粘贴", 3));
    // Cut only marks the features. They leave their source layer when a paste succeeds, so a cut
    // without a paste loses nothing.
    table.append(noArgumentCommand("spatial.selection.cut", "标记选中要素待移动，粘贴成功后才移除源要素", 3));
    table.append(noArgumentCommand("spatial.selection.delete", "删除选中要素，可在当前编辑历史内撤销", 2));
    // The clipboard can hold features from several layers, so a field name alone would be
    // ambiguous. With sourceLayerId, the field name of layer A can go to title while the field
    // name of layer B goes to label.
    const QVariantMap mapping = objectSchema(
        {
            { u"sourceLayerId"_s, S::string() },
            { u"source"_s, S::string() },
            { u"target"_s, S::string() },
        },
        { u"sourceLayerId"_s, u"source"_s, u"target"_s });
    // No argument is required: a bare call pastes the features back into the layers they came
    // from. mappings has only an upper limit of 256, so an empty list is valid too.
    table.append({.name = "spatial.selection.paste",
                  .description = "整批粘贴到指定图层，映射属性并补齐字段；未指定图层时粘贴至各原图层",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"clipboardRevision"_s, S::integer()},
                          {u"mappings"_s, S::arrayOf(mapping).maxItems(256)},
                          {u"preserveStyle"_s, S::boolean()},
                          {u"includeBusiness"_s, S::boolean()},
                      },
                  .required = {},
                  .version = 3});
}

// Both commands work on the current session's feature edits and take no arguments; redo has
// something to act on only after an undo.
void appendHistoryCommands(QList<CommandDefinition> &table)
{
    table.append(noArgumentCommand("spatial.history.undo", "撤销当前会话的上一项要素编辑"));
    table.append(noArgumentCommand("spatial.history.redo", "重做当前会话中已撤销的要素编辑"));
}

void appendSymbolResourceCommands(QList<CommandDefinition> &table)
{
    // The shape of entry depends on kind, so the schema can ask only for some object.
    // spatial.symbol.save handles a single kind and can therefore use the full symbolSchema().
    table.append({ .name = "spatial.resource.save",
        .description = "创建或更新符号、属性模板、快速绘制模板",
        .properties = { { u"kind"_s, S::string() }, { u"entry"_s, S::object() } },
        .required = { u"kind"_s, u"entry"_s },
        .version = 2 });
    table.append(namedEntryCommand("spatial.quickTemplate.category.save", "新建或重命名快速绘制模板分类"));
    // Removing a category keeps its templates and moves them to the uncategorised ones. The
    // attribute template counterpart below deletes the templates together with their category.
    table.append(idCommand("spatial.quickTemplate.category.remove", "删除分类并将模板移至未分类"));
    table.append({ .name = "spatial.symbol.save",
        .description = "原子保存点线面符号",
        .properties = { { u"entry"_s, symbolSchema() } },
        .required = { u"entry"_s },
        .version = 1 });
    table.append(idCommand("spatial.symbol.remove", "删除符号并清理快速绘制引用"));
    table.append(namedEntryCommand("spatial.symbol.group.save", "新建或重命名符号分组"));
    // Only an empty group can be removed, so its symbols have to be moved or deleted first.
    table.append(idCommand("spatial.symbol.group.remove", "删除空符号分组"));
    table.append({ .name = "spatial.symbol.import",
        .description = "原子追加便携符号包",
        .properties = { { u"pack"_s, symbolPackSchema() } },
        .required = { u"pack"_s },
        .version = 1 });
    // Only files is required; its elements are not typed here. The files may mix images, SVG and
    // JSON symbol packs.
    table.append({ .name = "spatial.symbol.importFiles",
        .description = "原子导入本地图片、SVG 和 JSON 符号包",
        .properties = { { u"files"_s, S::array() }, { u"groupId"_s, S::string() }, { u"geometry"_s, S::string() } },
        .required = { u"files"_s },
        .version = 1 });
}

// A business table is defined once, attached to layers, and then filled with records per feature.
// Attaching stores a snapshot, which is why removing a definition or its category leaves layers
// that already use the table intact.
void appendBusinessCommands(QList<CommandDefinition> &table)
{
    table.append({.name = "spatial.business.table.save",
                  .description = "保存无几何业务表定义",
                  .properties =
                      {
                          {u"id"_s, S::string()},
                          {u"name"_s, S::string()},
                          {u"categoryId"_s, S::string()},
                          {u"fieldDefinitions"_s, tableFieldsSchema()},
                      },
                  .required = {u"name"_s, u"categoryId"_s, u"fieldDefinitions"_s},
                  .version = 1});
    table.append(idCommand("spatial.business.table.remove", "删除业务表定义，保留已关联快照"));
    table.append(namedEntryCommand("spatial.business.table.category.save", "保存业务表分类"));
    table.append(idCommand("spatial.business.table.category.remove", "删除分类及业务表定义，保留已关联快照"));
    // At least one table must be named, and 32 is the most a call can list.
    table.append({ .name = "spatial.business.attach",
        .description = "原子追加图层业务表关联（最多32张）",
        .properties = { { u"layerId"_s, S::string() }, { u"tableIds"_s, S::arrayOf(S::string()).items(1, 32) } },
        .required = { u"layerId"_s, u"tableIds"_s },
        .version = 1 });
    // values replaces the record completely, so a caller changing one field must send the others
    // as well. id is optional because a new record does not have one yet.
    table.append({.name = "spatial.business.record.save",
                  .description = "按要素ID新增或完整替换业务记录",
                  .properties =
                      {
                          {u"featureId"_s, S::string()},
                          {u"tableId"_s, S::string()},
                          {u"id"_s, S::string()},
                          {u"values"_s, S::object()},
                      },
                  .required = {u"featureId"_s, u"tableId"_s, u"values"_s},
                  .version = 1});
    // id is optional so that a page can mix existing rows with newly added ones.
    const QVariantMap pageRecord
        = objectSchema({ { u"id"_s, S::string() }, { u"values"_s, S::object() } }, { u"values"_s });
    // originalIds tells what the page held before and records what it should hold now. With
    // originalIds a, b and records b plus a row without id, a has been deleted, b kept and one row
    // added. Both lists may be empty but must be present. The draft limit of 200 is twice the page
    // limit of 100, which leaves room for additions.
    table.append({.name = "spatial.business.records.applyPage",
                  .description = "原子保存业务记录页的增改删和页内顺序（原页最多100条，草稿最多200条）",
                  .properties =
                      {
                          {u"featureId"_s, S::string()},
                          {u"tableId"_s, S::string()},
                          {u"offset"_s, S::integer().range(0, 10000)},
                          {u"originalIds"_s, S::arrayOf(S::string()).maxItems(100)},
                          {u"records"_s, S::arrayOf(pageRecord).maxItems(200)},
                      },
                  .required = {u"featureId"_s, u"tableId"_s, u"offset"_s, u"originalIds"_s, u"records"_s},
                  .version = 1});
    // There is no id here: these records are matched by the values of the fields listed in
    // matchFields.
    const QVariantMap keyedRecord = objectSchema({ { u"values"_s, S::object() } }, { u"values"_s });
    // The two limits multiply: 100 features with 100 records each give at most 10000 feature and
    // record pairs in one call. onConflict is required, so the caller has to choose between
    // failing, skipping and updating when a key already exists. A failure writes nothing of the
    // batch.
    table.append({.name = "spatial.business.records.ensure",
                  .description = "按显式业务键整批补齐或更新记录；最多100个要素乘100条记录，失败整批不写入",
                  .properties =
                      {
                          {u"layerId"_s, S::string()},
                          {u"tableId"_s, S::string()},
                          {u"featureIds"_s, S::arrayOf(S::string()).items(1, 100)},
                          {u"matchFields"_s, S::arrayOf(S::string()).items(1, 8)},
                          {u"onConflict"_s, S::oneOf({u"error"_s, u"skip"_s, u"update"_s})},
                          {u"records"_s, S::arrayOf(keyedRecord).items(1, 100)},
                      },
                  .required = {u"layerId"_s, u"tableId"_s, u"featureIds"_s, u"matchFields"_s, u"onConflict"_s,
                               u"records"_s},
                  .version = 1});
    table.append({ .name = "spatial.business.record.remove",
        .description = "按要素ID删除单条业务记录",
        .properties = { { u"featureId"_s, S::string() }, { u"tableId"_s, S::string() }, { u"id"_s, S::string() } },
        .required = { u"featureId"_s, u"tableId"_s, u"id"_s },
        .version = 1 });
}

void appendAttributeTemplateCommands(QList<CommandDefinition> &table)
{
    // geometry is a plain string and fieldDefinitions an untyped array, unlike the business table
    // command, which describes its fields through tableFieldsSchema(). The order of the array
    // matters, as the field definitions are saved in sequence.
    table.append({.name = "spatial.attributeTemplate.save",
                  .description = "原子保存属性模板及有序字段定义",
                  .properties =
                      {
                          {u"id"_s, S::string()},
                          {u"name"_s, S::string()},
                          {u"categoryId"_s, S::string()},
                          {u"geometry"_s, S::string()},
                          {u"description"_s, S::string()},
                          {u"fieldDefinitions"_s, S::array()},
                      },
                  .required = {u"name"_s, u"categoryId"_s, u"geometry"_s, u"fieldDefinitions"_s},
                  .version = 1});
    table.append(idCommand("spatial.attributeTemplate.remove", "删除属性模板并清理快速绘制引用"));
    table.append(namedEntryCommand("spatial.attributeTemplate.category.save", "创建或重命名属性模板分类"));
    table.append(idCommand("spatial.attributeTemplate.category.remove", "原子删除分类及其模板并清理引用"));
    // kind is required next to id, because one command serves several resource lists and the id
    // does not say which list is meant.
    table.append({ .name = "spatial.resource.remove",
        .description = "删除资源配置",
        .properties = { { u"kind"_s, S::string() }, { u"id"_s, S::string() } },
        .required = { u"kind"_s, u"id"_s },
        .version = 1 });
}

void appendStyleTemplateDisplayCommands(QList<CommandDefinition> &table)
{
    // Symbol and template can be applied separately or together, so neither is required.
    table.append({ .name = "spatial.style.apply",
        .description = "应用样式和属性默认值",
        .properties = { { u"symbolId"_s, S::string() }, { u"templateId"_s, S::string() } },
        .required = {},
        .version = 1 });
    table.append({ .name = "spatial.template.use",
        .description = "启用快速绘制模板；必要时创建模板同名图层",
        .properties = { { u"id"_s, S::string() }, { u"createLayer"_s, S::boolean() } },
        .required = { u"id"_s },
        .version = 1 });
    // Only crs must be given. With allowApproximate an approximate conversion is permitted and
    // marked as such; in strict mode missing parameters lead to a refusal.
    table.append({.name = "spatial.coordinates.setDisplay",
                  .description = "配置地图投影与坐标读数；优先可靠转换，允许时标记近似；严格模式缺参拒绝",
                  .properties =
                      {
                          {u"crs"_s, S::string()},
                          {u"format"_s, S::oneOf({u"decimal"_s, u"dms"_s})},
                          {u"allowApproximate"_s, S::boolean()},
                      },
                  .required = {u"crs"_s},
                  .version = 3});
}

} // namespace

// Entries are appended in this order behind whatever the list already holds. Nothing is cleared or
// compared by name, so this should run once per table.
void appendSelectionResourceCommands(QList<CommandDefinition> &table)
{
    appendSelectionCommands(table);
    appendHistoryCommands(table);
    appendSymbolResourceCommands(table);
    appendBusinessCommands(table);
    appendAttributeTemplateCommands(table);
    appendStyleTemplateDisplayCommands(table);
}

} // namespace tessary::spatial
