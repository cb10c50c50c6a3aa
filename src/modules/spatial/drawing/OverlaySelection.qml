import QtQuick

// The overlay's ways of selecting from the map: a pick by a click (features
// the scene draws are found at once, features of source layers by an
// asynchronous source pick), a box or lasso ring, and the map's context menu.
// At most one source pick is pending; a late answer to a dropped one is
// ignored.
Item {
    id: tools

    required property var overlay

    readonly property var document: overlay.document
    readonly property var scene: overlay.drawing
    readonly property alias menu: menuLoader.item
    readonly property url menuSource: Qt.resolvedUrl("../layers/SpatialFeatureMenu.qml")
    // The map's context menu comes with the layers panel; until that is part
    // of the module there is nothing to open.
    readonly property bool menuAvailable: Qt.createComponent(menuSource, Component.PreferSynchronous).status
        === Component.Ready

    function featureAt(x, y) {
        return scene ? scene.featureAt(x, y) : ""
    }

    // An empty request id means either that no source layer can be asked or
    // that the document refused the pick (too many reads in flight, no source
    // state). Only the first may clear the selection; a refusal keeps it and
    // says why.
    function refusalOfEmptyPick() {
        return document && typeof document.sourcePickRefusal === "function" ? document.sourcePickRefusal() : ""
    }

    function selectAt(x, y, edit, toggle) {
        const id = featureAt(x, y)
        overlay.sourcePickRequest = ""
        if (id.length > 0) {
            applyPickedSelection(id, toggle, edit)
            return
        }
        overlay.sourcePickAction = edit ? "edit" : "select"
        overlay.sourcePickToggle = toggle
        const request = scene ? scene.requestSourceAt(x, y) : ""
        overlay.sourcePickRequest = request
        if (request.length > 0)
            return
        const refusal = refusalOfEmptyPick()
        if (refusal.length > 0)
            overlay.editFeedback = "选择未完成：" + refusal
        else
            applyPickedSelection("", toggle, false)
    }

    function applyPickedSelection(id, toggle, edit) {
        const result = document.executeCommand("spatial.selection.set", {
            "ids": id.length > 0 ? [id] : [],
            "toggle": toggle
        })
        if (!result.ok) {
            overlay.editFeedback = "选择未完成：" + overlay.commandError(result)
            return false
        }
        if (id.length > 0 && edit && !toggle)
            overlay.editSelectedFeature()
        return true
    }

    function sourceFeatureAnswered(requestId, id, error) {
        if (requestId.length === 0 || requestId !== overlay.sourcePickRequest)
            return
        const action = overlay.sourcePickAction
        const toggle = overlay.sourcePickToggle
        overlay.sourcePickRequest = ""
        if (error && error.length > 0) {
            overlay.editFeedback = error
            return
        }
        if (action === "menu") {
            const at = overlay.sourceMenuPoint
            if (id && id.length > 0)
                openTarget(id, at.x, at.y)
            else if (selectionMenuAllowed())
                openSelection(at.x, at.y)
            return
        }
        if ((!id || id.length === 0) && toggle)
            return
        applyPickedSelection(id || "", toggle, action === "edit")
    }

    function selectRegion(ring, toggle) {
        overlay.sourcePickRequest = ""
        if (scene)
            scene.selectRegion(ring, toggle)
    }

    function boxRing() {
        if (!overlay.boxStart || !overlay.boxEnd)
            return []
        const a = overlay.pixel(overlay.boxStart)
        const b = overlay.pixel(overlay.boxEnd)
        return [[a.x, a.y], [b.x, a.y], [b.x, b.y], [a.x, b.y]]
    }

    function finishLasso() {
        const points = overlay.draftSession.coordinates
        if (points.length < 3)
            return
        const ring = []
        for (let i = 0; i < points.length; ++i) {
            const p = overlay.pixel(points[i])
            ring.push([p.x, p.y])
        }
        const toggle = overlay.lassoToggle
        selectRegion(ring, toggle)
        overlay.cancelDraft()
    }

    function selectionMenuAllowed() {
        return overlay.selectionTool || (document && (document.selectedFeatureCount > 0 || document.canPasteFeatures))
    }

    function openTarget(id, x, y) {
        if (menu)
            menu.openTarget(id, overlay, x, y)
    }

    function openSelection(x, y) {
        if (menu)
            menu.openSelection(overlay, x, y)
    }

    function closeMenu() {
        if (menu && typeof menu.close === "function")
            menu.close()
    }

    function openSelectionMenu(x, y) {
        overlay.sourcePickRequest = ""
        const id = featureAt(x, y)
        if (id.length > 0) {
            openTarget(id, x, y)
            return
        }
        overlay.sourcePickAction = "menu"
        overlay.sourceMenuPoint = Qt.point(x, y)
        const request = scene ? scene.requestSourceAt(x, y) : ""
        overlay.sourcePickRequest = request
        if (request.length === 0 && selectionMenuAllowed())
            openSelection(x, y)
    }

    function selectionCleared() {
        overlay.sourcePickRequest = ""
        if (document && document.regionSelectionJob && document.regionSelectionJob.busy === true)
            document.executeCommand("spatial.selection.region.cancel", {})
        overlay.cancelDraft()
        overlay.input.forceActiveFocus()
    }

    Loader {
        id: menuLoader
        onLoaded: {
            item.document = Qt.binding(() => tools.document)
            item.allowClearSelection = Qt.binding(() => tools.overlay.selectionTool)
        }
    }

    Component.onCompleted: {
        if (menuAvailable)
            menuLoader.setSource(menuSource, {
                "objectName": "selectionContextMenu",
                "document": document,
                "mapMenu": true,
                "allowClearSelection": overlay.selectionTool
            })
    }

    Connections {
        target: menuLoader.item
        ignoreUnknownSignals: true
        function onPasteRequested(layerId, revision) { tools.overlay.pasteRequested(layerId, revision) }
        function onStyleRequested(id) { tools.overlay.styleRequested(id) }
        function onAttributeLocationRequested(id) { tools.overlay.attributeLocationRequested(id) }
        function onAiReferencesRequested(ids) { tools.overlay.aiReferencesRequested(ids) }
        function onSelectionCleared() { tools.selectionCleared() }
    }
}
