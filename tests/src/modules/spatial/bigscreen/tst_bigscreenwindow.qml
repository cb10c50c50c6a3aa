import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/app"
import "qrc:/qt/qml/Tessary/modules/spatial/bigscreen"

// The big-screen window opened through real tab sessions with real
// documents: hosting, camera sharing, scaling and the header clock.
Item {
    id: root
    width: 400
    height: 300

    Component {
        id: sessionComponent
        TabSession {
            moduleKey: "spatial"
            persistProjects: false
            persistUserLayout: false
            bigScreenFactory: windowComponent
        }
    }

    Component {
        id: windowComponent
        SpatialBigScreenWindow {}
    }

    // Stands in for the workspace map: its size and its stop() calls.
    Component {
        id: workspaceMapComponent
        Item {
            property int stops: 0
            function stop() { stops += 1 }
        }
    }

    TestCase {
        id: testCase
        name: "SpatialBigScreenWindow"
        when: windowShown

        property var sessions: []

        function makeSession() {
            const session = createTemporaryObject(sessionComponent, testCase, { uid: "tab-" + sessions.length })
            verify(session)
            sessions.push(session)
            return session
        }

        function cleanup() {
            for (const session of sessions) {
                if (session && session.bigScreenWindow) {
                    session.bigScreenWindow.close()
                }
            }
            sessions = []
        }

        function find(window, name) {
            const item = findChild(window.contentItem, name) || findChild(window, name)
            verify(item, name)
            return item
        }

        // The cell of that name in sight: a pooled one keeps its old name.
        function shownCell(item, name) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible)
                    continue
                if (child.objectName === name)
                    return child
                const found = shownCell(child, name)
                if (found)
                    return found
            }
            return null
        }

        function test_openReusesAndRecreates() {
            const session = makeSession()
            const first = session.openBigScreen(null)
            verify(first)
            compare(session.bigScreenWindow, first)
            compare(first.objectName, "spatialBigScreenWindow")
            compare(first.title, "Tessary — 空间数据治理一张图")
            compare(first.transientParent, null)
            compare(first.document, session.spatialDocument)
            tryCompare(first, "visible", true)
            tryCompare(first, "visibility", Window.Maximized)
            // A second request reuses the window and shows the layer panel again.
            first.layersVisible = false
            compare(session.openBigScreen(null), first)
            compare(first.layersVisible, true)
            // Full screen survives a request (leaving it is the button's test).
            first.toggleFullScreen()
            tryCompare(first, "visibility", Window.FullScreen)
            compare(session.openBigScreen(null), first)
            tryCompare(first, "visibility", Window.FullScreen)
            // A closed window is gone; the next request creates a new one.
            first.close()
            compare(session.bigScreenWindow, null)
            const second = session.openBigScreen(null)
            verify(second)
            verify(second !== first)
            compare(session.bigScreenWindow, second)
            compare(second.propertiesVisible, false)
            compare(second.propertiesOpened, false)
        }

        function test_businessDialogRefusesUnknownRecords() {
            const session = makeSession()
            const window = session.openBigScreen(null)
            const dialog = window.businessDialog
            compare(dialog.objectName, "bigScreenBusinessDialog")
            compare(dialog.viewRecords("missing", "missing", "", 0, false), false)
            compare(dialog.visible, false)
            // Following a workspace dialog that is not open leaves it closed.
            session.businessView = { visible: true, layerId: "missing", featureId: "missing", tableId: "", offset: 0 }
            compare(dialog.visible, false)
            compare(dialog.followingSession, false)
            session.businessView = { visible: false }
            compare(dialog.visible, false)
        }

        function test_businessDialogPagesAndFollows() {
            const session = makeSession()
            const document = session.spatialDocument
            const group = document.createGroup("分组")
            const layer = document.createLayer(group, "井盖", "point")
            const feature = document.addFeature(layer, "point", [[116.4, 39.9]], "")
            const saved = document.executeCommand("spatial.business.table.save", { name: "巡检", categoryId: "default",
                fieldDefinitions: [{ name: "code", label: "编号", type: "String", length: 50 }] })
            verify(saved.ok, saved.error)
            const table = saved.value
            verify(document.executeCommand("spatial.business.attach", { layerId: layer, tableIds: [table] }).ok)
            for (let i = 0; i < 150; ++i) {
                const record = document.executeCommand("spatial.business.record.save",
                    { featureId: feature, tableId: table, values: { code: "<b>" + i + "</b>" } })
                verify(record.ok, record.error)
            }
            const window = session.openBigScreen(null)
            const dialog = window.businessDialog
            // Opened from the overview, not following the workspace.
            verify(dialog.viewRecords(layer, feature, table, 0, false))
            tryCompare(dialog, "opened", true)
            compare(find(window, "bigScreenBusinessCount").text, "共 150 条")
            compare(find(window, "bigScreenBusinessPage").text, "1 / 2 页")
            compare(find(window, "bigScreenBusinessPrevious").enabled, false)
            // The header lays out with the records, at the next polish.
            tryVerify(() => findChild(window.contentItem, "bigScreenBusinessColumn-2") !== null)
            compare(find(window, "bigScreenBusinessColumn-2").children[0].text, "编号")
            tryVerify(() => findChild(dialog.contentItem, "bigScreenBusinessCell-0-2"))
            compare(findChild(dialog.contentItem, "bigScreenBusinessCell-0-2").text, "<b>0</b>")
            find(window, "bigScreenBusinessNext").clicked()
            compare(find(window, "bigScreenBusinessPage").text, "2 / 2 页")
            compare(find(window, "bigScreenBusinessNext").enabled, false)
            compare(find(window, "bigScreenBusinessPrevious").enabled, true)
            tryVerify(() => shownCell(dialog.contentItem, "bigScreenBusinessCell-0-2")
                && shownCell(dialog.contentItem, "bigScreenBusinessCell-0-2").text === "<b>100</b>")
            const cell = shownCell(dialog.contentItem, "bigScreenBusinessCell-0-2")
            // The workspace's dialog closing leaves a dialog opened here.
            session.businessView = { visible: false }
            compare(dialog.visible, true)
            dialog.close()
            tryCompare(dialog, "visible", false)
            compare(dialog.viewer.rowCount(), 0)
            // Following: opens with the workspace's dialog and closes with it.
            session.businessView = { visible: true, layerId: layer, featureId: feature, tableId: table, offset: 150 }
            tryCompare(dialog, "opened", true)
            compare(dialog.followingSession, true)
            compare(find(window, "bigScreenBusinessPage").text, "2 / 2 页")
            // A page of the shape the closed dialog kept: its cells again.
            tryVerify(() => shownCell(dialog.contentItem, "bigScreenBusinessCell-0-2") === cell)
            compare(cell.text, "<b>100</b>")
            session.businessView = { visible: false }
            tryCompare(dialog, "visible", false)
            compare(dialog.followingSession, false)
        }

        // A wide table: header cells exist for the columns in sight only,
        // and follow the records scrolled sideways, each over its column.
        function test_businessDialogWideHeader() {
            const session = makeSession()
            const document = session.spatialDocument
            const layer = document.createLayer(document.createGroup("分组"), "宽表", "point")
            const feature = document.addFeature(layer, "point", [[116.4, 39.9]], "")
            const fields = []
            const values = {}
            for (let i = 0; i < 40; ++i) {
                fields.push({ name: "c" + i, label: "列" + i, type: "String", length: 50 })
                values["c" + i] = "值 " + i
            }
            const saved = document.executeCommand("spatial.business.table.save", { name: "宽", categoryId: "default",
                fieldDefinitions: fields })
            verify(saved.ok, saved.error)
            verify(document.executeCommand("spatial.business.attach", { layerId: layer, tableIds: [saved.value] }).ok)
            verify(document.executeCommand("spatial.business.record.save",
                { featureId: feature, tableId: saved.value, values: values }).ok)
            const window = session.openBigScreen(null)
            const dialog = window.businessDialog
            verify(dialog.viewRecords(layer, feature, saved.value, 0, false))
            tryCompare(dialog, "opened", true)
            const records = find(window, "bigScreenBusinessRecords")
            const header = find(window, "bigScreenBusinessTableHeader")
            const present = name => findChild(window.contentItem, name) || findChild(window, name)
            tryVerify(() => present("bigScreenBusinessColumn-2") !== null)
            verify(!present("bigScreenBusinessColumn-41"))
            const made = () => {
                let count = 0
                const cells = header.contentItem.children
                for (let i = 0; i < cells.length; ++i)
                    count += cells[i].visible && cells[i].objectName.indexOf("bigScreenBusinessColumn-") === 0 ? 1 : 0
                return count
            }
            verify(made() > 0 && made() < 15, "header cells made: " + made())
            // The table learns its full width as columns load: scrolled to the
            // end until the end stays.
            tryVerify(() => {
                records.contentX = records.contentWidth - records.width
                return findChild(dialog.contentItem, "bigScreenBusinessCell-0-41") !== null
            })
            tryVerify(() => present("bigScreenBusinessColumn-41") !== null)
            const last = find(window, "bigScreenBusinessColumn-41")
            compare(last.children[0].text, "列39")
            compare(header.contentX, records.contentX)
            compare(last.x, findChild(dialog.contentItem, "bigScreenBusinessCell-0-41").parent.x)
            // At the far end the header still holds only the cells in
            // sight: those scrolled past were released or reused, whatever
            // name a pooled one still carries.
            tryVerify(() => made() > 0 && made() < 15, 5000, "header cells made: " + made())
            dialog.close()
        }

        function test_noFactoryOpensNothing() {
            const session = makeSession()
            session.bigScreenFactory = null
            compare(session.openBigScreen(null), null)
            compare(session.bigScreenWindow, null)
        }

        function test_cameraSharedThroughTheSession() {
            const session = makeSession()
            const workspaceMap = createTemporaryObject(workspaceMapComponent, testCase, { width: 2600, height: 1400 })
            session.workspaceMap = workspaceMap
            const window = session.openBigScreen(null)
            const canvas = window.mapCanvas
            compare(canvas.objectName, "bigScreenMapCanvas")
            // The session's camera reaches the canvas without being written back.
            let writes = 0
            const count = () => writes += 1
            session.mapCameraChanged.connect(count)
            session.mapCamera = { longitude: 116.4, latitude: 39.9, zoom: 9 }
            compare(writes, 1)
            fuzzyCompare(canvas.camera.longitude, 116.4, 1e-9)
            fuzzyCompare(canvas.camera.latitude, 39.9, 1e-9)
            fuzzyCompare(canvas.zoom, 9, 1e-9)
            compare(window.restoringCamera, false)
            // A change of the big screen's own camera is one session write.
            canvas.camera = { longitude: 116.4, latitude: 39.9, zoom: 10 }
            compare(writes, 2)
            fuzzyCompare(session.mapCamera.zoom, 10, 1e-9)
            fuzzyCompare(session.mapCamera.longitude, 116.4, 1e-6)
            // Fitting a layer stops the workspace map and moves the shared view.
            const document = session.spatialDocument
            const group = document.createGroup("测试分组")
            const layer = document.createLayer(group, "地块", "polygon")
            document.addFeature(layer, "polygon", [[120, 30], [120.2, 30], [120.2, 30.2], [120, 30.2]], "")
            const stops = workspaceMap.stops
            tryVerify(() => canvas.width > 0 && canvas.height > 0)
            verify(window.fitLayer(layer), window.mapInput.feedback)
            compare(workspaceMap.stops, stops + 1)
            compare(window.mapInput.feedback, "")
            fuzzyCompare(session.mapCamera.longitude, 120.1, 0.01)
            fuzzyCompare(session.mapCamera.latitude, 30.1, 0.01)
            // A node without an extent leaves the camera and says why.
            const before = session.mapCamera
            compare(window.fitLayer("missing"), false)
            compare(window.mapInput.feedback, "该图层暂无可定位的空间范围")
            compare(find(window, "bigScreenMapNotice").text, "该图层暂无可定位的空间范围")
            compare(session.mapCamera, before)
            session.mapCameraChanged.disconnect(count)
            // The viewport is the larger of the two maps.
            compare(canvas.navigationViewport.width, Math.max(canvas.width, 2600))
            compare(canvas.navigationViewport.height, Math.max(canvas.height, 1400))
            // Both maps show the session's base map and the display system.
            session.mapImagery = false
            compare(canvas.imagery, false)
            compare(canvas.projection.crs, document.coordinateDisplay)
            compare(canvas.projection.allowApproximate, document.coordinateApproximate)
            // Navigation starting on the big screen stops the workspace map.
            const stopped = workspaceMap.stops
            canvas.navigationStarted()
            compare(workspaceMap.stops, stopped + 1)
        }

        // The big screen opens at the workspace's view in every display
        // system: the canvas's own start-up view never reaches the session,
        // so the workspace map is where it was after the window closes.
        function test_opensAtTheWorkspaceView_data() {
            return [
                { tag: "web mercator, world view", crs: "EPSG:3857", camera: { longitude: 0, latitude: 0, zoom: 3 } },
                { tag: "geographic, world view", crs: "EPSG:4326", camera: { longitude: 0, latitude: 0, zoom: 3 } },
                { tag: "geographic, Europe", crs: "EPSG:4326", camera: { longitude: 12.5, latitude: 48, zoom: 6 } }
            ]
        }

        function test_opensAtTheWorkspaceView(data) {
            const session = makeSession()
            session.spatialDocument.coordinateDisplay = data.crs
            compare(session.spatialDocument.coordinateDisplay, data.crs)
            session.mapCamera = data.camera
            const window = session.openBigScreen(null)
            const canvas = window.mapCanvas
            tryCompare(window, "visibility", Window.Maximized)
            tryVerify(() => canvas.width > 0 && canvas.height > 0)
            compare(canvas.projection.crs, data.crs)
            for (const camera of [canvas.camera, session.mapCamera]) {
                fuzzyCompare(camera.longitude, data.camera.longitude, 1e-6)
                fuzzyCompare(camera.latitude, data.camera.latitude, 1e-6)
                fuzzyCompare(camera.zoom, data.camera.zoom, 1e-6)
            }
            window.close()
            fuzzyCompare(session.mapCamera.longitude, data.camera.longitude, 1e-6)
            fuzzyCompare(session.mapCamera.latitude, data.camera.latitude, 1e-6)
        }

        function test_scale_data() {
            return [
                { tag: "800x600", width: 800, height: 600, ui: 0.65, header: 0.65, headerHeight: 48, panelWidth: 195,
                    panelTop: 74, panelHeight: 344.5, notice: 338.5 },
                { tag: "1440x810", width: 1440, height: 810, ui: 0.75, header: 0.75, headerHeight: 48, panelWidth: 225,
                    panelTop: 78, panelHeight: 397.5, notice: 907.5 },
                { tag: "1920x1080", width: 1920, height: 1080, ui: 1, header: 1, headerHeight: 60, panelWidth: 300,
                    panelTop: 100, panelHeight: 530, notice: 1210 },
                { tag: "3840x1080", width: 3840, height: 1080, ui: 1, header: 2, headerHeight: 120, panelWidth: 300,
                    panelTop: 160, panelHeight: 530, notice: 3130 },
                { tag: "3840x2160", width: 3840, height: 2160, ui: 2, header: 2, headerHeight: 120, panelWidth: 600,
                    panelTop: 200, panelHeight: 1060, notice: 2420 }
            ]
        }

        function test_scale(data) {
            const session = makeSession()
            const window = createTemporaryObject(windowComponent, testCase, { session: session })
            verify(window)
            window.width = data.width
            window.height = data.height
            fuzzyCompare(window.uiScale, data.ui, 1e-9)
            fuzzyCompare(window.headerScale, data.header, 1e-9)
            fuzzyCompare(window.header.height, data.headerHeight, 1e-9)
            fuzzyCompare(window.panelWidth, data.panelWidth, 1e-9)
            fuzzyCompare(window.panelTop, data.panelTop, 1e-9)
            fuzzyCompare(window.panelHeight, data.panelHeight, 1e-9)
            fuzzyCompare(window.notice.width, data.notice, 1e-9)
            compare(window.panelDragBounds, Qt.rect(0, data.headerHeight, data.width, data.height - data.headerHeight))
        }

        function test_clock() {
            const session = makeSession()
            const window = createTemporaryObject(windowComponent, testCase, { session: session })
            const timer = find(window, "bigScreenClockTimer")
            compare(timer.running, false)
            window.clockTime = new Date(2024, 0, 7, 9, 5, 30)
            compare(find(window, "bigScreenClock").text, "09:05")
            compare(find(window, "bigScreenWeekday").text, "星期日")
            compare(find(window, "bigScreenDate").text, "2024/1/7")
            window.openWindow()
            tryCompare(timer, "running", true)
            // A tick takes the present time again.
            tryVerify(() => window.clockTime.getFullYear() !== 2024, 10000)
            window.hide()
            tryCompare(timer, "running", false)
        }

        function test_fullScreenButton() {
            const session = makeSession()
            const window = session.openBigScreen(null)
            const button = find(window, "bigScreenFullScreen")
            compare(button.Accessible.name, "全屏")
            button.clicked()
            tryCompare(window, "visibility", Window.FullScreen)
            tryCompare(button.Accessible, "name", "退出全屏")
            button.clicked()
            tryCompare(window, "visibility", Window.Maximized)
        }

        function test_layerPanelNamesAndVisibility() {
            const session = makeSession()
            const document = session.spatialDocument
            const group = document.createGroup("测试<b>分组</b>")
            const roads = document.createLayer(group, "道路", "line")
            const plots = document.createLayer(group, "<i>地块</i>", "polygon")
            document.addFeature(plots, "polygon", [[120, 30], [120.2, 30], [120.2, 30.2], [120, 30.2]], "")
            const window = session.openBigScreen(null)
            const panel = find(window, "bigScreenLayers")
            compare(panel.visible, true)
            const tree = find(window, "bigScreenLayerTree")
            if (!document.nodeSummary(group).expanded)
                document.toggleExpanded(group)
            tryCompare(tree, "count", 3)
            waitForItemPolished(tree)
            tryVerify(() => findChild(tree, "bigScreenNodeName-" + plots))
            // Names are drawn as they stand, never as markup.
            const groupName = find(window, "bigScreenNodeName-" + group)
            compare(groupName.text, "测试<b>分组</b>")
            compare(groupName.textFormat, Text.PlainText)
            compare(find(window, "bigScreenNodeName-" + plots).textFormat, Text.PlainText)
            // Groups carry no zoom button; layers do.
            compare(find(window, "bigScreenLayerExtent-" + group).visible, false)
            compare(find(window, "bigScreenLayerExtent-" + plots).visible, true)
            // A group whose layers are partly visible shows the third state;
            // a click makes the whole group visible, never partial.
            const box = () => find(window, "bigScreenVisibility-" + group)
            compare(box().checkState, Qt.Checked)
            mouseClick(find(window, "bigScreenVisibility-" + roads))
            compare(document.nodeSummary(roads).checkState, 0)
            tryCompare(box(), "checkState", Qt.PartiallyChecked)
            mouseClick(box())
            tryCompare(box(), "checkState", Qt.Checked)
            compare(document.nodeSummary(roads).checkState, 2)
            mouseClick(box())
            tryCompare(box(), "checkState", Qt.Unchecked)
            compare(document.nodeSummary(plots).checkState, 0)
            // A click on a row selects its node; the zoom button fits the map.
            mouseClick(find(window, "bigScreenNodeName-" + plots))
            compare(document.selectedId, plots)
            mouseClick(find(window, "bigScreenLayerExtent-" + plots))
            fuzzyCompare(session.mapCamera.longitude, 120.1, 0.01)
            // Collapsing the group leaves only its row.
            mouseClick(find(window, "bigScreenExpand-" + group))
            tryCompare(tree, "count", 1)
            // The close button hides the panel; the restore tab brings it back.
            find(window, "bigScreenLayersClose").clicked()
            compare(panel.visible, false)
            const restore = find(window, "bigScreenLayersRestore")
            compare(restore.visible, true)
            compare(restore.x, window.width - restore.width)
            restore.clicked()
            compare(panel.visible, true)
            compare(window.activePanel, panel)
            compare(panel.z, 2)
        }

        function test_panelGestures() {
            const session = makeSession()
            const window = createTemporaryObject(windowComponent, testCase, { session: session })
            window.width = 1920
            window.height = 1080
            const panel = find(window, "bigScreenLayers")
            compare(Qt.rect(panel.x, panel.y, panel.width, panel.height), Qt.rect(1600, 100, 300, 530))
            panel.moveTo(810, 305)
            fuzzyCompare(panel.positionRatio.x, 810 / 1620, 1e-9)
            fuzzyCompare(panel.positionRatio.y, 245 / 490, 1e-9)
            // The placement is a ratio of the travel: it follows the window.
            window.width = 1280
            window.height = 800
            fuzzyCompare(panel.x, panel.positionRatio.x * (1280 - panel.width), 1e-9)
            // Resizing from the left edge stops at the minimum width.
            panel.resizeFrom(Qt.rect(20, 100, 400, 500), Qt.LeftEdge, 300, 0)
            fuzzyCompare(panel.width, panel.minimumPanelWidth, 1e-9)
            fuzzyCompare(panel.x + panel.width, 420, 1e-9)
        }

        function test_mapInputPicksAndPans() {
            const session = makeSession()
            const document = session.spatialDocument
            const group = document.createGroup("测试分组")
            const layer = document.createLayer(group, "地块", "polygon")
            const feature = document.addFeature(layer, "polygon",
                [[120, 30], [120.2, 30], [120.2, 30.2], [120, 30.2]], "")
            const window = session.openBigScreen(null)
            const canvas = window.mapCanvas
            tryVerify(() => canvas.width > 0 && canvas.height > 0)
            session.mapCamera = { longitude: 120.1, latitude: 30.1, zoom: 11 }
            const area = find(window, "bigScreenMapInput")
            const scene = find(window, "bigScreenVectorScene")
            // The document's own layers lie among the file layers: the source
            // tiles' scene draws them.
            compare(find(window, "bigScreenSourceTiles").vectorScene, scene)
            const inside = canvas.positionForCoordinate(Qt.point(120.1, 30.1))
            tryCompare(scene, "renderedFeatureCount", 1)
            let picks = []
            const record = found => picks.push(found)
            window.mapInput.featurePicked.connect(record)
            // A click on an own feature selects it and opens the overview.
            mouseClick(area, inside.x, inside.y)
            compare(picks, [true])
            compare(document.selectedId, feature)
            compare(window.propertiesVisible, true)
            compare(window.propertiesOpened, true)
            const overview = find(window, "bigScreenOverview")
            compare(overview.visible, true)
            compare(window.activePanel, overview)
            compare(overview.hasFeature, true)
            // The panel's height follows its rows.
            const rows = find(window, "bigScreenOverviewRows")
            compare(rows.visible, true)
            // A drawn feature's one attribute is the reserved name field,
            // shown under the layer's label for it.
            tryCompare(rows, "count", 1)
            waitForItemPolished(rows)
            const firstRow = rows.itemAtIndex(0)
            const row = firstRow.modelData
            compare([row.label, row.value, row.section], ["名称", document.nodeSummary(feature).name, false])
            fuzzyCompare(overview.preferredPanelHeight, (62 + rows.count * 38) * window.uiScale, 1e-9)
            // Label and value show their full texts as a tooltip under the
            // pointer.
            const tip = find(window, "bigScreenOverviewTip")
            mouseMove(rows, 0.3 * firstRow.width + 10, firstRow.height / 2)
            tryCompare(tip, "visible", true)
            compare(tip.text, row.value)
            mouseMove(rows, 10, firstRow.height / 2)
            tryCompare(tip, "text", "名称：")
            tryCompare(tip, "visible", true)
            mouseMove(rows, rows.width + 30, firstRow.height / 2)
            tryCompare(tip, "visible", false)
            // Closing the panel leaves its tab on the left edge.
            find(window, "bigScreenOverviewClose").clicked()
            compare(overview.visible, false)
            const restore = find(window, "bigScreenOverviewRestore")
            compare(restore.visible, true)
            compare(restore.x, 0)
            restore.clicked()
            compare(overview.visible, true)
            // A click beside every feature, with no source layer to ask,
            // clears the selection and withdraws the overview.
            mouseClick(area, 5, canvas.height - 5)
            compare(picks, [true, false])
            compare(document.selectedFeatureCount, 0)
            compare(window.propertiesVisible, false)
            compare(window.propertiesOpened, false)
            compare(restore.visible, false)
            compare(overview.hasFeature, false)
            // The panel's height is that of one row, while the list keeps
            // its rows out of sight.
            compare(rows.visible, false)
            fuzzyCompare(overview.preferredPanelHeight, 100 * window.uiScale, 1e-9)
            window.propertiesVisible = true
            compare(find(window, "bigScreenOverviewPlaceholder").visible, true)
            compare(rows.visible, false)
            window.propertiesVisible = false
            // Four pixels are a click; five pan and pick nothing.
            const before = canvas.camera
            mousePress(area, inside.x, inside.y)
            mouseMove(area, inside.x + 4, inside.y)
            mouseRelease(area, inside.x + 4, inside.y)
            compare(picks.length, 3)
            compare(canvas.camera, before)
            // The feature again: its row is shown by the same delegate.
            compare(rows.visible, true)
            waitForItemPolished(rows)
            compare(rows.itemAtIndex(0), firstRow)
            compare(rows.itemAtIndex(0).modelData.value, document.nodeSummary(feature).name)
            fuzzyCompare(overview.preferredPanelHeight, (62 + rows.count * 38) * window.uiScale, 1e-9)
            mousePress(area, inside.x, inside.y)
            mouseMove(area, inside.x + 20, inside.y)
            mouseRelease(area, inside.x + 20, inside.y)
            compare(picks.length, 3)
            verify(session.mapCamera.longitude < before.longitude)
            window.mapInput.featurePicked.disconnect(record)
        }
    }
}
