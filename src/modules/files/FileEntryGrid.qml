import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic.impl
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
    readonly property int columns: listMode ? 1 : Math.max(1, Math.floor(grid.width / cellWidth))
    // Rows of the workspace, and a count that moves on whenever rows from
    // `refreshFrom` on were listed anew; the lines of cards read those
    // rows' entries again when it does.
    property int entryCount: 0
    property int listingSerial: 0
    property int refreshFrom: 0
    // Listings replaced in place, counted; `replacing` from the replacement
    // until the workspace's change that ends its listing.
    property int listingStamp: 0
    property bool replacing: false
    property alias grid: grid
    property alias rowSelection: fileRowSelection

    function rowAccepts(x, y) {
        const point = area.mapToItem(grid, x, y)
        const row = grid.entryAt(point.x + grid.contentX - grid.originX, point.y + grid.contentY - grid.originY)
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

    // The cards stand in lines of as many as fit across (one in list mode),
    // and the view hands the lines scrolled out to the rows scrolled in:
    // making cards was what stalled scrolling over a page of 1000 rows, and
    // a grid view makes a card for every row scrolled into sight.
    WheelListView {
        id: grid
        objectName: "files-grid"
        anchors.fill: parent
        anchors.margins: 20
        clip: true
        // No layer of its own: a layer drawn anew whenever the cards change
        // (a scroll step, a page, thumbnails, a tag drag) made each of those
        // two frames, the cards into the layer and the window once more for
        // its new texture, and the next input waited for both. A files modal
        // covers the page with one layer while it is up.
        model: lines
        readonly property int cellWidth: area.cellWidth
        readonly property int cellHeight: area.cellHeight
        // The row the arrow keys move, as a grid view's current index.
        property int currentEntry: -1
        currentIndex: -1
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        // Only the lines in sight are kept up to date: a listing then reads
        // and lays out no card out of sight, and a line scrolled in is a
        // reused one handed its rows.
        cacheBuffer: 0

        // The row under a point of the content, measured from its first
        // line (a list view moves its origin when lines above the view change
        // height, as on a zoom).
        function entryAt(x, y) {
            if (x < 0 || y < 0 || x >= area.columns * area.cellWidth)
                return -1
            const row = Math.floor(y / area.cellHeight) * area.columns + Math.floor(x / area.cellWidth)
            return row < area.entryCount ? row : -1
        }

        // Rows whose entries changed: the lines in sight that show them read
        // them again. One handler for the view, since the workspace reports
        // rows one at a time (thumbnails, a relisting in place).
        // A line taken back from the pool while a replaced listing moved the
        // view to its top has read its rows already.
        function refreshRows(first, last) {
            const firstLine = Math.floor(first / area.columns)
            const lastLine = Math.floor(last / area.columns)
            const read = function (line) {
                return area.replacing && line.readListing === area.listingStamp
            }
            if (lastLine - firstLine < 8) {
                for (let i = firstLine; i <= lastLine; ++i) {
                    const line = itemAtIndex(i)
                    if (line && !read(line))
                        line.refresh(first, last)
                }
                return
            }
            for (let i = 0; i < contentItem.children.length; ++i) {
                const line = contentItem.children[i]
                if (line.pooled === false && !read(line))
                    line.refresh(first, last)
            }
        }

        // The card of a row, when its line is in the view.
        function cardAt(row) {
            const line = itemAtIndex(Math.floor(row / area.columns))
            if (!line)
                return null
            for (let i = 0; i < line.children.length; ++i) {
                if (line.children[i].index === row && line.children[i].visible)
                    return line.children[i]
            }
            return null
        }

        function moveCurrent(step) {
            const next = currentEntry + step
            if (next < 0 || next >= area.entryCount)
                return
            currentEntry = next
            positionViewAtIndex(Math.floor(next / area.columns), ListView.Contain)
        }

        Keys.onLeftPressed: moveCurrent(-1)
        Keys.onRightPressed: moveCurrent(1)
        Keys.onUpPressed: moveCurrent(-area.columns)
        Keys.onDownPressed: moveCurrent(area.columns)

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
                const top = grid.contentY - grid.originY
                const first = Math.max(0, Math.floor(top / grid.cellHeight)) * columns
                const last = Math.ceil((Math.max(0, top) + grid.height) / grid.cellHeight) * columns - 1
                area.workspace.requestThumbnails(first, last)
            }
        }

        Component.onCompleted: scheduleThumbnails()
        onContentYChanged: scheduleThumbnails()
        onWidthChanged: scheduleThumbnails()
        onHeightChanged: scheduleThumbnails()
        onCellHeightChanged: scheduleThumbnails()
        onVisibleChanged: scheduleThumbnails()

        delegate: FileCardRow {
            host: area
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

    WheelListScrollBar {
        x: grid.x + grid.width - width
        y: grid.y
        height: grid.height
        view: grid
        step: area.cellHeight
    }

    // One element a line of cards. Lines come and go only at the end, so
    // the view keeps its place while rows are added or removed.
    ListModel {
        id: lines
    }

    // The lines for the rows now listed, with the rows from `from` on new.
    // The view lays them out at once, so that the cards of a new listing or
    // layout exist when it returns.
    function relist(from) {
        const count = workspace.rowCount()
        const wanted = Math.ceil(count / columns)
        const changed = lines.count !== wanted
        if (lines.count > wanted)
            lines.remove(wanted, lines.count - wanted)
        entryCount = count
        if (lines.count < wanted) {
            const added = []
            for (let i = lines.count; i < wanted; ++i)
                added.push({})
            lines.append(added)
        }
        grid.currentEntry = Math.min(Math.max(grid.currentEntry, 0), count - 1)
        if (from < count) {
            refreshFrom = from
            ++listingSerial
        }
        if (changed)
            grid.forceLayout()
    }

    // A new number of columns moves every row to another line and card.
    onColumnsChanged: relist(0)
    Component.onCompleted: relist(0)

    Connections {
        target: area.workspace
        function onChanged() {
            area.replacing = false
            grid.scheduleThumbnails()
        }
        function onDataChanged(topLeft, bottomRight) { grid.refreshRows(topLeft.row, bottomRight.row) }
        function onModelReset() {
            fileRowSelection.cancel()
            area.relist(0)
        }
        // Rows come and go at the end of a listing replaced in place: the
        // rows before them kept their entries or announced the change.
        function onRowsInserted(parent, first) { area.relist(first) }
        function onRowsRemoved() { area.relist(area.workspace.rowCount()) }
        // Another page, order or search of this folder: the cards stay and
        // take the new rows, from the first row on. The view goes to its top
        // by its content position: positioning it at its beginning made a
        // screen of new lines while the lines in sight were still held, and
        // parked those only afterwards (a turn from the bottom of a page).
        // The same listing read again, as after a change in the folder,
        // keeps the view where the user left it.
        function onListingReplaced(reread) {
            fileRowSelection.cancel()
            if (reread)
                return
            ++area.listingStamp
            area.replacing = true
            grid.contentY = grid.originY
        }
    }

    Column {
        objectName: "files-empty-state"
        anchors.centerIn: parent
        spacing: 12
        // A folder that could not be listed is not known to be empty: the
        // notice line says what went wrong, and nothing here invites an
        // import that would fail.
        visible: area.state.busy !== true && (area.state.count || 0) === 0 && area.state.listingFailed !== true
        FileGlyph {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            folder: true
        }
        // Worded only while shown: a search's new options would otherwise
        // change the hidden text and cost a frame of the whole window before
        // its rows arrive.
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            readonly property var options: area.state.options || ({})
            text: !parent.visible ? ""
                  : (options.text && String(options.text).length > 0) || options.recursive === true ? "未找到匹配条目"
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

    // A listing answered within a few frames (most searches and pages) shows
    // no indicator: drawing the window once for it held back the frame that
    // shows the rows by a whole frame, and it only flashed.
    readonly property bool busy: state.busy === true
    property bool busyShown: false
    onBusyChanged: busyShown = false
    Timer {
        objectName: "files-busy-delay"
        interval: 150
        running: area.busy
        onTriggered: area.busyShown = true
    }

    // The style's indicator fades in and out over 250 ms each way. Those
    // fades are animations of the GUI thread, so each listing (a page, a
    // search) held the GUI thread to the render thread's frames for half a
    // second: the rows of a search waited a frame to be applied and another
    // to be shown. This one shows and hides at once; its spinning runs on
    // the render thread.
    // Made only while shown: most listings never show it, and a files tab
    // or window should not pay for it when it opens.
    Loader {
        anchors.centerIn: parent
        active: area.busy && area.busyShown
        sourceComponent: BusyIndicator {
            id: busyIndicator
            running: true
            contentItem: BusyIndicatorImpl {
                implicitWidth: 48
                implicitHeight: 48
                pen: busyIndicator.palette.dark
                fill: busyIndicator.palette.dark
                running: busyIndicator.running
            }
        }
    }
}
