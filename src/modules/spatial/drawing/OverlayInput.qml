import QtQuick

// The drawing overlay's one pointer and key input. Every left press is first
// undecided: it becomes a pan (6 pixels of movement or 350 ms held), a move of
// the selected features, a selection box or a vertex drag, or ends as a click
// that the active tool turns into a point, a feature, a pick or a menu.
// Pans never carry inertia. The UI automation clicks this item by its name.
MouseArea {
    id: input

    required property var overlay

    property bool middlePanning: false
    property bool leftPanning: false
    property string leftGesture: ""
    property bool suppressClick: false
    property int draggedVertex: -1
    property point vertexPressPosition: Qt.point(0, 0)
    property bool vertexDragging: false
    property point pressPosition: Qt.point(0, 0)
    property bool selectionToggle: false
    property bool outsideNewDraft: false
    // A commit that a pan start runs for a press outside a new draft is tried
    // once per press; a failure leaves the press pending without further
    // attempts while the mouse keeps moving.
    property bool pressCommitTried: false
    readonly property int holdInterval: 350

    readonly property var document: overlay.document
    readonly property var mapCanvas: overlay.mapCanvas
    readonly property var scene: overlay.drawing
    readonly property string tool: overlay.tool

    readonly property string cursorKind: {
        if (middlePanning || leftPanning || leftGesture === "selection")
            return "drag"
        if (draggedVertex >= 0 && vertexDragging)
            return "move"
        if (overlay.editingVertices) {
            const overVertex = overlay.hoveredVertex >= 0
            if (overVertex && overlay.vertexMode !== "delete")
                return "move"
            if (overVertex && overlay.draftCount > overlay.minimumVertices)
                return "delete"
            if (!overVertex && overlay.hoveredEdge && overlay.vertexMode !== "delete")
                return "add"
            return "cross"
        }
        return tool === "pan" ? "pan" : tool === "curve" ? "pen" : "cross"
    }

    objectName: "vectorDrawInput"
    acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
    enabled: {
        if (overlay.editingVertices || overlay.extendingFeature)
            return true
        if (!document)
            return false
        if (document.selectedFeatureCount > 0)
            return true
        // canUseTool follows the selected node, which every node change may move.
        const follow = document.activeLayerSummary
        return tool !== "pan" && document.canUseTool(tool)
    }
    hoverEnabled: enabled

    function distance(a, x, y) {
        return Math.hypot(x - a.x, y - a.y)
    }

    function leftHeld() {
        return (pressedButtons & Qt.LeftButton) !== 0
    }

    function refreshCursor() {
        if (mapCanvas)
            mapCanvas.applyMapCursor(input, cursorKind)
    }

    function cancelGesture() {
        holdTimer.stop()
        if ((middlePanning || leftPanning) && mapCanvas)
            mapCanvas.endPan(false)
        middlePanning = false
        leftPanning = false
        leftGesture = ""
        draggedVertex = -1
        outsideNewDraft = false
        if (scene)
            scene.cancelSelectionMove()
    }

    function finishMiddlePan() {
        if (!middlePanning)
            return
        if (mapCanvas)
            mapCanvas.endPan(false)
        middlePanning = false
    }

    function startLeftPan() {
        if (middlePanning || !leftHeld() || leftGesture !== "pending")
            return
        holdTimer.stop()
        if (outsideNewDraft) {
            if (!pressCommitTried) {
                pressCommitTried = true
                overlay.finishDraft()
            }
            if (overlay.editingVertices) {
                suppressClick = true
                return
            }
        }
        leftPanning = true
        leftGesture = "pan"
        suppressClick = true
        mapCanvas.beginPan(pressPosition)
        mapCanvas.movePan(Qt.point(mouseX, mouseY))
    }

    onCursorKindChanged: refreshCursor()
    onEnabledChanged: {
        if (!enabled)
            cancelGesture()
        refreshCursor()
    }
    Component.onCompleted: refreshCursor()

    Timer {
        id: holdTimer
        objectName: "holdTimer"
        interval: input.holdInterval
        repeat: false
        onTriggered: input.startLeftPan()
    }

    onPressed: mouse => {
        const x = mouse.x
        const y = mouse.y
        if (mouse.button === Qt.MiddleButton) {
            if (leftGesture === "selection")
                scene.cancelSelectionMove()
            holdTimer.stop()
            suppressClick = true
            draggedVertex = -1
            leftGesture = ""
            leftPanning = false
            overlay.boxStart = null
            overlay.boxEnd = null
            middlePanning = true
            forceActiveFocus()
            mapCanvas.beginPan(Qt.point(x, y))
            return
        }
        suppressClick = middlePanning
        if (middlePanning)
            return
        mapCanvas.stop()
        forceActiveFocus()
        if (mouse.button !== Qt.LeftButton)
            return
        pressPosition = Qt.point(x, y)
        selectionToggle = (mouse.modifiers & Qt.ControlModifier) !== 0
        outsideNewDraft = false
        pressCommitTried = false
        leftGesture = "pending"
        if (document.translationJob && document.translationJob.busy === true) {
            leftGesture = ""
            suppressClick = true
            return
        }
        if (!selectionToggle && (overlay.selectionTool || tool === "pan") && !overlay.vertexEditTarget
                && overlay.draftCount === 0 && scene.selectionAt(x, y)) {
            leftGesture = "selection"
            suppressClick = true
            if (!scene.beginSelectionMove())
                leftGesture = ""
            return
        }
        if (tool === "box-select" && !overlay.vertexEditTarget) {
            leftGesture = "box"
            suppressClick = true
            const c = overlay.coordinate(x, y)
            overlay.boxStart = c
            overlay.boxEnd = c
            scene.requestPaint()
            return
        }
        if (overlay.editingVertices && overlay.vertexEditingPress(x, y))
            return
        holdTimer.restart()
    }

    onPositionChanged: mouse => {
        const x = mouse.x
        const y = mouse.y
        const left = (mouse.buttons & Qt.LeftButton) !== 0
        if (leftGesture === "selection") {
            if (left) {
                const dx = x - pressPosition.x
                const dy = y - pressPosition.y
                if (Math.hypot(dx, dy) >= 3 || scene.selectionMoveCount > 0)
                    overlay.previewSelectionMove(dx, dy)
            }
            return
        }
        if (middlePanning || leftPanning) {
            mapCanvas.movePan(Qt.point(x, y))
            overlay.pointerCoordinate = overlay.coordinate(x, y)
            overlay.updateHover(x, y)
            return
        }
        if (left && leftGesture === "pending" && distance(pressPosition, x, y) >= 6) {
            startLeftPan()
            return
        }
        overlay.updatePointer(x, y)
        if (leftGesture === "box" && left)
            overlay.boxEnd = overlay.pointerCoordinate
        if (draggedVertex >= 0 && !middlePanning && left) {
            if (!vertexDragging && distance(vertexPressPosition, x, y) >= 3)
                vertexDragging = true
            if (vertexDragging)
                overlay.moveVertex(draggedVertex, x, y)
        }
        overlay.updateHover(x, y)
        if (tool === "curve" && !overlay.vertexEditTarget && overlay.draftCount > 0 && containsMouse
                && mouse.buttons === Qt.NoButton)
            overlay.appendVertex(x, y, 3)
        scene.requestPaint()
    }

    onReleased: mouse => {
        const x = mouse.x
        const y = mouse.y
        if (mouse.button === Qt.MiddleButton) {
            finishMiddlePan()
            return
        }
        if (mouse.button !== Qt.LeftButton)
            return
        holdTimer.stop()
        const gesture = leftGesture
        leftGesture = ""
        if (gesture === "selection") {
            if (scene.selectionMoveCount > 0) {
                overlay.previewSelectionMove(x - pressPosition.x, y - pressPosition.y)
                scene.finishSelectionMove()
            } else {
                scene.cancelSelectionMove()
            }
            return
        }
        if (leftPanning) {
            mapCanvas.movePan(Qt.point(x, y))
            mapCanvas.endPan(false)
            leftPanning = false
            overlay.updateHover(x, y)
            return
        }
        if (gesture === "box") {
            overlay.boxEnd = overlay.coordinate(x, y)
            if (distance(pressPosition, x, y) >= 6)
                overlay.selectRegion(overlay.boxRing(), selectionToggle)
            overlay.boxStart = null
            overlay.boxEnd = null
            scene.requestPaint()
            return
        }
        if (draggedVertex >= 0) {
            if (!middlePanning && vertexDragging)
                overlay.moveVertex(draggedVertex, x, y)
            draggedVertex = -1
            vertexDragging = false
            overlay.updateHover(x, y)
        }
    }

    onClicked: mouse => {
        if (mouse.button === Qt.MiddleButton || middlePanning || suppressClick)
            return
        const x = mouse.x
        const y = mouse.y
        if (mouse.button === Qt.RightButton) {
            if (overlay.editingVertices) {
                overlay.openVertexMenu(x, y)
            } else if (overlay.draftCount > 0 && (overlay.vertexTool || overlay.areaTool || tool === "lasso")) {
                overlay.undoVertex()
                overlay.editFeedback = ""
            } else {
                overlay.openSelectionMenu(x, y)
            }
            return
        }
        if (overlay.editingVertices) {
            const outside = outsideNewDraft
            overlay.finishDraft()
            if (!outside || overlay.editingVertices)
                return
        }
        const precise = (mouse.modifiers & Qt.ShiftModifier) !== 0
        const p = overlay.drawingCoordinate(x, y, precise)
        if (overlay.extendingFeature) {
            overlay.appendVertex(x, y)
        } else if (tool === "select") {
            overlay.selectAt(x, y, false, selectionToggle)
        } else if (overlay.pointTool) {
            overlay.createSingleFeature(overlay.layerId, tool, p, "")
        } else if (tool === "text") {
            overlay.textCoordinate = p
            overlay.textLayerId = overlay.layerId
            overlay.textDialog.openEmpty()
        } else if (overlay.areaTool) {
            const controls = overlay.areaControlCount
            if (overlay.draftCount >= controls)
                overlay.draftSession.moveCoordinate(controls - 1, Qt.point(p[0], p[1]))
            else
                overlay.draftSession.appendCoordinate(mapCanvas, Qt.point(p[0], p[1]), 0)
            scene.requestPaint()
            if (overlay.draftCount === controls)
                overlay.finishDraft()
        } else if (tool === "curve") {
            const ending = overlay.draftCount > 0
            overlay.appendVertex(x, y, 0.001)
            if (ending) {
                overlay.finishDraft()
                overlay.cancelDraft()
            }
        } else if (overlay.vertexTool || tool === "lasso") {
            if (tool === "lasso" && overlay.draftCount === 0)
                overlay.lassoToggle = selectionToggle
            overlay.appendVertex(x, y, precise ? 0 : 2, precise)
        }
    }

    onDoubleClicked: mouse => {
        if (mouse.button !== Qt.LeftButton || middlePanning || leftPanning)
            return
        holdTimer.stop()
        const ctrl = (mouse.modifiers & Qt.ControlModifier) !== 0
        if ((overlay.selectionTool || tool === "pan") && tool !== "lasso" && !overlay.vertexEditTarget
                && overlay.draftCount === 0) {
            if (ctrl && tool === "select")
                return
            overlay.selectAt(mouse.x, mouse.y, !ctrl, ctrl)
        } else if (tool === "lasso" && !overlay.vertexEditTarget) {
            overlay.finishLasso()
        } else if (overlay.vertexTool && !overlay.editingVertices) {
            overlay.beginVertexEdit()
        }
    }

    onExited: {
        overlay.snapper.clear()
        overlay.pointerCoordinate = null
        overlay.hoveredVertex = -1
        overlay.hoveredEdge = null
        scene.requestPaint()
    }

    onCanceled: {
        finishMiddlePan()
        overlay.cancelDraft()
    }

    // The wheel zooms the map unless a drag is under way.
    onWheel: wheel => {
        wheel.accepted = middlePanning || leftPanning || leftGesture === "box" || leftGesture === "vertex"
            || leftGesture === "selection"
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_F2) {
            if (!overlay.editingVertices && overlay.draftCount === 0) {
                overlay.editSelectedFeature()
                event.accepted = true
            }
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            overlay.finishDraft()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            if (document && document.translationJob && document.translationJob.busy === true)
                document.executeCommand("spatial.feature.translate.cancel", {})
            if (document && document.regionSelectionJob && document.regionSelectionJob.busy === true)
                document.executeCommand("spatial.selection.region.cancel", {})
            overlay.cancelDraft()
            if (document)
                document.chooseTool("pan")
            event.accepted = true
        }
    }
}
