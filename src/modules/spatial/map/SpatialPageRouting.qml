import QtQuick

// Where the spatial page sends the requests of its panels, dialogs and map,
// and how it answers the document's signals. Panels only report intent; the
// page and the view state carry it out. A slot that is still empty simply
// has nothing to route.
Item {
    id: routing

    required property var page

    readonly property var slots: page.slots
    readonly property var document: page.document
    readonly property var viewState: page.viewState
    readonly property var map: page.map
    readonly property var session: page.session
    readonly property var layerPanel: slots.layers.item
    readonly property var table: slots.attributeTable.item

    function call(slot, method) {
        const item = slot.item
        if (item && typeof item[method] === "function")
            return item[method].apply(item, Array.prototype.slice.call(arguments, 2))
        return undefined
    }

    function openSource(action) {
        const imports = ["postgres", "sql", "shp", "geojson", "gdb", "dwg", "tif", "excel"]
        if (imports.indexOf(action) >= 0)
            call(slots.sourceDialog, "openImport", action)
        else if (action === "progress")
            call(slots.sourceDialog, "showProgress")
        else if (action === "reproject")
            call(slots.coordinateFileDialog, "open")
    }

    function openProject(action) {
        if (action !== "info" && session && session.projectViewTimer && session.projectViewTimer.running)
            session.saveProjectView()
        call(slots.projectDialog, "openAction", action)
    }

    function styleSelection(layerId, showFailure) {
        page.openStyleSelection(layerId, showFailure)
    }

    function showAttributeTable(id) {
        if (!page.automationRunning)
            document.selectTreeNode(id)
        if (table)
            table.viewLayer(id)
        viewState.setOption("attributeTable", true)
    }

    Connections {
        target: routing.page.ribbon
        ignoreUnknownSignals: true
        function onEditRequested(action) { routing.page.editAction(action) }
        function onFullScreenRequested() {
            if (routing.page.hostWindow)
                routing.page.hostWindow.toggleFullScreen()
        }
        function onBigScreenRequested() {
            if (routing.session)
                routing.session.openBigScreen(routing.page.hostWindow)
        }
        function onResetLayoutRequested() {
            if (routing.page.hostWindow)
                routing.page.hostWindow.resetSpatialLayout()
        }
        function onManagerRequested(kind) { routing.page.openManager(kind) }
        function onZoomRequested(delta) { routing.map.zoomBy(delta) }
        function onCreateGroupRequested() { routing.call(routing.slots.layers, "openGroupDialog") }
        function onCreateLayerRequested() { routing.call(routing.slots.layers, "openLayerDialog") }
        function onSourceRequested(action) { routing.openSource(action) }
        function onAiConfigRequested() { routing.call(routing.slots.aiConfigDialog, "open") }
        function onAboutRequested() {
            const about = routing.slots.aboutLoader.activate()
            if (about)
                about.open()
        }
        function onProjectRequested(action) { routing.openProject(action) }
    }

    Connections {
        target: routing.layerPanel
        ignoreUnknownSignals: true
        function onExtentRequested(id) { routing.page.fitNode(id) }
        function onAiReferencesRequested(ids) { routing.page.addAiReferences(ids) }
        function onStyleRequested(id) { routing.page.openStyle(id) }
        function onPasteRequested(layerId, revision) { routing.page.requestPaste(layerId, revision, true) }
        function onStyleSelectionRequested(id, layerId) {
            if (routing.page.automationRunning)
                routing.page.openStyle(id)
            else
                routing.styleSelection(layerId, feedback => routing.layerPanel.showError(feedback))
        }
        function onAttributeTableRequested(id) { routing.showAttributeTable(id) }
        function onBusinessRequested(layerId, featureId) {
            if (!routing.table)
                return
            if (featureId)
                routing.table.viewBusinessRecords(layerId, featureId)
            else
                routing.table.addBusinessTables(layerId)
        }
    }

    Connections {
        target: routing.slots.sidePanel.item
        ignoreUnknownSignals: true
        function onManagerRequested(kind) { routing.page.openManager(kind) }
        function onStyleRequested(id) { routing.page.openStyle(id) }
        function onLabelsRequested(id) {
            const labels = routing.slots.labelManager.activate()
            if (labels)
                labels.openLayer(id)
        }
        function onBusinessRequested(layerId, featureId, tableId) {
            if (routing.table)
                routing.table.viewBusinessRecords(layerId, featureId, tableId)
        }
    }

    Connections {
        target: routing.table
        ignoreUnknownSignals: true
        function onCloseRequested() { routing.viewState.setOption("attributeTable", false) }
        function onAiReferencesRequested(ids) { routing.page.addAiReferences(ids) }
        function onFeatureActivationRequested(id) { routing.call(routing.slots.layers, "activateNode", id, true) }
        function onStyleSelectionRequested(layerId) {
            routing.styleSelection(layerId, feedback => routing.table.notice = feedback)
        }
        function onExtentRequested(id) { routing.call(routing.slots.layers, "activateNode", id, true) }
        function onBusinessViewChanged(state) {
            if (routing.session)
                routing.session.businessView = state
        }
    }

    Connections {
        target: routing.page.overlay
        ignoreUnknownSignals: true
        function onStyleRequested(id) { routing.page.openStyle(id) }
        function onPasteRequested(layerId, revision) { routing.page.requestPaste(layerId, revision, false) }
        function onAttributeLocationRequested(id) {
            if (routing.table && routing.table.locateFeature(id) === true)
                routing.viewState.setOption("attributeTable", true)
        }
        function onAiReferencesRequested(ids) { routing.page.addAiReferences(ids) }
    }

    Connections {
        target: routing.slots.managers.item
        ignoreUnknownSignals: true
        function onTemplateConfigureRequested(kind, templateId) { routing.page.openTemplateConfig(kind, templateId) }
    }

    Connections {
        target: routing.slots.styleSettings.item
        ignoreUnknownSignals: true
        function onManagerRequested() { routing.page.openManager("symbols") }
    }

    Connections {
        target: routing.slots.statusBar.item
        ignoreUnknownSignals: true
        function onCoordinatesRequested() { routing.call(routing.slots.managers, "openManager", "coordinates") }
        function onProjectRequested() { routing.call(routing.slots.projectDialog, "openAction", "info") }
    }

    Connections {
        target: routing.map
        function onProjectionChanged() { routing.page.projectionNotice.reopen() }
        function onNavigationStarted() {
            const big = routing.session ? routing.session.bigScreenWindow : null
            if (big && big.mapCanvas)
                big.mapCanvas.stop()
        }
        function onCameraChanged() {
            if (routing.session && !routing.page.restoringCamera)
                routing.session.mapCamera = routing.map.camera
        }
    }

    Connections {
        target: routing.session
        ignoreUnknownSignals: true
        function onMapCameraChanged() { routing.page.restoreCamera() }
    }

    Connections {
        target: routing.document
        function onProjectOpened() {
            if (routing.page.assistant)
                routing.page.assistant.clearPendingReferences()
        }
        function onSourceLoaded(layerId) {
            const extent = routing.document.sourceJob.extent
            if (extent && extent.ok === true)
                routing.map.fitExtent(extent)
            else
                routing.page.fitNode(layerId)
        }
        function onCommandCompleted(record) {
            const extent = record && record.ok === true && record.command === "spatial.external.import"
                && record.value ? record.value.extent : null
            if (extent && extent.ok === true)
                routing.map.fitExtent(extent)
        }
        function onGroupsChanged() { routing.page.reshowEditNotice() }
    }
}
