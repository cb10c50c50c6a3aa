import QtQuick
import QtQuick.Controls

// The plain push button of the side panels: white, a light blue fill when
// pressed or checked, a blue border and text when checked.
Button {
    id: control

    implicitHeight: 30
    implicitWidth: implicitContentWidth + 20
    padding: 6
    font.pixelSize: 12
    hoverEnabled: true

    background: Rectangle {
        radius: 4
        color: control.pressed || control.checked ? "#eaf1ff"
             : (control.hovered || control.visualFocus) ? "#f0f4fb" : "white"
        border.width: control.flat && !control.visualFocus ? 0 : 1
        border.color: control.checked || control.visualFocus ? "#3976df" : "#dfe5ed"
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.checked ? "#3976df" : "#48566a"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
