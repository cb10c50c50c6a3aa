import QtQuick
import QtQuick.Controls
import "../../../../shared"

// One entry of an attribute table menu: an icon or a tick at the left, the
// title (plain text: it may be a field name), a chevron when it opens a
// submenu. Destructive entries are drawn red.
MenuItem {
    id: item

    property string iconName: ""
    property bool destructive: false

    implicitHeight: 32
    padding: 7
    hoverEnabled: true
    font.pixelSize: 12

    // Tells the attribute menu's styling that this entry draws itself.
    contentItem: Text {
        objectName: "wheelMenuAttributeItemLabel"
        leftPadding: 18
        rightPadding: 11
        text: item.text
        textFormat: Text.PlainText
        font: item.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: !item.enabled ? "#a5afbf" : item.destructive ? "#c44848" : "#34445b"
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
                text: "✓"
                color: "white"
                font.pixelSize: 11
            }
        }

        AppIcon {
            anchors.fill: parent
            visible: !item.checkable && item.iconName.length > 0
            name: item.iconName.length > 0 ? item.iconName : "table"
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
        name: "chevron"
        stroke: "#8190a6"
        rotation: -90
    }

    background: Rectangle {
        implicitWidth: 210
        implicitHeight: 32
        radius: 4
        color: item.highlighted && item.enabled ? (item.destructive ? "#fff0ef" : "#edf3ff") : "transparent"
    }
}
