import QtQuick
import QtQuick.Controls

// A Menu whose item list scrolls by the wheel.
Menu {
    id: menu

    contentItem: WheelListView {
        implicitHeight: contentHeight
        model: menu.contentModel
        currentIndex: menu.currentIndex
        clip: true
        ScrollIndicator.vertical: ScrollIndicator {}
    }
}
