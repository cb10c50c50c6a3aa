import QtQuick
import QtQuick.Controls

// The flat single-line text field of forms and dialogs.
AppTextField {
    id: control

    implicitHeight: 31
    font.pixelSize: 12
    leftPadding: 10
    rightPadding: 10
    color: enabled ? "#454953" : "#b3b8c2"
    placeholderTextColor: "#aeb1ba"
    selectByMouse: true

    background: Rectangle {
        radius: 3
        color: control.enabled ? "white" : "#f8f9fb"
        border.color: control.activeFocus ? "#8287ff" : "#dcdfe6"
    }
}
