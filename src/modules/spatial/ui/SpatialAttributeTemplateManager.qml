pragma ComponentBehavior: Bound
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
    readonly property alias grid: fieldGrid
    readonly property alias confirmation: confirmDialog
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
            editing = true
            nameField.forceActiveFocus()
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
        confirmDialog.title = title
        confirmMessage.text = message
        confirmOk.text = buttonText
        confirmError.text = ""
        categoryName.text = ""
        confirmDialog.open()
        if (action === "new-category" || action === "rename-category")
            categoryName.forceActiveFocus()
        else
            confirmCancel.forceActiveFocus()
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
            categoryName.text = name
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
            confirmDialog.close()
            if (closeAfterDiscard)
                close()
            return
        }
        if (pendingAction === "delete-field") {
            templateEditor.removeField(pendingRow)
            confirmDialog.close()
            return
        }
        const prefix = business ? "spatial.business.table" : "spatial.attributeTemplate"
        let command = ""
        let payload = {}
        switch (pendingAction) {
        case "new-category":
            command = prefix + ".category.save"
            payload = { id: "", name: categoryName.text }
            break
        case "rename-category":
            command = prefix + ".category.save"
            payload = { id: pendingId, name: categoryName.text }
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
            confirmError.text = templateEditor.errorText(result.error)
            return
        }
        if (pendingAction === "delete-category")
            list.categoryId = ""
        else if (pendingAction === "new-category")
            list.categoryId = String(result.value)
        feedback = pendingAction === "apply" ? "已应用到当前图层及已选要素" : "操作已完成"
        confirmDialog.close()
    }

    function save() {
        nameField.focus = false
        if (templateEditor.save()) {
            list.reveal(templateEditor.templateId, templateEditor.categoryId)
            editing = false
            feedback = "已保存"
        } else {
            fieldGrid.focusSelected()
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
        enabled: manager.opened && manager.editing && !confirmDialog.opened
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

        ColumnLayout {
            anchors.fill: parent
            visible: manager.editing
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 50
                color: "#fafafd"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 19
                    spacing: 13
                    TemplateButton {
                        objectName: "templateEditorBack"
                        text: "‹ 返回"
                        subtle: true
                        width: 67
                        onClicked: manager.leave(false)
                    }
                    Rectangle { width: 1; height: 18; anchors.verticalCenter: parent.verticalCenter; color: "#e9eaee" }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        font.pixelSize: 12
                        color: "#454953"
                        text: (templateEditor.templateId.length > 0 ? "编辑" : "新建") + (manager.business ? "业务表" : "模板")
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                Layout.topMargin: 17
                Layout.bottomMargin: 16
                spacing: 18
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 140
                    Label { text: manager.business ? "业务表名称" : "模板名称"; font.pixelSize: 11; color: "#888e9a" }
                    AppTextField {
                        id: nameField
                        objectName: "templateName"
                        Layout.fillWidth: true
                        implicitHeight: 31
                        font.pixelSize: 12
                        text: templateEditor.name
                        maximumLength: 60
                        placeholderText: "例如：道路信息"
                        selectByMouse: true
                        onTextEdited: templateEditor.name = text
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    Label { text: "所属分类"; font.pixelSize: 11; color: "#888e9a" }
                    VelComboBox {
                        objectName: "templateCategoryChoice"
                        Layout.fillWidth: true
                        implicitHeight: 31
                        model: list.categories
                        textRole: "name"
                        valueRole: "id"
                        currentIndex: list.categories.findIndex(category => category.id === templateEditor.categoryId)
                        onActivated: index => templateEditor.categoryId = list.categories[index].id
                    }
                }
                ColumnLayout {
                    visible: !manager.business
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    Label { text: "几何类型"; font.pixelSize: 11; color: "#888e9a" }
                    VelComboBox {
                        readonly property var values: ["point", "line", "polygon", ""]
                        objectName: "templateGeometryChoice"
                        Layout.fillWidth: true
                        implicitHeight: 31
                        model: templateEditor.geometry.length === 0 ? ["点", "线", "面", "不限（兼容模板）"] : ["点", "线", "面"]
                        currentIndex: values.indexOf(templateEditor.geometry)
                        onActivated: index => templateEditor.geometry = values[index]
                    }
                }
            }

            Flow {
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                Layout.bottomMargin: 10
                spacing: 8
                TemplateButton {
                    objectName: "templateAddField"
                    text: "添加字段"; iconName: "plus"; subtle: true
                    enabled: templateEditor.count < 256
                    onClicked: { templateEditor.addField(); fieldGrid.focusSelected() }
                }
                TemplateButton {
                    objectName: "templateInsertField"
                    text: "插入字段"; iconName: "insert-field"
                    enabled: templateEditor.selectedRow >= 0 && templateEditor.count < 256
                    onClicked: { templateEditor.addField(true); fieldGrid.focusSelected() }
                }
                TemplateButton {
                    objectName: "templateDeleteField"
                    text: "删除字段"; iconName: "delete"; danger: true
                    enabled: templateEditor.selectedRow >= 0
                    onClicked: manager.removeField(templateEditor.selectedRow)
                }
                TemplateButton {
                    objectName: "templateMoveUp"
                    text: "上移"; iconName: "move-up"
                    enabled: templateEditor.selectedRow > 0
                    onClicked: { templateEditor.moveField(-1); fieldGrid.focusSelected() }
                }
                TemplateButton {
                    objectName: "templateMoveDown"
                    text: "下移"; iconName: "move-down"
                    enabled: templateEditor.selectedRow >= 0 && templateEditor.selectedRow < templateEditor.count - 1
                    onClicked: { templateEditor.moveField(1); fieldGrid.focusSelected() }
                }
            }

            TemplateFieldGrid {
                id: fieldGrid
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                editor: templateEditor
                onRemoveRequested: row => manager.removeField(row)
            }

            Label {
                Layout.leftMargin: 22
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                text: "字段注释用于显示，字段名称用于存储；字段长度仅适用于文本，默认值可留空。"
                font.pixelSize: 11
                color: "#b0b4bc"
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 54
                color: "#fcfcfe"
                Rectangle { width: parent.width; height: 1; color: "#e9eaee" }
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 20
                    anchors.topMargin: 0
                    anchors.bottomMargin: 0
                    spacing: 9
                    Label {
                        objectName: "templateEditorFeedback"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: templateEditor.feedback.length > 0 ? "#ce5961" : "#9498a2"
                        text: templateEditor.feedback.length > 0 ? templateEditor.feedback : "修改后点击保存"
                    }
                    TemplateButton { objectName: "templateCancel"; text: "取消"; implicitWidth: 67; onClicked: manager.leave(false) }
                    TemplateButton { objectName: "templateSave"; text: "保存"; primary: true; implicitWidth: 67; onClicked: manager.save() }
                }
            }
        }
    }

    footer: Rectangle {
        visible: manager.quickTemplateMode
        implicitHeight: visible ? 64 : 0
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

    VelDialog {
        id: confirmDialog
        objectName: "templateConfirmation"
        width: parent ? Math.min(400, parent.width - 40) : 400

        ColumnLayout {
            width: parent ? parent.width : 360
            spacing: 10
            Label {
                id: confirmMessage
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#687181"
            }
            VelTextField {
                id: categoryName
                objectName: "templateCategoryName"
                Layout.fillWidth: true
                visible: manager.pendingAction === "new-category" || manager.pendingAction === "rename-category"
                maximumLength: 30
                placeholderText: "例如：水利设施"
                selectByMouse: true
                Keys.onReturnPressed: manager.confirm()
                Keys.onEnterPressed: manager.confirm()
            }
            Label {
                id: confirmError
                objectName: "templateConfirmationError"
                Layout.fillWidth: true
                visible: text.length > 0
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: "#ce5961"
            }
        }

        footer: VelDialogButtonBox {
            TemplateButton {
                id: confirmCancel
                objectName: "templateConfirmCancel"
                text: manager.pendingAction === "discard" ? "继续编辑" : "取消"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: confirmDialog.close()
            }
            TemplateButton {
                id: confirmOk
                objectName: "templateConfirmOk"
                primary: true
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: manager.confirm()
            }
        }
    }
}
