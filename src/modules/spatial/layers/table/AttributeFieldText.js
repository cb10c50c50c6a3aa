.pragma library

// How the attribute table names a column.

// A heading: the field's display name when it is more than its stored name
// (the reserved name field reads "名称"), else the comment the layer's
// definition gives it ("label"), else the stored name. The attribute query
// gives every field its name as display name, so a field's comment would
// otherwise never show.
function heading(field) {
    if (!field)
        return ""
    const name = String(field.name || "")
    const display = String(field.displayName || "")
    if (display.length > 0 && display !== name)
        return display
    return String(field.label || "") || name
}
