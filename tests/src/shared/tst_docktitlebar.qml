import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/shared"

// The dock title bar's drag start, its window buttons, and the layer panel
// frame's search field.
TestCase {
    id: testCase
    name: "DockTitleBar"
    when: windowShown

    QtObject {
        id: controller
        property string panelKey: "layers"
        property bool floating: false
        property bool dragging: false
        property var floatingWindow: floatWindow
        property var drags: []
        property int toggles: 0
        function beginDrag(press, position) {
            drags = drags.concat([[press, position]])
            dragging = true
        }
        function toggleFloating() { toggles += 1 }
        function toggleMaximized() {}
    }

    Window { id: floatWindow; width: 100; height: 100 }

    Window {
        id: host
        width: 400
        height: 300
        visible: true

        DockTitleBar {
            id: docked
            width: 300
            title: "属性表"
            iconName: "table"
            dockPanel: controller
            closeObjectName: "closeAttributeTable"
        }

        DockTitleBar {
            id: plain
            y: 40
            width: 300
            title: "说明"
        }

        LayerPanelFrame {
            id: layers
            y: 80
            height: 200
            footerActions: [
                Rectangle { width: 300; height: 20 }
            ]
        }
    }

    function init() {
        controller.drags = []
        controller.dragging = false
        controller.floating = false
        controller.toggles = 0
    }

    function test_dragStartsAtTheDistanceAlongTheAxes() {
        const threshold = Qt.styleHints.startDragDistance
        docked.pressPosition = Qt.point(100, 100)
        docked.pointerMoved(Qt.point(100 + threshold - 1, 100))
        compare(controller.drags.length, 0)
        const across = Math.ceil(threshold / 2)
        docked.pointerMoved(Qt.point(100 + across, 100 + threshold - across))
        compare(controller.drags.length, 1)
        // A drag under way is not started again.
        docked.pointerMoved(Qt.point(200, 200))
        compare(controller.drags.length, 1)
    }

    function test_realPointerDrag() {
        const handle = findChild(docked, "dockTitle-layers")
        verify(handle !== null)
        mousePress(handle, 150, 15)
        mouseMove(handle, 150 + Qt.styleHints.startDragDistance + 2, 15, -1, Qt.LeftButton)
        compare(controller.drags.length, 1)
        mouseRelease(handle, 180, 15)
        mouseDoubleClickSequence(handle, 150, 15)
        compare(controller.toggles, 1)
    }

    function test_plainBar() {
        compare(findChild(plain, "dockTitle-"), null)
        plain.pointerMoved(Qt.point(500, 500))
        const names = ["dockToggle-layers", "dockMinimize-layers", "dockMaximize-layers"]
        for (const name of names)
            verify(findChild(plain, name) === null)
    }

    function test_windowButtons() {
        const toggle = findChild(docked, "dockToggle-layers")
        compare(toggle.hint, "分离为独立窗口")
        compare(findChild(docked, "dockMaximize-layers").visible, false)
        controller.floating = true
        compare(toggle.hint, "停靠回主界面")
        const maximize = findChild(docked, "dockMaximize-layers")
        compare(maximize.visible, true)
        compare(maximize.iconName, "maximize")
        floatWindow.visibility = Window.Maximized
        tryCompare(maximize, "iconName", "restore")
        compare(maximize.hint, "还原面板")
        floatWindow.visibility = Window.Hidden
        const close = findChild(docked, "closeAttributeTable")
        compare(close.hint, "关闭属性表")
        compare(close.Accessible.name, "关闭属性表")
    }

    function test_layerSearch() {
        const input = findChild(layers, "layerSearchInput")
        const clear = findChild(layers, "layerSearchClear")
        verify(input.width >= 48)
        compare(clear.visible, false)
        input.text = "道路"
        compare(clear.visible, true)
        mouseClick(clear)
        compare(input.text, "")
        compare(clear.visible, false)
        compare(layers.searchInput, input)
        verify(findChild(layers, "closeLayerPanel") !== null)
        verify(findChild(layers, "layerPanelFooter") !== null)
    }
}
