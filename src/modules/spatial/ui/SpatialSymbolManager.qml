import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../shared"
import "symbols"
import "templates"

// The modal dialog of the project's symbol library: browse, create, edit,
// duplicate and remove symbols and groups, import symbol files, export the
// library as a pack and apply a symbol to the current layer; in a second
// use, choose the symbol of one quick drawing template. Two faces, the list
// and the editor, share one SpatialSymbolEditor. Every change goes through
// the document's commands; a change that stores, renames or deletes is
// confirmed first and carries the revision read by the control that asked,
// and a refusal keeps the confirmation open with its text.
WindowDialog {
    id: dialog

    required property var document
    property bool editing: false
    property string feedback: ""
    property string pendingAction: ""
    property string pendingId: ""
    property double pendingRevision: -1
    property bool closeAfterDiscard: false
    property string quickTemplateId: ""
    readonly property bool quickTemplateMode: quickTemplateId.length > 0
    readonly property alias editor: symbolEditor
    readonly property alias listPane: list
    readonly property alias editorPane: editorPane
    readonly property alias confirmation: confirmation
    readonly property alias importDialog: importDialog
    readonly property alias exportDialog: exportDialog
    readonly property alias assetDialog: assetDialog

    objectName: "symbolManager"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(1180, parent.width - 32) : 1180
    height: parent ? Math.min(720, parent.height - 40) : 720
    margins: 0
    padding: 0
    spacing: 0
    modal: true
    closePolicy: Popup.NoAutoClose

    function currentRevision() {
        return document ? Number(document.revision) : -1
    }

    function quickTemplate(id) {
        const templates = document ? document.quickTemplates || [] : []
        return templates.find(entry => entry.id === id) || null
    }

    function openManager() {
        quickTemplateId = ""
        editing = false
        feedback = ""
        list.geometry = ""
        open()
    }

    function openForQuickTemplate(templateId, geometry) {
        quickTemplateId = templateId
        editing = false
        const entry = quickTemplate(templateId)
        feedback = entry ? "请选择“" + entry.name + "”的符号。" : "快速绘制模板已不存在，请刷新列表。"
        list.geometry = geometry === "curve" || geometry === "line" ? "line" : geometry === "text" ? "point"
                      : ["point", "polygon"].indexOf(geometry) >= 0 ? geometry : ""
        list.selectedId = ""
        open()
    }

    function applyQuickTemplateSelection() {
        if (list.selectedId.length === 0) {
            feedback = "请先选择一个符号。"
            return
        }
        if (!document.activeLayerSummary) {
            feedback = "当前没有可应用的匹配图层。"
            return
        }
        const result = document.executeCommand("spatial.style.apply", { symbolId: list.selectedId, templateId: "" }, -1)
        if (result.ok) {
            feedback = "已应用到当前图层，可继续保存到快速绘制模板。"
            return
        }
        const code = String(result.error || "")
        feedback = code === "layer_not_found" || code === "incompatible_symbol_geometry"
                 ? "当前没有可应用的匹配图层。" : symbolEditor.errorText(code)
    }

    function saveQuickTemplateSelection() {
        if (list.selectedId.length === 0) {
            feedback = "请先选择一个符号。"
            return
        }
        const entry = quickTemplate(quickTemplateId)
        if (!entry)
            return
        const copy = Object.assign({}, entry)
        copy.symbolId = list.selectedId
        const result = document.executeCommand("spatial.resource.save", { kind: "templates", entry: copy }, -1)
        if (result.ok && String(result.value || "").length > 0) {
            feedback = "符号已保存到快速绘制模板。"
            close()
            return
        }
        feedback = symbolEditor.errorText(String(result.error || ""))
    }

    function editSymbol(id, duplicate) {
        list.closeMenus()
        if (symbolEditor.begin(id, list.groupId, list.geometry, duplicate)) {
            editing = true
            feedback = ""
            Qt.callLater(editorPane.focusName)
            return
        }
        feedback = symbolEditor.feedback
    }

    function leave(closeDialog) {
        list.closeMenus()
        if (editing && symbolEditor.dirty) {
            closeAfterDiscard = closeDialog
            ask("discard", "放弃修改？", "当前符号的修改尚未保存。", "放弃修改", currentRevision())
            return
        }
        editing = false
        if (closeDialog)
            close()
    }

    function ask(action, title, message, button, revision) {
        pendingAction = action
        pendingRevision = revision
        confirmation.title = title
        confirmation.message = message
        confirmation.buttonText = button
        confirmation.errorText = ""
        groupName.text = ""
        confirmation.open()
        if (action === "new-group" || action === "rename-group")
            groupName.forceActiveFocus()
        else
            confirmCancel.forceActiveFocus()
    }

    function groupAction(action, id, name, revision) {
        pendingId = id
        if (action === "new" || action === "rename") {
            ask(action + "-group", action === "new" ? "新建分组" : "重命名分组", "分组名称", "保存", revision)
            groupName.text = name
        } else if (action === "remove") {
            ask("remove-group", "删除分组？", "将删除“" + name + "”。非空分组不能删除，请先移动或删除其中的符号。", "删除", revision)
        }
    }

    function removeSymbol(id, name, revision) {
        pendingId = id
        ask("remove-symbol", "删除符号？", "“" + name + "”将从符号库移除，删除后无法恢复。已有图层与要素保留原样式。", "删除", revision)
    }

    function confirm() {
        if (pendingAction === "discard") {
            editing = false
            confirmation.close()
            if (closeAfterDiscard)
                close()
            return
        }
        const commands = {
            "new-group": ["spatial.symbol.group.save", { id: "", name: groupName.text }],
            "rename-group": ["spatial.symbol.group.save", { id: pendingId, name: groupName.text }],
            "remove-group": ["spatial.symbol.group.remove", { id: pendingId }],
            "remove-symbol": ["spatial.symbol.remove", { id: pendingId }],
            "apply": ["spatial.style.apply", { symbolId: pendingId }]
        }
        const command = commands[pendingAction]
        if (!command)
            return
        const result = document.executeCommand(command[0], command[1], pendingRevision)
        if (!result.ok) {
            confirmation.errorText = symbolEditor.errorText(String(result.error || ""))
            return
        }
        if (pendingAction === "new-group")
            list.groupId = String(result.value)
        else if (pendingAction === "remove-group")
            list.groupId = ""
        feedback = pendingAction === "apply" ? "已应用到当前图层及该图层已选要素" : "操作已完成"
        confirmation.close()
    }

    // The import dialog's files, with the group, geometry and revision read
    // when it opened.
    function importAccepted(urls) {
        const files = []
        for (const url of urls)
            files.push(String(url))
        const result = document.executeCommand("spatial.symbol.importFiles",
            { files: files, groupId: importDialog.groupId, geometry: importDialog.geometry }, importDialog.revision)
        if (result.ok) {
            list.clearFilters()
            feedback = "已导入 " + result.value + " 个符号"
        } else {
            feedback = symbolEditor.errorText(String(result.error || ""))
        }
    }

    function exportAccepted(url) {
        const result = document.exportSymbols(url)
        feedback = result.ok ? "已导出全部符号与分组" : symbolEditor.errorText(String(result.error || ""))
    }

    function openImport() {
        importDialog.revision = currentRevision()
        importDialog.groupId = list.groupId
        importDialog.geometry = list.geometry.length > 0 ? list.geometry : "point"
        importDialog.open()
    }

    function save() {
        editorPane.forceActiveFocus()
        if (!symbolEditor.save())
            return
        list.reveal(String(symbolEditor.entry.id), String(symbolEditor.entry.groupId))
        editing = false
        feedback = "符号已保存"
    }

    onClosed: list.closeMenus()

    SpatialSymbolEditor {
        id: symbolEditor
        document: dialog.document
    }

    background: Rectangle {
        color: "white"
        radius: 5
        border.color: "#dddfe7"
    }

    header: Rectangle {
        implicitHeight: 43
        color: "white"
        radius: 5
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 9
            spacing: 8
            AppIcon {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                name: "symbols"
                stroke: "#5d63ff"
            }
            Label {
                Layout.fillWidth: true
                text: "符号管理器"
                font.pixelSize: 13
                font.bold: true
                color: "#454953"
            }
            ToolButton {
                objectName: "symbolManagerClose"
                implicitWidth: 28
                implicitHeight: 28
                text: "×"
                font.pixelSize: 20
                Accessible.name: "关闭符号管理器"
                onClicked: dialog.leave(true)
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#e9eaee"
        }
    }

    contentItem: FocusScope {
        id: content
        focus: true
        Keys.onEscapePressed: event => {
            if (!confirmation.visible) {
                dialog.leave(true)
                event.accepted = true
            }
        }

        SymbolListPane {
            id: list
            objectName: "symbolListPane"
            anchors.fill: parent
            visible: !dialog.editing
            document: dialog.document
            feedback: dialog.feedback
            onEditRequested: (id, duplicate) => dialog.editSymbol(id, duplicate)
            onRemoveRequested: (id, name, revision) => dialog.removeSymbol(id, name, revision)
            onGroupRequested: (action, id, name, revision) => dialog.groupAction(action, id, name, revision)
            onApplyRequested: id => {
                dialog.pendingId = id
                dialog.ask("apply", "应用符号？", "应用到匹配类型的当前图层，新绘制及该图层已选要素使用此样式。其他要素保持不变。",
                           "应用", dialog.currentRevision())
            }
            onImportRequested: dialog.openImport()
            onExportRequested: exportDialog.open()
        }

        SymbolEditorPane {
            id: editorPane
            objectName: "symbolEditorPane"
            anchors.fill: parent
            visible: dialog.editing
            editor: symbolEditor
            groups: list.groups
            onBackRequested: dialog.leave(false)
            onSaveRequested: dialog.save()
            onAssetRequested: assetDialog.open()
        }
    }

    footer: Rectangle {
        objectName: "quickTemplateSymbolFooter"
        visible: dialog.quickTemplateMode
        implicitHeight: visible ? 64 : 0
        color: "#fcfcfe"
        radius: 5
        Rectangle {
            width: parent.width
            height: 1
            color: "#e9eaee"
        }
        RowLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 9
            Item { Layout.fillWidth: true }
            TemplateButton {
                objectName: "quickTemplateSymbolCancel"
                text: "取消"
                onClicked: dialog.leave(true)
            }
            TemplateButton {
                objectName: "quickTemplateSymbolApply"
                text: "应用"
                onClicked: dialog.applyQuickTemplateSelection()
            }
            TemplateButton {
                objectName: "quickTemplateSymbolSave"
                text: "保存所选配置到快速绘制模板"
                primary: true
                onClicked: dialog.saveQuickTemplateSelection()
            }
        }
    }

    Shortcut {
        sequence: StandardKey.Save
        enabled: dialog.visible && dialog.editing && !confirmation.visible
        onActivated: dialog.save()
    }

    FileDialog {
        id: importDialog
        property double revision: -1
        property string groupId: ""
        property string geometry: "point"
        title: "导入符号（图片随当前分组和类型导入，JSON 保留自身分类）"
        fileMode: FileDialog.OpenFiles
        nameFilters: ["符号文件 (*.svg *.png *.jpg *.jpeg *.bmp *.webp *.json)"]
        onAccepted: dialog.importAccepted(selectedFiles)
    }

    SaveFileDialog {
        id: exportDialog
        title: "导出全部符号与分组"
        defaultSuffix: "json"
        nameFilters: ["JSON 符号包 (*.json)"]
        onAccepted: dialog.exportAccepted(chosenFile)
    }

    FileDialog {
        id: assetDialog
        title: "上传符号图片"
        fileMode: FileDialog.OpenFile
        nameFilters: ["图片素材 (*.png *.jpg *.jpeg *.bmp *.webp *.svg)"]
        onAccepted: symbolEditor.loadImage(selectedFile)
    }

    VelDialog {
        id: confirmation
        objectName: "symbolConfirmation"
        property string message: ""
        property string buttonText: ""
        property string errorText: ""
        width: parent ? Math.min(410, parent.width - 40) : 410

        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            Label {
                objectName: "symbolConfirmationMessage"
                Layout.fillWidth: true
                text: confirmation.message
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#687181"
                wrapMode: Text.Wrap
            }
            VelTextField {
                id: groupName
                objectName: "symbolGroupName"
                Layout.fillWidth: true
                visible: dialog.pendingAction === "new-group" || dialog.pendingAction === "rename-group"
                maximumLength: 30
                placeholderText: "例如：水利设施"
                selectByMouse: true
                onAccepted: dialog.confirm()
            }
            Label {
                objectName: "symbolConfirmationError"
                Layout.fillWidth: true
                visible: text.length > 0
                text: confirmation.errorText
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: "#ce5961"
                wrapMode: Text.Wrap
            }
        }

        footer: VelDialogButtonBox {
            TemplateButton {
                id: confirmCancel
                objectName: "symbolConfirmCancel"
                text: dialog.pendingAction === "discard" ? "继续编辑" : "取消"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: confirmation.close()
            }
            TemplateButton {
                objectName: "symbolConfirmOk"
                text: confirmation.buttonText
                primary: true
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: dialog.confirm()
            }
        }
    }
}
