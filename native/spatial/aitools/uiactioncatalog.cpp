/*
 * Supplies the table of interface operations that can be asked for by name, and the ways to look
 * into it. buildCatalog() assembles the table through entry(), and uiActionCatalog() keeps the
 * single read-only result that the other functions share. findUiAction() picks one row by its
 * name, listUiActions() filters and pages the rows, and uiActionSchema() turns the names into the
 * allowed values of a call. Because all three read the same list, a row added in buildCatalog()
 * shows up in lookup, listing and schema without further edits.
 */
#include "spatial/aitools/uiactioncatalog.h"

#include "spatial/aitools/schemanodes_p.h"

#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// Every row carries all eight keys, so readers need no check for a missing one. An empty popup,
// target or key stands for none, and rows without a tab number pass -1. A non-empty target has an
// effect of its own: listUiActions() reports such a row as accepting an id.
QVariantMap entry(const QString &action, const QString &title, const QString &route, const QString &control,
    const QString &popup, int tab, const QString &target = {}, const QString &key = {})
{
    return { { u"action"_s, action }, { u"title"_s, title }, { u"route"_s, route }, { u"control"_s, control },
        { u"popup"_s, popup }, { u"tab"_s, tab }, { u"target"_s, target }, { u"key"_s, key } };
}

// The order of the appends is the order of the catalogue, which the paging offsets and the enum of
// the schema both follow. Inserting a row in the middle shifts the offset of the rows behind it.
QVariantList buildCatalog()
{
    QVariantList list;
    // Room for 21 fixed rows, 5 imports, 6 more fixed rows, 19 tools, 9 panels, 3 view rows and 8
    // tabs, 71 together. The number only reserves memory, but it should follow when rows are
    // added.
    list.reserve(71);
    const QString layer = u"layer"_s;
    list << entry(
        u"attribute_table"_s, u"打开当前活动图层的属性表"_s, u"table"_s, u"layerAttributesAction"_s, {}, -1, layer)
         << entry(
                u"create_layer"_s, u"打开图层创建界面"_s, u"panel"_s, u"panelCreateLayer"_s, u"createLayerDialog"_s, -1)
         << entry(
                u"create_group"_s, u"打开分组创建界面"_s, u"panel"_s, u"panelCreateGroup"_s, u"createGroupDialog"_s, -1)
         << entry(u"edit_layer"_s, u"打开图层编辑界面"_s, u"node"_s, u"layerEditAction"_s, u"createLayerDialog"_s, -1,
                layer)
         << entry(u"style_settings"_s, u"打开样式设置"_s, u"node"_s, u"layerStyleAction"_s, u"styleSettings"_s, -1,
                u"node"_s)
         << entry(u"label_settings"_s, u"打开图层标注设置"_s, u"node"_s, u"layerLabelSettingsAction"_s,
                u"labelSettingsDialog"_s, -1, layer)
         << entry(u"attribute_fields"_s, u"打开属性字段管理"_s, u"table"_s, u"attributeAction-field"_s,
                u"attributeFieldEditorDialog"_s, -1, layer)
         << entry(u"attribute_find"_s, u"打开属性查找替换"_s, u"table"_s, u"attributeAction-replace"_s,
                u"attributeFindDialog"_s, -1, layer)
         << entry(u"attribute_query"_s, u"属性表条件查询"_s, u"table"_s, u"attributeAction-condition"_s,
                u"attributeConditionDialog"_s, -1, layer)
         << entry(u"attribute_template"_s, u"打开属性模板替换界面"_s, u"table"_s, u"attributeAction-template"_s,
                u"attributeOperationDialog"_s, -1, layer)
         << entry(u"attribute_refresh"_s, u"刷新当前图层属性表"_s, u"table"_s, u"attributeAction-refresh"_s, {}, -1,
                layer)
         << entry(u"symbols"_s, u"打开符号管理器"_s, u"ribbon"_s, u"view-symbols"_s, u"symbolManager"_s, 5)
         << entry(u"attribute_templates"_s, u"打开属性模板管理器"_s, u"ribbon"_s, u"view-attributes"_s,
                u"attributeTemplateManager"_s, 5)
         << entry(u"draw_templates"_s, u"打开绘制模板管理器"_s, u"ribbon"_s, u"view-templates"_s,
                u"spatialManagerDialog"_s, 5, {}, u"templates"_s)
         << entry(u"business_data"_s, u"打开业务数据管理器"_s, u"ribbon"_s, u"view-business"_s,
                u"businessDataManager"_s, 7)
         << entry(u"coordinates"_s, u"打开坐标系统设置"_s, u"coordinates"_s, u"coordinateSettingsTab"_s,
                u"spatialManagerDialog"_s, 5, {}, u"0"_s)
         << entry(u"coordinate_transform"_s, u"打开坐标转换"_s, u"coordinates"_s, u"coordinateTransformTab"_s,
                u"spatialManagerDialog"_s, 5, {}, u"1"_s)
         << entry(u"coordinate_angle"_s, u"打开度分秒转换"_s, u"coordinates"_s, u"coordinateAngleTab"_s,
                u"spatialManagerDialog"_s, 5, {}, u"2"_s)
         << entry(u"coordinate_distance"_s, u"打开距离和方位角计算"_s, u"coordinates"_s, u"coordinateDistanceTab"_s,
                u"spatialManagerDialog"_s, 5, {}, u"3"_s)
         << entry(u"ai_settings"_s, u"打开 AI 模型配置"_s, u"ribbon"_s, u"deepseekConfigButton"_s,
                u"deepseekConfigDialog"_s, 8)
         << entry(u"project_info"_s, u"打开工程信息"_s, u"ribbon"_s, u"spatialAction-project-info"_s,
                u"projectInformation"_s, 1);
    // The format name feeds the action, the title, the control and the key: "shp" gives
    // "source_shp", a title with "SHP", "spatialAction-source-shp" and the key "shp".
    for (const QString &format : { u"shp"_s, u"geojson"_s, u"gdb"_s, u"tif"_s, u"excel"_s }) {
        // Only gdb and excel have import dialogs of their own; shp, geojson and tif share one.
        const QString popup = format == u"gdb"_s ? u"gdbImportDialog"_s
            : format == u"excel"_s               ? u"excelImportDialog"_s
                                                 : u"sourceImportDialog"_s;
        list << entry(u"source_"_s + format, u"打开 "_s + format.toUpper() + u" 导入界面"_s, u"ribbon"_s,
            u"spatialAction-source-"_s + format, popup, 2, {}, format);
    }
    list << entry(u"source_progress"_s, u"查看数据加载进度"_s, u"ribbon"_s, u"spatialAction-source-progress"_s,
        u"sourceLoadProgressDialog"_s, 2)
         << entry(u"file_reproject"_s, u"打开文件坐标转换工具"_s, u"ribbon"_s, u"spatialAction-source-reproject"_s,
                u"coordinateFileDialog"_s, 2)
         << entry(u"zoom_in"_s, u"放大地图一级"_s, u"zoom"_s, u"view-zoomIn"_s, {}, 5, {}, u"1"_s)
         << entry(u"zoom_out"_s, u"缩小地图一级"_s, u"zoom"_s, u"view-zoomOut"_s, {}, 5, {}, u"-1"_s)
         << entry(u"basemap_image"_s, u"切换卫星影像底图"_s, u"basemap"_s, u"imageryMapButton"_s, {}, 3, {}, u"true"_s)
         << entry(
                u"basemap_vector"_s, u"切换矢量底图"_s, u"basemap"_s, u"electronicMapButton"_s, {}, 3, {}, u"false"_s);

    static const QList<std::pair<QString, QString>> tools { { u"pan"_s, u"平移"_s }, { u"select"_s, u"选择"_s },
        { u"box-select"_s, u"框选"_s }, { u"lasso"_s, u"套索选择"_s }, { u"point"_s, u"绘制点"_s },
        { u"text"_s, u"文字"_s }, { u"line"_s, u"折线"_s }, { u"corner-line"_s, u"转角线"_s },
        { u"curve"_s, u"自由线"_s }, { u"bezier"_s, u"贝塞尔曲线"_s }, { u"nurbs"_s, u"NURBS 曲线"_s },
        { u"polygon"_s, u"多边形"_s }, { u"square"_s, u"正方形"_s }, { u"rectangle"_s, u"矩形"_s },
        { u"rectangle-3point"_s, u"矩形（三点）"_s }, { u"regular-polygon"_s, u"正多边形"_s },
        { u"circle"_s, u"圆形"_s }, { u"ellipse"_s, u"椭圆"_s }, { u"sector"_s, u"扇形"_s } };
    // Tools named here get tab 0, the rest tab 6, so "pan" is looked for on tab 0 and "circle" on
    // tab 6. The spelling must equal the tool name above, hyphens included, or the tool silently
    // falls to 6.
    static const QStringList firstTabTools { u"pan"_s, u"select"_s, u"box-select"_s, u"lasso"_s, u"point"_s, u"line"_s,
        u"polygon"_s };
    for (const auto &[tool, title] : tools) {
        QString action = u"tool_"_s + tool;
        // Only the action name changes its hyphens; control and key keep them. "box-select"
        // becomes the action "tool_box_select" with the control "spatialAction-box-select" and the
        // key "box-select".
        action.replace(u'-', u'_');
        list << entry(action, u"切换到"_s + title + u"工具"_s, u"tool"_s, u"spatialAction-"_s + tool, {},
            firstTabTools.contains(tool) ? 0 : 6, {}, tool);
    }

    static const QList<std::pair<QString, QString>> panels { { u"ai"_s, u"AI 助手面板"_s },
        { u"attributeTable"_s, u"属性表面板"_s }, { u"drawToolbar"_s, u"绘制工具栏"_s },
        { u"editToolbar"_s, u"编辑工具栏"_s }, { u"layerToolbar"_s, u"图层工具栏"_s }, { u"layers"_s, u"图层面板"_s },
        { u"operateToolbar"_s, u"操作工具栏"_s }, { u"properties"_s, u"对象属性面板"_s },
        { u"quickDraw"_s, u"快速绘制面板"_s } };
    // The panel key goes unchanged into the action, so its capitals stay: "attributeTable" gives
    // "panel_attributeTable". Lookups compare exactly and need that spelling.
    for (const auto &[key, title] : panels)
        list << entry(u"panel_"_s + key, u"显示或隐藏"_s + title, u"panel_toggle"_s, u"view-"_s + key, {}, 5, {}, key);

    // The routes of the first two rows are among those acceptsEnabled() knows; the "layout" route
    // is not, so resetting the layout takes no on or off state.
    list << entry(u"panels_visible"_s, u"隐藏或恢复侧边面板"_s, u"panels"_s, u"view-togglePanels"_s, {}, 5)
         << entry(u"full_screen"_s, u"进入或退出全屏"_s, u"fullscreen"_s, u"view-fullScreen"_s, {}, 5)
         << entry(u"reset_layout"_s, u"恢复默认界面布局"_s, u"layout"_s, u"view-resetLayout"_s, {}, 5);

    static const QStringList tabs { u"开始"_s, u"工程"_s, u"数据源"_s, u"图源切换"_s, u"编辑"_s, u"视图"_s, u"绘图"_s,
        u"业务"_s };
    // The position in the list is the tab's identity: it forms the action and the control and
    // travels as text in the key, while the tab field stays -1. Reordering the titles would
    // therefore name the wrong controls.
    for (int i = 0; i < tabs.size(); ++i)
        list << entry(u"ribbon_"_s + QString::number(i), u"切换到"_s + tabs.at(i) + u"选项卡"_s, u"tab"_s,
            u"spatialRibbonTab-"_s + QString::number(i), {}, -1, {}, QString::number(i));
    return list;
}

// Decides by route rather than by action, so a new panel row is covered at once. A new route that
// can be switched on and off has to be added here as well.
bool acceptsEnabled(const QString &route)
{
    return route == u"panel_toggle"_s || route == u"panels"_s || route == u"fullscreen"_s;
}

} // namespace

const QVariantList &uiActionCatalog()
{
    // A function-local static: its initialisation is thread-safe, so
    // concurrent first callers get one list.
    static const QVariantList catalog = buildCatalog();
    return catalog;
}

// A linear search with an exact, case-sensitive comparison. No row is empty, so an empty result
// means that the action is unknown.
QVariantMap findUiAction(const QString &action)
{
    for (const QVariant &value : uiActionCatalog()) {
        const QVariantMap entry = value.toMap();
        if (entry.value(u"action"_s).toString() == action)
            return entry;
    }
    return {};
}

// Bad paging values are brought into range instead of being refused, so the answer always has "ok"
// true. A search without hits gives an empty list and a total of 0.
QVariantMap listUiActions(const QVariantMap &arguments)
{
    const QString search = arguments.value(u"search"_s).toString().trimmed();
    bool ok = false;
    // A missing offset fails the conversion and becomes 0, just like a negative or unreadable one.
    qint64 offset = arguments.value(u"offset"_s).toLongLong(&ok);
    if (!ok || offset < 0)
        offset = 0;
    // Only a missing limit means 30. One that is present but unreadable converts to 0 and is then
    // raised to 1, while 500 is lowered to 100.
    qint64 limit = arguments.contains(u"limit"_s) ? arguments.value(u"limit"_s).toLongLong() : 30;
    limit = std::clamp<qint64>(limit, 1, 100);

    QVariantList items;
    qint64 total = 0;
    for (const QVariant &value : uiActionCatalog()) {
        const QVariantMap entry = value.toMap();
        const QString action = entry.value(u"action"_s).toString();
        // Action and title are joined so that one search covers both, in either language:
        // "geojson" and "导入" both find the GeoJSON import.
        const QString haystack = action + entry.value(u"title"_s).toString();
        if (!search.isEmpty() && !haystack.contains(search, Qt::CaseInsensitive))
            continue;
        // Counting goes on after the page is full, because the total must cover all matches;
        // leaving the loop early would break nextOffset. The index is the row's position among the
        // matches, not in the catalogue.
        const qint64 index = total++;
        if (index < offset || items.size() >= limit)
            continue;
        // The three flags tell the caller which optional arguments suit the action. The action
        // name tested here must stay in step with the text of the expression argument in
        // uiActionSchema().
        items.append(QVariantMap { { u"action"_s, action }, { u"title"_s, entry.value(u"title"_s) },
            { u"acceptsId"_s, !entry.value(u"target"_s).toString().isEmpty() },
            { u"acceptsExpression"_s, action == u"attribute_query"_s },
            { u"acceptsEnabled"_s, acceptsEnabled(entry.value(u"route"_s).toString()) } });
    }
    // With 71 matches and a limit of 30, offset 0 leads to 30, then 60; the last page holds 11
    // rows, reaches 71 and answers -1. An offset past the end also gives -1.
    const qint64 next = offset + items.size();
    return { { u"ok"_s, true }, { u"items"_s, items }, { u"total"_s, total }, { u"offset"_s, offset },
        { u"nextOffset"_s, next < total ? next : qint64(-1) } };
}

QVariantMap uiActionSchema()
{
    QStringList actions;
    for (const QVariant &value : uiActionCatalog())
        actions.append(value.toMap().value(u"action"_s).toString());
    QVariantMap id
        = schemanodes::text(1, 512, u"可选目标图层/要素真实 ID。省略时使用当前活动图层，仅目标相关入口接受。"_s);
    QVariantMap enabled = schemanodes::boolean();
    enabled.insert(u"description"_s, u"仅面板显隐、所有面板及全屏接受，默认 true；false 为隐藏/退出。"_s);
    // Leaving the expression out and sending it empty are different requests, as the description
    // tells: the first only opens the window, the second clears the filter.
    QVariantMap expression = schemanodes::text(-1, 4096,
        u"仅 attribute_query 接受。提供时在属性表条件窗口填写并执行搜索；省略时只打开窗口，空字符串清除筛选。"
        u"使用真实字段名，例如 [KVR_NAME] = '面 2'，支持 AND/OR、LIKE、IS NULL。"_s);
    QVariantMap ignoreFieldCase = schemanodes::boolean();
    ignoreFieldCase.insert(u"description"_s,
        u"仅 attribute_query 且提供 expression 时接受；字段名是否忽略大小写，默认 true，不改变属性值匹配规则。"_s);
    // Only the action is required. The properties are the same for every action, so which of them
    // suits which action is stated in the descriptions alone and not enforced by the shape of the
    // schema.
    return schemanodes::object(
        { { u"action"_s, schemanodes::textEnum(actions) }, { u"id"_s, id }, { u"enabled"_s, enabled },
            { u"expression"_s, expression }, { u"ignoreFieldCase"_s, ignoreFieldCase } },
        { u"action"_s });
}

} // namespace tessary::spatial
