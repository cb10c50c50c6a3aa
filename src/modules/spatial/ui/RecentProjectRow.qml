import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../shared"

// One entry of the recent-projects list: icon, name with its badge, path and
// time of last use. A click makes it current; a double click opens it.
ItemDelegate {
    id: row

    required property int index
    required property var modelData
    property bool current: false

    readonly property bool available: modelData.available === true

    signal activated()
    signal doubleActivated()

    objectName: "recentProject-" + index
    implicitHeight: 84
    padding: 12
    hoverEnabled: true
    Accessible.name: String(modelData.name || "") + "，" + String(modelData.path || "")
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: String(modelData.path || "")

    onClicked: activated()
    onDoubleClicked: doubleActivated()

    background: Rectangle {
        color: row.current ? "#f0f0ff" : row.hovered ? "#f8f9fb" : "white"
        Rectangle {
            visible: row.current
            width: 3
            height: parent.height
            color: "#5d63ff"
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#eef0f4"
        }
    }

    contentItem: RowLayout {
        spacing: 12

        AppIcon {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            name: "folder"
            stroke: row.available ? "#7075e8" : "#a4aab5"
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    text: String(row.modelData.name || "")
                    textFormat: Text.PlainText
                    font.bold: true
                    color: "#454953"
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "recentProjectBadge"
                    readonly property string badge: !row.available ? "文件不存在"
                        : row.modelData.current === true ? "当前工程" : ""
                    visible: badge.length > 0
                    text: badge
                    font.pixelSize: 11
                    color: row.available ? "#7075e8" : "#b77933"
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            Label {
                Layout.fillWidth: true
                text: String(row.modelData.path || "")
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: "#858b99"
                elide: Text.ElideMiddle
            }
            Label {
                Layout.fillWidth: true
                readonly property string used: String(row.modelData.lastUsed || "")
                text: used.length > 0 ? "最近使用：" + Qt.formatDateTime(new Date(used), "yyyy-MM-dd HH:mm")
                                      : "上次打开的工程"
                font.pixelSize: 11
                color: "#858b99"
            }
        }
    }
}
