import QtQuick
import QtQuick.Controls
import Tessary.Spatial 1.0
import "../../../../shared"
import "AttributeFieldText.js" as AttributeFieldText

// The scrolling table of one page of attribute rows: a header with field
// names and types, row numbers, one cell per visible field and, fixed at the
// right, the actions column. It owns no data and sends no command: it keeps
// view state (current cell, reveal target, drag, editing cell) and reports
// every intention through signals. Both row lists create delegates only for
// rows in view and reuse them when a page of the same length arrives.
Item {
    id: grid

    required property var fields
    required property var pageModel
    property var queryOptions: ({})
    property var columnWidths: ({})
    property bool editingEnabled: false
    property bool uiIntentActive: false
    property var editingCell: null
    property bool hasBusinessTables: false
    property var revision: 0
    property var commitValue: null
    property string currentKey: ""
    property string currentId: ""
    property int currentCell: -1
    property int targetRow: -1
    property bool revealing: false
    property bool selectionEnabled: true
    property var dragRevision: 0
    // The page model's row count when its last snapshot came.
    property int shownRowCount: 0

    readonly property int rowNumberWidth: 44
    readonly property int minimumColumnWidth: 64
    readonly property int headerHeight: 44
    readonly property int rowHeight: 30
    readonly property int actionsWidth: hasBusinessTables ? 110 : 60
    readonly property real actionButtonWidth: (actionsWidth - 1) / 2
    readonly property bool manualColumnSizing: Object.keys(columnWidths || {}).length > 0
    readonly property real verticalScrollWidth: verticalBar.visible ? verticalBar.width : 0
    readonly property real horizontalScrollHeight: area.horizontalScrollBar.visible ? area.horizontalScrollBar.height : 0
    readonly property real preferredColumnsWidth: fields.reduce((sum, field) => sum + preferredColumnWidth(field), 0)
    readonly property int flexibleColumnCount: fields.filter(field => field.key !== "id").length
    readonly property real extraColumnSpace: Math.max(0, area.width - rowNumberWidth - preferredColumnsWidth)
    // Every row's cells read their widths here: worked out once per change,
    // not once per cell.
    readonly property var shownColumnWidths: fields.map(field => columnWidth(field))
    readonly property var columnEdges: {
        const edges = []
        let right = 0
        for (const width of shownColumnWidths) {
            right += width
            edges.push(right)
        }
        return edges
    }
    readonly property real columnsWidth: columnEdges.length > 0 ? columnEdges[columnEdges.length - 1] : 0
    readonly property int hoveredRow: rowsHover.hovered
        ? rows.indexAt(rowsHover.point.position.x + rows.contentX, rowsHover.point.position.y + rows.contentY) : -1
    readonly property var allKeys: (pageModel ? pageModel.fields : []).map(field => field.key)

    signal rangeSelected(int first, int last, bool append, var expectedRevision)
    signal rowActivated(string id, int modifiers)
    signal businessRequested(string id)
    signal filesRequested(string id)
    signal extentRequested(string id)
    signal rowContextRequested(string id, real x, real y)
    signal headerContextRequested(var field, real x, real y)
    signal columnWidthsRequested(var widths)

    // Room for the header, one row and the horizontal bar whether it shows
    // or not: whether it shows follows the width, the width follows the
    // vertical bar, and that bar follows the height, so a height that
    // followed the bar would depend on itself.
    implicitHeight: headerHeight + rowHeight + area.horizontalScrollBar.height
    clip: true

    function preferredColumnWidth(field) {
        return field.key === "id" ? 110 : 160
    }

    function columnWidth(field) {
        const widths = columnWidths || {}
        if (widths[field.key] !== undefined)
            return widths[field.key]
        const preferred = preferredColumnWidth(field)
        if (manualColumnSizing || extraColumnSpace <= 0)
            return preferred
        if (flexibleColumnCount > 0)
            return field.key === "id" ? preferred : preferred + extraColumnSpace / flexibleColumnCount
        return preferred + extraColumnSpace
    }

    function beginColumnResize() {
        const widths = Object.assign({}, columnWidths || {})
        for (const field of fields)
            widths[field.key] = columnWidth(field)
        columnWidthsRequested(widths)
    }

    function resizeColumn(key, width) {
        const next = Math.max(minimumColumnWidth, Math.round(width))
        const widths = columnWidths || {}
        if (widths[key] === next)
            return
        const copy = Object.assign({}, widths)
        copy[key] = next
        columnWidthsRequested(copy)
    }

    function cancelDragSelection() {
        dragSelection.cancel()
    }

    function pagePosition(id) {
        return pageModel ? pageModel.indexOfFeature(id) : -1
    }

    function cellIndex(row, key) {
        const column = allKeys.indexOf(key)
        return row < 0 || column < 0 ? -1 : row * allKeys.length + column
    }

    function locateFeature(id, index) {
        currentId = id
        currentKey = fields.some(field => field.key === "id") ? "id" : fields.length > 0 ? fields[0].key : ""
        currentCell = -1
        targetRow = index
        scheduleReveal()
    }

    function scheduleReveal() {
        if (targetRow < 0)
            return
        revealCurrent()
        Qt.callLater(revealCurrent)
    }

    function revealCurrent() {
        if (revealing || !visible || targetRow < 0 || rows.height <= 0 || pagePosition(currentId) !== targetRow)
            return
        revealing = true
        rows.forceLayout()
        rows.scrollStepwise(targetRow * rowHeight - (rows.height - rowHeight) / 2, rowHeight)
        let left = rowNumberWidth
        let found = false
        for (const field of fields) {
            if (field.key === currentKey) {
                found = true
                break
            }
            left += columnWidth(field)
        }
        if (found)
            area.contentX = Math.max(0, Math.min(left, area.contentWidth - area.width))
        revealing = false
    }

    // A click on a row of the list: on a cell it makes that cell current.
    function rowClicked(mouse, point, row) {
        if (!row)
            return
        const id = row.identity.featureId
        if (mouse.button === Qt.RightButton) {
            rowContextRequested(id, point.x, point.y)
            return
        }
        const cell = row.cellAt(mouse.x)
        if (!cell) {
            rowActivated(id, mouse.modifiers)
            return
        }
        currentKey = cell.field.key
        currentId = id
        currentCell = cellIndex(row.index, cell.field.key)
        targetRow = -1
        if (!uiIntentActive)
            rowActivated(id, mouse.modifiers)
    }

    function rowDoubleClicked(mouse, row) {
        if (!row || mouse.button !== Qt.LeftButton)
            return
        const cell = row.cellAt(mouse.x)
        if (!editingEnabled)
            extentRequested(row.identity.featureId)
        else if (cell)
            cell.startEditing()
    }

    function stopRevealing() {
        if (!revealing)
            targetRow = -1
    }

    onEditingCellChanged: if (editingCell) dragSelection.cancel()
    onEditingEnabledChanged: if (!editingEnabled && editingCell) editingCell.editing = false
    onRevisionChanged: dragSelection.cancel()

    // A reused row given another feature drops its unfinished edit. Only
    // the editing row is followed: a handler in every row ran for each row
    // a scroll reused.
    Connections {
        target: grid.editingCell ? grid.editingCell.identity : null
        function onFeatureIdChanged() {
            if (grid.editingCell)
                grid.editingCell.editing = false
        }
    }

    Connections {
        target: grid.pageModel
        // A page of another length starts at its top, as a new list would.
        // The model changes the length before it writes the rows in common,
        // so the list moves while its delegates still show the old page and
        // the new rows then reach only the delegates left in sight; moved
        // after them, the rows scrolled out would be written for nothing and
        // those scrolled in built again, several milliseconds more.
        function onRowsAboutToBeRemoved() { rows.contentY = 0 }
        function onRowsAboutToBeInserted() { rows.contentY = 0 }
        function onSnapshotChanged() {
            dragSelection.cancel()
            // Such a page is laid out at once, as a new list would be; the
            // model keeps the delegates in sight and only adds or drops the
            // rows beyond the shorter page.
            const count = grid.pageModel.rowCount()
            if (count !== grid.shownRowCount) {
                grid.shownRowCount = count
                rows.forceLayout()
                actionRows.forceLayout()
            }
            grid.scheduleReveal()
        }
    }

    WheelScrollArea {
        id: area
        objectName: "attributeTableHorizontalScroll"
        x: 0
        y: 0
        width: grid.width - grid.actionsWidth - grid.verticalScrollWidth
        height: grid.height - grid.horizontalScrollHeight
        contentWidth: Math.max(width, grid.rowNumberWidth + grid.columnsWidth)
        contentHeight: height
        verticalToHorizontal: false
        horizontalScrollBar.policy: ScrollBar.AsNeeded
        horizontalScrollBar.parent: grid
        horizontalScrollBar.x: 0
        horizontalScrollBar.y: grid.height - area.horizontalScrollBar.height
        horizontalScrollBar.width: grid.width
        horizontalScrollBar.onPressedChanged: grid.stopRevealing()

        onWidthChanged: grid.scheduleReveal()
        onContentWidthChanged: grid.scheduleReveal()
        onContentXChanged: if (!grid.revealing && area.horizontalScrollBar.pressed) grid.stopRevealing()

        Row {
            id: header
            width: area.contentWidth
            height: grid.headerHeight

            Rectangle {
                width: grid.rowNumberWidth
                height: grid.headerHeight
                color: "#f4f6fa"
                Text {
                    anchors.centerIn: parent
                    text: "#"
                    font.pixelSize: 12
                    color: "#607488"
                }
            }

            Repeater {
                model: grid.fields
                Rectangle {
                    id: heading
                    required property var modelData
                    required property int index
                    objectName: "attributeHeader-" + modelData.key
                    width: grid.shownColumnWidths[index] || 0
                    height: grid.headerHeight
                    color: headingHover.hovered ? "#eaf0fa" : "#f4f6fa"

                    HoverHandler { id: headingHover }

                    Column {
                        x: 10
                        width: parent.width - 18
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            objectName: "attributeHeaderTitle"
                            width: parent.width
                            text: AttributeFieldText.heading(heading.modelData)
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: "#303e53"
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            text: (heading.modelData.type || "")
                                + (heading.modelData.type === "String" && Number(heading.modelData.length || 0) !== 0
                                   ? " · " + heading.modelData.length : "")
                                + (heading.modelData.key === "id" ? " · 唯一" : "")
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: "#8190a6"
                            elide: Text.ElideRight
                        }
                    }

                    Rectangle {
                        anchors.right: parent.right
                        width: resizeArea.containsMouse || resizeArea.pressed ? 2 : 1
                        height: parent.height
                        color: resizeArea.containsMouse || resizeArea.pressed ? "#3976df" : "#e4e9f1"
                    }

                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onClicked: mouse => {
                            const point = mapToItem(grid, mouse.x, mouse.y)
                            grid.headerContextRequested(heading.modelData, point.x, point.y)
                        }
                    }

                    MouseArea {
                        id: resizeArea
                        objectName: "attributeColumnResize-" + heading.modelData.key
                        property real pressX: 0
                        property real pressWidth: 0
                        anchors.right: parent.right
                        width: 6
                        height: parent.height
                        hoverEnabled: true
                        preventStealing: true
                        cursorShape: Qt.SplitHCursor
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onPressed: mouse => {
                            if (mouse.button === Qt.RightButton) {
                                const point = mapToItem(grid, mouse.x, mouse.y)
                                grid.headerContextRequested(heading.modelData, point.x, point.y)
                                return
                            }
                            pressX = mapToGlobal(mouse.x, 0).x
                            pressWidth = heading.width
                            grid.beginColumnResize()
                        }
                        onPositionChanged: mouse => {
                            if (pressed && (mouse.buttons & Qt.LeftButton))
                                grid.resizeColumn(heading.modelData.key, pressWidth + mapToGlobal(mouse.x, 0).x - pressX)
                        }
                    }
                }
            }
        }

        WheelListView {
            id: rows
            objectName: "attributeTableRows"
            y: grid.headerHeight
            width: area.contentWidth
            height: area.height - grid.headerHeight
            model: grid.pageModel
            cacheBuffer: 0
            reuseItems: true
            clip: true
            onWheelScrolled: grid.stopRevealing()
            onHeightChanged: grid.scheduleReveal()
            onMovementStarted: grid.stopRevealing()

            // The rows bind only the model's plain roles (number, selection,
            // index): the feature id and the cells stay native and reach the
            // parts through SpatialAttributeRowIdentity. A scroll builds
            // rows until the reuse pool has them, so a row holds only what
            // differs from row to row: one pointer area for all its cells,
            // while the hover and the column lines are the list's, once.
            delegate: Rectangle {
                id: rowItem
                required property var rowNumber
                required property bool rowSelected
                required property int index
                readonly property bool shownSelected: dragSelection.showsSelected(index, rowSelected)
                readonly property alias identity: rowIdentity
                width: rows.width
                height: grid.rowHeight
                color: shownSelected ? "#cfe5ff" : index === grid.hoveredRow ? "#f5f8fc" : "white"

                function cellAt(x) {
                    return cells.childAt(x - cells.x, 0)
                }

                // The view's pooled and reused signals reach the identity
                // natively: a handler in script left garbage on every row a
                // scroll reused, enough for a collection within a page.
                Component.onCompleted: {
                    rowIdentity.name(rowNumberText, "attributeRow-")
                    ListView.pooled.connect(rowIdentity.pool)
                    ListView.reused.connect(rowIdentity.reuse)
                }

                SpatialAttributeRowIdentity {
                    id: rowIdentity
                    model: grid.pageModel
                    row: rowItem.index
                    currentId: grid.currentId
                }

                // Below the cells, so that an open editor keeps its own
                // clicks: the cell under a click is found from x.
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: mouse => grid.rowClicked(mouse, mapToItem(grid, mouse.x, mouse.y), rowItem)
                    onDoubleClicked: mouse => grid.rowDoubleClicked(mouse, rowItem)
                }

                Rectangle {
                    width: 2
                    height: parent.height
                    visible: rowItem.shownSelected
                    color: "#3976df"
                }

                Text {
                    id: rowNumberText
                    width: grid.rowNumberWidth
                    height: parent.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: rowItem.rowNumber
                    font.pixelSize: 11
                    color: rowItem.shownSelected ? "#3976df" : "#8190a6"
                }

                Rectangle {
                    y: parent.height - 1
                    width: parent.width
                    height: 1
                    color: "#edf0f5"
                }

                Row {
                    id: cells
                    x: grid.rowNumberWidth
                    height: parent.height
                    Repeater {
                        model: grid.fields
                        AttributeTableCell {
                            id: cell
                            required property var modelData
                            required property int index
                            width: grid.shownColumnWidths[index] || 0
                            table: grid
                            identity: rowIdentity
                            field: modelData
                            border.width: rowIdentity.current && modelData.key === grid.currentKey ? 2 : 0
                            border.color: "#3976df"
                            Component.onCompleted: rowIdentity.showCell(cell, "attributeCell-", modelData.key)
                        }
                    }
                }
            }

            // One line at the right of each column over the rows in sight,
            // above their backgrounds; they are the view's, not its content's.
            Repeater {
                model: grid.fields
                Rectangle {
                    required property int index
                    parent: rows
                    z: 1
                    x: grid.rowNumberWidth + grid.columnEdges[index] - 1
                    width: 1
                    height: Math.min(rows.height, Math.max(0, rows.contentHeight - rows.contentY))
                    color: "#edf0f5"
                }
            }

            HoverHandler {
                id: rowsHover
                parent: rows
            }

            RowDragSelection {
                id: dragSelection
                objectName: "attributeRowDragSelection"
                viewport: rows
                rowCount: rows.count
                rowHeight: grid.rowHeight
                enabled: grid.selectionEnabled && grid.editingCell === null && !grid.uiIntentActive
                onStarted: {
                    grid.targetRow = -1
                    grid.dragRevision = grid.revision
                }
                onCommitted: (first, last, append) => grid.rangeSelected(first, last, append, grid.dragRevision)
            }
        }
    }

    Rectangle {
        id: actions
        objectName: "attributeBusinessActions"
        x: grid.width - grid.actionsWidth - grid.verticalScrollWidth
        width: grid.actionsWidth
        height: area.height
        color: "white"

        Rectangle {
            width: 1
            height: parent.height
            color: "#e4e9f1"
        }

        Rectangle {
            width: parent.width
            height: grid.headerHeight
            color: "#f4f6fa"
            Text {
                anchors.centerIn: parent
                text: "操作"
                font.pixelSize: 12
                font.weight: Font.Medium
                color: "#303e53"
            }
        }

        ListView {
            id: actionRows
            y: grid.headerHeight
            width: parent.width
            height: parent.height - grid.headerHeight
            model: grid.pageModel
            cacheBuffer: 0
            reuseItems: true
            interactive: false
            clip: true
            contentY: rows.contentY

            // A row of the actions column is its two labels; the pointer,
            // the hover shade, the tool tip and the line between the two
            // are the column's, once.
            delegate: Rectangle {
                id: actionRow
                required property bool rowSelected
                required property int index
                readonly property alias identity: actionIdentity
                width: actionRows.width
                height: grid.rowHeight
                color: dragSelection.showsSelected(index, rowSelected) ? "#cfe5ff" : "white"

                Component.onCompleted: {
                    ListView.pooled.connect(actionIdentity.pool)
                    ListView.reused.connect(actionIdentity.reuse)
                    actionIdentity.name(businessButton, "businessView-")
                    actionIdentity.name(filesButton, "featureFiles-")
                }

                SpatialAttributeRowIdentity {
                    id: actionIdentity
                    model: grid.pageModel
                    row: actionRow.index
                }

                Text {
                    id: businessButton
                    z: 1
                    visible: grid.hasBusinessTables
                    width: grid.actionButtonWidth
                    height: parent.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: "业务"
                    font.pixelSize: 11
                    color: "#233f66"
                }
                Text {
                    id: filesButton
                    z: 1
                    x: grid.hasBusinessTables ? grid.actionButtonWidth + 1 : 0
                    width: grid.hasBusinessTables ? grid.actionButtonWidth : parent.width
                    height: parent.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: "文件"
                    font.pixelSize: 11
                    color: "#233f66"
                }
            }

            Rectangle {
                parent: actionRows
                z: 1
                visible: grid.hasBusinessTables
                x: grid.actionButtonWidth
                width: 1
                height: Math.min(actionRows.height, Math.max(0, actionRows.contentHeight - actionRows.contentY))
                color: "#e4e9f1"
            }
        }

        MouseArea {
            id: actionPointer
            objectName: "attributeActionPointer"
            readonly property string button: containsMouse ? buttonAt(mouseX) : ""
            readonly property Item row: containsMouse ? rowAt(mouseY) : null
            y: actionRows.y
            width: actionRows.width
            height: actionRows.height
            hoverEnabled: true

            // "business" or "files" at x, "" on the line between them.
            function buttonAt(x) {
                if (!grid.hasBusinessTables)
                    return "files"
                return x < grid.actionButtonWidth ? "business" : x >= grid.actionButtonWidth + 1 ? "files" : ""
            }

            function rowAt(y) {
                return actionRows.itemAtIndex(actionRows.indexAt(0, y + actionRows.contentY))
            }

            onClicked: mouse => {
                const target = rowAt(mouse.y)
                const button = buttonAt(mouse.x)
                if (!target || button === "")
                    return
                if (button === "business")
                    grid.businessRequested(target.identity.featureId)
                else
                    grid.filesRequested(target.identity.featureId)
            }

            // The hover shade sits in the row under the pointer, below its labels.
            Rectangle {
                parent: actionPointer.row && actionPointer.button !== "" ? actionPointer.row : actionPointer
                visible: parent !== actionPointer
                x: actionPointer.button === "files" && grid.hasBusinessTables ? grid.actionButtonWidth + 1 + 3 : 3
                y: 3
                width: (grid.hasBusinessTables ? grid.actionButtonWidth : actionRows.width) - 6
                height: grid.rowHeight - 6
                radius: 3
                color: actionPointer.pressed ? "#d9e4f5" : "#eaf0fa"
                ToolTip.visible: visible
                ToolTip.text: actionPointer.button === "business" ? "按当前要素 ID 查询和维护业务记录" : "查看或关联该要素的文件"
            }
        }
    }

    WheelListScrollBar {
        id: verticalBar
        objectName: "attributeTableVerticalScroll"
        parent: grid
        x: grid.width - width
        y: 0
        height: area.height
        view: rows
        step: grid.rowHeight
        policy: ScrollBar.AsNeeded
        onPressedChanged: grid.stopRevealing()
    }
}
