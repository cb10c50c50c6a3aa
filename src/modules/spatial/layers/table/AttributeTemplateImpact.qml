import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A summary of what a template replacement keeps, adds and removes: the
// replacement controller's state lists of fields, each as a row of chips.
ColumnLayout {
    id: impact

    property var retained: []
    property var added: []
    property var removed: []

    spacing: 8

    component ImpactRow: RowLayout {
        id: row
        required property string key
        required property string title
        required property var fields
        required property string note
        property bool warning: false

        objectName: "attributeTemplateImpact-" + key
        Layout.fillWidth: true

        Label {
            objectName: "attributeTemplateImpactTitle-" + row.key
            Layout.preferredWidth: 90
            Layout.alignment: Qt.AlignTop
            text: row.title + " · " + row.fields.length
        }
        ColumnLayout {
            Layout.fillWidth: true
            Flow {
                id: chips
                Layout.fillWidth: true
                spacing: 4
                Repeater {
                    model: row.fields.length > 0 ? row.fields : [{ name: "", label: "无" }]
                    Rectangle {
                        id: chip
                        required property var modelData
                        required property int index
                        readonly property string text: modelData.label || modelData.name
                        readonly property bool warning: row.warning
                        objectName: "attributeTemplateImpactChip-" + row.key + "-" + index
                        height: 24
                        width: Math.min(chipText.implicitWidth + 14, Math.max(50, chips.width))
                        radius: 12
                        color: warning ? "#fff0ef" : "#edf3ff"
                        Label {
                            id: chipText
                            anchors.centerIn: parent
                            width: parent.width - 14
                            text: chip.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignHCenter
                            color: chip.warning ? "#c44848" : "#34445b"
                            HoverHandler { id: chipHover }
                            ToolTip.visible: chipHover.hovered && chip.modelData.name.length > 0
                            ToolTip.text: chip.modelData.name
                        }
                    }
                }
            }
            Label {
                objectName: "attributeTemplateImpactNote-" + row.key
                text: row.note
                color: "#8190a6"
            }
        }
    }

    ImpactRow {
        key: "retained"
        title: "同名保留"
        fields: impact.retained
        note: "保留现有值，按模板类型和长度校验。"
    }
    ImpactRow {
        key: "added"
        title: "新增字段"
        fields: impact.added
        note: "使用模板默认值；未设置时为空。"
    }
    ImpactRow {
        key: "removed"
        title: "移除字段"
        fields: impact.removed
        note: impact.removed.length > 0 ? "以上字段及其已有值将被移除。" : "没有需要移除的字段。"
        warning: true
    }
}
