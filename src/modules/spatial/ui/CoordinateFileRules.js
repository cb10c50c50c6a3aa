.pragma library

// The rules of the file conversion dialog that are not layout: the
// suggested output name, when "开始转换" is allowed, the warning line, the
// layer page range and the source system's status line.

// The source path without its last extension, "_", the target id without
// its first ":", "." and the format's suffix ("gpkg" when none is chosen);
// empty when the source path is empty.
function suggestedDestination(sourcePath, targetCrs, suffix) {
    const path = String(sourcePath || "").trim()
    if (path.length === 0)
        return ""
    const stem = path.replace(/\.[^./\\]*$/, "")
    return stem + "_" + String(targetCrs || "").replace(":", "") + "." + (suffix || "gpkg")
}

// Whether a conversion may start: an inspected file, no inspection or other
// job running, a destination and a target, a source system where one must
// be given, WGS 84 for formats that take nothing else, and one layer for
// single-layer formats.
function ready(state) {
    if (!state.fingerprint)
        return false
    if (state.inspecting || state.busy)
        return false
    if (String(state.destination || "").trim().length === 0 || !state.targetCrs)
        return false
    if (state.specifySource && !state.sourceCrs)
        return false
    if (state.format && state.format.wgs84Only === true && state.targetCrs !== "EPSG:4326")
        return false
    return !!(state.format && state.format.multiLayer === true) || state.total === 1 || state.layerChosen === true
}

// The warning under the form, or empty.
function warning(format, targetCrs, total, layerChosen) {
    if (format && format.wgs84Only === true && targetCrs !== "EPSG:4326")
        return "此格式使用 WGS84 经纬度，请将目标坐标系设为 WGS84（EPSG:4326），或选择其他输出格式。"
    if (format && format.multiLayer !== true && total > 1 && !layerChosen)
        return "请选择一个源图层，或使用 GeoPackage、KML/KMZ 转换全部图层。"
    return ""
}

// "1–100 / 250" for the layer page starting at `offset`.
function pageRange(offset, total) {
    return (offset + 1) + "–" + Math.min(offset + 100, total) + " / " + total
}

// The status line of the source system while it is not given by hand;
// `progress` is the percent of the file read so far, negative while unknown.
function sourceStatus(inspecting, layer, total, progress) {
    if (inspecting)
        return "正在识别…" + (progress >= 0 ? " " + progress + "%" : "")
    if (layer)
        return "自动识别：" + (layer.crsName || "") + (layer.crs ? " · " + layer.crs : "")
    if (total > 1)
        return "按各图层的坐标定义自动识别"
    return "选择文件后自动识别"
}

// The job id of a command answer's value: the id itself, or the map
// {"pending": true, "jobId": id}.
function jobIdOf(value) {
    if (value && typeof value === "object")
        return value.jobId ? String(value.jobId) : ""
    return value ? String(value) : ""
}
