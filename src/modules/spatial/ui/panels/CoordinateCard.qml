import QtQuick
import QtQuick.Layouts

// A block of the coordinate tools: white, with a bold title, an optional
// button at the right of the title row (`action`) and its content below.
Rectangle {
    id: card

    property string title
    property alias action: actionSlot.data
    default property alias content: body.data

    Layout.fillWidth: true
    implicitHeight: cardColumn.implicitHeight + 28
    radius: 4
    color: "white"
    border.color: "#e4e6ec"

    ColumnLayout {
        id: cardColumn
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: card.title
                font.pixelSize: 12
                font.bold: true
                color: "#30343d"
            }
            Item {
                id: actionSlot
                implicitWidth: childrenRect.width
                implicitHeight: childrenRect.height
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 10
        }
    }
}
