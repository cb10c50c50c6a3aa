import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtQml.Models
import Tessary.AI 1.0
import Tessary.Maps 1.0
import Tessary.Spatial 1.0
import "../model"
import "../../../shared"
import "../../../shared/ErrorTexts.js" as ErrorTexts

// The spatial module's page: ribbon, layer panel, side panel, attribute
// table and status bar around the map, with the tile scenes and the drawing
// overlay over the canvas, the map notices, and the module's dialogs. A
// window makes one page and hands it from spatial tab to spatial tab through
// `session`; without a session it works on placeholder objects so that no
// binding reads from null. The panels and dialogs of other parts of the
// module sit in slots that load them once the module has them; the page
// routes their requests and keeps their geometry either way.
Rectangle {
    id: page

    required property var session

    // A session without a native document (the shell's own test doubles)
    // gets the placeholder too.
    readonly property SpatialDocument document: session && session.spatialDocument instanceof NativeSpatialDocument
        ? session.spatialDocument : placeholderDocument
    readonly property SpatialViewState viewState: session && session.spatialView
        ? session.spatialView : placeholderViewState
    // A session brings its own assistant; only a page without one makes a
    // placeholder (a model client, a store folder and a key lookup).
    readonly property var assistant: session ? (session.aiAssistant || null) : assistantStandIn.object
    readonly property var hostWindow: Window.window
    readonly property MapCanvas navigationMap: map
    readonly property var panelWindows: {
        const side = sidePanel.item
        const docks = [layersDock, tableDock, side ? side.propertiesDock : null, side ? side.quickDock : null,
            side ? side.aiDock : null, side ? side.styleDock : null]
        return docks.map(dock => dock ? dock.floatingWindow : null)
    }
    readonly property real minimumMapWidth: 320

    readonly property bool layerSlotVisible: viewState.panelVisible("layers") && !viewState.isFloating("layers")
    readonly property bool sidePanelVisible: !viewState.panelsHidden && viewState.openSidePanels.length > 0
    readonly property bool tableSlotVisible: viewState.panelVisible("attributeTable")
        && !viewState.isFloating("attributeTable")
    readonly property real minimumSidebarWidth: (layerSlotVisible ? 180 : 0) + (sidePanelVisible ? 210 : 0)
    readonly property real requestedSidebarWidth: (layerSlotVisible ? viewState.layout.leftWidth : 0)
        + (sidePanelVisible ? viewState.layout.rightWidth : 0)
    readonly property real sidebarWidthScale: Math.min(1, Math.max(0, width - minimumMapWidth - minimumSidebarWidth)
        / Math.max(1, requestedSidebarWidth - minimumSidebarWidth))
    readonly property real ribbonHeight: header.item ? header.item.height : 0
    readonly property real statusBarHeight: statusBar.item ? statusBar.item.height : 0

    property bool restoringCamera: false
    property var attachedSession: null
    property string editError: ""

    // The slots of the panels and dialogs, by the names the routing uses.
    readonly property var slots: ({
        header: header, layers: layers, sidePanel: sidePanel, attributeTable: attributeTable,
        statusBar: statusBar, automation: automation, vectors: vectors, pasteDialog: pasteDialog,
        managers: managers, sourceDialog: sourceDialog, displayDialog: displayDialog,
        coordinateFileDialog: coordinateFileDialog, projectDialog: projectDialog, aiConfigDialog: aiConfigDialog,
        aboutLoader: aboutLoader, attributeManager: attributeManager, styleSettings: styleSettings,
        symbolManager: symbolManager, businessManager: businessManager, labelManager: labelManager
    })
    readonly property var ribbon: header.item
    readonly property var overlay: vectors.item
    readonly property bool editBlocked: overlayBusy(overlay) || document.translationJob.busy === true
    readonly property bool editShortcutContext: editShortcutsIn(hostWindow)
    // Whether the page's edit keys apply in `window`: the page's own window
    // or the floating window of one of its panels, active, with the focus on
    // the page (or anywhere in the panel's window) and not in a text editor,
    // which keeps its own undo, clipboard and delete keys.
    function editShortcutsIn(window) {
        if (!visible || !window || !window.active || editBlocked)
            return false
        const focus = window.activeFocusItem
        if (focus && focus === window.contentItem)
            return true
        for (let item = focus; item; item = item.parent) {
            if (item === page || (window !== hostWindow && item === window.contentItem))
                return true
            if ("cursorPosition" in item && typeof item.selectAll === "function")
                return false
        }
        return false
    }
    readonly property string editFeedbackText: {
        if (editError.length > 0)
            return editError
        const clipboard = document.clipboardState
        if (clipboard.cut === true)
            return "已标记 " + clipboard.count + " 个图形待剪切，请选择目标图层后粘贴；成功前源图形保留。"
        return document.editState.message || ""
    }
    readonly property point statusCoordinate: {
        const camera = map.camera
        return mapPointer.hovered ? map.coordinateAt(mapPointer.point.position)
            : Qt.point(camera.longitude, camera.latitude)
    }
    readonly property bool automationRunning: automation.item ? automation.item.running === true : false

    // The revisions last seen by the edit notice's re-show rules.
    property var seenClipboardRevision: undefined
    property var seenRevision: undefined

    color: "#edf1f3"

    function overlayBusy(item) {
        if (!item)
            return false
        return item.draftCount > 0 || item.editingVertices === true || item.extendingFeature === true
            || (item.boxStart !== null && item.boxStart !== undefined) || item.selectionMoveCount > 0
    }

    // Binding to a session.

    function detachSession() {
        const previous = attachedSession
        if (!previous)
            return
        const previousAssistant = previous.aiAssistant || null
        if (previousAssistant && previousAssistant.toolHost === aiToolHost)
            previousAssistant.toolHost = null
        if (previous.workspaceMap === map)
            previous.workspaceMap = null
        if (previousAssistant)
            previousAssistant.uiAutomationEnabled = false
    }

    function attachSession() {
        detachSession()
        attachedSession = session
        if (session) {
            session.workspaceMap = map
            if (session.aiAssistant) {
                session.aiAssistant.toolHost = aiToolHost
                // Without the intent player a UI intent would wait forever;
                // the assistant then refuses it at once instead.
                session.aiAssistant.uiAutomationEnabled = automation.available || automation.item !== null
            }
        }
        restoreCamera()
    }

    function restoreCamera() {
        if (!session)
            return
        restoringCamera = true
        map.camera = session.mapCamera
        restoringCamera = false
    }

    // Edit actions and pasting.

    function focusRibbon() {
        if (header.item)
            header.item.forceActiveFocus(Qt.ShortcutFocusReason)
    }

    function editAction(action) {
        if (editBlocked || document.editState[action] !== true)
            return
        if (action === "paste") {
            const summary = document.activeLayerSummary
            requestPaste(summary && summary.id ? summary.id : "", document.revision)
            return
        }
        const command = action === "undo" || action === "redo" ? "spatial.history." + action
            : "spatial.selection." + action
        const result = document.executeCommand(command, {})
        editError = result.ok ? "" : "编辑失败：" + result.error
        editFeedback.reopen()
        focusRibbon()
    }

    function requestPaste(layerId, revision, review) {
        if (editBlocked)
            return
        const clipboard = document.clipboardState
        if (review === true || clipboard.cut === true || clipboard.layerId !== layerId || !layerId) {
            const dialog = pasteDialog.item
            if (dialog)
                dialog.openTarget(layerId || "", revision)
            return
        }
        const result = document.executeCommand("spatial.selection.paste",
            { layerId: layerId, clipboardRevision: clipboard.revision }, revision)
        editError = result.ok ? "" : "粘贴失败：" + result.error
        editFeedback.reopen()
        focusRibbon()
    }

    // Locating, styles, managers, templates and references.

    function fitNode(id) {
        const result = aiToolHost.fitNode({ id: id }) || {}
        navigationFeedback.text = result.ok === true ? "" : (result.message || "目标没有可定位的空间范围")
        navigationFeedback.reopen()
        return result
    }

    function showLayerError(message) {
        if (layers.item)
            layers.item.showError(message)
    }

    function openStyle(id) {
        const settings = styleSettings.activate()
        if (!settings)
            return
        if (!settings.openTarget(id, automationRunning)) {
            const feedback = settings.editor ? settings.editor.feedback : ""
            showLayerError(feedback || "所选对象不支持样式设置。")
        }
    }

    function openStyleSelection(layerId, showFailure) {
        const settings = styleSettings.activate()
        if (settings && !settings.openSelection(layerId))
            showFailure(settings.editor ? settings.editor.feedback : "")
    }

    function openManager(kind) {
        let target = null
        switch (kind) {
        case "display":
            if (displayDialog.item)
                displayDialog.item.open()
            return
        case "business":
            target = businessManager.activate()
            break
        case "attributes":
            target = attributeManager.activate()
            break
        case "symbols":
            target = symbolManager.activate()
            break
        default:
            if (managers.item)
                managers.item.openManager(kind)
            return
        }
        if (target)
            target.openManager()
    }

    function openTemplateConfig(kind, templateId) {
        const templates = document.quickTemplates || []
        const entry = templates.find(template => template.id === templateId)
        const tool = entry && entry.tool ? entry.tool : ""
        const loaders = { symbols: symbolManager, attributes: attributeManager, business: businessManager }
        if (loaders[kind]) {
            const target = loaders[kind].activate()
            if (target)
                target.openForQuickTemplate(templateId, tool)
            return
        }
        if (kind === "labels") {
            const target = document.quickTemplateTarget(templateId) || {}
            const active = document.activeLayerSummary
            const layerId = target.layerId || (active && active.id ? active.id : "")
            if (layerId.length === 0)
                return
            const labels = labelManager.activate()
            if (labels)
                labels.openForQuickTemplate(layerId, templateId)
        }
    }

    function addAiReferences(ids) {
        const added = assistant ? assistant.addReferences(ids) === true : false
        viewState.panelsHidden = false
        viewState.setOption("ai", true)
        viewState.activateSidePanel("ai")
        if (added && sidePanel.item)
            sidePanel.item.focusAiComposer()
    }

    // Sidebars and table.

    function beginSidebarResize() {
        // Both widths are taken before either is stored: storing one changes
        // the scale, and with it the other's fitted width.
        const left = layerSlot.width
        const right = sidePanel.width
        if (layerSlotVisible)
            viewState.setOption("leftWidth", left)
        if (sidePanelVisible)
            viewState.setOption("rightWidth", right)
    }

    function reshowEditNotice() {
        const clipboard = document.clipboardState
        if (clipboard.revision !== seenClipboardRevision) {
            seenClipboardRevision = clipboard.revision
            if (clipboard.cut === true)
                editFeedback.reopen()
        }
        if (document.revision !== seenRevision) {
            seenRevision = document.revision
            if ((document.editState.message || "").length > 0)
                editFeedback.reopen()
        }
    }

    onSessionChanged: attachSession()
    Component.onCompleted: {
        seenClipboardRevision = document.clipboardState.revision
        seenRevision = document.revision
        createDocks()
        attachSession()
    }
    Component.onDestruction: detachSession()

    // Placeholders while the page has no session.
    SpatialDocument { id: placeholderDocument }
    SpatialViewState { id: placeholderViewState }
    readonly property alias placeholderAssistant: assistantStandIn
    Instantiator {
        id: assistantStandIn
        active: !page.session
        AiAssistant {}
    }

    // The tool host: the assistant's map tools, and the page's own zooming
    // to a node. The map is bound only while the page is shown.
    readonly property alias aiToolHost: toolHost
    SpatialAiToolHost {
        id: toolHost
        objectName: "spatialAiToolHost"
        document: page.document
        map: page.visible ? page.map : null
    }

    // The dock controllers of the layer panel and the attribute table, once
    // the module has them.
    property QtObject layersDock: null
    readonly property Component editShortcuts: Component {
        SpatialEditShortcuts {}
    }
    property QtObject tableDock: null
    function createDocks() {
        const component = Qt.createComponent("../ui/SpatialDockPanel.qml", Component.PreferSynchronous)
        if (component.status !== Component.Ready)
            return
        // The panels may load after the docks: each dock follows its slot.
        const make = (key, title, edge, loader, slot) => {
            const dock = component.createObject(page, {
                panelKey: key, title: title, edge: edge, viewState: page.viewState, content: loader.item,
                dockItem: slot, workspaceItem: page, dockArea: dockingArea
            })
            if (dock) {
                dock.viewState = Qt.binding(() => page.viewState)
                dock.content = Qt.binding(() => loader.item)
                editShortcuts.createObject(dock.floatingWindow.contentItem, { page: page })
            }
            return dock
        }
        layersDock = make("layers", "图层", "left", layers, layerSlot)
        tableDock = make("attributeTable", "属性表", "bottom", attributeTable, tableSlot)
    }

    // Edit shortcuts of the window; each dock's floating window gets its
    // own (createDocks).
    SpatialEditShortcuts {
        page: page
    }

    SpatialPageRouting {
        page: page
    }

    // Dialogs of the module; the managers load on first use.
    SpatialPageSlot {
        id: pasteDialog
        path: "../ui/SpatialPasteDialog.qml"
        values: ({ document: () => page.document })
    }
    SpatialPageSlot {
        id: managers
        path: "../ui/SpatialManagers.qml"
        values: ({ document: () => page.document, mapCenter: () => Qt.point(map.camera.longitude, map.camera.latitude) })
    }
    SpatialPageSlot {
        id: sourceDialog
        path: "../ui/SpatialSourceDialog.qml"
        values: ({ document: () => page.document })
    }
    SpatialPageSlot {
        id: displayDialog
        path: "../ui/SpatialDisplayDialog.qml"
        values: ({ document: () => page.document })
    }
    SpatialPageSlot {
        id: coordinateFileDialog
        path: "../ui/SpatialCoordinateFileDialog.qml"
        values: ({ document: () => page.document })
    }
    SpatialPageSlot {
        id: projectDialog
        path: "../ui/SpatialProjectDialog.qml"
        values: ({ document: () => page.document })
    }
    SpatialPageSlot {
        id: aiConfigDialog
        path: "../ui/SpatialAiConfigDialog.qml"
        values: ({ assistant: () => page.assistant })
    }
    SpatialPageSlot {
        id: aboutLoader
        lazy: true
        path: "../ui/SpatialAboutDialog.qml"
    }
    SpatialPageSlot {
        id: attributeManager
        lazy: true
        path: "../ui/SpatialAttributeTemplateManager.qml"
        values: ({ document: () => page.document })
    }
    SpatialPageSlot {
        id: styleSettings
        lazy: true
        path: "../layers/SpatialStyleSettings.qml"
        values: ({ document: () => page.document })
    }
    SpatialPageSlot {
        id: symbolManager
        lazy: true
        path: "../ui/SpatialSymbolManager.qml"
        values: ({ document: () => page.document })
    }
    SpatialPageSlot {
        id: businessManager
        lazy: true
        path: "../ui/SpatialAttributeTemplateManager.qml"
        values: ({ document: () => page.document, business: () => true })
    }
    SpatialPageSlot {
        id: labelManager
        lazy: true
        path: "../layers/SpatialLabelSettings.qml"
        values: ({ document: () => page.document })
    }

    // The page's panels.
    SpatialPageSlot {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        path: "../ui/SpatialRibbon.qml"
        values: ({
            session: () => page.session, document: () => page.document, viewState: () => page.viewState,
            editBlocked: () => page.editBlocked,
            fullScreen: () => !!page.hostWindow && page.hostWindow.visibility === Window.FullScreen,
            switchingMap: () => map.switchingMap
        })
    }

    Item {
        id: dockingArea
        z: 10
        anchors.fill: parent
        anchors.topMargin: page.ribbonHeight
        anchors.bottomMargin: page.statusBarHeight
    }

    Item {
        id: layerSlot
        x: 0
        y: page.ribbonHeight
        width: page.layerSlotVisible ? 180 + (page.viewState.layout.leftWidth - 180) * page.sidebarWidthScale : 0
        height: page.height - page.ribbonHeight - page.statusBarHeight
        visible: page.layerSlotVisible

        SpatialPageSlot {
            id: layers
            objectName: "spatialLayerPanelSlot"
            anchors.fill: parent
            path: "../layers/LayerPanel.qml"
            values: ({ document: () => page.document, dockPanel: () => page.layersDock })
            onLoaded: {
                item.objectName = "spatialLayerPanel"
                item.visible = Qt.binding(() => page.viewState.panelVisible("layers"))
            }
        }
    }

    SpatialPageSlot {
        id: sidePanel
        objectName: "spatialSidePanelSlot"
        x: page.width - width
        y: page.ribbonHeight
        width: page.sidePanelVisible ? 210 + (page.viewState.layout.rightWidth - 210) * page.sidebarWidthScale : 0
        height: page.height - page.ribbonHeight - page.statusBarHeight
        visible: page.sidePanelVisible
        path: "../ui/SpatialSidePanel.qml"
        values: ({
            document: () => page.document, viewState: () => page.viewState, workspaceItem: () => page,
            dockArea: () => dockingArea, assistant: () => page.assistant
        })
        onLoaded: item.objectName = "spatialSidePanel"
    }

    Item {
        id: tableSlot
        x: layerSlot.width
        width: page.width - layerSlot.width - sidePanel.width
        height: page.tableSlotVisible
            ? Math.max(attributeTable.item ? attributeTable.item.minimumTableHeight || 0 : 0,
                Math.min(page.viewState.layout.tableHeight,
                    Math.max(190, page.height - page.ribbonHeight - page.statusBarHeight - 160)))
            : 0
        y: page.height - page.statusBarHeight - height
        visible: page.tableSlotVisible

        SpatialPageSlot {
            id: attributeTable
            objectName: "spatialAttributeTableSlot"
            anchors.fill: parent
            path: "../layers/SpatialAttributeTable.qml"
            values: ({
                document: () => page.document, dockPanel: () => page.tableDock,
                uiIntentActive: () => page.automationRunning
            })
            onLoaded: {
                item.objectName = "spatialAttributeTable"
                item.visible = Qt.binding(() => page.viewState.panelVisible("attributeTable"))
            }
        }
    }

    SpatialMapLayers {
        id: mapLayers
        page: page
        anchors.fill: parent
        anchors.topMargin: page.ribbonHeight
        anchors.leftMargin: layerSlot.width
        anchors.rightMargin: sidePanel.width
        anchors.bottomMargin: tableSlot.height + page.statusBarHeight
    }
    // The map and what lies on it.
    readonly property MapCanvas map: mapLayers.map
    readonly property var sourceTiles: mapLayers.sourceTiles
    readonly property var vectors: mapLayers.vectors
    readonly property var mapPointer: mapLayers.mapPointer
    readonly property var projectionNotice: mapLayers.projectionNotice
    readonly property var editFeedback: editNotice
    readonly property var navigationFeedback: navigationNotice

    SpatialPageSlot {
        id: statusBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        path: "../ui/SpatialStatusBar.qml"
        values: ({
            document: () => page.document, mapCanvas: () => map,
            sourceRendering: () => sourceTiles.loading,
            sourceError: () => sourceTiles.statistics.error || "",
            coordinate: () => page.statusCoordinate
        })
    }

    PageSplitter {
        objectName: "layerPanelResizeHandle"
        property real startWidth: 0
        x: layerSlot.width
        y: page.ribbonHeight
        height: layerSlot.height
        visible: layerSlot.visible
        onDragStarted: {
            startWidth = layerSlot.width
            page.beginSidebarResize()
        }
        onDragged: (position, delta) => page.viewState.setOption("leftWidth",
            Math.min(page.width - page.minimumMapWidth - sidePanel.width, startWidth + delta))
    }
    PageSplitter {
        objectName: "sidePanelResizeHandle"
        property real startWidth: 0
        x: sidePanel.x
        y: page.ribbonHeight
        height: sidePanel.height
        visible: sidePanel.visible
        onDragStarted: {
            startWidth = sidePanel.width
            page.beginSidebarResize()
        }
        onDragged: (position, delta) => page.viewState.setOption("rightWidth",
            Math.min(page.width - page.minimumMapWidth - layerSlot.width, startWidth - delta))
    }
    PageSplitter {
        objectName: "attributeTableResizeHandle"
        property real startHeight: 0
        vertical: true
        x: tableSlot.x
        y: tableSlot.y - 3
        width: tableSlot.width
        visible: tableSlot.visible
        onDragStarted: startHeight = tableSlot.height
        onDragged: (position, delta) => page.viewState.setOption("tableHeight",
            Math.max(190, Math.min(480, startHeight - delta)))
    }

    MapNotice {
        objectName: "rasterMapNotice"
        z: 5
        x: mapLayers.x + 12
        y: mapLayers.y + map.height - height - 12
        width: Math.min(600, map.width - 24)
        text: ErrorTexts.describe(sourceTiles.statistics.error || "")
    }
    MapNotice {
        id: editNotice
        objectName: "spatialEditFeedback"
        z: 5
        x: mapLayers.x + 44
        y: mapLayers.y + map.height - height - 44
        width: Math.min(600, map.width - 88)
        text: page.editFeedbackText
    }

    TransientNotice {
        id: navigationNotice
        objectName: "mapNavigationNotice"
        z: 11
        x: mapLayers.x + 12
        y: mapLayers.y + 60
        width: map.width - 24
        actionText: "坐标设置"
        onActionTriggered: page.openManager("coordinates")
    }

    // The project's notices stand at the top left, one under the other and
    // below whichever of the map's own top notices are up, so that none of
    // them covers another.
    Column {
        objectName: "projectNotices"
        z: 11
        x: mapLayers.x + 12
        y: {
            let bottom = mapLayers.y
            const overlay = mapLayers.vectors.item
            for (const notice of [mapLayers.projectionNotice, mapLayers.baseMapErrorNotice,
                                  overlay ? overlay.draftHint : null]) {
                // Each lies on an item that covers the whole map.
                if (notice && notice.visible)
                    bottom = Math.max(bottom, mapLayers.y + notice.y + notice.height)
            }
            if (navigationNotice.visible)
                bottom = Math.max(bottom, navigationNotice.y + navigationNotice.height)
            return Math.max(mapLayers.y + 12, bottom + 8)
        }
        width: Math.min(360, map.width - 24)
        spacing: 8

        TransientNotice {
            objectName: "projectRenameNotice"
            width: parent.width
            expires: false
            text: projectDialog.item ? projectDialog.item.renameNotice || "" : ""
            onClosed: if (projectDialog.item) projectDialog.item.renameNotice = ""
        }
        TransientNotice {
            objectName: "projectNotice"
            width: parent.width
            text: projectDialog.item ? projectDialog.item.notice || "" : ""
        }
        // Where the key saved in the DeepSeek dialog went: the key store
        // answers after the dialog has closed (a keyring may take seconds to
        // give up).
        TransientNotice {
            objectName: "apiKeyNotice"
            width: parent.width
            text: page.assistant ? page.assistant.apiKeyNotice : ""
        }
    }

    SourceDropArea {
        objectName: "spatialSourceDropArea"
        anchors.fill: parent
        z: 1000
        enabled: page.visible
        busy: page.document.sourceJob.busy === true
        fileFormats: ({ shp: "shp", geojson: "geojson", json: "geojson", dwg: "dwg", tif: "tif", tiff: "tif",
                xls: "excel", xlsx: "excel", sql: "sql" })
        directoryFormats: ({ gdb: "gdb" })
        supportedText: "支持 SHP、GeoJSON、GDB 目录、DWG、TIF、Excel 和 SQL"
        onImportRequested: (format, path) => {
            if (sourceDialog.item)
                sourceDialog.item.openImport(format, path)
        }
    }

    SpatialPageSlot {
        id: automation
        path: "../ui/AutomationCursorOverlay.qml"
        values: ({ document: () => page.document, assistant: () => page.assistant, searchRoot: () => page })
    }
}
