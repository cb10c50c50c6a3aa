import QtQuick
import QtQuick.Controls

// One tab of the import dialogs' detail pages: the title, underlined while
// its page is shown.
TabButton {
    id: tab

    property bool current: false

    implicitHeight: 32
    leftPadding: 10
    rightPadding: 10
    font.pixelSize: 12
    checked: current

    contentItem: Text {
        text: tab.text
        font: tab.font
        color: tab.current ? "#5d63ff" : tab.hovered ? "#454953" : "#687181"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Item {
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            color: tab.current ? "#5d63ff" : "transparent"
        }
    }
}
