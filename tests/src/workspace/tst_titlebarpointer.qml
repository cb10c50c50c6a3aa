import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import "../app"

// The pointer on the title bar: tool tips that give way to presses and
// popups, the tab menu's look, and presses that move the window only past
// the drag distance so that double clicks still maximise and restore.
TestCase {
    id: testCase
    name: "TitleBarPointer"
    when: windowShown

    ShellFixture { id: fixture }

    // A tool tip of the test's own window, asked for with a delay longer
    // than any of the title bar's (650 and 900 ms). Tool tip delays run on
    // the same timers, so once it has shown, a tip that the bar had started
    // to show is up as well, however late a loaded machine runs them.
    ToolTip {
        id: laterTip
        parent: testCase
        delay: 1500
        text: "later"
    }

    property var root: null
    property var window: null

    function init() {
        root = fixture.createRoot(testCase, false)
        window = root.windows[0]
        window.requestActivate()
        tryCompare(window, "active", true)
    }

    function cleanup() {
        // Leave the pointer where no control is.
        mouseMove(window.contentItem, 600, 500)
        fixture.dispose(root)
        root = null
        window = null
        wait(0)
    }

    function item(name) {
        return findChild(window.contentItem, name) || findChild(window, name)
    }

    function openTabs(keys) {
        for (const key of keys)
            window.addSession(root.newSession(key, true))
        // The bar's row places its buttons at the next polish (the tab list
        // button appears once the tabs overflow); the strip scrolls to the
        // new tab from the event loop.
        verify(waitForItemPolished(item("addButton").parent, 20000), "the title bar's row is placed")
        wait(0)
    }

    // Returns once every tool tip delay started so far has run out.
    function tipDelaysPassed() {
        laterTip.visible = true
        tryCompare(laterTip, "visible", true, 20000)
        laterTip.visible = false
        tryCompare(laterTip, "visible", false, 20000)
    }

    // Rests the pointer on a control until its tool tip shows.
    function hoverUntilTip(control, text) {
        mouseMove(control, control.width / 2, control.height / 2)
        const tip = control.ToolTip.toolTip
        tryVerify(() => tip.visible && tip.text === text, 10000)
        return tip
    }

    function test_tipHiddenWhenLauncherOpensByShortcut() {
        const add = item("addButton")
        const tip = hoverUntilTip(add, "打开工作空间 (Ctrl+N)")
        keyClick(Qt.Key_N, Qt.ControlModifier)
        verify(window.launcher.visible)
        // As the launcher opens (a frame on an idle machine).
        tryVerify(() => !tip.visible, 5000, "the tool tip stayed under the launcher")
        tryCompare(window.launcher, "opened", true)
        // The pointer still rests on the button: the tip stays away.
        tipDelaysPassed()
        verify(!(tip.visible && tip.text === "打开工作空间 (Ctrl+N)"))
        window.launcher.close()
    }

    function test_tipHiddenOnPress_data() {
        return [
            { tag: "launcher button", name: "addButton", text: "打开工作空间 (Ctrl+N)", popup: "launcher" },
            { tag: "tab list button", name: "tabListButton", text: "所有标签页", popup: "tabList" }
        ]
    }

    function test_tipHiddenOnPress(data) {
        const keys = []
        for (let i = 0; i < 10; ++i)
            keys.push("business")
        openTabs(keys)
        const button = item(data.name)
        verify(button.visible)
        const tip = hoverUntilTip(button, data.text)
        mousePress(button, button.width / 2, button.height / 2)
        verify(!tip.visible)
        mouseRelease(button, button.width / 2, button.height / 2)
        const popup = item(data.popup)
        tryCompare(popup, "opened", true)
        tipDelaysPassed()
        verify(!(tip.visible && tip.text === data.text))
        popup.close()
        tryCompare(popup, "visible", false)
        // Once the pointer has left and come back, the hint shows again.
        mouseMove(window.contentItem, 600, 500)
        hoverUntilTip(button, data.text)
    }

    // The only tab's hint stays away while the window is being moved.
    function test_tabTipHiddenWhileWindowMoves() {
        openTabs(["business"])
        const tab = item("tab-business")
        mouseMove(tab, 40, 15)
        const global = fixture.globalOf(tab, 40, 15)
        root.updateSystemMove(window, global)
        compare(root.systemMoveSource, window)
        tipDelaysPassed()
        const tip = tab.ToolTip.toolTip
        verify(!(tip.visible && tip.text.indexOf("拖动移动窗口") >= 0))
        root.finishSystemMove(window, global, true)
        compare(root.systemMoveSource, null)
    }

    // The tab menu looks like the other popups: a rounded white panel with
    // a light border and shadow, rows as tall as the tab list's.
    function test_tabMenuLook() {
        openTabs(["business", "operators"])
        const tab = item("tab-business")
        mousePress(tab, 40, 15, Qt.RightButton)
        mouseRelease(tab, 40, 15, Qt.RightButton)
        const menu = item("tabMenu")
        tryCompare(menu, "opened", true)
        const panel = findChild(menu.background, "wheelMenuPanel")
        verify(panel !== null)
        compare(panel.radius, 9)
        compare(panel.color, "#ffffff")
        compare(panel.border.color, "#dce2eb")
        const detach = findChild(menu.contentItem, "tabDetachAction") || menu.itemAt(0)
        compare(detach.height, 40)
        compare(detach.background.radius, 6)
        compare(detach.contentItem.color, "#34445b")
        compare(detach.contentItem.text, "在独立窗口中打开")
        const separator = menu.itemAt(1)
        compare(separator.contentItem.objectName, "wheelMenuSeparatorLine")
        const closeAction = menu.itemAt(2)
        compare(closeAction.height, 40)
        menu.close()
        tryCompare(menu, "visible", false)
    }

    function test_doubleClickToggles_data() {
        return [
            { tag: "empty title bar", onTab: false },
            { tag: "only tab", onTab: true }
        ]
    }

    // A press alone moves nothing, so the second click of a double click
    // arrives and maximises; the next double click restores.
    function test_doubleClickToggles(data) {
        openTabs(["business"])
        // Between the strip and the caption buttons, at any window width.
        const target = () => data.onTab ? item("tab-business") : item("titleBarDragArea")
        const x = () => data.onTab ? 40 : window.width - 200
        const start = Qt.point(window.x, window.y)
        mousePress(target(), x(), 15)
        mouseRelease(target(), x(), 15)
        compare(Qt.point(window.x, window.y), start)
        // Kept apart by more than the double-click interval, so that the
        // single click above and the two double clicks are not paired up.
        wait(500)
        mouseDoubleClickSequence(target(), x(), 15)
        tryCompare(window, "visibility", Window.Maximized)
        wait(500)
        mouseDoubleClickSequence(target(), x(), 15)
        tryCompare(window, "visibility", Window.Windowed)
    }

    // Past the drag distance the window moves; here no window manager
    // offers the move, so the window follows the pointer itself.
    function test_pressAndMoveFollowsPastTheDragDistance_data() {
        return [
            { tag: "empty title bar", onTab: false },
            { tag: "only tab", onTab: true }
        ]
    }

    function test_pressAndMoveFollowsPastTheDragDistance(data) {
        openTabs(["business"])
        const target = data.onTab ? item("tab-business") : item("titleBarDragArea")
        const x = data.onTab ? 40 : target.width / 2 + 60
        const start = Qt.point(window.x, window.y)
        mousePress(target, x, 15)
        mouseMove(target, x + 2, 16)
        compare(Qt.point(window.x, window.y), start)
        mouseMove(target, x + 50, 45)
        compare(Qt.point(window.x, window.y), Qt.point(start.x + 50, start.y + 30))
        mouseRelease(target, x, 15)
        mouseMove(target, x + 20, 25)
        compare(Qt.point(window.x, window.y), Qt.point(start.x + 50, start.y + 30))
    }
}
