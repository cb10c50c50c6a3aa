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
// A panel the module does not have yet keeps its tab, dock and close through
// an empty frame.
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
    readonly property var panelIcons: ({ properties: "properties", quickDraw: "draw-template", ai: "assistant",
        style: "symbols" })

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

    // An empty frame in place of a panel the module does not provide yet.
    Component {
        id: emptyFrame
        SpatialPanelFrame {
            property var document
            property var assistant
        }
    }

    // Inline components see none of this file's ids: everything comes in
    // through properties, and the close of an empty frame goes out as a signal.
    component PanelSlot: SpatialPageSlot {
        id: slot
        required property string panelKey
        required property string panelTitle
        required property string panelIcon
        required property var dock
        required property string currentKey
        required property Component fallback
        readonly property bool shown: dock.floating ? dock.available : currentKey === panelKey
        signal frameClosed()
        sourceComponent: available ? null : fallback
        onLoaded: {
            if (!available) {
                item.title = panelTitle
                item.iconName = panelIcon
                item.panelKey = panelKey
                item.closeRequested.connect(slot.frameClosed)
            }
            item.visible = Qt.binding(() => slot.shown)
        }
    }

    PanelSlot {
        id: propertiesSlot
        panelKey: "properties"
        panelTitle: side.panelTitles.properties
        panelIcon: side.panelIcons.properties
        currentKey: side.currentKey
        fallback: emptyFrame
        dock: propertiesDockController
        onFrameClosed: side.closePanel(panelKey)
        path: Qt.resolvedUrl("panels/SpatialPropertiesPanel.qml")
        values: ({ document: () => side.document, dockPanel: () => propertiesDockController })
    }
    PanelSlot {
        id: quickSlot
        panelKey: "quickDraw"
        panelTitle: side.panelTitles.quickDraw
        panelIcon: side.panelIcons.quickDraw
        currentKey: side.currentKey
        fallback: emptyFrame
        dock: quickDockController
        onFrameClosed: side.closePanel(panelKey)
        path: Qt.resolvedUrl("panels/SpatialQuickDrawPanel.qml")
        values: ({ document: () => side.document, dockPanel: () => quickDockController })
    }
    PanelSlot {
        id: aiSlot
        panelKey: "ai"
        panelTitle: side.panelTitles.ai
        panelIcon: side.panelIcons.ai
        currentKey: side.currentKey
        fallback: emptyFrame
        dock: aiDockController
        onFrameClosed: side.closePanel(panelKey)
        path: Qt.resolvedUrl("panels/SpatialAiPanel.qml")
        values: ({ document: () => side.document, assistant: () => side.assistant,
            dockPanel: () => aiDockController })
    }
    PanelSlot {
        id: styleSlot
        panelKey: "style"
        panelTitle: side.panelTitles.style
        panelIcon: side.panelIcons.style
        currentKey: side.currentKey
        fallback: emptyFrame
        dock: styleDockController
        onFrameClosed: side.closePanel(panelKey)
        path: Qt.resolvedUrl("panels/SpatialStylePanel.qml")
        values: ({ document: () => side.document, dockPanel: () => styleDockController })
    }

    Connections {
        target: side.propertiesPanel
        ignoreUnknownSignals: true
        enabled: propertiesSlot.available
        function onCloseRequested() { side.closePanel("properties") }
        function onBusinessRequested(layerId, featureId, tableId) {
            side.businessRequested(layerId, featureId, tableId)
        }
    }
    Connections {
        target: side.quickDrawPanel
        ignoreUnknownSignals: true
        enabled: quickSlot.available
        function onCloseRequested() { side.closePanel("quickDraw") }
        function onManagerRequested() { side.managerRequested("templates") }
    }
    Connections {
        target: side.aiPanel
        ignoreUnknownSignals: true
        enabled: aiSlot.available
        function onCloseRequested() { side.closePanel("ai") }
    }
    Connections {
        target: side.stylePanel
        ignoreUnknownSignals: true
        enabled: styleSlot.available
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
