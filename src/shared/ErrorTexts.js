.pragma library

// The one table of Chinese sentences for the error codes that reach a user
// without a message of their own: every dialog, notice and status line that
// shows a failure code passes it through `describe`. The code stays after the
// sentence, so that a report to support names it; codes in command results
// themselves are not changed.

// A sound GeoJSON file with a feature over the loader's limit, and the road
// that reads it.
function featureTooLarge(which) {
    return "GeoJSON 文件的" + which + "过大，超出加载器对单个要素的读取上限（文件本身未必损坏）。"
        + "请用“坐标转换”将文件另存为 Shapefile，再用“加载 SHP”加载转换结果。"
}

// A feature over the loader's limit of points; the code's detail is the
// limit, then the feature's number when the loader knows it ("1000000:3").
// Any other detail (an SQL dump's own sentence) is told as it is.
function vertexLimit(detail) {
    const match = /^\d+(?::(\d+))?$/.exec(detail)
    if (!match)
        return ""
    return "数据中的" + (match[1] ? "第 " + match[1] + " 个要素" : "一个要素")
        + "超过 100 万个顶点，超出加载器对单个要素的上限（文件本身未必损坏）。"
        + "请先在其他 GIS 软件中简化该要素或把它拆成几个要素，再加载。"
}

const sentences = {
    "geojson_feature_too_large": featureTooLarge("一个要素"),
    "source_changed_during_load": "数据文件在读取期间被其他程序改动，本次加载未完成。请等其他程序改完（保存或关闭该文件）后重试。",
    "coordinate_outside_map_extent": "数据中有坐标超出地图范围（经度须在 ±180° 之内，纬度须在 ±85.05° 之内），请检查数据的坐标系，或剔除越界的要素后再导入。",
    "project_not_bound": "当前页面没有打开工程，请先新建或打开工程。",
    "project_in_use": "此工程正在其他标签页或窗口中使用，请关闭后再打开。",
    "invalid_name": "名称无效：不能为空，也不能包含换行等控制字符。",
    "reserved_name": "此名称为系统保留名称，请换一个名称。",
    "name_conflict": "此位置已有同名的文件或文件夹，请换一个名称。",
    "directory_unreadable": "文件夹无法读取（没有读取权限或已损坏），请检查权限后重试。",
    "rename_failed": "无法重命名：文件系统拒绝了此操作（可能没有权限、条目正被使用或位于只读磁盘），请检查后重试。",
    "invalid_export_format": "文件扩展名与所选格式不一致：请使用所选格式的扩展名，或不写扩展名由系统补全。",
    "raster_display_mapping_required": "此影像无法直接显示。",
    "postgres_connection_failed": "无法连接 PostgreSQL 数据库。",
    "postgres_driver_unavailable": "无法读取 PostgreSQL 数据库。",
    "local_file_required": "请选择本机上的文件。",
    "invalid_source_crs": "源坐标系无效：请填写 EPSG 编号，写作 4326 或 EPSG:4326（4 至 6 位数字，须为已知的坐标系）。",
    "source_job_busy": "另一项数据任务正在进行，请等待其完成后重试。",
    "shp_geometry_required": "所选格式需要几何数据，此图层没有几何，请改用 CSV 导出属性。",
    "canceled": "操作已取消。",
    "edit_job_busy": "另一项编辑任务正在进行，请稍后重试。",
    "empty_selection": "请先选择要素。",
    "invalid_selection_mode": "选择方式无效：只能是全选（all）、反选（invert）或清除选择（clear）。",
    "empty_clipboard": "剪贴板中没有可粘贴的要素。",
    "group_not_found": "分组已不存在，请刷新后重试。",
    "layer_not_found": "图层已不存在，请刷新后重试。",
    "node_not_found": "对象已不存在，请刷新后重试。",
    "invalid_feature": "要素无效或已不存在。",
    "invalid_feature_action": "所选要素不支持此操作。",
    "invalid_direction": "移动方向无效。",
    "layer_order_boundary": "图层已在最前或最后，不能再移动。",
    "feature_order_boundary": "要素已在最前或最后，不能再移动。",
    "export_directory_missing": "保存位置所在的文件夹不存在，请重新选择保存位置。",
    "export_directory_not_writable": "所选文件夹不能写入（只读或没有写入权限），请选择其他文件夹。",
    "source_operation_not_supported": "此图层的数据来自导入的文件，不支持此操作（如快速绘制模板、整层改写）。",
    "template_unavailable": "模板已不存在，或其绘制工具无效。",
    "project_backup_publish_failed": "备份未能以所选文件名保存：该位置在备份期间出现了同名文件，或此名称不能使用。原工程未受影响，请换一个文件名后重试。",
    "backup_directory_not_writable": "备份无法写入所选文件夹（文件夹不存在、只读或没有写入权限），请选择其他文件夹。"
}

// Codes whose sentence says all that the engine's own words after ":" say,
// and how to go on: the detail is left out.
const fullSentences = {
    "raster_changed": "影像文件或其附属文件（如 .aux.xml）在导入后被修改，此影像已停止显示，其他图层照常显示。如需重新加载，请在图层面板中删除该影像图层，再重新导入该影像文件。"
}

// Codes whose detail after ":" is a name or a number (not a sentence): the
// sentence tells it in its place. A function that answers "" for a detail
// leaves it to the road of the other codes.
const namedSentences = {
    "rename_failed": name => "新名称“" + name + "”太长：文件系统限制名称的字节数（通常最多 255 个字节，"
        + "一个汉字占 3 个字节），请改用较短的名称。",
    "source_unavailable_or_symlink": path => "“" + path + "”是符号链接或已不存在：含有符号链接的文件夹不能复制，"
        + "也不能移动到其他磁盘，请先删除该链接或换成它所指的文件后重试。",
    "geojson_feature_too_large": number => featureTooLarge("第 " + number + " 个要素"),
    "feature_vertex_limit": vertexLimit,
    "export_field_failed": name => "字段“" + name + "”无法按原名写入 SHP：DBF 字段名最多 10 个字节"
        + "（UTF-8 编码下一个汉字占 3 个字节），且不区分大小写，不能与其他字段重名。另存为 SHP 不改动字段名；"
        + "请改用图层菜单中的“导出矢量文件”并选择 Shapefile 格式，它会缩短字段名并报告新的名称。"
}

// The code without a detail after ":".
function baseCode(code) {
    const text = String(code || "")
    const colon = text.indexOf(":")
    return colon < 0 ? text : text.slice(0, colon)
}

// The sentence for `code` followed by the code in brackets; a detail after
// ":" that is already Chinese follows the sentence in place of the code's
// detail, and a name after ":" stands inside its code's sentence. Empty for
// an empty code.
function describe(code) {
    const text = String(code || "")
    if (text.length === 0)
        return ""
    const base = baseCode(text)
    if (fullSentences.hasOwnProperty(base))
        return fullSentences[base] + "（" + base + "）"
    const detail = text.slice(base.length + 1)
    const named = namedSentences.hasOwnProperty(base) && detail.length > 0 ? namedSentences[base](detail) : ""
    if (named.length > 0)
        return named + "（" + base + "）"
    const known = sentences.hasOwnProperty(base)
    // A Chinese detail after ":" is the engine's own sentence for the case.
    if (/[^\x00-\x7f]/.test(detail))
        return (known ? sentences[base] : "") + detail + (/[。！？]$/.test(detail) ? "" : "。") + "（" + base + "）"
    return (known ? sentences[base] : "操作未完成。") + "（" + text + "）"
}

// The described code when the table has a sentence for it, else `prefix`
// followed by the code as it came.
function describeOr(code, prefix) {
    return known(code) ? describe(code) : prefix + String(code)
}

// Whether `code` has a sentence of its own in the table.
function known(code) {
    const base = baseCode(code)
    return sentences.hasOwnProperty(base) || fullSentences.hasOwnProperty(base)
        || (namedSentences.hasOwnProperty(base) && String(code).length > base.length + 1
            && namedSentences[base](String(code).slice(base.length + 1)).length > 0)
}

// What a user reads of a job's map: its message, in which the job's error
// code is told by `describe`; the described code alone when the message is
// empty.
function jobMessage(job) {
    const message = String(job && job.message ? job.message : "")
    const error = String(job && job.error ? job.error : "")
    if (error.length === 0)
        return message
    if (message.length === 0)
        return describe(error)
    const at = message.indexOf(error)
    return at < 0 ? message : message.slice(0, at) + describe(error) + message.slice(at + error.length)
}
