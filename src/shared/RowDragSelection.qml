import QtQuick

// Selecting a run of rows by dragging over them, with the list scrolling by
// itself near its edges. It knows rows only by index and hands the range to
// its host; the host owns identities and the selection itself.
Item {
    id: selection

    required property Flickable viewport
    required property int rowCount
    required property real rowHeight
    property bool dragging: false
    property bool append: false
    property int anchorRow: -1
    property int currentRow: -1
    property real pointerY: 0
    readonly property int firstRow: Math.min(anchorRow, currentRow)
    readonly property int lastRow: Math.max(anchorRow, currentRow)

    signal started()
    signal committed(int first, int last, bool append)

    function rowAt(y) {
        return Math.floor((viewport.contentY - viewport.originY + y) / rowHeight)
    }

    // Positions are mapped from the window: a handler inside a flickable ends
    // up in its content item, and mapping from there would count the content
    // offset twice.
    function viewportY(scenePosition) {
        return viewport.mapFromItem(null, scenePosition.x, scenePosition.y).y
    }

    function showsSelected(row, selected) {
        if (!dragging)
            return selected
        return (row >= firstRow && row <= lastRow) || (append && selected)
    }

    function cancel() {
        dragging = false
    }

    function update(y) {
        if (!dragging)
            return
        pointerY = y
        const row = rowAt(Math.max(0, Math.min(y, viewport.height - 1)))
        currentRow = Math.max(0, Math.min(row, rowCount - 1))
    }

    function finish() {
        if (!dragging)
            return
        const first = firstRow
        const last = lastRow
        const adding = append
        dragging = false
        committed(first, last, adding)
    }

    function begin(y, modifiers) {
        const row = rowAt(y)
        if (row < 0 || row >= rowCount)
            return
        anchorRow = row
        currentRow = row
        append = (modifiers & Qt.ControlModifier) !== 0
        dragging = true
        started()
    }

    function autoScrollStep() {
        const margin = Math.min(24, viewport.height / 3)
        const direction = pointerY < margin ? -1 : pointerY > viewport.height - margin ? 1 : 0
        if (direction === 0)
            return
        const low = viewport.originY
        const high = viewport.originY + Math.max(0, viewport.contentHeight - viewport.height)
        viewport.contentY = Math.max(low, Math.min(high, viewport.contentY + direction * rowHeight))
        update(pointerY)
    }

    onEnabledChanged: if (!enabled) cancel()
    onRowCountChanged: cancel()

    Connections {
        target: selection.viewport
        function onVisibleChanged() {
            if (!selection.viewport.visible)
                selection.cancel()
        }
    }

    Connections {
        target: selection.Window.window
        ignoreUnknownSignals: true
        function onActiveChanged() {
            if (!selection.Window.window.active)
                selection.cancel()
        }
    }

    DragHandler {
        id: handler
        parent: selection.viewport
        target: null
        enabled: selection.enabled && selection.viewport.visible && selection.rowCount > 0
        acceptedButtons: Qt.LeftButton
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad

        onActiveChanged: {
            if (active) {
                selection.begin(selection.viewportY(centroid.scenePressPosition), centroid.modifiers)
                selection.update(selection.viewportY(centroid.scenePosition))
            } else if (selection.dragging) {
                selection.finish()
            }
        }
        onCentroidChanged: {
            if (active && (centroid.pressedButtons & Qt.LeftButton))
                selection.update(selection.viewportY(centroid.scenePosition))
        }
        onCanceled: selection.cancel()
        onGrabChanged: (transition, point) => {
            if (transition === PointerDevice.CancelGrabExclusive)
                selection.cancel()
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: selection.dragging
        onActivated: selection.cancel()
    }

    Timer {
        interval: 40
        repeat: true
        running: selection.dragging
        onTriggered: selection.autoScrollStep()
    }
}
