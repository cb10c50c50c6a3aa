import QtQuick
import "../modules/spatial/model"

// One tab: the objects behind it and the state of its pages. Moving a tab to
// another window moves this object, so everything here survives the move.
QtObject {
    id: session

    required property string uid
    required property string moduleKey
    property bool tabClosable: true
    // Sessions bind projects and save their map view.
    property bool persistProjects: true
    // The shared panel layout is restored from and saved to layoutStore.
    property bool persistUserLayout: true
    property var layoutStore: null

    property QtObject fileWorkspace: createOptional("import Tessary.Files 1.0; FileWorkspace {}")
    property var fileLayout: ({ mode: "grid", zoom: 90, sidebar: true })
    property string search: ""
    property int section: 0
    property var mapCamera: defaultCamera()
    property bool mapImagery: true
    property var globeCamera: ({ longitude: 104, latitude: 30, range: 18000000, heading: 0, tilt: 0 })
    property bool globeImagery: true
    property bool globeOnline: true
    property bool globeTerrain: true
    property bool globeLayersVisible: true
    property real globeLayersWidth: 258
    property QtObject obliqueDocument: null
    property QtObject workspaceMap: null
    property var bigScreenWindow: null
    property var businessView: ({ visible: false })
    property Component bigScreenFactory: null
    property bool restoringProject: false
    property int spatialRibbonTab: 0
    property QtObject spatialDocument: SpatialDocument {}
    property QtObject aiAssistant: createOptional("import Tessary.AI 1.0; AiAssistant {}")
    property QtObject spatialView: SpatialViewState {}
    // The panel layout has been restored from the store; only then are its
    // changes written back.
    property bool viewInitialized: false

    property Connections projectConnections: Connections {
        target: session.spatialDocument
        ignoreUnknownSignals: true
        function onProjectOpened() { session.applyProjectView() }
    }

    property Connections layoutConnections: Connections {
        target: session.spatialView
        ignoreUnknownSignals: true
        function onLayoutChanged() { session.storeLayout() }
    }

    property Timer projectViewTimer: Timer {
        interval: 400
        repeat: false
        onTriggered: session.saveProjectView()
    }

    function defaultCamera() {
        return { longitude: 104, latitude: 35, zoom: 5 }
    }

    // Native objects of modules that are not part of every build.
    function createOptional(source) {
        try {
            return Qt.createQmlObject(source, session)
        } catch (error) {
            return null
        }
    }

    // Project commands are sent only to a document that offers the command
    // protocol; their outcome shows in the document's project state.
    function runCommand(name, args) {
        if (!spatialDocument || typeof spatialDocument.executeCommand !== "function")
            return null
        return spatialDocument.executeCommand(name, args || {})
    }

    function projectBound() {
        const state = spatialDocument ? spatialDocument.projectState : null
        return !!(state && state.bound === true)
    }

    function projectCanClose() {
        if (!spatialDocument || typeof spatialDocument.projectCanClose !== "function")
            return true
        return spatialDocument.projectCanClose()
    }

    // The error of the failed save that holds a close: the project has
    // changes the last save could not write and nothing runs. Empty
    // otherwise.
    function projectSaveFailure() {
        const state = spatialDocument ? spatialDocument.projectState : null
        if (!state || state.bound !== true || state.busy || !state.dirty)
            return ""
        return state.error || ""
    }

    function retryProjectSave() {
        runCommand("spatial.project.save", {})
    }

    // Closing without the changes a failed save could not write.
    function discardUnsavedProject() {
        if (spatialDocument && typeof spatialDocument.discardUnsavedProject === "function")
            spatialDocument.discardUnsavedProject()
    }

    function filesCanClose() {
        if (!fileWorkspace || typeof fileWorkspace.canClose !== "function")
            return true
        return fileWorkspace.canClose()
    }

    function applyProjectView() {
        businessView = { visible: false }
        restoringProject = true
        const view = spatialDocument.projectView || {}
        mapCamera = view.camera ? view.camera : defaultCamera()
        mapImagery = view.imagery === undefined ? true : view.imagery
        restoringProject = false
    }

    function scheduleViewSave() {
        if (viewInitialized && persistProjects && !restoringProject)
            projectViewTimer.restart()
    }

    function saveProjectView() {
        projectViewTimer.stop()
        if (persistProjects && !restoringProject && projectBound())
            runCommand("spatial.project.view", { camera: mapCamera, imagery: mapImagery })
    }

    function storeLayout() {
        if (moduleKey === "spatial" && viewInitialized && layoutStore)
            layoutStore.userLayout = JSON.stringify(spatialView.layout)
    }

    // Before the session goes with its window or tab: the big screen is a
    // window of its own, and one that were only destroyed with the session
    // would never be closed, so the program could not tell that its last
    // window had gone.
    function closeBigScreen() {
        if (bigScreenWindow)
            bigScreenWindow.close()
    }

    function openBigScreen(hostWindow) {
        if (!bigScreenWindow) {
            if (!bigScreenFactory)
                return null
            bigScreenWindow = bigScreenFactory.createObject(session, { session: session })
            if (!bigScreenWindow)
                return null
            if (hostWindow)
                bigScreenWindow.screen = hostWindow.screen
        }
        bigScreenWindow.openWindow()
        return bigScreenWindow
    }

    onMapCameraChanged: scheduleViewSave()
    onMapImageryChanged: scheduleViewSave()

    Component.onCompleted: {
        if (persistUserLayout && layoutStore)
            spatialView.restore(layoutStore.userLayout)
        viewInitialized = true
    }
}
