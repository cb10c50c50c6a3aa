import QtQuick
import QtQuick.Controls
import "../../../../shared"

// One entry of an attribute context menu: a text with a 16 px icon (or a
// tick for a checkable entry), drawn in the warning colour when destructive.
MenuItem {
    id: item

    property string iconName: ""
    property bool destructive: false

    implicitHeight: 32
    padding: 7
    leftPadding: 25
    rightPadding: 18
    hoverEnabled: true
    font.pixelSize: 12

    contentItem: Text {
        text: item.text
        textFormat: Text.PlainText
        font: item.font
        color: !item.enabled ? "#a5afbf" : item.destructive ? "#c44848" : "#34445b"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Item {
        x: 8
        y: (item.height - height) / 2
        width: 16
        height: 16

        Rectangle {
            anchors.fill: parent
            visible: item.checkable && item.checked
            radius: 3
            color: "#3976df"
            Text {
                anchors.centerIn: parent
                text: "\u2713"
                color: "white"
                font.pixelSize: 11
            }
        }
        AppIcon {
            anchors.fill: parent
            visible: !item.checkable && item.iconName.length > 0
            name: item.iconName
            stroke: item.destructive ? "#c44848" : "#6f819b"
            opacity: item.enabled ? 1 : 0.4
        }
    }

    arrow: AppIcon {
        x: item.width - width - 8
        y: (item.height - height) / 2
        width: 12
        height: 12
        visible: item.subMenu !== null
        rotation: -90
        name: "chevron"
        stroke: "#8190a6"
    }

    background: Rectangle {
        radius: 4
        color: !item.enabled || !item.highlighted ? "transparent" : item.destructive ? "#fff0ef" : "#edf3ff"
    }
}
