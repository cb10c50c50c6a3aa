import QtQuick
import QtQuick.Controls

// The flat push button of forms and dialogs, with a primary, subtle or
// danger kind.
Button {
    id: control

    property string iconName: ""
    property bool primary: false
    property bool subtle: false
    property bool danger: false
    readonly property color ink: !enabled ? "#b3b8c2"
                                          : (danger && hovered) ? "#c74855"
                                          : primary ? "white"
                                          : (subtle || hovered) ? "#5d63ff" : "#687181"

    implicitHeight: 31
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    leftPadding: 11
    rightPadding: 11
    hoverEnabled: true
    font.pixelSize: 12

    // Space clicks every button; a focused dialog button answers Enter too.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Row {
        spacing: 7
        AppIcon {
            visible: control.iconName.length > 0
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            stroke: control.ink
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.ink
        }
    }

    background: Rectangle {
        radius: 4
        color: !control.enabled ? "#f8f9fb"
             : control.primary ? (control.pressed ? "#494fe0" : control.hovered ? "#5056ed" : "#5d63ff")
             : (control.danger && control.hovered) ? "#fff0f1"
             : control.pressed ? "#e2e3ff"
             : control.hovered ? "#ededff"
             : control.subtle ? "#f3f3ff" : "white"
        border.width: control.activeFocus ? 2 : 1
        border.color: !control.enabled ? "#e7e9ef"
                    : (control.activeFocus || control.primary) ? "#8287ff"
                    : control.hovered ? "#afb3ff"
                    : control.subtle ? "#cfd1ff" : "#dcdfe6"

        // The focus border has too little contrast against the accent fill,
        // so a focused primary button also shows a white ring inside it.
        Rectangle {
            objectName: "focusRing"
            visible: control.activeFocus && control.primary && control.enabled
            anchors.fill: parent
            anchors.margins: 2
            radius: 2
            color: "transparent"
            border.width: 1
            border.color: "white"
        }
    }
}
