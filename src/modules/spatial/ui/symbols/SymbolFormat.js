.pragma library

// Text forms shared by the symbol and style panes: style numbers, colours
// and the opacity percentages a picked colour is split into.

// A style value rounded half-up to two decimals and written without trailing
// zeros ("0.125" shows as "0.13", 24 as "24"). The product is cut to 15
// significant digits first so that a stored 1.005 rounds up as typed.
function shortNumber(value) {
    const number = Number(value)
    if (!isFinite(number))
        return String(value)
    const scaled = Math.round(Number((number * 100).toPrecision(15))) / 100
    return String(scaled === 0 ? 0 : scaled)
}

// The value of a numeric style key as the panes show it: a missing key is 0
// for the offsets and 100 for every other key.
function styleNumber(style, key) {
    if (style && style[key] !== undefined && style[key] !== null && style[key] !== "")
        return style[key]
    return key.indexOf("offset") === 0 ? 0 : 100
}

// "#" and six lower-case hexadecimal digits of a colour at full opacity.
function colorText(color) {
    function channel(part) {
        const text = Math.round(part * 255).toString(16)
        return text.length < 2 ? "0" + text : text
    }
    return "#" + channel(color.r) + channel(color.g) + channel(color.b)
}

// The alpha of a colour as a whole percentage.
function alphaPercent(color) {
    return Math.round(color.a * 100)
}

// The colour of a stored "#RRGGBB" with an opacity percentage (100 when
// missing), white when the text is not a colour.
function swatchColor(text, opacity) {
    const valid = typeof text === "string" && /^#[0-9a-fA-F]{6}$/.test(text)
    const base = valid ? text : "#ffffff"
    const alpha = opacity === undefined || opacity === null || opacity === "" || !isFinite(Number(opacity))
        ? 100 : Number(opacity)
    const r = parseInt(base.substr(1, 2), 16) / 255
    const g = parseInt(base.substr(3, 2), 16) / 255
    const b = parseInt(base.substr(5, 2), 16) / 255
    return Qt.rgba(r, g, b, Math.max(0, Math.min(100, alpha)) / 100)
}

// Dark text on light swatches, white on dark ones.
function inkOn(color) {
    return 0.299 * color.r + 0.587 * color.g + 0.114 * color.b > 0.6 ? "#242424" : "white"
}

// The unit after " / " in a field label, and the caption before it.
function unitOf(label) {
    const at = String(label || "").indexOf(" / ")
    return at < 0 ? "" : String(label).substring(at + 3)
}

function captionOf(label) {
    const at = String(label || "").indexOf(" / ")
    return at < 0 ? String(label || "") : String(label).substring(0, at)
}

function geometryWord(geometry) {
    return geometry === "point" ? "点" : geometry === "line" ? "线" : geometry === "polygon" ? "面" : ""
}
