import QtQuick
import QtQuick.Controls
import "../../../shared"
import "../map"
import "table"
import "../../../shared/ErrorTexts.js" as ErrorTexts

// The right-click menu of one feature or of the feature selection, in the
// layer tree and on the map. The target and its revision are captured when
// the menu opens; every command carries that revision, so a command chosen
// after the document changed is refused instead of acting on something else.
AttributeContextMenu {
    id: menu

    required property var document
    property bool mapMenu: false
    property bool allowClearSelection: false
    property bool businessEnabled: false
    property var target: ({})
    property string error: ""
    property var referenceIds: []
    property alias exportId: exportDialog.featureId
    property alias exportRevision: exportDialog.revision
    property alias exportJobId: exportDialog.jobId
    property alias exportMessage: exportDialog.message
    readonly property alias exportDialog: exportDialog
    readonly property bool targetOrSelection: !!target.id || target.hasSelection === true
    readonly property bool jobBusy: !!document && document.sourceJob.busy === true

    signal aiReferencesRequested(var ids)
    signal selectionCleared()
    signal pasteRequested(string layerId, double revision)
    signal styleRequested(string id)
    signal extentRequested(string id)
    signal attributeLocationRequested(string id)
    signal businessRequested(string layerId, string featureId)

    function openTarget(id, item, x, y, ids) {
        const state = document.featureMenuState(id)
        if (!state.id)
            return
        target = state
        referenceIds = ids ? ids.slice() : document.aiReferenceIds(id)
        popup(item, x, y)
    }

    function openSelection(item, x, y) {
        referenceIds = document.aiReferenceIds("")
        const count = document.selectedFeatureCount
        const selected = document.selectedId ? document.featureMenuState(document.selectedId) : ({})
        target = {
            id: "",
            revision: document.revision,
            canPaste: document.canPasteFeatures,
            canStyle: count > 0 && selected.canStyle === true,
            selectionTarget: true,
            editCount: count,
            hasSelection: count > 0
        }
        popup(item, x, y)
    }

    function execute(command, args) {
        const result = document.executeCommand(command, args, target.revision === undefined ? -1 : target.revision)
        if (!result.ok) {
            error = result.error === "revision_conflict" ? "文档已更改，请重新打开菜单。" : ErrorTexts.describe(result.error)
            errorDialog.open()
        }
        return result.ok === true
    }

    function action(name) {
        if (name === "paste") {
            const active = document.activeLayerSummary
            pasteRequested(target.layerId ? target.layerId : active && active.id ? active.id : "", target.revision)
            return true
        }
        if (target.selectionTarget === true)
            return execute("spatial.selection." + name, {})
        return execute("spatial.feature.context", { id: target.id, action: name })
    }

    function targetOrSelected() {
        return target.id ? target.id : document.selectedId
    }

    function openLabels() {
        const id = targetOrSelected()
        const dialog = labelSettings.activate()
        const ok = dialog ? dialog.openLayer(id) : false
        if (ok === false) {
            const feedback = dialog && dialog.editor && dialog.editor.feedback ? dialog.editor.feedback : ""
            error = feedback.length > 0 ? feedback : "所选对象不支持标注设置。"
            errorDialog.open()
        }
    }

    function businessAvailable() {
        return !!target.id && !!document && document.businessTables(target.layerId || "").length > 0
    }

    Connections {
        target: menu.document
        function onProjectOpened() {
            menu.close()
            menu.referenceIds = []
            menu.target = {}
        }
    }

    FeatureMenuItem {
        objectName: "featureExtentAction"
        text: "缩放至要素范围"
        shown: !menu.mapMenu
        onTriggered: menu.extentRequested(menu.target.id)
    }
    FeatureMenuSeparator { shown: !menu.mapMenu }
    FeatureMenuItem {
        objectName: "featureCutAction"
        text: "剪切"
        enabled: menu.targetOrSelection
        onTriggered: menu.action("cut")
    }
    FeatureMenuItem {
        objectName: "featureCopyAction"
        text: "复制"
        enabled: menu.targetOrSelection
        onTriggered: menu.action("copy")
    }
    FeatureMenuItem {
        objectName: "featurePasteAction"
        text: "粘贴"
        enabled: menu.target.canPaste === true
        onTriggered: menu.action("paste")
    }
    FeatureMenuItem {
        objectName: "featureMapDeleteAction"
        text: "删除"
        destructive: true
        shown: menu.mapMenu
        enabled: menu.targetOrSelection
        onTriggered: deleteDialog.open()
    }
    FeatureMenuItem {
        objectName: "selectionClearAction"
        text: "取消选择"
        shown: menu.mapMenu && menu.allowClearSelection
        enabled: !!menu.document
            && (menu.document.selectedFeatureCount > 0 || menu.document.regionSelectionJob.busy === true)
        onTriggered: {
            if (menu.execute("spatial.selection.set", { ids: [] }))
                menu.selectionCleared()
        }
    }
    FeatureMenuSeparator {}
    FeatureMenuItem {
        objectName: "featureStyleAction"
        text: "设置样式"
        enabled: menu.target.canStyle === true
        onTriggered: menu.styleRequested(menu.targetOrSelected())
    }
    FeatureMenuItem {
        objectName: "featureAttributeLocationAction"
        text: "在属性表中定位"
        shown: menu.mapMenu
        enabled: !!menu.target.id
        onTriggered: menu.attributeLocationRequested(menu.target.id)
    }
    FeatureMenuItem {
        objectName: "featureLabelsAction"
        text: "设置标注"
        enabled: menu.targetOrSelection
        onTriggered: menu.openLabels()
    }
    FeatureMenuItem {
        objectName: "featureBusinessAction"
        text: "管理关联业务记录"
        shown: menu.businessEnabled
        enabled: menu.target.id !== undefined && menu.businessAvailable()
        onTriggered: menu.businessRequested(menu.target.layerId, menu.target.id)
    }
    FeatureMenuSeparator { shown: menu.mapMenu }
    FeatureMenuItem {
        objectName: "featureAiAction"
        text: "添加到 AI 对话"
        enabled: menu.referenceIds.length > 0
        onTriggered: menu.aiReferencesRequested(menu.referenceIds)
    }
    FeatureMenuItem {
        objectName: "featureExportAction"
        text: "导出矢量文件"
        shown: !menu.mapMenu || !!menu.target.id
        enabled: !!menu.target.id && !menu.jobBusy
        onTriggered: exportDialog.openFeature(menu.target.id, menu.target.revision)
    }
    FeatureMenuSeparator { shown: !menu.mapMenu }
    FeatureMenuItem {
        objectName: "featureTopAction"
        text: "置顶"
        shown: !menu.mapMenu
        enabled: menu.target.canUp === true
        onTriggered: menu.execute("spatial.feature.order", { id: menu.target.id, direction: "top" })
    }
    FeatureMenuItem {
        objectName: "featureUpAction"
        text: "上移"
        shown: !menu.mapMenu
        enabled: menu.target.canUp === true
        onTriggered: menu.execute("spatial.feature.order", { id: menu.target.id, direction: "up" })
    }
    FeatureMenuItem {
        objectName: "featureDownAction"
        text: "下移"
        shown: !menu.mapMenu
        enabled: menu.target.canDown === true
        onTriggered: menu.execute("spatial.feature.order", { id: menu.target.id, direction: "down" })
    }
    FeatureMenuSeparator { shown: !menu.mapMenu }
    FeatureMenuItem {
        objectName: "featureRenameAction"
        text: "重命名"
        shown: !menu.mapMenu
        onTriggered: renameDialog.open()
    }
    FeatureMenuItem {
        objectName: "featureDeleteAction"
        text: "删除"
        destructive: true
        shown: !menu.mapMenu
        onTriggered: deleteDialog.open()
    }

    // Kept out of the menu's entries (an item declared in a menu becomes
    // one) and placed in the host's window, where the dialogs open.
    readonly property Item slots: Item {
        parent: menu.parent
        visible: false

        SpatialPageSlot {
            id: labelSettings
            lazy: true
            path: Qt.resolvedUrl("SpatialLabelSettings.qml")
            values: ({ document: () => menu.document })
        }

        SpatialExportDialog {
            id: exportDialog
            objectName: "featureExportDialog"
            statusObjectName: "featureExportStatus"
            document: menu.document
        }

        VelDialog {
            id: renameDialog
            objectName: "featureRenameDialog"
            parent: Overlay.overlay
            width: parent ? Math.min(350, parent.width - 32) : 350
            title: "重命名"
            standardButtons: Dialog.Ok | Dialog.Cancel
            onAboutToShow: renameInput.text = menu.target.name || ""
            onOpened: {
                renameInput.forceActiveFocus()
                renameInput.selectAll()
            }
            onAccepted: menu.execute("spatial.node.rename", { id: menu.target.id, name: renameInput.text })
            VelTextField {
                id: renameInput
                objectName: "featureRenameInput"
                width: renameDialog.availableWidth
                maximumLength: 80
                selectByMouse: true
            }
        }

        VelDialog {
            id: deleteDialog
            objectName: "featureDeleteDialog"
            parent: Overlay.overlay
            width: parent ? Math.min(350, parent.width - 32) : 350
            readonly property int count: menu.target.editCount ? menu.target.editCount : 1
            title: count > 1 ? "删除选中的 " + count + " 个要素？" : "删除当前要素？"
            standardButtons: Dialog.Ok | Dialog.Cancel
            onAccepted: menu.action("delete")
            Label {
                objectName: "featureDeleteText"
                width: deleteDialog.availableWidth
                text: menu.target.selectionTarget === true ? "将删除当前选中的 " + deleteDialog.count + " 个要素，可通过撤销恢复。"
                    : "将删除“" + (menu.target.name || "") + "”。"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#454953"
            }
        }

        VelDialog {
            id: errorDialog
            objectName: "featureMenuError"
            parent: Overlay.overlay
            width: parent ? Math.min(350, parent.width - 32) : 350
            title: "操作未完成"
            standardButtons: Dialog.Ok
            Label {
                width: errorDialog.availableWidth
                text: menu.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#454953"
            }
        }
    }
}
