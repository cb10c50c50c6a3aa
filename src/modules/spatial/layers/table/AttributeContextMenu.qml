import QtQuick
import QtQuick.Controls
import "../../../../shared"

// The context menu of the attribute table and of the lists that share its
// look: a wheel-scrolling menu of AttributeMenuItems on a white panel. A
// submenu overlaps its parent by 3 px.
WheelMenu {
    id: menu

    width: 224
    padding: 6
    overlap: 3

    delegate: AttributeMenuItem {}

    // Entries and separators bring their own look; the wheel menu's restyling
    // of plain menu items is not for them.
    function styleItem(item) {
    }

    background: Rectangle {
        implicitWidth: 224
        implicitHeight: 32
        radius: 7
        color: "white"
        border.color: "#dce2ec"
    }
}
