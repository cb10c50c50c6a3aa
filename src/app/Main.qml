import QtQuick
import Qt.labs.settings
import "../workspace"

// The root object of the program: not visual, it keeps the open workspace
// windows and the per-user view settings.
QtObject {
    id: application

    required property var dragBridge
    property var windows: []

    property Settings userSettings: Settings {
        category: "SpatialView"
        property string userLayout: "{}"
    }

    property Component windowFactory: Component {
        WorkspaceWindow {
            manager: application
        }
    }

    function openWindow() {
        const window = windowFactory.createObject(null)
        windows = windows.concat([window])
        window.show()
        return window
    }

    Component.onCompleted: openWindow()
}
