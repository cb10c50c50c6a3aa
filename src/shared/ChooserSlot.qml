import QtQuick
import QtQml
import QtQml.Models

// Holds one file or folder chooser that a new task makes afresh with
// `renew()`, so that it forgets the file or folder picked for the task
// before (Qt's file dialog refuses an empty selection). The chooser is
// `object`; it is made at once and after each renewal.
//
// A chooser made here has no item above it through which Qt could find a
// window, and Qt's own file dialog shown without one never appears: the
// chooser opens over the window of `host`.
Instantiator {
    id: slot

    required property Item host

    function renew() {
        active = false
        active = true
    }

    onObjectAdded: (index, chooser) => {
        chooser.parentWindow = Qt.binding(() => slot.host ? slot.host.Window.window : null)
    }
}
