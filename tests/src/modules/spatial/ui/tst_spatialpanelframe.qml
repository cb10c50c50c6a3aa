import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/qt/qml/Tessary/modules/spatial/ui/panels"

// The panel frame's title bar, body and close, and the panel button's looks.
Item {
    id: root
    width: 400
    height: 400

    QtObject {
        id: controller
        property string panelKey: "properties"
        property bool floating: false
        property bool dragging: false
        property var floatingWindow: null
        property int toggles: 0
        function beginDrag(press, position) {}
        function toggleFloating() { toggles += 1 }
        function toggleMaximized() {}
    }

    Component {
        id: frameComponent
        SpatialPanelFrame {
            width: 300
            height: 300
            title: "对象属性"
            Rectangle {
                objectName: "frameContent"
                anchors.fill: parent
                color: "#ffeeee"
            }
        }
    }

    Component {
        id: buttonComponent
        SpatialPanelButton {
            text: "模板管理"
        }
    }

    TestCase {
        name: "SpatialPanelFrame"
        when: windowShown

        function test_contentFillsTheBodyOnly() {
            const frame = createTemporaryObject(frameComponent, root, { panelKey: "style" })
            const content = findChild(frame, "frameContent")
            verify(content)
            compare(content.width, 300)
            compare(content.height, 300 - 35)
            const top = content.mapToItem(frame, 0, 0)
            compare(top.y, 35)
            verify(findChild(frame, "closeSidePanel-style"))
        }

        function test_closeOnlyReports() {
            const frame = createTemporaryObject(frameComponent, root, { panelKey: "" })
            const spy = createTemporaryObject(signalSpyComponent, frame, { target: frame, signalName: "closeRequested" })
            const close = findChild(frame, "closeSidePanel-")
            verify(close, "an empty key names the button closeSidePanel-")
            mouseClick(close)
            compare(spy.count, 1)
            verify(frame.visible)
        }

        function test_dockControlsFollowTheController() {
            const plain = createTemporaryObject(frameComponent, root, { panelKey: "properties" })
            compare(findChild(plain, "dockTitle-properties"), null)
            compare(findChild(plain, "dockToggle-properties"), null)
            const docked = createTemporaryObject(frameComponent, root, { panelKey: "properties", dockPanel: controller })
            verify(findChild(docked, "dockTitle-properties"))
            const toggle = findChild(docked, "dockToggle-properties")
            verify(toggle.visible)
            verify(!findChild(docked, "dockMinimize-properties").visible)
            verify(!findChild(docked, "dockMaximize-properties").visible)
            mouseClick(toggle)
            compare(controller.toggles, 1)
        }

        function test_headerActionsSitInTheTitleBar() {
            const frame = createTemporaryObject(frameComponent, root)
            const action = createTemporaryObject(buttonComponent, root, { objectName: "headerAction" })
            frame.headerActions = [action]
            const bar = findChild(frame, "spatialPanelTitleBar")
            let item = action
            while (item && item !== bar)
                item = item.parent
            compare(item, bar)
        }

        function test_buttonLooks() {
            const button = createTemporaryObject(buttonComponent, root)
            compare(button.implicitHeight, 30)
            compare(button.implicitWidth, button.contentItem.implicitWidth + 20)
            compare(button.background.border.width, 1)
            button.flat = true
            compare(button.background.border.width, 0)
            button.forceActiveFocus(Qt.TabFocusReason)
            compare(button.background.border.width, 1)
            compare(String(button.background.border.color), "#3976df")
            button.focus = false
            button.flat = false
            button.checkable = true
            button.checked = true
            compare(String(button.background.border.color), "#3976df")
            compare(String(button.contentItem.color), "#3976df")
            compare(String(button.background.color), "#eaf1ff")
        }
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }
}
