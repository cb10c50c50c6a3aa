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
