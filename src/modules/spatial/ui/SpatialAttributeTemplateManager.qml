import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "templates"
import "../../../shared"

// The modal manager of the project's attribute templates or, with
// `business`, of its business table definitions: a categorised list
// (TemplateListPane) and an editor face over a SpatialTemplateEditor with
// its field grid. Opened for a quick drawing template it also binds the
// selected entry to that template. Every change goes through a command with
// the revision read when its confirmation opened.
// The editor face, the confirmation and the quick-template bar are made on
// their first use: an opening builds the list face alone.
WindowDialog {
    id: manager

    property var document: null
    property bool business: false
    property bool editing: false
    property string feedback: ""
    property string pendingAction: ""
    property string pendingId: ""
    property int pendingRow: -1
    property double pendingRevision: -1
    property bool closeAfterDiscard: false
    property string quickTemplateId: ""
    property string quickTemplateGeometry: ""
    readonly property bool quickTemplateMode: quickTemplateId.length > 0
    readonly property alias editor: templateEditor
    readonly property alias listPane: list
    readonly property var grid: editorFace.item ? editorFace.item.grid : null
    // Made on the first question or the first edit, whichever comes first.
    property VelDialog confirmation: null
    readonly property string kindText: business ? "业务表" : "属性模板"

    objectName: business ? "businessDataManager" : "attributeTemplateManager"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(1120, parent.width - 32) : 1120
    height: parent ? Math.min(670, parent.height - 40) : 670
    padding: 0
    modal: true
    closePolicy: Popup.NoAutoClose

    function openManager() {
        quickTemplateId = ""
        quickTemplateGeometry = ""
        editing = false
        feedback = ""
        list.geometry = ""
        open()
    }

    function makeConfirmation() {
        if (!confirmation)
            confirmation = confirmationComponent.createObject(manager.contentItem)
        return confirmation
    }

    function templateGeometry(tool) {
        if (tool === "line" || tool === "curve")
            return "line"
        if (tool === "point" || tool === "text")
            return "point"
        return tool === "polygon" ? "polygon" : ""
    }

    function openForQuickTemplate(templateId, geometry) {
        quickTemplateId = templateId
        quickTemplateGeometry = geometry || ""
        editing = false
        feedback = "请选择要绑定的" + kindText + "。"
        list.geometry = templateGeometry(geometry || "")
        list.selectedId = ""
        open()
    }

    function editTemplate(id) {
        if (templateEditor.begin(id, list.categoryId || "default", list.geometry || "point")) {
            feedback = ""
            makeConfirmation()
            editorFace.active = true
            editing = true
            editorFace.item.focusName()
        } else {
            feedback = templateEditor.feedback
        }
    }

    function leave(closeDialog) {
        if (editing && templateEditor.dirty) {
            closeAfterDiscard = closeDialog
            ask("discard", "放弃修改？", "当前修改尚未保存。", "放弃修改")
            return
        }
        editing = false
        if (closeDialog)
            close()
    }

    function ask(action, title, message, buttonText) {
        pendingAction = action
        pendingRevision = manager.document ? manager.document.revision : -1
        makeConfirmation().ask(title, message, buttonText)
    }

    function categoryAction(action, id, name) {
        pendingId = id
        if (action === "delete") {
            const answer = manager.document.queryAttributeTemplates({ categoryId: id }, 0, 1, business)
            const count = answer && answer.total ? answer.total : 0
            ask("delete-category", "删除“" + name + "”？",
                "同时删除分类下的 " + count + (business ? " 张业务表定义，已关联表和记录保留。此操作无法恢复。"
                                                          : " 个模板，已有要素保留属性。此操作无法恢复。"), "删除")
        } else if (action === "new") {
            ask("new-category", "新建分类", "分类名称", "创建")
        } else {
            ask("rename-category", "重命名分类", "分类名称", "保存")
            confirmation.categoryName = name
        }
    }

    function removeTemplate(id, name) {
        pendingId = id
        ask("delete-template", "删除“" + name + "”？",
            business ? "删除业务表定义，已关联图层的表结构和记录保留。此操作无法恢复。"
                     : "模板和字段配置将一起删除，已有要素保留属性。此操作无法恢复。", "删除")
    }

    function removeField(row) {
        const field = templateEditor.field(row)
        const label = field.label ? String(field.label) : ""
        const value = field.defaultValue
        if (label.length === 0 && (value === null || value === undefined || String(value).length === 0)) {
            templateEditor.removeField(row)
            return
        }
        pendingRow = row
        ask("delete-field", "删除字段？", "将移除“" + (label.length > 0 ? label : String(field.name)) + "”，保存后生效。",
            "删除")
    }

    function confirm() {
        if (pendingAction === "discard") {
            editing = false
            confirmation.close()
            if (closeAfterDiscard)
                close()
            return
        }
        if (pendingAction === "delete-field") {
            templateEditor.removeField(pendingRow)
            confirmation.close()
            return
        }
        const prefix = business ? "spatial.business.table" : "spatial.attributeTemplate"
        let command = ""
        let payload = {}
        switch (pendingAction) {
        case "new-category":
            command = prefix + ".category.save"
            payload = { id: "", name: confirmation.categoryName }
            break
        case "rename-category":
            command = prefix + ".category.save"
            payload = { id: pendingId, name: confirmation.categoryName }
            break
        case "delete-category":
            command = prefix + ".category.remove"
            payload = { id: pendingId }
            break
        case "delete-template":
            command = prefix + ".remove"
            payload = { id: pendingId }
            break
        case "apply":
            command = "spatial.style.apply"
            payload = { templateId: pendingId }
            break
        default:
            return
        }
        const result = manager.document.executeCommand(command, payload, pendingRevision)
        if (!result.ok) {
            confirmation.errorText = templateEditor.errorText(result.error)
            return
        }
        if (pendingAction === "delete-category")
            list.categoryId = ""
        else if (pendingAction === "new-category")
            list.categoryId = String(result.value)
        feedback = pendingAction === "apply" ? "已应用到当前图层及已选要素" : "操作已完成"
        confirmation.close()
    }

    function save() {
        if (editorFace.item)
            editorFace.item.releaseName()
        if (templateEditor.save()) {
            list.reveal(templateEditor.templateId, templateEditor.categoryId)
            editing = false
            feedback = "已保存"
        } else if (editorFace.item) {
            editorFace.item.grid.focusSelected()
        }
    }

    // Texts of the codes the quick-template actions may meet; the rest
    // through the editor's table.
    function quickTemplateError(code) {
        const text = String(code || "")
        if (text === "layer_not_found" || text === "incompatible_template_geometry"
                || text === "incompatible_symbol_geometry")
            return "当前没有可应用的匹配图层。"
        return templateEditor.errorText(text)
    }

    function applyQuickTemplateSelection() {
        if (list.selectedId.length === 0) {
            feedback = "请先选择一个" + kindText + "。"
            return
        }
        const active = manager.document.activeLayerSummary
        if (!active || !active.id) {
            feedback = "当前没有可应用的匹配图层。"
            return
        }
        const result = business
            ? manager.document.executeCommand("spatial.business.attach", { layerId: active.id, tableIds: [list.selectedId] },
                                              manager.document.revision)
            : manager.document.executeCommand("spatial.style.apply", { symbolId: "", templateId: list.selectedId }, -1)
        if (result.ok)
            feedback = "已应用到当前图层，可继续保存到快速绘制模板。"
        else if (business)
            feedback = "业务表应用失败：" + (result.error ? result.error : "请重试")
        else
            feedback = quickTemplateError(result.error)
    }

    function saveQuickTemplateSelection() {
        if (list.selectedId.length === 0) {
            feedback = "请先选择一个" + kindText + "。"
            return
        }
        const templates = manager.document.quickTemplates || []
        const entry = templates.find(template => template.id === quickTemplateId)
        if (!entry)
            return
        const copy = Object.assign({}, entry)
        if (business)
            copy.businessTableIds = [list.selectedId]
        else
            copy.attributeTemplateId = list.selectedId
        const result = manager.document.executeCommand("spatial.resource.save", { kind: "templates", entry: copy }, -1)
        if (!result.ok) {
            feedback = templateEditor.errorText(result.error)
            return
        }
        feedback = (business ? "业务数据" : "属性模板") + "已保存到快速绘制模板。"
        close()
    }

    SpatialTemplateEditor {
        id: templateEditor
        document: manager.document
        business: manager.business
    }

    Shortcut {
        sequence: "Ctrl+S"
        enabled: manager.opened && manager.editing && !(confirmation && confirmation.opened)
        onActivated: manager.save()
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
            AppIcon { width: 16; height: 16; name: "attribute-template"; stroke: "#5d63ff" }
            Label {
                Layout.fillWidth: true
                text: manager.business ? "业务数据管理器" : "属性配置"
                font.pixelSize: 13
                font.bold: true
                color: "#454953"
            }
            ToolButton {
                objectName: "templateManagerClose"
                text: "×"
                font.pixelSize: 20
                implicitWidth: 28
                implicitHeight: 28
                Accessible.name: manager.business ? "关闭业务数据管理器" : "关闭属性配置"
                onClicked: manager.leave(true)
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
    }

    contentItem: FocusScope {
        Keys.onEscapePressed: manager.leave(true)

        TemplateListPane {
            id: list
            anchors.fill: parent
            visible: !manager.editing
            document: manager.document
            business: manager.business
            feedback: manager.feedback
            onEditRequested: id => manager.editTemplate(id)
            onDeleteRequested: (id, name) => manager.removeTemplate(id, name)
            onCategoryRequested: (action, id, name) => manager.categoryAction(action, id, name)
            onApplyRequested: id => {
                manager.pendingId = id
                manager.ask("apply", "应用属性模板？", "将模板字段及默认值应用到当前图层和已选要素。已有同名值须符合模板类型。", "应用")
            }
        }

        // The editor face is made on the first edit and kept: most openings
        // only browse the list.
        Loader {
            id: editorFace
            anchors.fill: parent
            active: false
            visible: manager.editing
            sourceComponent: TemplateEditorFace {
                editor: templateEditor
                business: manager.business
                categories: list.categories
                onBackRequested: manager.leave(false)
                onSaveRequested: manager.save()
                onRemoveFieldRequested: row => manager.removeField(row)
            }
        }
    }

    // The quick-template bar, made only for a binding to a quick template.
    footer: Loader {
        active: manager.quickTemplateMode
        visible: active
        sourceComponent: Rectangle {
            implicitHeight: 64
            color: "#fcfcfe"
            Rectangle { width: parent.width; height: 1; color: "#e9eaee" }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 9
                TemplateButton {
                    objectName: manager.business ? "quickTemplateBusinessCancel" : "quickTemplateAttributeCancel"
                    text: "取消"
                    onClicked: manager.leave(true)
                }
                TemplateButton {
                    objectName: manager.business ? "quickTemplateBusinessApply" : "quickTemplateAttributeApply"
                    text: "应用"
                    onClicked: manager.applyQuickTemplateSelection()
                }
                TemplateButton {
                    objectName: manager.business ? "quickTemplateBusinessSave" : "quickTemplateAttributeSave"
                    text: "保存所选配置到快速绘制模板"
                    primary: true
                    onClicked: manager.saveQuickTemplateSelection()
                }
            }
        }
    }

    Component {
        id: confirmationComponent
        TemplateConfirmation {
            pendingAction: manager.pendingAction
            onConfirmRequested: manager.confirm()
        }
    }
}
