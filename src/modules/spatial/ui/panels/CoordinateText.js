.pragma library

// Text rules of the coordinate panes that are not layout: the catalogue
// search, the shortest decimal form of a number and the map-centre preview.

// The catalogue entries whose label and family, lower-cased, contain the
// trimmed, lower-cased search text; `kind` 1 keeps geographic systems only,
// 2 projected ones only, anything else keeps both.
function filterCatalog(catalog, search, kind) {
    const query = String(search || "").trim().toLowerCase()
    const list = catalog || []
    const result = []
    for (let i = 0; i < list.length; ++i) {
        const entry = list[i]
        if (kind === 1 && entry.geographic !== true)
            continue
        if (kind === 2 && entry.geographic === true)
            continue
        if (query.length > 0 && (String(entry.label) + " " + String(entry.family)).toLowerCase().indexOf(query) < 0)
            continue
        result.push(entry)
    }
    return result
}

// The index of the entry with that id in a list of catalogue entries, or -1.
function indexOfId(list, id) {
    if (!id)
        return -1
    for (let i = 0; i < (list || []).length; ++i) {
        if (list[i].id === id)
            return i
    }
    return -1
}

// A number in its shortest decimal form ("500000", "117", "-0.5"): no
// exponent, no trailing zeros.
function shortNumber(value) {
    const number = Number(value)
    if (!isFinite(number))
        return String(value)
    if (Math.abs(number) >= 1e21 || (number !== 0 && Math.abs(number) < 1e-6))
        return number.toFixed(12).replace(/\.?0+$/, "")
    return String(number)
}

// The preview text of the map centre in the chosen system: degrees (or the
// two degree-minute-second texts `dms` when given), or easting and
// northing; "≈ " leads an approximate preview; a failed preview shows its
// message.
function previewText(preview, geographic, dms) {
    if (!preview || preview.ok !== true)
        return preview && preview.message ? String(preview.message) : ""
    let text
    if (geographic && dms)
        text = dms[0] + "\n" + dms[1]
    else if (geographic)
        text = "经  " + Number(preview.x).toFixed(6) + "\n纬  " + Number(preview.y).toFixed(6)
    else
        text = "E  " + Number(preview.x).toFixed(3) + "\nN  " + Number(preview.y).toFixed(3)
    return (preview.approximate === true ? "≈ " : "") + text
}
