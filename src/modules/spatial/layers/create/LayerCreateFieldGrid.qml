import QtQuick
import QtQuick.Controls
import "../../../../shared"

// The attribute fields of the layer being created or edited: one row of
// cells per field of the dialog's SpatialLayerEditor, which is the model and
// receives every edit. The grid keeps no copy of the fields; row items exist
// only for the rows in sight, so focusRow lays the list out first.
Rectangle {
    id: grid

    required property var editor

    readonly property real contentWidth: Math.max(width - 2, 724)
    readonly property var headers: ["序号", "字段注释", "字段名称", "字段类型", "字段长度", "默认值", ""]
    readonly property var typeChoices: ["文本", "整数", "小数", "日期", "是/否"]
    readonly property var typeValues: ["String", "Integer64", "Double", "Date", "Boolean"]
    readonly property alias rows: rowList
    readonly property alias area: area

    signal removeRequested()

    color: "white"
    border.color: "#e9eaee"

    function columnWidth(column) {
        if (column === 0)
            return 42
        if (column === 6)
            return 55
        return (contentWidth - 97) * [0, 0.25, 0.25, 0.165, 0.13, 0.205][column]
    }

    function resetScroll() {
        area.contentX = 0
        rowList.contentY = rowList.originY
    }

    function focusRow() {
        const row = editor ? editor.selectedRow : -1
        if (row < 0)
            return
        rowList.forceLayout()
        rowList.positionViewAtIndex(row, ListView.Contain)
        const item = rowList.itemAtIndex(row)
        if (item)
            item.focusName()
    }

    WheelScrollArea {
        id: area
        objectName: "createFieldsHorizontal"
        anchors.fill: parent
        anchors.margins: 1
        contentWidth: grid.contentWidth
        contentHeight: height
        horizontalScrollBar.policy: contentWidth > width ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff

        Column {
            width: grid.contentWidth
            height: area.height

            Row {
                id: header
                height: 42
                Repeater {
                    model: grid.headers
                    delegate: Rectangle {
                        required property int index
                        required property string modelData
                        width: grid.columnWidth(index)
                        height: header.height
                        color: "#f9f9fb"
                        Text {
                            anchors.fill: parent
                            anchors.leftMargin: parent.index === 0 ? 0 : 11
                            horizontalAlignment: parent.index === 0 ? Text.AlignHCenter : Text.AlignLeft
                            verticalAlignment: Text.AlignVCenter
                            text: parent.modelData
                            font.pixelSize: 11
                            color: "#888e9a"
                        }
                        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
                    }
                }
            }

            WheelListView {
                id: rowList
                objectName: "createFieldRows"
                width: grid.contentWidth
                height: area.height - header.height - (grid.contentWidth > area.width ? 10 : 0)
                clip: true
                model: grid.editor
                ScrollBar.vertical: WheelScrollBar {}
                delegate: fieldRow
                footer: addRow
            }
        }
    }

    Component {
        id: fieldRow
        Rectangle {
            id: rowItem
            required property int index
            required property string fieldName
            required property string fieldLabel
            required property string fieldType
            required property string fieldLength
            required property string defaultText

            readonly property bool selected: !!grid.editor && grid.editor.selectedRow === index
            readonly property bool textType: fieldType === "String"

            function focusName() { nameCell.focusEditor() }

            width: grid.contentWidth
            height: 40
            color: selected ? "#f3f3ff" : "white"

            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
            Rectangle { visible: rowItem.selected; width: 2; height: parent.height; color: "#5d63ff" }

            Row {
                height: parent.height - 1
                Item {
                    objectName: "createFieldSelect-" + rowItem.index
                    width: grid.columnWidth(0)
                    height: parent.height
                    Text {
                        anchors.centerIn: parent
                        text: rowItem.index + 1
                        font.pixelSize: 11
                        color: rowItem.selected ? "#5d63ff" : "#9098a8"
                    }
                    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: "#e9eaee" }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            grid.editor.selectRow(rowItem.index)
                            rowItem.focusName()
                        }
                    }
                }
                LayerCreateFieldCell {
                    width: grid.columnWidth(1); height: parent.height
                    editor: grid.editor; row: rowItem.index; fieldKey: "label"
                    value: rowItem.fieldLabel; placeholder: "例如：道路名称"; maximumLength: 80
                }
                LayerCreateFieldCell {
                    id: nameCell
                    width: grid.columnWidth(2); height: parent.height
                    editor: grid.editor; row: rowItem.index; fieldKey: "name"
                    value: rowItem.fieldName; placeholder: "字段名称"; maximumLength: 64
                }
                LayerCreateFieldCell {
                    width: grid.columnWidth(3); height: parent.height
                    editor: grid.editor; row: rowItem.index; fieldKey: "type"
                    value: rowItem.fieldType; choices: grid.typeChoices; choiceValues: grid.typeValues
                }
                LayerCreateFieldCell {
                    width: grid.columnWidth(4); height: parent.height
                    enabled: rowItem.textType
                    editor: grid.editor; row: rowItem.index; fieldKey: "length"
                    value: enabled ? rowItem.fieldLength : ""
                    placeholder: enabled ? "例如：100" : "不适用"; maximumLength: 7
                }
                LayerCreateFieldCell {
                    readonly property bool booleanType: rowItem.fieldType === "Boolean"
                    width: grid.columnWidth(5); height: parent.height
                    editor: grid.editor; row: rowItem.index; fieldKey: "defaultValue"
                    value: rowItem.defaultText
                    placeholder: rowItem.fieldType === "Date" ? "YYYY-MM-DD" : "未设置"
                    choices: booleanType ? ["未设置", "是", "否"] : []
                    choiceValues: booleanType ? ["", "true", "false"] : []
                    maximumLength: 65535
                }
                Item {
                    width: grid.columnWidth(6)
                    height: parent.height
                    LayerCreateButton {
                        objectName: "createFieldDelete-" + rowItem.index
                        anchors.centerIn: parent
                        quiet: true
                        destructive: true
                        text: "删除"
                        font.pixelSize: 11
                        Accessible.name: "删除第" + (rowItem.index + 1) + "行字段"
                        onClicked: {
                            grid.editor.selectRow(rowItem.index)
                            grid.removeRequested()
                        }
                    }
                }
            }
        }
    }

    Component {
        id: addRow
        LayerCreateButton {
            id: appendButton
            objectName: "createAddLastRow"
            width: grid.contentWidth
            height: 41
            soft: true
            leftAligned: true
            iconName: "plus"
            text: grid.editor && grid.editor.count === 0 ? "还没有属性字段 · 点击添加" : "添加字段"
            enabled: !!grid.editor && grid.editor.count < 256
            background: Rectangle {
                color: appendButton.hovered ? "#eeeefe" : "#fafaff"
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
            }
            onClicked: {
                grid.editor.addField()
                grid.focusRow()
            }
        }
    }
}
