import QtQuick
import QtQuick.Controls
import QtQuick.Window
import "../shared"
import "../app"
import "../modules/home"
import "../app/ModuleCatalog.js" as ModuleCatalog

// A top-level workspace window: frameless, with its own title bar holding the
// brand, the tab strip, the launcher button and the caption buttons. It shows
// the home page without tabs and the active tab's module page otherwise, and
// closes a tab or itself only once the sessions allow it.
ApplicationWindow {
    id: workspace

    required property var manager
    property string activeId: ""
    readonly property int tabCount: tabs.count
    readonly property var currentSession: {
        tabCount
        return sessionById(activeId)
    }
    readonly property bool spatialActive: currentSession !== null && currentSession.moduleKey === "spatial"
    readonly property bool homeActive: currentSession === null
    property string draggedId: ""
    property point dragPoint: Qt.point(0, 0)
    property point dragOffset: Qt.point(0, 0)
    readonly property bool dropHighlighted: manager.dropTarget === workspace
    property bool maximizedBeforeFullScreen: false
    property bool waitingProjectClose: false
    property string waitingSessionClose: ""

    readonly property real titleBarHeight: 40
    readonly property real tabWidth: Math.max(142, Math.min(208, (width - 390) / Math.max(1, tabCount) - 4))
    readonly property real tabPitch: tabWidth + 4
    readonly property real rowWidth: tabCount > 0 ? tabCount * tabPitch - 4 : 0
    readonly property alias tabStrip: strip
    readonly property alias launcher: launcherPopup

    objectName: "workspaceWindow"
    width: 1240
    height: 800
    minimumWidth: 800
    minimumHeight: 600
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "#f7f9fc"
    font.family: Qt.platform.os === "windows" ? "Microsoft YaHei UI" : "Noto Sans CJK SC"
    font.pixelSize: 13
    opacity: manager.floating && manager.dragOwner === workspace && manager.dropTarget ? 0.82 : 1
    title: {
        if (spatialActive && currentSession.projectBound())
            return (currentSession.spatialDocument.projectState.name || "") + " - Tessary"
        if (currentSession)
            return ModuleCatalog.find(currentSession.moduleKey).title + " - Tessary"
        return "Tessary"
    }

    ListModel {
        id: tabs
        objectName: "tabs"
    }

    // --- tab list ---------------------------------------------------------

    function sessionAt(index) {
        return index >= 0 && index < tabs.count ? tabs.get(index).session : null
    }

    function indexOf(uid) {
        for (let i = 0; i < tabs.count; ++i) {
            const session = tabs.get(i).session
            if (session && session.uid === uid)
                return i
        }
        return -1
    }

    function sessionById(uid) {
        return sessionAt(indexOf(uid))
    }

    function hasSpatialSession() {
        for (let i = 0; i < tabs.count; ++i) {
            if (sessionAt(i).moduleKey === "spatial")
                return true
        }
        return false
    }

    function canCloseSession(uid) {
        const session = sessionById(uid)
        return session !== null && session.tabClosable
    }

    function addSession(session, index) {
        const at = index === undefined || index === null ? tabs.count : Math.max(0, Math.min(index, tabs.count))
        tabs.insert(at, { session: session })
        activeId = session.uid
        Qt.callLater(ensureActiveVisible)
    }

    function removeSession(uid, dispose) {
        const index = indexOf(uid)
        if (index < 0)
            return
        const session = sessionAt(index)
        if (dispose) {
            if (!session.tabClosable)
                return
            if (!session.filesCanClose()) {
                waitingSessionClose = uid
                return
            }
            if (session.moduleKey === "spatial") {
                if (session.projectViewTimer.running)
                    session.saveProjectView()
                if (!session.projectCanClose()) {
                    waitingSessionClose = uid
                    return
                }
            }
        }
        if (activeId === uid) {
            const neighbour = index > 0 ? sessionAt(index - 1) : sessionAt(index + 1)
            activeId = neighbour ? neighbour.uid : ""
        }
        tabs.remove(index)
        if (dispose) {
            session.closeBigScreen()
            session.destroy()
        }
        Qt.callLater(ensureActiveVisible)
    }

    function moveSession(uid, index) {
        const from = indexOf(uid)
        if (from < 0 || tabs.count === 0)
            return
        const to = Math.max(0, Math.min(index, tabs.count - 1))
        if (from !== to)
            tabs.move(from, to, 1)
    }

    function disposeSessions() {
        const sessions = []
        for (let i = 0; i < tabs.count; ++i)
            sessions.push(sessionAt(i))
        tabs.clear()
        activeId = ""
        for (const session of sessions) {
            session.closeBigScreen()
            session.destroy()
        }
    }

    // --- drop geometry ----------------------------------------------------

    function headerStart() {
        return strip.mapToItem(contentItem, 0, 0)
    }

    function acceptsTabAt(position) {
        if (!visible || visibility === Window.Minimized)
            return false
        const local = contentItem.mapFromGlobal(position.x, position.y)
        const controlsLeft = captionButtons.mapToItem(contentItem, 0, 0).x
        return local.y >= 0 && local.y <= titleBarHeight && local.x >= headerStart().x && local.x < controlsLeft
    }

    function insertionIndex(position) {
        const local = strip.mapFromGlobal(position.x, position.y)
        const index = Math.floor((local.x + strip.contentX + tabWidth / 2) / tabPitch)
        return Math.max(0, Math.min(index, tabs.count))
    }

    function reorderAt(uid, position) {
        const local = strip.mapFromGlobal(position.x, position.y)
        if (local.x < 24)
            strip.contentX = Math.max(0, strip.contentX - 14)
        else if (local.x > strip.width - 24)
            strip.contentX = Math.min(Math.max(0, strip.contentWidth - strip.width), strip.contentX + 14)
        const centre = local.x + strip.contentX - dragOffset.x + tabWidth / 2
        let index = indexOf(uid)
        if (index < 0)
            return
        while (index + 1 < tabs.count && centre > (index + 1) * tabPitch + tabWidth / 2)
            ++index
        while (index - 1 >= 0 && centre < (index - 1) * tabPitch + tabWidth / 2)
            --index
        moveSession(uid, index)
    }

    function ensureActiveVisible() {
        if (draggedId.length > 0)
            return
        const index = indexOf(activeId)
        if (index < 0)
            return
        const left = index * tabPitch
        let offset = strip.contentX
        if (left < offset)
            offset = left
        else if (left + tabWidth > offset + strip.width)
            offset = left + tabWidth - strip.width
        strip.contentX = Math.max(0, Math.min(offset, Math.max(0, strip.contentWidth - strip.width)))
    }

    // --- modules and window state -----------------------------------------

    function requestModule(key) {
        const entry = ModuleCatalog.find(key)
        if (entry.key !== key)
            return
        if (!entry.available) {
            showDeveloping(entry)
            return
        }
        openModule(key)
    }

    function showDeveloping(entry) {
        developingDialog.title = entry.title
        developingDialog.open()
    }

    function openModule(key) {
        const entry = ModuleCatalog.find(key)
        if (key === "spatial3d" && !entry.available) {
            showDeveloping(entry)
            return
        }
        if (key !== "files") {
            for (let i = 0; i < tabs.count; ++i) {
                if (sessionAt(i).moduleKey === key) {
                    activeId = sessionAt(i).uid
                    Qt.callLater(ensureActiveVisible)
                    return
                }
            }
        }
        const session = manager.newSession(key, true)
        if (session)
            addSession(session)
    }

    function showLauncher() {
        const button = addButton.mapToItem(contentItem, 0, 0)
        launcherPopup.x = Math.max(8, Math.min(button.x, width - launcherPopup.width - 10))
        launcherPopup.y = titleBarHeight + 2
        launcherPopup.open()
    }

    function cycleTab(direction) {
        const n = tabs.count
        if (n === 0)
            return
        const index = (indexOf(activeId) + direction + n) % n
        activeId = sessionAt(index).uid
        Qt.callLater(ensureActiveVisible)
    }

    function toggleMaximized() {
        if (visibility === Window.Maximized)
            showNormal()
        else
            showMaximized()
    }

    function toggleFullScreen() {
        if (visibility === Window.FullScreen) {
            if (maximizedBeforeFullScreen)
                showMaximized()
            else
                showNormal()
        } else {
            maximizedBeforeFullScreen = visibility === Window.Maximized
            showFullScreen()
        }
    }

    function resetSpatialLayout() {
        if (!spatialActive)
            return
        currentSession.spatialView.reset()
        currentSession.spatialRibbonTab = 0
        if (visibility === Window.FullScreen)
            toggleFullScreen()
    }

    function projectsCanClose(flush) {
        let ready = true
        for (let i = 0; i < tabs.count; ++i) {
            const session = sessionAt(i)
            if (!session.filesCanClose())
                ready = false
            if (session.moduleKey === "spatial") {
                if (flush && session.projectViewTimer.running)
                    session.saveProjectView()
                if (!session.projectCanClose())
                    ready = false
            }
        }
        return ready
    }

    function rememberActiveProject() {
        if (spatialActive && currentSession.projectBound())
            currentSession.runCommand("spatial.project.activate", {})
    }

    function closeWaitTick() {
        if (waitingProjectClose && projectsCanClose(false)) {
            waitingProjectClose = false
            close()
            return
        }
        if (waitingSessionClose.length > 0) {
            const uid = waitingSessionClose
            const session = sessionById(uid)
            if (!session || (session.filesCanClose() && session.projectCanClose())) {
                waitingSessionClose = ""
                if (session)
                    removeSession(uid, true)
            }
        }
        offerFailedSave()
    }

    // A close held by a failed save would wait silently for ever: the user is
    // told and chooses to save again, close without the changes, or stay.
    function offerFailedSave() {
        if (projectSaveFailedDialog.opened)
            return
        const waiting = []
        if (waitingSessionClose.length > 0)
            waiting.push(sessionById(waitingSessionClose))
        for (let i = 0; waitingProjectClose && i < tabs.count; ++i)
            waiting.push(sessionAt(i))
        const held = waiting.find(session => session && session.moduleKey === "spatial"
                                  && session.projectSaveFailure() !== "")
        if (held) {
            projectSaveFailedDialog.session = held
            projectSaveFailedDialog.open()
        }
    }

    onActiveIdChanged: rememberActiveProject()
    onActiveChanged: {
        if (active) {
            manager.activateWindow(workspace)
            rememberActiveProject()
        }
    }
    onWidthChanged: Qt.callLater(ensureActiveVisible)
    onClosing: close => {
        if (!projectsCanClose(true)) {
            close.accepted = false
            waitingProjectClose = true
            return
        }
        // The window leaves the screen before its pages are torn down: on a
        // busy machine that takes seconds, and the close is answered now.
        workspace.visible = false
        manager.releaseWindow(workspace)
    }

    Timer {
        id: closeWaitTimer
        interval: 100
        repeat: true
        running: workspace.waitingProjectClose || workspace.waitingSessionClose.length > 0
        onTriggered: workspace.closeWaitTick()
    }

    Shortcut {
        sequence: "Ctrl+N"
        onActivated: workspace.showLauncher()
    }
    Shortcut {
        sequence: "Ctrl+W"
        enabled: workspace.canCloseSession(workspace.activeId) && workspace.manager.dragSession === null
        onActivated: workspace.removeSession(workspace.activeId, true)
    }
    Shortcut {
        sequence: "Ctrl+Tab"
        onActivated: {
            if (workspace.spatialActive)
                workspace.currentSession.spatialView.panelsHidden = !workspace.currentSession.spatialView.panelsHidden
            else
                workspace.cycleTab(1)
        }
    }
    Shortcut {
        sequence: "Ctrl+Shift+Tab"
        onActivated: workspace.cycleTab(-1)
    }
    Shortcut {
        sequence: "Ctrl+Shift+B"
        enabled: workspace.spatialActive
        onActivated: workspace.currentSession.openBigScreen(workspace)
    }
    Shortcut {
        sequence: "F11"
        enabled: workspace.spatialActive || workspace.visibility === Window.FullScreen
        onActivated: workspace.toggleFullScreen()
    }

    // --- title bar --------------------------------------------------------

    Rectangle {
        id: titleBar
        width: parent.width
        height: workspace.titleBarHeight
        color: workspace.dropHighlighted ? "#dceaff" : "#e9ecf2"

        MouseArea {
            objectName: "titleBarDragArea"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            onPressed: mouse => windowMove.press(mapToGlobal(mouse.x, mouse.y))
            onPositionChanged: mouse => windowMove.move(mapToGlobal(mouse.x, mouse.y))
            onReleased: windowMove.release()
            onCanceled: windowMove.release()
            onDoubleClicked: workspace.toggleMaximized()
        }

        Rectangle {
            y: parent.height - 1
            width: captionButtons.x
            height: 1
            color: "#dce2eb"
        }

        Row {
            id: titleRow
            x: 8
            height: parent.height
            spacing: 4

            Item {
                objectName: "workspaceBrand"
                width: 140
                height: 32
                anchors.verticalCenter: parent.verticalCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: "TS岚序"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    AppIcon { width: 23; height: 28; name: "logo"; stroke: "#086bff" }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "TS岚序"
                        font.pixelSize: 16
                        font.bold: true
                        color: "#101624"
                    }
                }
            }

            Rectangle { width: 1; height: 19; color: "#d3d9e3"; anchors.verticalCenter: parent.verticalCenter }

            Label {
                visible: workspace.homeActive && workspace.tabCount === 0
                anchors.verticalCenter: parent.verticalCenter
                text: "首页"
                font.pixelSize: 15
                color: "#101624"
            }

            WheelScrollArea {
                id: strip
                objectName: "tabStrip"
                width: Math.min(workspace.rowWidth, workspace.width - 390)
                height: 34
                anchors.verticalCenter: parent.verticalCenter
                verticalToHorizontal: true
                contentWidth: workspace.rowWidth
                contentHeight: height
                onWidthChanged: Qt.callLater(workspace.ensureActiveVisible)
                onContentWidthChanged: Qt.callLater(workspace.ensureActiveVisible)

                Repeater {
                    model: tabs
                    delegate: WorkspaceTab {
                        required property int index
                        y: 2
                        x: index * workspace.tabPitch
                        width: workspace.tabWidth
                        opacity: dragged ? 0 : 1
                        active: session.uid === workspace.activeId
                        dragged: session.uid === workspace.draggedId
                        dragUnderway: workspace.manager.dragSession !== null
                                      || workspace.manager.systemMoveSource === workspace || windowMove.started
                        tabTotal: workspace.tabCount
                        Behavior on x {
                            enabled: workspace.draggedId.length > 0
                            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
                        }
                        onPressedAt: (button, globalPosition, offset) => workspace.tabPressed(session, button, globalPosition, offset)
                        onMovedTo: globalPosition => {
                            if (workspace.tabCount === 1)
                                windowMove.move(globalPosition)
                        }
                        onReleasedWith: button => {
                            if (button === Qt.MiddleButton)
                                workspace.removeSession(session.uid, true)
                            else
                                windowMove.release()
                        }
                        onDoubleClickedTab: {
                            if (workspace.tabCount === 1)
                                workspace.toggleMaximized()
                        }
                        onCloseRequested: workspace.removeSession(session.uid, true)
                    }
                }
            }

            IconButton {
                id: addButton
                objectName: "addButton"
                anchors.verticalCenter: parent.verticalCenter
                iconName: "plus"
                hint: "打开工作空间 (Ctrl+N)"
                onClicked: launcherPopup.opened ? launcherPopup.close() : workspace.showLauncher()
            }

            IconButton {
                id: tabListButton
                objectName: "tabListButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: workspace.rowWidth > strip.width
                iconName: "chevron"
                hint: "所有标签页"
                onClicked: {
                    const origin = mapToItem(workspace.contentItem, 0, 0)
                    tabListPopup.x = Math.min(origin.x, workspace.width - tabListPopup.width - 8)
                    tabListPopup.y = origin.y + height + 6
                    tabListPopup.open()
                }
            }
        }

        Row {
            anchors.right: captionButtons.left
            height: parent.height
            visible: workspace.homeActive
            spacing: 4
            Repeater {
                model: [{ text: "设置", icon: "settings" }, { text: "帮助", icon: "help" }]
                delegate: IconButton {
                    required property var modelData
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 42
                    padding: 8
                    iconName: modelData.icon
                    hint: modelData.text
                    iconColor: "#101624"
                }
            }
            Rectangle { width: 1; height: 20; color: "#d3d9e3"; anchors.verticalCenter: parent.verticalCenter }
        }

        Row {
            id: captionButtons
            anchors.right: parent.right
            height: parent.height
            WindowCaptionButton {
                objectName: "windowMinimizeButton"
                iconName: "minimize"
                hint: "最小化"
                onClicked: workspace.showMinimized()
            }
            WindowCaptionButton {
                objectName: "windowMaximizeButton"
                iconName: workspace.visibility === Window.Maximized ? "restore" : "maximize"
                hint: workspace.visibility === Window.Maximized ? "还原" : "最大化"
                onClicked: workspace.toggleMaximized()
            }
            WindowCaptionButton {
                objectName: "windowCloseButton"
                iconName: "close"
                hint: "关闭窗口"
                onClicked: workspace.close()
            }
        }

        Rectangle {
            objectName: "dropIndicator"
            visible: workspace.dropHighlighted
            y: 6
            width: 3
            height: workspace.titleBarHeight - 12
            radius: 1
            color: "#3478ed"
            x: {
                const start = workspace.headerStart().x
                return Math.max(start, Math.min(workspace.width - 142,
                                                start + workspace.manager.dropIndex * workspace.tabPitch - strip.contentX))
            }
            Behavior on x {
                NumberAnimation { duration: 140; easing.type: Easing.OutCubic }
            }
        }
    }

    function tabPressed(session, button, globalPosition, offset) {
        if (button === Qt.MiddleButton)
            return
        activeId = session.uid
        if (button === Qt.RightButton) {
            tabMenu.menuUid = session.uid
            tabMenu.popup()
            return
        }
        if (tabs.count === 1)
            windowMove.press(globalPosition)
        else
            manager.beginDrag(workspace, session.uid, globalPosition, offset)
    }

    // A press on the empty title bar or on the only tab moves the window once
    // the pointer has travelled the drag distance, so that a double click on
    // either still maximises or restores it.
    WindowMoveGesture {
        id: windowMove
        window: workspace
    }

    // --- pages ------------------------------------------------------------

    Item {
        id: pageArea
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Loader {
            anchors.fill: parent
            active: workspace.homeActive
            sourceComponent: HomePage {
                onOpenModule: key => workspace.requestModule(key)
            }
        }

        Loader {
            id: moduleLoader
            anchors.fill: parent
            active: !workspace.homeActive
            sourceComponent: ModulePage {
                session: workspace.currentSession
            }
        }
    }

    Item {
        id: dragLayer
        objectName: "dragLayer"
        width: 0
        height: 0
        z: 100

        Loader {
            active: workspace.draggedId.length > 0
            sourceComponent: WorkspaceTab {
                objectName: "draggedTab"
                x: workspace.dragPoint.x - workspace.dragOffset.x
                y: workspace.dragPoint.y - workspace.dragOffset.y
                width: workspace.tabWidth
                session: workspace.sessionById(workspace.draggedId)
                active: true
                dragged: true
                dragUnderway: true
                tabTotal: workspace.tabCount
            }
        }
    }

    // --- popups -----------------------------------------------------------

    ModuleLauncher {
        id: launcherPopup
        objectName: "launcher"
        parent: workspace.contentItem
        onModuleChosen: key => workspace.requestModule(key)
    }

    TabListPopup {
        id: tabListPopup
        parent: workspace.contentItem
        model: tabs
        activeId: workspace.activeId
        onTabChosen: uid => {
            workspace.activeId = uid
            Qt.callLater(workspace.ensureActiveVisible)
        }
    }

    WheelMenu {
        id: tabMenu
        objectName: "tabMenu"
        property string menuUid: ""

        MenuItem {
            objectName: "tabDetachAction"
            text: "在独立窗口中打开"
            enabled: workspace.tabCount > 1
            onTriggered: {
                const position = workspace.contentItem.mapToGlobal(260, 110)
                workspace.manager.detach(workspace, tabMenu.menuUid, Qt.point(position.x, position.y))
            }
        }
        MenuSeparator {}
        MenuItem {
            objectName: "tabCloseAction"
            text: "关闭标签页"
            enabled: workspace.canCloseSession(tabMenu.menuUid)
            onTriggered: workspace.removeSession(tabMenu.menuUid, true)
        }
    }

    ProjectSaveFailedDialog {
        id: projectSaveFailedDialog
        onCloseCanceled: {
            workspace.waitingProjectClose = false
            workspace.waitingSessionClose = ""
        }
    }

    VelDialog {
        id: developingDialog
        objectName: "developingDialog"
        standardButtons: Dialog.Ok
        Label {
            text: "正在开发"
            color: "#454953"
        }
    }

    EdgeResizeAreas {
        window: workspace
        anchors.fill: parent
    }

    Rectangle {
        anchors.fill: parent
        z: 1001
        color: "transparent"
        border.color: workspace.active ? "#cad3e0" : "#dce2eb"
    }
}
