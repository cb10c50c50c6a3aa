import QtQml

// Stands in for the drag controller: tests emit its signals by hand and read
// which window holds the pointer.
QtObject {
    property var grabbedWindow: null
    property int finishCount: 0

    signal moved(point position)
    signal released(point position)
    signal canceled()
    signal systemMoveUpdated(var window, point position)
    signal systemMoveFinished(var window, point position, bool canceled)

    function begin(window) {
        grabbedWindow = window
    }

    function finish() {
        grabbedWindow = null
        finishCount += 1
    }
}
