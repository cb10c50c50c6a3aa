import QtQuick
import QtQuick.Controls
import "../../../shared"

// The map's shortcut to the drawing tool of the selected layer: shown for
// point, line and polygon layers; the page decides whether the tool can be
// used and is chosen, and carries out the click.
Button {
    id: button

    // "point", "line" or "polygon" to show; anything else hides the button.
    property string tool: ""
    property bool toolEnabled: false
    property bool toolChecked: false

    readonly property var titles: ({ point: "绘制点", line: "绘制线", polygon: "绘制多边形" })

    objectName: "mapDrawButton"
    visible: titles[tool] !== undefined
    enabled: visible && toolEnabled
    checked: toolChecked
    text: titles[tool] || ""
    hoverEnabled: true
    height: 34
    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    Accessible.name: text

    // The map under the button is not under the pointer: the status bar's
    // coordinate goes back to the map's centre here.
    HoverHandler {
        blocking: true
    }

    contentItem: Row {
        spacing: 7
        AppIcon {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            name: button.tool
            stroke: button.checked ? "#2563eb" : "#526176"
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.pixelSize: 12
            color: button.checked ? "#2563eb" : "#303b4c"
        }
    }

    background: Rectangle {
        radius: 6
        color: button.pressed ? "#dae6ff" : button.checked ? "#eaf1ff" : button.hovered ? "#f0f3f8" : "white"
        border.color: button.checked || button.visualFocus ? "#b5cdf8" : "#dfe5eb"
    }
}
