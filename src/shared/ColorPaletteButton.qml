import QtQuick
import QtQuick.Controls

// The icon button of the colour picker's title rows and eyedropper: its hint
// is its accessible name and tool tip.
Button {
    id: control

    property string iconName: "close"
    property string hint: ""

    implicitWidth: 30
    implicitHeight: 30
    padding: 0
    hoverEnabled: true
    opacity: enabled ? 1 : 0.38
    Accessible.name: hint

    ToolTip.visible: hovered && hint.length > 0 && tipGuard.allowed
    ToolTip.delay: 600
    ToolTip.text: hint

    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            name: control.iconName
            stroke: "#17233b"
        }
    }

    background: Rectangle {
        radius: 6
        color: control.hovered || control.activeFocus ? "#edf5ff" : "transparent"
        border.width: control.activeFocus ? 1 : 0
        border.color: "#1677ff"
    }

    ToolTipGuard {
        id: tipGuard
        control: control
        hovered: control.hovered
        pressed: control.pressed
    }
}
