import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import "../../../shared"
import "panels"
import "../../../shared/ErrorTexts.js" as ErrorTexts

// Imports sources that hold many layers: a file geodatabase, a DWG drawing,
// a PostgreSQL SQL dump or a database reached through a connection. The
// layer catalogue is read page by page (100 layers, with a search), layers
// are picked across pages in pick order, each picked layer gets its target
// name and name field, and one load command carries them all. Every read is
// an inspection job matched by the id its command answered; nothing is
// written to the source. Layer, field and table names and reader messages
// come from the source and are drawn as plain text. The database password
// lives only in the connection pane's field and is cleared on every hide.
WindowDialog {
    id: dialog

    required property var document
    property bool dwg: false
    property bool postgres: false
    property bool sql: false
    readonly property string controlPrefix: sql ? "sql" : postgres ? "postgres" : dwg ? "dwg" : "gdb"
    property string requestId: ""
    property string requestKind: ""
    property string errorText: ""
    property int total: 0
    property int datasetTotal: 0
    property int offset: 0
    property int nextOffset: -1
    property bool catalogReady: false
    property var choices: []
    property int activeIndex: -1
    property var activeRow: ({})
    property var preview: ({})
    property var dwgInfo: ({})
    property int page: 0
    property int pendingPage: -1
    property bool pendingPreview: false
    property string sourceCrs: ""
    property alias searchText: layerColumn.searchText
    readonly property var job: document ? document.sourceJob : ({})
    readonly property bool jobBusy: job.busy === true
    readonly property bool loading: jobBusy && job.kind === "load"
    readonly property bool inspecting: requestId.length > 0 && job.id === requestId && jobBusy
    readonly property bool catalogBusy: pendingPage >= 0 || (inspecting && requestKind === "catalog")
    readonly property bool previewReady: activeRow.sourceLayer !== undefined && preview.layer !== undefined
        && String(preview.layer) === String(activeRow.sourceLayer)
    readonly property bool validNames: choices.every(choice => String(choice.name).trim().length > 0)
    readonly property string pathText: pathInput.text.trim()
    readonly property bool matchingPath: {
        const path = pathText.toLowerCase()
        return sql ? path.endsWith(".sql") : dwg ? path.endsWith(".dwg") : /\.gdb[\/\\]?$/.test(path)
    }
    readonly property bool validCrs: !dwg || /^EPSG:[0-9]{4,6}$/.test(sourceCrs.trim())
    readonly property var nameOptions: [{ name: "默认名称（点 / 线 / 面 + 序号）", key: "" }].concat(previewReady
        ? (preview.fields || []).map(field => ({ name: String(field.name), key: String(field.name) })) : [])
    readonly property string selectedSummary: {
        let text = "已选 " + choices.length + " 个图层"
        if (choices.length === 0)
            return text
        const unknown = choices.some(choice => Number(choice.featureCount) < 0)
        const sum = choices.reduce((acc, choice) => acc + Math.max(0, Number(choice.featureCount) || 0), 0)
        if (unknown && sum === 0)
            return text + " · 要素数量待统计"
        return text + " · " + (unknown ? "至少 " : "") + Number(sum).toLocaleString(Qt.locale(), "f", 0) + " 个要素"
    }
    readonly property bool canStart: groupPicker.valid && catalogReady && choices.length > 0 && validNames && validCrs
        && detailTabs.stylesValid && !jobBusy && !catalogBusy && !pendingPreview
    readonly property var texts: sql
        ? { title: "加载 SQL 数据源", caption: "SQL 文件", placeholder: "选择 PostgreSQL 导出的 SQL 文件（.sql）",
            note: "本地读取 · 无需数据库服务", empty: "选择 SQL 文件后读取图层", blocked: "不可导入" }
        : postgres
        ? { title: "连接 PostgreSQL", caption: "", placeholder: "", note: "数据库只读 · 快照导入",
            empty: "填写连接信息后读取图层", blocked: "不可导入" }
        : dwg
        ? { title: "加载 DWG", caption: "DWG 文件", placeholder: "选择 DWG 图纸（R14–2018 格式）", note: "原文件只读",
            empty: "选择图纸后读取图层", blocked: "不可加载" }
        : { title: "导入 FileGDB", caption: "FileGDB 文件", placeholder: "选择文件地理数据库文件夹（.gdb）",
            note: "原文件只读", empty: "选择文件夹后读取图层", blocked: "不可导入" }
    readonly property alias rows: rowModel
    readonly property alias scheduler: scheduler
    readonly property alias connectionPane: connectionPane
    readonly property alias groupPicker: groupPicker
    readonly property alias layerColumn: layerColumn
    readonly property alias detailTabs: detailTabs
    readonly property alias readProgress: readProgress

    objectName: "gdbImportDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(1080, parent.width - 32) : 1080
    height: parent ? Math.min(704, parent.height - 40) : 704
    padding: 0
    modal: true
    closePolicy: Popup.CloseOnEscape
    font.pixelSize: 12
    title: texts.title

    function typeText(type) {
        return type === "point" ? "点要素" : type === "line" ? "线要素" : type === "polygon" ? "面要素"
            : type === "none" ? "属性表" : type === "mixed" ? "混合几何（按类型拆层）" : "不支持"
    }

    function openImport(format, path) {
        dwg = format === "dwg"
        postgres = format === "postgres"
        sql = format === "sql"
        connectionPane.reset()
        pathInput.text = ""
        resetCatalog()
        page = 0
        detailTabs.reset()
        folderChooser.renew()
        dwgChooser.renew()
        sqlChooser.renew()
        groupPicker.reset()
        pathInput.text = path || ""
        open()
        if (path && String(path).length > 0)
            readPage(0)
    }

    function sourceArguments() {
        if (postgres)
            return { postgres: connectionPane.connection() }
        return { path: pathText.replace(/[\/\\]$/, "") }
    }

    function stopReading() {
        if (inspecting)
            document.executeCommand("spatial.source.cancel", { jobId: requestId })
        requestId = ""
        requestKind = ""
        pendingPage = -1
        pendingPreview = false
        scheduler.stop()
    }

    function resetCatalog() {
        stopReading()
        rowModel.clear()
        choices = []
        activeRow = ({})
        preview = ({})
        dwgInfo = ({})
        activeIndex = -1
        catalogReady = false
        total = 0
        datasetTotal = 0
        offset = 0
        nextOffset = -1
        errorText = ""
        layerColumn.clearSearch()
        sourceCrs = dwg ? "EPSG:4547" : ""
        detailTabs.resetSource()
        if (!loading)
            detailTabs.resetStyles()
    }

    function readPage(start) {
        pendingPage = start
        pendingPreview = false
        errorText = ""
        scheduler.restart()
    }

    function rowMap(index) {
        if (index < 0 || index >= rowModel.count)
            return ({})
        const row = rowModel.get(index)
        return { sourceLayer: row.sourceLayer, geometryType: row.geometryType, featureCount: row.featureCount,
                 fieldCount: row.fieldCount, crs: row.crs, supported: row.supported, reason: row.reason,
                 importName: row.importName, nameField: row.nameField, chosen: row.chosen }
    }

    function activateRow(index) {
        activeIndex = index
        activeRow = rowMap(index)
        if (!previewReady)
            preview = ({})
        pendingPreview = activeRow.supported === true && !previewReady
        scheduler.restart()
    }

    function replaceChoice(layer, key, value) {
        choices = choices.map(choice => {
            if (choice.layer !== layer)
                return choice
            const copy = Object.assign({}, choice)
            copy[key] = value
            return copy
        })
    }

    function updateDraft(key, value) {
        if (activeIndex < 0)
            return
        rowModel.setProperty(activeIndex, key, value)
        activeRow = rowMap(activeIndex)
        if (activeRow.chosen)
            replaceChoice(activeRow.sourceLayer, key === "importName" ? "name" : "nameField", value)
    }

    function selectRow(index, selected) {
        const row = rowMap(index)
        const rest = choices.filter(choice => choice.layer !== row.sourceLayer)
        if (selected)
            rest.push({ layer: row.sourceLayer, name: row.importName, nameField: row.nameField,
                        featureCount: row.featureCount })
        choices = rest
        rowModel.setProperty(index, "chosen", selected)
        if (index === activeIndex)
            activeRow = rowMap(index)
        errorText = ""
    }

    function selectPage(invert) {
        const picked = []
        for (let i = 0; i < rowModel.count; ++i)
            picked.push(rowModel.get(i).chosen)
        for (let i = 0; i < rowModel.count; ++i) {
            if (picked[i]) {
                if (invert)
                    selectRow(i, false)
            } else if (rowModel.get(i).supported) {
                selectRow(i, true)
            }
        }
    }

    function selectRange(first, last, append) {
        if (!append)
            clearSelection()
        for (let i = Math.max(0, first); i <= Math.min(last, rowModel.count - 1); ++i) {
            if (rowModel.get(i).supported)
                selectRow(i, true)
        }
    }

    function clearSelection() {
        choices = []
        for (let i = 0; i < rowModel.count; ++i)
            rowModel.setProperty(i, "chosen", false)
        if (activeIndex >= 0)
            activeRow = rowMap(activeIndex)
    }

    function followJob() {
        const current = document.sourceJob
        if (requestId.length === 0 || current.id !== requestId || current.busy === true)
            return
        const kind = requestKind
        requestId = ""
        requestKind = ""
        if (String(current.error || "").length > 0) {
            errorText = ErrorTexts.jobMessage(current)
            return
        }
        if (kind === "preview") {
            if (activeRow.sourceLayer !== undefined && String(current.layer) === String(activeRow.sourceLayer)) {
                preview = current
                pendingPreview = false
            }
            return
        }
        const remembered = activeRow.sourceLayer
        dwgInfo = current.dwgInfo || ({})
        rowModel.clear()
        const items = current.items || []
        let activate = items.length > 0 ? 0 : -1
        for (let i = 0; i < items.length; ++i) {
            const item = items[i]
            const layer = String(item.layer)
            const choice = choices.find(entry => entry.layer === layer)
            rowModel.append({
                sourceLayer: layer, geometryType: String(item.geometryType || ""),
                featureCount: Number(item.featureCount), fieldCount: Number(item.fieldCount || 0),
                crs: String(item.crs || ""), supported: item.supported === true, reason: String(item.reason || ""),
                importName: choice ? String(choice.name) : layer, nameField: choice ? String(choice.nameField || "") : "",
                chosen: choice !== undefined
            })
            if (remembered !== undefined && layer === remembered)
                activate = i
        }
        total = Number(current.total || 0)
        datasetTotal = Number(current.datasetTotal || 0)
        offset = Number(current.offset || 0)
        nextOffset = current.nextOffset === undefined ? -1 : Number(current.nextOffset)
        catalogReady = true
        activateRow(activate)
    }

    function startLoad() {
        if (!canStart)
            return
        const args = sourceArguments()
        args.layers = choices.map(choice => ({ layer: choice.layer, name: choice.name, nameField: choice.nameField }))
        args.styles = detailTabs.styles
        args.crs = sourceCrs.trim()
        args.groupId = groupPicker.groupId
        args.allowApproximate = detailTabs.allowApproximate
        const answer = document.executeCommand("spatial.source.load", args, document.revision)
        if (answer.ok === true)
            close()
        else
            errorText = ErrorTexts.describe(answer.error)
    }

    onOpened: {
        if (activeIndex >= 0)
            activateRow(activeIndex)
    }
    onAboutToHide: {
        if (!loading)
            detailTabs.resetStyles()
        stopReading()
        if (postgres) {
            connectionPane.clearPassword()
            resetCatalog()
        }
    }

    Connections {
        target: dialog.document
        function onSourceJobChanged() { dialog.followJob() }
    }

    ListModel { id: rowModel }

    GdbReadScheduler {
        id: scheduler
        owner: dialog
    }

    SpatialSourceReadProgress {
        id: readProgress
        document: dialog.document
        importer: dialog
        controlPrefix: dialog.controlPrefix
        requestId: dialog.requestId
        pending: dialog.pendingPage >= 0 || dialog.pendingPreview
        onCancelRequested: dialog.stopReading()
    }

    ChooserSlot {
        id: folderChooser
        host: dialog.contentItem
        hostDialog: dialog
        folderKey: "gdb"
        FolderDialog {
            objectName: dialog.controlPrefix + "FolderChooser"
            title: "选择 .gdb 文件夹"
            onAccepted: {
                pathInput.text = selectedFolder.toString()
                dialog.readPage(0)
            }
        }
    }
    ChooserSlot {
        id: dwgChooser
        host: dialog.contentItem
        hostDialog: dialog
        folderKey: "dwg"
        FileDialog {
            objectName: "dwgFileChooser"
            title: "加载 DWG 图纸"
            nameFilters: ["DWG 图纸 (*.dwg *.DWG)"]
            onAccepted: {
                pathInput.text = selectedFile.toString()
                dialog.readPage(0)
            }
        }
    }
    ChooserSlot {
        id: sqlChooser
        host: dialog.contentItem
        hostDialog: dialog
        folderKey: "sql"
        FileDialog {
            objectName: "sqlFileChooser"
            title: "选择 SQL 数据源"
            nameFilters: ["PostgreSQL SQL 文件 (*.sql *.SQL)"]
            onAccepted: {
                pathInput.text = selectedFile.toString()
                dialog.readPage(0)
            }
        }
    }

    Overlay.modal: Rectangle { color: "#1c393e51" }
    background: Rectangle { color: "white"; radius: 5; border.color: "#dddfe7" }

    header: Item {
        implicitHeight: 43
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 10
            spacing: 8
            AppIcon { width: 18; height: 18; name: "database"; stroke: "#5d63ff" }
            Label { text: dialog.texts.title; font.bold: true; font.pixelSize: 13; color: "#454953" }
            Label { Layout.fillWidth: true; text: "多图层配置"; color: "#888e9a" }
            ToolButton {
                objectName: dialog.controlPrefix + "Close"
                text: "×"
                Accessible.name: "关闭 " + dialog.texts.title
                onClicked: dialog.close()
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
    }

    contentItem: ColumnLayout {
        spacing: 8

        PostgresConnectionPane {
            id: connectionPane
            Layout.fillWidth: true
            Layout.margins: 16
            visible: dialog.postgres
            busy: dialog.jobBusy || dialog.catalogBusy
            onEdited: dialog.resetCatalog()
            onConnectRequested: {
                dialog.resetCatalog()
                dialog.readPage(0)
            }
        }

        // A positioner rather than a layout: the caption, the note and the
        // buttons change with the dialog's mode while it is closed, and a
        // layout kept their old widths, drawing a longer caption under the
        // field. Here every width is a live binding; the field takes the
        // room the caption and the buttons leave.
        Row {
            id: pathRow
            Layout.fillWidth: true
            // Its width comes from the column alone, not from its children.
            Layout.preferredWidth: 0
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 10
            visible: !dialog.postgres
            spacing: 8
            Label {
                id: pathCaption
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.texts.caption
                color: "#687181"
            }
            AppTextField {
                id: pathInput
                objectName: dialog.controlPrefix + "PathInput"
                width: Math.max(120, pathRow.width - pathCaption.width - browseButton.width - readButton.width
                    - 3 * pathRow.spacing)
                font.pixelSize: 12
                selectByMouse: true
                placeholderText: dialog.texts.placeholder
                onTextEdited: dialog.resetCatalog()
                onAccepted: {
                    if (dialog.matchingPath)
                        dialog.readPage(0)
                }
            }
            VelButton {
                id: browseButton
                objectName: dialog.controlPrefix + "Browse"
                anchors.verticalCenter: parent.verticalCenter
                text: "浏览…"
                iconName: "folder"
                enabled: !dialog.jobBusy
                onClicked: (dialog.dwg ? dwgChooser : dialog.sql ? sqlChooser : folderChooser).object.open()
            }
            VelButton {
                id: readButton
                objectName: dialog.controlPrefix + "ReadLayers"
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.catalogBusy ? "读取中…" : "读取图层"
                enabled: dialog.matchingPath && !dialog.jobBusy && !dialog.catalogBusy
                onClicked: {
                    dialog.resetCatalog()
                    dialog.readPage(0)
                }
            }
        }

        ImportGroupPicker {
            id: groupPicker
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            document: dialog.document
            controlName: dialog.controlPrefix + "TargetGroup"
        }

        // A positioner for the same reason as the path row: the summary
        // changes while the dialog is closed.
        Row {
            id: summaryRow
            objectName: dialog.controlPrefix + "SummaryRow"
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            spacing: 12
            Label {
                id: summaryCount
                text: dialog.catalogReady ? "已识别 " + dialog.datasetTotal + " 个源图层" : "支持点、线、面及多部件图层"
                color: "#454953"
            }
            Label { id: summaryMode; text: "各图层独立配置"; color: "#687181" }
            Label {
                width: Math.max(0, summaryRow.width - summaryCount.width - summaryMode.width - 2 * summaryRow.spacing)
                text: dialog.texts.note
                color: "#888e9a"
                elide: Text.ElideRight
            }
        }

        GdbDrawingOptions {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            visible: dialog.dwg
            owner: dialog
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            GdbLayerColumn {
                id: layerColumn
                Layout.preferredWidth: dialog.width < 900 ? 220 : 264
                Layout.maximumWidth: Layout.preferredWidth
                Layout.fillHeight: true
                owner: dialog
            }
            Rectangle { Layout.fillHeight: true; width: 1; color: "#e9eaee" }
            GdbDetailTabs {
                id: detailTabs
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                Layout.fillHeight: true
                owner: dialog
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: errorLine.implicitHeight + 12
            visible: dialog.errorText.length > 0
            color: "#fdecee"
            Text {
                id: errorLine
                objectName: dialog.controlPrefix + "ErrorText"
                anchors.fill: parent
                anchors.leftMargin: 18
                anchors.rightMargin: 18
                verticalAlignment: Text.AlignVCenter
                text: dialog.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: "#d64550"
            }
        }
    }

    footer: Item {
        implicitHeight: 55
        Rectangle { width: parent.width; height: 1; color: "#e9eaee" }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            spacing: 8
            Label {
                objectName: dialog.controlPrefix + "Summary"
                Layout.fillWidth: true
                text: dialog.selectedSummary
                color: "#687181"
            }
            VelButton {
                objectName: dialog.controlPrefix + "LoadButton"
                primary: true
                text: (dialog.dwg ? "开始加载" : "开始导入") + (dialog.choices.length > 0 ? " " + dialog.choices.length + " 个图层" : "")
                enabled: dialog.canStart
                onClicked: dialog.startLoad()
            }
            VelButton {
                objectName: dialog.controlPrefix + "Cancel"
                text: "取消"
                onClicked: dialog.close()
            }
        }
    }
}
