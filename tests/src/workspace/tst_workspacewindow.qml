import QtQuick
import QtQuick.Controls
import QtTest
import "../app"

// The workspace window: tab strip geometry, the launcher, opening modules,
// and closes that wait until the sessions allow them.
TestCase {
    id: testCase
    name: "WorkspaceWindow"
    when: windowShown

    ShellFixture { id: fixture }

    property var root: null
    property var window: null

    function init() {
        root = fixture.createRoot(testCase, false)
        window = root.windows[0]
    }

    function cleanup() {
        fixture.dispose(root)
        root = null
        window = null
        wait(0)
    }

    // Controls of the window, of its launcher, and popups (QObject children).
    function item(name) {
        return findChild(window.contentItem, name) || findChild(window.launcher.contentItem, name)
                || findChild(window, name)
    }

    function openTabs(keys) {
        for (const key of keys)
            window.addSession(root.newSession(key, true))
        // The bar's row places its buttons at the next polish; the strip
        // scrolls to the new tab from the event loop.
        verify(waitForItemPolished(findChild(window.contentItem, "addButton").parent, 20000),
               "the title bar's row is placed")
        wait(0)
    }

    function test_tabWidth_data() {
        return [
            { tag: "one tab", count: 1, width: 208, overflow: false },
            { tag: "five tabs", count: 5, width: 166, overflow: false },
            { tag: "ten tabs", count: 10, width: 142, overflow: true }
        ]
    }

    function test_tabWidth(data) {
        compare(window.width, 1240)
        const keys = []
        for (let i = 0; i < data.count; ++i)
            keys.push("business")
        openTabs(keys)
        compare(window.tabWidth, data.width)
        compare(item("tabListButton").visible, data.overflow)
        const strip = item("tabStrip")
        if (data.overflow) {
            // The newest tab is scrolled into view at the strip's right end.
            tryCompare(strip, "contentX", strip.contentWidth - strip.width)
        } else {
            compare(strip.contentX, 0)
        }
    }

    function test_launcherFocusesSpatialAndEnterOpensIt() {
        openTabs(["business"])
        window.addSession(root.newSession("spatial", false), 0)
        window.activeId = window.sessionAt(1).uid
        window.requestActivate()
        window.showLauncher()
        const launcher = window.launcher
        tryCompare(launcher, "opened", true)
        const spatialEntry = item("entry-spatial")
        verify(spatialEntry !== null)
        tryCompare(spatialEntry, "activeFocus", true)
        keyClick(Qt.Key_Return)
        tryCompare(launcher, "visible", false)
        // The spatial tab that exists is activated instead of a second one.
        compare(window.tabCount, 2)
        compare(window.currentSession.moduleKey, "spatial")
    }

    // A script object nothing refers to any more is collected while the
    // home page or the launcher waits for a choice, so that no collection
    // falls into the opening of the workspace chosen; and only then.
    property int collectedProbes: 0
    Component {
        id: probeComponent
        QtObject {
            Component.onDestruction: testCase.collectedProbes += 1
        }
    }
    // Made in a function of its own: no register of the test's frame keeps it.
    function dropProbe() {
        probeComponent.createObject(null)
    }

    // Fires from the clock of the page's 200 ms wait before it collects:
    // once it has, a collection that was due has run, however late a
    // loaded machine runs them.
    Timer { id: collectionMark; interval: 500 }
    SignalSpy { id: collectionMarkSpy; target: collectionMark; signalName: "triggered" }

    function test_collectsScriptGarbageWhileWaitingForAChoice() {
        const home = item("homePage")
        verify(home.visible)
        // The collection made as the page was first shown is behind us.
        tryCompare(findChild(home, "homeScriptCollection"), "running", false, 3000)
        collectedProbes = 0
        dropProbe()
        collectionMarkSpy.clear()
        collectionMark.start()
        collectionMarkSpy.wait(20000)
        compare(collectedProbes, 0, "collected with nothing waiting for a choice")
        window.showLauncher()
        tryCompare(window.launcher, "opened", true)
        tryCompare(testCase, "collectedProbes", 1, 3000, "the launcher open")
        window.launcher.close()
        tryCompare(window.launcher, "visible", false)
        dropProbe()
        home.visible = false
        home.visible = true
        tryCompare(testCase, "collectedProbes", 2, 3000, "the home page shown again")
    }

    function test_unavailableEntryShowsDeveloping() {
        window.showLauncher()
        tryCompare(window.launcher, "opened", true)
        const entry = item("entry-business")
        mouseClick(entry)
        const dialog = item("developingDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "结构化数据治理")
        compare(window.tabCount, 0)
        dialog.close()
    }

    function test_requestModule_data() {
        return [
            { tag: "spatial twice gives one tab", keys: ["spatial", "spatial"], tabs: 1 },
            { tag: "files twice gives two tabs", keys: ["files", "files"], tabs: 2, direct: true },
            { tag: "unknown key is ignored", keys: ["nothing"], tabs: 0 }
        ]
    }

    function test_requestModule(data) {
        for (const key of data.keys) {
            if (data.direct)
                window.openModule(key)
            else
                window.requestModule(key)
        }
        compare(window.tabCount, data.tabs)
    }

    function test_closingActivatesNeighbour() {
        openTabs(["business", "operators", "files"])
        const uids = [0, 1, 2].map(i => window.sessionAt(i).uid)
        window.activeId = uids[1]
        window.removeSession(uids[1], true)
        compare(window.activeId, uids[0])
        window.removeSession(uids[0], true)
        compare(window.activeId, uids[2])
        window.removeSession(uids[2], true)
        compare(window.activeId, "")
        compare(window.homeActive, true)
    }

    function test_notClosableTabStays() {
        window.addSession(root.newSession("spatial", false))
        const uid = window.currentSession.uid
        window.removeSession(uid, true)
        compare(window.tabCount, 1)
        verify(!window.canCloseSession(uid))
        compare(item("tabClose-" + uid).visible, false)
    }

    function pressCtrlW() {
        window.requestActivate()
        tryVerify(() => window.active && window.activeFocusItem !== null)
        keyClick(Qt.Key_W, Qt.ControlModifier)
        wait(0)
    }

    // Ctrl+W closes the active tab only when it may close: never the first
    // window's spatial tab, and not while a tab is dragged.
    function test_ctrlWOnTheFirstTab_data() {
        return [
            { tag: "spatial tab that cannot close", first: "spatial", closable: false, others: ["business"], left: 2, active: 0 },
            { tag: "closable first tab gives way to the next", first: "operators", closable: true, others: ["business"], left: 1, active: "business" },
            { tag: "only tab leaves the home page", first: "operators", closable: true, others: [], left: 0, active: "" },
            { tag: "not during a tab drag", first: "operators", closable: true, others: ["business"], left: 2, active: 0, dragging: true }
        ]
    }

    function test_ctrlWOnTheFirstTab(data) {
        window.addSession(root.newSession(data.first, data.closable))
        openTabs(data.others)
        const first = window.sessionAt(0)
        window.activeId = first.uid
        if (data.dragging)
            root.beginDrag(window, window.sessionAt(1).uid, Qt.point(window.x + 300, window.y + 15), Qt.point(20, 15))
        pressCtrlW()
        if (data.dragging)
            fixture.bridge.canceled()
        compare(window.tabCount, data.left)
        if (data.active === 0) {
            compare(window.activeId, first.uid)
            compare(window.sessionAt(0), first)
        } else if (data.active === "") {
            compare(window.activeId, "")
            compare(window.homeActive, true)
        } else {
            compare(window.currentSession.moduleKey, data.active)
            compare(window.sessionAt(0), window.currentSession)
        }
    }

    function test_tabCloseWaitsForTheDocument() {
        openTabs(["spatial", "business"])
        const session = window.sessionAt(0)
        session.spatialDocument.canClose = false
        window.removeSession(session.uid, true)
        compare(window.tabCount, 2)
        compare(window.waitingSessionClose, session.uid)
        // Two ticks of the close wait have asked again and kept the tab.
        const asked = session.spatialDocument.closeChecks
        tryVerify(() => session.spatialDocument.closeChecks >= asked + 2, 20000)
        compare(window.tabCount, 2)
        session.spatialDocument.canClose = true
        tryCompare(window, "tabCount", 1, 10000)
        compare(window.waitingSessionClose, "")
    }

    function test_windowCloseWaitsForProjectSave() {
        const second = root.createWindow(root.newSession("spatial", true))
        const document = second.currentSession.spatialDocument
        document.canClose = false
        second.close()
        compare(second.waitingProjectClose, true)
        verify(root.windows.indexOf(second) >= 0)
        // Refused once, then asked again by the close timer.
        tryVerify(() => document.closeChecks >= 2, 10000, "checks " + document.closeChecks)
        verify(root.windows.indexOf(second) >= 0)
        document.canClose = true
        tryVerify(() => root.windows.indexOf(second) < 0, 10000)
        compare(root.windows.length, 1)
    }

    function test_placeholderSearchAndSection() {
        openTabs(["business"])
        const session = window.currentSession
        const title = item("emptyTitle")
        verify(title !== null)
        compare(title.text, "构建清晰的业务数据目录")
        const field = item("searchField")
        field.forceActiveFocus()
        keyClick(Qt.Key_A)
        tryCompare(session, "search", "a")
        compare(title.text, "没有匹配的资源")
        compare(item("emptyText").text, "当前空间尚未接入数据，暂无可搜索内容。")
        keyClick(Qt.Key_Backspace)
        tryCompare(title, "text", "构建清晰的业务数据目录")
        mouseClick(item("section-2"))
        compare(session.section, 2)
    }

    function test_titleFollowsTheActiveTab() {
        compare(window.title, "Tessary")
        openTabs(["operators"])
        compare(window.title, "岚序流程 TS Flow - Tessary")
        window.addSession(root.newSession("spatial", true))
        const document = window.currentSession.spatialDocument
        document.projectState = { bound: true, name: "道路工程" }
        compare(window.title, "道路工程 - Tessary")
    }

    function test_captionGlyphs() {
        const maximize = item("windowMaximizeButton")
        compare(maximize.iconName, "maximize")
        compare(maximize.hint, "最大化")
        window.showMaximized()
        tryCompare(maximize, "iconName", "restore")
        compare(maximize.hint, "还原")
        verify(decodeURIComponent(maximize.glyphSource()).indexOf("M2.5 2.5V.5H9.5V7.5H7.5 M.5 2.5H7.5V9.5H.5Z") > 0)
        window.showNormal()
    }
}
