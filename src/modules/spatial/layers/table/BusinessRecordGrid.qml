import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"
import "../../ui/templates"

// The editable records of one feature in one business table, working
// directly on the record editor's draft: add, insert, delete (after asking),
// reorder and edit values; nothing reaches the document before the dialog
// saves the page. Values come from users and files: drawn as plain text.
ColumnLayout {
    id: grid

    required property var editor
    readonly property var fields: editor && editor.page && editor.page.ok === true ? editor.page.fields || [] : []
    readonly property bool ready: editor !== null && editor.page && editor.page.ok === true
    readonly property bool confirming: deleteConfirmation.opened
    readonly property int pageOffset: editor && editor.page ? editor.page.offset || 0 : 0
    property int pendingDelete: -1

    signal refreshRequested()

    spacing: 6

    function askDelete(row) {
        pendingDelete = row
        deleteConfirmation.open()
    }

    function addRecord(insert) {
        editor.addRow(insert)
        Qt.callLater(() => rows.positionViewAtIndex(Math.max(0, editor.selectedRow), ListView.Contain))
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        TemplateButton {
            objectName: "businessNewRecord"
            text: "添加记录"
            iconName: "plus"
            subtle: true
            enabled: grid.ready
            onClicked: grid.addRecord(false)
        }
        TemplateButton {
            objectName: "businessInsertRecord"
            text: "插入记录"
            iconName: "insert-field"
            enabled: grid.ready && grid.editor.selectedRow >= 0
            onClicked: grid.addRecord(true)
        }
        TemplateButton {
            objectName: "businessRemoveRecord"
            text: "删除记录"
            iconName: "delete"
            enabled: grid.editor.selectedRow >= 0
            onClicked: grid.askDelete(grid.editor.selectedRow)
        }
        TemplateButton {
            objectName: "businessMoveRecordUp"
            text: "上移"
            iconName: "move-up"
            enabled: grid.editor.selectedRow > 0
            onClicked: grid.editor.moveRow(-1)
        }
        TemplateButton {
            objectName: "businessMoveRecordDown"
            text: "下移"
            iconName: "move-down"
            enabled: grid.editor.selectedRow >= 0 && grid.editor.selectedRow < grid.editor.count - 1
            onClicked: grid.editor.moveRow(1)
        }
        Item { Layout.fillWidth: true }
        TemplateButton {
            objectName: "businessRecordRefresh"
            text: "刷新"
            enabled: !grid.editor.dirty
            onClicked: grid.refreshRequested()
        }
    }

    WheelScrollArea {
        id: area
        objectName: "businessRecordHorizontalScroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        readonly property real columnWidth: (contentWidth - 108) / Math.max(1, grid.fields.length)
        contentWidth: Math.max(width, 44 + 180 * grid.fields.length + 64)
        contentHeight: height
        horizontalScrollBar.policy: ScrollBar.AsNeeded

        Row {
            id: heading
            height: 32
            Label { width: 44; height: 32; text: "序号"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
            Repeater {
                model: grid.fields
                Label {
                    required property var modelData
                    width: area.columnWidth
                    height: 32
                    leftPadding: 6
                    text: modelData.label || modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    font.weight: Font.Medium
                }
            }
            Item { width: 64; height: 32 }
        }

        WheelListView {
            id: rows
            objectName: "businessRecordRows"
            y: 32
            width: area.contentWidth
            height: area.height - 32
            clip: true
            model: grid.editor
            cacheBuffer: 0
            ScrollBar.vertical: WheelScrollBar { policy: ScrollBar.AsNeeded }

            delegate: Rectangle {
                id: record
                required property int index
                required property var recordValues
                readonly property bool current: grid.editor.selectedRow === index
                width: rows.width
                height: 34
                color: current ? "#edf3ff" : "white"

                Row {
                    height: parent.height
                    AbstractButton {
                        objectName: "businessRecordSelect-" + record.index
                        width: 44
                        height: 34
                        text: String(grid.pageOffset + record.index + 1)
                        contentItem: Label {
                            text: parent.text
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: record.current ? "#3976df" : "#607488"
                        }
                        background: Rectangle {
                            color: "transparent"
                            Rectangle { width: 2; height: parent.height; color: "#3976df"; visible: record.current }
                        }
                        onClicked: grid.editor.selectedRow = record.index
                    }
                    Repeater {
                        model: grid.fields
                        AppTextField {
                            required property var modelData
                            readonly property bool acceptsNullValue: true
                            readonly property var stored: (record.recordValues || {})[modelData.name]
                            objectName: "businessCell-" + record.index + "-" + modelData.name
                            width: area.columnWidth
                            height: 34
                            text: stored === undefined || stored === null ? "" : String(stored)
                            maximumLength: modelData.type === "String" ? (Number(modelData.length) || 65535) : 128
                            placeholderText: modelData.type === "Date" ? "YYYY-MM-DD"
                                : modelData.type === "Boolean" ? "true / false" : "未设置"
                            Accessible.name: "第 " + (record.index + 1) + " 行 " + (modelData.label || modelData.name)
                            onActiveFocusChanged: if (activeFocus) grid.editor.selectedRow = record.index
                            onTextEdited: grid.editor.setValue(record.index, modelData.name, text)
                            Keys.onPressed: event => {
                                if (event.key === Qt.Key_Delete && event.modifiers === Qt.ControlModifier) {
                                    grid.editor.clearValue(record.index, modelData.name)
                                    event.accepted = true
                                }
                            }
                        }
                    }
                    TemplateButton {
                        objectName: "businessDeleteRow-" + record.index
                        width: 64
                        height: 34
                        text: "删除"
                        subtle: true
                        onClicked: grid.askDelete(record.index)
                    }
                }
            }

            footer: TemplateButton {
                objectName: "businessAppendRecord"
                width: rows.width
                text: "添加记录"
                iconName: "plus"
                enabled: grid.ready
                onClicked: grid.addRecord(false)
            }
        }
    }

    VelDialog {
        id: deleteConfirmation
        objectName: "businessDeleteConfirmation"
        title: "删除这条业务记录？"
        width: parent ? Math.min(420, parent.width - 32) : 420
        standardButtons: Dialog.Yes | Dialog.No
        contentItem: Label {
            text: "从当前草稿移除，点击保存后才删除；取消窗口可放弃修改。"
            wrapMode: Text.Wrap
        }
        onOpened: {
            const yes = standardButton(Dialog.Yes)
            if (yes)
                yes.objectName = "businessDeleteConfirm"
        }
        onAccepted: {
            const row = grid.pendingDelete
            grid.editor.removeRow(row)
            if (grid.editor.count > 0)
                grid.editor.selectedRow = Math.min(row, grid.editor.count - 1)
            grid.pendingDelete = -1
        }
    }
}
