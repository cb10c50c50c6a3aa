import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"
import "../table"

// "组合字段": composes the label content from fields and fixed texts in one
// to three regions or a list of name and value rows. The editor keeps the
// draft apart from the live settings until the user accepts it.
ColumnLayout {
    id: page

    required property var dialog
    readonly property var editor: dialog.editor
    readonly property var s: dialog.s
    readonly property string layout: s.layout ? s.layout : "single"
    readonly property bool list: layout === "list"
    readonly property var regions: s.regions ? s.regions : []
    readonly property var layoutKeys: ["single", "two", "three", "vertical", "list"]
    readonly property var layoutTexts: ["单区", "上下两区", "左一右二", "上下三区", "列表"]
    readonly property int regionButtons: ({ single: 1, two: 2, three: 3, vertical: 3, four: 4 })[layout] || 1
    readonly property int previewCells: ({ single: 1, two: 2, three: 3, vertical: 3 })[layout] || 1
    readonly property var letters: ["A", "B", "C", "D"]
    readonly property var previewRegions: dialog.previewData.regions ? dialog.previewData.regions : []
    readonly property var listValues: {
        const values = dialog.previewData.listValues
        return Array.isArray(values) ? values : values ? String(values).split("\n") : []
    }
    readonly property var fields: {
        const all = editor.details.fields ? editor.details.fields : []
        const term = search.text.toLowerCase()
        return all.filter(field => ((field.label || "") + field.key).toLowerCase().indexOf(term) >= 0)
    }
    readonly property alias expressionInput: expression

    spacing: 0

    function insertToken(token) {
        expression.forceActiveFocus()
        expression.insert(expression.cursorPosition, token)
    }

    function rowName(row) {
        const parts = editor.rowParts(row)
        return parts.name ? parts.name : ""
    }

    function rowValue(row) {
        const parts = editor.rowParts(row)
        return parts.value ? parts.value : ""
    }

    // Gives a row's name (column 0) or value (column 1) input the focus and
    // scrolls the row list so that the row's top is in view.
    function focusRow(row, column) {
        const line = rowRepeater.itemAt(row)
        if (!line)
            return
        const input = column === 0 ? line.nameInput : line.valueInput
        input.forceActiveFocus()
        const flick = rowsView.contentItem
        flick.contentY = Math.max(0, Math.min(line.y, flick.contentHeight - flick.height))
    }

    function setLayout(key) {
        editor.setValue("layout", key)
        dialog.region = 0
    }

    RowLayout {
        Layout.margins: 14
        spacing: 12
        VelButton {
            objectName: "labelExpressionBack"
            text: "‹ 返回标注设置"
            onClicked: page.dialog.leaveExpression()
        }
        Label {
            text: "组合字段"
            font.pixelSize: 14
            font.bold: true
            color: "#363e4e"
        }
    }

    RowLayout {
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 8
        Label {
            text: "排版方式"
            color: "#606a7a"
        }
        AttributeComboBox {
            objectName: "labelLayoutChoice"
            visible: page.dialog.width < 800
            Layout.fillWidth: true
            model: page.layoutTexts
            currentIndex: Math.max(0, page.layoutKeys.indexOf(page.layout))
            onActivated: index => page.setLayout(page.layoutKeys[index])
        }
        Repeater {
            model: page.dialog.width < 800 ? 0 : page.layoutKeys.length
            VelButton {
                required property int index
                objectName: "labelLayout-" + page.layoutKeys[index]
                Layout.fillWidth: true
                text: page.layoutTexts[index]
                subtle: page.layout === page.layoutKeys[index]
                onClicked: page.setLayout(page.layoutKeys[index])
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.margins: 16
        spacing: 16

        ColumnLayout {
            Layout.preferredWidth: page.dialog.width < 700 ? 125 : 190
            Layout.fillHeight: true
            spacing: 8
            Label {
                text: "可用字段"
                font.bold: true
                color: "#363e4e"
            }
            VelTextField {
                id: search
                Layout.fillWidth: true
                placeholderText: "搜索名称或字段"
            }
            ListView {
                id: fieldList
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 4
                model: page.fields
                delegate: VelButton {
                    required property var modelData
                    objectName: "labelAppendField-" + modelData.key
                    width: fieldList.width
                    height: 38
                    text: modelData.label || modelData.name || modelData.key
                    onClicked: {
                        const appended = page.editor.appendField(page.dialog.region, modelData.key)
                        if (appended && !page.list) {
                            expression.forceActiveFocus()
                            expression.cursorPosition = expression.length
                        }
                    }
                }
            }
            LabelNote { text: "点击字段自动追加到本区末尾，并补上 + 连接符。\n固定文字用英文引号包围。" }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            RowLayout {
                visible: !page.list
                spacing: 6
                Label {
                    text: "编辑区域"
                    color: "#606a7a"
                }
                Repeater {
                    model: page.list ? 0 : page.regionButtons
                    VelButton {
                        required property int index
                        objectName: "labelRegion-" + index
                        implicitWidth: 32
                        text: page.letters[index]
                        subtle: page.dialog.region === index
                        onClicked: page.dialog.region = index
                    }
                }
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: "#606a7a"
                text: page.list ? "按行显示 · 点击一行后，从左侧追加字段" : page.letters[page.dialog.region] + " 区域的内容"
            }

            ScrollView {
                id: rowsView
                objectName: "labelListRows"
                visible: page.list
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                ColumnLayout {
                    id: rowsColumn
                    width: rowsView.availableWidth
                    spacing: 8
                    Repeater {
                        id: rowRepeater
                        model: page.list ? page.regions.length : 0
                        RowLayout {
                            id: line
                            required property int index
                            readonly property alias nameInput: nameInput
                            readonly property alias valueInput: valueInput
                            Layout.fillWidth: true
                            spacing: 6
                            Label {
                                Layout.preferredWidth: 20
                                text: String(line.index + 1)
                                color: "#697383"
                            }
                            AppTextField {
                                id: nameInput
                                objectName: "labelListName-" + line.index
                                Layout.preferredWidth: page.dialog.width < 700 ? 80 : 140
                                Layout.preferredHeight: 34
                                font.pixelSize: 13
                                placeholderText: "名称，如地名"
                                text: page.regions.length >= 0 ? page.rowName(line.index) : ""
                                onActiveFocusChanged: {
                                    if (activeFocus) {
                                        page.dialog.region = line.index
                                        page.dialog.listColumn = 0
                                    }
                                }
                                onTextEdited: page.editor.setRow(line.index, text, page.rowValue(line.index))
                            }
                            AppTextField {
                                id: valueInput
                                objectName: "labelListRow-" + line.index
                                Layout.fillWidth: true
                                Layout.preferredHeight: 34
                                font.pixelSize: 13
                                placeholderText: "值，选择字段或输入表达式"
                                text: page.regions.length >= 0 ? page.rowValue(line.index) : ""
                                onActiveFocusChanged: {
                                    if (activeFocus) {
                                        page.dialog.region = line.index
                                        page.dialog.listColumn = 1
                                    }
                                }
                                onTextEdited: page.editor.setRow(line.index, page.rowName(line.index), text)
                            }
                            VelButton {
                                objectName: "labelRemoveRow-" + line.index
                                text: "删除"
                                enabled: page.regions.length >= 2
                                onClicked: {
                                    const next = page.editor.removeRow(line.index)
                                    if (next >= 0)
                                        page.dialog.region = next
                                }
                            }
                        }
                    }
                    VelButton {
                        objectName: "labelAddRow"
                        Layout.fillWidth: true
                        text: "+ 添加一行"
                        enabled: page.regions.length < 32
                        onClicked: {
                            const row = page.editor.addRow()
                            if (row >= 0)
                                page.dialog.region = row
                        }
                    }
                    LabelNote {
                        text: "左格填写名称（如地名），右格设置值；引号和冒号由系统处理。\n点击字段自动追加到当前行右格，最多 32 行。"
                    }
                }
            }

            ScrollView {
                visible: !page.list
                Layout.fillWidth: true
                Layout.fillHeight: true
                AppTextArea {
                    id: expression
                    objectName: "labelExpressionInput"
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 14
                    color: "#535d9b"
                    placeholderText: "[attr:KVR_NAME] + \"（\" + [id] + \"）\""
                    text: page.regions.length > page.dialog.region ? String(page.regions[page.dialog.region]) : ""
                    background: Rectangle {
                        color: "#fafbfe"
                        border.color: "#d7dce5"
                        radius: 5
                    }
                    onTextChanged: {
                        if (activeFocus && page.editor.expressionEditing)
                            page.editor.setRegion(page.dialog.region, text)
                    }
                }
            }

            Flow {
                visible: !page.list
                Layout.fillWidth: true
                spacing: 5
                Repeater {
                    model: [" + ", " - ", " * ", " / ", "()", "\"\"", "\"\\n\"", "upper()", "lower()", "length()",
                        "number()", "string()"]
                    VelButton {
                        required property var modelData
                        text: modelData.trim()
                        onClicked: page.insertToken(modelData)
                    }
                }
            }

            Label {
                objectName: "labelExpressionCheck"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.dialog.previewData.message ? page.dialog.previewData.message : "内容检查通过 · 当前示例要素"
                color: page.dialog.previewData.message ? "#af4542" : "#4d7966"
            }
            Label {
                objectName: "labelExpressionResult"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: "组合结果：" + (page.dialog.previewData.text ? page.dialog.previewData.text : "（空）")
            }
        }

        LabelLayoutPreview {
            visible: page.dialog.width >= 900
            Layout.preferredWidth: 253
            Layout.fillHeight: true
            page: page
        }
    }
}
