import QtQuick
import QtQuick.Controls
import "../shared"

// One module of the launcher: a coloured icon square over its title.
Button {
    id: control

    required property var modelData
    readonly property var entry: modelData

    objectName: "entry-" + entry.key
    implicitHeight: 84
    padding: 4
    hoverEnabled: true
    Accessible.name: entry.title

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 6
        color: control.pressed ? Qt.darker(control.entry.tint, 1.04)
             : (control.hovered || control.activeFocus) ? control.entry.tint : "transparent"
        border.color: control.activeFocus ? control.entry.color : "transparent"
    }

    contentItem: Column {
        spacing: 8
        Rectangle {
            width: 32
            height: 32
            radius: 6
            color: control.entry.color
            anchors.horizontalCenter: parent.horizontalCenter
            AppIcon {
                anchors.centerIn: parent
                width: 22
                height: 22
                name: control.entry.icon
                stroke: "white"
            }
        }
        Label {
            width: parent.width
            height: 36
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignTop
            wrapMode: Text.Wrap
            text: control.entry.launcherTitle || control.entry.title
            font.pixelSize: 12
            color: "#303c50"
        }
    }
}
