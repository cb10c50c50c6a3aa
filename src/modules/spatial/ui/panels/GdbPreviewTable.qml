import QtQuick
import QtQuick.Controls
import "../../../../shared"

// The first records of a source layer before import, from an inspection's
// preview. In the names mode it shows where each feature name comes from,
// the name the import will give and the feature type; in the fields mode
// all source fields with their values. Field names and values come from the
// source and are drawn as plain text, tool tips included.
Rectangle {
    id: table

    required property var preview
    property string nameField: ""
    property string geometryText: ""
    property bool fieldsMode: false
    property bool busy: false
    property string namePrefix: "gdb"
    property bool loadingTerminology: false
    readonly property var fields: preview && Array.isArray(preview.fields) ? preview.fields : []
    readonly property var rows: preview && Array.isArray(preview.rows) ? preview.rows : []
    readonly property var columns: fieldsMode ? fields.map(field => ({ name: String(field.name), type: String(field.type || "") }))
        : [{ name: nameField.length > 0 ? "源字段：" + nameField : "名称来源",
             type: nameField.length > 0 ? fieldType(nameField) : "默认名称" },
           { name: loadingTerminology ? "加载后名称" : "导入后名称", type: "String" },
           { name: "要素类型", type: "" }]
    readonly property real cellWidth: fieldsMode ? Math.max(166, (width - 38) / Math.max(1, columns.length))
                                                 : Math.max(126, (width - 38) / 3)
    readonly property string modeName: fieldsMode ? "fields" : "names"

    color: "white"
    border.color: "#e3e5eb"
    radius: 4
    clip: true

    function fieldType(name) {
        const field = fields.find(entry => String(entry.name) === name)
        return field ? String(field.type || "") : ""
    }

    function text(value) {
        return value === null || value === undefined ? "NULL" : String(value)
    }

    function typeText(type) {
        return type === "point" ? "点要素" : type === "line" ? "线要素" : type === "polygon" ? "面要素"
            : type === "none" ? "无几何" : "暂不支持"
    }

    function cell(row, column) {
        const record = rows[row]
        const description = columns[column]
        if (!record || !record.values || !description)
            return ""
        if (fieldsMode)
            return text(record.values[description.name])
        if (column === 2)
            return record.geometryType !== undefined && record.geometryType !== null
                ? typeText(String(record.geometryType)) : geometryText
        if (nameField.length === 0)
            return column === 0 ? "类型 + 序号" : text(record.defaultName)
        return column === 0 ? text(record.values[nameField]) : text(record.names ? record.names[nameField] : null)
    }

    Flickable {
        id: view
        objectName: table.namePrefix + (table.fieldsMode ? "FieldsTable" : "NamesTable")
        anchors.fill: parent
        contentWidth: Math.max(width, 38 + table.columns.length * table.cellWidth)
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: WheelScrollBar {
            policy: ScrollBar.AsNeeded
        }

        Column {
            width: view.contentWidth

            Row {
                height: 43
                Rectangle {
                    width: 38
                    height: 43
                    color: "#f6f7f9"
                    Label { anchors.centerIn: parent; text: "#"; color: "#888e9a"; font.pixelSize: 12 }
                }
                Repeater {
                    model: table.columns
                    delegate: Rectangle {
                        required property var modelData
                        width: table.cellWidth
                        height: 43
                        color: "#f6f7f9"
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 8
                            width: parent.width - 16
                            Text {
                                width: parent.width
                                text: modelData.name
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: "#454953"
                                elide: Text.ElideRight
                            }
                            Text {
                                width: parent.width
                                text: modelData.type
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                                color: "#888e9a"
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }

            Repeater {
                model: table.rows.length
                delegate: Row {
                    id: line
                    required property int index
                    height: 30
                    Label {
                        width: 38
                        height: 30
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: String(line.index + 1)
                        color: "#888e9a"
                        font.pixelSize: 12
                    }
                    Repeater {
                        model: table.columns.length
                        delegate: Text {
                            required property int index
                            objectName: table.namePrefix + "PreviewCell-" + table.modeName + "-" + line.index + "-" + index
                            width: table.cellWidth
                            height: 30
                            leftPadding: 8
                            rightPadding: 8
                            verticalAlignment: Text.AlignVCenter
                            text: table.cell(line.index, index)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: !table.fieldsMode && index === 1 ? "#5d63ff" : "#687181"
                        }
                    }
                }
            }
        }
    }

    Label {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 20
        visible: table.rows.length === 0
        text: table.busy ? "正在读取预览…" : table.preview && table.preview.layer ? "此图层没有记录" : "选择图层后显示预览"
        color: "#888e9a"
        font.pixelSize: 12
    }
}
