import QtQuick
import QtQuick.Controls
import Tessary.Ui 1.0
import "../shared"

// Minimise, maximise, restore or close button of the frameless title bar,
// drawn as a thin 10 x 10 glyph.
Button {
    id: control

    required property string iconName
    required property string hint

    readonly property bool closeKind: iconName === "close"
    readonly property color glyphColor: closeKind && (hovered || pressed) ? "white" : "#5c5c5c"
    readonly property var glyphPaths: ({
        minimize: "M0 5.5H10",
        maximize: "M.5.5H9.5V9.5H.5Z",
        restore: "M2.5 2.5V.5H9.5V7.5H7.5 M.5 2.5H7.5V9.5H.5Z",
        close: "M.5.5L9.5 9.5 M9.5.5L.5 9.5"
    })

    implicitWidth: 46
    implicitHeight: 40
    padding: 0
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    hoverEnabled: true
    Accessible.name: hint
    ToolTip.visible: hovered && hint.length > 0 && tipGuard.allowed
    ToolTip.delay: 650
    ToolTip.text: hint

    function glyphSource() {
        const path = glyphPaths[iconName] || ""
        const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="'
                + glyphColor + '" stroke-width="1"><path d="' + path + '"/></svg>'
        // Drawn by the engine's image provider while the button is made,
        // not by the image reader thread (see IconImages).
        return IconImages.prefix + encodeURIComponent(svg)
    }

    background: Rectangle {
        color: control.pressed ? (control.closeKind ? "#f1707a" : "#c4c4c4")
             : control.hovered ? (control.closeKind ? "#e81123" : "#d9d9d9") : "transparent"
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            color: "transparent"
            border.color: control.glyphColor
            visible: control.visualFocus
        }
    }

    contentItem: Item {
        Image {
            objectName: "captionGlyph"
            anchors.centerIn: parent
            width: 10
            height: 10
            readonly property real ratio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
            sourceSize.width: Math.ceil(10 * ratio)
            sourceSize.height: Math.ceil(10 * ratio)
            source: control.glyphSource()
        }
    }

    ToolTipGuard {
        id: tipGuard
        control: control
        hovered: control.hovered
        pressed: control.pressed
    }
}
