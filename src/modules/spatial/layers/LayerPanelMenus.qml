import QtQuick
import QtQuick.Controls
import "../../../shared"
import "../map"
import "table"
import "NodeNames.js" as NodeNames

// The right-click menus of the layer panel and what they open: the layer
// and group menus, the tree's feature menu, the rename and delete
// confirmations, and the label, export and name field dialogs of the layer
// menu. They act on the panel's `contextNode` and run every change through
// the panel's layerCommand.
Item {
    id: menus

    required property var panel
    required property var document

    readonly property var node: panel.contextNode
    readonly property bool isGroup: node.kind === "group"
    readonly property bool notRaster: node.rasterSource !== true
    readonly property bool jobBusy: !!document && document.sourceJob.busy === true
    readonly property bool layerMenuOpen: layerMenu.opened
    readonly property bool labelSettingsOpen: !!labelSettings.item && labelSettings.item.visible === true
    readonly property alias treeFeatureMenu: featureMenu
    readonly property alias layerMenu: layerMenu
    readonly property alias groupMenu: groupMenu
    readonly property alias exportDialog: layerExport
    readonly property alias nameFieldDialog: nameField
    readonly property alias renameDialog: renameDialog
    readonly property alias deleteDialog: deleteDialog
    // Groups and layers share the document's name rule.
    readonly property int renameLimit: NodeNames.maximumLength

    function popupLayerMenu(item, x, y) {
        layerMenu.popup(item, x, y)
    }

    function popupGroupMenu(item, x, y) {
        groupMenu.popup(item, x, y)
    }

    function closeMenus() {
        layerMenu.close()
        groupMenu.close()
    }

    function refreshLayerMenu() {
        if (!layerMenu.opened || !node.id)
            return
        const state = document.layerMenuState(node.id)
        if (state.id)
            panel.contextNode = state
    }

    function openRename() {
        renameDialog.open()
    }

    function openLabels(id) {
        const dialog = labelSettings.activate()
        if (!dialog) {
            panel.showError("所选对象不支持标注设置。")
            return false
        }
        const ok = dialog.openLayer(id)
        if (ok === false) {
            const feedback = dialog.editor && dialog.editor.feedback ? dialog.editor.feedback
                : dialog.feedback ? dialog.feedback : ""
            panel.showError(feedback.length > 0 ? feedback : "所选对象不支持标注设置。")
        }
        return ok !== false
    }

    AttributeContextMenu {
        id: layerMenu
        objectName: "layerContextMenu"

        AttributeMenuItem {
            text: "新建图层"
            onTriggered: menus.panel.openLayerDialog(menus.node.groupId)
        }
        AttributeMenuItem {
            text: "新建分组"
            onTriggered: menus.panel.openGroupDialog()
        }
        AttributeMenuItem {
            objectName: "layerEditAction"
            text: "编辑图层"
            enabled: menus.node.canEdit === true
            onTriggered: menus.panel.editLayer(menus.node.id)
        }
        AttributeMenuSeparator {}
        AttributeMenuItem {
            text: "设为活动图层"
            onTriggered: menus.document.selectTreeNode(menus.node.id)
        }
        AttributeMenuItem {
            objectName: "layerExtentAction"
            text: "缩放至图层范围"
            onTriggered: menus.panel.extentRequested(menus.node.id)
        }
        AttributeMenuItem {
            objectName: "layerPasteFeaturesAction"
            text: "粘贴图形到此图层…"
            enabled: menus.notRaster && !!menus.document && menus.document.canPasteFeatures
            onTriggered: menus.panel.pasteRequested(menus.node.id, menus.node.revision)
        }
        AttributeMenuSeparator {}
        AttributeMenuItem {
            text: "复制图层"
            enabled: menus.notRaster
            onTriggered: menus.panel.layerCommand("spatial.layer.copy", { layerId: menus.node.id })
        }
        AttributeMenuItem {
            text: "粘贴图层"
            enabled: menus.node.canPaste === true
            onTriggered: menus.panel.layerCommand("spatial.layer.paste", { groupId: menus.node.groupId })
        }
        AttributeMenuSeparator {}
        AttributeMenuItem {
            objectName: "layerAttributesAction"
            text: "打开属性表"
            enabled: menus.notRaster
            onTriggered: menus.panel.attributeTableRequested(menus.node.id)
        }
        AttributeMenuItem {
            objectName: "layerNameFieldAction"
            text: "设置名称字段"
            enabled: menus.notRaster && !menus.jobBusy
            onTriggered: {
                if (!nameField.openLayer(menus.node.id))
                    menus.panel.showError(nameField.details.error || "vector_layer_required")
            }
        }
        AttributeMenuItem {
            objectName: "layerBusinessAction"
            text: "关联业务数据表"
            enabled: menus.notRaster
            onTriggered: menus.panel.businessRequested(menus.node.id, "")
        }
        AttributeMenuItem {
            objectName: "layerStyleAction"
            text: "设置样式"
            enabled: menus.notRaster
            onTriggered: menus.panel.styleRequested(menus.node.id)
        }
        AttributeMenuItem {
            objectName: "layerLabelSettingsAction"
            text: "设置标注"
            enabled: menus.notRaster
            onTriggered: menus.openLabels(menus.node.id)
        }
        AttributeMenuItem {
            objectName: "layerAiAction"
            text: "添加到 AI 对话"
            enabled: !!menus.node.id
            onTriggered: menus.panel.aiReferencesRequested(menus.panel.rowsModel.contextIds(menus.node.id))
        }
        AttributeMenuItem {
            objectName: "layerExportAction"
            text: "导出矢量文件"
            enabled: !!menus.node.id && menus.notRaster && !menus.jobBusy
            onTriggered: layerExport.openLayer(menus.node.id, menus.node.revision)
        }
        AttributeMenuSeparator {}
        AttributeMenuItem {
            objectName: "layerMove-top"
            text: "置顶"
            enabled: menus.node.canUp === true
            onTriggered: menus.panel.layerCommand("spatial.layer.move", { layerId: menus.node.id, direction: "top" })
        }
        AttributeMenuItem {
            objectName: "layerMove-up"
            text: "上移"
            enabled: menus.node.canUp === true
            onTriggered: menus.panel.layerCommand("spatial.layer.move", { layerId: menus.node.id, direction: "up" })
        }
        AttributeMenuItem {
            objectName: "layerMove-down"
            text: "下移"
            enabled: menus.node.canDown === true
            onTriggered: menus.panel.layerCommand("spatial.layer.move", { layerId: menus.node.id, direction: "down" })
        }
        AttributeMenuSeparator {}
        AttributeMenuItem {
            objectName: "layerRenameAction"
            text: "重命名"
            onTriggered: menus.openRename()
        }
        AttributeMenuItem {
            objectName: "layerHideAction"
            text: "隐藏图层及要素"
            onTriggered: menus.panel.layerCommand("spatial.node.setVisible", { id: menus.node.id, visible: false },
                menus.node.revision)
        }
        AttributeMenuItem {
            objectName: "layerDeleteAction"
            text: "删除"
            destructive: true
            onTriggered: deleteDialog.open()
        }
    }

    AttributeContextMenu {
        id: groupMenu
        objectName: "groupContextMenu"

        AttributeMenuItem {
            objectName: "groupAiAction"
            text: "添加到 AI 对话"
            onTriggered: menus.panel.aiReferencesRequested(menus.panel.rowsModel.contextIds(menus.node.id))
        }
        AttributeMenuItem {
            objectName: "groupRenameAction"
            text: "重命名"
            onTriggered: menus.openRename()
        }
        AttributeMenuItem {
            objectName: "groupHideAction"
            text: "隐藏分组及图层"
            onTriggered: menus.panel.layerCommand("spatial.node.setVisible", { id: menus.node.id, visible: false },
                menus.node.revision)
        }
        AttributeMenuItem {
            objectName: "groupDeleteAction"
            text: "删除"
            destructive: true
            onTriggered: deleteDialog.open()
        }
    }

    SpatialFeatureMenu {
        id: featureMenu
        objectName: "treeFeatureMenu"
        document: menus.document
        businessEnabled: true
        onPasteRequested: (layerId, revision) => menus.panel.pasteRequested(layerId, revision)
        onAiReferencesRequested: ids => menus.panel.aiReferencesRequested(ids)
        onBusinessRequested: (layerId, featureId) => menus.panel.businessRequested(layerId, featureId)
        onExtentRequested: id => menus.panel.extentRequested(id)
        onStyleRequested: id => {
            if (menus.panel.rowsModel.contextIds(id).length > 1)
                menus.panel.styleSelectionRequested(id, featureMenu.target.layerId || "")
            else
                menus.panel.styleRequested(id)
        }
    }

    SpatialPageSlot {
        id: labelSettings
        lazy: true
        path: Qt.resolvedUrl("SpatialLabelSettings.qml")
        values: ({ document: () => menus.document })
    }

    SpatialExportDialog {
        id: layerExport
        objectName: "layerExportDialog"
        document: menus.document
    }

    SpatialNameFieldDialog {
        id: nameField
        document: menus.document
    }

    VelDialog {
        id: renameDialog
        objectName: "renameLayerDialog"
        width: parent ? Math.min(350, parent.width - 32) : 350
        title: menus.isGroup ? "重命名分组" : "重命名图层"
        standardButtons: Dialog.Ok | Dialog.Cancel

        onAboutToShow: {
            renameInput.text = menus.node.name || ""
            Qt.callLater(() => {
                const ok = standardButton(Dialog.Ok)
                if (ok)
                    ok.objectName = "renameNodeSubmit"
            })
        }
        onOpened: {
            const ok = standardButton(Dialog.Ok)
            if (ok)
                ok.objectName = "renameNodeSubmit"
            renameInput.forceActiveFocus()
            renameInput.selectAll()
        }
        onAccepted: menus.panel.layerCommand("spatial.node.rename", { id: menus.node.id, name: renameInput.text },
            menus.node.revision)

        Column {
            width: renameDialog.availableWidth
            spacing: 6
            VelTextField {
                id: renameInput
                objectName: "renameNodeInput"
                width: parent.width
                selectByMouse: true
                maximumLength: menus.renameLimit
            }
            Label {
                objectName: "renameNodeHint"
                width: parent.width
                visible: renameInput.text.length >= menus.renameLimit
                text: NodeNames.limitHint(menus.isGroup)
                font.pixelSize: 12
                color: "#c74855"
                wrapMode: Text.Wrap
            }
        }
    }

    VelDialog {
        id: deleteDialog
        objectName: "deleteLayerDialog"
        width: parent ? Math.min(370, parent.width - 32) : 370
        title: menus.isGroup ? "删除分组？" : "删除图层？"
        standardButtons: Dialog.Ok | Dialog.Cancel

        onOpened: {
            const ok = standardButton(Dialog.Ok)
            if (ok)
                ok.objectName = "deleteLayerSubmit"
        }
        onAboutToShow: Qt.callLater(() => {
            const ok = standardButton(Dialog.Ok)
            if (ok)
                ok.objectName = "deleteLayerSubmit"
        })
        onAccepted: {
            if (menus.isGroup)
                menus.panel.layerCommand("spatial.group.delete", { id: menus.node.id }, menus.node.revision)
            else
                menus.panel.layerCommand("spatial.layer.delete", { layerId: menus.node.id }, menus.node.revision)
        }

        Label {
            width: deleteDialog.availableWidth
            text: "删除“" + (menus.node.name || "") + (menus.isGroup ? "”及其全部图层和要素，此操作无法撤销。"
                : "”及其全部要素，此操作无法撤销。")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#454953"
        }
    }
}
