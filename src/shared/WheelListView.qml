import QtQuick

// A ListView that scrolls by the wheel only and keeps arrow-key navigation.
ListView {
    id: list

    property alias wheelEnabled: handler.enabled
    signal wheelScrolled(real dx, real dy)

    interactive: false
    keyNavigationEnabled: true
    boundsBehavior: Flickable.StopAtBounds

    WheelScrollHandler {
        objectName: "wheelScrollHandler"
        id: handler
        parent: list
        viewport: list
        onScrolled: (dx, dy) => list.wheelScrolled(dx, dy)
    }
}
