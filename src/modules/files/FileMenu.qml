import QtQuick
import QtQuick.Controls
import "../../shared"

// The menu of the files module: rows hidden since the last opening take no
// room, so the list is laid out again right before the menu shows.
WheelMenu {
    id: menu

    width: 220
    padding: 6
    margins: 8

    background: Rectangle {
        implicitWidth: 220
        color: "white"
        radius: 8
        border.color: "#dfe5ef"
    }

    onAboutToShow: {
        if (contentItem && contentItem.forceLayout)
            contentItem.forceLayout()
    }
}
