import QtQuick
import QtQuick.Controls

// The check box of the files module, with a partly checked state.
CheckBox {
    id: control

    implicitHeight: 36
    spacing: 8
    padding: 0
    opacity: enabled ? 1 : 0.45

    indicator: Rectangle {
        width: 18
        height: 18
        radius: 4
        y: (control.height - height) / 2
        color: control.checkState !== Qt.Unchecked ? "#0866e6" : "white"
        border.color: control.checkState !== Qt.Unchecked || control.visualFocus ? "#0866e6" : "#a6b2c5"
        Text {
            anchors.centerIn: parent
            color: "white"
            font.pixelSize: 14
            text: control.checkState === Qt.PartiallyChecked ? "−" : control.checkState === Qt.Checked ? "✓" : ""
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: "#17233b"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
