import QtQuick
import "IconPaths.js" as IconPaths

// A named line icon drawn from its SVG text in the requested colour, a
// marker image or the application's brand icon, rasterised at the screen's
// device resolution.
Item {
    id: icon

    property string name: "spatial"
    property color stroke: "#657187"
    readonly property string geometry: IconPaths.geometry(name)
    readonly property bool marker: IconPaths.isMarker(name)
    readonly property alias image: picture

    implicitWidth: 24
    implicitHeight: 24
    opacity: marker && !enabled ? 0.4 : 1

    function colorText(value) {
        return "#" + [value.r, value.g, value.b].map(function (channel) {
            const hex = Math.round(channel * 255).toString(16)
            return hex.length < 2 ? "0" + hex : hex
        }).join("")
    }

    function svgSource() {
        if (marker)
            return "qrc:/markers/" + name + ".svg"
        if (IconPaths.isBrand(name))
            return Qt.resolvedUrl("../assets/icons/Tessary.ico")
        let text = IconPaths.document(name, colorText(stroke))
        if (stroke.a < 1)
            text = text.replace("<svg ", '<svg opacity="' + stroke.a + '" ')
        return "data:image/svg+xml," + encodeURIComponent(text)
    }

    Image {
        id: picture
        objectName: "iconImage"
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        smooth: true
        readonly property real ratio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        sourceSize.width: Math.ceil(icon.width * ratio)
        sourceSize.height: Math.ceil(icon.height * ratio)
        source: icon.svgSource()
    }
}
