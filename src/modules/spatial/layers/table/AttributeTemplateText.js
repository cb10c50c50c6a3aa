.pragma library

// Words the template dialogs share.

function geometryText(value) {
    return value === "point" ? "点" : value === "line" ? "线" : value === "polygon" ? "面" : "通用"
}

function typeText(value) {
    return value === "String" ? "文本" : value === "Integer64" ? "整数" : value === "Double" ? "小数"
        : value === "Date" ? "日期" : value === "Boolean" ? "是/否" : "未指定"
}
