import QtQuick
import QtTest

// The panel layout outlives the program: a splitter drag and a floated
// panel in one run of the root object come back in the next run, read from
// the same settings store (TESSARY_CONFIG_HOME of this test).
TestCase {
    id: testCase
    name: "LayoutRestart"
    when: windowShown

    QtObject {
        id: bridge
        signal moved(point position)
        signal released(point position)
        signal canceled()
        signal systemMoveUpdated(var window, point position)
        signal systemMoveFinished(var window, point position, bool canceled)
    }

    function startProgram() {
        const component = Qt.createComponent("qrc:/qt/qml/Tessary/app/Main.qml")
        verify(component.status === Component.Ready, component.errorString())
        const root = component.createObject(null, { dragBridge: bridge, persistProjects: false })
        verify(root)
        return root
    }

    function stopProgram(root) {
        for (const window of root.windows.slice())
            window.close()
        root.destroy()
        wait(0)
    }

    function spatialPage(root) {
        const window = root.createWindow(root.newSession("spatial", true))
        verify(window)
        waitForRendering(window.contentItem)
        const loader = findChild(window.contentItem, "spatialMapLoader")
        tryVerify(() => loader.item !== null, 5000)
        return loader.item
    }

    function test_layoutSurvivesRestart() {
        let root = startProgram()
        let page = spatialPage(root)
        const handle = findChild(page, "layerPanelResizeHandle")
        const start = handle.mapToItem(page, 3, 40)
        mousePress(page, start.x, start.y)
        mouseMove(page, start.x + 20, start.y)
        mouseMove(page, start.x + 37, start.y)
        mouseRelease(page, start.x + 37, start.y)
        const width = page.viewState.layout.leftWidth
        verify(width > 258)
        page.viewState.setFloating("style", true)
        page.viewState.setFloating("ai", true)
        const stored = JSON.stringify(page.viewState.layout)
        stopProgram(root)

        root = startProgram()
        page = spatialPage(root)
        compare(page.viewState.layout.leftWidth, width)
        // Floated panels come back in canonical order.
        compare(page.viewState.layout.floatingPanels, ["ai", "style"])
        compare(JSON.stringify(page.viewState.layout), stored.replace('["style","ai"]', '["ai","style"]'))
        page.viewState.reset()
        stopProgram(root)
    }
}
