import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.Maps 1.0
import Tessary.Spatial 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/drawing"

// The drawing overlay over a real map canvas and a real document, driven by
// synthesized mouse and keys on its pointer input: drawing tools, the
// gesture thresholds, selection by click, box and lasso, vertex editing with
// the guarded save, and the failures that keep the draft.
Item {
    id: root
    width: 800
    height: 600

    MapCanvas {
        id: map
        objectName: "map"
        anchors.fill: parent
    }

    Component {
        id: documentComponent
        NativeSpatialDocument {}
    }

    Component {
        id: overlayComponent
        VectorOverlay {
            anchors.fill: parent
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        id: testCase
        name: "VectorOverlay"
        when: windowShown

        property var document: null
        property var overlay: null
        property var input: null
        property var completed: null

        function init() {
            map.projection = { "crs": "EPSG:3857", "allowApproximate": false }
            map.camera = { "longitude": 116, "latitude": 40, "zoom": 12 }
            document = createTemporaryObject(documentComponent, root)
            overlay = createTemporaryObject(overlayComponent, root, { "document": document, "mapCanvas": map })
            verify(overlay)
            input = findChild(overlay, "vectorDrawInput")
            verify(input)
            completed = createTemporaryObject(spyComponent, root, { "target": document, "signalName": "commandCompleted" })
        }

        // -- helpers --
        function c(x, y) {
            const p = map.coordinateAt(Qt.point(x, y))
            return [p.x, p.y]
        }

        function compareCoordinates(actual, pixels, message, tolerance) {
            compare(actual.length, pixels.length, message)
            for (let i = 0; i < pixels.length; ++i) {
                const expected = c(pixels[i][0], pixels[i][1])
                fuzzyCompare(actual[i][0], expected[0], tolerance || 1e-9, (message || "") + " lon " + i)
                fuzzyCompare(actual[i][1], expected[1], tolerance || 1e-9, (message || "") + " lat " + i)
            }
        }

        function typeText(text) {
            for (const ch of text)
                keyClick(ch)
        }

        // The first move over the area only enters it; hover follows from
        // the second.
        function hover(x, y) {
            mouseMove(input, x + 1, y)
            mouseMove(input, x, y)
        }

        function drag(x, y, button) {
            mouseMove(input, x, y, -1, button || Qt.LeftButton)
        }

        function makeLayer(type, tool) {
            const group = document.createGroup("G")
            const id = document.createLayer(group, type + " layer", type)
            verify(id !== "")
            document.selectTreeNode(id)
            compare(overlay.layerId, id)
            if (tool) {
                document.chooseTool(tool)
                compare(overlay.tool, tool)
            }
            return id
        }

        function records(command) {
            const list = []
            for (let i = 0; i < completed.count; ++i) {
                const record = completed.signalArguments[i][0]
                if (record.command === command)
                    list.push(record)
            }
            return list
        }

        function lastCreated() {
            const list = records("spatial.feature.create").filter(r => r.ok)
            verify(list.length > 0, "no feature was created")
            return document.featureDetails(String(list[list.length - 1].value))
        }

        function click(x, y, button, modifiers) {
            mouseClick(input, x, y, button || Qt.LeftButton, modifiers || Qt.NoModifier)
        }

        function square(layerId, x0, y0, x1, y1) {
            const id = document.addFeature(layerId, "polygon", [c(x0, y0), c(x1, y0), c(x1, y1), c(x0, y1)], "")
            verify(id !== "")
            return id
        }

        function select(ids) {
            verify(document.executeCommand("spatial.selection.set", { "ids": ids, "toggle": false }).ok)
        }

        // -- drawing tools --
        function test_pointStoresTheClickedCoordinate() {
            makeLayer("point", "point")
            click(210, 140)
            compareCoordinates(lastCreated().coordinates, [[210, 140]])
            compare(overlay.draftCount, 0)
            compare(overlay.editFeedback, "")
        }

        function test_lineWithDoubleClickIntoVertexEditingAndEnter() {
            makeLayer("line", "line")
            click(100, 100)
            click(200, 120)
            click(300, 200)
            compare(overlay.draftCount, 3)
            mouseDoubleClickSequence(input, 400, 150)
            verify(overlay.editingVertices)
            compare(overlay.draftCount, 4)
            compare(overlay.vertexEditTarget.tool, "line")
            verify(!overlay.existingVertexEdit)
            keyClick(Qt.Key_Return)
            verify(!overlay.editingVertices)
            compare(overlay.draftCount, 0)
            compareCoordinates(lastCreated().coordinates, [[100, 100], [200, 120], [300, 200], [400, 150]])
        }

        function test_polygonWithEnter() {
            makeLayer("polygon", "polygon")
            const pixels = [[100, 300], [300, 300], [300, 500], [100, 480]]
            for (const p of pixels)
                click(p[0], p[1])
            keyClick(Qt.Key_Enter)
            const feature = lastCreated()
            compareCoordinates(feature.coordinates.slice(0, 4), pixels)
        }

        function test_circleFinishesAtItsSecondPoint() {
            makeLayer("polygon", "circle")
            click(400, 300)
            compare(overlay.draftCount, 1)
            click(460, 300)
            compare(overlay.draftCount, 0)
            // Area shapes are stored as their ring: every vertex lies 60 pixels
            // from the centre.
            const ring = lastCreated().coordinates
            verify(ring.length > 8)
            for (const point of ring) {
                const p = map.positionForCoordinate(Qt.point(point[0], point[1]))
                fuzzyCompare(Math.hypot(p.x - 400, p.y - 300), 60, 0.01)
            }
        }

        function test_sevenSidedPolygonFromTheSidesField() {
            makeLayer("polygon", "regular-polygon")
            const field = findChild(overlay, "areaPolygonSides")
            verify(field && field.visible)
            compare(overlay.shapeOptions.sides, 6)
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_7)
            compare(overlay.polygonSides, 7)
            click(400, 300)
            click(450, 300)
            const ring = lastCreated().coordinates
            const vertex = map.positionForCoordinate(Qt.point(ring[0][0], ring[0][1]))
            fuzzyCompare(Math.hypot(vertex.x - 400, vertex.y - 300), 50, 0.01)
            const closed = ring[0][0] === ring[ring.length - 1][0] && ring[0][1] === ring[ring.length - 1][1]
            compare(ring.length - (closed ? 1 : 0), 7)
            // The count survives the finished draft.
            compare(overlay.polygonSides, 7)
        }

        function test_sidesOutsideTheRangeNeverApply_data() {
            return [{ tag: "two", keys: "2" }, { tag: "zero", keys: "0" }]
        }

        function test_sidesOutsideTheRangeNeverApply(data) {
            makeLayer("polygon", "regular-polygon")
            const field = findChild(overlay, "areaPolygonSides")
            field.forceActiveFocus()
            field.selectAll()
            typeText(data.keys)
            compare(overlay.polygonSides, 6)
            input.forceActiveFocus()
            compare(field.text, String(overlay.polygonSides))
        }

        function test_areaFailureKeepsTheDraftAndTheNextClickMovesTheLastPoint() {
            makeLayer("polygon", "circle")
            click(400, 300)
            click(400, 300)
            compare(overlay.editFeedback, "形状尺寸过小或控制点重合，请调整最后一点。")
            compare(overlay.draftCount, 2)
            click(470, 330)
            compare(overlay.draftCount, 0)
            compare(overlay.editFeedback, "")
            const far = lastCreated().coordinates[0]
            const p = map.positionForCoordinate(Qt.point(far[0], far[1]))
            fuzzyCompare(Math.hypot(p.x - 400, p.y - 300), Math.hypot(70, 30), 0.01)
        }

        function test_textDialogCreatesAndReportsFailures() {
            makeLayer("point", "text")
            click(300, 250)
            const dialog = overlay.textDialog
            tryVerify(() => dialog.opened)
            const field = findChild(dialog.contentItem, "featureTextInput")
            verify(field)
            compare(field.text, "")
            verify(!dialog.standardButton(Dialog.Ok).enabled)
            for (let i = 0; i < 3; ++i)
                keyClick(Qt.Key_Space)
            verify(!dialog.standardButton(Dialog.Ok).enabled)
            typeText("Name")
            verify(dialog.standardButton(Dialog.Ok).enabled)
            keyClick(Qt.Key_Return)
            tryVerify(() => !dialog.visible)
            const feature = lastCreated()
            // Sent as typed; the document keeps the text without the blanks.
            compare(feature.text, "Name")
            compareCoordinates(feature.coordinates, [[300, 250]])

            // A failed creation is shown, not swallowed.
            click(320, 260)
            tryVerify(() => dialog.opened)
            compare(findChild(dialog.contentItem, "featureTextInput").text, "")
            overlay.textLayerId = "missing-layer"
            typeText("x")
            keyClick(Qt.Key_Return)
            tryVerify(() => !dialog.visible)
            verify(overlay.editFeedback.indexOf("保存失败：") === 0, overlay.editFeedback)
        }

        function test_previewMapHoldsTenKeys() {
            makeLayer("polygon", "polygon")
            const keys = Object.keys(overlay.drawing.preview).sort()
            compare(keys, ["boxEnd", "boxStart", "draftType", "editTarget", "editing", "extending",
                           "hoveredVertex", "pointer", "shapeOptions", "tool"])
            compare(Object.keys(overlay.drawing.preview.shapeOptions).length, 0)
            document.chooseTool("sector")
            compare(overlay.drawing.preview.shapeOptions.clockwise, true)
        }

        // -- gestures --
        function test_pressMovementDecidesBetweenClickAndPan_data() {
            return [
                { tag: "5 px is a click", dx: 3, dy: 4, hold: false, points: 1, panned: false },
                { tag: "6 px pans", dx: 6, dy: 0, hold: false, points: 0, panned: true },
                { tag: "held 350 ms pans", dx: 0, dy: 0, hold: true, points: 0, panned: false }
            ]
        }

        function test_pressMovementDecidesBetweenClickAndPan(data) {
            makeLayer("line", "line")
            const before = map.camera
            mousePress(input, 300, 300)
            // Held still, the press turns into a pan once the hold has run.
            if (data.hold)
                tryCompare(input, "leftGesture", "pan", 20000)
            drag(300 + data.dx, 300 + data.dy)
            mouseRelease(input, 300 + data.dx, 300 + data.dy)
            compare(overlay.draftCount, data.points)
            compare(input.leftGesture, "")
            compare(input.leftPanning, false)
            compare(map.camera.longitude !== before.longitude, data.panned)
        }

        function test_rightClickUndoesAndSpacingRules() {
            makeLayer("line", "line")
            click(100, 100)
            click(101, 100)
            compare(overlay.draftCount, 1)
            click(102, 100, Qt.LeftButton, Qt.ShiftModifier)
            compare(overlay.draftCount, 2)
            click(200, 200)
            compare(overlay.draftCount, 3)
            click(200, 200, Qt.RightButton)
            compare(overlay.draftCount, 2)
        }

        function test_middlePanKeepsTheDraftAndEscapeDrops() {
            makeLayer("line", "line")
            click(100, 100)
            click(200, 100)
            const before = map.camera.longitude
            mousePress(input, 400, 300, Qt.MiddleButton)
            drag(450, 300, Qt.MiddleButton)
            verify(input.middlePanning)
            mouseRelease(input, 450, 300, Qt.MiddleButton)
            verify(map.camera.longitude !== before)
            compare(overlay.draftCount, 2)
            keyClick(Qt.Key_Escape)
            compare(overlay.draftCount, 0)
            compare(document.activeTool, "pan")
        }

        function test_wheelDuringABoxDoesNotZoom() {
            makeLayer("point", "box-select")
            const zoom = map.zoom
            mousePress(input, 200, 200)
            drag(260, 260)
            compare(input.leftGesture, "box")
            mouseWheel(input, 260, 260, 0, 120)
            compare(map.zoom, zoom)
            mouseRelease(input, 260, 260)
            compare(overlay.boxStart, null)
        }

        function test_projectionChangeDiscardsTheDraft() {
            makeLayer("line", "line")
            click(100, 100)
            click(200, 100)
            map.projection = { "crs": "EPSG:4326", "allowApproximate": false }
            compare(overlay.draftCount, 0)
        }

        // -- selection --
        function test_clickSelectsAndAnEmptyClickClears() {
            const areas = makeLayer("polygon")
            const id = square(areas, 300, 200, 500, 400)
            document.chooseTool("select")
            click(400, 300)
            compare(document.selectedFeatureIds, [id])
            // Ctrl on an empty spot keeps the selection; a plain click clears.
            click(100, 500, Qt.LeftButton, Qt.ControlModifier)
            compare(document.selectedFeatureIds, [id])
            click(100, 500)
            compare(document.selectedFeatureCount, 0)
            compare(overlay.editFeedback, "")
        }

        function test_boxSelectsFromSixPixels_data() {
            return [
                { tag: "5 px", release: [203, 202], count: 0 },
                { tag: "6 px", release: [203, 202], press: [198, 198], count: 1 }
            ]
        }

        function test_boxSelectsFromSixPixels(data) {
            const points = makeLayer("point")
            verify(document.addFeature(points, "point", [c(201, 201)], "") !== "")
            verify(document.addFeature(points, "point", [c(600, 500)], "") !== "")
            document.chooseTool("box-select")
            const regionJobs = createTemporaryObject(spyComponent, root,
                { "target": document, "signalName": "regionSelectionJobChanged" })
            const press = data.press || [199, 199]
            mousePress(input, press[0], press[1])
            drag(data.release[0], data.release[1])
            mouseRelease(input, data.release[0], data.release[1])
            if (data.count > 0) {
                tryCompare(document, "selectedFeatureCount", data.count)
                tryVerify(() => document.regionSelectionJob.busy !== true, 20000)
            } else {
                // A region selection would have been started by the release.
                compare(regionJobs.count, 0)
            }
            compare(document.selectedFeatureCount, data.count)
        }

        function test_lassoNeedsThreePoints() {
            const points = makeLayer("point")
            const inside = document.addFeature(points, "point", [c(300, 300)], "")
            verify(document.addFeature(points, "point", [c(700, 500)], "") !== "")
            document.chooseTool("lasso")
            click(200, 200)
            mouseDoubleClickSequence(input, 420, 220)
            compare(overlay.draftCount, 2)
            compare(document.selectedFeatureCount, 0)
            click(300, 420)
            keyClick(Qt.Key_Return)
            compare(overlay.draftCount, 0)
            tryCompare(document, "selectedFeatureCount", 1)
            compare(document.selectedFeatureIds, [inside])
        }

        // -- vertex editing --
        function test_f2DragInsertDeleteAndSave() {
            const areas = makeLayer("polygon")
            const id = square(areas, 300, 200, 500, 400)
            select([id])
            document.chooseTool("select")
            input.forceActiveFocus()
            keyClick(Qt.Key_F2)
            verify(overlay.editingVertices)
            verify(overlay.existingVertexEdit)
            verify(overlay.editToolbar.visible)
            compare(overlay.draftCount, 4)

            // Dragged 2 pixels the vertex stays; past 3 it follows.
            mousePress(input, 300, 200)
            compare(input.leftGesture, "vertex")
            drag(302, 200)
            compareCoordinates([overlay.draft[0]], [[300, 200]])
            drag(280, 180)
            mouseRelease(input, 280, 180)
            compareCoordinates([overlay.draft[0]], [[280, 180]])

            // Pressing on an edge inserts a point that stays on the edge.
            mousePress(input, 500, 300)
            compare(overlay.draftCount, 5)
            mouseRelease(input, 501, 300)
            compareCoordinates([overlay.draft[2]], [[500, 300]], "inserted", 1e-7)

            // Delete mode down to the minimum of three.
            mouseClick(findChild(overlay.editToolbar, "vertexToolbar-delete"))
            compare(overlay.vertexMode, "delete")
            click(500, 300)
            compare(overlay.draftCount, 4)
            click(500, 400)
            compare(overlay.draftCount, 3)
            verify(!findChild(overlay.editToolbar, "vertexToolbar-delete").enabled)
            click(300, 400)
            compare(overlay.draftCount, 3)
            verify(overlay.editingVertices)

            mouseClick(findChild(overlay.editToolbar, "vertexToolbar-finish"))
            verify(!overlay.editingVertices)
            compare(overlay.editFeedback, "")
            const saved = document.featureDetails(id).coordinates
            compareCoordinates(saved.slice(0, 3), [[280, 180], [500, 200], [300, 400]])
        }

        function test_conflictKeepsTheDraftAndTheRevision() {
            const areas = makeLayer("polygon")
            const id = square(areas, 300, 200, 500, 400)
            select([id])
            document.chooseTool("select")
            input.forceActiveFocus()
            keyClick(Qt.Key_F2)
            verify(overlay.editingVertices)
            verify(document.updateFeatureCoordinates(id, [c(10, 10), c(60, 10), c(60, 60)]))
            const revision = document.revision
            mousePress(input, 300, 200)
            drag(250, 150)
            mouseRelease(input, 250, 150)
            keyClick(Qt.Key_Return)
            compare(overlay.editFeedback, "此要素的几何已被修改或删除，当前草稿已保留。请核对后重新编辑。")
            verify(overlay.editingVertices)
            compare(overlay.draftCount, 4)
            compareCoordinates([overlay.draft[0]], [[250, 150]])
            compare(document.revision, revision)
            compare(records("spatial.feature.updateGeometry").filter(r => !r.ok)[0].error, "geometry_conflict")

            // A tool change commits with the feature's own target and fails the same way.
            document.chooseTool("pan")
            verify(overlay.editingVertices)
            compare(overlay.vertexEditTarget.featureId, id)
        }

        function test_continueALineFromItsFirstVertexReverses() {
            const lines = makeLayer("line")
            const id = document.addFeature(lines, "line", [c(100, 100), c(200, 100), c(300, 150)], "")
            select([id])
            document.chooseTool("select")
            input.forceActiveFocus()
            keyClick(Qt.Key_F2)
            verify(overlay.editingVertices)
            click(100, 100, Qt.RightButton)
            compare(overlay.menuVertex, 0)
            tryVerify(() => overlay.vertexMenu.opened)
            const entry = findChild(overlay.vertexMenu, "vertexContinueAction")
            verify(entry && entry.enabled)
            mouseClick(entry)
            verify(overlay.extendingFeature)
            compare(overlay.editToolbar.mode, "continue")
            tryVerify(() => !overlay.vertexMenu.visible)
            click(50, 200)
            keyClick(Qt.Key_Return)
            verify(!overlay.extendingFeature)
            compare(overlay.editFeedback, "")
            compareCoordinates(document.featureDetails(id).coordinates,
                               [[300, 150], [200, 100], [100, 100], [50, 200]])
        }

        function test_failedCommitOnAPanStartIsTriedOncePerPress() {
            makeLayer("line", "line")
            click(100, 100)
            click(200, 100)
            mouseDoubleClickSequence(input, 300, 100)
            verify(overlay.editingVertices)
            // The target's layer has gone: every save of this draft fails.
            overlay.vertexEditTarget = { "layerId": "missing-layer", "tool": "line" }
            const camera = map.camera
            completed.clear()
            mousePress(input, 500, 400)
            drag(507, 400)
            drag(520, 410)
            drag(560, 430)
            mouseRelease(input, 560, 430)
            compare(records("spatial.feature.create").length, 1)
            verify(overlay.editFeedback.indexOf("保存失败：") === 0, overlay.editFeedback)
            verify(overlay.editingVertices)
            compare(overlay.draftCount, 3)
            compare(map.camera.longitude, camera.longitude)
            compare(map.camera.latitude, camera.latitude)
            // A plain click beside the draft tries again, once, and starts nothing.
            click(600, 500)
            compare(records("spatial.feature.create").length, 2)
            compare(overlay.draftCount, 3)
        }

        // -- snapping, aids and notices --
        function test_snapsOntoAVertexAndShiftClicksStayPrecise() {
            const areas = makeLayer("polygon")
            square(areas, 300, 200, 500, 400)
            makeLayer("point", "point")
            hover(303, 204)
            const marker = findChild(overlay, "drawingSnapMarker")
            verify(marker.visible)
            compare(overlay.snapResult.kind, "vertex")
            compare(marker.x, 300)
            compare(marker.y, 200)
            compareCoordinates([overlay.pointerCoordinate], [[300, 200]])
            click(303, 204)
            compareCoordinates(lastCreated().coordinates, [[300, 200]])
            click(403, 206, Qt.LeftButton, Qt.ShiftModifier)
            compareCoordinates(lastCreated().coordinates, [[403, 206]])
            // Selection tools never snap.
            document.chooseTool("select")
            verify(!overlay.snappingAllowed)
            verify(!marker.visible)
        }

        function test_draftNoticeFollowsTheTool_data() {
            return [
                { tag: "circle", type: "polygon", tool: "circle", clicks: [],
                  text: "单击圆心 · 右键撤回 · Esc 取消" },
                { tag: "circle second", type: "polygon", tool: "circle", clicks: [[300, 300]],
                  text: "单击圆周上的一点 · 右键撤回 · Esc 取消" },
                { tag: "sector third", type: "polygon", tool: "sector", clicks: [[300, 300], [350, 300]],
                  text: "单击圆弧结束方向 · 右键撤回 · Esc 取消" },
                { tag: "corner line", type: "line", tool: "corner-line", clicks: [[300, 300]],
                  text: "单击添加折点 · 双击调整 · Enter 完成 · 右键撤回 · Esc 取消" },
                { tag: "bezier", type: "line", tool: "bezier", clicks: [[300, 300]],
                  text: "单击添加控制点 · 双击调整 · Enter 完成 · 右键撤回 · Esc 取消" },
                { tag: "plain line", type: "line", tool: "line", clicks: [[300, 300]], text: "" }
            ]
        }

        function test_draftNoticeFollowsTheTool(data) {
            makeLayer(data.type, data.tool)
            for (const p of data.clicks)
                click(p[0], p[1])
            const notice = findChild(overlay, "drawingMapNotice")
            compare(notice.visible, data.text.length > 0)
            if (data.text.length > 0)
                compare(notice.text, data.text)
        }

        function test_areaOptionsForPolygonsAndSectors() {
            makeLayer("polygon", "circle")
            const options = findChild(overlay, "areaDrawingOptions")
            verify(!options.visible)
            document.chooseTool("sector")
            verify(options.visible)
            const direction = findChild(overlay, "areaSectorDirection")
            verify(direction.visible)
            compare(direction.currentIndex, 0)
            direction.activated(1)
            compare(overlay.sectorClockwise, false)
            compare(overlay.shapeOptions.clockwise, false)
            document.chooseTool("regular-polygon")
            verify(findChild(overlay, "areaPolygonSides").visible)
        }

        function test_panToolWithoutSelectionLeavesTheCanvasItsGestures() {
            makeLayer("polygon", "pan")
            verify(!input.enabled)
            verify(findChild(overlay, "mapPanContextInput").enabled)
            const before = map.camera.longitude
            mouseDrag(map, 400, 300, 60, 0)
            verify(map.camera.longitude !== before)
        }

        // -- moving the selection --
        function test_moveTheSelectionFromThreePixels_data() {
            return [
                { tag: "2 px", dx: 2, moved: false },
                { tag: "40 px", dx: 40, moved: true }
            ]
        }

        function test_moveTheSelectionFromThreePixels(data) {
            const areas = makeLayer("polygon")
            const id = square(areas, 300, 200, 500, 400)
            select([id])
            document.chooseTool("select")
            mousePress(input, 400, 300)
            compare(input.leftGesture, "selection")
            drag(400 + data.dx / 2, 300)
            drag(400 + data.dx, 300)
            mouseRelease(input, 400 + data.dx, 300)
            compare(records("spatial.feature.translate").length, data.moved ? 1 : 0)
            tryVerify(() => !document.translationJob.busy, 10000)
            const moved = document.featureDetails(id).coordinates[0]
            const p = map.positionForCoordinate(Qt.point(moved[0], moved[1]))
            fuzzyCompare(p.x, 300 + (data.moved ? data.dx : 0), 0.01)
            fuzzyCompare(p.y, 200, 0.01)
        }

        // The move runs as a job: while it is busy left presses do nothing, and
        // Escape cancels it, drops the draft and chooses the pan tool.
        function test_escapeCancelsARunningMove() {
            const areas = makeLayer("polygon")
            const id = square(areas, 300, 200, 500, 400)
            const before = document.featureDetails(id).coordinates
            select([id])
            document.chooseTool("select")
            mousePress(input, 400, 300)
            drag(420, 300)
            drag(440, 300)
            mouseRelease(input, 440, 300)
            compare(records("spatial.feature.translate").length, 1)
            verify(document.translationJob.busy)
            compare(findChild(overlay, "drawingMapNotice").text, "正在移动选中要素… · Esc 取消")
            mousePress(input, 100, 100)
            compare(input.leftGesture, "")
            mouseRelease(input, 100, 100)
            keyClick(Qt.Key_Escape)
            compare(records("spatial.feature.translate.cancel").length, 1)
            compare(document.activeTool, "pan")
            tryVerify(() => !document.translationJob.busy, 10000)
            compare(document.featureDetails(id).coordinates, before)
        }

        // -- more vertex editing --
        function test_f2NeedsOneSelectedFeatureAndNoDraft() {
            const areas = makeLayer("polygon")
            const a = square(areas, 100, 100, 200, 200)
            const b = square(areas, 300, 300, 400, 400)
            select([a, b])
            document.chooseTool("select")
            input.forceActiveFocus()
            keyClick(Qt.Key_F2)
            verify(!overlay.editingVertices)
            select([a])
            document.chooseTool("polygon")
            click(600, 100)
            keyClick(Qt.Key_F2)
            verify(!overlay.editingVertices)
            compare(overlay.draftCount, 1)
        }

        function test_deleteModeCursorAndMinimum() {
            const areas = makeLayer("polygon")
            const id = square(areas, 300, 200, 500, 400)
            select([id])
            document.chooseTool("select")
            input.forceActiveFocus()
            keyClick(Qt.Key_F2)
            overlay.vertexMode = "delete"
            hover(300, 400)
            compare(input.cursorKind, "delete")
            click(300, 400)
            compare(overlay.draftCount, 3)
            hover(500, 400)
            compare(overlay.hoveredVertex, 2)
            compare(input.cursorKind, "cross")
            click(500, 400)
            compare(overlay.draftCount, 3)
            overlay.vertexMode = "move"
            hover(500, 400)
            compare(input.cursorKind, "move")
            hover(470, 230)
            compare(input.cursorKind, "cross")
        }

        function test_continueAPolygonFromVertexTwo() {
            const areas = makeLayer("polygon")
            const pixels = [[300, 200], [400, 150], [500, 200], [500, 400], [300, 400]]
            const id = document.addFeature(areas, "polygon", pixels.map(p => c(p[0], p[1])), "")
            select([id])
            document.chooseTool("select")
            input.forceActiveFocus()
            keyClick(Qt.Key_F2)
            compare(overlay.draftCount, 5)
            click(500, 200, Qt.RightButton)
            compare(overlay.menuVertex, 2)
            tryVerify(() => overlay.vertexMenu.opened)
            mouseClick(findChild(overlay.vertexMenu, "vertexContinueAction"))
            verify(overlay.extendingFeature)
            click(600, 300)
            keyClick(Qt.Key_Return)
            verify(!overlay.extendingFeature)
            compare(overlay.editFeedback, "")
            compareCoordinates(document.featureDetails(id).coordinates.slice(0, 6),
                               [[500, 400], [300, 400], [300, 200], [400, 150], [500, 200], [600, 300]])
        }

        function test_toolChangeSavesANewDraftInVertexEditing() {
            makeLayer("line", "line")
            click(100, 100)
            mouseDoubleClickSequence(input, 200, 150)
            verify(overlay.editingVertices)
            document.chooseTool("select")
            verify(!overlay.editingVertices)
            compareCoordinates(lastCreated().coordinates, [[100, 100], [200, 150]])
        }

        function test_doubleClickOnAFeature_data() {
            return [
                { tag: "plain opens vertex editing", modifiers: Qt.NoModifier, selected: true, editing: true },
                { tag: "ctrl keeps the first click's toggle", modifiers: Qt.ControlModifier, selected: true,
                  editing: false }
            ]
        }

        function test_doubleClickOnAFeature(data) {
            const areas = makeLayer("polygon")
            const id = square(areas, 300, 200, 500, 400)
            document.chooseTool("select")
            mouseDoubleClickSequence(input, 400, 300, Qt.LeftButton, data.modifiers)
            compare(document.selectedFeatureIds.indexOf(id) >= 0, data.selected)
            compare(overlay.editingVertices, data.editing)
            if (data.editing)
                compare(overlay.vertexEditTarget.featureId, id)
        }

        function test_clickBesideANewDraftSavesAndStartsTheNext() {
            makeLayer("line", "line")
            click(100, 100)
            click(200, 100)
            mouseDoubleClickSequence(input, 300, 100)
            verify(overlay.editingVertices)
            click(500, 400)
            verify(!overlay.editingVertices)
            compareCoordinates(lastCreated().coordinates, [[100, 100], [200, 100], [300, 100]])
            compare(overlay.draftCount, 1)
            compareCoordinates(overlay.draft, [[500, 400]])
        }
    }
}
