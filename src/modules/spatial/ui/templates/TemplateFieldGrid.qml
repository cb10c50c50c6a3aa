import QtQuick
import QtQuick.Controls
import Tessary.Spatial 1.0
import "../../../../shared"

// The table of the field definitions one SpatialTemplateEditor holds: a
// header, an optional read-only system ID row, one row of cells per field
// with its delete button, and an "添加字段" row. It holds no field data: the
// values, the selection, the errors and (in details) the filter live in the
// editor. Rows are delegates of a list view, made only for rows in sight.
Rectangle {
    id: grid

    required property SpatialTemplateEditor editor
    property bool extendedColumns: false
    property bool showSystemField: false
    property bool previewOnly: false
    property bool detailsOnly: false
    property string searchText: ""

    readonly property int rowHeight: 40
    readonly property int headerHeight: detailsOnly ? 35 : 40
    readonly property real minimumWidth: detailsOnly ? 690 : extendedColumns ? 980 : 770
    readonly property real contentWidth: Math.max(width - 2, minimumWidth)
    readonly property var headers: ["序号", "字段注释", "字段名称", "字段类型", "字段长度", "默认值", "小数位", "单位", ""]
    readonly property var typeCaptions: ["文本", "整数", "小数", "日期", "是/否"]
    readonly property var typeValues: ["String", "Integer64", "Double", "Date", "Boolean"]
    readonly property var columnKeys: extendedColumns ? [0, 1, 2, 3, 4, 5, 6, 7, 8] : detailsOnly ? [0, 1, 2, 3, 4, 5]
                                                                                                 : [0, 1, 2, 3, 4, 5, 8]
    readonly property alias rows: rowList

    signal addingField()
    signal removeRequested(int row)

    color: "white"
    border.color: "#e9eaee"

    function columnWidth(column) {
        if (detailsOnly) {
            const share = [0, 0.22, 0.26, 0.14, 0.13, 0.25]
            return column === 0 ? 48 : column >= 1 && column <= 5 ? (contentWidth - 48) * share[column] : 0
        }
        if (extendedColumns) {
            const share = [0, 0.19, 0.18, 0.12, 0.08, 0.21, 0.09, 0.13]
            return column === 0 ? 42 : column === 8 ? 48 : (contentWidth - 90) * share[column]
        }
        const share = [0, 0.24, 0.23, 0.15, 0.12, 0.26]
        return column === 0 ? 42 : column === 6 || column === 8 ? 48 : column <= 5 ? (contentWidth - 90) * share[column]
                                                                                   : 0
    }

    function matches(name, label) {
        const wanted = searchText.trim().toLowerCase()
        return detailsOnly || wanted.length === 0 || (name + " " + label).toLowerCase().indexOf(wanted) >= 0
    }

    function focusSelected() {
        const row = editor.selectedRow
        if (row < 0)
            return
        rowList.forceLayout()
        rowList.positionViewAtIndex(row, ListView.Contain)
        const item = rowList.itemAtIndex(row)
        if (item)
            item.focusLabel()
    }

    function resetScroll() {
        area.contentX = 0
        rowList.positionViewAtBeginning()
    }

    Binding {
        target: grid.editor
        property: "filterText"
        value: grid.searchText
        when: grid.detailsOnly && !!grid.editor
    }

    WheelScrollArea {
        id: area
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
                height: grid.headerHeight
                Repeater {
                    model: grid.columnKeys
                    delegate: Rectangle {
                        required property int modelData
                        width: grid.columnWidth(modelData)
                        height: grid.headerHeight
                        color: "#f9f9fb"
                        Label {
                            anchors.fill: parent
                            anchors.leftMargin: parent.modelData === 0 ? 0 : 11
                            horizontalAlignment: parent.modelData === 0 ? Text.AlignHCenter : Text.AlignLeft
                            verticalAlignment: Text.AlignVCenter
                            text: grid.headers[parent.modelData]
                            font.pixelSize: 11
                            color: "#888e9a"
                        }
                        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
                        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: "#e9eaee" }
                    }
                }
            }

            Row {
                objectName: "attributeSystemField"
                visible: grid.showSystemField
                height: visible ? grid.rowHeight : 0
                Repeater {
                    model: grid.columnKeys
                    delegate: Rectangle {
                        required property int modelData
                        required property int index
                        width: grid.columnWidth(modelData)
                        height: grid.rowHeight
                        color: "#fafafd"
                        Label {
                            anchors.fill: parent
                            anchors.leftMargin: parent.modelData === 0 ? 0 : 11
                            horizontalAlignment: parent.modelData === 0 ? Text.AlignHCenter : Text.AlignLeft
                            verticalAlignment: Text.AlignVCenter
                            text: ["1", "系统对象标识（只读）", "ID", "整数", "—", "自动编号", "—", "—", ""][parent.modelData]
                            font.pixelSize: 12
                            color: "#969ba8"
                        }
                        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
                        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: "#e9eaee" }
                    }
                }
                TapHandler {
                    enabled: !grid.previewOnly
                    onTapped: grid.editor.selectedRow = -1
                }
            }

            WheelListView {
                id: rowList
                objectName: grid.detailsOnly ? "templateDetailsRows" : "templateFieldRows"
                width: grid.contentWidth
                height: parent.height - header.height - (grid.showSystemField ? grid.rowHeight : 0)
                clip: true
                cacheBuffer: grid.detailsOnly ? 0 : 320
                model: !grid.editor ? null : grid.detailsOnly ? (grid.visible ? grid.editor.filteredFields : null) : grid.editor
                ScrollBar.vertical: WheelScrollBar {}
                delegate: fieldRow
                footer: grid.previewOnly ? null : appendRow
            }
        }
    }

    Component {
        id: fieldRow
        Rectangle {
            id: rowItem
            required property int index
            required property int fieldIndex
            required property var fieldLabel
            required property var fieldName
            required property var fieldType
            required property string fieldLength
            required property string defaultText
            required property string fieldPrecision
            required property string fieldUnit

            readonly property int position: grid.detailsOnly ? fieldIndex : index
            readonly property string labelText: fieldLabel === undefined || fieldLabel === null ? "" : String(fieldLabel)
            readonly property string nameText: fieldName === undefined || fieldName === null ? "" : String(fieldName)
            readonly property string typeText: fieldType === undefined || fieldType === null ? "" : String(fieldType)
            readonly property bool shown: grid.matches(nameText, labelText)
            readonly property bool selected: !grid.previewOnly && !!grid.editor && grid.editor.selectedRow === index
            readonly property bool locked: !grid.editor || grid.editor.readOnly

            function focusLabel() { labelCell.focusEditor() }

            objectName: grid.detailsOnly ? "templateDetailsRow-" + fieldIndex : "templateFieldRow-" + index
            width: grid.contentWidth
            height: shown ? grid.rowHeight : 0
            visible: shown
            color: selected ? "#f3f3ff" : "white"

            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }

            Row {
                height: grid.rowHeight - 1
                Item {
                    width: grid.columnWidth(0)
                    height: parent.height
                    Rectangle { visible: rowItem.selected; width: 2; height: parent.height; color: "#5d63ff" }
                    Label {
                        anchors.centerIn: parent
                        text: rowItem.position + (grid.showSystemField ? 2 : 1)
                        font.pixelSize: 11
                        color: rowItem.selected ? "#5d63ff" : "#9498a2"
                    }
                    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: "#e9eaee" }
                    TapHandler {
                        enabled: !grid.previewOnly
                        onTapped: grid.editor.selectedRow = rowItem.index
                    }
                }
                TemplateFieldCell {
                    id: labelCell
                    width: grid.columnWidth(1); height: parent.height
                    editor: grid.editor; row: rowItem.position; fieldKey: "label"
                    value: rowItem.labelText; placeholder: "例如：道路名称"; maximumLength: 80
                    readOnly: grid.previewOnly; selectable: grid.detailsOnly; enabled: !rowItem.locked
                }
                TemplateFieldCell {
                    width: grid.columnWidth(2); height: parent.height
                    editor: grid.editor; row: rowItem.position; fieldKey: "name"
                    value: rowItem.nameText; placeholder: "例如：road_name"
                    maximumLength: grid.editor && grid.editor.layerMode ? 120 : 64
                    readOnly: grid.previewOnly; selectable: grid.detailsOnly; enabled: !rowItem.locked
                }
                TemplateFieldCell {
                    width: grid.columnWidth(3); height: parent.height
                    editor: grid.editor; row: rowItem.position; fieldKey: "type"
                    value: rowItem.typeText
                    choices: rowItem.typeText === "Mixed" ? grid.typeCaptions.concat(["混合（请选择类型）"]) : grid.typeCaptions
                    choiceValues: rowItem.typeText === "Mixed" ? grid.typeValues.concat(["Mixed"]) : grid.typeValues
                    readOnly: grid.previewOnly; selectable: grid.detailsOnly; enabled: !rowItem.locked
                }
                TemplateFieldCell {
                    readonly property bool textType: rowItem.typeText === "String"
                    width: grid.columnWidth(4); height: parent.height
                    editor: grid.editor; row: rowItem.position; fieldKey: "length"
                    value: textType ? rowItem.fieldLength : ""
                    placeholder: grid.detailsOnly ? "—" : enabled ? "100" : "不适用"
                    maximumLength: 7
                    readOnly: grid.previewOnly; selectable: grid.detailsOnly; enabled: !rowItem.locked && textType
                }
                TemplateFieldCell {
                    readonly property bool booleanType: rowItem.typeText === "Boolean"
                    width: grid.columnWidth(5); height: parent.height
                    editor: grid.editor; row: rowItem.position; fieldKey: "defaultValue"
                    value: rowItem.defaultText
                    placeholder: !grid.previewOnly && rowItem.typeText === "Date" ? "YYYY-MM-DD" : "未设置"
                    choices: booleanType ? ["未设置", "是", "否"] : []
                    choiceValues: booleanType ? ["", "true", "false"] : []
                    readOnly: grid.previewOnly; selectable: grid.detailsOnly; enabled: !rowItem.locked
                }
                TemplateFieldCell {
                    visible: grid.extendedColumns
                    width: grid.columnWidth(6); height: parent.height
                    editor: grid.editor; row: rowItem.position; fieldKey: "precision"
                    value: rowItem.fieldPrecision
                    placeholder: rowItem.typeText === "Double" ? "未设置" : "—"
                    maximumLength: 2
                    enabled: !rowItem.locked && rowItem.typeText === "Double"
                }
                TemplateFieldCell {
                    visible: grid.extendedColumns
                    width: grid.columnWidth(7); height: parent.height
                    editor: grid.editor; row: rowItem.position; fieldKey: "unit"
                    value: rowItem.fieldUnit; placeholder: "未设置"; maximumLength: 16
                    enabled: !rowItem.locked
                }
                Item {
                    visible: !grid.detailsOnly
                    width: grid.columnWidth(8); height: parent.height
                    Button {
                        id: deleteButton
                        objectName: (grid.previewOnly ? "templatePreviewDeleteRow-" : "templateDeleteRow-") + rowItem.index
                        visible: !grid.previewOnly
                        anchors.centerIn: parent
                        flat: true
                        hoverEnabled: true
                        enabled: !rowItem.locked
                        text: "删除"
                        font.pixelSize: 11
                        contentItem: Label {
                            text: deleteButton.text
                            font: deleteButton.font
                            color: deleteButton.hovered ? "#c74855" : "#a1a5b0"
                        }
                        background: Rectangle { radius: 3; color: deleteButton.hovered ? "#fff0f1" : "transparent" }
                        onClicked: grid.removeRequested(rowItem.index)
                    }
                }
            }
        }
    }

    Component {
        id: appendRow
        Button {
            id: append
            objectName: grid.previewOnly ? "templatePreviewAppendField" : "templateAppendField"
            visible: !grid.previewOnly
            width: grid.contentWidth
            height: 40
            hoverEnabled: true
            enabled: !!grid.editor && !grid.editor.readOnly && grid.editor.count < 256
            contentItem: Row {
                leftPadding: 14
                spacing: 8
                AppIcon { width: 16; height: 16; anchors.verticalCenter: parent.verticalCenter; name: "plus"; stroke: "#5d63ff" }
                Label { anchors.verticalCenter: parent.verticalCenter; text: "添加字段"; font.pixelSize: 12; color: "#5d63ff" }
            }
            background: Rectangle {
                color: append.pressed ? "#e5e6ff" : append.hovered ? "#eeeefe" : "#fafaff"
                border.width: append.activeFocus ? 1 : 0
                border.color: "#8287ff"
            }
            onClicked: {
                grid.addingField()
                grid.editor.addField()
                grid.focusSelected()
            }
        }
    }
}
