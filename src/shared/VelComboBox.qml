import QtQuick
import QtQuick.Controls

// The flat combo box of forms and dialogs; its list scrolls by the wheel.
WheelComboBox {
    id: control

    implicitWidth: 150
    implicitHeight: 31
    leftPadding: 10
    rightPadding: 28
    font.pixelSize: 12

    background: Rectangle {
        radius: 3
        color: control.enabled ? "white" : "#f8f9fb"
        border.color: control.activeFocus || control.popup.visible ? "#8287ff" : "#dcdfe6"
    }

    // Entries may be names from files or the assistant: never markup.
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
        id: item
        required property int index
        width: control.popup.availableWidth
        height: 30
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: control.textAt(item.index)
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: item.highlighted ? "#5d63ff" : "#454953"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 3
            color: item.highlighted ? "#f3f3ff" : "white"
        }
    }

    popup.background: Rectangle {
        radius: 4
        color: "white"
        border.color: "#dcdfe6"
    }
}
