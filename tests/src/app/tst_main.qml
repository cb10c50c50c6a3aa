import QtQuick
import QtTest

// The root object: sessions and their project commands, and moving tabs
// within and between windows with synthetic pointer reports.
TestCase {
    id: testCase
    name: "Main"
    when: windowShown

    ShellFixture { id: fixture }

    property var root: null

    // Marks on the clock of a session's 400 ms quiet time before it saves
    // its view. Of two timers the one due first fires first, and of two due
    // in the same frame the one started first; each runs its step as it
    // fires.
    component Mark: Timer {
        property var step: null
        onTriggered: step()
    }
    Mark { id: firstMark; interval: 100 }
    Mark { id: secondMark; interval: 100 }
    Mark { id: quietMark; interval: 250 }
    Mark { id: laterMark; interval: 500 }

    function cleanup() {
        if (root)
            fixture.dispose(root)
        root = null
        wait(0)
    }

    function addTabs(window, keys) {
        for (const key of keys)
            window.addSession(root.newSession(key, true))
        wait(0)
    }

    function stripPoint(window, index) {
        const strip = findChild(window.contentItem, "tabStrip")
        return fixture.globalOf(strip, index * window.tabPitch + window.tabWidth / 2 - strip.contentX, 15)
    }

    function test_firstWindowRestoresAndLaterSpatialTabsCreate() {
        root = fixture.createRoot(testCase, true)
        compare(root.windows.length, 1)
        const first = root.windows[0]
        compare(first.tabCount, 1)
        const session = first.currentSession
        compare(session.uid, "tab-1")
        compare(session.moduleKey, "spatial")
        compare(session.tabClosable, false)
        compare(session.spatialDocument.commands, ["spatial.project.restore"])
        const close = findChild(first.contentItem, "tabClose-tab-1")
        verify(close !== null)
        compare(close.visible, false)

        const other = root.createWindow(root.newSession("spatial", true))
        compare(other.currentSession.uid, "tab-2")
        compare(other.currentSession.spatialDocument.commands, ["spatial.project.create"])
        compare(root.windows.length, 2)
    }

    function test_homeWindowWithoutProjects() {
        root = fixture.createRoot(testCase, false)
        compare(root.windows.length, 1)
        compare(root.windows[0].tabCount, 0)
        compare(root.windows[0].homeActive, true)
        verify(findChild(root.windows[0].contentItem, "homePage") !== null)
        // Without projects a spatial session gets no project command.
        const session = root.newSession("spatial", true)
        compare(session.spatialDocument.commands, [])
        compare(root.newSession("spatial3d", true), null)
        session.destroy()
    }

    function test_projectViewIsSavedOnceAfterABurst() {
        root = fixture.createRoot(testCase, true)
        const session = root.windows[0].currentSession
        const document = session.spatialDocument
        document.projectState = { bound: true, name: "默认工程" }
        document.projectView = { imagery: false }
        document.projectOpened()
        compare(session.mapCamera.longitude, 104)
        compare(session.mapCamera.latitude, 35)
        compare(session.mapCamera.zoom, 5)
        compare(session.mapImagery, false)
        compare(session.projectViewTimer.running, false)

        // Moves closer together than the quiet time give one save: 110,
        // 111 100 ms later, 112 100 ms after that, and 250 ms after the
        // last nothing is saved yet. Each move is made from a mark started
        // before the one before it, so it falls within that move's quiet
        // time however late a loaded machine runs the timers.
        const saves = () => document.count("spatial.project.view")
        const before = saves()
        const move = longitude => session.mapCamera = {
            longitude: longitude, latitude: longitude === 112 ? 31 : 30, zoom: longitude === 112 ? 7 : 6 }
        const seen = []
        firstMark.step = () => { seen.push(saves()); secondMark.start(); move(111) }
        secondMark.step = () => { seen.push(saves()); quietMark.start(); move(112) }
        quietMark.step = () => seen.push(saves())
        firstMark.start()
        move(110)
        tryVerify(() => seen.length === 3, 20000)
        compare(seen, [before, before, before])
        tryVerify(() => saves() === before + 1, 10000)
        // Nothing more once the quiet time has passed again.
        let later = -1
        laterMark.step = () => later = saves()
        laterMark.start()
        tryVerify(() => later >= 0, 20000)
        compare(later, before + 1)
        compare(saves(), before + 1)
        compare(document.lastArguments.camera.longitude, 112)
        compare(document.lastArguments.imagery, false)
    }

    function test_pressMovesUnderTenPixelsOnlyActivate() {
        root = fixture.createRoot(testCase, false)
        const window = root.windows[0]
        addTabs(window, ["business", "operators"])
        const press = stripPoint(window, 0)
        root.beginDrag(window, window.sessionAt(0).uid, press, Qt.point(20, 15))
        compare(fixture.bridge.grabbedWindow, window)
        fixture.bridge.moved(Qt.point(press.x + 5, press.y + 4))
        compare(root.dragging, false)
        compare(window.draggedId, "")
        fixture.bridge.released(Qt.point(press.x + 5, press.y + 4))
        compare(root.dragSession, null)
        compare(fixture.bridge.grabbedWindow, null)
        compare(window.sessionAt(0).moduleKey, "business")

        root.beginDrag(window, window.sessionAt(0).uid, press, Qt.point(20, 15))
        fixture.bridge.moved(Qt.point(press.x + 6, press.y + 4))
        compare(root.dragging, true)
        compare(window.draggedId, window.sessionAt(0).uid)
        verify(findChild(window.contentItem, "draggedTab") !== null)
        fixture.bridge.canceled()
        compare(window.draggedId, "")
    }

    function test_reorderWhenCentreCrossesNeighbour() {
        root = fixture.createRoot(testCase, false)
        const window = root.windows[0]
        addTabs(window, ["business", "operators"])
        const uid = window.sessionAt(0).uid
        const press = stripPoint(window, 0)
        const offset = Qt.point(window.tabWidth / 2, 15)
        root.beginDrag(window, uid, press, offset)
        // Just short of the neighbour's centre: no move.
        fixture.bridge.moved(Qt.point(press.x + window.tabPitch - 2, press.y))
        compare(window.indexOf(uid), 0)
        fixture.bridge.moved(Qt.point(press.x + window.tabPitch + 2, press.y))
        compare(window.indexOf(uid), 1)
        fixture.bridge.released(Qt.point(press.x + window.tabPitch + 2, press.y))
        compare(window.indexOf(uid), 1)
        compare(root.windows.length, 1)
    }

    function test_tearOffThresholds_data() {
        return [
            { tag: "24 above stays", dx: 0, dy: -24, floating: false },
            { tag: "25 above tears off", dx: 0, dy: -25, floating: true },
            { tag: "32 left of the window stays", dx: -32, dy: 10, floating: false, left: true },
            { tag: "33 left of the window tears off", dx: -33, dy: 10, floating: true, left: true }
        ]
    }

    function test_tearOffThresholds(data) {
        root = fixture.createRoot(testCase, false)
        const window = root.windows[0]
        addTabs(window, ["business", "operators", "files"])
        const uid = window.sessionAt(1).uid
        const press = stripPoint(window, 1)
        root.beginDrag(window, uid, press, Qt.point(20, 15))
        const origin = fixture.globalOf(window.contentItem, 0, 0)
        const target = Qt.point(data.left ? origin.x + data.dx : press.x,
                                origin.y + data.dy)
        fixture.bridge.moved(target)
        compare(root.floating, data.floating)
        compare(root.windows.length, data.floating ? 2 : 1)
        if (data.floating) {
            const torn = root.dragOwner
            verify(torn !== window)
            compare(torn.currentSession.uid, uid)
            compare(window.tabCount, 2)
            // The torn-off window follows the pointer.
            fixture.bridge.moved(Qt.point(target.x + 40, target.y + 30))
            compare(torn.x, Math.round(target.x + 40 - root.windowOffset.x))
            compare(torn.y, Math.round(target.y + 30 - root.windowOffset.y))
        }
        fixture.bridge.canceled()
    }

    function test_cancelPutsTornTabBack() {
        root = fixture.createRoot(testCase, false)
        const window = root.windows[0]
        addTabs(window, ["business", "operators", "files"])
        const uid = window.sessionAt(1).uid
        const press = stripPoint(window, 1)
        root.beginDrag(window, uid, press, Qt.point(20, 15))
        fixture.bridge.moved(Qt.point(press.x, press.y - 200))
        compare(root.windows.length, 2)
        fixture.bridge.canceled()
        compare(window.tabCount, 3)
        compare(window.indexOf(uid), 1)
        tryCompare(root.windows, "length", 1)
        compare(fixture.bridge.grabbedWindow, null)
    }

    function test_releaseOverAnotherStripMerges() {
        root = fixture.createRoot(testCase, false)
        const source = root.windows[0]
        addTabs(source, ["business", "operators"])
        const target = root.createWindow(root.newSession("files", true))
        target.x = source.x
        target.y = source.y + source.height + 200
        wait(0)
        const uid = source.sessionAt(0).uid
        const press = stripPoint(source, 0)
        root.beginDrag(source, uid, press, Qt.point(20, 15))
        // Beyond the last tab of the target's strip.
        const drop = stripPoint(target, 0)
        const beyond = Qt.point(drop.x + target.tabWidth, drop.y)
        fixture.bridge.moved(beyond)
        compare(root.floating, true)
        compare(root.dropTarget, target)
        compare(root.dropIndex, 1)
        compare(findChild(target.contentItem, "dropIndicator").visible, true)
        fixture.bridge.released(beyond)
        compare(target.tabCount, 2)
        compare(target.sessionAt(1).uid, uid)
        compare(source.tabCount, 1)
        tryCompare(root.windows, "length", 2)
        compare(root.dropTarget, null)
    }

    function test_insertionIndexEnds() {
        root = fixture.createRoot(testCase, false)
        const window = root.windows[0]
        addTabs(window, ["business", "operators"])
        const first = stripPoint(window, 0)
        compare(window.insertionIndex(Qt.point(first.x - 2, first.y)), 0)
        compare(window.insertionIndex(Qt.point(first.x + 6, first.y)), 1)
        compare(window.insertionIndex(Qt.point(first.x + 10 * window.tabPitch, first.y)), 2)
        verify(window.acceptsTabAt(first))
        verify(!window.acceptsTabAt(Qt.point(first.x, first.y + 40)))
        const close = findChild(window.contentItem, "windowCloseButton")
        verify(!window.acceptsTabAt(fixture.globalOf(close, 5, 5)))
    }

    function test_systemMoveOfOneTabWindow_data() {
        return [{ tag: "merges", canceled: false }, { tag: "cancelled", canceled: true }]
    }

    function test_systemMoveOfOneTabWindow(data) {
        root = fixture.createRoot(testCase, false)
        const target = root.windows[0]
        addTabs(target, ["business"])
        const moved = root.createWindow(root.newSession("operators", true))
        moved.x = target.x
        moved.y = target.y + target.height + 100
        wait(0)
        const over = stripPoint(target, 1)
        root.dragBridge.systemMoveUpdated(moved, over)
        compare(root.systemMoveSource, moved)
        compare(root.dropTarget, target)
        root.dragBridge.systemMoveFinished(moved, over, data.canceled)
        compare(root.systemMoveSource, null)
        compare(target.tabCount, data.canceled ? 1 : 2)
        tryCompare(root.windows, "length", data.canceled ? 2 : 1)
    }
}
