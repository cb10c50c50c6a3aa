import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/app"
import "qrc:/qt/qml/Tessary/modules/spatial/map"
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/ui"
import Tessary.Workspace 1.0

// The dock controller on its own and on the real page: typed text survives
// floating and docking because the same item moves, the bottom and left
// docks size their windows and previews, a modal dialog blocks a drag, and
// the page's docks follow panels that load after them.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: viewStateComponent
        SpatialViewState {}
    }

    Component {
        id: fixtureComponent
        Item {
            id: fixture
            property alias area: area
            property alias slot: slot
            property alias panel: panel
            property alias field: field
            property alias dialog: dialog
            property var viewState
            property string edge: "bottom"
            property string key: "attributeTable"
            property alias dock: dockController
            anchors.fill: parent
            Item {
                id: area
                anchors.fill: parent
                anchors.topMargin: 100
            }
            Item {
                id: slot
                x: fixture.edge === "left" ? 0 : 0
                y: fixture.edge === "bottom" ? fixture.height - height : 100
                width: fixture.edge === "bottom" ? fixture.width : 200
                height: fixture.edge === "bottom" ? 220 : fixture.height - 100
            }
            Rectangle {
                id: panel
                objectName: "testPanel"
                color: "#eef"
                TextField {
                    id: field
                    objectName: "panelField"
                    width: 150
                }
                Dialog {
                    id: dialog
                    modal: true
                    width: 100
                    height: 60
                }
            }
            SpatialDockPanel {
                id: dockController
                panelKey: fixture.key
                title: "属性表"
                edge: fixture.edge
                viewState: fixture.viewState
                content: panel
                dockItem: slot
                workspaceItem: fixture
                dockArea: area
            }
        }
    }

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
        id: layerPanelComponent
        Rectangle {
            property var document
            property var dockPanel
            TextField {
                objectName: "layerSearchInput"
                width: 150
            }
        }
    }

    TestCase {
        id: testCase
        name: "SpatialDockPanel"
        when: windowShown

        property var view: null

        function make(edge, key) {
            view = createTemporaryObject(viewStateComponent, testCase)
            view.setOption(key, true)
            const fixture = createTemporaryObject(fixtureComponent, root, { viewState: view, edge: edge, key: key })
            verify(fixture)
            tryCompare(fixture.panel, "width", fixture.slot.width)
            return fixture
        }

        function test_typedTextSurvivesFloatingAndDocking() {
            const fixture = make("bottom", "attributeTable")
            const dock = fixture.dock
            fixture.field.forceActiveFocus()
            for (const character of "Paris")
                keyClick(character)
            compare(fixture.field.text, "Paris")
            dock.toggleFloating()
            tryCompare(dock.floatingWindow, "visible", true)
            compare(fixture.panel.Window.window, dock.floatingWindow)
            compare(fixture.field.text, "Paris")
            compare(dock.floatingWindow.width, 960)
            compare(dock.floatingWindow.height, 480)
            compare(dock.floatingWindow.minimumWidth, 640)
            compare(dock.floatingWindow.minimumHeight, 260)
            tryCompare(fixture.panel, "width", dock.floatingWindow.width - 2)
            dock.toggleFloating()
            compare(fixture.panel.parent, fixture.slot)
            compare(fixture.field.text, "Paris")
            tryCompare(fixture.panel, "height", fixture.slot.height)
        }

        function test_bottomPreviewAndBand() {
            const fixture = make("bottom", "attributeTable")
            const dock = fixture.dock
            const area = fixture.area
            const inBand = area.mapToGlobal(300, area.height - 100)
            const above = area.mapToGlobal(300, area.height - 300)
            verify(dock.containsDrop(inBand))
            verify(!dock.containsDrop(above))
            verify(!dock.containsDrop(area.mapToGlobal(300, -20)))
            dock.beginDrag(fixture.slot.mapToGlobal(30, 10), above)
            verify(dock.dragging)
            dock.updateDrag(inBand)
            const preview = findChild(area, "dockPreview-attributeTable")
            verify(preview.visible)
            compare(preview.width, area.width)
            compare(preview.height, 220)
            compare(preview.y, area.height - 220)
            dock.finishDrag(inBand)
            verify(!view.isFloating("attributeTable"))
        }

        function test_leftBandAtLeast64() {
            const fixture = make("left", "layers")
            const dock = fixture.dock
            dock.toggleFloating()
            // Floating, the slot is still 200 wide here; the band is its width.
            verify(dock.containsDrop(fixture.area.mapToGlobal(190, 200)))
            verify(!dock.containsDrop(fixture.area.mapToGlobal(210, 200)))
            fixture.slot.width = 0
            verify(dock.containsDrop(fixture.area.mapToGlobal(60, 200)))
            verify(!dock.containsDrop(fixture.area.mapToGlobal(70, 200)))
            dock.beginDrag(fixture.area.mapToGlobal(400, 200), fixture.area.mapToGlobal(400, 200))
            dock.updateDrag(fixture.area.mapToGlobal(20, 200))
            const preview = findChild(fixture.area, "dockPreview-layers")
            compare(preview.width, 210)
            compare(preview.x, 0)
            compare(preview.height, fixture.area.height)
            dock.cancelDrag()
            verify(view.isFloating("layers"))
        }

        function test_minimisedHostCancelsAndHides() {
            const fixture = make("bottom", "attributeTable")
            const dock = fixture.dock
            const host = root.Window.window
            dock.toggleFloating()
            tryCompare(dock.floatingWindow, "visible", true)
            dock.beginDrag(fixture.area.mapToGlobal(300, 100), fixture.area.mapToGlobal(320, 120))
            verify(dock.dragging)
            host.showMinimized()
            tryCompare(dock, "available", false)
            verify(!dock.dragging)
            verify(view.isFloating("attributeTable"))
            tryCompare(dock.floatingWindow, "visible", false)
            host.showNormal()
            tryCompare(dock, "available", true)
            tryCompare(dock.floatingWindow, "visible", true)
            dock.toggleFloating()
            host.requestActivate()
        }

        function test_modalDialogBlocksADrag() {
            const fixture = make("bottom", "attributeTable")
            fixture.dialog.open()
            tryCompare(fixture.dialog, "opened", true)
            // The shared dialogs register themselves; this one is registered by hand.
            WindowPlacement.prepare(fixture.dialog, fixture.panel.Window.window)
            fixture.dock.beginDrag(fixture.slot.mapToGlobal(30, 10), fixture.area.mapToGlobal(300, 100))
            verify(!fixture.dock.dragging)
            verify(!view.isFloating("attributeTable"))
            WindowPlacement.release(fixture.dialog)
            fixture.dialog.close()
        }

        function test_pageDocksFollowPanelsThatLoadLater() {
            const session = createTemporaryObject(sessionComponent, testCase, { uid: "tab-docks" })
            const page = createTemporaryObject(pageComponent, root, { session: session, width: root.width,
                height: root.height })
            verify(page.layersDock)
            page.slots.layers.sourceComponent = layerPanelComponent
            const panel = page.slots.layers.item
            verify(panel)
            compare(page.layersDock.content, panel)
            const field = findChild(panel, "layerSearchInput")
            field.text = "河流"
            page.layersDock.toggleFloating()
            tryCompare(page.layersDock.floatingWindow, "visible", true)
            compare(panel.Window.window, page.layersDock.floatingWindow)
            // The emptied slot does not shrink the floating panel.
            tryCompare(panel, "width", page.layersDock.floatingWindow.width - 2)
            compare(page.panelWindows[0], page.layersDock.floatingWindow)
            page.layersDock.toggleFloating()
            tryCompare(panel, "width", page.slots.layers.width)
            compare(field.text, "河流")
            // The side panel's docks are the page's panel windows too.
            const side = page.slots.sidePanel.item
            compare(page.panelWindows[2], side.propertiesDock.floatingWindow)
            compare(page.panelWindows[4], side.aiDock.floatingWindow)
            // The page goes before its session.
            page.destroy()
            wait(0)
        }

        function test_focusAiComposerActivatesTheFloatingWindow() {
            const session = createTemporaryObject(sessionComponent, testCase, { uid: "tab-ai" })
            const page = createTemporaryObject(pageComponent, root, { session: session, width: root.width,
                height: root.height })
            const side = page.slots.sidePanel.item
            side.aiDock.toggleFloating()
            tryCompare(side.aiDock.floatingWindow, "visible", true)
            root.Window.window.requestActivate()
            tryVerify(() => root.Window.window.active)
            side.focusAiComposer()
            tryVerify(() => side.aiDock.floatingWindow.active)
            page.destroy()
            wait(0)
        }
    }
}
