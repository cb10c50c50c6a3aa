import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"
import "../table"

// The symbol categories of the style dialog: "全部符号" and the document's
// symbol groups, as a filtered list, or as a choice in the narrow layout.
Rectangle {
    id: pane

    required property var dialog
    readonly property var entries: [{ id: "", name: "全部符号" }].concat(dialog.groups)

    objectName: "styleCategoryPane"
    color: "white"

    function choose(id) {
        dialog.groupId = id
        dialog.offset = 0
        dialog.refresh()
    }

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: "#e9eaee"
    }

    AttributeComboBox {
        visible: pane.dialog.narrow
        anchors.fill: parent
        anchors.margins: 8
        model: pane.entries.map(entry => entry.name)
        currentIndex: Math.max(0, pane.entries.findIndex(entry => entry.id === pane.dialog.groupId))
        onActivated: index => pane.choose(pane.entries[index].id)
    }

    ColumnLayout {
        visible: !pane.dialog.narrow
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4
        Label {
            Layout.preferredHeight: 28
            text: "符号分类"
            font.pixelSize: 12
            font.bold: true
            color: "#5d63ff"
            verticalAlignment: Text.AlignVCenter
        }
        VelTextField {
            id: filter
            Layout.fillWidth: true
            Layout.preferredHeight: 31
            font.pixelSize: 11
            placeholderText: "筛选分类"
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: pane.entries.filter(entry => entry.name.indexOf(filter.text) >= 0)
            delegate: Rectangle {
                id: entry
                required property var modelData
                readonly property bool current: modelData.id === pane.dialog.groupId
                objectName: "styleCategory-" + modelData.id
                width: ListView.view.width
                height: 39
                radius: 4
                color: current ? "#f0f1f7" : area.containsMouse ? "#f5f6fa" : "transparent"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 6
                    AppIcon {
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                        name: "folder"
                        stroke: entry.current ? "#5d63ff" : "#9498a2"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: entry.modelData.name
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        color: entry.current ? "#5d63ff" : "#6d7380"
                    }
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: pane.choose(entry.modelData.id)
                }
            }
        }
        Label {
            Layout.fillWidth: true
            text: "自动匹配几何类型。\n选择后可在右侧微调参数。"
            font.pixelSize: 11
            color: "#939aa6"
            lineHeight: 1.7
            wrapMode: Text.Wrap
        }
    }
}
