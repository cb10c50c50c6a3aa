import QtQuick
import QtQuick.Window

// Moves a top-level window by a press on one of its items (a title bar, the
// only tab of a window, a dialog header). The move starts only once the
// pointer has travelled the drag distance, so that a press and a double click
// stay ordinary clicks: a window manager that started its move on the press
// would swallow the second click. The window system moves the window where it
// can; where it cannot (X11 without a window manager that offers the move),
// a windowed window follows the pointer from here.
QtObject {
    id: gesture

    required property var window
    property real threshold: Qt.styleHints.startDragDistance
    // Between a press and its release, before the move began.
    readonly property bool armed: pressed && !started
    // The window follows the pointer by this object's own doing.
    readonly property bool following: started && !systemMove

    property bool pressed: false
    property bool started: false
    property bool systemMove: false
    property point pressGlobal: Qt.point(0, 0)
    property point windowStart: Qt.point(0, 0)

    function press(globalPosition) {
        pressed = true
        started = false
        systemMove = false
        pressGlobal = Qt.point(globalPosition.x, globalPosition.y)
        windowStart = window ? Qt.point(window.x, window.y) : Qt.point(0, 0)
    }

    // Returns whether the pointer now moves the window.
    function move(globalPosition) {
        if (!pressed || !window)
            return false
        const dx = globalPosition.x - pressGlobal.x
        const dy = globalPosition.y - pressGlobal.y
        if (!started) {
            if (Math.abs(dx) + Math.abs(dy) < threshold)
                return false
            started = true
            systemMove = window.startSystemMove()
            if (!systemMove && window.visibility !== Window.Windowed) {
                pressed = false
                return false
            }
        }
        if (!systemMove) {
            window.x = Math.round(windowStart.x + dx)
            window.y = Math.round(windowStart.y + dy)
        }
        return true
    }

    function release() {
        pressed = false
        started = false
        systemMove = false
    }
}
