import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/app"
import "qrc:/qt/qml/Tessary/modules/spatial/map"
import "qrc:/qt/qml/Tessary/modules/spatial/ui"
import "qrc:/qt/qml/Tessary/modules/spatial/model"

// The ribbon's rules on the real page: which groups a tab builds, when
// buttons are enabled and checked while real jobs of the document run (a
// Natural Earth load, an inspection, a project save), and the ribbon without
// a session.
Item {
    id: root
    width: 800
    height: 600

    readonly property string cities: "/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp"

    Component {
        id: sessionComponent
        TabSession {
            moduleKey: "spatial"
            layoutStore: QtObject { property string userLayout: "{}" }
        }
    }

    Component {
        id: pageComponent
        SpatialMap {}
    }

    Component {
        id: bareRibbon
        SpatialRibbon {
            width: 780
            session: null
            document: SpatialDocument {}
            viewState: SpatialViewState {}
        }
    }

    TestCase {
        id: testCase
        name: "SpatialRibbonRules"
        when: windowShown

        property var page: null
        property var session: null
        property var document: null
        property var view: null

        function init() {
            session = createTemporaryObject(sessionComponent, testCase, { uid: "tab-rules" })
            page = createTemporaryObject(pageComponent, root, { session: session, width: root.width,
                height: root.height })
            document = session.spatialDocument
            view = session.spatialView
        }

        function cleanup() {
            page.destroy()
            wait(0)
            page = null
        }

        function ribbon() {
            return page.ribbon
        }

        function named(name) {
            return findChild(ribbon(), name)
        }

        // A new tab's groups are placed on the next polish.
        function setTab(index) {
            session.spatialRibbonTab = index
            waitForRendering(ribbon())
        }

        // Clicks a control of the tools row once it is scrolled into view.
        function click(name) {
            const item = named(name)
            verify(item, name)
            item.forceActiveFocus(Qt.TabFocusReason)
            waitForRendering(ribbon())
            mouseClick(item)
        }

        function groupTitles() {
            return ribbon().visibleGroups.map(group => group.title)
        }

        function waitForJob(answer) {
            verify(answer.ok, answer.error)
            tryVerify(() => document.sourceJob.id === answer.value && !document.sourceJob.busy, 120000)
            compare(document.sourceJob.error || "", "")
        }

        function test_groupsFollowTheToolbarOptions() {
            compare(groupTitles(), ["选择", "基础绘制", "编辑", "图层"])
            setTab(6)
            compare(groupTitles(), ["点与文字", "线", "面"])
            view.setOption("drawToolbar", false)
            compare(groupTitles(), [])
            setTab(5)
            click("view-drawToolbar")
            compare(view.layout.drawToolbar, true)
            setTab(6)
            compare(groupTitles(), ["点与文字", "线", "面"])
            setTab(0)
            compare(groupTitles(), ["选择", "基础绘制", "编辑", "图层"])
            for (const key of ["operateToolbar", "drawToolbar", "editToolbar", "layerToolbar"])
                view.setOption(key, false)
            compare(groupTitles(), [])
            setTab(4)
            compare(groupTitles(), [])
            view.setOption("editToolbar", true)
            compare(groupTitles(), ["编辑"])
            for (const tab of [3, 8, 9]) {
                session.spatialRibbonTab = tab
                compare(groupTitles(), [])
            }
        }

        function test_fixedPartsAndVersionLabel() {
            session.spatialRibbonTab = 9
            waitForRendering(ribbon())
            const label = named("spatialAboutToolbarVersion")
            verify(label.visible)
            compare(label.text, "v" + appBuildInfo.displayVersion)
            const viewport = named("spatialToolsViewport")
            const area = named("spatialToolsArea")
            compare(viewport.width, area.width - 5 - label.width - 28)
            verify(named("spatialContactButton").visible)
            session.spatialRibbonTab = 3
            verify(!label.visible)
            compare(viewport.width, area.width - 10)
            verify(!named("spatialContactButton").visible)
            verify(named("imageryMapButton").visible)
        }

        function test_tabSwitchStartsAtTheLeft() {
            page.width = 640
            session.spatialRibbonTab = 5
            waitForRendering(ribbon())
            const flick = named("spatialToolsViewport").flickable
            verify(flick.contentWidth > flick.width)
            // Focusing the last control scrolls it into view.
            const last = named("view-zoomOut")
            last.forceActiveFocus(Qt.TabFocusReason)
            verify(flick.contentX > 0)
            const left = last.mapToItem(flick.contentItem, 0, 0).x
            compare(flick.contentX, left + last.width - named("spatialToolsViewport").availableWidth)
            session.spatialRibbonTab = 6
            tryCompare(flick, "contentX", 0)
        }

        function test_progressOnlyDuringALoad() {
            session.spatialRibbonTab = 2
            compare(named("spatialAction-source-progress"), null)
            const answer = document.executeCommand("spatial.source.load", { path: root.cities })
            // The job is busy until its result comes back on this thread.
            verify(ribbon().sourceLoading)
            const progress = named("spatialAction-source-progress")
            verify(progress, "the progress button")
            verify(progress.enabled)
            // The eighth button of "文件数据源".
            compare(progress.parent, named("spatialAction-source-excel").parent)
            const row = progress.parent
            let index = -1
            for (let i = 0, buttons = 0; i < row.children.length; ++i) {
                if (row.children[i].objectName.indexOf("spatialAction-") === 0) {
                    if (row.children[i] === progress)
                        index = buttons
                    ++buttons
                }
            }
            compare(index, 7)
            // Lay the row out now: spinning the event loop here would let the
            // load finish and take the button away before it is measured.
            row.forceLayout()
            verify(progress.x > named("spatialAction-source-excel").x)
            for (const format of ["shp", "geojson", "gdb", "dwg", "sql", "tif", "excel", "postgres", "reproject"])
                verify(!named("spatialAction-source-" + format).enabled, format)
            waitForJob(answer)
            compare(named("spatialAction-source-progress"), null)
            for (const format of ["shp", "geojson", "gdb", "dwg", "sql", "tif", "excel", "postgres", "reproject"])
                verify(named("spatialAction-source-" + format).enabled, format)
        }

        // A look at a file, for the import or for the file conversion,
        // blocks none of the loads: each dialog waits for the document.
        function test_inspectionKeepsTheLoads_data() {
            return [
                { tag: "import preview", command: "spatial.source.inspect", kind: "inspect" },
                { tag: "conversion source", command: "spatial.source.reproject.inspect", kind: "reprojectInspect" }
            ]
        }
        function test_inspectionKeepsTheLoads(data) {
            session.spatialRibbonTab = 2
            const answer = document.executeCommand(data.command, { path: root.cities })
            verify(answer.ok, answer.error)
            compare(document.sourceJob.kind, data.kind)
            verify(document.sourceJob.busy)
            verify(!ribbon().sourceLoading)
            for (const format of ["shp", "geojson", "gdb", "dwg", "sql", "tif", "excel", "postgres", "reproject"])
                verify(named("spatialAction-source-" + format).enabled, format)
            compare(named("spatialAction-source-progress"), null)
            tryVerify(() => !document.sourceJob.busy, 60000)
        }

        function test_toolsFollowTheLoadedLayer() {
            waitForJob(document.executeCommand("spatial.source.load", { path: root.cities }))
            const layer = document.sourceJob.layerIds[0]
            const group = document.groupSummaries[0].id
            const roads = document.createLayer(group, "道路", "line")
            document.selectTreeNode(group)
            verify(!named("spatialAction-point").enabled)
            verify(named("spatialAction-pan").enabled)
            document.selectTreeNode(layer)
            verify(named("spatialAction-point").enabled)
            verify(!named("spatialAction-line").enabled)
            verify(!named("spatialAction-polygon").enabled)
            setTab(6)
            for (const tool of ["pin-blue", "pin-red", "droplet-blue", "droplet-red"])
                verify(named("spatialAction-" + tool).enabled, tool)
            // An imported layer takes no text.
            verify(!named("spatialAction-text").enabled)
            verify(!named("spatialAction-bezier").enabled)
            document.selectTreeNode(roads)
            for (const tool of ["line", "corner-line", "curve", "bezier", "nurbs"])
                verify(named("spatialAction-" + tool).enabled, tool)
            verify(!named("spatialAction-point").enabled)
            mouseClick(named("spatialAction-point"))
            compare(document.activeTool, "pan")
        }

        function test_busySaveDisablesSixProjectButtons() {
            verify(document.executeCommand("spatial.project.create", { name: "功能区工程" }).ok)
            tryVerify(() => !document.projectState.busy, 20000)
            session.spatialRibbonTab = 1
            for (const action of ["new", "open", "recent", "save", "backup", "rename", "info"])
                verify(named("spatialAction-project-" + action).enabled, action)
            document.createGroup("触发保存")
            compare(document.projectState.busy, true)
            for (const action of ["new", "open", "recent", "save", "backup", "rename"])
                verify(!named("spatialAction-project-" + action).enabled, action)
            verify(named("spatialAction-project-info").enabled)
            tryVerify(() => !document.projectState.busy, 20000)
            verify(named("spatialAction-project-save").enabled)
        }

        function test_undoTooltipAndDisabledEdits() {
            const undo = named("spatialAction-undo")
            verify(!undo.enabled)
            compare(undo.hint, "撤销 (Ctrl+Z)")
            // A disabled edit raises nothing.
            let edits = 0
            ribbon().editRequested.connect(() => ++edits)
            ribbon().triggerAction("undo")
            compare(edits, 0)
            verify(!named("spatialAction-layer-add").enabled)
            verify(named("spatialAction-group-add").enabled)
            const group = document.createGroup("分组")
            verify(named("spatialAction-layer-add").enabled)
            const layer = document.createLayer(group, "点位", "point")
            document.addFeature(layer, "point", [[116.4, 39.9]], "")
            verify(undo.enabled)
            verify(document.editState.undoText.length > 0)
            compare(undo.hint, "撤销 (Ctrl+Z) · " + document.editState.undoText)
            compare(named("spatialAction-redo").hint, "重做 (Ctrl+Y / Ctrl+Shift+Z)")
            page.editAction("undo")
            verify(document.editState.redoText.length > 0, JSON.stringify(document.editState))
            compare(named("spatialAction-redo").hint, "重做 (Ctrl+Y / Ctrl+Shift+Z) · " + document.editState.redoText)
        }

        function test_hiddenPanels() {
            setTab(5)
            view.setOption("attributeTable", true)
            click("view-togglePanels")
            verify(view.panelsHidden)
            for (const key of ["layers", "properties", "ai", "style"])
                verify(!named("view-" + key).checked, key)
            verify(named("view-attributeTable").checked)
            // The table's box flips only its option; the table stays hidden.
            click("view-attributeTable")
            compare(view.layout.attributeTable, false)
            verify(view.panelsHidden)
            click("view-properties")
            verify(!view.panelsHidden)
            compare(view.layout.properties, true)
            verify(named("view-properties").checked)
        }

        function test_withoutSession() {
            const bare = createTemporaryObject(bareRibbon, root)
            compare(bare.currentTab, 0)
            verify(findChild(bare, "spatialAction-pan").visible)
            mouseClick(findChild(bare, "spatialRibbonTab-3"))
            compare(bare.currentTab, 0)
            bare.setImagery(false)
            verify(findChild(bare, "imageryMapButton").checked)
            verify(!findChild(bare, "electronicMapButton").checked)
            verify(findChild(bare, "aiSimulateHumanOperations").checked)
        }

        function test_switchingMapTitle() {
            session.spatialRibbonTab = 3
            const group = named("spatialBaseMapGroup")
            compare(group.title, "天地图")
            ribbon().switchingMap = true
            compare(group.title, "天地图 · 切换中…")
        }
    }
}
