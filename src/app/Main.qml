import QtQuick
import QtQuick.Window
import Qt.labs.settings
import Tessary.Features 1.0
import Tessary.Workspace 1.0
import "../shared"
import "../workspace"
import "../modules/spatial/bigscreen"

// The root object of the program: not visual. It keeps the open workspace
// windows, creates one session per tab and moves tabs within and between
// windows; the pointer during a tab drag comes from dragBridge.
QtObject {
    id: application

    required property var dragBridge
    // Where the program's frame stood on screen while this interface loaded
    // (a point, or null): the first window opens there, in its place.
    property var startupPosition: null

    property var windows: []
    property var dragSession: null
    property var dragSource: null
    property var dragOwner: null
    property var systemMoveSource: null
    property var dropTarget: null
    property int dropIndex: -1
    property bool dragging: false
    property bool floating: false
    property int originalIndex: -1
    property point pressPosition: Qt.point(0, 0)
    property point pointerOffset: Qt.point(0, 0)
    property point windowOffset: Qt.point(0, 0)
    property point originalWindowPosition: Qt.point(0, 0)
    property bool originalMaximized: false
    property int nextSessionId: 0
    property bool persistProjects: true
    property bool persistUserLayout: true
    // The three-dimensional module is not part of this build.
    property Component globeSessionFactory: null
    property Item fontWarmUp: FontWarmUp {}

    property Settings userSettings: Settings {
        category: "SpatialView"
        property string userLayout: "{}"
    }

    property Component sessionFactory: Component {
        TabSession {}
    }

    // Every spatial tab can show its project on a big screen of its own.
    property Component bigScreenFactory: Component {
        SpatialBigScreenWindow {}
    }

    property Component windowFactory: Component {
        WorkspaceWindow {
            manager: application
        }
    }

    property Connections bridgeConnections: Connections {
        target: application.dragBridge
        function onMoved(position) { application.updateDrag(position) }
        function onReleased(position) { application.finishDrag(position) }
        function onCanceled() { application.cancelDrag() }
        function onSystemMoveUpdated(window, position) { application.updateSystemMove(window, position) }
        function onSystemMoveFinished(window, position, canceled) { application.finishSystemMove(window, position, canceled) }
    }

    function anyWindowHasSpatial() {
        return windows.some(window => window.hasSpatialSession())
    }

    function newSession(moduleKey, closable) {
        if (moduleKey === "spatial3d" && !BuildFeatures.spatial3d)
            return null
        nextSessionId += 1
        const session = sessionFactory.createObject(application, {
            uid: "tab-" + nextSessionId,
            moduleKey: moduleKey,
            tabClosable: closable !== false,
            persistProjects: persistProjects,
            persistUserLayout: persistUserLayout,
            layoutStore: userSettings
        })
        if (!session)
            return null
        if (moduleKey === "spatial") {
            session.bigScreenFactory = bigScreenFactory
            if (persistProjects) {
                session.runCommand(anyWindowHasSpatial() ? "spatial.project.create" : "spatial.project.restore", {})
            } else {
                const document = session.spatialDocument
                if (document && typeof document.createGroup === "function") {
                    const group = document.createGroup("业务图层")
                    if (typeof document.createLayer === "function")
                        document.createLayer(group, "默认图层", "line")
                }
            }
        }
        return session
    }

    function createWindow(session, position) {
        const window = windowFactory.createObject(application)
        if (!window)
            return null
        if (windows.length === 0 && startupPosition) {
            window.x = startupPosition.x
            window.y = startupPosition.y
        }
        windows = windows.concat([window])
        if (session)
            window.addSession(session)
        if (position !== undefined && position !== null) {
            window.x = position.x - 200
            window.y = Math.max(0, position.y - 22)
        }
        window.show()
        window.raise()
        window.requestActivate()
        return window
    }

    function detach(source, uid, position) {
        const session = source ? source.sessionById(uid) : null
        if (!session || source.tabCount < 2)
            return null
        const window = createWindow(session, position)
        if (window)
            source.removeSession(uid, false)
        return window
    }

    function activateWindow(window) {
        const index = windows.indexOf(window)
        if (index < 0 || index === windows.length - 1)
            return
        const reordered = windows.slice()
        reordered.splice(index, 1)
        reordered.push(window)
        windows = reordered
    }

    function targetAt(position, excluded) {
        const skip = excluded === undefined ? dragOwner : excluded
        for (let i = windows.length - 1; i >= 0; --i) {
            const window = windows[i]
            if (window === skip || WindowPlacement.hasModal(window))
                continue
            if (window.acceptsTabAt(position))
                return window
        }
        return null
    }

    function beginDrag(source, uid, position, offset) {
        if (!source || source.tabCount < 2)
            return
        if (dragSession)
            cancelDrag()
        const session = source.sessionById(uid)
        if (!session)
            return
        dragSession = session
        dragSource = source
        dragOwner = source
        originalIndex = source.indexOf(uid)
        pressPosition = position
        pointerOffset = offset
        originalWindowPosition = Qt.point(source.x, source.y)
        originalMaximized = source.visibility === Window.Maximized
        dragBridge.begin(source)
    }

    function updateDrag(position) {
        if (!dragSession)
            return
        if (!dragging) {
            if (Math.abs(position.x - pressPosition.x) + Math.abs(position.y - pressPosition.y) < 10)
                return
            dragging = true
            dragOwner.draggedId = dragSession.uid
            dragOwner.dragOffset = pointerOffset
        }
        dropTarget = targetAt(position)
        dropIndex = dropTarget ? dropTarget.insertionIndex(position) : -1
        if (floating) {
            dragOwner.x = Math.round(position.x - windowOffset.x)
            dragOwner.y = Math.round(position.y - windowOffset.y)
            return
        }
        const owner = dragOwner
        const local = owner.contentItem.mapFromGlobal(position.x, position.y)
        owner.dragPoint = Qt.point(local.x, local.y)
        const outside = local.y < -24 || local.y > 78 || local.x < -32 || local.x > owner.width + 32
        if (outside) {
            owner.draggedId = ""
            const torn = detach(owner, dragSession.uid, position)
            if (!torn) {
                cancelDrag()
                return
            }
            dragOwner = torn
            floating = true
            windowOffset = Qt.point(owner.headerStart().x + pointerOffset.x, 7 + pointerOffset.y)
            torn.x = Math.round(position.x - windowOffset.x)
            torn.y = Math.round(position.y - windowOffset.y)
        } else if (!dropTarget) {
            owner.reorderAt(dragSession.uid, position)
        }
    }

    function finishDrag(position) {
        if (!dragSession)
            return
        if (dragging)
            updateDrag(position)
        if (!dragSession)
            return
        const owner = dragOwner
        const target = dragging ? dropTarget : null
        const session = dragSession
        const index = dropIndex
        resetDrag()
        if (target)
            mergeSession(owner, target, session, index)
        else if (owner)
            owner.ensureActiveVisible()
    }

    function cancelDrag() {
        if (!dragSession)
            return
        const owner = dragOwner
        const source = dragSource
        const session = dragSession
        const index = originalIndex
        const position = originalWindowPosition
        const maximized = originalMaximized
        resetDrag()
        if (owner !== source) {
            source.addSession(session, index)
            owner.removeSession(session.uid, false)
            if (owner.tabCount === 0)
                owner.close()
        } else {
            source.moveSession(session.uid, index)
            source.x = position.x
            source.y = position.y
            if (maximized)
                source.showMaximized()
        }
        source.ensureActiveVisible()
    }

    function resetDrag() {
        dragBridge.finish()
        if (dragOwner)
            dragOwner.draggedId = ""
        if (dragSource)
            dragSource.draggedId = ""
        dragSession = null
        dragOwner = null
        dragSource = null
        dropTarget = null
        dropIndex = -1
        dragging = false
        floating = false
    }

    function mergeSession(owner, target, session, index) {
        target.addSession(session, index)
        owner.removeSession(session.uid, false)
        target.raise()
        target.requestActivate()
        if (owner.tabCount === 0)
            owner.close()
    }

    function updateSystemMove(window, position) {
        if (WindowPlacement.hasModal(window) || dragSession || windows.indexOf(window) < 0)
            return
        if (window.tabCount !== 1 || !window.currentSession)
            return
        systemMoveSource = window
        dropTarget = targetAt(position, window)
        dropIndex = dropTarget ? dropTarget.insertionIndex(position) : -1
    }

    function finishSystemMove(window, position, canceled) {
        if (!window || window !== systemMoveSource)
            return
        const target = (canceled || WindowPlacement.hasModal(window)) ? null : targetAt(position, window)
        systemMoveSource = null
        dropTarget = null
        dropIndex = -1
        if (target && window.tabCount === 1 && window.currentSession)
            mergeSession(window, target, window.currentSession, target.insertionIndex(position))
    }

    function releaseWindow(window) {
        if (systemMoveSource === window) {
            systemMoveSource = null
            dropTarget = null
            dropIndex = -1
        }
        if (dragSession && (dragSource === window || dragOwner === window))
            cancelDrag()
        windows = windows.filter(other => other !== window)
        window.disposeSessions()
        Qt.callLater(() => window.destroy())
    }

    Component.onCompleted: {
        if (persistProjects)
            createWindow(newSession("spatial", false))
        else
            createWindow(null)
    }
}
