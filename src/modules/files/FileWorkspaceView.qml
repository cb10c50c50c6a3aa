import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Files 1.0
import "../../shared"
import "FileErrors.js" as FileErrors

// The main view of a file workspace: the tag library beside the navigation,
// action and selection bars, the entries, the pager and the footer. It holds
// no file data: it reads the workspace's state and sends commands to it.
Rectangle {
    id: view

    required property FileWorkspace workspace
    property var layoutState: ({ mode: "grid", zoom: 90, sidebar: true })

    signal layoutEdited(var state)
    signal newWindowRequested(string directory)

    readonly property var state: workspace.state
    readonly property bool listMode: layoutState && layoutState.mode === "list"
    readonly property int zoom: layoutState && layoutState.zoom ? layoutState.zoom : 90
    property var menuEntry: ({})
    property var activeTag: ({})
    property string activeTagGroup: ""
    property real activeTagRevision: -1
    property string notice: ""
    property string appliedSearchText: ""
    readonly property bool canDropTag: state.valid === true && state.busy !== true && state.readOnly !== true
    property int hoveredTagTargets: 0
    readonly property bool tagDragActive: workspace.tagDragActive || hoveredTagTargets > 0

    // Dialogs, menus and tag action sets are made on first use (the use…()
    // functions): made with the view they were most of what opening a files
    // tab or a file window cost. Each stays null until then.
    property FileDialogs dialogs: null
    property FileSearchDialog searchDialog: null
    property FileGroupActions groupActions: null
    property FileLibraryActions libraryActions: null
    property FileTagEditor tagEditor: null
    property FileAssignedTagActions assignedTagActions: null
    property FileWorkspaceMenus menus: null
    property alias searchField: searchField
    property alias contentArea: contentArea

    objectName: "files-workspace-view"
    color: "white"
    focus: true

    function useDialogs() {
        if (!dialogs)
            dialogs = dialogsComponent.createObject(view)
        return dialogs
    }
    function useSearchDialog() {
        if (!searchDialog)
            searchDialog = searchDialogComponent.createObject(view)
        return searchDialog
    }
    function useGroupActions() {
        if (!groupActions)
            groupActions = groupActionsComponent.createObject(view)
        return groupActions
    }
    function useLibraryActions() {
        if (!libraryActions)
            libraryActions = libraryActionsComponent.createObject(view)
        return libraryActions
    }
    function useTagEditor() {
        if (!tagEditor)
            tagEditor = tagEditorComponent.createObject(view)
        return tagEditor
    }
    function useAssignedTagActions() {
        if (!assignedTagActions)
            assignedTagActions = assignedTagActionsComponent.createObject(view)
        return assignedTagActions
    }
    function useMenus() {
        if (!menus)
            menus = menusComponent.createObject(view, { view: view })
        return menus
    }

    function changeLayout(changes) {
        const next = {}
        for (const key in layoutState)
            next[key] = layoutState[key]
        for (const key in changes)
            next[key] = changes[key]
        layoutEdited(next)
    }

    function changeZoom(step) {
        if (listMode || (step > 0 && zoom >= 200) || (step < 0 && zoom <= 50))
            return
        changeLayout({ zoom: zoom + step })
    }

    function options(changes) {
        const next = {}
        const current = state.options || {}
        for (const key in current)
            next[key] = current[key]
        for (const key in changes)
            next[key] = changes[key]
        return next
    }

    function activate(entry) {
        if (entry.directory)
            workspace.navigate(entry.path)
        else
            workspace.systemOpen(entry.path)
    }

    function context(entry, index) {
        if (!entry.selected)
            workspace.select(index)
        menuEntry = entry
        useMenus().entryMenu.popup()
    }

    function searchTag(tag) {
        workspace.configure(options({ required: [tag.title], recursive: true }))
    }

    function applyTag(tag) {
        if (!state.selected) {
            notice = "请先选择要添加标签的文件"
            return
        }
        if (state.busy)
            return
        if (!state.selectedWritable) {
            notice = "工程附件在此页为只读，请从地图或属性表打开要素文件后编辑。"
            return
        }
        let applied = tag
        if (tag.functionality)
            applied = { title: workspace.dateTag(tag.functionality), color: tag.color, textColor: tag.textColor }
        workspace.executeCommand("files.tags.apply", { paths: workspace.selectedPaths, tags: [applied], mode: "add" })
    }

    function activateTag(tag, modifiers) {
        if (tag.functionality || (modifiers & Qt.ControlModifier))
            applyTag(tag)
    }

    function resultNotice(result) {
        if (!result.ok)
            return FileErrors.describe(result.error)
        if (result.items) {
            const failed = result.items.filter(function (item) { return item.status !== "success" })
            let text = "成功 " + (result.items.length - failed.length) + " 项"
            if (failed.length > 0) {
                text += "，失败 " + failed.length + " 项："
                    + failed.map(function (item) { return FileErrors.itemFailure(workspace.displayName(item.source), item.error) }).join("；")
            }
            return text
        }
        return "已完成"
    }

    function searchFromField() {
        const text = searchField.text
        workspace.configure(options({ text: text, recursive: text.trim().length > 0 }))
    }

    function resetSearch() {
        searchField.text = ""
        workspace.configure({ sort: "modified", ascending: false })
    }

    function followSearchText() {
        const text = state.options && state.options.text ? String(state.options.text) : ""
        if (text !== appliedSearchText) {
            appliedSearchText = text
            searchField.text = text
        }
    }

    Component.onCompleted: {
        appliedSearchText = state.options && state.options.text ? String(state.options.text) : ""
        searchField.text = appliedSearchText
    }
    onVisibleChanged: if (!visible && workspace) workspace.cancelTagDrag()

    Connections {
        target: view.workspace
        function onChanged() { view.followSearchText() }
        function onCommandFinished(result) {
            if (result.command === "files.library.import" || result.command === "files.library.export")
                return
            view.notice = view.resultNotice(result)
        }
    }

    Shortcut {
        sequence: "Ctrl+K"
        enabled: view.visible
        onActivated: searchField.forceActiveFocus()
    }
    Shortcut {
        sequence: "Escape"
        enabled: view.workspace.tagDragActive
        onActivated: view.workspace.cancelTagDrag()
    }
    Shortcut {
        sequence: "Ctrl+O"
        enabled: view.visible && view.workspace.selectedPaths.length === 1
        onActivated: {
            const path = view.workspace.selectedPaths[0]
            for (let i = 0; i < view.workspace.rowCount(); ++i) {
                const entry = view.workspace.item(i)
                if (entry.path === path) {
                    view.activate(entry)
                    return
                }
            }
        }
    }
    Keys.onEscapePressed: resetSearch()

    Component {
        id: dialogsComponent
        FileDialogs { workspace: view.workspace }
    }
    Component {
        id: searchDialogComponent
        FileSearchDialog { workspace: view.workspace }
    }
    Component {
        id: groupActionsComponent
        FileGroupActions {
            workspace: view.workspace
            onErrorOccurred: function (message) { Qt.callLater(function () { view.notice = message }) }
            onSearchRequested: function (group) {
                const titles = (group.tags || []).map(function (tag) {
                    return tag.functionality ? view.workspace.dateTag(tag.functionality) : tag.title
                })
                view.workspace.configure(view.options({ required: [], optional: titles, untagged: false, recursive: true }))
            }
        }
    }
    Component {
        id: libraryActionsComponent
        FileLibraryActions {
            workspace: view.workspace
            // After the view's own notice for the same result.
            onMessage: function (text) { Qt.callLater(function () { view.notice = text }) }
        }
    }
    Component {
        id: tagEditorComponent
        FileTagEditor { workspace: view.workspace }
    }
    Component {
        id: assignedTagActionsComponent
        FileAssignedTagActions {
            workspace: view.workspace
            onSearchRequested: function (tag) { view.searchTag(tag) }
            onMessage: function (text) { Qt.callLater(function () { view.notice = text }) }
        }
    }
    Component {
        id: menusComponent
        // Given the view when made: inside, "view" names its own property.
        FileWorkspaceMenus {}
    }

    component NavigationButton: FileButton {
        id: navigation
        property real arrowRotation: 0
        width: 36
        height: 36
        opacity: 1
        Accessible.name: hint
        background: Rectangle {
            radius: 9
            color: !navigation.enabled ? "#fafbfd" : navigation.down ? "#d9e9ff"
                   : navigation.hovered || navigation.visualFocus ? "#e8f2ff" : "#f4f7fc"
            border.color: navigation.visualFocus ? "#1677ff" : !navigation.enabled ? "#edf0f5"
                          : navigation.hovered ? "#b8d3f5" : "#e2e9f3"
        }
        contentItem: Item {
            AppIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                name: "move-up"
                rotation: navigation.arrowRotation
                stroke: !navigation.enabled ? "#b0bac9" : navigation.hovered || navigation.visualFocus ? "#0866e6" : "#46688f"
            }
        }
        HoverHandler { cursorShape: navigation.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
    }

    component Rule: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: "#dfe5ef"
    }

    SplitView {
        objectName: "files-columns"
        anchors.fill: parent
        orientation: Qt.Horizontal
        handle: Rectangle {
            implicitWidth: 4
            color: SplitHandle.hovered ? "#d2e5ff" : "#edf0f5"
        }

        FileTagLibrary {
            id: sidebar
            objectName: "files-tag-library"
            // Its width from the start: the split view sets it only when it
            // lays itself out, after the library's list has made the groups
            // in sight, and chips made in a column of no width were elided
            // and laid out again (each colour emoji decoded anew).
            implicitWidth: 300
            SplitView.preferredWidth: 300
            SplitView.minimumWidth: 270
            SplitView.maximumWidth: 360
            visible: view.width >= 1000 && view.layoutState.sidebar === true
            workspace: view.workspace
            dragEnabled: view.canDropTag
            onCreateRequested: if (view.state.canCreate) view.useMenus().createMenu.popup()
            onLinkRequested: view.useDialogs().show("link")
            onLibraryMenuRequested: function (anchor) { view.useLibraryActions().showMenu(anchor) }
            onGroupMenuRequested: function (groupId, anchor) { view.useGroupActions().showMenu(groupId, anchor) }
            onAddRequested: function (groupId) { view.useGroupActions().showAdd(groupId) }
            onTagActivated: function (tag, modifiers) { view.activateTag(tag, modifiers) }
            onTagRequested: function (tag, groupId, anchor) {
                view.activeTagGroup = groupId
                view.activeTag = tag
                view.activeTagRevision = view.workspace.preferencesRevision
                const below = anchor.mapToItem(view, 0, anchor.height)
                view.useMenus().tagMenu.popup(below.x, below.y)
            }
        }

        Item {
            id: contentPane
            // The width the toolbar's breakpoints follow. The split view sets
            // the pane's width while it lays itself out, and a row layout
            // leaves an item that turns visible during that pass where it
            // was; so the breakpoints take the width once that pass is over.
            property real breakpointWidth: 0
            function takeWidth() { breakpointWidth = width }
            onWidthChanged: Qt.callLater(takeWidth)
            SplitView.fillWidth: true
            SplitView.minimumWidth: 400

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 58
                    Layout.leftMargin: 18
                    Layout.rightMargin: 18
                    spacing: 8
                    NavigationButton {
                        objectName: "files-back"
                        hint: "返回"
                        arrowRotation: -90
                        enabled: view.state.canBack === true
                        onClicked: view.workspace.back()
                    }
                    NavigationButton {
                        objectName: "files-up"
                        hint: "上一级"
                        enabled: view.state.canUp === true
                        onClicked: view.workspace.up()
                    }
                    FileButton {
                        objectName: "files-home"
                        text: "文件库"
                        iconName: "folder"
                        outlined: true
                        hint: "全部工程与独立文件"
                        visible: view.state.entity !== true
                        enabled: view.state.writing !== true && view.state.libraryRoot !== true
                        onClicked: view.workspace.home()
                    }
                    Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 24; color: "#dfe5ef" }
                    Text {
                        id: locationLabel
                        objectName: "files-location"
                        Layout.fillWidth: true
                        text: view.state.displayPath ? view.state.displayPath
                              : view.state.title ? "本地文件 / " + view.state.title
                              : view.state.directory ? view.state.directory : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: "#17233b"
                        elide: Text.ElideMiddle
                        HoverHandler { id: locationHover }
                        // The tip (a popup) is made on the first hover, not with the page.
                        Loader {
                            objectName: "files-location-tip"
                            anchors.fill: parent
                            active: locationHover.hovered
                            sourceComponent: Item { FileToolTip { visible: true; text: locationLabel.text } }
                        }
                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: view.useMenus().moreMenu.popup()
                        }
                    }
                    FileTextField {
                        id: searchField
                        objectName: "files-search"
                        Layout.preferredWidth: Math.max(140, Math.min(280, view.width * 0.2))
                        placeholderText: view.state.libraryRoot === true ? "搜索全部工程与独立文件" : "搜索当前文件夹"
                        onAccepted: view.searchFromField()
                    }
                    FileButton {
                        objectName: "files-search-clear"
                        text: "×"
                        visible: searchField.text.length > 0
                        onClicked: {
                            searchField.text = ""
                            view.workspace.configure({ sort: "modified", ascending: false })
                        }
                    }
                }
                Rule {}

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 68
                    Layout.leftMargin: 18
                    Layout.rightMargin: 18
                    spacing: 6
                    FileButton {
                        objectName: "files-import"
                        primary: true
                        iconName: "move-up"
                        text: view.state.libraryRoot === true ? "导入独立文件" : "导入文件"
                        enabled: view.state.canCreate === true
                        onClicked: view.useDialogs().importFiles()
                    }
                    FileButton {
                        objectName: "files-new-folder"
                        text: "新建文件夹"
                        iconName: "folder"
                        outlined: true
                        visible: contentPane.breakpointWidth > 700
                        enabled: view.state.canCreate === true
                        onClicked: view.useDialogs().show("folder")
                    }
                    FileButton {
                        objectName: "files-add-tags"
                        text: "添加标签"
                        visible: contentPane.breakpointWidth > 850
                        enabled: view.state.selectedWritable === true
                        onClicked: view.useDialogs().show("tags")
                    }
                    FileButton {
                        objectName: "files-more"
                        text: "··· 更多"
                        onClicked: view.useMenus().moreMenu.popup()
                    }
                    // Worded only while shown, like the selection count
                    // below: a hidden text is still laid out, and most
                    // folders never show these.
                    Text {
                        objectName: "files-read-only"
                        visible: view.state.readOnly === true
                        text: visible ? "工程附件 · 只读" : ""
                        font.pixelSize: 12
                        color: "#667085"
                        HoverHandler { id: readOnlyHover }
                        ToolTip.visible: readOnlyHover.hovered
                        ToolTip.text: "可浏览、搜索、打开和复制；从地图或属性表打开要素文件后编辑。"
                    }
                    Item { Layout.fillWidth: true }
                    FileComboBox {
                        objectName: "files-sort"
                        implicitWidth: 105
                        readonly property var keys: ["modified", "name", "size"]
                        model: ["修改时间", "名称", "大小"]
                        currentIndex: Math.max(0, keys.indexOf(view.state.options ? view.state.options.sort : ""))
                        onActivated: function (index) { view.workspace.configure(view.options({ sort: keys[index] })) }
                    }
                    FileButton {
                        objectName: "files-direction"
                        text: view.state.options && view.state.options.ascending === true ? "↑" : "↓"
                        hint: "切换升序/降序"
                        onClicked: view.workspace.configure(view.options({ ascending: !(view.state.options && view.state.options.ascending === true) }))
                    }
                    FileButton {
                        objectName: "files-grid-view"
                        iconName: "grid"
                        hint: "网格视图"
                        active: !view.listMode
                        onClicked: view.changeLayout({ mode: "grid" })
                    }
                    FileButton {
                        objectName: "files-list-view"
                        text: "☷"
                        hint: "列表视图"
                        active: view.listMode
                        onClicked: view.changeLayout({ mode: "list" })
                    }
                }
                Rule {}

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 56
                    Layout.leftMargin: 18
                    Layout.rightMargin: 18
                    spacing: 10
                    FileCheckBox {
                        objectName: "files-select-all"
                        text: "全选"
                        tristate: true
                        enabled: (view.state.count || 0) > 0
                        checkState: view.state.allSelected === true ? Qt.Checked : view.state.selected ? Qt.PartiallyChecked : Qt.Unchecked
                        nextCheckState: function () { return checkState }
                        onClicked: view.workspace.selectAll()
                    }
                    Text {
                        objectName: "files-counts"
                        text: (view.state.folders || 0) + " 个文件夹，" + (view.state.files || 0) + " 个文件"
                        font.pixelSize: 13
                        color: "#667085"
                    }
                    Text {
                        visible: view.state.selected > 0 && contentPane.breakpointWidth > 600
                        text: visible ? "已选 " + view.state.selected + " 项" : ""
                        font.pixelSize: 13
                        color: "#0866e6"
                    }
                    Item { Layout.fillWidth: true }
                    FileButton {
                        objectName: "files-filter"
                        text: "▽ 标签筛选"
                        onClicked: view.useSearchDialog().show()
                    }
                    FileButton {
                        objectName: "files-zoom-out"
                        text: "−"
                        outlined: true
                        visible: contentPane.breakpointWidth > 600
                        enabled: !view.listMode && view.zoom > 50
                        onClicked: view.changeZoom(-10)
                    }
                    Text {
                        objectName: "files-zoom"
                        text: view.zoom + "%"
                        color: "#17233b"
                        visible: contentPane.breakpointWidth > 600
                    }
                    FileButton {
                        objectName: "files-zoom-in"
                        text: "+"
                        outlined: true
                        visible: contentPane.breakpointWidth > 600
                        enabled: !view.listMode && view.zoom < 200
                        onClicked: view.changeZoom(10)
                    }
                }

                Text {
                    id: noticeLine
                    objectName: "files-operation-notice"
                    readonly property string failure: (view.assignedTagActions ? view.assignedTagActions.errorText : "")
                                                      || (view.libraryActions ? view.libraryActions.errorText : "")
                                                      || (view.state.error ? FileErrors.describe(view.state.error) : "")
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    visible: text.length > 0
                    text: failure.length > 0 ? failure : view.notice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: failure.length > 0 ? "#b42318" : "#667085"
                }

                FileEntryGrid {
                    id: contentArea
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    view: view
                }

                // Made only for a folder of more than one page: a files tab
                // or window should not pay at its opening for controls it
                // does not show.
                Loader {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    active: (view.state.pages || 0) > 1
                    visible: active
                    sourceComponent: RowLayout {
                        objectName: "files-pager"
                        readonly property int page: view.state.page || 0
                        readonly property int pages: view.state.pages || 1
                        FileButton {
                            objectName: "files-previous-page"
                            text: "上一页"
                            enabled: parent.page > 0
                            onClicked: view.workspace.setPage(parent.page - 1)
                        }
                        Text {
                            text: "第 " + (parent.page + 1) + " / " + parent.pages + " 页"
                            color: "#667085"
                        }
                        FileButton {
                            objectName: "files-next-page"
                            text: "下一页"
                            enabled: parent.page + 1 < parent.pages
                            onClicked: view.workspace.setPage(parent.page + 1)
                        }
                        Item { Layout.fillWidth: true }
                        FileComboBox {
                            objectName: "files-page-size"
                            readonly property var sizes: [10, 48, 100, 200, 500, 1000]
                            model: sizes
                            currentIndex: Math.max(0, sizes.indexOf(view.state.pageSize))
                            onActivated: function (index) { view.workspace.setPageSize(sizes[index]) }
                        }
                    }
                }
                Rule {}

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 48
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Text {
                        objectName: "files-footer"
                        Layout.fillWidth: true
                        text: "共 " + (view.state.total || 0) + " 项  |  已选择 " + (view.state.selected || 0) + " 项"
                              + (view.state.limited === true ? "（结果已达 1000 项上限）" : "")
                              + (view.state.unreadable > 0 ? "（" + view.state.unreadable + " 个子文件夹无法读取，未列出其内容）" : "")
                        font.pixelSize: 12
                        color: "#667085"
                    }
                    Text {
                        text: view.state.readOnly === true ? "工程附件只读"
                              : view.state.libraryRoot === true ? "↥ 拖入文件将保存到独立文件" : "↥ 支持将文件拖入此处"
                        font.pixelSize: 12
                        color: "#667085"
                    }
                }
            }
        }
    }
}
