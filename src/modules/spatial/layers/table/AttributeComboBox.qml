import QtQuick
import QtQuick.Controls
import "../../../../shared"

// The compact drop-down list of the attribute table and its dialogs. Model,
// current index, object names and handlers belong to each user. Option texts
// may be field names from a file: they are drawn as plain text.
WheelComboBox {
    id: control

    implicitWidth: 120
    implicitHeight: 28
    font.pixelSize: 12

    background: Rectangle {
        radius: 3
        color: control.pressed ? "#f0f4fb" : "white"
        border.color: control.activeFocus ? "#3976df" : "#dfe5ed"
    }

    contentItem: Text {
        leftPadding: 8
        rightPadding: 24
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: "#48566a"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: AppIcon {
        x: control.width - width - 7
        y: (control.height - height) / 2
        width: 12
        height: 12
        name: "chevron"
        stroke: "#8190a6"
    }

    // Entries come from files and users (group, field and font names): they
    // are drawn as plain text, never as markup. Arrays of texts, arrays of
    // objects with a text role and item models all give their text here.
    delegate: ItemDelegate {
        id: entry
        required property var model
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        height: 28
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: {
                const data = entry.model
                if (!control.textRole)
                    return data.modelData !== undefined ? String(data.modelData) : ""
                const row = Array.isArray(control.model) ? data.modelData : data
                return row && row[control.textRole] !== undefined ? String(row[control.textRole]) : ""
            }
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: control.currentIndex === entry.index ? Font.DemiBold : Font.Normal
            color: "#34445b"
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }
}
