import QtQuick

// A TableView that scrolls by the wheel only.
TableView {
    id: table

    interactive: false
    boundsBehavior: Flickable.StopAtBounds

    WheelScrollHandler {
        objectName: "wheelScrollHandler"
        parent: table
        viewport: table
    }
}
