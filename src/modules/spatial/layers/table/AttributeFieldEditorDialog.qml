import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"
import "../../ui/templates"

// Changing the attribute fields of one layer: a draft in a template editor
// in layer mode, shown in the shared field grid and saved as the whole new
// field list. A source-backed layer migrates its records in a document job
// that the dialog follows; while it runs nothing can be edited, and leaving
// cancels the job instead of closing.
WindowDialog {
    id: dialog

    required property var document
    readonly property alias editor: draft
    property int pendingRow: -1
    property bool discarding: false
    readonly property bool editable: !draft.readOnly
    readonly property bool filtering: search.text.trim().length > 0

    signal completed(string message)

    objectName: "attributeFieldEditorDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(1120, parent.width - 32) : 1120
    height: parent ? Math.min(670, parent.height - 40) : 670
    modal: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    font.pixelSize: 12

    Overlay.modal: Rectangle { color: "#33000000" }

    function show(layerId, key) {
        search.text = ""
        if (!draft.beginLayer(layerId, key || "")) {
            completed(draft.feedback)
            return
        }
        open()
        search.forceActiveFocus()
    }

    function leave() {
        if (draft.saving) {
            draft.cancelSave()
        } else if (!draft.dirty) {
            close()
        } else {
            discarding = true
            confirmation.open()
        }
    }

    function removeField(row) {
        pendingRow = row
        discarding = false
        confirmation.open()
    }

    function addField(insert) {
        search.text = ""
        draft.addField(insert)
        Qt.callLater(grid.focusSelected)
    }

    function save() {
        search.text = ""
        if (draft.save()) {
            completed("已保存字段修改")
            close()
        } else if (!draft.saving) {
            Qt.callLater(grid.focusSelected)
        }
    }

    SpatialTemplateEditor {
        id: draft
        document: dialog.document
        onLayerSaveFinished: success => {
            if (success) {
                dialog.completed("已保存字段修改")
                dialog.close()
            } else {
                Qt.callLater(grid.focusSelected)
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+S"
        enabled: dialog.opened && !confirmation.opened && draft.dirty && !draft.readOnly
        onActivated: dialog.save()
    }

    background: Rectangle {
        color: "white"
        radius: 6
        border.color: "#dddfe7"
    }

    header: Item {
        implicitHeight: 43
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 22
            anchors.rightMargin: 12
            spacing: 8
            AppIcon { name: "attribute-template"; stroke: "#3976df"; Layout.preferredWidth: 16; Layout.preferredHeight: 16 }
            Label { Layout.fillWidth: true; text: "新建 / 编辑字段"; font.pixelSize: 13; font.bold: true; color: "#303e53" }
            ToolButton {
                objectName: "attributeFieldEditorClose"
                text: "×"
                Accessible.name: "关闭字段管理"
                onClicked: dialog.leave()
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 8
        Keys.onEscapePressed: if (!confirmation.opened) dialog.leave()

        RowLayout {
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Label {
                Layout.fillWidth: true
                text: draft.name + " — 属性结构"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.bold: true
                HoverHandler { id: nameHover }
                ToolTip.visible: nameHover.hovered
                ToolTip.text: draft.name
            }
            Label { text: "系统字段 1 个（只读） · 业务字段 " + draft.count + " 个"; color: "#607488" }
        }
        Label {
            Layout.leftMargin: 22
            text: "新增、重命名、调整顺序或移除字段；保存后应用到当前图层的全部记录。"
            color: "#8190a6"
        }

        RowLayout {
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            spacing: 6
            TemplateButton {
                objectName: "attributeAddField"
                text: "添加字段"
                iconName: "plus"
                subtle: true
                enabled: dialog.editable && draft.count < 256
                onClicked: dialog.addField(false)
            }
            TemplateButton {
                objectName: "attributeInsertField"
                text: "插入字段"
                iconName: "insert-field"
                enabled: dialog.editable && draft.selectedRow >= 0 && draft.count < 256 && !dialog.filtering
                onClicked: dialog.addField(true)
            }
            TemplateButton {
                objectName: "attributeDeleteField"
                text: "删除字段"
                iconName: "delete"
                danger: true
                enabled: dialog.editable && draft.selectedRow >= 0
                onClicked: dialog.removeField(draft.selectedRow)
            }
            TemplateButton {
                objectName: "attributeMoveFieldUp"
                text: "上移"
                iconName: "move-up"
                enabled: dialog.editable && draft.selectedRow > 0 && !dialog.filtering
                onClicked: {
                    draft.moveField(-1)
                    grid.focusSelected()
                }
            }
            TemplateButton {
                objectName: "attributeMoveFieldDown"
                text: "下移"
                iconName: "move-down"
                enabled: dialog.editable && draft.selectedRow >= 0 && draft.selectedRow < draft.count - 1 && !dialog.filtering
                onClicked: {
                    draft.moveField(1)
                    grid.focusSelected()
                }
            }
            Item { Layout.fillWidth: true }
            AppTextField {
                id: search
                objectName: "attributeFieldSearch"
                Layout.preferredWidth: 222
                implicitHeight: 31
                placeholderText: "筛选字段名称或注释"
                onTextChanged: draft.selectedRow = -1
            }
        }

        TemplateFieldGrid {
            id: grid
            objectName: "attributeEditorGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            editor: draft
            extendedColumns: true
            showSystemField: true
            searchText: search.text.trim()
            enabled: dialog.editable
            onAddingField: search.text = ""
            onRemoveRequested: row => dialog.removeField(row)
        }

        ProgressBar {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            visible: draft.saving
            from: 0
            to: 100
            value: draft.progress
            Accessible.name: "字段保存进度"
        }

        Label {
            objectName: "attributeFieldEditorError"
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.fillWidth: true
            visible: draft.feedback.length > 0
            text: draft.feedback
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#c44848"
        }
        Label {
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "默认值仅用于后续新增记录，Ctrl+Delete 清除默认值；ID 由系统维护。小数位和单位为字段说明，不自动舍入或换算。"
            color: "#8190a6"
        }
    }

    footer: Item {
        implicitHeight: 54
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 22
            anchors.rightMargin: 22
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: draft.saving ? "正在保存全部记录… " + draft.progress + "%"
                    : draft.dirty ? "有未保存的修改" : "修改后点击保存"
                color: "#607488"
            }
            TemplateButton {
                objectName: "attributeFieldEditorCancel"
                text: draft.saving ? "取消保存" : "取消"
                onClicked: dialog.leave()
            }
            TemplateButton {
                objectName: "attributeFieldEditorSave"
                primary: true
                text: draft.saving ? "保存中…" : "保存更改"
                enabled: draft.dirty && !draft.readOnly
                onClicked: dialog.save()
            }
        }
    }

    VelDialog {
        id: confirmation
        objectName: "attributeFieldConfirmation"
        width: parent ? Math.min(400, parent.width - 32) : 400
        title: dialog.discarding ? "放弃修改？" : "删除字段？"
        contentItem: Label {
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: dialog.discarding ? "当前字段修改尚未保存。"
                : "将移除“" + (dialog.pendingRow >= 0 ? draft.field(dialog.pendingRow).name || "" : "")
                  + "”。保存后，该字段在所有记录中的值会被删除。"
        }
        footer: VelDialogButtonBox {
            TemplateButton {
                text: "取消"
                onClicked: confirmation.close()
            }
            TemplateButton {
                objectName: "attributeFieldConfirmAccept"
                danger: true
                text: dialog.discarding ? "放弃修改" : "删除"
                onClicked: {
                    confirmation.close()
                    if (dialog.discarding) {
                        dialog.close()
                    } else {
                        draft.removeField(dialog.pendingRow)
                        dialog.pendingRow = -1
                    }
                }
            }
        }
    }
}
