import QtQuick

// A ListView that scrolls by the wheel only and keeps arrow-key navigation.
ListView {
    id: list

    property alias wheelEnabled: handler.enabled
    signal wheelScrolled(real dx, real dy)

    interactive: false
    keyNavigationEnabled: true
    boundsBehavior: Flickable.StopAtBounds

    // Moves the view to content y `y`, kept within its bounds. The view makes
    // the delegates that come into sight before it parks those that leave,
    // unless the move is longer than the view: a move between one `step` (a
    // row) and a screen would make every row it brings in anew. Such a move
    // goes a step at a time, and each step reuses a row parked before it.
    function scrollStepwise(y, step) {
        const top = Math.max(originY, Math.min(y, originY + Math.max(0, contentHeight - height)))
        let at = contentY
        if (step > 0 && Math.abs(top - at) < height + step) {
            const delta = top > at ? step : -step
            while (Math.abs(top - at) > step) {
                at += delta
                contentY = at
            }
        }
        contentY = top
    }

    WheelScrollHandler {
        objectName: "wheelScrollHandler"
        id: handler
        parent: list
        viewport: list
        onScrolled: (dx, dy) => list.wheelScrolled(dx, dy)
    }
}
