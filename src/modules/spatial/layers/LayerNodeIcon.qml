import QtQuick
import "../../../shared"

// The icon of one layer tree row: the group or layer image, a colour swatch
// drawn from a feature's effective symbol, or a glyph of the geometry type
// for features that have no swatch (texts, features without geometry).
Item {
    id: icon

    required property string kind
    required property string geometryType
    // The effective symbol of a feature row; other rows have none.
    required property var symbol
    // Pooled delegates drop their object names.
    property bool named: true

    readonly property bool feature: kind === "feature"
    readonly property bool line: geometryType === "line" || geometryType === "curve"
    readonly property bool swatch: feature && (line || geometryType === "point" || geometryType === "polygon")
    readonly property var own: feature && symbol ? symbol : ({})
    readonly property var style: own.style ? own.style : ({})
    readonly property color fillColor: style.fill ? style.fill : own.color ? own.color : "#3478ed"
    readonly property color strokeColor: style.stroke ? style.stroke : own.color ? own.color : "#3478ed"
    readonly property bool withoutFill: !!own.source && own.source.shape === "none"
    readonly property real borderWidth: style.width !== undefined ? Number(style.width)
        : own.width !== undefined ? Number(own.width) : 1

    function percent(value) {
        return value === undefined || value === null ? 1 : Number(value) / 100
    }

    function withAlpha(colour, alpha) {
        return Qt.rgba(colour.r, colour.g, colour.b, alpha)
    }

    implicitWidth: swatch ? 32 : 16
    implicitHeight: 18
    width: implicitWidth
    height: implicitHeight

    Image {
        objectName: icon.named ? "nodeAsset" : ""
        anchors.centerIn: parent
        visible: icon.kind === "group" || icon.kind === "layer"
        width: 16
        height: 16
        sourceSize.width: 16
        sourceSize.height: 16
        fillMode: Image.PreserveAspectFit
        source: !visible ? "" : icon.kind === "group" ? Qt.resolvedUrl("../../../assets/spatial/layer-group.svg")
            : Qt.resolvedUrl("../../../assets/spatial/layers.png")
    }

    Rectangle {
        objectName: icon.named ? "nodeSwatch" : ""
        anchors.centerIn: parent
        visible: icon.swatch
        antialiasing: true
        width: icon.line ? 32 : icon.geometryType === "point" ? 10 : 14
        height: icon.line ? 3 : width
        radius: icon.line ? 1.5 : icon.geometryType === "point" ? 5 : 0
        opacity: icon.percent(icon.style.opacity)
        color: icon.line ? icon.withAlpha(icon.strokeColor, icon.percent(icon.style.strokeOpacity))
            : icon.withoutFill ? "transparent" : icon.withAlpha(icon.fillColor, icon.percent(icon.style.fillOpacity))
        border.width: !icon.line && icon.borderWidth > 0 ? 1 : 0
        border.color: icon.withAlpha(icon.strokeColor, icon.percent(icon.style.strokeOpacity))
    }

    AppIcon {
        anchors.centerIn: parent
        visible: icon.feature && !icon.swatch
        width: 14
        height: 14
        name: icon.geometryType
        stroke: icon.strokeColor
    }
}
