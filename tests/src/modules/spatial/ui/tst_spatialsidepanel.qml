import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Tessary.AI 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/ui"

// The side panel stack with its four docks on a real view state: tabs follow
// the view state, closing picks a neighbour, floating moves the same live
// panel into its window and back, and the drag protocol docks, cancels and
// restores.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: viewStateComponent
        SpatialViewState {}
    }

    Component {
        id: documentComponent
        SpatialDocument {}
    }

    Component {
        id: sideComponent
        Item {
            id: page
            property alias side: side
            property alias area: area
            property var viewState
            property var document
            anchors.fill: parent
            AiAssistant { id: pageAssistant }
            Item {
                id: area
                objectName: "dockArea"
                anchors.fill: parent
                anchors.topMargin: 100
            }
            SpatialSidePanel {
                id: side
                x: page.width - 250
                y: 100
                width: 250
                height: page.height - 100
                document: page.document
                viewState: page.viewState
                assistant: pageAssistant
                workspaceItem: page
                dockArea: area
            }
        }
    }

    TestCase {
        id: testCase
        name: "SpatialSidePanel"
        when: windowShown

        property var view: null
        property var page: null

        function init() {
            view = createTemporaryObject(viewStateComponent, testCase)
            const document = createTemporaryObject(documentComponent, testCase)
            page = createTemporaryObject(sideComponent, root, { viewState: view, document: document })
            verify(page)
            // Panels that load with the stack get their size on the next turn.
            tryVerify(() => page.side.propertiesPanel.width > 0 && page.side.quickDrawPanel.width > 0)
        }

        function cleanup() {
            for (const key of ["properties", "quickDraw", "ai", "style"])
                page.side[dockName(key)].cancelDrag()
            page.destroy()
            wait(0)
            page = null
        }

        function dockName(key) {
            return { properties: "propertiesDock", quickDraw: "quickDock", ai: "aiDock", style: "styleDock" }[key]
        }

        function panel(key) {
            return { properties: page.side.propertiesPanel, quickDraw: page.side.quickDrawPanel,
                ai: page.side.aiPanel, style: page.side.stylePanel }[key]
        }

        function tabKeys() {
            return page.side.tabs.map(tab => tab.key)
        }

        function test_tabsFollowTheViewState() {
            compare(tabKeys(), ["properties", "ai", "style"])
            compare(page.side.currentKey, "properties")
            verify(panel("properties").visible)
            verify(!panel("ai").visible)
            mouseClick(findChild(page.side, "sidePanelTab-ai"))
            compare(view.activeSidePanel, "ai")
            verify(panel("ai").visible)
            verify(!panel("properties").visible)
            // With one open panel there is no tab strip.
            view.setOption("properties", false)
            view.setOption("style", false)
            compare(tabKeys(), ["ai"])
            compare(findChild(page.side, "sidePanelTabs").visible, false)
            // Every panel lives on, also the closed ones.
            for (const key of ["properties", "quickDraw", "ai", "style"])
                verify(panel(key), key)
        }

        function test_closeFromTheTitleBar_data() {
            return [
                { tag: "properties", close: "properties", active: "ai" },
                { tag: "style", close: "style", active: "ai", first: "style" },
                { tag: "quick draw", close: "quickDraw", active: "ai", open: "quickDraw" }
            ]
        }

        function test_closeFromTheTitleBar(data) {
            if (data.open)
                view.setOption(data.open, true)
            if (data.first)
                view.activateSidePanel(data.first)
            const before = panel(data.close)
            mouseClick(findChild(page.side, "closeSidePanel-" + data.close))
            compare(view.layout[data.close], false)
            compare(view.activeSidePanel, data.active)
            compare(tabKeys().indexOf(data.close), -1)
            compare(panel(data.close), before)
        }

        function test_floatAndDockKeepTheSamePanel() {
            const dock = page.side.aiDock
            const live = panel("ai")
            compare(dock.preferredWidth, 440)
            compare(page.side.propertiesDock.preferredWidth, 360)
            compare(dock.preferredHeight, 600)
            view.activateSidePanel("ai")
            // The panel takes the stack's width on the next layout pass.
            tryVerify(() => live.width > 0)
            waitForRendering(page.side)
            mouseClick(findChild(page.side, "dockToggle-ai"))
            verify(view.isFloating("ai"))
            compare(tabKeys(), ["properties", "style"])
            tryCompare(dock.floatingWindow, "visible", true)
            compare(dock.floatingWindow.objectName, "floatingPanel-ai")
            compare(dock.floatingWindow.title, "AI 助手 - Tessary")
            compare(panel("ai"), live)
            compare(live.Window.window, dock.floatingWindow)
            verify(live.visible)
            tryCompare(live, "width", dock.floatingWindow.width - 2)
            // Docking puts it back into the stack and makes it current.
            dock.toggleFloating()
            verify(!view.isFloating("ai"))
            compare(view.activeSidePanel, "ai")
            compare(live.parent, page.side.contentHost)
            compare(live.Window.window, root.Window.window)
            verify(!dock.floatingWindow.visible)
            tryCompare(live, "width", page.side.contentHost.width)
        }

        function test_windowCloseSwitchesThePanelOff() {
            const dock = page.side.styleDock
            dock.toggleFloating()
            tryCompare(dock.floatingWindow, "visible", true)
            const live = panel("style")
            dock.floatingWindow.close()
            compare(view.layout.style, false)
            verify(view.isFloating("style"))
            tryCompare(dock.floatingWindow, "visible", false)
            view.setOption("style", true)
            tryCompare(dock.floatingWindow, "visible", true)
            compare(panel("style"), live)
            compare(live.Window.window, dock.floatingWindow)
        }

        // Global positions of a point of the page.
        function global(x, y) {
            return page.mapToGlobal(x, y)
        }

        function test_dragOutAndDockAgain() {
            const dock = page.side.propertiesDock
            const press = findChild(page.side, "dockTitle-properties").mapToGlobal(40, 10)
            const out = global(400, 300)
            dock.beginDrag(press, out)
            verify(dock.dragging)
            verify(view.isFloating("properties"))
            compare(dock.floatingWindow.x, Math.round(out.x - dock.pointerOffset.x))
            compare(dock.floatingWindow.y, Math.round(out.y - dock.pointerOffset.y))
            verify(dock.pointerOffset.x >= 24 && dock.pointerOffset.y >= 8 && dock.pointerOffset.y <= 28)
            const preview = findChild(page.area, "dockPreview-properties")
            verify(preview)
            verify(!preview.visible)
            // Over the right band the preview shows; left of it, not.
            dock.updateDrag(global(page.width - 30, 300))
            verify(dock.dropReady)
            verify(preview.visible)
            compare(preview.width, page.side.contentHost.width)
            compare(preview.x, page.area.width - preview.width)
            compare(preview.height, page.area.height)
            compare(String(preview.border.color), "#3976df")
            dock.updateDrag(global(500, 300))
            verify(!dock.dropReady)
            verify(!preview.visible)
            dock.finishDrag(global(500, 300))
            verify(!dock.dragging)
            verify(view.isFloating("properties"))
            // Dragging the floating window back over the band docks it.
            dock.beginDrag(global(520, 310), global(520, 310))
            dock.updateDrag(global(page.width - 20, 400))
            verify(preview.visible)
            dock.finishDrag(global(page.width - 20, 400))
            verify(!view.isFloating("properties"))
            compare(view.activeSidePanel, "properties")
            verify(!preview.visible)
        }

        function test_cancelRestores() {
            const dock = page.side.propertiesDock
            dock.beginDrag(global(800, 110), global(400, 300))
            verify(view.isFloating("properties"))
            dock.cancelDrag()
            verify(!view.isFloating("properties"))
            verify(!dock.dragging)
            // A floating maximised window goes back to its place, maximised.
            dock.toggleFloating()
            tryCompare(dock.floatingWindow, "visible", true)
            dock.floatingWindow.x = 120
            dock.floatingWindow.y = 140
            dock.toggleMaximized()
            tryCompare(dock.floatingWindow, "visibility", Window.Maximized)
            dock.beginDrag(global(300, 300), global(320, 320))
            tryCompare(dock.floatingWindow, "visibility", Window.Windowed)
            dock.cancelDrag()
            verify(view.isFloating("properties"))
            tryCompare(dock.floatingWindow, "visibility", Window.Maximized)
        }

        function test_hidingCancelsAndIsIgnored() {
            const dock = page.side.quickDock
            // A panel that is switched off cannot be dragged.
            dock.beginDrag(global(800, 110), global(400, 300))
            verify(!dock.dragging)
            view.setOption("quickDraw", true)
            dock.beginDrag(global(800, 110), global(400, 300))
            verify(dock.dragging)
            view.panelsHidden = true
            verify(!dock.dragging)
            verify(!view.isFloating("quickDraw"))
        }
    }
}
