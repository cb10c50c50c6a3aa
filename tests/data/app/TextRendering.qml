import QtQuick
import QtQuick.Window

// Ends the program with 0 when a text made with the default render type is
// drawn by the font's rasteriser, 3 when it would be drawn from distance
// fields.
QtObject {
    required property var dragBridge

    property Window window: Window {
        width: 200
        height: 100
        visible: true
        Text {
            id: label
            text: "文件"
        }
        Component.onCompleted: Qt.callLater(function() { Qt.exit(label.renderType === Text.NativeRendering ? 0 : 3) })
    }
}
