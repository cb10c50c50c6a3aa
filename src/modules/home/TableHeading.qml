import QtQuick
import "../../shared"

// A column heading of the recent table with its sort or filter glyph.
Row {
    id: heading

    property string text: ""
    property string iconName: "chevron"

    spacing: 4

    TableLabel {
        anchors.verticalCenter: parent.verticalCenter
        text: heading.text
        color: "#53617b"
    }
    AppIcon {
        width: 16
        height: 16
        anchors.verticalCenter: parent.verticalCenter
        name: heading.iconName
        stroke: "#53617b"
    }
}
