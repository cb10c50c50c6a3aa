import QtQuick

// One splitter of the spatial page: a 6-pixel strip that reports the
// pointer's global position along its axis from the press on, so that a
// drag keeps its reference while the strip itself moves with the panel.
MouseArea {
    id: splitter

    property bool vertical: false
    property real startGlobal: 0

    signal dragStarted(real position)
    signal dragged(real position, real delta)

    function globalAlong(mouse) {
        const point = mapToGlobal(mouse.x, mouse.y)
        return vertical ? point.y : point.x
    }

    width: vertical ? 0 : 6
    height: vertical ? 6 : 0
    z: 5
    hoverEnabled: true
    preventStealing: true
    cursorShape: vertical ? Qt.SplitVCursor : Qt.SplitHCursor

    onPressed: mouse => {
        startGlobal = globalAlong(mouse)
        dragStarted(startGlobal)
    }
    onPositionChanged: mouse => {
        if (pressed)
            dragged(globalAlong(mouse), globalAlong(mouse) - startGlobal)
    }
}
