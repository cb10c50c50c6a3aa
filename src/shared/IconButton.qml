import QtQuick
import QtQuick.Controls

// An icon-only tool button whose hint is its tool tip and accessible name.
Button {
    id: control

    property string iconName: "plus"
    property string hint: ""
    property color iconColor: "#626c7c"
    property color hoverColor: "#e1e5eb"

    implicitWidth: 34
    implicitHeight: 32
    padding: 8
    hoverEnabled: true
    Accessible.name: hint

    ToolTip.visible: hovered && hint.length > 0 && tipGuard.allowed
    ToolTip.delay: 650
    ToolTip.text: hint

    contentItem: AppIcon {
        name: control.iconName
        stroke: control.iconColor
    }

    background: Rectangle {
        radius: 6
        color: control.pressed ? Qt.darker(control.hoverColor, 1.04)
                               : (control.hovered || control.visualFocus) ? control.hoverColor : "transparent"
    }

    ToolTipGuard {
        id: tipGuard
        control: control
        hovered: control.hovered
        pressed: control.pressed
    }
}
