import QtQuick

// A titled group of the ribbon's tools row: its children stand in a content
// area 56 high, the title sits centred below them, and a thin separator runs
// along the right edge.
Item {
    id: group

    property string title: ""
    property real contentTopMargin: 1
    default property alias contentData: content.data

    implicitWidth: content.width + 17
    implicitHeight: 95

    Item {
        id: content
        objectName: "ribbonGroupContent"
        x: 5
        y: group.contentTopMargin
        width: childrenRect.x + childrenRect.width
        height: 56
    }

    Text {
        objectName: "ribbonGroupTitle"
        x: content.x + (content.width - width) / 2
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 3
        text: group.title
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: "#8d95a2"
    }

    Rectangle {
        x: parent.width - 1
        y: 7
        width: 1
        height: Math.max(0, parent.height - 14)
        color: "#e6e8ed"
    }
}
