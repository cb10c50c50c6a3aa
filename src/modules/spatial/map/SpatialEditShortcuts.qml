import QtQuick
import QtQuick.Window

// The edit keys of the spatial page (undo, redo, cut, copy, paste, delete)
// in the window this item lies in: the page's own window, or the floating
// window of a panel torn off the page, whose keys the page's window never
// sees. The page decides when they apply there (`editShortcutsIn`) and
// carries them out (`editAction`).
Item {
    id: keys

    required property var page

    readonly property bool active: page.editShortcutsIn(keys.Window.window)
    readonly property var editState: page.document.editState

    component EditShortcut: Shortcut {
        required property string action
        context: Qt.WindowShortcut
        enabled: keys.active && keys.editState[action] === true
        onActivated: keys.page.editAction(action)
    }

    EditShortcut { action: "undo"; sequences: ["Ctrl+Z"] }
    EditShortcut { action: "redo"; sequences: ["Ctrl+Y", "Ctrl+Shift+Z"] }
    EditShortcut { action: "cut"; sequences: ["Ctrl+X"] }
    EditShortcut { action: "copy"; sequences: ["Ctrl+C"] }
    EditShortcut { action: "paste"; sequences: ["Ctrl+V"] }
    EditShortcut { action: "delete"; sequences: ["Delete"] }
}
