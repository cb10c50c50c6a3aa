import QtQuick
import QtQuick.Controls

// A compact view option of the ribbon. It never changes its own state: the
// owner holds the value, binds checked to it and flips it on clicked.
CheckBox {
    id: control

    property string hint: text

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 25
    leftPadding: 24
    rightPadding: 4
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: true
    Accessible.name: text
    nextCheckState: function () { return checkState }

    ToolTip.visible: hovered && hint.length > 0 && tipGuard.allowed
    ToolTip.delay: 600
    ToolTip.text: hint

    background: Rectangle {
        radius: 3
        color: control.pressed ? "#e3e8ef" : (control.hovered || control.visualFocus) ? "#f0f2f5" : "transparent"
        border.color: control.visualFocus ? "#a8c7f5" : "transparent"
    }

    indicator: Rectangle {
        x: 4
        y: Math.round((control.height - height) / 2)
        width: 13
        height: 13
        radius: 2
        color: control.checked ? "#1677ff" : "white"
        border.color: control.checked ? "#1677ff" : control.hovered ? "#768294" : "#a9afb9"
        AppIcon {
            anchors.centerIn: parent
            width: 16
            height: 16
            visible: control.checked
            name: "check"
            stroke: "white"
        }
    }

    contentItem: Label {
        text: control.text
        font.pixelSize: 12
        color: control.enabled ? "#303744" : "#aeb4bf"
        verticalAlignment: Text.AlignVCenter
    }

    ToolTipGuard {
        id: tipGuard
        control: control
        hovered: control.hovered
        pressed: control.pressed
    }
}
