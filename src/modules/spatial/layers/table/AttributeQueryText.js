.pragma library

// The footer's words for the query on show: which features, whether a
// condition filters them, and the sort.
function description(options, columns) {
    const query = options || {}
    let text = query.selectedOnly === true ? "选中要素" : "全部要素"
    if ((query.expression || "").length > 0 || (query.value || "").length > 0 || query.operator === "empty")
        text += " · 条件筛选"
    const sortKey = query.sortField || "id"
    const column = (columns || []).find(field => field.key === sortKey)
    text += " · " + (column ? column.displayName || column.name || "ID" : "ID")
    text += query.descending === true ? " 降序" : " 升序"
    return text
}
