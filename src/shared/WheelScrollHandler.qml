import QtQuick

// Moves its viewport's content in fixed steps by the mouse wheel and the
// touchpad. It lies under its siblings and takes no buttons, so presses and
// drags pass through; a step the viewport cannot take is left unaccepted so
// that an enclosing view scrolls instead.
MouseArea {
    id: handler

    required property Item viewport
    property bool verticalToHorizontal: false
    property real stepSize: 60
    readonly property bool active: idleTimer.running

    signal scrolled(real dx, real dy)

    anchors.fill: parent
    z: -1
    acceptedButtons: Qt.NoButton
    scrollGestureEnabled: true

    function step(wheel) {
        const horizontal = (wheel.modifiers & Qt.ShiftModifier)
                || Math.abs(wheel.angleDelta.x) > Math.abs(wheel.angleDelta.y)
                || Math.abs(wheel.pixelDelta.x) > Math.abs(wheel.pixelDelta.y)
                || (verticalToHorizontal && !(viewport.contentHeight > viewport.height))
        const pixel = horizontal ? (wheel.pixelDelta.x !== 0 ? wheel.pixelDelta.x : wheel.pixelDelta.y)
                                 : wheel.pixelDelta.y
        const angle = horizontal ? (wheel.angleDelta.x !== 0 ? wheel.angleDelta.x : wheel.angleDelta.y)
                                 : wheel.angleDelta.y
        const delta = pixel !== 0 ? pixel : angle / 120 * stepSize
        const originName = horizontal ? "originX" : "originY"
        const origin = viewport[originName] !== undefined ? viewport[originName] : 0
        const extent = horizontal ? viewport.contentWidth - viewport.width
                                  : viewport.contentHeight - viewport.height
        const previous = horizontal ? viewport.contentX : viewport.contentY
        const next = Math.max(origin, Math.min(origin + Math.max(0, extent), previous - delta))
        if (delta === 0 || next === previous) {
            wheel.accepted = false
            return
        }
        wheel.accepted = true
        idleTimer.restart()
        if (horizontal) {
            viewport.contentX = next
            scrolled(next - previous, 0)
        } else {
            viewport.contentY = next
            scrolled(0, next - previous)
        }
    }

    onWheel: wheel => step(wheel)

    Timer {
        id: idleTimer
        interval: 150
        repeat: false
    }
}
