import QtQuick
import QtQuick.Controls

// A hover tip whose text comes from a file or the PROJ database (a layer or
// coordinate system name, a cell of a workbook), so it is drawn as plain
// text: markup in a name never renders. Light text on a dark box, whatever
// the style's own tip background.
ToolTip {
    id: tip

    delay: 600
    font.pixelSize: 12

    contentItem: Text {
        objectName: "coordinateToolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: "white"
    }

    background: Rectangle {
        radius: 3
        color: "#3b3f4a"
    }
}
