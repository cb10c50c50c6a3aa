import QtQuick
import QtQuick.Controls
import "../../../../shared"

// The choice box of the import dialogs. Its entries are often names read
// from files and databases, so both the shown text and the list entries are
// drawn as plain text: a name such as <img src=…> stays text and fetches
// nothing.
WheelComboBox {
    id: combo

    property color textColor: enabled ? "#454953" : "#b3b8c2"

    implicitHeight: 31
    font.pixelSize: 12
    // Read from the model itself: the box's own current text can lag behind
    // a model that is replaced while the index stays the same.
    displayText: Array.isArray(model) && currentIndex >= 0 && currentIndex < model.length
        ? entryText(model[currentIndex]) : currentText

    function entryText(entry) {
        if (entry === undefined || entry === null)
            return ""
        if (typeof entry !== "object")
            return String(entry)
        const value = textRole.length > 0 ? entry[textRole] : entry
        return value === undefined || value === null ? "" : String(value)
    }

    contentItem: Text {
        leftPadding: 9
        rightPadding: 28
        text: combo.displayText
        textFormat: Text.PlainText
        font: combo.font
        color: combo.textColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: AppIcon {
        x: combo.width - width - 9
        y: (combo.height - height) / 2
        width: 14
        height: 14
        name: "chevron"
        stroke: combo.enabled ? "#888e9a" : "#c7cbd3"
    }

    background: Rectangle {
        radius: 4
        color: combo.enabled ? "white" : "#f8f9fb"
        border.color: combo.activeFocus ? "#5d63ff" : "#dddfe7"
    }

    delegate: ItemDelegate {
        required property var modelData
        required property int index
        width: combo.width
        height: 30
        highlighted: combo.highlightedIndex === index
        contentItem: Text {
            text: combo.entryText(modelData)
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#454953"
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }
}
