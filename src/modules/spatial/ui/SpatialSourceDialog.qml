import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import "../../../shared"
import "panels"
import "../../../shared/ErrorTexts.js" as ErrorTexts

// The single entry through which data sources come into a spatial project.
// It imports Shapefiles and GeoJSON files (inspected before import) and
// GeoTIFF rasters itself, hands multi-layer sources to its geodatabase
// dialog and workbooks to its Excel dialog, and owns the load progress
// window that follows every load job of the document. All work runs as the
// document's source jobs, matched by the id their command answered; an
// inspection waits while another job runs and is cancelled when the dialog
// hides, a load never is. File contents and job messages are drawn as
// plain text.
WindowDialog {
    id: dialog

    required property var document
    property string errorText: ""
    property string sourceFormat: "shp"
    property bool rasterAllowApproximate: true
    property var preview: ({})
    // What the vector pane shows: the preview, at once while the dialog
    // shows. A preview cleared as the dialog hides reaches the pane on a
    // later pass of the event loop (or as the dialog shows again, if that
    // comes first): taking the pane's tables and texts down is most of the
    // cost of closing, and closing stands in the way of every load started
    // here.
    property var panePreview: ({})
    property bool hiding: false
    property string previewRequest: ""
    property bool previewPending: false
    readonly property var job: document ? document.sourceJob : ({})
    readonly property bool jobBusy: job.busy === true
    readonly property bool previewReady: preview && preview.layer !== undefined && String(preview.layer).length > 0
    readonly property bool previewBusy: previewPending || (previewRequest.length > 0 && job.id === previewRequest && jobBusy)
    readonly property bool geojson: sourceFormat === "geojson"
    readonly property bool tif: sourceFormat === "tif"
    readonly property string pathText: pathInput.text.trim()
    readonly property bool matchingPath: {
        const path = pathText.toLowerCase()
        return tif ? (path.endsWith(".tif") || path.endsWith(".tiff"))
            : geojson ? (path.endsWith(".geojson") || path.endsWith(".json")) : path.endsWith(".shp")
    }
    readonly property bool loading: jobBusy && job.kind === "load"
    readonly property bool canStart: groupPicker.valid && matchingPath && !jobBusy
        && (tif || (previewReady && !previewBusy && vectorPane.importName.trim().length > 0 && vectorPane.stylesValid
                    && vectorPane.waitingFor.length === 0))
    readonly property alias gdbDialog: gdbDialog
    readonly property alias excelDialog: excelDialog
    readonly property alias loadProgress: loadProgress
    readonly property alias readProgress: readProgress
    readonly property alias vectorPane: vectorPane
    readonly property alias groupPicker: groupPicker
    readonly property alias previewTimer: previewTimer
    readonly property var texts: tif
        ? { title: "加载 TIF 影像", caption: "影像文件", placeholder: "选择 .tif / .tiff 影像",
            mismatch: "请选择 .tif 或 .tiff 文件。" }
        : geojson
        ? { title: "导入 GeoJSON", caption: "GeoJSON 文件", placeholder: "选择 .geojson / .json 文件",
            mismatch: "请选择 .geojson 或 .json 文件；SHP 请使用“加载 SHP”入口。" }
        : { title: "导入 SHP", caption: "SHP 文件", placeholder: "选择 .shp 文件",
            mismatch: "请选择 .shp 文件；GeoJSON 请使用“加载 GeoJSON”入口。" }

    objectName: "sourceImportDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(tif ? 620 : 1080, parent.width - 32) : 1080
    height: parent ? Math.min(tif ? 420 : 704, parent.height - 40) : 704
    padding: 0
    modal: true
    closePolicy: Popup.CloseOnEscape
    font.pixelSize: 12
    title: texts.title

    function openImport(format, path) {
        if (jobBusy)
            return
        sourceFormat = format
        if (format === "excel") {
            excelDialog.openImport(path || "")
            return
        }
        if (["gdb", "dwg", "postgres", "sql"].indexOf(format) >= 0) {
            gdbDialog.openImport(format, path || "")
            return
        }
        clearPreview()
        pathInput.text = ""
        vectorPane.reset()
        shpChooser.renew()
        geoJsonChooser.renew()
        tifChooser.renew()
        errorText = ""
        rasterAllowApproximate = true
        groupPicker.reset()
        pathInput.text = path || ""
        open()
    }

    function showProgress() {
        if (!loading)
            return
        loadProgress.jobId = String(job.id)
        loadProgress.open()
    }

    function clearPreview() {
        previewTimer.stop()
        previewPending = false
        if (previewRequest.length > 0 && job.id === previewRequest && jobBusy)
            document.executeCommand("spatial.source.cancel", { jobId: previewRequest })
        previewRequest = ""
        preview = ({})
    }

    function readPreview() {
        clearPreview()
        errorText = ""
        // The text is read directly: this runs from the field's change
        // handler, possibly before the bindings on it are updated.
        if (!tif && visible && pathInput.text.trim().length > 0) {
            previewPending = true
            previewTimer.restart()
        }
    }

    function sendInspection() {
        if (!visible || tif || !matchingPath) {
            previewPending = false
            return
        }
        if (document.sourceJob.busy === true) {
            previewTimer.restart()
            return
        }
        previewPending = false
        const answer = document.executeCommand("spatial.source.inspect",
                                               { path: pathText, encoding: vectorPane.encodingValue })
        if (answer.ok === true)
            previewRequest = String(answer.value)
        else
            errorText = ErrorTexts.describe(answer.error)
    }

    function followJob() {
        const current = document.sourceJob
        if (previewRequest.length === 0 || current.id !== previewRequest || current.busy === true)
            return
        previewRequest = ""
        if (String(current.error || "").length > 0) {
            errorText = ErrorTexts.jobMessage(current)
            return
        }
        preview = current
        if (vectorPane.importName.length === 0)
            vectorPane.importName = String(current.layer || "").slice(0, 120)
    }

    function startImport() {
        if (!canStart)
            return
        const answer = tif
            ? document.executeCommand("spatial.source.load",
                  { path: pathText, groupId: groupPicker.groupId, allowApproximate: rasterAllowApproximate },
                  document.revision)
            : document.executeCommand("spatial.source.load",
                  { path: pathText, groupId: groupPicker.groupId, encoding: vectorPane.encodingValue,
                    crs: vectorPane.crs.trim(), allowApproximate: vectorPane.allowApproximate,
                    name: vectorPane.importName.trim(), nameField: vectorPane.nameField, styles: vectorPane.styles },
                  -1)
        if (answer.ok === true)
            close()
        else
            errorText = ErrorTexts.describe(answer.error)
    }

    // The dialog that configured the failed load opens again as it was.
    function retry() {
        if (sourceFormat === "excel")
            excelDialog.open()
        else if (["gdb", "dwg", "postgres", "sql"].indexOf(sourceFormat) >= 0)
            gdbDialog.open()
        else
            open()
    }

    onOpened: readPreview()
    onAboutToShow: {
        hiding = false
        paneFollow.stop()
        panePreview = preview
    }
    onAboutToHide: {
        hiding = true
        clearPreview()
    }
    onPreviewChanged: {
        if (hiding)
            paneFollow.restart()
        else
            panePreview = preview
    }
    onClosed: {
        if (!loading)
            vectorPane.resetStyles()
    }
    onLoadingChanged: {
        if (loading) {
            close()
            gdbDialog.close()
            excelDialog.close()
            loadProgress.jobId = String(job.id)
            loadProgress.open()
        } else if (String(job.error || "").length === 0) {
            // A load that left layers out stays in sight to say which and why.
            const skipped = document.sourceJob.skippedLayerErrors
            if (!skipped || !(skipped.length > 0))
                loadProgress.close()
        }
    }
    Component.onCompleted: {
        if (loading)
            showProgress()
    }

    Connections {
        target: dialog.document
        function onSourceJobChanged() { dialog.followJob() }
    }

    Timer {
        id: paneFollow
        interval: 0
        onTriggered: dialog.panePreview = dialog.preview
    }

    Timer {
        id: previewTimer
        interval: 180
        onTriggered: dialog.sendInspection()
    }

    SpatialGdbDialog {
        id: gdbDialog
        document: dialog.document
        parent: dialog.parent
    }
    SpatialExcelDialog {
        id: excelDialog
        document: dialog.document
        parent: dialog.parent
    }
    // The progress popups show on the page's overlay, not inside this
    // dialog: a load started elsewhere (the command road, the assistant)
    // opens them while the dialog is closed and out of any window.
    SpatialSourceReadProgress {
        id: readProgress
        parent: dialog.parent
        document: dialog.document
        importer: dialog
        requestId: dialog.previewRequest
        pending: dialog.previewPending
        onCancelRequested: dialog.clearPreview()
    }
    SpatialSourceLoadProgress {
        id: loadProgress
        parent: dialog.parent
        document: dialog.document
        retryText: dialog.sourceFormat === "dwg" ? "调整加载设置" : "调整导入设置"
        onRetryRequested: dialog.retry()
    }

    ChooserSlot {
        id: shpChooser
        host: dialog.contentItem
        hostDialog: dialog
        folderKey: "sourceShp"
        FileDialog {
            objectName: "sourceShpFileChooser"
            title: "加载 SHP"
            nameFilters: ["Shapefile (*.shp *.SHP)"]
            onAccepted: pathInput.text = selectedFile.toString()
        }
    }
    ChooserSlot {
        id: geoJsonChooser
        host: dialog.contentItem
        hostDialog: dialog
        folderKey: "sourceGeoJson"
        FileDialog {
            objectName: "sourceGeoJsonFileChooser"
            title: "加载 GeoJSON"
            nameFilters: ["GeoJSON (*.geojson *.json *.GEOJSON *.JSON)"]
            onAccepted: pathInput.text = selectedFile.toString()
        }
    }
    ChooserSlot {
        id: tifChooser
        host: dialog.contentItem
        hostDialog: dialog
        folderKey: "sourceTif"
        FileDialog {
            objectName: "sourceTifFileChooser"
            title: "加载 TIF 影像"
            nameFilters: ["GeoTIFF (*.tif *.tiff *.TIF *.TIFF)"]
            onAccepted: pathInput.text = selectedFile.toString()
        }
    }

    Overlay.modal: Rectangle { color: "#1c393e51" }
    background: Rectangle { color: "white"; radius: 5; border.color: "#dddfe7" }

    header: Item {
        objectName: "sourceImportHeader"
        implicitHeight: 43
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 10
            spacing: 8
            AppIcon { width: 18; height: 18; name: "import"; stroke: "#5d63ff" }
            Label {
                Layout.fillWidth: true
                text: dialog.texts.title
                font.bold: true
                font.pixelSize: 13
                color: "#454953"
            }
            ToolButton {
                objectName: "sourceImportDialogClose"
                text: "×"
                Accessible.name: "关闭导入窗口"
                onClicked: dialog.close()
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
    }

    contentItem: ColumnLayout {
        spacing: 10

        // A positioner rather than a layout: the caption and the read button
        // change with the dialog's mode while it is closed, and a layout
        // kept their old widths, drawing the button over the field. Here
        // every width is a live binding; the field takes the room the
        // caption and the buttons leave.
        Row {
            id: pathRow
            Layout.fillWidth: true
            // Its width comes from the column alone, not from its children.
            Layout.preferredWidth: 0
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 12
            spacing: 8
            Label {
                id: pathCaption
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.texts.caption
                color: "#687181"
            }
            AppTextField {
                id: pathInput
                objectName: "sourcePathInput"
                width: Math.max(120, pathRow.width - pathCaption.width - browseButton.width - 2 * pathRow.spacing
                    - (readButton.visible ? readButton.width + pathRow.spacing : 0))
                font.pixelSize: 12
                placeholderText: dialog.texts.placeholder
                selectByMouse: true
                onTextChanged: {
                    dialog.errorText = ""
                    vectorPane.reset()
                    dialog.readPreview()
                }
                onAccepted: dialog.readPreview()
            }
            VelButton {
                id: browseButton
                objectName: "sourceBrowse"
                anchors.verticalCenter: parent.verticalCenter
                text: "浏览…"
                iconName: "folder"
                enabled: !dialog.jobBusy
                onClicked: (dialog.tif ? tifChooser : dialog.geojson ? geoJsonChooser : shpChooser).object.open()
            }
            VelButton {
                id: readButton
                objectName: "sourceReadPreview"
                anchors.verticalCenter: parent.verticalCenter
                visible: !dialog.tif
                text: dialog.previewBusy ? "读取中…" : "读取数据"
                enabled: dialog.matchingPath && !dialog.previewBusy && !dialog.jobBusy
                onClicked: dialog.readPreview()
            }
        }

        ImportGroupPicker {
            id: groupPicker
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            document: dialog.document
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            visible: !dialog.tif
            Text {
                objectName: "sourceStatus"
                Layout.fillWidth: true
                text: dialog.previewBusy ? (dialog.previewRequest.length > 0 && dialog.job.id === dialog.previewRequest
                        ? String(dialog.job.message || "") : "正在准备读取…")
                    : dialog.previewReady ? "已识别 " + (dialog.preview.fields || []).length + " 个源属性字段"
                    : "选择文件后自动读取概览和前 5 条记录"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#687181"
            }
            Label { text: "原文件只读"; color: "#888e9a" }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: "#e9eaee"; visible: !dialog.tif }

        VectorImportPane {
            id: vectorPane
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !dialog.tif
            geojson: dialog.geojson
            preview: dialog.panePreview
            ready: dialog.previewReady
            busy: dialog.previewBusy
            onInspectRequested: dialog.readPreview()
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            visible: dialog.tif
            spacing: 10
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: "#454953"
                text: "选择带坐标信息的 .tif / .tiff 影像，支持 Byte 灰度、RGB、RGBA 和调色板。"
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: "#687181"
                text: "优先按视口读取已有分块与概览，不复制整幅影像。缺少概览时后台建立独立金字塔缓存，支持取消和再次复用。"
            }
            VelCheckBox {
                objectName: "rasterAllowApproximate"
                text: "自动处理坐标转换（优先严格，必要时近似）"
                checked: dialog.rasterAllowApproximate
                onToggled: dialog.rasterAllowApproximate = checked
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: "#888e9a"
                text: "工程和工程备份记录外部影像路径，请保留原 TIF；原文件不会被修改。"
            }
            Item { Layout.fillHeight: true }
        }

        Label {
            objectName: "sourcePathFormatHint"
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            visible: dialog.pathText.length > 0 && !dialog.matchingPath
            text: dialog.texts.mismatch
            wrapMode: Text.Wrap
            color: "#d64550"
        }

        Text {
            objectName: "sourceStartHint"
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            visible: !dialog.tif && !dialog.previewBusy && text.length > 0
            text: vectorPane.waitingFor
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#b7791f"
        }

        Text {
            objectName: "sourceErrorText"
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            visible: dialog.errorText.length > 0
            text: dialog.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#d64550"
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
                objectName: "sourceSummary"
                Layout.fillWidth: true
                color: "#687181"
                elide: Text.ElideRight
                text: dialog.tif ? "原文件保留"
                    : dialog.previewReady
                    ? (Number(dialog.preview.featureCount) < 0 ? "要素数量未知"
                        : Number(dialog.preview.featureCount).toLocaleString(Qt.locale(), "f", 0) + " 个空间要素")
                      + (vectorPane.allowApproximate ? " · 自动坐标转换" : " · 仅严格坐标转换")
                    : "选择文件后确认导入配置"
            }
            VelButton {
                objectName: "sourceLoadButton"
                text: "开始导入"
                primary: true
                enabled: dialog.canStart
                onClicked: dialog.startImport()
            }
            VelButton {
                objectName: "sourceCancel"
                text: "取消"
                onClicked: dialog.close()
            }
        }
    }
}
