import QtQuick
import QtQuick.Controls
import "../../../../shared"

// The AI panel's small icon button: title bar, message actions, composer
// toolbar and history popup.
ToolButton {
    id: control

    property string iconName: ""
    property string hint: ""
    property color iconColor: "#737373"
    property bool selected: false

    implicitWidth: 24
    implicitHeight: 24
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.name: hint

    ToolTip.visible: hovered && hint.length > 0
    ToolTip.delay: 400
    ToolTip.text: hint

    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            width: 14
            height: 14
            name: control.iconName
            stroke: control.iconColor
            opacity: control.enabled ? 1 : 0.3
        }
    }

    background: Rectangle {
        radius: 4
        color: control.pressed ? "#e5e5e5" : (control.hovered || control.selected) ? "#f5f5f5" : "transparent"
        border.color: control.visualFocus ? "#a3a3a3" : "transparent"
    }
}
