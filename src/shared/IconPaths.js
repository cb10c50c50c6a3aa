.pragma library
.import Tessary.Ui 1.0 as Ui

// Line drawings of the icon set, each a fragment of SVG in a 24 x 24 user
// space. The enclosing document sets no fill, the stroke colour, a stroke
// width of 1.65 and round caps and joins; a fragment that departs from those
// carries its own attributes. "%c" stands for the stroke colour where a
// drawing fills with it.

const paths = {
    "cube": '<path d="M12 3l8 4.5v9L12 21l-8-4.5v-9z"/><path d="M4 7.5l8 4.5 8-4.5M12 12v9"/>',
    "training": '<rect x="7" y="7" width="10" height="10" rx="1.5"/><path d="M10 3v4M14 3v4M10 17v4M14 17v4M3 10h4M3 14h4M17 10h4M17 14h4"/>',
    "archive": '<rect x="3" y="4" width="18" height="5" rx="1"/><path d="M5 9v10a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V9M10 13h4"/>',
    "spatial": '<path d="M12 3l9 5-9 5-9-5z"/><path d="M3 12.5l9 5 9-5M3 16.5l9 5 9-5"/>',
    "database": '<ellipse cx="12" cy="5.5" rx="7.5" ry="2.5"/><path d="M4.5 5.5v13c0 1.4 3.4 2.5 7.5 2.5s7.5-1.1 7.5-2.5v-13M4.5 12c0 1.4 3.4 2.5 7.5 2.5s7.5-1.1 7.5-2.5"/>',
    "operator": '<path d="M8 6l-5 6 5 6M16 6l5 6-5 6M14 4l-4 16"/>',
    "folder": '<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2.5h8.5A1.5 1.5 0 0 1 21 9v9.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z"/>',
    "save": '<path d="M5 4h11l3 3v12a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1z"/><path d="M8 4v5h7V4M8 20v-6h8v6"/>',
    "plus": '<path d="M12 5v14M5 12h14"/>',
    "circle-plus": '<circle cx="12" cy="12" r="9"/><path d="M12 8v8M8 12h8"/>',
    "import": '<path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M4 17v2a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-2"/>',
    "upload": '<path d="M12 16V5M7.5 9.5L12 5l4.5 4.5M4 17v2a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-2"/>',
    "export": '<path d="M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/>',
    "calendar": '<rect x="4" y="5" width="16" height="15" rx="1.5"/><path d="M4 10h16M8 3v4M16 3v4"/>',
    "tag": '<path d="M3.5 12.5V4.5a1 1 0 0 1 1-1h8l8 8-9 9z"/><circle cx="8" cy="8" r="1.5"/>',
    "eyedropper": '<path d="M14.5 5.5l4 4M16.5 3.5a2.1 2.1 0 0 1 3 3l-2 2-3-3z"/><path d="M14.5 7.5l-9 9V19h2.5l9-9"/>',
    "insert-field": '<rect x="3" y="14" width="18" height="6" rx="1"/><path d="M12 3v8M8 7h8"/>',
    "move-up": '<path d="M12 19V5M6 11l6-6 6 6"/>',
    "ai-send": '<path d="M4 12l16-8-6 16-2.5-6.5z"/><path d="M11.5 13.5L20 4"/>',
    "ai-stop": '<rect x="6" y="6" width="12" height="12" rx="2"/>',
    "ai-close": '<path d="M6 6l12 12M18 6L6 18"/>',
    "message-plus": '<path d="M4 5h16v11H9l-5 4z"/><path d="M12 8v5M9.5 10.5h5"/>',
    "history": '<path d="M4 12a8 8 0 1 0 2.3-5.7L4 8.6"/><path d="M4 4v4.6h4.6M12 8v4l3 2"/>',
    "check": '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
    "shield-check": '<path d="M12 3l7 3v6c0 4.5-3 7.5-7 9-4-1.5-7-4.5-7-9V6z"/><path d="M8.5 12l2.5 2.5 4.5-4.5"/>',
    "loader": '<path d="M12 3a9 9 0 1 1-9 9"/>',
    "alert-triangle": '<path d="M12 4L2.5 20h19z"/><path d="M12 10v4.5M12 17.5v.01"/>',
    "circle-slash": '<circle cx="12" cy="12" r="9"/><path d="M5.6 5.6l12.8 12.8"/>',
    "move-down": '<path d="M12 5v14M6 13l6 6 6-6"/>',
    "close": '<path d="M6 6l12 12M18 6L6 18"/>',
    "minimize": '<path d="M5 12h14"/>',
    "maximize": '<rect x="5" y="5" width="14" height="14" rx="1"/>',
    "full-screen": '<path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5"/>',
    "restore": '<rect x="4" y="8" width="12" height="12" rx="1"/><path d="M8 8V4h12v12h-4"/>',
    "chevron": '<path d="M6 9l6 6 6-6"/>',
    "expand-right": '<path d="M9 6l6 6-6 6"/>',
    "expand-down": '<path d="M6 9l6 6 6-6"/>',
    "collapse-all": '<path d="M7 4l5 5 5-5M7 20l5-5 5 5"/>',
    "arrow": '<path d="M6 3l12 9-6 1-3 6z"/>',
    "external": '<path d="M14 4h6v6M20 4l-8 8M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/>',
    "search": '<circle cx="11" cy="11" r="6.5"/><path d="M16 16l4.5 4.5"/>',
    "home": '<path d="M3.5 11L12 4l8.5 7M5.5 9.5V20h13V9.5M10 20v-5.5h4V20"/>',
    "pan": '<path d="M12 3v18M3 12h18M9 6l3-3 3 3M9 18l3 3 3-3M6 9l-3 3 3 3M18 9l3 3-3 3"/>',
    "select": '<path d="M5 3l13 8.5-5.5 1.5L10 19z"/><path d="M12.5 13l4.5 6"/>',
    "box-select": '<path d="M4 4h16v16H4z" stroke-dasharray="2 3"/><path d="M10 9l8 5-3.5 1-1.5 4z"/>',
    "lasso": '<path d="M7 17c-3-1.5-4-4-4-6 0-4 4-7 9-7s9 3 9 7-4 7-9 7c-1.5 0-3-.3-4.3-.8"/><circle cx="7" cy="18.5" r="1.5"/>',
    "point": '<circle cx="12" cy="12" r="3"/><circle cx="12" cy="12" r="8"/>',
    "create-point": '<circle cx="10" cy="14" r="3"/><path d="M18 3v6M15 6h6"/>',
    "create-line": '<path d="M4 19l6-7 4 3 6-8"/><circle cx="4" cy="19" r="1.5"/><circle cx="20" cy="7" r="1.5"/>',
    "create-polygon": '<path d="M5 18l2-11 11-2 2 12z" fill="%c" fill-opacity="0.12"/>',
    "square": '<rect x="5" y="5" width="14" height="14"/>',
    "rectangle": '<rect x="3" y="7" width="18" height="10"/>',
    "rectangle-3point": '<path d="M4 16l11-9 5 6-11 9z"/><circle cx="4" cy="16" r="1.5" fill="%c"/><circle cx="15" cy="7" r="1.5" fill="%c"/><circle cx="20" cy="13" r="1.5" fill="%c"/>',
    "regular-polygon": '<path d="M12 3l8.5 6.2-3.3 10H6.8L3.5 9.2z"/>',
    "circle": '<circle cx="12" cy="12" r="8.5"/>',
    "ellipse": '<ellipse cx="12" cy="12" rx="9" ry="5.5"/>',
    "sector": '<path d="M12 12L20 8A9 9 0 0 0 4 8z"/>',
    "lock": '<rect x="5" y="11" width="14" height="9" rx="1.5"/><path d="M8 11V8a4 4 0 0 1 8 0v3"/>',
    "text": '<path d="M5 6V4h14v2M12 4v16M9 20h6"/>',
    "line": '<path d="M5 19L19 5"/>',
    "curve": '<path d="M4 18c4-12 12 0 16-12"/>',
    "corner-line": '<path d="M4 18h8a6 6 0 0 0 6-6V5"/><rect x="16.5" y="3.5" width="3" height="3"/><rect x="2.5" y="16.5" width="3" height="3"/>',
    "bezier": '<path d="M4 18C8 6 16 6 20 18"/><path d="M4 18L8 8M20 18l-4-10"/><rect x="6.5" y="6.5" width="3" height="3"/><rect x="14.5" y="6.5" width="3" height="3"/>',
    "nurbs": '<path d="M3 17c3-8 6-8 9-4s6 4 9-4"/><rect x="5.5" y="6.5" width="3" height="3"/><rect x="15.5" y="14.5" width="3" height="3"/>',
    "polygon": '<path d="M5 18l2-11 11-2 2 12z"/>',
    "undo": '<path d="M9 14L4 9l5-5"/><path d="M4 9h11a5 5 0 0 1 0 10h-3"/>',
    "redo": '<path d="M15 14l5-5-5-5"/><path d="M20 9H9a5 5 0 0 0 0 10h3"/>',
    "cut": '<circle cx="6" cy="17" r="3"/><circle cx="18" cy="17" r="3"/><path d="M8.5 15L18 3M15.5 15L6 3"/>',
    "copy": '<rect x="8" y="8" width="12" height="12" rx="1.5"/><path d="M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3"/>',
    "paste": '<rect x="5" y="5" width="14" height="16" rx="1.5"/><path d="M9 5V3h6v2M9 11h6M9 15h4"/>',
    "delete": '<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6"/>',
    "group-add": '<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2.5h8.5A1.5 1.5 0 0 1 21 9v9.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z"/><path d="M12 11v6M9 14h6"/>',
    "layers": '<path d="M12 4l9 5-9 5-9-5z"/><path d="M3 14l9 5 9-5"/>',
    "layer-add": '<path d="M11 4l8 4.5-8 4.5-8-4.5z"/><path d="M3 13l8 4.5 3-1.7M19 14v6M16 17h6"/>',
    "map": '<path d="M3 6l6-2 6 2 6-2v14l-6 2-6-2-6 2z"/><path d="M9 4v14M15 6v14"/>',
    "image": '<rect x="3" y="5" width="18" height="14" rx="1.5"/><circle cx="8.5" cy="10" r="1.5"/><path d="M21 16l-5-5-8 8"/>',
    "grid": '<rect x="4" y="4" width="6.5" height="6.5" rx="1"/><rect x="13.5" y="4" width="6.5" height="6.5" rx="1"/><rect x="4" y="13.5" width="6.5" height="6.5" rx="1"/><rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1"/>',
    "coordinates": '<circle cx="12" cy="12" r="7"/><path d="M12 2v5M12 17v5M2 12h5M17 12h5"/>',
    "symbols": '<circle cx="7.5" cy="7.5" r="3.5"/><rect x="13" y="4" width="7" height="7"/><path d="M7.5 13l4 7h-8zM16.5 13l3.5 3.5-3.5 3.5-3.5-3.5z"/>',
    "attribute-template": '<rect x="4" y="3" width="16" height="18" rx="1.5"/><path d="M8 8h8M8 12h8M8 16h5"/>',
    "draw-template": '<rect x="3" y="3" width="18" height="18" rx="1.5"/><path d="M7 16l3-5 3 3 4-6"/>',
    "assistant": '<rect x="5" y="8" width="14" height="11" rx="3"/><path d="M12 8V4.5M3 12v3M21 12v3"/><circle cx="12" cy="3.5" r="1"/><circle cx="9.5" cy="13" r="1"/><circle cx="14.5" cy="13" r="1"/>',
    "properties": '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M9 4v16M12 9h6M12 12h6M12 15h6"/>',
    "table": '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M3 9h18M3 14.5h18M9.5 9v11"/>',
    "symbol-edit": '<g transform="translate(12 12) scale(1.2) translate(-12 -12)"><path d="M15 5l4 4L9 19H5v-4z"/><path d="M13 7l4 4"/></g>',
    "edit-toolbar": '<rect x="3" y="3" width="18" height="6" rx="1"/><path d="M14 12l4 4-5 5h-4v-4z"/>',
    "big-ribbon": '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M3 8h18M3 12h18"/>',
    "panels": '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M9 4v16M15 4v16"/>',
    "reset-layout": '<path d="M4 12a8 8 0 1 0 2.3-5.7L4 8.6"/><path d="M4 4v4.6h4.6"/><rect x="9" y="9" width="6" height="6" rx="1"/>',
    "coordinate-swap": '<path d="M5 8h13M15 5l3 3-3 3M19 16H6M9 13l-3 3 3 3"/>',
    "coordinate-angle": '<path d="M4 20h16M4 20L16 6"/><path d="M10 20a6 6 0 0 0-2-4.5"/>',
    "coordinate-ruler": '<rect x="2.5" y="8" width="19" height="8" rx="1"/><path d="M6.5 8v3M10.5 8v4M14.5 8v3M18.5 8v4"/>',
    "info": '<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7.5v.01"/>',
    "home-folder": '<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2.5h8.5A1.5 1.5 0 0 1 21 9v9.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z"/><path d="M3 11h18"/>',
    "dashboard": '<rect x="3" y="4" width="18" height="12" rx="1.5"/><path d="M12 16v4M8 20h8M7.5 13v-2M11 13V9M14.5 13V7.5"/>',
    "workflow": '<circle cx="5.5" cy="12" r="2.5"/><circle cx="18.5" cy="6" r="2.5"/><circle cx="18.5" cy="18" r="2.5"/><path d="M8 12h3.5M11.5 12V6H16M11.5 12v6H16"/>',
    "home-table": '<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M3 9h18M3 14.5h18M9.5 9v11M15 9v11"/>',
    "globe": '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c2.5 2.5 3.5 5.5 3.5 9s-1 6.5-3.5 9c-2.5-2.5-3.5-5.5-3.5-9s1-6.5 3.5-9z"/>',
    "publish-map": '<circle cx="11" cy="13" r="7.5"/><path d="M3.5 13h15M11 5.5c2 2 3 4.5 3 7.5s-1 5.5-3 7.5c-2-2-3-4.5-3-7.5s1-5.5 3-7.5"/><path d="M19 9V2.5M16.5 5L19 2.5 21.5 5"/>',
    "mining": '<path d="M5 20v-5M12 20v-9M19 20V5M3 20h18"/>',
    "next": '<path d="M9 5l7 7-7 7"/>',
    "refresh": '<path d="M20 12a8 8 0 1 1-2.3-5.7L20 8.6"/><path d="M20 4v4.6h-4.6"/>',
    "more": '<circle cx="5.5" cy="12" r="1.6" fill="%c" stroke="none"/><circle cx="12" cy="12" r="1.6" fill="%c" stroke="none"/><circle cx="18.5" cy="12" r="1.6" fill="%c" stroke="none"/>',
    "more-vertical": '<circle cx="12" cy="5.5" r="1.6" fill="%c" stroke="none"/><circle cx="12" cy="12" r="1.6" fill="%c" stroke="none"/><circle cx="12" cy="18.5" r="1.6" fill="%c" stroke="none"/>',
    "tag-add": '<path d="M3.5 12.5V4.5a1 1 0 0 1 1-1h8l3 3" stroke-dasharray="2 3"/><path d="M3.5 12.5l8 8 5-5"/><path d="M19 12v8M15 16h8"/>',
    "sort-alpha": '<path d="M4 10l3-7 3 7M5 8h4M4 14h6l-6 7h6M17 4v16M14 17l3 3 3-3"/>',
    "sliders": '<path d="M4 7h10M18 7h2M4 17h2M10 17h10"/><circle cx="16" cy="7" r="2"/><circle cx="8" cy="17" r="2"/>',
    "help": '<circle cx="12" cy="12" r="9"/><path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6M12 17v.01"/>',
    "settings": '<circle cx="12" cy="12" r="3"/><path d="M12 3v2.5M12 18.5V21M3 12h2.5M18.5 12H21M5.6 5.6l1.8 1.8M16.6 16.6l1.8 1.8M5.6 18.4l1.8-1.8M16.6 7.4l1.8-1.8"/>'
}

const strokeWidths = {
    "ai-send": 2, "ai-stop": 2, "ai-close": 2, "message-plus": 2, "history": 2,
    "check": 2, "shield-check": 2, "loader": 2, "alert-triangle": 2, "circle-slash": 2,
    "reset-layout": 1.8, "home-folder": 1.8, "dashboard": 1.8, "workflow": 1.8,
    "home-table": 1.8, "globe": 1.8, "publish-map": 1.8, "mining": 1.8,
    "next": 2.2
}

const markers = ["pin-blue", "pin-red", "droplet-blue", "droplet-red"]

function geometry(name) {
    return Object.prototype.hasOwnProperty.call(paths, name) ? paths[name] : ""
}

function isMarker(name) {
    return markers.indexOf(name) >= 0
}

function isBrand(name) {
    return name === "logo" || name === "brand"
}

// The whole SVG document of a line icon in the given colour text.
function document(name, colorText) {
    const fragment = geometry(name).split("%c").join(colorText)
    const width = strokeWidths[name] !== undefined ? strokeWidths[name] : 1.65
    return '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="'
            + colorText + '" stroke-width="' + width
            + '" stroke-linecap="round" stroke-linejoin="round">' + fragment + '</svg>'
}

// The colour text of a colour value, as "#rrggbb".
function colorText(value) {
    return "#" + [value.r, value.g, value.b].map(function (channel) {
        const hex = Math.round(channel * 255).toString(16)
        return hex.length < 2 ? "0" + hex : hex
    }).join("")
}

// The address of a line icon in a colour (a colour value or its text). It
// hands the SVG text to the engine's own image provider (Ui.IconImages),
// which draws it while the Image is made: a data: URL went to the image
// reader thread instead, and Qt 6.4's reader could write into an icon that
// was destroyed before the reader answered. Each address is made once for
// the whole program: an icon is made with every button, chip and card, and
// the SVG text built and encoded for each one left strings that brought the
// script engine's collections on sooner. A colour with alpha keys its own
// entry. The colours in use are few; the table is emptied should a library
// of custom tag colours ever fill it.
var sources = ({})
var sourceCount = 0
function source(name, color) {
    const key = name + "|" + color
    let url = sources[key]
    if (url !== undefined)
        return url
    const alpha = typeof color === "string" ? 1 : color.a
    let text = document(name, typeof color === "string" ? color : colorText(color))
    if (alpha < 1)
        text = text.replace("<svg ", '<svg opacity="' + alpha + '" ')
    url = Ui.IconImages.prefix + encodeURIComponent(text)
    if (sourceCount >= 1024) {
        sources = ({})
        sourceCount = 0
    }
    sources[key] = url
    ++sourceCount
    return url
}

function names() {
    return Object.keys(paths)
}
