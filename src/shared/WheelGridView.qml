import QtQuick

// A GridView that scrolls by the wheel only and keeps arrow-key navigation.
GridView {
    id: grid

    interactive: false
    keyNavigationEnabled: true
    boundsBehavior: Flickable.StopAtBounds

    WheelScrollHandler {
        objectName: "wheelScrollHandler"
        parent: grid
        viewport: grid
    }
}
