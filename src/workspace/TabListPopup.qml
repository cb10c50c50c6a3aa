import QtQuick
import QtQuick.Controls
import "../shared"
import "../app/ModuleCatalog.js" as ModuleCatalog

// The list of all tabs of a window, for when they overflow the strip.
Popup {
    id: popup

    required property var model
    required property string activeId

    signal tabChosen(string uid)

    objectName: "tabList"
    width: 220
    padding: 8
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: "white"
        radius: 9
        border.color: "#dce2eb"
    }

    contentItem: Column {
        Repeater {
            model: popup.model
            delegate: ItemDelegate {
                id: row
                required property var session
                readonly property var entry: ModuleCatalog.find(session.moduleKey)
                objectName: "list-" + session.moduleKey
                width: popup.availableWidth
                height: 40
                padding: 10
                hoverEnabled: true
                background: Rectangle {
                    radius: 6
                    color: row.session.uid === popup.activeId ? row.entry.tint
                                                             : row.hovered ? "#f4f6f9" : "transparent"
                }
                contentItem: Row {
                    spacing: 8
                    AppIcon {
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.entry.icon
                        stroke: row.entry.color
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.entry.title
                        font.pixelSize: 12
                        color: "#34445b"
                    }
                }
                onClicked: {
                    popup.tabChosen(session.uid)
                    popup.close()
                }
            }
        }
    }
}
