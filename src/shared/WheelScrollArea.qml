import QtQuick
import QtQuick.Controls

// A clipped area of any content size with its own offsets, moved by the
// wheel; its bars stay off until a user gives them a policy.
Item {
    id: area

    default property alias contentData: content.data
    readonly property alias contentItem: content
    readonly property alias horizontalScrollBar: hbar
    readonly property alias verticalScrollBar: vbar
    property real contentWidth: width
    property real contentHeight: height
    property real contentX: 0
    property real contentY: 0
    property alias wheelEnabled: handler.enabled
    property alias verticalToHorizontal: handler.verticalToHorizontal
    readonly property bool atYBeginning: contentY <= 0
    readonly property bool atYEnd: contentY >= Math.max(0, contentHeight - height)

    clip: true

    function returnToBounds() {
        const x = Math.max(0, Math.min(contentX, Math.max(0, contentWidth - width)))
        const y = Math.max(0, Math.min(contentY, Math.max(0, contentHeight - height)))
        if (x !== contentX)
            contentX = x
        if (y !== contentY)
            contentY = y
    }

    Connections {
        target: area
        function onWidthChanged() { area.returnToBounds() }
        function onHeightChanged() { area.returnToBounds() }
        function onContentWidthChanged() { area.returnToBounds() }
        function onContentHeightChanged() { area.returnToBounds() }
        function onContentXChanged() { area.returnToBounds() }
        function onContentYChanged() { area.returnToBounds() }
    }

    WheelScrollHandler {
        objectName: "wheelScrollHandler"
        id: handler
        viewport: area
    }

    Item {
        id: content
        x: -area.contentX
        y: -area.contentY
        width: area.contentWidth
        height: area.contentHeight
    }

    WheelScrollBar {
        id: vbar
        orientation: Qt.Vertical
        policy: ScrollBar.AlwaysOff
        x: area.width - width
        y: 0
        height: area.height
        size: Math.min(1, area.height / Math.max(1, area.contentHeight))
        position: area.contentY / Math.max(1, area.contentHeight)
        active: handler.active || pressed
        onPositionChanged: if (pressed) area.contentY = position * area.contentHeight
    }

    WheelScrollBar {
        id: hbar
        orientation: Qt.Horizontal
        policy: ScrollBar.AlwaysOff
        x: 0
        y: area.height - height
        width: area.width
        size: Math.min(1, area.width / Math.max(1, area.contentWidth))
        position: area.contentX / Math.max(1, area.contentWidth)
        active: handler.active || pressed
        onPositionChanged: if (pressed) area.contentX = position * area.contentWidth
    }
}
