import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../shared"
import "../map"
import "../ui/ProjectErrors.js" as ProjectErrors
import "../../../shared/ErrorTexts.js" as ErrorTexts
import "NodeNames.js" as NodeNames

// The left dock of the spatial page: the flat tree of groups, layers and
// features of the tab's document, a search field, the footer actions that
// create groups and layers, and the dialogs these open. Nothing here changes
// the document directly: every change is a command through executeCommand.
LayerPanelFrame {
    id: panel

    required property var document

    readonly property alias rowsModel: rows
    readonly property alias selectedTreeIds: rows.selectedIds
    property var contextNode: ({})
    property string menuError: ""
    property string sourceFeatureRequest: ""
    property double sourceRevision: -1
    property bool sourceLocate: false
    readonly property string searchQuery: searchInput.text.trim().toLowerCase()
    readonly property bool searching: searchQuery.length > 0
    readonly property string activeLayerId: document && document.activeLayerSummary && document.activeLayerSummary.id
        ? document.activeLayerSummary.id : ""
    readonly property bool hasGroups: !!document && document.groupSummaries.length > 0
    // A page without its project can create nothing in it.
    readonly property bool projectMissing: !!document && ProjectErrors.unbound(document.projectState)
    readonly property bool menuOpen: menus.layerMenuOpen
    readonly property bool labelSettingsOpen: menus.labelSettingsOpen
    readonly property alias layerTree: tree
    readonly property alias menus: menus
    readonly property alias groupDialog: groupDialog

    signal extentRequested(string id)
    signal pasteRequested(string layerId, double revision)
    signal styleRequested(string id)
    signal styleSelectionRequested(string id, string layerId)
    signal attributeTableRequested(string id)
    signal businessRequested(string layerId, string featureId)
    signal aiReferencesRequested(var ids)

    searchDescription: "搜索分组、图层和要素"
    color: "#ffffff"
    implicitWidth: 258

    function geometryLabel(node) {
        switch (node ? node.geometryType : "") {
        case "point": return "点"
        case "line":
        case "curve": return "线"
        case "polygon": return "面"
        case "text": return "文本"
        }
        return node && node.rasterSource === true ? "影像" : "无几何"
    }

    function showError(message) {
        menuError = message
        errorDialog.open()
    }

    function layerCommand(command, args, revision) {
        const result = document.executeCommand(command, args || {}, revision === undefined ? -1 : revision)
        if (!result.ok) {
            const nodeName = command === "spatial.group.create" || command === "spatial.node.rename"
            showError(result.error === "revision_conflict" ? "图层已发生变化，请重新操作。"
                : nodeName && result.error === "invalid_name" ? NodeNames.refusal()
                : ErrorTexts.describe(result.error))
        }
        return result.ok === true
    }

    function activateNode(id, locate) {
        sourceFeatureRequest = ""
        const at = id.indexOf("/source/")
        if (at >= 0) {
            sourceLocate = locate
            sourceRevision = document.revision
            sourceFeatureRequest = document.requestSourceFeature(id.slice(0, at), id.slice(at + 8))
            return
        }
        document.selectTreeNode(id)
        if (locate)
            extentRequested(id)
    }

    function openContext(id, item, x, y) {
        const state = document.layerMenuState(id)
        if (!state.id)
            return
        contextNode = state
        menus.popupLayerMenu(item, x, y)
    }

    function openGroupMenu(node, item, x, y) {
        contextNode = { id: node.id, name: node.name, kind: "group", revision: document.revision }
        menus.popupGroupMenu(item, x, y)
    }

    function openGroupDialog() {
        groupDialog.nameInput.text = "新建分组"
        groupDialog.open()
    }

    function createLayerDialog() {
        const dialog = createLayerLoader.activate()
        if (!dialog)
            showError("图层创建界面不可用")
        return dialog
    }

    function openLayerDialog(groupId) {
        if (!hasGroups)
            return
        const dialog = createLayerDialog()
        if (dialog)
            dialog.openForGroup(groupId || "")
    }

    function editLayer(id) {
        const dialog = createLayerDialog()
        if (dialog && dialog.openForLayer(id) === false)
            showError(dialog.editor.feedback)
    }

    function submitGroup() {
        const name = groupDialog.nameInput.text
        if (name.trim().length === 0)
            return
        searchInput.clear()
        layerCommand("spatial.group.create", { name: name }, -1)
    }

    function rowClicked(row, mouseEvent) {
        if (row.more)
            return
        if (mouseEvent.button === Qt.RightButton) {
            if (row.kind === "layer")
                openContext(row.nodeId, row, mouseEvent.x, mouseEvent.y)
            else if (row.kind === "feature")
                menus.treeFeatureMenu.openTarget(row.nodeId, row, mouseEvent.x, mouseEvent.y,
                    rows.contextIds(row.nodeId))
            else if (row.kind === "group")
                openGroupMenu({ id: row.nodeId, name: row.displayName }, row, mouseEvent.x, mouseEvent.y)
            return
        }
        const toggle = (mouseEvent.modifiers & Qt.ControlModifier) !== 0
        const range = (mouseEvent.modifiers & Qt.ShiftModifier) !== 0
        if (rows.selectRow(row.nodeId, toggle, range) && !toggle && !range && row.nodeId.indexOf("/source/") >= 0)
            activateNode(row.nodeId, false)
    }

    function rowDoubleClicked(row) {
        if (row.more)
            rows.fetchMoreSource(row.layerId)
        else if (row.kind === "group") {
            if (searchQuery.length === 0)
                layerCommand("spatial.tree.toggle", { id: row.nodeId }, -1)
        } else {
            activateNode(row.nodeId, true)
        }
    }

    onDocumentChanged: searchInput.clear()
    // The rows take the search first and the list returns to the top after:
    // the other way round the list would lay out the old rows at the top
    // only to drop them (about 80 ms with 10,000 layers).
    onSearchQueryChanged: {
        rows.search = searchQuery
        tree.positionViewAtBeginning()
    }
    onCloseRequested: {
        if (dockPanel && dockPanel.viewState)
            dockPanel.viewState.setOption("layers", false)
    }

    SpatialRowsModel {
        id: rows
        document: panel.document
        onSelectionRejected: message => panel.showError(message)
    }

    Connections {
        target: panel.document
        function onGroupsChanged() { menus.refreshLayerMenu() }
        function onSourceFeatureReady(requestId, id, error) {
            if (requestId.length === 0 || requestId !== panel.sourceFeatureRequest)
                return
            panel.sourceFeatureRequest = ""
            if (panel.document.revision !== panel.sourceRevision)
                return
            if (error && error.length > 0) {
                panel.showError(error)
                return
            }
            if (id && id.length > 0) {
                panel.document.selectTreeNode(id)
                if (panel.sourceLocate)
                    panel.extentRequested(id)
            }
        }
        function onSelectedIdChanged() { panel.sourceFeatureRequest = "" }
        function onProjectOpened() {
            panel.sourceFeatureRequest = ""
            menus.closeMenus()
        }
    }

    body: [
        WheelListView {
            id: tree
            objectName: "layerTree"
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: 2
            clip: true
            reuseItems: true
            cacheBuffer: 0
            // Rows have a property of that name themselves.
            readonly property var owner: panel
            model: rows
            delegate: LayerTreeRow { panel: tree.owner }
            ScrollBar.vertical: WheelScrollBar {
                objectName: "layerTreeScrollBar"
                Accessible.name: "图层滚动条"
                interactive: true
            }
        },
        Text {
            objectName: "layerSearchEmpty"
            anchors.centerIn: parent
            visible: panel.hasGroups && tree.count === 0
            text: "没有匹配的图层或要素"
            font.pixelSize: 11
            color: "#9aa5b5"
        },
        Column {
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 12
            visible: !!panel.document && !panel.hasGroups
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "还没有图层"
                font.pixelSize: 13
                color: "#69788f"
            }
            Text {
                width: parent.width
                text: "先创建分组，再添加点、线或面图层"
                font.pixelSize: 11
                color: "#9aa5b5"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            VelButton {
                objectName: "layerEmptyCreateGroup"
                anchors.horizontalCenter: parent.horizontalCenter
                enabled: !panel.projectMissing
                text: "创建分组"
                onClicked: panel.openGroupDialog()
            }
        }
    ]

    footerActions: [
        IconButton {
            objectName: "panelCreateGroup"
            implicitWidth: 24
            implicitHeight: 24
            padding: 4
            iconName: "group-add"
            enabled: !panel.projectMissing
            hint: panel.projectMissing ? "未打开工程" : "创建分组"
            onClicked: panel.openGroupDialog()
        },
        IconButton {
            objectName: "panelCreateLayer"
            implicitWidth: 24
            implicitHeight: 24
            padding: 4
            iconName: "layer-add"
            enabled: panel.hasGroups && !panel.projectMissing
            hint: panel.hasGroups ? "创建图层" : "请先创建分组"
            onClicked: panel.openLayerDialog()
        },
        IconButton {
            objectName: "panelCollapseAll"
            implicitWidth: 24
            implicitHeight: 24
            padding: 4
            iconName: "collapse-all"
            enabled: panel.hasGroups
            hint: "全部折叠"
            onClicked: {
                searchInput.clear()
                panel.layerCommand("spatial.tree.collapseAll", {}, -1)
            }
        }
    ]

    LayerPanelMenus {
        id: menus
        panel: panel
        document: panel.document
    }

    SpatialCreateGroupDialog {
        id: groupDialog
        onAccepted: panel.submitGroup()
    }

    VelDialog {
        id: errorDialog
        width: parent ? Math.min(360, parent.width - 32) : 360
        title: "操作未完成"
        standardButtons: Dialog.Ok
        Label {
            width: parent ? parent.width : 0
            text: panel.menuError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#454953"
        }
    }

    SpatialPageSlot {
        id: createLayerLoader
        lazy: true
        path: Qt.resolvedUrl("SpatialCreateLayer.qml")
        values: ({ document: () => panel.document })
        onLoaded: {
            if (item.layerCreated)
                item.layerCreated.connect(() => panel.searchInput.clear())
            if (item.layerEdited)
                item.layerEdited.connect(() => panel.searchInput.clear())
        }
    }
}
