import QtQuick
import QtQuick.Controls
import "../../shared"

// The content area of a file workspace view: the rows of the workspace as
// cards or list rows, thumbnails for the rows in sight, the rubber band of
// list mode, external drops and the empty-folder message.
Item {
    id: area

    required property var view
    readonly property var workspace: view.workspace
    readonly property var state: workspace.state
    readonly property bool listMode: view.listMode
    readonly property int cellWidth: listMode ? grid.width
                                              : Math.max(180, Math.min(420, Math.round(260 * view.zoom / 100))) + 16
    readonly property int cellHeight: listMode ? (state.catalog === true ? 88 : 76)
                                               : Math.round((cellWidth - 16) * 400 / 350) + 16
    property alias grid: grid
    property alias rowSelection: fileRowSelection

    function rowAccepts(x, y) {
        const point = area.mapToItem(grid, x, y)
        const row = grid.indexAt(point.x + grid.contentX, point.y + grid.contentY)
        if (row < 0)
            return true
        return workspace.item(row).readOnly !== true
    }

    function acceptsDrag(drag) {
        // A drag may carry the URL list format with no URL in it: there is
        // nothing to import then.
        return drag.formats.indexOf(workspace.tagMimeType) < 0 && drag.hasUrls && drag.urls.length > 0
               && state.writing !== true && rowAccepts(drag.x, drag.y)
    }

    DropArea {
        objectName: "files-drop-area"
        anchors.fill: parent
        enabled: area.state.canCreate === true
        onEntered: function (drag) { drag.accepted = area.acceptsDrag(drag) }
        onPositionChanged: function (drag) { drag.accepted = area.acceptsDrag(drag) }
        onDropped: function (drop) {
            if (!area.acceptsDrag(drop)) {
                drop.accepted = false
                return
            }
            area.workspace.executeCommand("files.import", {
                directory: area.state.directory,
                sources: drop.urls.map(function (url) { return String(url) })
            })
            drop.acceptProposedAction()
        }
    }

    WheelGridView {
        id: grid
        objectName: "files-grid"
        anchors.fill: parent
        anchors.margins: 20
        clip: true
        model: area.workspace
        cellWidth: area.cellWidth
        cellHeight: area.cellHeight
        boundsBehavior: Flickable.StopAtBounds
        // Cards scrolled out are kept and handed the rows scrolled in: making
        // a card is what stalled scrolling over a page of 1000 rows.
        reuseItems: true
        ScrollBar.vertical: WheelScrollBar {}

        function scheduleThumbnails() {
            thumbnailDelay.restart()
        }

        Timer {
            id: thumbnailDelay
            objectName: "files-thumbnail-delay"
            interval: 80
            repeat: false
            onTriggered: {
                if (!grid.visible || area.listMode || area.state.busy === true) {
                    area.workspace.requestThumbnails(-1, -1)
                    return
                }
                const columns = Math.max(1, Math.floor(grid.width / grid.cellWidth))
                const first = Math.max(0, Math.floor(grid.contentY / grid.cellHeight)) * columns
                const last = Math.ceil((Math.max(0, grid.contentY) + grid.height) / grid.cellHeight) * columns - 1
                area.workspace.requestThumbnails(first, last)
            }
        }

        Component.onCompleted: scheduleThumbnails()
        onContentYChanged: scheduleThumbnails()
        onWidthChanged: scheduleThumbnails()
        onHeightChanged: scheduleThumbnails()
        onCellHeightChanged: scheduleThumbnails()
        onVisibleChanged: scheduleThumbnails()

        delegate: FileCard {
            width: area.listMode ? grid.cellWidth : grid.cellWidth - 16
            height: grid.cellHeight - 12
            workspace: area.workspace
            listMode: area.listMode
            selectionShown: fileRowSelection.showsSelected(index, entry.selected === true)
            dropEnabled: area.view.canDropTag
            tagDragActive: area.view.tagDragActive
            onSelected: function (row, modifiers, toggle) { area.workspace.select(row, modifiers, toggle) }
            onActivated: function (entry) { area.view.activate(entry) }
            onMenuRequested: function (entry, row) { area.view.context(entry, row) }
            onTagActivated: function (tag, modifiers) { area.view.activateTag(tag, modifiers) }
            onTagRequested: function (tag, anchor, path) { area.view.useAssignedTagActions().showMenu(path, tag, anchor) }
            onTagHoverChanged: function (hovered) {
                area.view.hoveredTagTargets = Math.max(0, area.view.hoveredTagTargets + (hovered ? 1 : -1))
            }
            onDropFailed: function (error) { area.view.notice = "操作未完成：" + error }
            onImportRequested: function (urls, directory) {
                area.workspace.executeCommand("files.import", {
                    directory: directory,
                    sources: urls.map(function (url) { return String(url) })
                })
            }
        }

        RowDragSelection {
            id: fileRowSelection
            objectName: "filesRowDragSelection"
            viewport: grid
            rowCount: grid.count
            rowHeight: grid.cellHeight
            enabled: area.listMode && area.state.busy !== true && !area.view.tagDragActive
            onCommitted: function (first, last, append) { area.workspace.selectRange(first, last, append) }
        }
    }

    Connections {
        target: area.workspace
        function onChanged() { grid.scheduleThumbnails() }
        function onModelReset() { fileRowSelection.cancel() }
        // Another page, order or search of this folder: the cards stay and
        // take the new rows, from the first row on.
        function onListingReplaced() {
            fileRowSelection.cancel()
            grid.positionViewAtBeginning()
        }
    }

    Column {
        objectName: "files-empty-state"
        anchors.centerIn: parent
        spacing: 12
        visible: area.state.busy !== true && (area.state.count || 0) === 0
        FileGlyph {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            folder: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            readonly property var options: area.state.options || ({})
            text: (options.text && String(options.text).length > 0) || options.recursive === true ? "未找到匹配条目"
                  : area.state.entity === true ? "暂无关联文件" : "此文件夹为空"
            font.pixelSize: 17
            color: "#17233b"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: area.state.readOnly === true ? "从地图或属性表打开要素后导入文件" : "导入或拖入文件和文件夹"
            color: "#8993a5"
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: area.state.busy === true
        visible: running
    }
}
