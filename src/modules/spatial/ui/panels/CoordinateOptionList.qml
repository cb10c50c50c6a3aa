import QtQuick
import QtQuick.Controls
import "../../../../shared"

// A drop-down list of the file conversion dialog: 32 pixels high, options
// 36 pixels high named after the list ("…Option" and the index), the
// current one in bold, opening below the list and at most 290 pixels high.
// Option texts may be layer names from a file: they are drawn as plain text.
WheelComboBox {
    id: control

    implicitHeight: 32
    leftPadding: 10
    rightPadding: 28
    font.pixelSize: 12

    background: Rectangle {
        radius: 3
        color: control.enabled ? "white" : "#f8f9fb"
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus || control.popup.visible ? "#8287ff" : "#dcdfe6"
    }

    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? "#454953" : "#b3b8c2"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: AppIcon {
        width: 12
        height: 12
        x: control.width - width - 10
        y: (control.height - height) / 2
        name: "chevron"
        stroke: "#888e9a"
    }

    delegate: ItemDelegate {
        id: option
        required property int index
        objectName: control.objectName + "Option" + index
        width: control.popup.availableWidth
        height: 36
        hoverEnabled: true
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            id: optionText
            text: control.textAt(option.index)
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: option.index === control.currentIndex
            color: option.highlighted ? "#3f45c9" : "#454953"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 3
            color: option.highlighted ? "#f3f3ff" : "white"
        }

        CoordinateToolTip {
            visible: option.hovered && optionText.truncated
            text: optionText.text
        }
    }

    popup.y: control.height
    popup.height: Math.min(290, popup.contentItem.implicitHeight + popup.topPadding + popup.bottomPadding)
    popup.background: Rectangle {
        radius: 4
        color: "white"
        border.color: "#dcdfe6"
    }
}
