import QtQuick
import QtQuick.Controls
import "../../../../shared"

// The context menu of the attribute table and its neighbours: 224 px wide,
// white with a light border. Entries are AttributeMenuItem and
// AttributeMenuSeparator; a submenu overlaps its parent by 3 px and its
// entry is an AttributeMenuItem with the chevron.
WheelMenu {
    id: menu

    width: 224
    padding: 6
    overlap: 3

    delegate: AttributeMenuItem {}

    background: Rectangle {
        objectName: "wheelMenuBackground"
        implicitWidth: 224
        implicitHeight: 32
        radius: 7
        color: "white"
        border.color: "#dce2ec"
    }

    // Attribute items and separators draw themselves; only plain entries
    // added by a user get the shared look.
    function styleItem(item) {
        if (!item || item instanceof AttributeMenuItem || item instanceof AttributeMenuSeparator)
            return
        if (item.contentItem && item.contentItem.objectName.startsWith("wheelMenu"))
            return
        if (item.text === undefined) {
            item.topPadding = 4
            item.bottomPadding = 4
            item.leftPadding = 6
            item.rightPadding = 6
            item.contentItem = separatorLine.createObject(item)
            return
        }
        item.hoverEnabled = true
        item.implicitHeight = 32
        item.font.pixelSize = 12
        item.background = itemBackground.createObject(item, { control: item })
        item.contentItem = itemLabel.createObject(item, { control: item })
    }
}
