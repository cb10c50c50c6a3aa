/*
 * Builds the fixed table of AI tools once and answers lookups on it by mode, name and actionId.
 * The shared schema pieces are made first, then each record goes through one helper that fetches
 * its description by tool name. The finished list lives in a function-local static that the first
 * use fills. The lookups walk it from the front and hand out copies, so table order decides which
 * record is found first and how a mode lists its tools.
 */
#include "spatial/aitools/aitoolcatalog.h"
#include "spatial/aitools/aitooldescriptions_p.h"
#include "spatial/aitools/schemanodes_p.h"
#include "spatial/aitools/uiactioncatalog.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

namespace sn = schemanodes;

// The schema values several records share, made once in a fixed order.
struct SharedSchemas
{
    // The member initialisers run before the constructor body, which builds the larger schemas
    // from text, offset and boolean and so needs them ready.
    QVariantMap text = sn::text();
    // The maximum lies 100 below the largest signed 32-bit integer, so an offset plus the largest
    // limit still fits: 2147483547 + 100 = 2147483647.
    QVariantMap offset = sn::integer(0, 2147483547);
    QVariantMap limit;
    QVariantMap limit50;
    QVariantMap boolean = sn::boolean();
    QVariantMap poi;
    QVariantMap route;
    QVariantMap placeReference;
    QVariantMap routePlan;
    QVariantMap admin;
    QVariantMap attributeQueryProperties;

    SharedSchemas()
    {
        limit = sn::integer(1, 100);
        limit.insert(u"default"_s, 30);
        // Inserting into the copy detaches it, so limit50 keeps the range 1 to 100 with a default
        // of 50 while limit keeps its default of 30.
        limit50 = limit;
        limit50.insert(u"default"_s, 50);

        // The default goes into a copy; put into text itself, it would appear in every schema that
        // uses the shared node.
        QVariantMap city = text;
        city.insert(u"default"_s, u"北京市"_s);
        QVariantMap count = sn::integer(1, 100);
        count.insert(u"default"_s, 100);
        // Only the keyword is required. The argument checks do not read "default", so it informs
        // the caller and fills nothing in here. The two -1 values leave the suffix without length
        // bounds.
        poi = sn::object({ { u"keyword"_s, sn::text(1, 80) }, { u"city"_s, city },
                             { u"suffix"_s, sn::text(-1, -1, u"名称后缀过滤"_s) }, { u"count"_s, count } },
            { u"keyword"_s });

        // A length of 1 to 80 refuses an empty place name.
        const QVariantMap place = sn::text(1, 80);
        route = sn::object(
            { { u"origin"_s, place }, { u"destination"_s, place },
                { u"via"_s, QVariantMap { { u"type"_s, u"array"_s }, { u"items"_s, place }, { u"maxItems"_s, 10 } } },
                { u"style"_s, sn::integer(0, 3) } },
            { u"origin"_s, u"destination"_s });

        // A place is either a plain name or an object holding just a candidateId, which is why the
        // node uses anyOf instead of a single type.
        placeReference = {
            { u"anyOf"_s, QVariantList { place, sn::object({ { u"candidateId"_s, place } }, { u"candidateId"_s }) } },
            { u"description"_s, u"完整地名，或 {candidateId:上次返回的候选ID}；选择候选时原样使用ID，不改写名称。"_s }
        };
        routePlan = sn::object(
            { { u"origin"_s, placeReference }, { u"destination"_s, placeReference },
                { u"via"_s,
                    QVariantMap { { u"type"_s, u"array"_s }, { u"items"_s, placeReference }, { u"maxItems"_s, 10 } } },
                { u"city"_s,
                    sn::text(1, 80, u"可选：用户明确的城市或天地图行政区码，限制地名搜索范围；跨城市路线省略。"_s) },
                { u"style"_s, sn::integer(0, 3) } },
            { u"origin"_s, u"destination"_s });

        QVariantMap scope = sn::textEnum({ u"self"_s, u"children"_s });
        scope.insert(u"default"_s, u"children"_s);
        scope.insert(u"description"_s, u"children：一次导入全部直属下级区划；self：仅导入指定区域本级边界。"_s);
        QVariantMap expected = sn::integer(1, 100);
        expected.insert(u"description"_s, u"用户明确要求的区划数量；数量不符或缺少任何区界时整批不写入。"_s);
        admin = sn::object(
            { { u"name"_s,
                  sn::text(1, 40, u"目标区域名称或天地图 gb 码；获取全部下辖区划时传父级区域，不逐区调用。"_s) },
                { u"scope"_s, scope }, { u"expectedCount"_s, expected } },
            { u"name"_s });

        const QVariantMap columns { { u"type"_s, u"array"_s }, { u"items"_s, text }, { u"minItems"_s, 1 },
            { u"maxItems"_s, 32 } };
        // Kept as bare properties and not as an object node, because buildTable() names the
        // required layerId when it wraps them. Paging is already included, with the default of 50
        // rows.
        attributeQueryProperties = { { u"layerId"_s, text }, { u"columns"_s, columns }, { u"offset"_s, offset },
            { u"limit"_s, limit50 }, { u"search"_s, text }, { u"field"_s, text },
            { u"operator"_s,
                sn::textEnum({ u"contains"_s, u"equals"_s, u"notEquals"_s, u"greater"_s, u"less"_s, u"empty"_s }) },
            { u"value"_s, text }, { u"sortField"_s, text }, { u"descending"_s, boolean },
            { u"selectedOnly"_s, boolean }, { u"expression"_s, text }, { u"ignoreFieldCase"_s, boolean },
            { u"uniqueField"_s, text }, { u"uniqueSearch"_s, text } };
    }
};

// Only layerId and shape are required, so a call without coordinates, coordinateSpace or routeId
// still passes the schema.
QVariantMap drawFeatureSchema()
{
    // Equal bounds force exactly two numbers: [116.4, 39.9] fits, while a third value for height
    // is refused with maxItems.
    const QVariantMap point { { u"type"_s, u"array"_s }, { u"minItems"_s, 2 }, { u"maxItems"_s, 2 },
        { u"items"_s, QVariantMap { { u"type"_s, u"number"_s } } } };
    return sn::object(
        { { u"layerId"_s, sn::text() },
            { u"shape"_s, sn::textEnum({ u"point"_s, u"line"_s, u"polygon"_s, u"rectangle"_s, u"star"_s }) },
            { u"coordinateSpace"_s, sn::textEnum({ u"wgs84"_s, u"viewport"_s }) },
            { u"coordinates"_s,
                QVariantMap {
                    { u"type"_s, u"array"_s }, { u"minItems"_s, 1 }, { u"maxItems"_s, 4096 }, { u"items"_s, point } } },
            { u"routeId"_s, sn::text() } },
        { u"layerId"_s, u"shape"_s });
}

// A single choice rather than two booleans, so no record of this table can be both read-only and
// view-only.
enum Flag { None, ReadOnly, ViewOnly };

// Fills a record and looks up its description by name, so a name that has no text there yields an
// empty description. The flag and the policy are independent: the flag decides which modes see the
// tool, the policy is only reported as its risk.
AiToolRecord record(const QString &name, const QString &actionId, const QString &title, const QString &policy,
    Flag flag, const QString &uiIntent, const QVariantMap &schema)
{
    AiToolRecord r;
    r.name = name;
    r.actionId = actionId;
    r.title = title;
    r.description = aiToolDescriptionText(name);
    r.inputSchema = schema;
    r.uiIntent = uiIntent;
    r.policy = policy;
    r.readOnly = flag == ReadOnly;
    r.viewOnly = flag == ViewOnly;
    return r;
}

// Appends the records in their final order: the tools written out one by one, then the rows of
// commandTools, then the Tianditu and map view tools. A new tool needs a name and an actionId of
// its own, since the lookups stop at the first match.
QList<AiToolRecord> buildTable()
{
    const SharedSchemas s;
    const QString ro = u"read_only"_s;
    const QString std_ = u"standard"_s;
    const QString destr = u"destructive"_s;
    // Stands for "no schema of its own"; toolDefinition() then uses the parameters its caller
    // passes in.
    const QVariantMap none;
    // Takes the properties by value, so it can add the paging keys without touching the caller's
    // map; keys of the same name would be replaced. Offset and limit stay optional unless the
    // caller lists them as required. The lambda refers to s and must not outlive this function.
    auto paged = [&s](QVariantMap properties, const QStringList &required = {}) {
        properties.insert(u"offset"_s, s.offset);
        properties.insert(u"limit"_s, s.limit);
        return sn::object(properties, required);
    };
    const QVariantMap geometryEnum = sn::textEnum({ u"point"_s, u"line"_s, u"polygon"_s });

    QList<AiToolRecord> t;
    // Matches the records appended below, 25 written out, 37 from commandTools and 5 at the end,
    // so the list does not reallocate. It is a hint for the capacity and not a limit.
    t.reserve(67);
    t << record(u"spatial_draw_feature"_s, u"spatial.ui.drawFeature"_s, u"模拟点击绘制图形"_s, std_, None,
        u"ui.spatial.feature.draw"_s, drawFeatureSchema());
    // Read-only tools pass an empty intent, which makes toolDefinition() answer "query" and leave
    // "uiIntent" out.
    t << record(
        u"spatial_plan_route"_s, u"spatial.query.routePlan"_s, u"查询天地图路径规划"_s, ro, ReadOnly, {}, s.routePlan);
    t << record(u"spatial_list_ui_actions"_s, u"spatial.query.uiActions"_s, u"查询软件操作清单"_s, ro, ReadOnly, {},
        paged({ { u"search"_s, s.text } }));
    // The one view-only tool with a UI intent, so its execution is control_events, whereas the fit
    // and locate tools at the end of the table get view_command.
    t << record(u"spatial_ui_action"_s, u"spatial.ui.action"_s, u"操作软件界面"_s, u"view_only"_s, ViewOnly,
        u"ui.spatial.action"_s, uiActionSchema());
    // An object without properties is still closed, so any argument at all is refused as unknown.
    t << record(
        u"spatial_get_context"_s, u"spatial.query.context"_s, u"读取工程状态"_s, ro, ReadOnly, {}, sn::object({}, {}));
    // With no properties of its own, the tool accepts just offset and limit, and a call without
    // arguments is valid.
    t << record(u"spatial_list_groups"_s, u"spatial.query.groups"_s, u"查询分组"_s, ro, ReadOnly, {}, paged({}));
    t << record(u"spatial_list_layers"_s, u"spatial.query.layers"_s, u"查询图层"_s, ro, ReadOnly, {},
        paged({ { u"groupId"_s, s.text } }));
    t << record(u"spatial_get_node"_s, u"spatial.query.node"_s, u"读取对象信息"_s, ro, ReadOnly, {},
        sn::object({ { u"id"_s, s.text } }, { u"id"_s }));
    t << record(u"spatial_get_layer_fields"_s, u"spatial.query.layerFields"_s, u"查询图层字段"_s, ro, ReadOnly, {},
        paged({ { u"layerId"_s, s.text } }, { u"layerId"_s }));
    t << record(u"spatial_get_style"_s, u"spatial.query.style"_s, u"读取样式设置"_s, ro, ReadOnly, {},
        sn::object({ { u"id"_s, s.text }, { u"includeSymbol"_s, s.boolean } }, { u"id"_s }));
    t << record(u"spatial_get_label_settings"_s, u"spatial.query.labelSettings"_s, u"读取标注设置"_s, ro, ReadOnly, {},
        paged({ { u"layerId"_s, s.text } }, { u"layerId"_s }));
    t << record(u"spatial_list_symbols"_s, u"spatial.query.symbols"_s, u"查询符号库"_s, ro, ReadOnly, {},
        paged({ { u"geometry"_s, geometryEnum }, { u"search"_s, s.text }, { u"groupId"_s, s.text } }));
    t << record(u"spatial_get_symbol"_s, u"spatial.query.symbol"_s, u"读取符号"_s, ro, ReadOnly, {},
        sn::object({ { u"id"_s, s.text } }, { u"id"_s }));
    t << record(u"spatial_list_attribute_template_categories"_s, u"spatial.query.attributeTemplateCategories"_s,
        u"查询属性模板分类"_s, ro, ReadOnly, {}, paged({ { u"search"_s, s.text } }));
    // The template edits carry neither flag, so only the agent mode lists them. Their schema is
    // empty because the arguments are those of the document command.
    t << record(u"spatial_save_attribute_template"_s, u"spatial.attributeTemplate.save"_s, u"保存属性模板"_s, std_,
        None, u"ui.spatial.attributeTemplate.save"_s, none);
    t << record(u"spatial_remove_attribute_template"_s, u"spatial.attributeTemplate.remove"_s, u"删除属性模板"_s, destr,
        None, u"ui.spatial.attributeTemplate.remove"_s, none);
    t << record(u"spatial_save_attribute_template_category"_s, u"spatial.attributeTemplate.category.save"_s,
        u"保存属性模板分类"_s, std_, None, u"ui.spatial.attributeTemplate.category.save"_s, none);
    t << record(u"spatial_remove_attribute_template_category"_s, u"spatial.attributeTemplate.category.remove"_s,
        u"删除属性模板分类"_s, destr, None, u"ui.spatial.attributeTemplate.category.remove"_s, none);
    // None of the filters is required; without arguments the call is valid and names no
    // restriction.
    t << record(u"spatial_list_attribute_templates"_s, u"spatial.query.attributeTemplates"_s, u"查询属性模板目录"_s, ro,
        ReadOnly, {},
        paged(
            { { u"name"_s, s.text }, { u"search"_s, s.text }, { u"layerId"_s, s.text }, { u"geometry"_s, geometryEnum },
                { u"categoryId"_s, s.text }, { u"sourceKind"_s, sn::textEnum({ u"system"_s, u"custom"_s }) } }));
    t << record(u"spatial_get_attribute_template"_s, u"spatial.query.attributeTemplate"_s, u"读取属性模板字段"_s, ro,
        ReadOnly, {}, paged({ { u"id"_s, s.text } }, { u"id"_s }));
    // Does not go through paged(), which would replace the limit of 50 rows in the shared
    // properties with the general default of 30.
    t << record(u"spatial_query_attributes"_s, u"spatial.query.attributes"_s, u"查询属性表"_s, ro, ReadOnly, {},
        sn::object(s.attributeQueryProperties, { u"layerId"_s }));
    t << record(u"spatial_list_business_categories"_s, u"spatial.query.businessCategories"_s, u"查询业务表分类"_s, ro,
        ReadOnly, {}, paged({}));
    t << record(u"spatial_list_business_tables"_s, u"spatial.query.businessTables"_s, u"查询业务表目录或关联"_s, ro,
        ReadOnly, {}, paged({ { u"layerId"_s, s.text }, { u"categoryId"_s, s.text }, { u"search"_s, s.text } }));
    t << record(u"spatial_get_business_table"_s, u"spatial.query.businessTable"_s, u"读取业务表结构"_s, ro, ReadOnly,
        {}, paged({ { u"id"_s, s.text }, { u"layerId"_s, s.text } }, { u"id"_s }));
    // Both ids are required, since the records asked for are those of one feature in one table.
    t << record(u"spatial_query_business_records"_s, u"spatial.query.businessRecords"_s, u"查询关联业务记录"_s, ro,
        ReadOnly, {},
        paged({ { u"featureId"_s, s.text }, { u"tableId"_s, s.text } }, { u"featureId"_s, u"tableId"_s }));

    // A row for a tool that maps onto a document command. Each row becomes a record with no flag
    // and an empty schema, and destructive chooses between the "destructive" and "standard"
    // policies.
    struct CommandTool
    {
        const char16_t *name;
        const char16_t *actionId;
        const char16_t *title;
        bool destructive;
        // An empty literal, not a null pointer, marks a tool without a UI intent; its execution
        // then becomes confirmed_command.
        const char16_t *uiIntent;
    };
    // toolDefinition() singles out spatial.attributes.update and spatial.attributes.fields.apply
    // by their actionId, so a change to either text here has to be made there as well.
    static const CommandTool commandTools[] = {
        { u"spatial_save_business_category", u"spatial.business.table.category.save", u"保存业务表分类", false,
            u"ui.spatial.business.category.save" },
        { u"spatial_delete_business_category", u"spatial.business.table.category.remove", u"删除业务表分类", true,
            u"ui.spatial.business.category.remove" },
        { u"spatial_save_business_table", u"spatial.business.table.save", u"保存业务表结构", true,
            u"ui.spatial.business.table.save" },
        { u"spatial_delete_business_table", u"spatial.business.table.remove", u"删除业务表定义", true,
            u"ui.spatial.business.table.remove" },
        { u"spatial_attach_business_tables", u"spatial.business.attach", u"关联业务表", false,
            u"ui.spatial.business.attach" },
        { u"spatial_apply_business_records", u"spatial.business.records.applyPage", u"保存关联业务记录页", true,
            u"ui.spatial.business.records.applyPage" },
        { u"spatial_ensure_business_records", u"spatial.business.records.ensure", u"批量补齐或更新业务记录", true,
            u"" },
        { u"spatial_create_group", u"spatial.group.create", u"创建分组", false, u"ui.spatial.group.create" },
        { u"spatial_delete_group", u"spatial.group.delete", u"删除分组", true, u"ui.spatial.group.delete" },
        { u"spatial_create_layer", u"spatial.layer.create", u"创建图层", false, u"ui.spatial.layer.create" },
        { u"spatial_rename_node", u"spatial.node.rename", u"重命名对象", false, u"ui.spatial.node.rename" },
        { u"spatial_set_visibility", u"spatial.node.setVisible", u"设置显示状态", false,
            u"ui.spatial.node.visibility" },
        { u"spatial_move_layer", u"spatial.layer.move", u"调整图层顺序", false, u"ui.spatial.layer.move" },
        { u"spatial_update_layer", u"spatial.layer.update", u"更新空图层", true, u"ui.spatial.layer.update" },
        { u"spatial_batch_create_features", u"spatial.feature.batchCreate", u"批量写入图形要素", false, u"" },
        { u"spatial_delete_layer", u"spatial.layer.delete", u"删除图层", true, u"ui.spatial.layer.delete" },
        { u"spatial_select_node", u"spatial.tree.select", u"选中图层或分组", false, u"ui.spatial.node.select" },
        { u"spatial_update_attribute_cells", u"spatial.attributes.update", u"编辑属性单元格", false,
            u"ui.spatial.attributes.updateCell" },
        { u"spatial_assign_attribute", u"spatial.attributes.assign", u"批量赋值属性", false, u"" },
        { u"spatial_fill_attribute", u"spatial.attributes.fill", u"批量填充属性", false, u"" },
        { u"spatial_fill_attribute_range", u"spatial.attributes.fillRange", u"按范围填充属性", false, u"" },
        { u"spatial_fill_attribute_where", u"spatial.attributes.fillWhere", u"按条件填充属性", false, u"" },
        { u"spatial_randomize_attribute", u"spatial.attributes.randomize", u"生成随机属性", false, u"" },
        { u"spatial_set_attribute_selection", u"spatial.attributes.selection", u"设置属性表选择", false, u"" },
        { u"spatial_delete_selected_attributes", u"spatial.attributes.deleteSelected", u"删除已选要素", true, u"" },
        { u"spatial_replace_attributes", u"spatial.attributes.replace", u"查找替换属性", false, u"" },
        { u"spatial_apply_attribute_fields", u"spatial.attributes.fields.apply", u"应用属性字段结构", true,
            u"ui.spatial.attributes.fields.apply" },
        { u"spatial_save_attribute_field", u"spatial.attributes.field.save", u"保存属性字段", true,
            u"ui.spatial.attributes.field.save" },
        { u"spatial_remove_attribute_field", u"spatial.attributes.field.remove", u"删除属性字段", true,
            u"ui.spatial.attributes.field.remove" },
        { u"spatial_replace_attribute_template", u"spatial.attributes.template.replace", u"替换属性模板", true,
            u"ui.spatial.attributes.template.replace" },
        { u"spatial_set_style", u"spatial.node.style", u"设置样式", false, u"ui.spatial.node.style" },
        { u"spatial_set_layer_style", u"spatial.layer.style", u"设置整层样式", false, u"ui.spatial.layer.style" },
        { u"spatial_reproject_file", u"spatial.source.reproject", u"转换矢量文件坐标系", false, u"" },
        { u"spatial_set_features_style", u"spatial.features.style", u"批量设置矢量样式", false, u"" },
        { u"spatial_batch_set_styles", u"spatial.feature.batchStyle", u"批量设置要素样式", false, u"" },
        { u"spatial_randomize_layer_colors", u"spatial.layer.randomizeColors", u"整层随机设色", false, u"" },
        { u"spatial_set_labels", u"spatial.layer.labels", u"设置标注", false, u"ui.spatial.layer.labels" },
    };
    // fromUtf16() without a length reads up to the terminating zero, which each literal has.
    for (const CommandTool &c : commandTools)
        t << record(QString::fromUtf16(c.name), QString::fromUtf16(c.actionId), QString::fromUtf16(c.title),
            c.destructive ? destr : std_, None, QString::fromUtf16(c.uiIntent), none);

    // The three Tianditu tools bring their own schemas but have no intent and no flag, so they are
    // agent-only confirmed commands. Only the POI tool is marked destructive.
    t << record(
        u"spatial_tianditu_poi"_s, u"spatial.tianditu.poi"_s, u"获取并绘制天地图 POI"_s, destr, None, {}, s.poi);
    t << record(
        u"spatial_tianditu_route"_s, u"spatial.tianditu.route"_s, u"规划并绘制天地图路线"_s, std_, None, {}, s.route);
    t << record(
        u"spatial_tianditu_admin"_s, u"spatial.tianditu.admin"_s, u"创建天地图行政区划"_s, std_, None, {}, s.admin);
    // It is the ViewOnly flag that opens this tool and the next to modes other than agent, even
    // though both report "standard" as their risk.
    t << record(u"spatial_fit_node"_s, u"spatial.map.fitNode"_s, u"缩放至对象范围"_s, std_, ViewOnly, {},
        sn::object({ { u"id"_s, sn::text(1, 512) } }, { u"id"_s }));
    t << record(u"spatial_locate_place"_s, u"spatial.map.locate"_s, u"定位地图"_s, std_, ViewOnly, {},
        sn::object({ { u"name"_s, sn::text(1, 80) } }, { u"name"_s }));
    return t;
}

} // namespace

// The first call builds the table, and C++ guarantees that this happens once even when several
// threads arrive together. Later calls get a reference to the same unchanging list, so callers may
// keep the reference while the program runs.
const QList<AiToolRecord> &aiToolTable()
{
    static const QList<AiToolRecord> table = buildTable();
    return table;
}

// Gives the agent mode the whole table and any other mode only the tools that read or change the
// view. An unknown or empty mode therefore gets the restricted list.
QList<AiToolRecord> toolsForMode(const QString &mode)
{
    // Case and surrounding blanks do not matter: " Agent " counts as agent.
    const bool agent = mode.trimmed().toLower() == u"agent"_s;
    QList<AiToolRecord> records;
    for (const AiToolRecord &r : aiToolTable()) {
        if (agent || r.readOnly || r.viewOnly)
            records.append(r);
    }
    return records;
}

// Finds a tool by its table name or by the same name with a dot after "spatial"; answers nullopt
// when neither fits. The comparison is case-sensitive.
std::optional<AiToolRecord> findToolByName(const QString &name)
{
    static const QString prefix = u"spatial_"_s;
    for (const AiToolRecord &r : aiToolTable()) {
        if (r.name == name)
            return r;
        // Both prefixes are 8 characters long, so the rests can be compared: "spatial.get_context"
        // and "spatial_get_context" both leave "get_context". Only the first separator may differ,
        // so "spatial.get.context" is not found. The views avoid building a new string for each
        // record.
        if (r.name.startsWith(prefix) && name.startsWith(u"spatial."_s)
            && QStringView(name).mid(8) == QStringView(r.name).mid(prefix.size()))
            return r;
    }
    return std::nullopt;
}

// Needs the exact actionId; there is no alternative spelling as there is for names. The result is
// a copy, so changing it leaves the table as it was.
std::optional<AiToolRecord> findToolByActionId(const QString &actionId)
{
    for (const AiToolRecord &r : aiToolTable()) {
        if (r.actionId == actionId)
            return r;
    }
    return std::nullopt;
}

// Passes the name on as given, without a table lookup and without the dotted spelling that
// findToolByName() accepts.
QString aiToolDescription(const QString &name)
{
    return aiToolDescriptionText(name);
}

} // namespace tessary::spatial
