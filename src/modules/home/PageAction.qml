import QtQuick
import QtQuick.Controls
import "../../shared"

// A flat button of the home page. It keeps its own colours, because a
// detached window can destroy the page while bindings are still updating.
Button {
    id: control

    property string iconName: ""
    property color textColor: "#101624"
    property color iconColor: textColor
    property color idleColor: "transparent"
    property color outlineColor: "transparent"
    property real labelSize: 14
    property real cornerRadius: 6
    property bool trailingIcon: false

    implicitHeight: 32
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: true
    Accessible.name: text

    background: Rectangle {
        radius: control.cornerRadius
        color: control.pressed ? "#e5edfa" : control.hovered ? "#edf3fc" : control.idleColor
        border.color: control.visualFocus ? "#086bff" : control.outlineColor
    }

    contentItem: Row {
        spacing: 8
        layoutDirection: control.trailingIcon ? Qt.RightToLeft : Qt.LeftToRight
        AppIcon {
            visible: control.iconName.length > 0
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            stroke: control.iconColor
        }
        Label {
            visible: control.text.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            color: control.textColor
            font.pixelSize: control.labelSize
            font.weight: control.font.weight
        }
    }
}
