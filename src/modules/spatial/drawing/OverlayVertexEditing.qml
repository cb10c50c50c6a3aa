import QtQuick
import QtQuick.Controls
import "../../../shared"

// Reshaping a draft of the overlay: dragging, inserting and deleting its
// points and continuing it. The draft is a new drawing of a vertex tool or
// the geometry of an existing feature (for constructed features their control
// points); an existing feature is saved back with its geometry edit state so
// that a change made meanwhile is refused and the draft kept.
Item {
    id: editing

    required property var overlay

    readonly property var document: overlay.document
    readonly property var session: overlay.draftSession
    readonly property var input: overlay.input
    readonly property alias menu: vertexMenu

    function hitTest(x, y) {
        if (!overlay.editingVertices || !overlay.drawing)
            return { "vertex": -1, "edge": null, "inside": false }
        const hit = overlay.drawing.hitDraft(overlay.draftType, x, y) || {}
        return {
            "vertex": hit.vertex === undefined || hit.vertex === null ? -1 : hit.vertex,
            "edge": hit.edge ? hit.edge : null,
            "inside": hit.inside === true
        }
    }

    function updateHover(x, y) {
        const hit = hitTest(x, y)
        overlay.hoveredVertex = hit.vertex
        overlay.hoveredEdge = hit.edge
        overlay.drawing.requestPaint()
    }

    function updateHoverAtMouse() {
        updateHover(input.mouseX, input.mouseY)
    }

    function insertVertex(edge) {
        if (!edge)
            return -1
        const c = edge.coordinate
        const index = session.insert(edge.index + 1, [c.x !== undefined ? c.x : c[0], c.y !== undefined ? c.y : c[1]])
        overlay.drawing.requestPaint()
        return index
    }

    function moveVertex(index, x, y) {
        const c = overlay.drawingCoordinate(x, y)
        session.moveCoordinate(index, Qt.point(c[0], c[1]))
        overlay.drawing.requestPaint()
    }

    function canDeletePoint() {
        return session.count > overlay.minimumVertices
    }

    function deleteMenuVertex() {
        if (overlay.menuVertex >= 0 && canDeletePoint())
            session.remove(overlay.menuVertex)
        updateHoverAtMouse()
    }

    function continueFeature() {
        session.continueFrom(overlay.draftType, overlay.menuVertex)
        overlay.editingVertices = false
        if (overlay.existingVertexEdit)
            overlay.extendingFeature = true
        else
            overlay.vertexEditTarget = null
        overlay.updatePointer(input.mouseX, input.mouseY)
        overlay.hoveredVertex = -1
        overlay.hoveredEdge = null
        input.forceActiveFocus()
        overlay.drawing.requestPaint()
    }

    function beginVertexEdit() {
        if (!overlay.vertexTool || session.count < overlay.minimumVertices)
            return
        if (!overlay.vertexEditTarget)
            overlay.vertexEditTarget = { "layerId": overlay.layerId, "tool": overlay.tool }
        overlay.extendingFeature = false
        overlay.editingVertices = true
        overlay.pointerCoordinate = null
        overlay.vertexMode = "move"
        updateHoverAtMouse()
        overlay.drawing.requestPaint()
    }

    function sourceRowOf(id) {
        const at = id.lastIndexOf("/source/")
        return at >= 0 ? id.slice(at + "/source/".length) : id
    }

    function editSelectedFeature() {
        if (!document || document.selectedFeatureCount !== 1)
            return
        const feature = document.featureDetails(document.selectedFeatureIds[0])
        if (!feature)
            return
        const summary = document.activeLayerSummary
        if (!feature.coordinates && summary && summary.fileSource === true) {
            // The geometry of a file-source feature is read first; the answer
            // selects it again and comes back here.
            overlay.sourcePickAction = "edit"
            overlay.sourcePickToggle = false
            const request = document.requestSourceFeature(feature.layerId, sourceRowOf(feature.id))
            overlay.sourcePickRequest = request
            if (request.length === 0) {
                const refusal = typeof document.sourcePickRefusal === "function" ? document.sourcePickRefusal() : ""
                overlay.editFeedback = "选择未完成：" + (refusal.length > 0 ? refusal : "source_feature_unavailable")
            }
            return
        }
        overlay.cancelDraft()
        overlay.vertexEditTarget = {
            "layerId": feature.layerId,
            "tool": feature.drawingTool ? feature.drawingTool : (feature.geometryType || ""),
            "featureId": feature.id,
            "text": feature.text || "",
            "editState": feature.geometryEditState
        }
        const controls = feature.controlPoints
        session.coordinates = controls && controls.length > 0 ? controls : (feature.coordinates || [])
        session.curveOptions = feature.curveOptions ? feature.curveOptions : ({})
        overlay.editingVertices = true
        if (overlay.mapCanvas)
            overlay.mapCanvas.stop()
        input.forceActiveFocus()
        updateHoverAtMouse()
    }

    // A left press during vertex editing; true when the press ends here.
    function press(x, y) {
        const hit = hitTest(x, y)
        input.outsideNewDraft = !overlay.existingVertexEdit && hit.vertex < 0 && !hit.edge && !hit.inside
        if (overlay.vertexMode === "delete") {
            if (hit.vertex >= 0 && canDeletePoint())
                session.remove(hit.vertex)
            endPressHere(x, y)
            return true
        }
        if (overlay.vertexMode === "add" && hit.vertex < 0) {
            if (hit.edge && overlay.vertexTool)
                insertVertex(hit.edge)
            endPressHere(x, y)
            return true
        }
        // Pressing on an edge in the mode "move" inserts a point there and
        // drags it at once; area shapes neither gain nor lose points.
        let held = hit.vertex
        if (held < 0 && hit.edge && overlay.vertexTool)
            held = insertVertex(hit.edge)
        input.draggedVertex = held
        input.vertexPressPosition = Qt.point(x, y)
        input.vertexDragging = false
        if (hit.inside)
            input.suppressClick = true
        updateHover(x, y)
        if (held >= 0) {
            input.leftGesture = "vertex"
            return true
        }
        return false
    }

    function endPressHere(x, y) {
        input.leftGesture = ""
        input.suppressClick = true
        updateHover(x, y)
    }

    function openMenu(x, y) {
        const hit = hitTest(x, y)
        overlay.menuVertex = hit.vertex
        overlay.menuEdge = hit.edge
        vertexMenu.parent = overlay
        vertexMenu.popup(x, y)
    }

    function closeMenu() {
        vertexMenu.close()
    }

    WheelMenu {
        id: vertexMenu
        objectName: "vertexEditMenu"

        onClosed: {
            editing.input.forceActiveFocus()
            editing.updateHoverAtMouse()
        }

        MenuItem {
            objectName: "vertexFinishAction"
            text: editing.overlay.constructedLine ? "完成控制点编辑" : "退出顶点编辑"
            onTriggered: editing.overlay.finishDraft()
        }
        MenuSeparator {}
        MenuItem {
            objectName: "vertexDeleteAction"
            text: "删除点"
            enabled: editing.overlay.menuVertex >= 0 && editing.overlay.draftCount > editing.overlay.minimumVertices
            onTriggered: editing.deleteMenuVertex()
        }
        MenuItem {
            objectName: "vertexAddAction"
            text: "添加点"
            // Area shapes keep their number of control points.
            enabled: !!editing.overlay.menuEdge && editing.overlay.vertexTool
            onTriggered: {
                editing.insertVertex(editing.overlay.menuEdge)
                editing.updateHoverAtMouse()
            }
        }
        MenuItem {
            objectName: "vertexContinueAction"
            text: "延续要素"
            enabled: editing.overlay.vertexTool
            onTriggered: editing.continueFeature()
        }
        MenuSeparator {}
        MenuItem {
            text: "样式"
            enabled: false
        }
    }
}
