import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A summary of what a template replacement keeps, adds and removes.
ColumnLayout {
    id: impact

    property var retained: []
    property var added: []
    property var removed: []

    spacing: 8

    Repeater {
        model: [
            { title: "同名保留", list: impact.retained, note: "保留现有值，按模板类型和长度校验。", warn: false },
            { title: "新增字段", list: impact.added, note: "使用模板默认值；未设置时为空。", warn: false },
            { title: "移除字段", list: impact.removed, warn: true,
              note: impact.removed.length > 0 ? "以上字段及其已有值将被移除。" : "没有需要移除的字段。" }
        ]
        RowLayout {
            required property var modelData
            Layout.fillWidth: true
            Label {
                Layout.preferredWidth: 90
                Layout.alignment: Qt.AlignTop
                text: parent.modelData.title + " · " + parent.modelData.list.length
            }
            ColumnLayout {
                Layout.fillWidth: true
                Flow {
                    id: chips
                    Layout.fillWidth: true
                    spacing: 4
                    Repeater {
                        model: parent.parent.parent.modelData.list.length > 0 ? parent.parent.parent.modelData.list : [{ name: "", label: "无" }]
                        Rectangle {
                            required property var modelData
                            readonly property bool warn: chips.parent.parent.modelData.warn
                            height: 24
                            width: Math.min(chipText.implicitWidth + 14, chips.width < 50 ? 50 : chips.width)
                            radius: 12
                            color: warn ? "#fff0ef" : "#edf3ff"
                            Label {
                                id: chipText
                                anchors.centerIn: parent
                                width: parent.width - 14
                                text: parent.modelData.label || parent.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignHCenter
                                color: parent.warn ? "#c44848" : "#34445b"
                                HoverHandler { id: chipHover }
                                ToolTip.visible: chipHover.hovered && parent.modelData.name.length > 0
                                ToolTip.text: parent.modelData.name
                            }
                        }
                    }
                }
                Label { text: parent.parent.modelData.note; color: "#8190a6" }
            }
        }
    }
}
