import QtQuick
import QtQuick.Controls
import Tessary.Spatial 1.0
import "../../../shared"
import "../map"
import "table"
import "table/AttributeQueryText.js" as AttributeQueryText
import "../../../shared/ErrorTexts.js" as ErrorTexts

// The attribute table below the map: one layer's rows a page at a time,
// searched, filtered, sorted, selected and edited in place, with its menus
// and dialogs. It owns the query state and the page model and turns the
// requests of its children into document commands; it keeps in step with
// the document through commandCompleted and projectOpened. Layers backed by
// a source are read page by page off the GUI thread (one request in flight,
// later refreshes collapsed into one, retried after 60 ms); the others are
// queried at once. Hidden columns and widths live in memory per layer.
Rectangle {
    id: panel

    required property var document
    property var dockPanel: null
    property bool uiIntentActive: false
    property string notice: ""

    readonly property var emptyResult: ({ items: [], fields: [], total: 0, filtered: 0, selected: 0, offset: 0, queryMs: 0 })
    property alias result: pageModel.snapshot
    // The answer without its rows, for the bindings below.
    readonly property var summary: pageModel.summary
    property var queryOptions: ({ sortField: "id", descending: false })
    property var resultQueryOptions: ({})
    property var sourceQueryOptions: ({})
    property bool regionSelectionFilter: false
    property int pageSize: 100
    property int pageIndex: 0
    property string lastLayerId: ""
    property string sourceRequest: ""
    property bool sourceRefreshPending: false
    property bool searching: false
    property bool searchQueued: false
    property var queuedSearch: ({})
    property string locatingFeatureId: ""
    property string locatedFeatureId: ""
    property string viewedLayerId: ""
    property bool editingEnabled: false
    property bool hasBusinessTables: false
    property var hiddenByLayer: ({})
    property var columnWidthsByLayer: ({})
    property string contextFeatureId: ""
    property var contextReferenceIds: []
    property var fileWindows: []
    readonly property var exportOptions: exportSlot.item ? exportSlot.item.queryOptions : ({})
    readonly property string exportLayerId: exportSlot.item ? exportSlot.item.layerId : ""
    readonly property var exportRevision: exportSlot.item ? exportSlot.item.revision : 0
    readonly property string exportJobId: exportSlot.item ? exportSlot.item.jobId : ""

    readonly property string activeLayerId: document && document.activeLayerSummary ? document.activeLayerSummary.id || "" : ""
    readonly property string layerId: viewedLayerId.length > 0 ? viewedLayerId : activeLayerId
    readonly property var layerSummary: document && layerId.length > 0 && document.revision >= 0
        ? document.nodeSummary(layerId) : ({})
    readonly property bool fileSource: layerSummary.fileSource === true
    readonly property var columns: pageModel.fields
    readonly property var hiddenKeys: (hiddenByLayer[layerId] || []).filter(key => columns.some(field => field.key === key))
    readonly property var visibleColumns: columns.filter(field => hiddenKeys.indexOf(field.key) < 0)
    readonly property bool canExport: layerId.length > 0 && summary.ok === true && sourceRequest.length === 0
        && !sourceRefreshPending && !retryTimer.running && !(document && document.sourceJob && document.sourceJob.busy === true)
    readonly property var editingCell: grid.editingCell
    readonly property real minimumTableHeight: toolbar.height + (noticeLine.visible ? noticeLine.implicitHeight : 0)
        + grid.implicitHeight + 1 + footer.height
    readonly property bool canStyle: layerId.length > 0 && layerSummary.rasterSource !== true
        && ["point", "line", "polygon"].indexOf(layerSummary.geometryType) >= 0
    readonly property bool progressBusy: visible && (searching || sourceRequest.length > 0 || sourceRefreshPending
        || retryTimer.running || conditionDialog.busy || findDialog.busy)
    readonly property string queryDescription: AttributeQueryText.description(queryOptions, columns)

    signal closeRequested()
    signal extentRequested(string id)
    signal featureActivationRequested(string id)
    signal styleSelectionRequested(string layerId)
    signal businessViewChanged(var state)
    signal aiReferencesRequested(var ids)

    color: "white"
    clip: true

    function defaultOptions() {
        return { sortField: "id", descending: false, selectedOnly: regionSelectionFilter }
    }

    // Host functions.
    function viewLayer(id) {
        clearFeatureLocation()
        viewedLayerId = id
        refresh()
    }

    function locateFeature(id) {
        const location = document.attributeRowLocation(id)
        if (!location || location.ok !== true) {
            notice = "要素已不存在，无法在属性表中定位。"
            return false
        }
        clearFeatureLocation()
        locatingFeatureId = id
        regionSelectionFilter = false
        viewedLayerId = location.layerId
        lastLayerId = location.layerId
        editingEnabled = false
        queryOptions = { sortField: "id", descending: false }
        toolbar.clearSearch()
        notice = "正在定位要素…"
        refresh()
        return true
    }

    function viewBusinessRecords(layerId, featureId, businessTableId) {
        return popups.businessDialog().viewRecords(layerId, featureId, businessTableId || "")
    }

    function addBusinessTables(layerId) {
        popups.businessDialog().addTables(layerId)
    }

    function setFieldVisible(key, shown) {
        const current = hiddenByLayer[layerId] || []
        const hidden = current.filter(item => item !== key)
        if (!shown && visibleColumns.length > 1)
            hidden.push(key)
        // The grid builds every row's cells again for a new list of visible
        // columns: a list that stays as it is is not written again (each hit
        // of the find is shown through here).
        if (hidden.length === current.length && hidden.every(item => current.indexOf(item) >= 0))
            return
        const next = Object.assign({}, hiddenByLayer)
        next[layerId] = hidden
        hiddenByLayer = next
    }

    // The one road by which a page is read.
    function refresh() {
        grid.cancelDragSelection()
        if (!visible)
            return
        if (locatingFeatureId.length > 0) {
            const location = document.attributeRowLocation(locatingFeatureId)
            if (!location || location.ok !== true || location.layerId !== layerId) {
                clearFeatureLocation()
                notice = "要素或当前图层已变化，请重新定位。"
            } else {
                pageIndex = Math.floor(location.index / pageSize)
            }
        }
        if (lastLayerId !== layerId) {
            lastLayerId = layerId
            editingEnabled = false
            pageIndex = 0
            queryOptions = defaultOptions()
        }
        hasBusinessTables = layerId.length > 0 && document.businessTables(layerId).length > 0
        if (layerId.length === 0) {
            searching = false
            resultQueryOptions = {}
            pageModel.snapshot = emptyResult
            return
        }
        if (fileSource) {
            if (sourceRequest.length > 0) {
                sourceRefreshPending = true
                return
            }
            sourceQueryOptions = queryOptions
            const request = pageModel.requestSourcePage(document, layerId, queryOptions, pageIndex * pageSize, pageSize)
            sourceRequest = request
            if (request.length === 0)
                retryTimer.restart()
            return
        }
        // A large layer's rows are read on a pool thread first; the page
        // then comes from them at once.
        if (sourceRequest.length > 0) {
            sourceRefreshPending = true
            return
        }
        const prepared = document.prepareAttributeQuery(layerId, queryOptions, pageIndex * pageSize, pageSize)
        if (prepared.length > 0) {
            sourceRequest = prepared
            return
        }
        let answer = pageModel.queryPage(document, layerId, queryOptions, pageIndex * pageSize, pageSize)
        if (answer.ok !== true) {
            queryOptions = defaultOptions()
            answer = pageModel.queryPage(document, layerId, queryOptions, 0, pageSize)
            if (answer.ok !== true)
                pageModel.snapshot = answer
            pageIndex = 0
            notice = regionSelectionFilter ? "查询字段已变化，已恢复选中要素。" : "查询字段已变化，已恢复全部数据。"
        } else {
            pageIndex = Math.floor((answer.offset || 0) / pageSize)
        }
        if (resultQueryOptions !== queryOptions)
            resultQueryOptions = queryOptions
        finishFeatureLocation()
        searching = searchQueued
    }

    function sourcePageArrived(request, metadata) {
        if (request !== sourceRequest)
            return
        const error = metadata.error || ""
        if (metadata.ok === true && metadata.layerId === layerId && !sourceRefreshPending) {
            // Every cell binds the options: a page of the same query keeps them.
            if (resultQueryOptions !== sourceQueryOptions)
                resultQueryOptions = sourceQueryOptions
            pageModel.applySourcePage(request)
            updateSelection()
            pageIndex = Math.floor((metadata.offset || 0) / pageSize)
            finishFeatureLocation()
        } else if (metadata.ok !== true && error !== "source_page_stale") {
            clearFeatureLocation()
            notice = "查询失败：" + ErrorTexts.describe(error)
        }
        if (sourceRefreshPending || error === "source_page_stale") {
            sourceRefreshPending = false
            retryTimer.restart()
        } else {
            searching = searchQueued
        }
        sourceRequest = ""
    }

    // The rows of a large layer are ready: the page is read from them.
    function attributeQueryPrepared(request) {
        if (request !== sourceRequest)
            return
        sourceRequest = ""
        sourceRefreshPending = false
        refresh()
    }

    function search(changes) {
        if (!visible || layerId.length === 0)
            return
        queuedSearch = changes
        searchQueued = true
        searching = true
        if (progressDialog.opened)
            Qt.callLater(runQueuedSearch)
    }

    function runQueuedSearch() {
        if (!searchQueued || !visible || layerId.length === 0)
            return
        searchQueued = false
        const changes = queuedSearch
        queuedSearch = {}
        setQuery(changes)
    }

    function setQuery(changes) {
        clearFeatureLocation()
        if (changes.selectedOnly !== undefined)
            regionSelectionFilter = false
        queryOptions = Object.assign({}, queryOptions, changes)
        pageIndex = 0
        notice = ""
        refresh()
    }

    function followRegionSelection(enabled) {
        clearFeatureLocation()
        regionSelectionFilter = enabled
        queryOptions = Object.assign({}, queryOptions, { selectedOnly: enabled })
        pageIndex = 0
    }

    function resetSearchFeedback() {
        queuedSearch = {}
        searchQueued = false
        searching = false
        sourceRequest = ""
        sourceRefreshPending = false
        retryTimer.stop()
    }

    function updateSelection() {
        if (layerId.length > 0)
            pageModel.updateSelection(document, layerId)
    }

    function activateRow(id, modifiers) {
        document.selectNode(id)
        document.executeCommand("spatial.selection.set",
            { ids: [id], includeHidden: true, toggle: (modifiers & Qt.ControlModifier) !== 0 })
    }

    function selectRange(first, last, append, expectedRevision) {
        clearFeatureLocation()
        const ids = pageModel.featureIds(first, last)
        if (ids.length === 0)
            return
        const answer = document.executeCommand("spatial.selection.set",
            { ids: ids, includeHidden: true, append: append }, expectedRevision)
        if (answer.ok !== true)
            notice = "数据已变化，请重新选择。"
    }

    function commitCell(id, key, value, revision) {
        if (!editingEnabled)
            return false
        const answer = document.executeCommand("spatial.attributes.update",
            { layerId: layerId, updates: [{ id: id, key: key, value: value }] }, revision)
        if (answer.ok === true)
            notice = "已保存"
        else if (answer.error === "revision_conflict")
            notice = "数据已变化，本次编辑未保存，请重新编辑。"
        else if (answer.error === "invalid_field_value")
            notice = cellRefusal(key, value)
        else
            notice = "值不符合字段要求，未保存：" + answer.error
        return answer.ok === true
    }

    // Why the field refused a typed value: a text over the field's length is
    // told with the length, any other value with the field's type. The
    // lengths are those the document checks: 255 for a text field that names
    // none, 65535 for one whose length is 0.
    function cellRefusal(key, value) {
        const field = columns.find(column => column.key === key) || ({})
        const name = String(field.displayName || field.name || key)
        const type = String(field.type || "")
        if (type === "String") {
            const limit = field.length === undefined ? 255 : Number(field.length) === 0 ? 65535 : Number(field.length)
            if (String(value).length > limit)
                return "值超过字段“" + name + "”的长度上限（最多 " + limit + " 个字符），未保存。"
        }
        const words = { "Integer64": "整数", "Integer": "整数", "Double": "小数", "Real": "小数",
            "Boolean": "布尔值", "Date": "日期", "DateTime": "日期时间", "String": "文本" }
        return "值不符合字段“" + name + "”的类型（" + (words[type] || type || "未知") + "），未保存。"
    }

    function viewFeatureFiles(featureId) {
        activateRow(featureId, Qt.NoModifier)
        const component = Qt.createComponent("../../files/FileWindow.qml")
        if (component.status !== Component.Ready)
            return false
        const window = component.createObject(panel)
        const answer = window.workspace.openEntity(document, layerId, featureId)
        if (answer !== true && !(answer && answer.ok === true)) {
            notice = window.workspace.state.error || ""
            window.destroy()
            return false
        }
        fileWindows = fileWindows.concat([window])
        window.show()
        return true
    }

    function clearFeatureLocation() {
        locatingFeatureId = ""
        if (locatedFeatureId.length > 0) {
            if (grid.currentId === locatedFeatureId)
                grid.currentId = ""
            grid.targetRow = -1
            locatedFeatureId = ""
        }
    }

    function finishFeatureLocation() {
        if (locatingFeatureId.length === 0)
            return
        const id = locatingFeatureId
        const position = pageModel.indexOfFeature(id)
        if (position >= 0) {
            locatedFeatureId = id
            notice = "已定位到第 " + ((summary.offset || 0) + position + 1) + " 行（全部要素 · ID 升序）。"
            grid.locateFeature(id, position)
        } else {
            notice = "要素已变化，请重新定位。"
        }
        locatingFeatureId = ""
    }

    function showFound(page, cell) {
        pageIndex = page
        setFieldVisible(cell.key, true)
        grid.currentKey = cell.key
        grid.currentId = cell.id
        grid.currentCell = cell.index
        grid.targetRow = cell.row
        refresh()
        grid.scheduleReveal()
    }

    function requestPage(page) {
        clearFeatureLocation()
        pageIndex = page
        refresh()
    }

    function requestPageSize(size) {
        clearFeatureLocation()
        pageSize = size
        pageIndex = 0
        refresh()
    }

    function action(kind) {
        notice = ""
        if (kind === "close") {
            editingEnabled = false
            closeRequested()
        } else if (kind === "refresh") {
            refresh()
        } else if (kind === "export") {
            if (!canExport)
                notice = "请等待当前表格加载或数据任务完成后再导出。"
            else if (exportSlot.available)
                exportSlot.activate().openQuery(layerId, resultQueryOptions, document.revision, "导出当前表格结果（全部分页）")
        } else if (kind === "edit") {
            editingEnabled = !editingEnabled
        } else if (kind === "business") {
            addBusinessTables(layerId)
        } else if (kind === "find") {
            findDialog.show(false)
        } else if (kind === "replace") {
            findDialog.show(true)
        } else if (kind === "condition") {
            conditionDialog.show()
        } else if (kind === "field") {
            popups.fieldEditor().show(layerId)
        } else {
            popups.templatePicker().show()
        }
    }

    function contextAction(kind, key) {
        const field = columns.find(item => item.key === key) || null
        if (kind === "style") {
            styleSelectionRequested(layerId)
        } else if (kind === "ai") {
            aiReferencesRequested(contextReferenceIds)
        } else if (kind === "hideField") {
            setFieldVisible(key, false)
        } else if (kind === "fields") {
            popups.fieldsDialog().open()
        } else if (kind === "assign" || kind === "deleteField" || kind === "deleteSelected") {
            popups.selectionDialog().show(kind, field)
        } else if (kind === "field") {
            popups.fieldEditor().show(layerId, key === "id" ? "" : key)
        } else if (kind === "locate") {
            extentRequested(contextFeatureId)
        } else if (kind === "selectAll" || kind === "invertSelection" || kind === "clearSelection") {
            const mode = kind === "selectAll" ? "all" : kind === "invertSelection" ? "invert" : "clear"
            const answer = document.executeCommand("spatial.attributes.selection", { layerId: layerId, mode: mode })
            if (answer.ok !== true)
                notice = "选择失败：" + ErrorTexts.describe(answer.error)
        } else {
            action(kind)
        }
    }

    function openRowContext(id, x, y) {
        contextFeatureId = id
        if (!document.isSelected(id))
            activateRow(id, Qt.NoModifier)
        contextReferenceIds = document.aiReferenceIds(id, layerId)
        popups.rowMenu().popup(grid, x, y)
    }

    function commandCompleted(record) {
        if (!record || record.ok !== true)
            return
        const command = record.command || ""
        if (command === "spatial.attributes.export" || command === "spatial.feature.export")
            return
        if (command === "spatial.selection.region" && record.value && record.value.pending === true)
            return
        let filterChanged = false
        if (command === "spatial.selection.region" || command === "spatial.selection.region.attach") {
            viewedLayerId = ""
            followRegionSelection(document.selectedFeatureCount > 0)
            filterChanged = true
        } else if (regionSelectionFilter && document.selectedFeatureCount === 0) {
            followRegionSelection(false)
            filterChanged = true
        }
        if (!visible)
            return
        if (command === "spatial.node.select" || command === "spatial.tree.select")
            viewedLayerId = ""
        if (filterChanged || lastLayerId !== layerId) {
            refresh()
            return
        }
        if (["spatial.node.select", "spatial.tree.select", "spatial.selection.set",
             "spatial.attributes.selection"].indexOf(command) >= 0) {
            updateSelection()
            if (queryOptions.selectedOnly === true)
                refresh()
            return
        }
        if (command.startsWith("spatial.tree.") || command.startsWith("spatial.project.")
            || ["spatial.tool.choose", "spatial.selection.copy", "spatial.layer.copy",
                "spatial.source.part"].indexOf(command) >= 0) {
            updateSelection()
            return
        }
        refresh()
    }

    function projectOpened() {
        resetSearchFeedback()
        clearFeatureLocation()
        popups.closeRowMenu()
        contextReferenceIds = []
        regionSelectionFilter = false
        lastLayerId = ""
        viewedLayerId = ""
        sourceRequest = ""
        sourceRefreshPending = false
        refresh()
    }

    onVisibleChanged: {
        if (visible) {
            if (!uiIntentActive && locatingFeatureId.length === 0)
                viewedLayerId = ""
            refresh()
        } else {
            clearFeatureLocation()
            resetSearchFeedback()
        }
    }
    onActiveLayerIdChanged: {
        clearFeatureLocation()
        viewedLayerId = ""
        refresh()
    }
    onLayerIdChanged: resetSearchFeedback()
    onDocumentChanged: {
        resetSearchFeedback()
        clearFeatureLocation()
        regionSelectionFilter = false
        lastLayerId = ""
        refresh()
    }
    onProgressBusyChanged: {
        if (progressBusy)
            progressDialog.open()
        else
            progressDialog.close()
    }
    Component.onCompleted: refresh()

    Connections {
        target: panel.document
        function onCommandCompleted(record) { panel.commandCompleted(record) }
        function onProjectOpened() { panel.projectOpened() }
        function onAttributeQueryPrepared(request) { panel.attributeQueryPrepared(request) }
    }

    SpatialAttributePageModel {
        id: pageModel
        objectName: "attributePageModel"
        onSourcePageReady: (request, metadata) => panel.sourcePageArrived(request, metadata)
    }

    Timer {
        id: retryTimer
        interval: 60
        repeat: false
        onTriggered: panel.refresh()
    }

    Rectangle {
        width: parent.width
        height: 1
        color: "#dfe5ed"
        z: 2
    }

    Column {
        id: layout
        anchors.fill: parent

        AttributeTableToolbar {
            id: toolbar
            width: layout.width
            fields: panel.columns
            total: panel.summary.total || 0
            hasLayer: panel.layerId.length > 0
            canExport: panel.canExport
            layerName: panel.layerSummary.name || ""
            selectedOnly: panel.queryOptions.selectedOnly === true
            sortKey: panel.queryOptions.sortField || "id"
            sortDescending: panel.queryOptions.descending === true
            editingEnabled: panel.editingEnabled
            dockPanel: panel.dockPanel
            onActionRequested: kind => panel.action(kind)
            onSearchRequested: (field, query) => panel.search(
                { expression: "", field: field, search: query, value: query, operator: "contains" })
            onSortRequested: (field, descending) => panel.setQuery({ sortField: field, descending: descending })
            onSelectedOnlyRequested: value => panel.setQuery({ selectedOnly: value })
        }

        TransientNotice {
            id: noticeLine
            objectName: "attributeTableNotice"
            width: layout.width
            text: panel.notice
            font.pixelSize: 11
            color: "#3976df"
            leftPadding: 8
            topPadding: 4
            bottomPadding: 4
            background: null
            onClosed: panel.notice = ""
        }

        AttributeTableGrid {
            id: grid
            objectName: "attributeTableGrid"
            width: layout.width
            height: Math.max(implicitHeight, layout.height - toolbar.height
                - (noticeLine.visible ? noticeLine.height : 0) - 1 - footer.height)
            fields: panel.visibleColumns
            pageModel: pageModel
            queryOptions: panel.resultQueryOptions
            columnWidths: panel.columnWidthsByLayer[panel.layerId] || ({})
            editingEnabled: panel.editingEnabled
            hasBusinessTables: panel.hasBusinessTables
            uiIntentActive: panel.uiIntentActive
            selectionEnabled: panel.summary.ok === true && panel.sourceRequest.length === 0 && !panel.sourceRefreshPending
            revision: panel.document ? panel.document.revision : 0
            commitValue: panel.commitCell
            onColumnWidthsRequested: widths => {
                const next = Object.assign({}, panel.columnWidthsByLayer)
                next[panel.layerId] = widths
                panel.columnWidthsByLayer = next
            }
            onRowActivated: (id, modifiers) => panel.activateRow(id, modifiers)
            onRangeSelected: (first, last, append, expectedRevision) => panel.selectRange(first, last, append, expectedRevision)
            onBusinessRequested: id => panel.viewBusinessRecords(panel.layerId, id)
            onFilesRequested: id => panel.viewFeatureFiles(id)
            onExtentRequested: id => panel.featureActivationRequested(id)
            onHeaderContextRequested: (field, x, y) => {
                const menu = popups.headerMenu()
                menu.field = field
                menu.popup(grid, x, y)
            }
            onRowContextRequested: (id, x, y) => panel.openRowContext(id, x, y)

            Text {
                objectName: "attributeTableEmpty"
                anchors.centerIn: parent
                visible: (panel.summary.itemCount || 0) === 0
                text: panel.layerId.length === 0 ? "选择图层以查看属性表"
                    : (panel.summary.total || 0) !== 0 ? "没有符合条件的记录" : "当前图层暂无要素"
                font.pixelSize: 12
                color: "#8190a6"
            }
        }

        Rectangle {
            width: layout.width
            height: 1
            color: "#dfe5ed"
        }

        AttributeTableFooter {
            id: footer
            objectName: "attributeTableFooter"
            width: layout.width
            total: panel.summary.total || 0
            selected: panel.summary.selected || 0
            filtered: panel.summary.filtered || 0
            queryMs: panel.summary.queryMs || 0
            pageIndex: panel.pageIndex
            pageSize: panel.pageSize
            description: panel.queryDescription
            onPageRequested: page => panel.requestPage(page)
            onPageSizeRequested: size => panel.requestPageSize(size)
        }
    }

    AttributeSearchProgressDialog {
        id: progressDialog
        layerName: panel.layerSummary.name || ""
        onFadedIn: panel.runQueuedSearch()
    }

    AttributeTablePopups {
        id: popups
        table: panel
    }

    AttributeConditionDialog {
        id: conditionDialog
        document: panel.document
        layerId: panel.layerId
        layerName: panel.layerSummary.name || ""
        fields: panel.columns
        total: panel.summary.total || 0
        fileSource: panel.fileSource
        initialOptions: panel.queryOptions
        onQueryApplied: options => panel.setQuery(options)
    }

    AttributeFindDialog {
        id: findDialog
        document: panel.document
        layerId: panel.layerId
        fields: panel.columns
        queryOptions: panel.queryOptions
        fileSource: panel.fileSource
        currentPage: panel.pageIndex
        pageSize: panel.pageSize
        currentKey: grid.currentKey
        currentCell: grid.currentCell
        onCellFound: (page, cell) => panel.showFound(page, cell)
        onCompleted: message => panel.notice = message
    }

    // The export dialog, which another part of the module provides, is
    // built when a table is first exported.
    SpatialPageSlot {
        id: exportSlot
        lazy: true
        path: "../layers/SpatialExportDialog.qml"
        values: ({ document: () => panel.document, showResultDialog: () => false })
        onLoaded: item.objectName = "attributeExportDialog"
    }
    Connections {
        target: exportSlot.item
        ignoreUnknownSignals: true
        function onNotice(text) { panel.notice = text }
    }

    Shortcut {
        sequence: "Ctrl+F"
        context: Qt.WindowShortcut
        enabled: panel.visible && panel.layerId.length > 0 && !panel.progressBusy
        onActivated: panel.action("find")
    }
    Shortcut {
        sequence: "Ctrl+H"
        context: Qt.WindowShortcut
        enabled: panel.visible && panel.layerId.length > 0 && !panel.progressBusy
        onActivated: panel.action("replace")
    }
}
