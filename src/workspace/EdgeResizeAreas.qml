import QtQuick
import QtQuick.Window

// Invisible borders of a frameless window that start the system's resize of
// their edge or corner.
Item {
    id: edges

    required property Window window
    readonly property bool resizable: window.visibility !== Window.Maximized
                                      && window.visibility !== Window.FullScreen

    anchors.fill: parent
    z: 1000

    component Edge: MouseArea {
        required property int edgeFlags
        enabled: edges.resizable
        visible: enabled
        acceptedButtons: Qt.LeftButton
        onPressed: edges.window.startSystemResize(edgeFlags)
    }

    Edge { edgeFlags: Qt.LeftEdge; x: 0; y: 7; width: 4; height: parent.height - 14; cursorShape: Qt.SizeHorCursor }
    Edge { edgeFlags: Qt.RightEdge; x: parent.width - 4; y: 7; width: 4; height: parent.height - 14; cursorShape: Qt.SizeHorCursor }
    Edge { edgeFlags: Qt.TopEdge; x: 7; y: 0; width: parent.width - 14; height: 4; cursorShape: Qt.SizeVerCursor }
    Edge { edgeFlags: Qt.BottomEdge; x: 7; y: parent.height - 4; width: parent.width - 14; height: 4; cursorShape: Qt.SizeVerCursor }
    Edge { edgeFlags: Qt.TopEdge | Qt.LeftEdge; x: 0; y: 0; width: 7; height: 7; cursorShape: Qt.SizeFDiagCursor }
    Edge { edgeFlags: Qt.BottomEdge | Qt.RightEdge; x: parent.width - 7; y: parent.height - 7; width: 7; height: 7; cursorShape: Qt.SizeFDiagCursor }
    Edge { edgeFlags: Qt.TopEdge | Qt.RightEdge; x: parent.width - 7; y: 0; width: 7; height: 7; cursorShape: Qt.SizeBDiagCursor }
    Edge { edgeFlags: Qt.BottomEdge | Qt.LeftEdge; x: 0; y: parent.height - 7; width: 7; height: 7; cursorShape: Qt.SizeBDiagCursor }
}
