import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.Test 1.0
import "qrc:/qt/qml/Tessary/app"
import "qrc:/qt/qml/Tessary/modules/spatial/map"
import "qrc:/qt/qml/Tessary/shared"

// The spatial page in a window: real tab sessions with real documents, the
// real map canvas over the loopback tile server, and test components in the
// slots of the panels that other parts of the module provide.
Item {
    id: root
    width: 1240
    height: 800

    Component {
        id: pageComponent
        SpatialMap {}
    }

    Component {
        id: sessionComponent
        TabSession {
            moduleKey: "spatial"
            layoutStore: QtObject { property string userLayout: "{}" }
        }
    }

    Component {
        id: recorderComponent
        Recorder {
            function stop() { note("stop", arguments) }
        }
    }

    Component {
        id: tileServerComponent
        LoopbackTileServer {}
    }

    TestTools { id: tools }

    Component {
        id: referenceNotice
        TransientNotice {}
    }

    // Records every call of the page into `calls` as "name arg arg".
    component Recorder: Item {
        property var calls: []
        property var answer: true
        function note(name, args) {
            calls = calls.concat([[name].concat(Array.prototype.slice.call(args)).join(" ")])
            return answer
        }
    }

    Component {
        id: ribbonStub
        Recorder {
            property var session
            property var document
            property var viewState
            property bool editBlocked
            property bool fullScreen
            property bool switchingMap
            implicitHeight: 122
            height: implicitHeight
            activeFocusOnTab: true
            signal editRequested(string action)
            signal managerRequested(string kind)
            signal zoomRequested(real delta)
            signal createGroupRequested()
            signal createLayerRequested()
            signal sourceRequested(string action)
            signal projectRequested(string action)
            signal aboutRequested()
            signal aiConfigRequested()
            function actionEnabled(tool) { return document.canUseTool(tool) }
            function actionChecked(tool) { return document.activeTool === tool }
            function triggerAction(tool) { note("triggerAction", arguments); document.chooseTool(tool) }
        }
    }

    Component {
        id: layerPanelStub
        Recorder {
            property var document
            property var dockPanel
            signal extentRequested(string id)
            signal aiReferencesRequested(var ids)
            signal styleRequested(string id)
            signal pasteRequested(string layerId, var revision)
            signal styleSelectionRequested(string id, string layerId)
            signal attributeTableRequested(string id)
            signal businessRequested(string layerId, string featureId)
            function openGroupDialog() { note("openGroupDialog", arguments) }
            function openLayerDialog() { note("openLayerDialog", arguments) }
            function showError(message) { note("showError", arguments) }
            function activateNode(id, locate) { note("activateNode", arguments) }
            TextField {
                objectName: "layerSearchInput"
                width: 150
            }
        }
    }

    Component {
        id: tableStub
        Recorder {
            property var document
            property var dockPanel
            property bool uiIntentActive
            property string notice
            property real minimumTableHeight: 0
            signal closeRequested()
            signal aiReferencesRequested(var ids)
            signal featureActivationRequested(string id)
            signal styleSelectionRequested(string layerId)
            signal extentRequested(string id)
            signal businessViewChanged(var state)
            function viewLayer(id) { note("viewLayer", arguments) }
            function locateFeature(id) { return note("locateFeature", arguments) }
            function viewBusinessRecords(layerId, featureId, tableId) { note("viewBusinessRecords", arguments) }
            function addBusinessTables(layerId) { note("addBusinessTables", arguments) }
        }
    }

    Component {
        id: overlayStub
        Recorder {
            property var mapCanvas
            property var document
            property int draftCount: 0
            property bool editingVertices: false
            property bool extendingFeature: false
            property var boxStart: null
            property int selectionMoveCount: 0
            signal styleRequested(string id)
            signal pasteRequested(string layerId, var revision)
            signal attributeLocationRequested(string id)
            signal aiReferencesRequested(var ids)
        }
    }

    Component {
        id: statusStub
        Recorder {
            property var document
            property var mapCanvas
            property point coordinate
            property bool sourceRendering
            property string sourceError
            implicitHeight: 28
            height: implicitHeight
            signal coordinatesRequested()
            signal projectRequested()
        }
    }

    // Dialogs and managers: every opening function the page calls.
    Component {
        id: dialogStub
        Recorder {
            property var document
            property var assistant
            property bool business
            property var mapCenter
            readonly property var editor: ({ feedback: "" })
            signal templateConfigureRequested(string kind, string templateId)
            signal managerRequested()
            function open() { note("open", arguments) }
            function openTarget(id, flag) { return note("openTarget", arguments) }
            function openSelection(layerId) { return note("openSelection", arguments) }
            function openImport(format, path) { note("openImport", arguments) }
            function showProgress() { note("showProgress", arguments) }
            function openAction(action) { note("openAction", arguments) }
            function openManager(kind) { note("openManager", arguments) }
            function openLayer(id) { return note("openLayer", arguments) }
            function openForQuickTemplate(id, tool) { note("openForQuickTemplate", arguments) }
        }
    }

    TestCase {
        id: testCase
        name: "SpatialMap"
        when: windowShown

        property var page: null
        property var tiles: null

        function makeSession(uid) {
            return createTemporaryObject(sessionComponent, testCase, { uid: uid })
        }

        function makePage(session) {
            page = createTemporaryObject(pageComponent, root, { session: session, width: root.width,
                height: root.height })
            verify(page)
            return page
        }

        function child(name) {
            const item = findChild(page, name)
            verify(item, name)
            return item
        }

        function fill(slotName, component) {
            page.slots[slotName].sourceComponent = component
            if (!page.slots[slotName].lazy)
                verify(page.slots[slotName].item, slotName)
            return page.slots[slotName].item
        }

        function attachTiles(mode) {
            tiles = createTemporaryObject(tileServerComponent, testCase, { mode: mode })
            verify(tiles.attach(page.map))
            page.map.retry()
        }

        // A group with a polygon layer of three squares; answers the ids.
        function polygonLayer(document) {
            const group = document.createGroup("测试分组")
            const layer = document.createLayer(group, "地块", "polygon")
            const features = []
            for (let i = 0; i < 3; ++i) {
                const x = 116 + i * 0.1
                features.push(document.addFeature(layer, "polygon",
                    [[x, 39.9], [x + 0.05, 39.9], [x + 0.05, 39.95], [x, 39.95]], ""))
            }
            return { group: group, layer: layer, features: features }
        }

        // The page goes before the tile server that its canvas may use.
        function cleanup() {
            if (page)
                page.destroy()
            wait(0)
            page = null
            tiles = null
        }

        function test_placeholdersWithoutSession() {
            makePage(null)
            verify(page.document)
            compare(page.document.groups.length, 0)
            compare(JSON.stringify(page.viewState.layout), JSON.stringify(page.viewState.defaults()))
            compare(page.attachedSession, null)
            // No session: nothing is stored and the camera stays the map's own.
            page.viewState.setOption("leftWidth", 300)
            compare(page.slots.layers.parent.width, 300)
            compare(child("spatialMapCanvas").objectName, "spatialMapCanvas")
            compare(child("sourceTileScene").rasterOnly, false)
            compare(page.aiToolHost.objectName, "spatialAiToolHost")
            // Without a session the page makes its own assistant.
            verify(page.assistant)
            compare(page.assistant, page.placeholderAssistant.object)
        }

        // A page with a session uses the session's assistant and makes none.
        function test_sessionAssistant() {
            const session = makeSession("tab-assistant")
            makePage(session)
            verify(session.aiAssistant)
            compare(page.assistant, session.aiAssistant)
            compare(page.placeholderAssistant.object, null)
        }

        function test_sidebarScaling_data() {
            return [
                { tag: "1240", width: 1240, left: 258, right: 246 },
                { tag: "800", width: 800, left: 180 + 78 * 90 / 114, right: 210 + 36 * 90 / 114 },
                { tag: "710", width: 710, left: 180, right: 210 },
                { tag: "500", width: 500, left: 180, right: 210 }
            ]
        }

        function test_sidebarScaling(data) {
            const session = makeSession("tab-1")
            makePage(session)
            page.width = data.width
            fuzzyCompare(page.slots.layers.parent.width, data.left, 1e-9)
            fuzzyCompare(page.slots.sidePanel.width, data.right, 1e-9)
            fuzzyCompare(page.map.width, data.width - data.left - data.right, 1e-9)
            compare(session.spatialView.layout.leftWidth, 258)
            compare(session.spatialView.layout.rightWidth, 246)
        }

        function test_hiddenAndFloatingPanels() {
            const session = makeSession("tab-1")
            makePage(session)
            const view = session.spatialView
            view.setOption("attributeTable", true)
            verify(page.slots.attributeTable.parent.height > 0)
            view.panelsHidden = true
            compare(page.slots.layers.parent.width, 0)
            compare(page.slots.sidePanel.width, 0)
            compare(page.slots.attributeTable.parent.height, 0)
            compare(page.map.width, page.width)
            verify(!child("layerPanelResizeHandle").visible)
            verify(!child("sidePanelResizeHandle").visible)
            verify(!child("attributeTableResizeHandle").visible)
            view.panelsHidden = false
            view.setFloating("layers", true)
            compare(page.slots.layers.parent.width, 0)
            verify(!child("layerPanelResizeHandle").visible)
            compare(page.map.x, 0)
            for (const key of ["properties", "ai", "style"])
                view.setOption(key, false)
            compare(page.slots.sidePanel.width, 0)
            verify(!child("sidePanelResizeHandle").visible)
            compare(page.map.width, page.width)
        }

        function test_tableHeight_data() {
            return [
                { tag: "tall", height: 800, stored: 280, expected: 280 },
                { tag: "short window caps", height: 550, stored: 480, expected: 550 - 122 - 28 - 160 },
                { tag: "never below 190", height: 400, stored: 480, expected: 190 },
                { tag: "content needs more", height: 800, stored: 200, minimum: 260, expected: 260 }
            ]
        }

        function test_tableHeight(data) {
            const session = makeSession("tab-1")
            makePage(session)
            fill("header", ribbonStub)
            fill("statusBar", statusStub)
            const table = fill("attributeTable", tableStub)
            table.minimumTableHeight = data.minimum || 0
            page.height = data.height
            session.spatialView.setOption("tableHeight", data.stored)
            session.spatialView.setOption("attributeTable", true)
            compare(page.slots.attributeTable.parent.height, data.expected)
            compare(page.map.height, data.height - 122 - 28 - data.expected)
        }

        function dragHandle(name, dx, dy) {
            const handle = child(name)
            const start = handle.mapToItem(page, handle.width / 2, Math.min(handle.height / 2, 40))
            mousePress(page, start.x, start.y)
            for (let step = 1; step <= 4; ++step)
                mouseMove(page, start.x + dx * step / 4, start.y + dy * step / 4)
            mouseRelease(page, start.x + dx, start.y + dy)
        }

        function test_splitters() {
            const session = makeSession("tab-1")
            makePage(session)
            const store = session.layoutStore
            const view = session.spatialView
            dragHandle("layerPanelResizeHandle", 40, 0)
            compare(view.layout.leftWidth, 298)
            compare(JSON.parse(store.userLayout).leftWidth, 298)
            // The map keeps 320 pixels; the left edge stops at 180.
            dragHandle("layerPanelResizeHandle", 2000, 0)
            compare(view.layout.leftWidth, 1240 - 320 - 246)
            dragHandle("layerPanelResizeHandle", -2000, 0)
            compare(view.layout.leftWidth, 180)
            dragHandle("sidePanelResizeHandle", -30, 0)
            compare(view.layout.rightWidth, 276)
            view.setOption("attributeTable", true)
            dragHandle("attributeTableResizeHandle", 0, -100)
            compare(view.layout.tableHeight, 380)
            dragHandle("attributeTableResizeHandle", 0, -1000)
            compare(view.layout.tableHeight, 480)
            dragHandle("attributeTableResizeHandle", 0, 1000)
            compare(view.layout.tableHeight, 190)
            compare(JSON.parse(store.userLayout).tableHeight, 190)
        }

        function test_dragStartsFromTheFittedWidths() {
            const session = makeSession("tab-1")
            makePage(session)
            page.width = 800
            const left = page.slots.layers.parent.width
            const right = page.slots.sidePanel.width
            verify(left < 258 && right < 246)
            // Pressing stores what is on screen; the map already has only its
            // 320 pixels, so moving right gives the layer panel nothing more.
            dragHandle("layerPanelResizeHandle", 8, 0)
            fuzzyCompare(session.spatialView.layout.leftWidth, left, 1e-6)
            fuzzyCompare(session.spatialView.layout.rightWidth, right, 1e-6)
            compare(page.sidebarWidthScale, 1)
            fuzzyCompare(page.map.width, 320, 1e-6)
        }

        function test_baseMapUnauthorizedAndRetry() {
            makePage(makeSession("tab-1"))
            attachTiles("unauthorized")
            const notice = child("baseMapErrorNotice")
            tryCompare(notice, "visible", true, 10000)
            compare(notice.text, "天地图授权失败，请检查 Key 与 Referer 配置")
            compare(child("baseMapConnectingNotice").visible, false)
            // Refusals still on their way land before the retry: one landing
            // after it would stop the store again.
            tryVerify(() => tiles.inFlightCount() === 0, 10000)
            tiles.mode = "tiles"
            const retry = child("baseMapErrorNoticeAction")
            mouseClick(retry)
            tryCompare(page.map, "hasMap", true, 10000)
            tryCompare(page.map, "error", "", 10000)
            verify(!notice.visible)
        }

        function test_baseMapSlowTiles() {
            makePage(makeSession("tab-1"))
            attachTiles("hold")
            tryVerify(() => tiles.heldCount > 0, 10000)
            const connecting = child("baseMapConnectingNotice")
            compare(connecting.visible, true)
            compare(connecting.text, "正在连接天地图…")
            tiles.releaseHeld()
            tiles.mode = "tiles"
            tryCompare(page.map, "hasMap", true, 10000)
            compare(connecting.visible, false)
            verify(!child("baseMapErrorNotice").visible)
        }

        function overlaps(first, second) {
            const a = first.mapToItem(page, 0, 0, first.width, first.height)
            const b = second.mapToItem(page, 0, 0, second.width, second.height)
            return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
        }

        // The attachments a restore had to rename are told only here: the
        // notice stands clear of the base map's error and of the project's
        // short notices, and stays until the user closes it. (The test
        // runner has no attachment archive: the notice is handed the state
        // that an open of such a backup leaves.)
        function test_renameNoticeStaysUntilClosed() {
            makePage(makeSession("tab-1"))
            const dialog = page.slots.projectDialog.item
            verify(dialog)
            attachTiles("unauthorized")
            const mapError = child("baseMapErrorNotice")
            tryCompare(mapError, "visible", true, 10000)
            // The base map's error stays up while the others are laid out
            // beside it, however slowly the machine runs.
            findChild(mapError, "expiryTimer").stop()
            dialog.tellRenamedAttachments({ operation: "open", busy: false, renamedAttachments: [
                { archivedPath: "e/a:b.txt", path: "/h/attachments/p/e/a_b.txt" }] })
            const notice = child("projectRenameNotice")
            tryCompare(notice, "visible", true, 30000)
            compare(notice.text, "已恢复工程附件，其中 1 个名称在此系统中不可用，已改名：a:b.txt → a_b.txt")
            verify(mapError.visible)
            tryVerify(() => !overlaps(notice, mapError), 5000, "the rename notice covers the base map's error")
            // A short project notice comes below it, not over it (once the
            // column has placed it).
            dialog.notice = "工程已保存"
            const saved = child("projectNotice")
            tryCompare(saved, "visible", true)
            tryVerify(() => !overlaps(notice, saved), 5000, "the rename notice covers the project notice")
            tryVerify(() => !overlaps(saved, mapError), 5000, "the project notice covers the base map's error")

            // A notice shown after it has hidden itself on its timer: any
            // timer the rename notice had would have run out as well.
            const reference = createTemporaryObject(referenceNotice, root, { text: "参照" })
            verify(reference.visible)
            tryCompare(reference, "visible", false, 30000)
            verify(notice.visible, "the rename notice hid itself")
            compare(dialog.renameNotice, notice.text)

            mouseClick(child("projectRenameNoticeClose"))
            tryCompare(notice, "visible", false)
            compare(dialog.renameNotice, "")
        }

        function test_twoSpatialTabs() {
            const first = makeSession("tab-1")
            const second = makeSession("tab-2")
            second.mapCamera = { longitude: 10, latitude: 50, zoom: 7 }
            makePage(first)
            compare(first.workspaceMap, page.map)
            page.map.camera = { longitude: 116, latitude: 40, zoom: 9 }
            fuzzyCompare(first.mapCamera.longitude, 116, 1e-9)
            compare(first.mapCamera.zoom, 9)
            page.session = second
            compare(page.attachedSession, second)
            compare(first.workspaceMap, null)
            compare(second.workspaceMap, page.map)
            fuzzyCompare(page.map.camera.longitude, 10, 1e-9)
            compare(page.map.zoom, 7)
            // The first tab's camera is left as it was.
            fuzzyCompare(first.mapCamera.longitude, 116, 1e-9)
            // A camera the session sets comes back into the map, not the
            // other way round.
            second.mapCamera = { longitude: 20, latitude: 30, zoom: 4 }
            compare(page.map.zoom, 4)
            fuzzyCompare(page.map.camera.longitude, 20, 1e-9)
            compare(page.restoringCamera, false)
            // A new page takes over; the old one leaving keeps the new one's map.
            const other = createTemporaryObject(pageComponent, root, { session: second })
            compare(second.workspaceMap, other.map)
            page.session = first
            compare(second.workspaceMap, other.map)
            other.destroy()
            wait(0)
            compare(second.workspaceMap, null)
        }

        function test_fitNode() {
            const session = makeSession("tab-1")
            makePage(session)
            const ids = polygonLayer(session.spatialDocument)
            const notice = child("mapNavigationNotice")
            const group = page.fitNode(ids.group)
            compare(group.ok, false)
            compare(group.error, "invalid_extent_node")
            compare(notice.text, "请选择分组中的具体图层或要素进行定位")
            verify(notice.visible)
            compare(notice.actionText, "坐标设置")
            compare(page.fitNode("missing").error, "node_not_found")
            compare(notice.text, "目标不存在或尚未加载，请重新查询对象")
            const layer = page.fitNode(ids.layer)
            compare(layer.ok, true)
            compare(layer.kind, "layer")
            compare(layer.id, ids.layer)
            compare(Object.keys(layer).sort(), ["camera", "extent", "id", "kind", "message", "name", "ok", "revision"])
            compare(layer.message, "地图已缩放至图层“" + layer.name + "”的范围")
            compare(notice.text, "")
            verify(!notice.visible)
            const west = page.map.positionForCoordinate(Qt.point(116, 39.95))
            const east = page.map.positionForCoordinate(Qt.point(116.25, 39.9))
            verify(west.x >= 32 - 1e-6 && east.x <= page.map.width - 32 + 1e-6)
            fuzzyCompare(session.mapCamera.longitude, page.map.camera.longitude, 1e-9)
            // An empty layer has no extent; the map keeps its view.
            const empty = session.spatialDocument.createLayer(ids.group, "空图层", "point")
            const camera = page.map.camera
            // The document's own reason stays; only the message is the page's.
            const emptyFit = page.fitNode(empty)
            compare(emptyFit.ok, false)
            compare(emptyFit.error, session.spatialDocument.nodeExtent(empty).error)
            compare(notice.text, "目标没有可定位的空间范围，地图保持原位置")
            compare(page.map.camera.zoom, camera.zoom)
            const dialog = fill("managers", dialogStub)
            mouseClick(child("mapNavigationNoticeAction"))
            compare(dialog.calls, ["openManager coordinates"])
        }

        function test_drawButton() {
            const session = makeSession("tab-1")
            makePage(session)
            const document = session.spatialDocument
            const ids = polygonLayer(document)
            const button = child("mapDrawButton")
            document.selectTreeNode(ids.group)
            verify(!button.visible)
            document.selectTreeNode(ids.layer)
            verify(button.visible)
            compare(button.text, "绘制多边形")
            verify(button.enabled)
            verify(!button.checked)
            // The page's ribbon chooses the tool.
            verify(page.ribbon)
            mouseClick(button)
            compare(document.activeTool, "polygon")
            verify(button.checked)
            const lineLayer = document.createLayer(ids.group, "道路", "line")
            document.selectTreeNode(lineLayer)
            compare(button.text, "绘制线")
            verify(!button.checked)
            // The click goes through the ribbon, whichever is in the slot.
            document.selectTreeNode(ids.layer)
            const ribbon = fill("header", ribbonStub)
            document.chooseTool("pan")
            mouseClick(button)
            compare(ribbon.calls, ["triggerAction polygon"])
            compare(document.activeTool, "polygon")
            // The notices keep clear of the shown button.
            compare(child("mapProjectionNotice").anchors.rightMargin, button.width + 12)
        }

        function test_shortcuts() {
            const session = makeSession("tab-1")
            makePage(session)
            const document = session.spatialDocument
            const panel = fill("layers", layerPanelStub)
            fill("header", ribbonStub)
            const overlay = fill("vectors", overlayStub)
            const ids = polygonLayer(document)
            const count = () => document.nodeSummary(ids.layer).featureCount
            compare(count(), 3)
            page.map.forceActiveFocus()
            verify(page.editShortcutContext)
            keyClick(Qt.Key_Z, Qt.ControlModifier)
            compare(count(), 2)
            compare(page.ribbon.activeFocus, true)
            keyClick(Qt.Key_Y, Qt.ControlModifier)
            compare(count(), 3)
            keyClick(Qt.Key_Z, Qt.ControlModifier | Qt.ShiftModifier)
            compare(count(), 3)
            keyClick(Qt.Key_Z, Qt.ControlModifier)
            compare(count(), 2)
            keyClick(Qt.Key_Z, Qt.ControlModifier | Qt.ShiftModifier)
            compare(count(), 3)
            // A text field keeps its own undo.
            const field = findChild(panel, "layerSearchInput")
            field.forceActiveFocus()
            verify(!page.editShortcutContext)
            keyClick(Qt.Key_Z, Qt.ControlModifier)
            compare(count(), 3)
            // A drawing with points blocks the shortcuts and the edit actions.
            page.map.forceActiveFocus()
            overlay.draftCount = 2
            verify(page.editBlocked)
            verify(!page.editShortcutContext)
            keyClick(Qt.Key_Z, Qt.ControlModifier)
            page.editAction("undo")
            compare(count(), 3)
            overlay.draftCount = 0
            overlay.boxStart = Qt.point(1, 1)
            verify(page.editBlocked)
            overlay.boxStart = null
            verify(!page.editBlocked)
            keyClick(Qt.Key_Z, Qt.ControlModifier)
            compare(count(), 2)
        }

        function test_cutNoticeAndPasteRule() {
            const session = makeSession("tab-1")
            makePage(session)
            const document = session.spatialDocument
            const ids = polygonLayer(document)
            const other = document.createLayer(ids.group, "其他", "polygon")
            const paste = fill("pasteDialog", dialogStub)
            const notice = child("spatialEditFeedback")
            document.selectTreeNode(ids.layer)
            verify(document.executeCommand("spatial.selection.set", { ids: ids.features }).ok)
            page.editAction("copy")
            compare(page.editError, "")
            // A copy into its own layer pastes at once.
            document.selectTreeNode(ids.layer)
            const before = document.revision
            page.editAction("paste")
            compare(paste.calls, [])
            compare(page.editError, "")
            verify(document.revision > before)
            // Another layer, or the layer panel's review, goes through the dialog.
            document.selectTreeNode(other)
            page.editAction("paste")
            compare(paste.calls, ["openTarget " + other + " " + document.revision])
            page.requestPaste(ids.layer, document.revision, true)
            compare(paste.calls.length, 2)
            // A cut is marked until pasted, and said so in the notice.
            verify(document.executeCommand("spatial.selection.set", { ids: ids.features }).ok)
            page.editAction("cut")
            compare(notice.text, "已标记 3 个图形待剪切，请选择目标图层后粘贴；成功前源图形保留。")
            verify(notice.visible)
            document.selectTreeNode(ids.layer)
            page.editAction("paste")
            compare(paste.calls.length, 3)
            // Without a selected layer the dialog opens with an empty target.
            page.requestPaste("", document.revision)
            compare(paste.calls[3], "openTarget  " + document.revision)
        }

        function test_failedPasteIsReported() {
            const session = makeSession("tab-1")
            makePage(session)
            const document = session.spatialDocument
            const ids = polygonLayer(document)
            verify(document.executeCommand("spatial.selection.set", { ids: [ids.features[0]] }).ok)
            page.editAction("copy")
            page.requestPaste(ids.layer, document.revision + 5)
            compare(page.editError, "粘贴失败：revision_conflict")
            compare(child("spatialEditFeedback").text, "粘贴失败：revision_conflict")
            page.editAction("copy")
            compare(page.editError, "")
        }

        function test_routing_data() {
            return [
                { tag: "ribbon manager", slot: "header", stub: ribbonStub, signal: "managerRequested",
                    args: ["templates"], target: "managers", expected: "openManager templates" },
                { tag: "ribbon display manager", slot: "header", stub: ribbonStub, signal: "managerRequested",
                    args: ["display"], target: "displayDialog", expected: "open" },
                { tag: "ribbon symbols manager", slot: "header", stub: ribbonStub, signal: "managerRequested",
                    args: ["symbols"], target: "symbolManager", expected: "openManager" },
                { tag: "ribbon business manager", slot: "header", stub: ribbonStub, signal: "managerRequested",
                    args: ["business"], target: "businessManager", expected: "openManager" },
                { tag: "ribbon shp", slot: "header", stub: ribbonStub, signal: "sourceRequested",
                    args: ["shp"], target: "sourceDialog", expected: "openImport shp" },
                { tag: "ribbon progress", slot: "header", stub: ribbonStub, signal: "sourceRequested",
                    args: ["progress"], target: "sourceDialog", expected: "showProgress" },
                { tag: "ribbon reproject", slot: "header", stub: ribbonStub, signal: "sourceRequested",
                    args: ["reproject"], target: "coordinateFileDialog", expected: "open" },
                { tag: "ribbon project", slot: "header", stub: ribbonStub, signal: "projectRequested",
                    args: ["save"], target: "projectDialog", expected: "openAction save" },
                { tag: "ribbon about", slot: "header", stub: ribbonStub, signal: "aboutRequested",
                    args: [], target: "aboutLoader", expected: "open" },
                { tag: "ribbon ai config", slot: "header", stub: ribbonStub, signal: "aiConfigRequested",
                    args: [], target: "aiConfigDialog", expected: "open" },
                { tag: "ribbon group", slot: "header", stub: ribbonStub, signal: "createGroupRequested",
                    args: [], target: "layers", expected: "openGroupDialog" },
                { tag: "layer panel paste", slot: "layers", stub: layerPanelStub, signal: "pasteRequested",
                    args: ["layer-1", 4], target: "pasteDialog", expected: "openTarget layer-1 4" },
                { tag: "layer panel style", slot: "layers", stub: layerPanelStub, signal: "styleRequested",
                    args: ["layer-1"], target: "styleSettings", expected: "openTarget layer-1 false" },
                { tag: "layer panel style selection", slot: "layers", stub: layerPanelStub,
                    signal: "styleSelectionRequested", args: ["f-1", "layer-1"], target: "styleSettings",
                    expected: "openSelection layer-1" },
                { tag: "layer panel table", slot: "layers", stub: layerPanelStub,
                    signal: "attributeTableRequested", args: ["layer-1"], target: "attributeTable",
                    expected: "viewLayer layer-1", option: "attributeTable" },
                { tag: "layer panel business", slot: "layers", stub: layerPanelStub,
                    signal: "businessRequested", args: ["layer-1", ""], target: "attributeTable",
                    expected: "addBusinessTables layer-1" },
                { tag: "table feature", slot: "attributeTable", stub: tableStub,
                    signal: "featureActivationRequested", args: ["f-1"], target: "layers",
                    expected: "activateNode f-1 true" },
                { tag: "table extent", slot: "attributeTable", stub: tableStub, signal: "extentRequested",
                    args: ["f-2"], target: "layers", expected: "activateNode f-2 true" },
                { tag: "overlay locate", slot: "vectors", stub: overlayStub,
                    signal: "attributeLocationRequested", args: ["f-1"], target: "attributeTable",
                    expected: "locateFeature f-1", option: "attributeTable" },
                { tag: "overlay style", slot: "vectors", stub: overlayStub, signal: "styleRequested",
                    args: ["f-1"], target: "styleSettings", expected: "openTarget f-1 false" },
                { tag: "status coordinates", slot: "statusBar", stub: statusStub, signal: "coordinatesRequested",
                    args: [], target: "managers", expected: "openManager coordinates" },
                { tag: "status project", slot: "statusBar", stub: statusStub, signal: "projectRequested",
                    args: [], target: "projectDialog", expected: "openAction info" },
                { tag: "managers template", slot: "managers", stub: dialogStub,
                    signal: "templateConfigureRequested", args: ["symbols", "template-x"],
                    target: "symbolManager", expected: "openForQuickTemplate template-x " },
                { tag: "style settings manager", slot: "styleSettings", stub: dialogStub,
                    signal: "managerRequested", args: [], target: "symbolManager", expected: "openManager" }
            ]
        }

        function test_routing(data) {
            const session = makeSession("tab-1")
            makePage(session)
            const stubs = { header: ribbonStub, layers: layerPanelStub, attributeTable: tableStub,
                vectors: overlayStub, statusBar: statusStub }
            for (const name in page.slots) {
                if (name !== "sidePanel" && name !== "automation")
                    page.slots[name].sourceComponent = stubs[name] || dialogStub
            }
            const source = data.slot === "styleSettings" ? page.slots.styleSettings.activate()
                : page.slots[data.slot].item
            source[data.signal].apply(source, data.args)
            const target = page.slots[data.target].item
            verify(target, data.target)
            compare(target.calls, [data.expected])
            if (data.option)
                compare(session.spatialView.layout[data.option], true)
        }

        // The page's own template managers, loaded on first use.
        function test_templateManagersOnThePage() {
            makePage(makeSession("tab-1"))
            // From the ribbon's "属性模板" and "业务数据管理器".
            const ribbon = page.slots.header.item
            verify(ribbon)
            ribbon.triggerAction("view-attributes")
            const attributes = page.slots.attributeManager.item
            verify(attributes)
            compare(attributes.objectName, "attributeTemplateManager")
            tryCompare(attributes, "opened", true)
            compare(attributes.document, page.document)
            attributes.close()
            ribbon.triggerAction("view-business")
            const business = page.slots.businessManager.item
            compare(business.objectName, "businessDataManager")
            verify(business.business)
            tryCompare(business, "opened", true)
            business.close()

            const quick = page.document.executeCommand("spatial.resource.save",
                { kind: "templates", entry: { name: "路灯", tool: "curve", categoryId: "default" } }).value
            page.openTemplateConfig("attributes", quick)
            verify(attributes.quickTemplateMode)
            compare(attributes.quickTemplateId, quick)
            compare(attributes.listPane.geometry, "line")
            tryCompare(attributes, "opened", true)
            attributes.close()
            tryCompare(attributes, "visible", false)
        }

        function test_styleRefusalShowsInTheLayerPanel() {
            makePage(makeSession("tab-1"))
            const panel = fill("layers", layerPanelStub)
            page.slots.styleSettings.sourceComponent = dialogStub
            const settings = page.slots.styleSettings.activate()
            settings.answer = false
            panel.styleRequested("layer-1")
            compare(panel.calls, ["showError 所选对象不支持样式设置。"])
        }

        function test_canvasReactions() {
            const session = makeSession("tab-1")
            makePage(session)
            // The ribbon's zoom, the projection notice, references to the AI panel.
            const ribbon = fill("header", ribbonStub)
            const zoom = page.map.zoom
            ribbon.zoomRequested(1)
            tryCompare(page.map, "zoom", zoom + 1, 10000)
            const projection = child("mapProjectionNotice")
            session.spatialDocument.coordinateDisplay = "EPSG:32650"
            tryVerify(() => projection.visible && projection.text.length > 0, 10000)
            session.spatialView.panelsHidden = true
            session.spatialView.setOption("ai", false)
            page.addAiReferences(["a"])
            compare(session.spatialView.panelsHidden, false)
            compare(session.spatialView.activeSidePanel, "ai")
            // An import of the assistant's map services is fitted.
            page.map.camera = { longitude: 104, latitude: 35, zoom: 5 }
            session.spatialDocument.commandCompleted({ ok: true, command: "spatial.external.import",
                value: { extent: { ok: true, west: 116, south: 39, east: 117, north: 40 } } })
            verify(page.map.zoom > 5)
            const zoomed = page.map.zoom
            session.spatialDocument.commandCompleted({ ok: true, command: "spatial.layer.create",
                value: { extent: { ok: true, west: 0, south: 0, east: 1, north: 1 } } })
            compare(page.map.zoom, zoomed)
        }

        function test_hiddenPage() {
            const session = makeSession("tab-1")
            makePage(session)
            page.map.forceActiveFocus()
            verify(page.editShortcutContext)
            compare(page.aiToolHost.map, page.map)
            compare(page.aiToolHost.document, session.spatialDocument)
            const toolNames = () => page.aiToolHost.aiToolDefinitions("ask").map(definition => definition.name)
            verify(toolNames().includes("spatial_fit_node"))
            verify(session.aiAssistant)
            compare(session.aiAssistant.toolHost, page.aiToolHost)
            // UI intents are taken only while the page has an intent player.
            compare(session.aiAssistant.uiAutomationEnabled, page.slots.automation.available)
            verify(child("spatialSourceDropArea").enabled)
            page.visible = false
            verify(!page.editShortcutContext)
            compare(page.aiToolHost.map, null)
            // Hidden, the page offers the assistant no map tools.
            verify(toolNames().length > 0)
            verify(!toolNames().includes("spatial_fit_node"))
            compare(page.aiToolHost.aiExecuteTool("spatial_locate_place", { name: "北京" }).error, "map_unavailable")
            verify(!child("spatialSourceDropArea").enabled)
            compare(page.fitNode(polygonLayer(session.spatialDocument).layer).error, "map_unavailable")
        }

        function test_bigScreenShare() {
            const session = makeSession("tab-1")
            const bigMap = createTemporaryObject(recorderComponent, testCase)
            session.bigScreenWindow = { width: 3000, height: 1500, mapCanvas: bigMap }
            makePage(session)
            compare(page.map.navigationViewport.width, 3000)
            compare(page.map.navigationViewport.height, 1500)
            // The workspace map taking the pointer stops the big screen's map.
            mousePress(page.map, 100, 100)
            mouseRelease(page.map, 100, 100)
            compare(bigMap.calls, ["stop"])
        }

        function test_loadedSourceWithoutExtentIsLocated() {
            const session = makeSession("tab-1")
            makePage(session)
            const ids = polygonLayer(session.spatialDocument)
            page.map.camera = { longitude: 104, latitude: 35, zoom: 5 }
            session.spatialDocument.sourceLoaded(ids.layer)
            verify(page.map.zoom > 5)
            const center = page.map.camera
            fuzzyCompare(center.longitude, 116.125, 0.01)
            session.spatialDocument.sourceLoaded("missing")
            compare(child("mapNavigationNotice").text, "目标不存在或尚未加载，请重新查询对象")
            compare(page.map.camera.zoom, center.zoom)
        }

        function test_drawAndUndoThroughThePage() {
            const session = makeSession("tab-1")
            makePage(session)
            attachTiles("tiles")
            const document = session.spatialDocument
            const group = document.createGroup("测绘")
            const points = document.createLayer(group, "点位", "point")
            const lines = document.createLayer(group, "道路", "line")
            document.selectTreeNode(points)
            document.chooseTool("point")
            compare(document.activeTool, "point")
            const overlay = child("vectorOverlay")
            mouseClick(page.map, 200, 150)
            compare(document.nodeSummary(points).featureCount, 1)
            const expected = page.map.coordinateAt(Qt.point(200, 150))
            const created = document.featureDetails(document.queryFeatures(points).items[0].id)
            verify(created, "the created feature")
            fuzzyCompare(created.coordinates[0][0], expected.x, 1e-9)
            fuzzyCompare(created.coordinates[0][1], expected.y, 1e-9)
            // Undo through the page's shortcut.
            page.map.forceActiveFocus()
            keyClick(Qt.Key_Z, Qt.ControlModifier)
            compare(document.nodeSummary(points).featureCount, 0)
            keyClick(Qt.Key_Y, Qt.ControlModifier)
            compare(document.nodeSummary(points).featureCount, 1)
            // A line with one point blocks the edit shortcuts.
            document.selectTreeNode(lines)
            document.chooseTool("line")
            mouseClick(page.map, 300, 200)
            compare(overlay.draftCount, 1)
            verify(page.editBlocked)
            page.map.forceActiveFocus()
            keyClick(Qt.Key_Z, Qt.ControlModifier)
            compare(document.nodeSummary(points).featureCount, 1)
            compare(overlay.draftCount, 1)
        }

        // The page's source tile scene draws the overlay's own layers among
        // the file layers: an opaque square of the document's own shows on
        // the map through it, and the selection stays with the overlay.
        function test_ownLayersDrawnAmongTheTiles() {
            const session = makeSession("tab-1")
            makePage(session)
            const document = session.spatialDocument
            const ids = polygonLayer(document)
            verify(document.executeCommand("spatial.layer.style", { layerId: ids.layer,
                style: { fill: "#ff00ff", fillOpacity: 100, stroke: "#ff00ff", width: 0 } }).ok)
            const overlay = child("vectorOverlay")
            compare(page.sourceTiles.vectorScene, overlay.drawing)
            // Left of the centre, clear of the base map's notice there.
            page.map.camera = { longitude: 116.2, latitude: 39.925, zoom: 12 }
            const at = page.map.positionForCoordinate(Qt.point(116.125, 39.925))
            const point = page.map.mapToItem(page, at.x, at.y)
            tryVerify(() => {
                const image = grabImage(page)
                return Qt.colorEqual(image.pixel(Math.round(point.x), Math.round(point.y)), "#ff00ff")
            }, 10000, "the square of the document's own is not on the map")
        }

        // stars' land cover of Puerto Rico, imported, then its .aux.xml
        // rewritten by gdalinfo -hist as other GIS tools do: the map's notice
        // says in a sentence that the raster stopped and how to reload it,
        // and goes when the raster is hidden.
        function test_changedRasterNotice() {
            const session = makeSession("tab-1")
            makePage(session)
            const document = session.spatialDocument
            const landCover = "/usr/lib/R/site-library/stars/tif/lc.tif"
            const raster = tools.environment("TESSARY_PROJECT_HOME") + "/changed-raster/lc.tif"
            verify(tools.copyFile(landCover, raster))
            verify(tools.copyFile(landCover + ".aux.xml", raster + ".aux.xml"))
            const started = document.executeCommand("spatial.source.load", { path: raster })
            verify(started.ok, JSON.stringify(started))
            tryVerify(() => document.sourceJob.id === started.value && !document.sourceJob.busy, 120000)
            const layer = document.sourceJob.layerIds[0]
            verify(layer, JSON.stringify(document.sourceJob))
            const notice = child("rasterMapNotice")
            page.map.camera = { longitude: -66.45, latitude: 18.2, zoom: 8 }
            tryVerify(() => page.sourceTiles.statistics.frameTiles > 0 && !page.sourceTiles.loading, 30000)
            compare(notice.text, "")

            verify(tools.run("gdalinfo", ["-hist", raster]).length > 0)
            page.map.camera = { longitude: -66.45, latitude: 18.2, zoom: 9 }
            tryCompare(notice, "text", "影像文件或其附属文件（如 .aux.xml）在导入后被修改，此影像已停止显示，其他图层照常显示。"
                + "如需重新加载，请在图层面板中删除该影像图层，再重新导入该影像文件。（raster_changed）", 30000)
            verify(notice.visible)
            verify(document.executeCommand("spatial.node.setVisible", { id: layer, visible: false }).ok)
            tryCompare(notice, "text", "", 30000)
            compare(page.sourceTiles.statistics.error, "")
        }

        function test_statusCoordinate() {
            const session = makeSession("tab-1")
            makePage(session)
            const status = fill("statusBar", statusStub)
            page.map.camera = { longitude: 110, latitude: 30, zoom: 6 }
            fuzzyCompare(status.coordinate.x, 110, 1e-6)
            const point = page.map.mapToItem(page, 100, 120)
            mouseMove(page, point.x, point.y)
            tryVerify(() => page.mapPointer.hovered, 10000)
            const expected = page.map.coordinateAt(Qt.point(100, 120))
            fuzzyCompare(status.coordinate.x, expected.x, 1e-6)
            fuzzyCompare(status.coordinate.y, expected.y, 1e-6)

            // Over a panel beside the map, and over the attribution on it,
            // the readout is the map's centre again.
            for (const name of ["layerPanelResizeHandle", "mapAttribution"]) {
                const item = findChild(page, name)
                verify(item, name)
                const over = item.mapToItem(page, item.width / 2, item.height / 2)
                mouseMove(page, point.x, point.y)
                tryVerify(() => page.mapPointer.hovered, 10000)
                mouseMove(page, over.x, over.y)
                tryVerify(() => Math.abs(status.coordinate.x - 110) < 1e-6 && Math.abs(status.coordinate.y - 30) < 1e-6,
                    5000, name + ": " + status.coordinate)
            }
        }
    }
}
