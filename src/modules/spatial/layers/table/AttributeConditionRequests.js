.pragma library

// What the condition dialog inserts into an expression and which fields its
// list shows; kept apart from the layout so that it can be tested alone.

function fieldReference(name) {
    return "[" + String(name).replace(/\]/g, "]]") + "] "
}

function operatorText(label) {
    return label === "_" || label === "%" ? label : " " + label + " "
}

const typeFilters = ["", "String", "Integer64", "Double", "Date", "Boolean"]

function shownFields(fields, typeIndex, filter) {
    const wanted = typeFilters[typeIndex] || ""
    const text = String(filter || "").toLowerCase()
    return (fields || []).filter(field => {
        if (wanted.length > 0 && field.type !== wanted)
            return false
        if (text.length === 0)
            return true
        return ((field.displayName || field.name || "") + " " + (field.name || "")).toLowerCase().indexOf(text) >= 0
    })
}

function typeBadge(type) {
    return type === "String" ? "T" : type === "Integer64" ? "64" : type === "Double" ? "1.2" : "·"
}
