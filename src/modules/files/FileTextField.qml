import QtQuick
import "../../shared"

// The single-line text field of the files module.
AppTextField {
    id: control

    implicitHeight: 38
    leftPadding: 12
    rightPadding: 12
    font.pixelSize: 14
    color: "#17233b"
    placeholderTextColor: "#8993a5"
    selectByMouse: true
    hoverEnabled: true
    opacity: enabled ? 1 : 0.5

    background: Rectangle {
        radius: 6
        color: control.readOnly ? "#f5f7fa" : "white"
        border.color: control.activeFocus ? "#1677ff" : control.hovered ? "#b7cbea" : "#dfe5ef"
    }
}
