import QtQuick
import QtQuick.Controls
import "../../../../shared"

// The push button of the layer dialogs: plain, primary, soft, quiet or
// destructive, with an optional leading and trailing icon.
Button {
    id: control

    property string iconName: ""
    property bool primary: false
    property bool soft: false
    property bool quiet: false
    property bool destructive: false
    // Accepted from callers; the look does not change.
    property bool compact: false
    property bool leftAligned: false
    property string trailingIcon: ""

    readonly property color ink: !enabled ? "#b3b8c2"
        : primary ? "white"
        : destructive && hovered ? "#c74855"
        : soft || hovered ? "#5d63ff"
        : quiet ? "#9498a2" : "#687181"

    implicitHeight: 31
    implicitWidth: content.implicitWidth + leftPadding + (quiet ? 12 : 26)
    padding: 0
    leftPadding: leftAligned ? 14 : 0
    hoverEnabled: true
    font.pixelSize: 12
    Accessible.name: text

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.verticalCenter: parent.verticalCenter
            x: control.leftAligned ? 0 : (parent.width - width) / 2
            spacing: control.text.length > 0 ? 8 : 0
            AppIcon {
                visible: control.iconName.length > 0
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                name: control.iconName
                stroke: control.ink
            }
            Text {
                visible: control.text.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control.ink
            }
            AppIcon {
                visible: control.trailingIcon.length > 0
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                name: control.trailingIcon
                stroke: control.ink
            }
        }
    }

    background: Rectangle {
        radius: 4
        color: !control.enabled ? "#f8f9fb"
            : control.primary ? (control.pressed || control.hovered ? "#5056ed" : "#5d63ff")
            : control.destructive && control.hovered ? "#fff0f1"
            : control.pressed ? "#e2e3ff"
            : control.hovered ? "#ededff"
            : control.soft ? "#f3f3ff"
            : control.quiet ? "transparent" : "white"
        border.width: control.quiet && !control.visualFocus ? 0 : 1
        border.color: control.visualFocus ? "#8287ff" : control.primary ? "#5d63ff"
            : control.soft ? "#cfd1ff" : "#dcdfe6"
    }
}
