import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Tessary.Test 1.0
import "qrc:/qt/qml/Tessary/app"
import "qrc:/qt/qml/Tessary/modules/spatial/map"

// Every ribbon control on the real spatial page with a real document: click
// the tab, then the control by its object name, and see what it did: the
// command that reached the document, the view-state option, the session
// property, a dialog of the page that opened, or the call that a recording
// component in a sibling's slot received. A sibling that has landed is
// checked by its own dialog's object name instead of the recorder.
Item {
    id: root
    width: 400
    height: 300

    Component {
        id: sessionComponent
        TabSession {
            moduleKey: "spatial"
            layoutStore: QtObject { property string userLayout: "{}" }
        }
    }

    // The page's host window, with the two window actions the ribbon asks for.
    Component {
        id: hostComponent
        Window {
            id: host
            property alias page: page
            property var calls: []
            required property var session
            width: 1400
            height: 820
            visible: true
            function toggleFullScreen() { calls = calls.concat(["toggleFullScreen"]) }
            function resetSpatialLayout() { calls = calls.concat(["resetSpatialLayout"]) }
            SpatialMap {
                id: page
                anchors.fill: parent
                session: host.session
            }
        }
    }

    component Recorder: Item {
        property var calls: []
        function note(name, args) {
            calls = calls.concat([[name].concat(Array.prototype.slice.call(args)).join(" ")])
            return true
        }
    }

    // Stand-in for a sibling's dialog or panel: every opening function.
    Component {
        id: recorderComponent
        Recorder {
            property var document
            property var assistant
            property var dockPanel
            property bool business
            property var mapCenter
            function open() { note("open", arguments) }
            function openImport(format, path) { note("openImport", arguments) }
            function showProgress() { note("showProgress", arguments) }
            function openAction(action) { note("openAction", arguments) }
            function openManager(kind) { note("openManager", arguments) }
            function openGroupDialog() { note("openGroupDialog", arguments) }
            function openLayerDialog(groupId) { note("openLayerDialog", arguments) }
        }
    }

    Component {
        id: bigScreenComponent
        QtObject {
            property var session
            property var screen
            property int opened: 0
            function openWindow() { opened += 1 }
        }
    }

    UrlRecorder {
        id: links
    }

    TestCase {
        id: testCase
        name: "SpatialRibbon"
        when: windowShown

        property var host: null
        property var page: null
        property var session: null
        property var document: null
        property var ids: ({})
        property var commands: []

        function init() {
            session = createTemporaryObject(sessionComponent, testCase, { uid: "tab-ribbon" })
            host = createTemporaryObject(hostComponent, testCase, { session: session })
            page = host.page
            document = session.spatialDocument
            commands = []
            document.commandCompleted.connect(record => commands = commands.concat([record.command]))
            const group = document.createGroup("测试分组")
            ids = {
                group: group,
                point: document.createLayer(group, "点位", "point"),
                line: document.createLayer(group, "道路", "line"),
                polygon: document.createLayer(group, "地块", "polygon")
            }
            ids.features = []
            for (let i = 0; i < 3; ++i) {
                const x = 116 + i * 0.1
                ids.features.push(document.addFeature(ids.polygon, "polygon",
                    [[x, 39.9], [x + 0.05, 39.9], [x + 0.05, 39.95], [x, 39.95]], ""))
            }
            links.clear()
            tryVerify(() => host.active, 10000)
        }

        function cleanup() {
            host.destroy()
            wait(0)
            host = null
            page = null
        }

        function ribbon() {
            verify(page.ribbon, "the ribbon")
            return page.ribbon
        }

        function control(name) {
            const item = findChild(ribbon(), name)
            verify(item, name)
            return item
        }

        function clickTab(index) {
            mouseClick(placed(control("spatialRibbonTab-" + index)))
            compare(session.spatialRibbonTab, index)
        }

        // The rows place a tab's groups at their next polish; a click before
        // it lands where the control was, on a loaded machine often on
        // another control. Waits until every row around `item` is placed.
        function placed(item) {
            for (let row = item.parent; row && row !== ribbon(); row = row.parent)
                verify(waitForItemPolished(row, 20000), "the ribbon's rows are placed")
            return item
        }

        // The sibling's real component when it has landed, else a recorder.
        function sibling(slotName) {
            const slot = page.slots[slotName]
            if (slot.available)
                return null
            slot.sourceComponent = recorderComponent
            return slot.lazy ? slot.activate() : slot.item
        }

        function prepare(setup) {
            const editIds = ids.features
            switch (setup) {
            case "point":
            case "line":
            case "polygon":
                document.selectTreeNode(ids[setup])
                break
            case "selection":
                document.selectTreeNode(ids.polygon)
                verify(document.executeCommand("spatial.selection.set", { ids: editIds }).ok)
                break
            case "undone":
                verify(document.executeCommand("spatial.history.undo", {}).ok)
                break
            case "copied":
                document.selectTreeNode(ids.polygon)
                verify(document.executeCommand("spatial.selection.set", { ids: editIds }).ok)
                verify(document.executeCommand("spatial.selection.copy", {}).ok)
                document.selectTreeNode(ids.polygon)
                break
            }
            commands = []
        }

        function editRows(tab) {
            return [
                { id: "undo", command: "spatial.history.undo" },
                { id: "redo", command: "spatial.history.redo", setup: "undone" },
                { id: "cut", command: "spatial.selection.cut", setup: "selection" },
                { id: "copy", command: "spatial.selection.copy", setup: "selection" },
                { id: "paste", command: "spatial.selection.paste", setup: "copied" },
                { id: "delete", command: "spatial.selection.delete", setup: "selection" }
            ].map(row => ({ tag: tab + " " + row.id, tab: tab, name: "spatialAction-" + row.id, setup: row.setup,
                command: row.command }))
        }

        function toolRows(tab, tools, setup) {
            return tools.map(tool => ({ tag: tab + " " + tool, tab: tab, name: "spatialAction-" + tool, setup: setup,
                tool: tool }))
        }

        function callRows(tab, entries) {
            return entries.map(entry => ({ tag: tab + " " + entry[0], tab: tab, name: entry[0], slot: entry[1],
                call: entry[2], real: entry[3], mode: entry[4] }))
        }

        function test_controls_data() {
            let rows = []
            rows = rows.concat(toolRows(0, ["pan", "select", "box-select", "lasso"], ""))
            rows = rows.concat(toolRows(0, ["point"], "point"), toolRows(0, ["line"], "line"),
                toolRows(0, ["polygon"], "polygon"))
            rows = rows.concat(editRows(0))
            rows = rows.concat(callRows(0, [["spatialAction-group-add", "layers", "openGroupDialog", "createGroupDialog"],
                ["spatialAction-layer-add", "layers", "openLayerDialog", "createLayerDialog"]]))
            const projectDialogs = { new: "projectNameDialog", rename: "projectNameDialog", info: "projectInformation",
                recent: "recentProjectsDialog", save: "projectInformation", open: "projectOpenFileDialog",
                backup: "projectBackupFileDialog" }
            rows = rows.concat(callRows(1, ["new", "open", "recent", "save", "backup", "rename", "info"].map(
                action => ["spatialAction-project-" + action, "projectDialog", "openAction " + action,
                    projectDialogs[action]])))
            const sourceDialogs = { shp: "sourceImportDialog", geojson: "sourceImportDialog", tif: "sourceImportDialog",
                excel: "excelImportDialog", gdb: "gdbImportDialog", dwg: "gdbImportDialog", sql: "gdbImportDialog",
                postgres: "gdbImportDialog" }
            // Several buttons share one dialog; each opens it in its own mode.
            const sourceModes = { shp: ["sourceFormat", "shp"], geojson: ["sourceFormat", "geojson"],
                tif: ["sourceFormat", "tif"], gdb: ["controlPrefix", "gdb"], dwg: ["controlPrefix", "dwg"],
                sql: ["controlPrefix", "sql"], postgres: ["controlPrefix", "postgres"] }
            rows = rows.concat(callRows(2, ["shp", "geojson", "gdb", "dwg", "sql", "tif", "excel", "postgres"].map(
                format => ["spatialAction-source-" + format, "sourceDialog", "openImport " + format,
                    sourceDialogs[format], sourceModes[format]])))
            rows = rows.concat(callRows(2, [["spatialAction-source-reproject", "coordinateFileDialog", "open", "coordinateFileDialog"]]))
            rows.push({ tag: "3 imagery", tab: 3, name: "imageryMapButton", imagery: true, start: false })
            rows.push({ tag: "3 electronic", tab: 3, name: "electronicMapButton", imagery: false, start: true })
            rows = rows.concat(editRows(4))
            rows.push({ tag: "5 full screen", tab: 5, name: "view-fullScreen", window: "toggleFullScreen" })
            rows.push({ tag: "5 big screen", tab: 5, name: "view-bigRibbon", bigScreen: true })
            rows = rows.concat(callRows(5, [["view-coordinates", "managers", "openManager coordinates",
                    "spatialManagerDialog"],
                ["view-symbols", "symbolManager", "openManager", "symbolManager"],
                ["view-attributes", "attributeManager", "openManager", "attributeTemplateManager"],
                ["view-templates", "managers", "openManager templates", "spatialManagerDialog"]]))
            rows.push({ tag: "5 display", tab: 5, name: "view-display", dialog: "spatialDisplayDialog" })
            for (const key of ["layers", "properties", "ai", "style", "quickDraw"])
                rows.push({ tag: "5 " + key, tab: 5, name: "view-" + key, option: key, checkable: true })
            for (const key of ["attributeTable", "operateToolbar", "drawToolbar", "editToolbar", "layerToolbar"])
                rows.push({ tag: "5 " + key, tab: 5, name: "view-" + key, option: key, checkable: true })
            rows.push({ tag: "5 toggle panels", tab: 5, name: "view-togglePanels", hidden: true })
            rows.push({ tag: "5 reset layout", tab: 5, name: "view-resetLayout", window: "resetSpatialLayout" })
            rows.push({ tag: "5 zoom in", tab: 5, name: "view-zoomIn", zoom: 1 })
            rows.push({ tag: "5 zoom out", tab: 5, name: "view-zoomOut", zoom: -1 })
            rows = rows.concat(toolRows(6, ["point", "pin-blue", "pin-red", "droplet-blue", "droplet-red", "text"],
                "point"))
            rows = rows.concat(toolRows(6, ["line", "corner-line", "curve", "bezier", "nurbs"], "line"))
            rows = rows.concat(toolRows(6, ["polygon", "square", "rectangle", "rectangle-3point", "regular-polygon",
                "circle", "ellipse", "sector"], "polygon"))
            rows = rows.concat(callRows(7, [["view-business", "businessManager", "openManager", "businessDataManager"]]))
            rows = rows.concat(callRows(8, [["deepseekConfigButton", "aiConfigDialog", "open", "deepseekConfigDialog"]]))
            rows.push({ tag: "8 simulation", tab: 8, name: "aiSimulateHumanOperations", simulation: true })
            rows.push({ tag: "9 contact", tab: 9, name: "spatialContactButton", dialog: "spatialAboutDialog" })
            rows.push({ tag: "9 website", tab: 9, name: "spatialWebsiteButton", link: "https://tessary.test/" })
            rows.push({ tag: "9 download", tab: 9, name: "spatialDownloadButton",
                link: "https://tessary.test/download" })
            return rows
        }

        // The web addresses a packager would fill in: the about toolbar hides
        // the buttons of empty ones.
        function fillAddresses() {
            const toolbar = findChild(ribbon(), "spatialAboutToolbar")
            verify(toolbar)
            toolbar.website = "https://tessary.test/"
            toolbar.downloadPage = "https://tessary.test/download"
        }

        function test_controls(data) {
            if (data.link)
                fillAddresses()
            const recorder = data.slot ? sibling(data.slot) : null
            if (data.start !== undefined)
                session.mapImagery = data.start
            prepare(data.setup || "")
            clickTab(data.tab)
            const item = placed(control(data.name))
            verify(item.visible, data.name)
            verify(item.enabled, data.name + " enabled")
            const zoom = page.map.zoom
            const layout = JSON.parse(JSON.stringify(session.spatialView.layout))
            // The assistant keeps the choice in its home, which is emptied
            // before a test run but not before each repeat of it: an earlier
            // run's click is undone.
            if (data.simulation && session.aiAssistant)
                session.aiAssistant.simulateHumanOperations = true
            const checked = item.checked
            mouseClick(item)
            if (data.tool) {
                compare(commands, ["spatial.tool.choose"])
                compare(document.activeTool, data.tool)
                verify(item.checked)
            } else if (data.command) {
                compare(commands, [data.command])
            } else if (data.slot) {
                if (recorder) {
                    compare(recorder.calls, [data.call])
                } else {
                    // The sibling has landed: its own dialog must be open (a
                    // file dialog has no "opened", only "visible").
                    verify(data.real, "the dialog name of the " + data.slot + " component")
                    tryVerify(() => {
                        const dialog = findChild(page, data.real)
                        return dialog && (dialog.opened === true || (dialog.opened === undefined && dialog.visible))
                    }, 10000, data.real)
                    const dialog = findChild(page, data.real)
                    if (data.mode)
                        compare(dialog[data.mode[0]], data.mode[1], data.real + "." + data.mode[0])
                    if (dialog.opened === undefined)
                        dialog.close()
                }
            } else if (data.imagery !== undefined) {
                compare(session.mapImagery, data.imagery)
                verify(item.checked)
            } else if (data.window) {
                compare(host.calls, [data.window])
            } else if (data.bigScreen) {
                verify(!item.checked)
                session.bigScreenFactory = bigScreenComponent
                mouseClick(item)
                verify(session.bigScreenWindow)
                compare(session.bigScreenWindow.opened, 1)
                verify(item.checked)
            } else if (data.dialog) {
                tryVerify(() => { const dialog = findChild(page, data.dialog); return dialog && dialog.opened }, 10000)
                findChild(page, data.dialog).close()
            } else if (data.option) {
                compare(session.spatialView.layout[data.option], !layout[data.option])
                compare(item.checked, !checked)
            } else if (data.hidden) {
                compare(session.spatialView.panelsHidden, true)
                verify(!item.checked)
            } else if (data.zoom) {
                tryCompare(page.map, "zoom", zoom + data.zoom, 10000)
            } else if (data.simulation) {
                // Without an assistant the box stays checked and nothing is stored.
                const assistant = session.aiAssistant
                if (assistant)
                    compare(assistant.simulateHumanOperations, false)
                else
                    verify(item.checked)
            } else if (data.link) {
                compare(links.urls, [data.link])
            } else {
                fail("row without a check")
            }
        }

        function countNamed(item, name) {
            let count = item.objectName === name ? 1 : 0
            const children = item.children || []
            for (let i = 0; i < children.length; ++i)
                count += countNamed(children[i], name)
            return count
        }

        function test_namesOnceOnTheirTab() {
            const names = {
                0: ["pan", "select", "box-select", "lasso", "point", "line", "polygon", "undo", "redo", "cut", "copy",
                    "paste", "delete", "group-add", "layer-add"].map(id => "spatialAction-" + id),
                1: ["new", "open", "recent", "save", "backup", "rename", "info"].map(id => "spatialAction-project-" + id),
                2: ["shp", "geojson", "gdb", "dwg", "sql", "tif", "excel", "postgres", "reproject"].map(
                    id => "spatialAction-source-" + id),
                3: ["imageryMapButton", "electronicMapButton"],
                4: ["undo", "redo", "cut", "copy", "paste", "delete"].map(id => "spatialAction-" + id),
                5: ["fullScreen", "bigRibbon", "coordinates", "display", "symbols", "attributes", "templates", "layers",
                    "attributeTable", "properties", "quickDraw", "ai", "style", "operateToolbar", "drawToolbar",
                    "editToolbar", "layerToolbar", "togglePanels", "resetLayout", "zoomIn", "zoomOut"].map(
                    key => "view-" + key),
                6: ["point", "pin-blue", "pin-red", "droplet-blue", "droplet-red", "text", "line", "corner-line", "curve",
                    "bezier", "nurbs", "polygon", "square", "rectangle", "rectangle-3point", "regular-polygon", "circle",
                    "ellipse", "sector"].map(id => "spatialAction-" + id),
                7: ["view-business"],
                8: ["deepseekConfigButton", "aiSimulateHumanOperations"],
                9: ["spatialContactButton", "spatialWebsiteButton", "spatialDownloadButton", "spatialAboutToolbarVersion"]
            }
            fillAddresses()
            for (let tab = 0; tab < 10; ++tab) {
                clickTab(tab)
                for (let i = 0; i < 10; ++i)
                    compare(countNamed(ribbon(), "spatialRibbonTab-" + i), 1)
                for (const name of names[tab]) {
                    compare(countNamed(ribbon(), name), 1, "tab " + tab + ": " + name)
                    verify(findChild(ribbon(), name).visible, name)
                }
                compare(countNamed(ribbon(), "spatialToolsViewport"), 1)
                compare(countNamed(ribbon(), "spatialToolsScrollBar"), 1)
            }
            // The names of another tab's groups are not built.
            clickTab(1)
            compare(countNamed(ribbon(), "spatialAction-pan"), 0)
            compare(control("spatialAboutToolbarVersion").visible, false)
        }

        // Without a browser to hand the address to (the offscreen platform
        // has none), the web buttons say so instead of doing nothing.
        function test_webButtonsWithoutABrowser() {
            fillAddresses()
            clickTab(9)
            const failure = findChild(ribbon(), "spatialAboutOpenFailure")
            verify(failure)
            for (const name of ["spatialWebsiteButton", "spatialDownloadButton"]) {
                failure.close()
                tryCompare(failure, "visible", false)
                mouseClick(control(name))
                tryCompare(failure, "visible", true)
                verify(failure.text.startsWith("无法打开浏览器，请手动访问 http"), failure.text)
            }
        }
    }
}
