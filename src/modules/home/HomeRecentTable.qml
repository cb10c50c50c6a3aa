import QtQuick
import QtQuick.Controls
import "../../shared"

// The recent files table of the home page: a static example, not a query of
// real files.
Rectangle {
    id: table

    required property var rows
    required property bool compact
    required property color ink
    required property color line
    readonly property bool narrow: width < 960
    readonly property real usable: width - 32
    readonly property var fractions: narrow ? { "name": 0.49, "location": 0.22, "creator": 0, "modified": 0.23, "size": 0 }
                                            : { "name": 0.47, "location": 0.14, "creator": 0.12, "modified": 0.145, "size": 0.095 }

    objectName: "homeRecentTable"
    height: body.implicitHeight + 2
    radius: 6
    color: "white"
    border.color: line
    Accessible.description: "最近文件的静态界面示例"

    function columnWidth(name) {
        return usable * fractions[name]
    }

    Column {
        id: body
        y: 1
        width: parent.width

        Row {
            objectName: "recentHeader"
            x: 15
            height: table.compact ? 34 : 38
            TableHeading { width: table.columnWidth("name"); anchors.verticalCenter: parent.verticalCenter; text: "全部类型" }
            TableHeading { width: table.columnWidth("location"); anchors.verticalCenter: parent.verticalCenter; text: "全部位置" }
            TableHeading {
                objectName: "creatorHeading"
                visible: !table.narrow
                width: table.columnWidth("creator")
                anchors.verticalCenter: parent.verticalCenter
                text: "创建者"
            }
            TableHeading { width: table.columnWidth("modified"); anchors.verticalCenter: parent.verticalCenter; text: "最近修改"; iconName: "move-down" }
            TableLabel {
                objectName: "sizeHeading"
                visible: !table.narrow
                width: table.columnWidth("size")
                anchors.verticalCenter: parent.verticalCenter
                text: "大小"
                color: "#53617b"
            }
            AppIcon { width: 22; height: 22; anchors.verticalCenter: parent.verticalCenter; name: "more"; stroke: "#26354d" }
        }

        Repeater {
            model: table.rows
            delegate: Column {
                id: entry
                required property var modelData
                width: body.width

                Rectangle { visible: entry.modelData.section.length > 0; width: parent.width; height: 1; color: table.line }
                Item {
                    visible: entry.modelData.section.length > 0
                    width: parent.width
                    height: table.compact ? 28 : 32
                    Label {
                        x: 15
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.section
                        color: table.ink
                        font.pixelSize: table.compact ? 12 : 14
                        font.weight: Font.DemiBold
                    }
                }
                Rectangle { width: parent.width; height: 1; color: "#e8edf4" }
                Rectangle {
                    width: parent.width
                    height: table.compact ? 33 : 37
                    color: hover.hovered ? "#f4f8ff" : "transparent"
                    HoverHandler { id: hover }
                    Row {
                        x: 15
                        height: parent.height
                        Row {
                            width: table.columnWidth("name") - 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: table.compact ? 12 : 24
                            AppIcon { width: 28; height: 28; anchors.verticalCenter: parent.verticalCenter; name: entry.modelData.icon; stroke: entry.modelData.color }
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                Label {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.min(implicitWidth, table.columnWidth("name") - (table.compact ? 104 : 116))
                                    text: entry.modelData.name
                                    color: table.ink
                                    font.pixelSize: 14
                                    elide: Text.ElideRight
                                }
                                Rectangle {
                                    width: 34
                                    height: 21
                                    radius: 4
                                    color: "#eef1f5"
                                    anchors.verticalCenter: parent.verticalCenter
                                    Label { anchors.centerIn: parent; text: "本地"; font.pixelSize: 11; color: "#263247" }
                                }
                            }
                        }
                        Item { width: 12; height: 1 }
                        TableLabel { width: table.columnWidth("location"); height: parent.height; text: entry.modelData.category }
                        TableLabel { visible: !table.narrow; width: table.columnWidth("creator"); height: parent.height; text: "我" }
                        TableLabel { width: table.columnWidth("modified"); height: parent.height; text: entry.modelData.date }
                        TableLabel { visible: !table.narrow; width: table.columnWidth("size"); height: parent.height; text: entry.modelData.size }
                        PageAction {
                            width: 24
                            padding: 0
                            leftPadding: 0
                            rightPadding: 0
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: "more"
                            Accessible.name: entry.modelData.name + " 更多操作"
                        }
                    }
                }
            }
        }
    }
}
