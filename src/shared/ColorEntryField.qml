import QtQuick

// The entry field of the colour picker. Callers narrow the size, padding and
// font where a field holds only a few characters.
AppTextField {
    id: field

    implicitHeight: 38
    leftPadding: 12
    rightPadding: 12
    font.pixelSize: 14
    color: "#17233b"
    selectByMouse: true

    background: Rectangle {
        radius: 6
        color: "white"
        border.color: field.activeFocus ? "#1677ff" : field.hovered ? "#b7cbea" : "#dfe5ef"
    }
}
