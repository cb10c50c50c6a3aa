pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../shared"
import "../../../shared/ErrorTexts.js" as ErrorTexts

// Lies over the map canvas and turns mouse and key input into drawings,
// geometry edits and selections of the spatial document. It owns the draft
// (a drawing session), the snapper and the vector scene that paints the
// selection, the edited features and the draft. The pointer gestures live in
// OverlayInput, the selection tools in OverlaySelection and vertex editing in
// OverlayVertexEditing; their functions stay callable on the overlay.
Item {
    id: overlay

    required property var mapCanvas
    required property var document

    signal styleRequested(string id)
    signal attributeLocationRequested(string id)
    signal pasteRequested(string layerId, double revision)
    signal aiReferencesRequested(var ids)

    // -- state --
    property alias draft: draftSession.coordinates
    property var pointerCoordinate: null
    property var textCoordinate: null
    property string textLayerId: ""
    property bool editingVertices: false
    property var vertexEditTarget: null
    property bool extendingFeature: false
    property string vertexMode: "move"
    property string editFeedback: ""
    property string sourcePickRequest: ""
    property string sourcePickAction: "select"
    property bool sourcePickToggle: false
    property bool lassoToggle: false
    property point sourceMenuPoint: Qt.point(0, 0)
    property int hoveredVertex: -1
    property var hoveredEdge: null
    property int menuVertex: -1
    property var menuEdge: null
    property var boxStart: null
    property var boxEnd: null
    property int polygonSides: 6
    property bool sectorClockwise: true

    // -- derived --
    readonly property string tool: document ? document.activeTool : "pan"
    readonly property string layerId: document && document.activeLayerSummary
        ? (document.activeLayerSummary.id || "") : ""
    readonly property int draftCount: draftSession.count
    readonly property bool existingVertexEdit: !!vertexEditTarget && !!vertexEditTarget.featureId
    readonly property int selectionMoveCount: drawing.selectionMoveCount
    readonly property string draftType: vertexEditTarget ? (vertexEditTarget.tool || "") : tool
    readonly property bool selectionTool: tool === "select" || tool === "box-select" || tool === "lasso"
    readonly property bool pointTool: ["point", "pin-blue", "pin-red", "droplet-blue", "droplet-red"].indexOf(tool) >= 0
    readonly property bool constructedLine: ["corner-line", "bezier", "nurbs"].indexOf(draftType) >= 0
    readonly property bool areaTool: ["square", "rectangle", "rectangle-3point", "regular-polygon", "circle",
        "ellipse", "sector"].indexOf(draftType) >= 0
    readonly property int areaControlCount: draftType === "rectangle-3point" || draftType === "sector" ? 3 : 2
    readonly property var shapeOptions: draftType === "regular-polygon" ? { "sides": polygonSides }
        : draftType === "sector" ? { "clockwise": sectorClockwise } : ({})
    readonly property string areaHint: aids.areaHintFor(draftType, draftCount)
    readonly property bool vertexTool: constructedLine || draftType === "line" || draftType === "polygon"
        || (!!vertexEditTarget && draftType === "curve")
    readonly property int minimumVertices: areaTool ? areaControlCount
        : draftType === "polygon" ? 3
        : (constructedLine || draftType === "line" || draftType === "curve") ? 2 : 1
    readonly property bool snappingAllowed: visible && !input.middlePanning && !input.leftPanning
        && input.leftGesture !== "selection" && input.leftGesture !== "box"
        && (editingVertices ? input.draggedVertex >= 0 && input.vertexDragging
            : extendingFeature || areaTool || pointTool
              || ["line", "polygon", "curve", "corner-line", "bezier", "nurbs"].indexOf(tool) >= 0)
    readonly property var snapResult: snapper.result
    readonly property string mapCursorKind: mapCanvas && mapCanvas.dragging ? "drag" : input.cursorKind

    readonly property var previewMap: ({
        "pointer": pointerCoordinate,
        "tool": tool,
        "shapeOptions": shapeOptions,
        "draftType": draftType,
        "editTarget": vertexEditTarget,
        "editing": editingVertices,
        "extending": extendingFeature,
        "hoveredVertex": hoveredVertex,
        "boxStart": boxStart,
        "boxEnd": boxEnd
    })

    readonly property alias draftSession: draftSession
    readonly property alias snapper: snapper
    readonly property alias drawing: drawing
    readonly property alias input: input
    readonly property alias panContextInput: panContextInput
    readonly property alias editToolbar: editToolbar
    readonly property alias draftHint: draftHint
    readonly property alias textDialog: aids.textDialog
    readonly property alias selectionMenu: selectionTools.menu
    readonly property alias vertexMenu: vertexEditing.menu

    readonly property string conflictMessage: "此要素的几何已被修改或删除，当前草稿已保留。请核对后重新编辑。"
    readonly property var areaErrorMessages: ({
        "degenerate_area": "形状尺寸过小或控制点重合，请调整最后一点。",
        "invalid_area_control_count": "请先完成形状所需的控制点。",
        "invalid_polygon_sides": "边数应为 3–128 的整数。",
        "invalid_area_coordinate": "控制点超出可绘制范围。",
        "area_crosses_dateline": "暂不支持跨越日期变更线的形状。",
        "area_outside_mercator": "形状超出可绘制范围，请缩小尺寸。"
    })

    // -- coordinates --
    function coordinate(x, y) {
        if (!mapCanvas)
            return [NaN, NaN]
        const c = mapCanvas.coordinateAt(Qt.point(x, y))
        return [c.x, c.y]
    }

    function pixel(c) {
        if (!mapCanvas || !c)
            return Qt.point(NaN, NaN)
        const lon = c.x !== undefined ? c.x : c[0]
        const lat = c.y !== undefined ? c.y : c[1]
        return mapCanvas.positionForCoordinate(Qt.point(lon, lat))
    }

    property bool querySnapper: false
    function drawingCoordinate(x, y, precise) {
        if (precise === true || !snappingAllowed)
            return coordinate(x, y)
        querySnapper = true
        snapper.updateAt(x, y)
        querySnapper = false
        const c = snapper.result ? snapper.result.coordinate : null
        return c && c.length === 2 ? [c[0], c[1]] : coordinate(x, y)
    }

    function updatePointer(x, y) {
        pointerCoordinate = drawingCoordinate(x, y)
    }

    function appendVertex(x, y, minimumDistance, precise) {
        const c = drawingCoordinate(x, y, precise === true)
        draftSession.appendCoordinate(mapCanvas, Qt.point(c[0], c[1]),
                                      minimumDistance === undefined ? 2 : minimumDistance)
        drawing.requestPaint()
    }

    function undoVertex() {
        if (draftSession.count > 0)
            draftSession.remove(draftSession.count - 1)
        drawing.requestPaint()
    }

    // -- committing --
    function commandError(result) {
        return result && result.error ? String(result.error) : "unknown_error"
    }

    // Point and text features are created in one step; their failure is shown
    // like every other commit's.
    function createSingleFeature(layer, featureTool, c, text) {
        const result = document.executeCommand("spatial.feature.create", {
            "layerId": layer, "tool": featureTool, "coordinates": [c], "text": text
        })
        if (!result.ok)
            editFeedback = "保存失败：" + commandError(result)
        return result.ok === true
    }

    function finishDraft() {
        draftHint.reopen()
        editToolbar.reopenFeedback()
        if (!document)
            return false
        const target = vertexEditTarget
        if (target) {
            let result
            if (target.featureId) {
                const update = {
                    "id": target.featureId,
                    "coordinates": draftSession.coordinates,
                    "expectedState": target.editState
                }
                if (constructedLine)
                    update.curveOptions = draftSession.curveOptions
                result = document.executeCommand(constructedLine ? "spatial.feature.updateCurve"
                                                                 : "spatial.feature.updateGeometry", update)
                if (!result.ok)
                    editFeedback = result.error === "geometry_conflict" ? conflictMessage
                                                                        : "保存失败：" + commandError(result)
            } else {
                const created = {
                    "layerId": target.layerId || "",
                    "tool": target.tool || "",
                    "coordinates": draftSession.coordinates
                }
                if (constructedLine)
                    created.curveOptions = draftSession.curveOptions
                result = document.executeCommand("spatial.feature.create", created)
                if (!result.ok)
                    editFeedback = "保存失败：" + commandError(result)
            }
            if (result.ok)
                cancelDraft()
            return result.ok === true
        }
        if (tool === "lasso") {
            finishLasso()
            return true
        }
        if (draftSession.count === 0)
            return true
        const args = { "layerId": layerId, "tool": tool, "coordinates": draftSession.coordinates }
        if (constructedLine)
            args.curveOptions = draftSession.curveOptions
        if (areaTool)
            args.shapeOptions = shapeOptions
        const result = document.executeCommand("spatial.feature.create", args)
        if (result.ok) {
            cancelDraft()
            return true
        }
        const code = commandError(result)
        editFeedback = areaTool && areaErrorMessages[code] ? areaErrorMessages[code] : "保存失败：" + code
        return false
    }

    function cancelDraft() {
        sourcePickRequest = ""
        lassoToggle = false
        snapper.clear()
        input.cancelGesture()
        vertexEditing.closeMenu()
        selectionTools.closeMenu()
        editingVertices = false
        extendingFeature = false
        // Maps and coordinates are only written when set: every write of a
        // var property notifies, and the bindings that read them would be
        // asked again while they are being evaluated.
        if (vertexEditTarget !== null)
            vertexEditTarget = null
        draftSession.clear()
        draftSession.curveOptions = ({})
        if (pointerCoordinate !== null)
            pointerCoordinate = null
        if (boxStart !== null)
            boxStart = null
        if (boxEnd !== null)
            boxEnd = null
        drawing.cancelSelectionMove()
        vertexMode = "move"
        editFeedback = ""
        hoveredVertex = -1
        menuVertex = -1
        if (hoveredEdge !== null)
            hoveredEdge = null
        if (menuEdge !== null)
            menuEdge = null
        input.draggedVertex = -1
        drawing.requestPaint()
    }

    // -- selection tools (OverlaySelection) --
    function featureAt(x, y) { return selectionTools.featureAt(x, y) }
    function selectAt(x, y, edit, toggle) { selectionTools.selectAt(x, y, edit === true, toggle === true) }
    function applyPickedSelection(id, toggle, edit) { return selectionTools.applyPickedSelection(id, toggle === true, edit === true) }
    function selectRegion(ring, toggle) { selectionTools.selectRegion(ring, toggle === true) }
    function boxRing() { return selectionTools.boxRing() }
    function finishLasso() { selectionTools.finishLasso() }
    function previewSelectionMove(dx, dy) { drawing.previewSelectionMove(dx, dy) }
    function openSelectionMenu(x, y) { selectionTools.openSelectionMenu(x, y) }

    // -- vertex editing (OverlayVertexEditing) --
    function beginVertexEdit() { vertexEditing.beginVertexEdit() }
    function editSelectedFeature() { vertexEditing.editSelectedFeature() }
    function hitTest(x, y) { return vertexEditing.hitTest(x, y) }
    function updateHover(x, y) { vertexEditing.updateHover(x, y) }
    function insertVertex(edge) { return vertexEditing.insertVertex(edge) }
    function moveVertex(index, x, y) { vertexEditing.moveVertex(index, x, y) }
    function deleteMenuVertex() { vertexEditing.deleteMenuVertex() }
    function continueFeature() { vertexEditing.continueFeature() }
    function vertexEditingPress(x, y) { return vertexEditing.press(x, y) }
    function openVertexMenu(x, y) { vertexEditing.openMenu(x, y) }

    clip: true

    // -- reactions --
    onToolChanged: {
        if (editingVertices || extendingFeature)
            finishDraft()
        else
            cancelDraft()
        if (mapCanvas)
            mapCanvas.stop()
    }
    onLayerIdChanged: cancelDraft()
    onDocumentChanged: cancelDraft()
    onVisibleChanged: if (!visible) cancelDraft()
    onSnappingAllowedChanged: if (!snappingAllowed) snapper.clear()
    onMapCursorKindChanged: applyCursor()
    Component.onCompleted: applyCursor()

    function applyCursor() {
        if (mapCanvas)
            mapCanvas.applyMapCursor(overlay, mapCursorKind)
    }

    Connections {
        target: overlay.mapCanvas
        ignoreUnknownSignals: true
        function onCameraChanged() {
            if (overlay.editingVertices)
                overlay.updateHover(input.mouseX, input.mouseY)
        }
        function onProjectionChanged() { overlay.cancelDraft() }
        function onWidthChanged() { drawing.requestPaint() }
        function onHeightChanged() { drawing.requestPaint() }
    }

    Connections {
        target: overlay.document
        ignoreUnknownSignals: true
        function onRegionSelectionJobChanged() {
            const job = overlay.document.regionSelectionJob || {}
            if (job.busy)
                overlay.editFeedback = ""
            else if (job.error && job.error !== "canceled")
                overlay.editFeedback = job.message || job.error
        }
        function onTranslationJobChanged() {
            const job = overlay.document.translationJob || {}
            if (job.busy)
                overlay.editFeedback = ""
            else if (job.error)
                overlay.editFeedback = job.message || job.error
        }
        function onGroupsChanged() { drawing.requestPaint() }
        function onSelectedFeatureIdsChanged() { drawing.requestPaint() }
        function onSourceFeatureReady(requestId, id, error) {
            selectionTools.sourceFeatureAnswered(requestId, id, error)
        }
    }

    // -- owned objects --
    DrawingSession {
        id: draftSession
    }

    DrawingSnapper {
        id: snapper
        objectName: "drawingSnapper"
        document: overlay.document
        mapCanvas: overlay.mapCanvas
        excludedFeatureId: overlay.existingVertexEdit ? overlay.vertexEditTarget.featureId : ""
        // A late result (candidates of source layers loaded in the
        // background) moves the rubber band to the snap point.
        onResultChanged: {
            if (overlay.querySnapper || !overlay.snappingAllowed || !result)
                return
            const c = result.coordinate
            if (c && c.length === 2)
                overlay.pointerCoordinate = [c[0], c[1]]
        }
    }

    VectorScene {
        id: drawing
        objectName: "vectorDrawing"
        anchors.fill: parent
        document: overlay.document
        mapCanvas: overlay.mapCanvas
        drawingSession: draftSession
        preview: overlay.previewMap
        onSelectionError: message => {
            if (message.length > 0)
                overlay.editFeedback = ErrorTexts.describeOr(message, "操作未完成：")
        }
    }

    OverlaySelection {
        id: selectionTools
        overlay: overlay
    }

    OverlayVertexEditing {
        id: vertexEditing
        overlay: overlay
    }

    OverlayInput {
        id: input
        overlay: overlay
        anchors.fill: parent
    }

    // The pan tool with nothing selected leaves the map canvas its own
    // gestures; only the right button is caught here for the context menu.
    MouseArea {
        id: panContextInput
        objectName: "mapPanContextInput"
        readonly property string cursorKind: overlay.mapCanvas && overlay.mapCanvas.dragging ? "drag" : "pan"
        anchors.fill: parent
        enabled: !input.enabled && overlay.tool === "pan"
        visible: enabled
        acceptedButtons: Qt.RightButton
        onClicked: mouse => overlay.openSelectionMenu(mouse.x, mouse.y)
        function refreshCursor() {
            if (overlay.mapCanvas)
                overlay.mapCanvas.applyMapCursor(panContextInput, cursorKind)
        }
        onCursorKindChanged: refreshCursor()
        onEnabledChanged: refreshCursor()
        Component.onCompleted: refreshCursor()
    }

    DrawingAids {
        id: aids
        overlay: overlay
        anchors.fill: parent
    }

    TransientNotice {
        id: draftHint
        objectName: "drawingMapNotice"
        z: 9
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        width: Math.min(implicitWidth, Math.max(0, overlay.width - 24))
        active: !editToolbar.visible && (overlay.areaTool || overlay.regionBusy || overlay.translationBusy
            || overlay.editFeedback.length > 0 || (overlay.constructedLine && overlay.draftCount > 0))
        color: overlay.editFeedback.length > 0 ? "#b33d39" : "#516078"
        text: overlay.translationBusy ? "正在移动选中要素… · Esc 取消"
            : overlay.regionBusy ? "正在选择区域内的要素… · Esc 取消"
            : overlay.editFeedback.length > 0 ? overlay.editFeedback
            : overlay.areaTool ? overlay.areaHint + " · 右键撤回 · Esc 取消"
            : (overlay.draftType === "corner-line" ? "单击添加折点" : "单击添加控制点")
              + " · 双击调整 · Enter 完成 · 右键撤回 · Esc 取消"
        background: Rectangle {
            radius: 5
            color: "#f8fbff"
            border.color: "#dce5f2"
        }
    }

    readonly property bool regionBusy: !!document && !!document.regionSelectionJob
        && document.regionSelectionJob.busy === true
    readonly property bool translationBusy: !!document && !!document.translationJob
        && document.translationJob.busy === true

    VertexEditToolbar {
        id: editToolbar
        z: 10
        visible: overlay.existingVertexEdit && (overlay.editingVertices || overlay.extendingFeature)
        mode: overlay.extendingFeature ? "continue" : overlay.vertexMode
        canDelete: overlay.editingVertices && overlay.draftCount > overlay.minimumVertices
        canAdd: overlay.editingVertices && overlay.vertexTool
        canContinue: overlay.editingVertices && overlay.vertexTool
        feedback: overlay.editFeedback
        onModeRequested: mode => {
            overlay.vertexMode = mode
            input.forceActiveFocus()
        }
        onContinueRequested: {
            overlay.menuVertex = -1
            overlay.continueFeature()
        }
        onFinishRequested: {
            overlay.finishDraft()
            input.forceActiveFocus()
        }
    }
}
