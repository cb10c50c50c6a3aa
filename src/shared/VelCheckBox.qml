import QtQuick
import QtQuick.Controls

// The flat check box of forms and dialogs.
CheckBox {
    id: control

    implicitHeight: 31
    spacing: 8
    font.pixelSize: 12

    indicator: Rectangle {
        width: 15
        height: 15
        radius: 3
        x: control.leftPadding
        y: (control.height - height) / 2
        color: !control.enabled ? "#f8f9fb" : control.checkState === Qt.Unchecked ? "white" : "#5d63ff"
        border.color: control.visualFocus ? "#8287ff" : control.checkState === Qt.Unchecked ? "#dcdfe6" : "#5d63ff"
        Text {
            objectName: "checkGlyph"
            anchors.centerIn: parent
            visible: control.checkState !== Qt.Unchecked
            text: control.checkState === Qt.PartiallyChecked ? "\u2212" : "\u2713"
            font.pixelSize: 11
            color: control.enabled ? "white" : "#b3b8c2"
        }
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? "#687181" : "#b3b8c2"
        verticalAlignment: Text.AlignVCenter
        leftPadding: control.indicator.width + control.spacing
        elide: Text.ElideRight
    }
}
