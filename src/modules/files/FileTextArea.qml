import QtQuick
import "../../shared"

// The multi-line text field of the files module.
AppTextArea {
    id: control

    padding: 12
    font.pixelSize: 14
    color: "#17233b"
    placeholderTextColor: "#8993a5"
    selectByMouse: true

    background: Rectangle {
        radius: 6
        color: "white"
        border.color: control.activeFocus ? "#1677ff" : "#dfe5ef"
    }
}
