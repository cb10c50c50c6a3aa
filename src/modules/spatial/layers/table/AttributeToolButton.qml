import QtQuick
import QtQuick.Controls
import "../../../../shared"

// The small text-and-icon button of the attribute table toolbar.
AbstractButton {
    id: button

    property string iconName: ""
    property string hint: text
    // Only the icon, for a strip too narrow for the texts; the text stays
    // the button's name for the tooltip and screen readers.
    property bool iconOnly: false

    implicitHeight: 28
    implicitWidth: content.implicitWidth + 12
    padding: 6
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.4

    ToolTip.visible: hovered && hint.length > 0
    ToolTip.delay: 500
    ToolTip.text: hint

    contentItem: Row {
        id: content
        spacing: 5
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.iconName.length > 0
            width: 14
            height: 14
            name: button.iconName.length > 0 ? button.iconName : "table"
            stroke: "#3976df"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: !button.iconOnly || button.iconName.length === 0
            text: button.text
            font.pixelSize: 12
            color: button.checked ? "#3976df" : "#48566a"
        }
    }

    background: Rectangle {
        radius: 3
        color: button.pressed || button.checked ? "#eaf1ff"
            : button.hovered || button.visualFocus ? "#f1f4f9" : "transparent"
        border.width: button.visualFocus ? 1 : 0
        border.color: "#3976df"
    }
}
