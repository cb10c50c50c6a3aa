import QtQuick
import QtQuick.Controls

// A tool tip that never reads its text as markup: names, locations and tag
// titles come from disk and must not render or fetch anything.
ToolTip {
    id: tip

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: tip.font
        color: "white"
    }
    background: Rectangle {
        color: "#17233b"
        radius: 4
    }
}
