import QtQuick
import QtQuick.Controls

// A tall ribbon button: an icon over its caption. Checked only through its
// owner's binding.
Button {
    id: control

    property string iconName: "spatial"
    property string hint: text
    property color accent: "#526176"
    property bool large: false
    // Narrower margins, for a row of tools that would not fit otherwise.
    property bool compact: false

    implicitWidth: compact ? Math.max(44, caption.implicitWidth + 10) : Math.max(60, caption.implicitWidth + 20)
    implicitHeight: large ? 82 : 56
    padding: 4
    hoverEnabled: true
    Accessible.name: text

    ToolTip.visible: hovered && hint.length > 0 && tipGuard.allowed
    ToolTip.delay: 600
    ToolTip.text: hint

    background: Rectangle {
        radius: 4
        color: control.pressed ? "#dae6ff" : control.checked ? "#eaf1ff" : control.hovered ? "#f0f3f8" : "transparent"
        border.color: control.checked || control.visualFocus ? "#b5cdf8" : "transparent"
    }

    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 4
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: control.large ? 32 : 23
                height: width
                name: control.iconName
                stroke: !control.enabled ? "#c5c9d0" : control.checked ? "#2563eb" : control.accent
            }
            Label {
                id: caption
                objectName: "ribbonCaption"
                anchors.horizontalCenter: parent.horizontalCenter
                text: control.text
                font.pixelSize: control.large ? 14 : 12
                color: !control.enabled ? "#b9bec7" : control.checked ? "#2563eb" : "#303b4c"
            }
        }
    }

    ToolTipGuard {
        id: tipGuard
        control: control
        hovered: control.hovered
        pressed: control.pressed
    }
}
