import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tessary.Workspace 1.0

// Makes a modal popup behave like a window of its own: registers it with its
// host window while shown, keeps that window on its screen, and lets a header
// item move and maximise the host window.
QtObject {
    id: support

    required property var popup
    required property Item dragSurface
    readonly property var hostWindow: popup && popup.parent ? popup.parent.Window.window : null

    property Connections popupConnections: Connections {
        target: support.popup
        function onAboutToShow() {
            if (support.popup.modal && support.hostWindow)
                WindowPlacement.prepare(support.popup, support.hostWindow)
        }
        function onVisibleChanged() {
            if (!support.popup.visible)
                WindowPlacement.release(support.popup)
        }
    }

    property Connections screenConnections: Connections {
        target: support.hostWindow
        ignoreUnknownSignals: true
        function onScreenChanged() {
            if (support.popup.visible)
                WindowPlacement.ensureVisible(support.hostWindow)
        }
    }

    property MouseArea dragArea: MouseArea {
        objectName: "windowDragArea"
        parent: support.dragSurface
        anchors.fill: parent
        z: -1
        acceptedButtons: Qt.LeftButton
        hoverEnabled: true
        enabled: support.popup.visible && support.popup.modal && support.hostWindow !== null

        // The move starts past the drag distance, so that a double click
        // reaches this area also under a window manager.
        property WindowMoveGesture moveGesture: WindowMoveGesture {
            window: support.hostWindow
        }

        onPressed: mouse => moveGesture.press(mapToGlobal(mouse.x, mouse.y))
        onPositionChanged: mouse => moveGesture.move(mapToGlobal(mouse.x, mouse.y))
        onReleased: moveGesture.release()
        onCanceled: moveGesture.release()
        onDoubleClicked: {
            const window = support.hostWindow
            if (window.visibility === Window.Maximized)
                window.showNormal()
            else if (window.visibility !== Window.FullScreen)
                window.showMaximized()
        }

        ToolTip.visible: containsMouse && !pressed
        ToolTip.delay: 900
        ToolTip.text: "拖动可移动窗口，双击最大化或还原"
    }

    Component.onDestruction: WindowPlacement.release(popup)
}
