import QtQuick
import QtQuick.Controls

// The push button of the coordinate dialogs: normal, primary (filled
// accent), subtle (accent on a light tint) or text-only, for links such as
// "清除筛选". A disabled button is grey on grey whatever its look.
Button {
    id: control

    property bool primary: false
    property bool subtle: false
    property bool textOnly: false

    readonly property color ink: !enabled ? "#b3b8c2"
        : primary ? "white"
        : (subtle || textOnly) ? "#5d63ff" : "#454953"

    implicitHeight: 31
    implicitWidth: implicitContentWidth + 26
    leftPadding: 13
    rightPadding: 13
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: true
    font.pixelSize: 12

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        objectName: "coordinateButtonBackground"
        radius: 3
        color: !control.enabled ? "#f3f4f7"
            : control.primary ? (control.pressed ? "#3f45c9" : control.hovered ? "#4c52e6" : "#5d63ff")
            : control.subtle ? (control.pressed ? "#dcdeff" : control.hovered ? "#f7f7ff" : "#eeefff")
            : control.textOnly ? ((control.pressed || control.hovered) ? "#eeefff" : "transparent")
            : (control.pressed ? "#e2e3ff" : control.hovered ? "#f3f3ff" : "white")
        border.width: control.activeFocus ? 2 : (control.textOnly ? 0 : 1)
        border.color: control.activeFocus ? "#8287ff"
            : control.primary ? "#5d63ff"
            : control.subtle ? "#cfd1ff" : "#dcdfe6"
    }
}
