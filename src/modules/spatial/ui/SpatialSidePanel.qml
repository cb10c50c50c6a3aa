import QtQuick
import "../../../shared"
import "../map"
import "panels"

// The right-hand panel stack of the spatial page: object properties, quick
// drawing, the AI assistant and style settings, each with a dock controller
// that can tear it out into a window of its own. The four panels live as long
// as the stack and are only shown or hidden, so tabs, floating and docking
// keep their drafts and scroll positions. The view state owns which panels
// are open and which one is in front; the stack only reports tab clicks.
StackedSidePanel {
    id: side

    required property var document
    required property var viewState
    required property var assistant
    required property var workspaceItem
    required property var dockArea

    readonly property var panelTitles: ({
        properties: "对象属性", quickDraw: "快速绘制", ai: "AI 助手", style: "样式设置"
    })

    readonly property alias propertiesDock: propertiesDockController
    readonly property alias quickDock: quickDockController
    readonly property alias aiDock: aiDockController
    readonly property alias styleDock: styleDockController
    readonly property var propertiesPanel: propertiesSlot.item
    readonly property var quickDrawPanel: quickSlot.item
    readonly property var aiPanel: aiSlot.item
    readonly property var stylePanel: styleSlot.item

    signal managerRequested(string kind)
    signal styleRequested(string id)
    signal labelsRequested(string id)
    signal businessRequested(string layerId, string featureId, string tableId)

    tabs: viewState ? viewState.openSidePanels.map(key => ({ key: key, title: panelTitles[key] })) : []
    currentKey: viewState ? viewState.activeSidePanel : ""

    onActivated: key => viewState.activateSidePanel(key)

    function focusAiComposer() {
        composerFocus.restart()
    }

    function closePanel(key) {
        viewState.setOption(key, false)
    }

    Timer {
        id: composerFocus
        interval: 0
        onTriggered: {
            if (side.aiDock.floating)
                side.aiDock.activate()
            const panel = side.aiPanel
            if (panel && typeof panel.focusComposer === "function")
                panel.focusComposer()
        }
    }

    // The slots load by URL from another folder's file, so each path is
    // resolved here, against this file.
    // Inline components see none of this file's ids: everything comes in
    // through properties.
    component PanelSlot: SpatialPageSlot {
        id: slot
        required property string panelKey
        required property var dock
        required property string currentKey
        readonly property bool shown: dock.floating ? dock.available : currentKey === panelKey
        onLoaded: item.visible = Qt.binding(() => slot.shown)
    }

    PanelSlot {
        id: propertiesSlot
        panelKey: "properties"
        currentKey: side.currentKey
        dock: propertiesDockController
        path: Qt.resolvedUrl("panels/SpatialPropertiesPanel.qml")
        values: ({ document: () => side.document, dockPanel: () => propertiesDockController })
    }
    PanelSlot {
        id: quickSlot
        panelKey: "quickDraw"
        currentKey: side.currentKey
        dock: quickDockController
        path: Qt.resolvedUrl("panels/SpatialQuickDrawPanel.qml")
        values: ({ document: () => side.document, dockPanel: () => quickDockController })
    }
    PanelSlot {
        id: aiSlot
        panelKey: "ai"
        currentKey: side.currentKey
        dock: aiDockController
        path: Qt.resolvedUrl("panels/SpatialAiPanel.qml")
        values: ({ document: () => side.document, assistant: () => side.assistant,
            dockPanel: () => aiDockController })
    }
    PanelSlot {
        id: styleSlot
        panelKey: "style"
        currentKey: side.currentKey
        dock: styleDockController
        path: Qt.resolvedUrl("panels/SpatialStylePanel.qml")
        values: ({ document: () => side.document, dockPanel: () => styleDockController })
    }

    Connections {
        target: side.propertiesPanel
        ignoreUnknownSignals: true
        function onCloseRequested() { side.closePanel("properties") }
        function onBusinessRequested(layerId, featureId, tableId) {
            side.businessRequested(layerId, featureId, tableId)
        }
    }
    Connections {
        target: side.quickDrawPanel
        ignoreUnknownSignals: true
        function onCloseRequested() { side.closePanel("quickDraw") }
        function onManagerRequested() { side.managerRequested("templates") }
    }
    Connections {
        target: side.aiPanel
        ignoreUnknownSignals: true
        function onCloseRequested() { side.closePanel("ai") }
    }
    Connections {
        target: side.stylePanel
        ignoreUnknownSignals: true
        function onCloseRequested() { side.closePanel("style") }
        function onAdvancedRequested(id) { side.styleRequested(id) }
        function onLabelsRequested(id) { side.labelsRequested(id) }
    }

    SpatialDockPanel {
        id: propertiesDockController
        panelKey: "properties"
        title: "对象属性"
        edge: "right"
        viewState: side.viewState
        content: propertiesSlot.item
        dockItem: side.contentHost
        workspaceItem: side.workspaceItem
        dockArea: side.dockArea
    }
    SpatialDockPanel {
        id: quickDockController
        panelKey: "quickDraw"
        title: "快速绘制"
        edge: "right"
        viewState: side.viewState
        content: quickSlot.item
        dockItem: side.contentHost
        workspaceItem: side.workspaceItem
        dockArea: side.dockArea
    }
    SpatialDockPanel {
        id: aiDockController
        panelKey: "ai"
        title: "AI 助手"
        edge: "right"
        viewState: side.viewState
        content: aiSlot.item
        dockItem: side.contentHost
        workspaceItem: side.workspaceItem
        dockArea: side.dockArea
    }
    SpatialDockPanel {
        id: styleDockController
        panelKey: "style"
        title: "样式设置"
        edge: "right"
        viewState: side.viewState
        content: styleSlot.item
        dockItem: side.contentHost
        workspaceItem: side.workspaceItem
        dockArea: side.dockArea
    }
}
