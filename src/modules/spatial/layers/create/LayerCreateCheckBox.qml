import QtQuick
import QtQuick.Controls

// A label-less check box in the look of the layer dialogs.
CheckBox {
    id: box

    implicitWidth: 30
    implicitHeight: 30
    padding: 0
    text: ""

    indicator: Rectangle {
        anchors.centerIn: parent
        width: 14
        height: 14
        radius: 3
        color: box.checkState === Qt.Unchecked ? "white" : "#9580c6"
        border.color: box.visualFocus ? "#6554c0" : box.checkState === Qt.Unchecked ? "#d9d3e2" : "#9580c6"
        Text {
            anchors.centerIn: parent
            visible: box.checkState !== Qt.Unchecked
            text: box.checkState === Qt.Checked ? "✓" : "−"
            color: "white"
            font.pixelSize: 11
        }
    }
    contentItem: Item {}
}
