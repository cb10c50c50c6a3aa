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

    function svgSource() {
        if (marker)
            return "qrc:/markers/" + name + ".svg"
        if (IconPaths.isBrand(name))
            return Qt.resolvedUrl("../assets/icons/Tessary.ico")
        return IconPaths.source(name, stroke)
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
