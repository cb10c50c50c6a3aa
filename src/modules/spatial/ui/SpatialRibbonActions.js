.pragma library

// The fixed tables of the spatial ribbon: tab titles, groups and their
// actions, and which groups a tab shows. Object names and ids are the
// automation's interface: a renamed id breaks it.

var tabs = ["开始", "工程", "数据源", "图源切换", "编辑(E)", "视图(V)", "绘图(P)", "业务(B)", "AI模型配置", "关于我们"]

function action(id, text, icon, hint) {
    return { id: id, text: text, icon: icon || "", hint: hint || "" }
}

var selectionGroup = {
    title: "选择",
    actions: [
        action("pan", "平移", "pan"),
        action("select", "选择", "select"),
        action("box-select", "框选", "box-select"),
        action("lasso", "套索选择", "lasso")
    ]
}

var basicDrawingGroup = {
    title: "基础绘制",
    actions: [
        action("point", "绘制点", "point"),
        action("line", "绘制折线", "line"),
        action("polygon", "绘制多边形", "polygon")
    ]
}

var editGroup = {
    title: "编辑",
    actions: [
        action("undo", "撤销", "undo", "撤销 (Ctrl+Z)"),
        action("redo", "重做", "redo", "重做 (Ctrl+Y / Ctrl+Shift+Z)"),
        action("cut", "剪切", "cut", "剪切选中要素 (Ctrl+X)"),
        action("copy", "复制", "copy", "复制选中要素 (Ctrl+C)"),
        action("paste", "粘贴", "paste", "粘贴到原图层和原位置 (Ctrl+V)"),
        action("delete", "删除", "delete", "删除选中要素 (Delete)")
    ]
}

var layerGroup = {
    title: "图层",
    actions: [
        action("group-add", "创建分组", "group-add"),
        action("layer-add", "创建图层", "layer-add")
    ]
}

// Start-tab groups with the view-state option that shows each.
var homeGroups = [
    { group: selectionGroup, option: "operateToolbar" },
    { group: basicDrawingGroup, option: "drawToolbar" },
    { group: editGroup, option: "editToolbar" },
    { group: layerGroup, option: "layerToolbar" }
]

var drawingGroups = [
    {
        title: "点与文字",
        actions: [
            action("point", "绘制点", "point"),
            action("pin-blue", "蓝色图钉", "pin-blue"),
            action("pin-red", "红色图钉", "pin-red"),
            action("droplet-blue", "蓝色水滴", "droplet-blue"),
            action("droplet-red", "红色水滴", "droplet-red"),
            action("text", "文本", "text")
        ]
    },
    {
        title: "线",
        actions: [
            action("line", "折线", "line"),
            action("corner-line", "转角线", "corner-line", "逐点绘制，持续显示分段长度和转角"),
            action("curve", "自由线", "curve"),
            action("bezier", "贝塞尔曲线", "bezier", "依次放置控制点，双击调整控制点，Enter 完成"),
            action("nurbs", "NURBS 曲线", "nurbs", "控制点绘制开放三次 NURBS，双击编辑，Enter 完成")
        ]
    },
    {
        title: "面",
        actions: [
            action("polygon", "多边形", "polygon"),
            action("square", "正方形", "square", "依次单击两个对角位置，按较长方向确定边长"),
            action("rectangle", "矩形", "rectangle", "依次单击两个对角点"),
            action("rectangle-3point", "矩形（三点）", "rectangle-3point", "依次确定底边两端，再单击确定高度和方向"),
            action("regular-polygon", "正多边形", "regular-polygon", "设置边数，依次单击中心和一个顶点"),
            action("circle", "圆形", "circle", "依次单击圆心和圆周上的一点"),
            action("ellipse", "椭圆", "ellipse", "依次单击外接矩形的两个对角点"),
            action("sector", "扇形", "sector", "依次单击圆心、圆弧起点和结束方向，可切换顺/逆时针")
        ]
    }
]

var projectGroup = {
    title: "工程",
    actions: [
        action("project-new", "新建工程", "plus"),
        action("project-open", "打开工程", "folder"),
        action("project-recent", "最近工程", "history", "打开最近使用的工程"),
        action("project-save", "保存", "save"),
        action("project-backup", "备份工程", "copy"),
        action("project-rename", "重命名", "edit-toolbar"),
        action("project-info", "工程信息", "properties")
    ]
}

var fileSourceActions = [
    action("source-shp", "加载 SHP", "map", "加载 Shapefile 文件（.shp）"),
    action("source-geojson", "加载 GeoJSON", "attribute-template", "加载 GeoJSON 文件（.geojson / .json）"),
    action("source-gdb", "加载 GDB", "folder", "选择文件地理数据库（.gdb），按图层导入"),
    action("source-dwg", "加载 DWG", "map", "加载 R14–2018 格式 DWG，选择图层和源坐标系"),
    action("source-sql", "加载 SQL", "database", "直接读取 PostgreSQL SQL 文件并选择表，无需连接服务器"),
    action("source-tif", "加载 TIF", "map", "加载地理影像（.tif / .tiff），按视口分块显示"),
    action("source-excel", "加载 Excel", "attribute-template", "配置 Excel 坐标列并导入点数据")
]
// Shown as the eighth action of "文件数据源" only while a load runs. The group
// itself stays as it is, so that a load starting or ending builds this one
// button and leaves the others alone.
var progressAction = action("source-progress", "加载进度", "loader", "查看当前数据源的加载进度")

var sourceGroups = [
    { title: "文件数据源", actions: fileSourceActions, progress: true },
    { title: "数据库数据源",
        actions: [action("source-postgres", "连接 PostgreSQL", "database", "连接 PostGIS 数据库，选择空间表导入工程")] },
    { title: "文件处理", actions: [action("source-reproject", "坐标转换", "coordinates", "将矢量文件转换为其他坐标系并另存")] }
]

var viewGroups = [
    {
        title: "视图模式",
        actions: [
            action("view-fullScreen", "全屏显示", "full-screen", "切换全屏模式 (F11)"),
            action("view-bigRibbon", "大屏面板", "big-ribbon", "打开独立大屏窗口 (Ctrl+Shift+B)")
        ]
    },
    {
        title: "视图管理",
        actions: [
            action("view-coordinates", "坐标系统", "coordinates"),
            action("view-display", "抽稀设置", "map", "设置单图层的显示抽稀阈值"),
            action("view-symbols", "符号管理器", "symbols"),
            action("view-attributes", "属性模板", "attribute-template", "属性模板管理器"),
            action("view-templates", "绘制模板", "draw-template", "快速绘制模板管理")
        ]
    },
    {
        title: "显示面板",
        toggles: true,
        actions: [
            action("view-layers", "图层", "", "显示或隐藏图层面板"),
            action("view-attributeTable", "属性表", "", "显示或隐藏属性表"),
            action("view-properties", "对象属性", "", "显示或隐藏对象属性面板"),
            action("view-quickDraw", "快速绘制", "", "显示或隐藏快速绘制面板"),
            action("view-ai", "AI 助手", "", "显示或隐藏 AI 助手"),
            action("view-style", "样式设置", "", "显示或隐藏样式设置面板")
        ]
    },
    {
        title: "工具栏",
        toggles: true,
        actions: [
            action("view-operateToolbar", "操作模式", "", "显示或隐藏操作模式工具栏"),
            action("view-drawToolbar", "绘制工具", "", "显示或隐藏绘制工具栏"),
            action("view-editToolbar", "编辑工具", "", "显示或隐藏编辑工具栏"),
            action("view-layerToolbar", "图层工具", "", "显示或隐藏图层工具栏")
        ]
    },
    {
        title: "用户布局",
        actions: [
            action("view-togglePanels", "面板可见性", "panels", "隐藏或恢复面板 (Ctrl+Tab)"),
            action("view-resetLayout", "重置布局", "reset-layout", "重置默认用户布局")
        ]
    },
    {
        title: "地图缩放",
        actions: [
            action("view-zoomIn", "放大", "plus"),
            action("view-zoomOut", "缩小", "minimize")
        ]
    }
]

var businessGroup = { title: "业务数据", actions: [action("view-business", "业务数据管理器", "table")] }

// The table groups of a tab; `layout` is the view state's layout.
function visibleGroups(tab, layout) {
    if (tab === 1)
        return [projectGroup]
    if (tab === 2)
        return sourceGroups
    if (tab === 7)
        return [businessGroup]
    if (tab === 5)
        return viewGroups
    if (tab === 6)
        return layout && layout.drawToolbar === true ? drawingGroups : []
    var groups = []
    for (var i = 0; i < homeGroups.length; ++i) {
        var entry = homeGroups[i]
        if (!layout || layout[entry.option] !== true)
            continue
        if (tab === 0 || (tab === 4 && entry.group === editGroup))
            groups.push(entry.group)
    }
    return groups
}

function objectName(id) {
    return id.indexOf("view-") === 0 ? id : "spatialAction-" + id
}

var editIds = ["undo", "redo", "cut", "copy", "paste", "delete"]
var fileLoadIds = ["source-postgres", "source-sql", "source-shp", "source-geojson", "source-gdb", "source-dwg",
    "source-tif", "source-excel"]
var managerKeys = ["coordinates", "display", "symbols", "attributes", "templates", "business"]
var sidePanelKeys = ["ai", "properties", "quickDraw", "style", "layers"]
