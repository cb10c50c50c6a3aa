import QtQuick
import QtQuick.Controls

// A ScrollView that scrolls by the wheel and its bars only, never by dragging
// its content; a vertical notch scrolls sideways while the content fits
// vertically.
ScrollView {
    id: view

    property bool verticalToHorizontal: true
    readonly property Flickable flickable: contentItem instanceof Flickable ? contentItem : null

    ScrollBar.vertical: WheelScrollBar {
        parent: view
        x: view.mirrored ? 0 : view.width - width
        y: view.topPadding
        height: view.availableHeight
    }

    ScrollBar.horizontal: WheelScrollBar {
        parent: view
        x: view.leftPadding
        y: view.height - height
        width: view.availableWidth
    }

    property WheelScrollHandler wheelHandler: null

    // The handler must sit inside the inner flickable, which exists only once
    // the view has its content, and must not count as content itself.
    function attachHandler() {
        if (!flickable || wheelHandler)
            return
        flickable.interactive = false
        wheelHandler = handlerComponent.createObject(flickable)
    }

    onFlickableChanged: attachHandler()
    Component.onCompleted: attachHandler()

    Component {
        id: handlerComponent
        WheelScrollHandler {
            viewport: view.flickable
            verticalToHorizontal: view.verticalToHorizontal
        }
    }
}
