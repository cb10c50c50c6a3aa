import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import "../../../shared"
import "SpatialRibbonActions.js" as Actions
import "ProjectErrors.js" as ProjectErrors

// The command strip above the map: ten tabs and, below them, a sideways
// scrolling row of titled groups for the current tab. The ribbon keeps no
// state of its own: the current tab is the session's, availability and the
// active tool are the document's, panel and toolbar options the view
// state's. A control chooses a tool, changes a view-state option, sets a
// session or assistant property, or raises a signal that the page answers.
// A tab's groups are built when it first shows and kept hidden afterwards;
// only the current tab's controls carry object names, so each name resolves
// to one control.
Rectangle {
    id: ribbon

    required property var session
    required property var document
    required property var viewState
    property bool editBlocked: false
    property bool fullScreen: false
    property bool switchingMap: false

    // The source job is read only through these flags, so the load buttons
    // are evaluated again only when one of them changes, not at every
    // progress report of a load. A dialog's look at a file (the import
    // preview, the Excel preview, the conversion's source) blocks no load:
    // every dialog waits until the document is free.
    readonly property var sourceJob: document ? document.sourceJob : ({})
    readonly property bool sourceLoading: sourceJob.busy === true && sourceJob.kind === "load"
    readonly property bool sourceOperationBusy: sourceJob.busy === true
        && ["inspect", "excelPreview", "reprojectInspect"].indexOf(sourceJob.kind) < 0
    readonly property bool sourceReprojecting: sourceJob.busy === true && sourceJob.kind === "reproject"
    readonly property int currentTab: session ? session.spatialRibbonTab : 0
    readonly property var tabs: Actions.tabs
    readonly property var visibleGroups: Actions.visibleGroups(currentTab, viewState ? viewState.layout : null)
    readonly property var assistant: session ? (session.aiAssistant || null) : null
    readonly property string versionText: typeof appBuildInfo !== "undefined" && appBuildInfo
        ? "v" + appBuildInfo.displayVersion : ""

    signal editRequested(string action)
    signal projectRequested(string action)
    signal sourceRequested(string action)
    signal managerRequested(string kind)
    signal fullScreenRequested()
    signal bigScreenRequested()
    signal resetLayoutRequested()
    signal zoomRequested(real delta)
    signal createGroupRequested()
    signal createLayerRequested()
    signal aiConfigRequested()
    signal aboutRequested()

    implicitHeight: 122
    color: "#f3f4f7"
    activeFocusOnTab: true

    function actionEnabled(id) {
        // A page that is being torn down may take the document away first.
        if (!document)
            return false
        // Every document change re-evaluates every button, also where no
        // property the rule reads has signalled.
        const revision = document.revision
        if (Actions.editIds.indexOf(id) >= 0)
            return !editBlocked && document.editState[id] === true
        // Without a project only opening or making one, and the view, work.
        const unbound = ProjectErrors.unbound(document.projectState)
        if (id.indexOf("project-") === 0)
            return id === "project-info"
                || (document.projectState.busy !== true
                    && !(unbound && ["project-save", "project-backup", "project-rename"].indexOf(id) >= 0))
        if (unbound)
            return id.indexOf("view-") === 0 || id === "pan"
        if (Actions.fileLoadIds.indexOf(id) >= 0)
            return !sourceOperationBusy
        if (id === "source-progress")
            return sourceLoading
        if (id === "source-reproject")
            return !sourceOperationBusy || sourceReprojecting
        if (id.indexOf("view-") === 0 || id === "pan" || id === "group-add")
            return revision >= 0
        if (id === "layer-add")
            return document.groupSummaries.length > 0
        return document.canUseTool(id)
    }

    function actionChecked(id) {
        if (id.indexOf("view-") !== 0)
            return !!document && id === document.activeTool
        const key = id.substring(5)
        if (!viewState)
            return false
        if (Actions.sidePanelKeys.indexOf(key) >= 0)
            return viewState.panelVisible(key)
        if (key === "fullScreen")
            return fullScreen
        if (key === "bigRibbon")
            return !!session && !!session.bigScreenWindow
        if (key === "togglePanels")
            return !viewState.panelsHidden
        return viewState.layout[key] === true
    }

    function triggerAction(id) {
        if (Actions.editIds.indexOf(id) >= 0) {
            if (actionEnabled(id))
                editRequested(id)
            return
        }
        if (id.indexOf("project-") === 0) {
            projectRequested(id.substring(8))
            return
        }
        if (id.indexOf("source-") === 0) {
            sourceRequested(id.substring(7))
            return
        }
        if (id.indexOf("view-") === 0) {
            const key = id.substring(5)
            if (Actions.managerKeys.indexOf(key) >= 0)
                managerRequested(key)
            else if (Actions.sidePanelKeys.indexOf(key) >= 0)
                viewState.togglePanel(key)
            else if (key === "fullScreen")
                fullScreenRequested()
            else if (key === "bigRibbon")
                bigScreenRequested()
            else if (key === "resetLayout")
                resetLayoutRequested()
            else if (key === "togglePanels")
                viewState.panelsHidden = !viewState.panelsHidden
            else if (key === "zoomIn")
                zoomRequested(1)
            else if (key === "zoomOut")
                zoomRequested(-1)
            else
                viewState.toggle(key)
            return
        }
        if (id === "group-add") {
            createGroupRequested()
            return
        }
        if (id === "layer-add") {
            createLayerRequested()
            return
        }
        document.chooseTool(id)
    }

    function tooltipFor(entry) {
        const hint = entry.hint || entry.text
        if (!document)
            return hint
        if (entry.id === "undo" && (document.editState.undoText || "").length > 0)
            return hint + " · " + document.editState.undoText
        if (entry.id === "redo" && (document.editState.redoText || "").length > 0)
            return hint + " · " + document.editState.redoText
        return hint
    }

    function chooseTab(index) {
        if (session)
            session.spatialRibbonTab = index
    }

    function setImagery(imagery) {
        if (session)
            session.mapImagery = imagery
    }

    function setSimulation(checked) {
        if (assistant)
            assistant.simulateHumanOperations = checked
    }

    // Scrolls the tools row so that a control is wholly in view.
    function revealAction(control) {
        if (!control)
            return
        const flick = toolsView.flickable
        if (!flick)
            return
        const left = control.mapToItem(groupsRow, 0, 0).x
        const right = left + control.width
        if (left < flick.contentX)
            flick.contentX = left
        else if (right > flick.contentX + toolsView.availableWidth)
            flick.contentX = right - toolsView.availableWidth
    }

    function revealTab(tab) {
        tabStrip.contentX = Math.max(0, Math.min(tab.x, tabStrip.contentWidth - tabStrip.width))
    }

    function scrollToolsHome() {
        if (toolsView.flickable)
            toolsView.flickable.contentX = 0
    }

    // The tools row's width with buttons of full width, measured whenever the
    // row is not compact. Wider than the viewport, the buttons narrow their
    // margins, so that a laptop's window (1240 or 1280 wide) shows every tool.
    property real fullToolsWidth: 0
    readonly property bool compactTools: fullToolsWidth > toolsView.width

    onCurrentTabChanged: {
        fullToolsWidth = 0
        Qt.callLater(scrollToolsHome)
    }
    onVisibleGroupsChanged: fullToolsWidth = 0

    WheelScrollArea {
        id: tabStrip
        objectName: "spatialRibbonTabs"
        x: 12
        width: parent.width - 24
        height: 32
        contentWidth: tabRow.width
        contentHeight: height
        verticalToHorizontal: true

        Row {
            id: tabRow
            height: tabStrip.height
            spacing: 5

            Repeater {
                model: ribbon.tabs
                delegate: T.Button {
                    id: tab
                    required property int index
                    required property string modelData
                    readonly property bool current: index === ribbon.currentTab
                    objectName: "spatialRibbonTab-" + index
                    text: modelData
                    width: label.implicitWidth + 28
                    height: tabRow.height
                    padding: 0
                    hoverEnabled: true
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData
                    onClicked: ribbon.chooseTab(index)
                    onActiveFocusChanged: {
                        if (activeFocus)
                            ribbon.revealTab(tab)
                    }

                    background: Rectangle {
                        color: tab.pressed ? "#dce7fa" : (tab.hovered || tab.visualFocus) ? "#e9edf5" : "#f3f4f7"
                        Rectangle {
                            objectName: "ribbonTabUnderline"
                            visible: tab.current
                            width: label.implicitWidth
                            height: 3
                            radius: 1
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: parent.bottom
                            color: "#2864dc"
                        }
                    }
                    contentItem: Text {
                        id: label
                        text: tab.text
                        font.pixelSize: 13
                        font.weight: tab.current ? Font.DemiBold : Font.Normal
                        color: tab.current || tab.hovered || tab.visualFocus ? "#2563eb" : "#303744"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }

    Rectangle {
        id: toolsArea
        objectName: "spatialToolsArea"
        x: 8
        y: tabStrip.height
        width: parent.width - 16
        height: parent.height - y - 4
        radius: 7
        color: "white"
        border.color: "#dce0e7"

        WheelScrollView {
            id: toolsView
            objectName: "spatialToolsViewport"
            x: 5
            y: 5
            width: parent.width - 5 - (versionLabel.visible ? versionLabel.width + 28 : 5)
            height: parent.height - 10
            verticalToHorizontal: true
            contentWidth: groupsRow.width
            contentHeight: availableHeight
            ScrollBar.vertical.policy: ScrollBar.AlwaysOff
            ScrollBar.horizontal: WheelScrollBar {
                objectName: "spatialToolsScrollBar"
                parent: toolsView
                x: 0
                y: toolsView.height - height
                width: toolsView.width
                height: 5
                active: true
                policy: ScrollBar.AsNeeded
            }

            Row {
                id: groupsRow
                objectName: "spatialToolsRow"
                height: toolsView.availableHeight
                onWidthChanged: {
                    if (!ribbon.compactTools)
                        ribbon.fullToolsWidth = width
                }

                // One row of groups per tab, made the first time the tab
                // shows and kept hidden afterwards, so that switching back
                // only shows it again. A hidden tab's controls carry no object
                // names (each name resolves to the current tab's control) and
                // read nothing of the document, so its changes cost nothing
                // there; they keep their last enabled and checked states
                // instead of turning off, which would draw every icon again
                // in another colour at each switch.
                Repeater {
                    model: ribbon.tabs.length
                    delegate: Row {
                        id: tabGroups
                        required property int index
                        readonly property bool shown: index === ribbon.currentTab
                        property bool made: false
                        property var groups: []
                        // The groups follow the layout while the tab shows; a
                        // tab shown again with the same groups keeps its rows.
                        readonly property var liveGroups: shown
                            ? Actions.visibleGroups(index, ribbon.viewState ? ribbon.viewState.layout : null) : null

                        function sameGroups(a, b) {
                            if (a.length !== b.length)
                                return false
                            for (let i = 0; i < a.length; ++i) {
                                if (a[i] !== b[i])
                                    return false
                            }
                            return true
                        }

                        visible: shown
                        height: groupsRow.height
                        onLiveGroupsChanged: {
                            if (!liveGroups)
                                return
                            made = true
                            if (!sameGroups(groups, liveGroups))
                                groups = liveGroups
                        }
                        Component.onCompleted: {
                            if (liveGroups) {
                                made = true
                                groups = liveGroups
                            }
                        }

                        Repeater {
                            model: tabGroups.made ? tabGroups.groups : []
                            delegate: SpatialRibbonGroup {
                                id: group
                                required property var modelData
                                readonly property bool toggles: modelData.toggles === true
                                title: modelData.title
                                contentTopMargin: toggles ? 4 : 1
                                height: groupsRow.height

                                Row {
                                    visible: !group.toggles
                                    Repeater {
                                        model: group.toggles ? [] : group.modelData.actions
                                        delegate: tableButton
                                    }
                                    // Built only while a load runs.
                                    Repeater {
                                        model: group.modelData.progress === true && ribbon.sourceLoading
                                            ? [Actions.progressAction] : []
                                        delegate: tableButton
                                    }

                                    Component {
                                        id: tableButton
                                        RibbonButton {
                                            required property var modelData
                                            objectName: tabGroups.shown ? Actions.objectName(modelData.id) : ""
                                            text: modelData.text
                                            iconName: modelData.icon
                                            compact: ribbon.compactTools
                                            hint: tabGroups.shown ? ribbon.tooltipFor(modelData) : ""
                                            accent: group.title === "图层" ? "#13987f" : "#526176"
                                            enabled: tabGroups.shown ? ribbon.actionEnabled(modelData.id) : enabled
                                            checked: tabGroups.shown ? ribbon.actionChecked(modelData.id) : checked
                                            onClicked: ribbon.triggerAction(modelData.id)
                                            onActiveFocusChanged: {
                                                if (activeFocus)
                                                    ribbon.revealAction(this)
                                            }
                                        }
                                    }
                                }

                                Grid {
                                    visible: group.toggles
                                    rows: 2
                                    flow: Grid.TopToBottom
                                    columnSpacing: 8
                                    Repeater {
                                        model: group.toggles ? group.modelData.actions : []
                                        delegate: RibbonCheckBox {
                                            required property var modelData
                                            objectName: tabGroups.shown ? Actions.objectName(modelData.id) : ""
                                            text: modelData.text
                                            hint: tabGroups.shown ? ribbon.tooltipFor(modelData) : ""
                                            enabled: tabGroups.shown ? ribbon.actionEnabled(modelData.id) : enabled
                                            checked: tabGroups.shown ? ribbon.actionChecked(modelData.id) : checked
                                            onClicked: ribbon.triggerAction(modelData.id)
                                            onActiveFocusChanged: {
                                                if (activeFocus)
                                                    ribbon.revealAction(this)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                SpatialAboutToolbar {
                    id: aboutToolbar
                    visible: ribbon.currentTab === 9
                    width: visible ? implicitWidth : 0
                    height: groupsRow.height
                    onContactRequested: ribbon.aboutRequested()
                    onRevealRequested: control => ribbon.revealAction(control)
                }

                SpatialRibbonGroup {
                    title: "AI模型配置"
                    visible: ribbon.currentTab === 8
                    width: visible ? implicitWidth : 0
                    height: groupsRow.height
                    RibbonButton {
                        objectName: "deepseekConfigButton"
                        text: "DeepSeek配置"
                        iconName: "assistant"
                        hint: "配置 DeepSeek API Key 和模型 ID"
                        onClicked: ribbon.aiConfigRequested()
                        onActiveFocusChanged: {
                            if (activeFocus)
                                ribbon.revealAction(this)
                        }
                    }
                }

                SpatialRibbonGroup {
                    title: "操作方式"
                    visible: ribbon.currentTab === 8
                    width: visible ? implicitWidth : 0
                    height: groupsRow.height
                    VelCheckBox {
                        id: simulation
                        objectName: "aiSimulateHumanOperations"
                        y: 12
                        text: "AI模拟人类操作"
                        hoverEnabled: true
                        checked: ribbon.assistant ? ribbon.assistant.simulateHumanOperations !== false : true
                        ToolTip.visible: hovered
                        ToolTip.delay: 500
                        ToolTip.text: "勾选时模拟点击和输入；取消勾选后直接完成操作，不播放模拟动画。"
                        onToggled: {
                            ribbon.setSimulation(checked)
                            // The box shows the assistant's value, or checked
                            // without one; a click never keeps its own state.
                            checked = Qt.binding(() => ribbon.assistant
                                ? ribbon.assistant.simulateHumanOperations !== false : true)
                        }
                        onActiveFocusChanged: {
                            if (activeFocus)
                                ribbon.revealAction(this)
                        }
                    }
                }

                SpatialRibbonGroup {
                    objectName: "spatialBaseMapGroup"
                    title: ribbon.switchingMap ? "天地图 · 切换中…" : "天地图"
                    visible: ribbon.currentTab === 3
                    width: visible ? implicitWidth : 0
                    height: groupsRow.height
                    Row {
                        RibbonButton {
                            objectName: "imageryMapButton"
                            text: "影像地图"
                            iconName: "image"
                            checked: ribbon.session ? ribbon.session.mapImagery === true : true
                            onClicked: ribbon.setImagery(true)
                            onActiveFocusChanged: {
                                if (activeFocus)
                                    ribbon.revealAction(this)
                            }
                        }
                        RibbonButton {
                            objectName: "electronicMapButton"
                            text: "电子地图"
                            iconName: "map"
                            checked: ribbon.session ? ribbon.session.mapImagery === false : false
                            onClicked: ribbon.setImagery(false)
                            onActiveFocusChanged: {
                                if (activeFocus)
                                    ribbon.revealAction(this)
                            }
                        }
                    }
                }
            }
        }

        Text {
            id: versionLabel
            objectName: "spatialAboutToolbarVersion"
            visible: ribbon.currentTab === 9
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, toolsArea.width * 0.4)
            text: ribbon.versionText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideMiddle
            font.pixelSize: 11
            color: "#7b8597"

            HoverHandler {
                id: versionHover
            }
            ToolTip.visible: versionHover.hovered
            ToolTip.text: text
        }
    }
}
