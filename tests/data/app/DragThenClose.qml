import QtQuick
import QtQuick.Window

// Starts a tab drag on its only window and closes that window while the drag
// is still in progress: the program must end normally.
QtObject {
    id: root
    required property var dragBridge
    property bool canceledSeen: false

    property Window window: Window {
        width: 200
        height: 100
        visible: true
    }

    property Connections dragEvents: Connections {
        target: root.dragBridge
        function onCanceled() { root.canceledSeen = true }
    }

    Component.onCompleted: {
        dragBridge.begin(window)
        Qt.callLater(function() { window.close() })
    }
}
