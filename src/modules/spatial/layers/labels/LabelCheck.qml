import QtQuick
import QtQuick.Controls

// A check box of the label dialog bound to one settings key: checked while
// the key is true; a click sends the new state to the editor.
CheckBox {
    id: box

    required property var dialog
    required property string key

    objectName: "label-" + key
    checked: dialog.s[key] === true
    font.pixelSize: 13
    leftPadding: 0
    spacing: 9
    onClicked: dialog.editor.setValue(key, checked)

    indicator: Rectangle {
        x: 0
        y: (box.height - height) / 2
        width: 16
        height: 16
        radius: 3
        color: box.checked ? "#595ed4" : "white"
        border.color: box.checked ? "#595ed4" : "#b9c1ce"
        Text {
            anchors.centerIn: parent
            visible: box.checked
            text: "✓"
            color: "white"
            font.pixelSize: 12
        }
    }
    contentItem: Text {
        leftPadding: box.indicator.width + box.spacing
        text: box.text
        font: box.font
        color: box.enabled ? "#454e60" : "#a5afbf"
        verticalAlignment: Text.AlignVCenter
    }
}
