import QtQuick
import QtQuick.Window
import Tessary.Workspace 1.0

// Moves one live panel of the spatial page between its place on the page and
// a frameless window of its own, and drags it between the two by its title
// bar. The same panel item is re-parented; nothing is copied or rebuilt, so
// drafts and unsaved input survive. Whether the panel floats is the view
// state's, which the workspace stores with the user layout; the controller
// only reads and writes it. GUI thread only.
QtObject {
    id: dock

    required property string panelKey
    required property string title
    required property string edge
    required property var viewState
    required property var content
    required property var dockItem
    required property var workspaceItem
    required property var dockArea

    readonly property var hostWindow: workspaceItem ? workspaceItem.Window.window : null
    readonly property bool floating: viewState ? viewState.layout !== undefined && viewState.isFloating(panelKey)
        : false
    readonly property alias floatingWindow: window
    readonly property bool available: !!workspaceItem && workspaceItem.visible && !!hostWindow && hostWindow.visible
        && hostWindow.visibility !== Window.Minimized && !!viewState && viewState.panelVisible(panelKey)

    property bool dragging: false
    property bool dropReady: false
    property bool wasFloating: false
    property bool wasMaximized: false
    property point originalPosition: Qt.point(0, 0)
    property point pointerOffset: Qt.point(0, 0)
    property bool positioned: false

    readonly property real preferredWidth: edge === "bottom" ? 960 : panelKey === "ai" ? 440 : 360
    readonly property real preferredHeight: edge === "bottom" ? 480 : 600
    // The item that holds the panel right now.
    readonly property var host: floating ? windowBody : dockItem

    function positionWindow(position) {
        if (hostWindow && hostWindow.screen)
            window.screen = hostWindow.screen
        window.width = Math.max(window.minimumWidth, preferredWidth)
        window.height = Math.max(window.minimumHeight, preferredHeight)
        let corner = position
        if (!corner && dockItem)
            corner = dockItem.mapToGlobal(20, 20)
        if (corner) {
            window.x = Math.round(corner.x)
            window.y = Math.round(corner.y)
        }
        positioned = true
        WindowPlacement.ensureVisible(window)
    }

    function toggleFloating() {
        if (dragging)
            cancelDrag()
        if (!floating && !positioned)
            positionWindow()
        viewState.setFloating(panelKey, !floating)
        Qt.callLater(activate)
    }

    function activate() {
        if (!available)
            return
        const target = floating ? window : hostWindow
        if (!target)
            return
        if (target.visibility === Window.Minimized)
            target.showNormal()
        target.raise()
        target.requestActivate()
        if (content)
            content.forceActiveFocus()
    }

    function toggleMaximized() {
        if (window.visibility === Window.Maximized)
            window.showNormal()
        else
            window.showMaximized()
    }

    function containsDrop(position) {
        if (!available || !dockArea || !position)
            return false
        const local = dockArea.mapFromGlobal(position.x, position.y)
        if (local.x < 0 || local.y < 0 || local.x > dockArea.width || local.y > dockArea.height)
            return false
        const band = edge === "bottom" ? Math.max(64, dockItem ? dockItem.height : 0)
            : Math.max(64, dockItem ? dockItem.width : 0)
        if (edge === "left")
            return local.x <= band
        if (edge === "right")
            return local.x >= dockArea.width - band
        return local.y >= dockArea.height - band
    }

    function clamp(value, low, high) {
        return Math.max(low, Math.min(high, value))
    }

    function beginDrag(press, position) {
        if (dragging || !available || !content)
            return
        const current = content.Window.window
        if (current && WindowPlacement.hasModal(current))
            return
        wasFloating = floating
        wasMaximized = window.visibility === Window.Maximized
        originalPosition = Qt.point(window.x, window.y)
        const corner = content.mapToGlobal(0, 0)
        pointerOffset = Qt.point(clamp(press.x - corner.x, 24, preferredWidth - 50), clamp(press.y - corner.y, 8, 28))
        // The pressed title bar still lives in this window; the grab must be
        // taken before re-parenting carries it away.
        tracker.begin(current)
        dragging = true
        if (!floating) {
            if (!positioned)
                positionWindow(position)
            viewState.setFloating(panelKey, true)
        }
        if (window.visibility !== Window.Windowed && window.visibility !== Window.AutomaticVisibility)
            window.showNormal()
        updateDrag(position)
        window.raise()
    }

    function updateDrag(position) {
        if (!dragging)
            return
        window.x = Math.round(position.x - pointerOffset.x)
        window.y = Math.round(position.y - pointerOffset.y)
        dropReady = containsDrop(position)
    }

    function finishDrag(position) {
        if (!dragging)
            return
        const docks = containsDrop(position)
        tracker.finish()
        dragging = false
        dropReady = false
        if (docks)
            viewState.setFloating(panelKey, false)
        else
            WindowPlacement.ensureVisible(window)
        Qt.callLater(activate)
    }

    function cancelDrag() {
        if (!dragging)
            return
        tracker.finish()
        dragging = false
        dropReady = false
        if (viewState && floating !== wasFloating)
            viewState.setFloating(panelKey, wasFloating)
        window.x = originalPosition.x
        window.y = originalPosition.y
        if (wasFloating && wasMaximized)
            window.showMaximized()
    }

    // The panel follows the host's size; a loader that still owns the panel
    // may size it to its own (empty) place meanwhile, so the fit is redone
    // whenever either side changes.
    function fitContent() {
        if (!content || !host || content.parent !== host)
            return
        if (content.x !== 0)
            content.x = 0
        if (content.y !== 0)
            content.y = 0
        if (content.width !== host.width)
            content.width = host.width
        if (content.height !== host.height)
            content.height = host.height
    }

    onAvailableChanged: {
        if (!available && dragging)
            cancelDrag()
    }
    onFloatingChanged: {
        if (floating && !positioned && !dragging)
            positionWindow()
        Qt.callLater(fitContent)
    }
    onHostChanged: Qt.callLater(fitContent)
    onContentChanged: Qt.callLater(fitContent)
    Component.onCompleted: {
        if (floating && !positioned)
            Qt.callLater(() => {
                if (floating && !positioned)
                    positionWindow()
            })
        Qt.callLater(fitContent)
    }
    // A floating window that goes away hands the activation back to the
    // page's window instead of leaving the program without an active window.
    function returnActivation() {
        if (window.active && hostWindow && hostWindow.visible)
            hostWindow.requestActivate()
    }

    Component.onDestruction: {
        tracker.finish()
        returnActivation()
    }

    component Handle: MouseArea {
        required property int edgeFlags
        acceptedButtons: Qt.LeftButton
        onPressed: parent.startResize(edgeFlags)
    }

    readonly property Binding parentBinding: Binding {
        target: dock.content
        property: "parent"
        value: dock.host
        when: dock.content !== null && dock.content !== undefined && dock.host !== null && dock.host !== undefined
        restoreMode: Binding.RestoreBindingOrValue
    }

    readonly property Connections hostGeometry: Connections {
        target: dock.host
        ignoreUnknownSignals: true
        function onWidthChanged() { dock.fitContent() }
        function onHeightChanged() { dock.fitContent() }
    }

    readonly property Connections contentGeometry: Connections {
        target: dock.content
        ignoreUnknownSignals: true
        function onWidthChanged() { dock.fitContent() }
        function onHeightChanged() { dock.fitContent() }
        function onParentChanged() { dock.fitContent() }
    }

    readonly property WindowDragTracker tracker: WindowDragTracker {
        onMoved: position => dock.updateDrag(position)
        onReleased: position => dock.finishDrag(position)
        onCanceled: dock.cancelDrag()
    }

    readonly property Window window: Window {
        id: window
        objectName: "floatingPanel-" + dock.panelKey
        title: dock.title + " - Tessary"
        transientParent: dock.hostWindow
        flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowMinimizeButtonHint | Qt.WindowMaximizeButtonHint
        color: "white"
        minimumWidth: dock.edge === "bottom" ? 640 : 320
        minimumHeight: dock.edge === "bottom" ? 260 : 320
        width: dock.preferredWidth
        height: dock.preferredHeight
        visible: dock.floating && dock.available

        readonly property bool maximized: visibility === Window.Maximized
        readonly property bool resizable: visibility === Window.Windowed && !dock.dragging

        // The window system's close switches the panel off instead.
        onClosing: close => {
            close.accepted = false
            if (dock.viewState)
                dock.viewState.setOption(dock.panelKey, false)
        }
        onVisibleChanged: {
            if (!visible)
                dock.returnActivation()
        }
        onScreenChanged: {
            if (!dock.dragging && visible)
                Qt.callLater(() => WindowPlacement.ensureVisible(window))
        }

        Item {
            id: windowBody
            objectName: "floatingPanelBody-" + dock.panelKey
            anchors.fill: parent
            anchors.margins: window.maximized ? 0 : 1
        }

        Rectangle {
            anchors.fill: parent
            visible: !window.maximized
            color: "transparent"
            border.color: "#a8bdd8"
            z: 10
        }

        Item {
            anchors.fill: parent
            z: 20
            visible: window.resizable

            function startResize(edges) {
                window.startSystemResize(edges)
            }

            Handle { objectName: "dockResizeLeft"; edgeFlags: Qt.LeftEdge; x: 0; y: 4; width: 4; height: parent.height - 8; cursorShape: Qt.SizeHorCursor }
            Handle { objectName: "dockResizeRight"; edgeFlags: Qt.RightEdge; x: parent.width - 4; y: 4; width: 4; height: parent.height - 8; cursorShape: Qt.SizeHorCursor }
            Handle { objectName: "dockResizeTop"; edgeFlags: Qt.TopEdge; x: 4; y: 0; width: parent.width - 8; height: 4; cursorShape: Qt.SizeVerCursor }
            Handle { objectName: "dockResizeBottom"; edgeFlags: Qt.BottomEdge; x: 4; y: parent.height - 4; width: parent.width - 8; height: 4; cursorShape: Qt.SizeVerCursor }
            Handle { objectName: "dockResizeTopLeft"; edgeFlags: Qt.TopEdge | Qt.LeftEdge; x: 0; y: 0; width: 4; height: 4; cursorShape: Qt.SizeFDiagCursor }
            Handle { objectName: "dockResizeBottomRight"; edgeFlags: Qt.BottomEdge | Qt.RightEdge; x: parent.width - 4; y: parent.height - 4; width: 4; height: 4; cursorShape: Qt.SizeFDiagCursor }
            Handle { objectName: "dockResizeTopRight"; edgeFlags: Qt.TopEdge | Qt.RightEdge; x: parent.width - 4; y: 0; width: 4; height: 4; cursorShape: Qt.SizeBDiagCursor }
            Handle { objectName: "dockResizeBottomLeft"; edgeFlags: Qt.BottomEdge | Qt.LeftEdge; x: 0; y: parent.height - 4; width: 4; height: 4; cursorShape: Qt.SizeBDiagCursor }
        }
    }

    readonly property Item preview: Rectangle {
        objectName: "dockPreview-" + dock.panelKey
        parent: dock.dockArea
        z: 100
        visible: dock.dragging && dock.dropReady && parent !== null
        readonly property real areaWidth: parent ? parent.width : 0
        readonly property real areaHeight: parent ? parent.height : 0
        readonly property real itemWidth: dock.dockItem ? dock.dockItem.width : 0
        readonly property real itemHeight: dock.dockItem ? dock.dockItem.height : 0
        width: dock.edge === "bottom" ? areaWidth : Math.min(areaWidth, Math.max(210, itemWidth))
        height: dock.edge === "bottom" ? Math.min(areaHeight, Math.max(190, itemHeight)) : areaHeight
        x: dock.edge === "right" ? areaWidth - width : 0
        y: dock.edge === "bottom" ? areaHeight - height : 0
        color: "#303976df"
        border.width: 2
        border.color: "#3976df"

        Text {
            anchors.centerIn: parent
            text: "松开以停靠" + dock.title
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.bold: true
            color: "#245cb7"
        }
    }
}
