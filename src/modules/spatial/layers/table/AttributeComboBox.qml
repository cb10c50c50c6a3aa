import QtQuick
import QtQuick.Controls
import "../../../../shared"

// The compact drop-down of the attribute table and of the forms that borrow
// its look (template cells, style and label settings, symbol editors). It has
// no behaviour beyond the wheel-scrolling combo box's; callers give the
// model, current index, object name and handlers.
WheelComboBox {
    id: combo

    implicitWidth: 120
    implicitHeight: 28
    font.pixelSize: 12
    leftPadding: 8
    rightPadding: 24

    contentItem: Text {
        leftPadding: 0
        rightPadding: 0
        text: combo.displayText
        textFormat: Text.PlainText
        font: combo.font
        color: "#48566a"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    // Entries come from files and users (group, field and font names): they
    // are drawn as plain text, never as markup.
    delegate: ItemDelegate {
        id: entry
        required property var model
        required property int index
        width: ListView.view ? ListView.view.width : combo.width
        highlighted: combo.highlightedIndex === index
        hoverEnabled: combo.hoverEnabled
        font: combo.font
        contentItem: Text {
            text: {
                const data = entry.model
                if (!combo.textRole)
                    return data.modelData !== undefined ? String(data.modelData) : ""
                const row = Array.isArray(combo.model) ? data.modelData : data
                return row && row[combo.textRole] !== undefined ? String(row[combo.textRole]) : ""
            }
            textFormat: Text.PlainText
            font: combo.font
            color: "#48566a"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    indicator: AppIcon {
        x: combo.width - width - 7
        y: (combo.height - height) / 2
        width: 12
        height: 12
        name: "chevron"
        stroke: "#8190a6"
    }

    background: Rectangle {
        radius: 3
        color: combo.pressed ? "#f0f4fb" : "white"
        border.color: combo.activeFocus ? "#3976df" : "#dfe5ed"
    }
}
