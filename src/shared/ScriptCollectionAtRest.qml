import QtQuick

// Runs the script engine's collection once, a moment after `active` turns
// true, where the page waits for a choice and nothing moves. Opening a
// workspace makes script objects by the thousand; a collection that falls
// into the opening stops its first frames for as long as it takes to mark
// every live object (tens of milliseconds in the full shell). Collected
// here, the heap has room for the opening.
Timer {
    property bool active: false
    interval: 200
    running: active
    onTriggered: gc()
}
