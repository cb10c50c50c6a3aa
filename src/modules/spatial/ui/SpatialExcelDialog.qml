import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import "../../../shared"
import "panels"
import "templates"
import "../../../shared/ErrorTexts.js" as ErrorTexts

// Imports the rows of one worksheet as a new point layer. The workbook is
// read in the background as the document's preview job, 20 rows a page,
// every row marked valid or invalid; the first reading detects the
// coordinate columns. Every setting change counts a version, so an answer
// that belongs to older settings is dropped and read again; only settings
// that a finished preview has tested can be imported. Sheet, column and
// cell texts come from the workbook and are drawn as plain text.
WindowDialog {
    id: dialog

    required property var document
    property var preview: ({})
    property string requestId: ""
    property string feedback: ""
    property bool ready: false
    property bool restoring: false
    property bool resetMapping: true
    property int version: 0
    property int requestVersion: -1
    property int pageOffset: 0
    // The coordinate catalogue is read the first time the dialog shows.
    property bool catalogueNeeded: false
    readonly property var job: document ? document.sourceJob : ({})
    readonly property bool jobBusy: job.busy === true
    readonly property bool inspecting: requestId.length > 0
    readonly property string pathText: pathInput.text.trim()
    readonly property bool matchingPath: /\.xlsx?$/i.test(pathText)
    readonly property var fields: preview && Array.isArray(preview.fields) ? preview.fields : []
    readonly property var columns: [{ name: "未设置", index: -1 }].concat(fields.map(field => ({ name: String(field.name), index: Number(field.index) })))
    readonly property var nameColumns: [{ name: "默认名称（点 1、点 2…）", index: -1 }].concat(columns.slice(1))
    readonly property var sheets: preview && Array.isArray(preview.sheets) ? preview.sheets : []
    readonly property bool separate: storage.currentIndex !== 1
    readonly property var separators: [",", "，", ";", "；", "whitespace", "\t", "custom"]
    readonly property string mappingError: preview && preview.mappingError ? String(preview.mappingError) : ""
    // What the user must know of the sheet's values (formula cells whose
    // results are errors, imported empty).
    readonly property string valueWarning: preview && preview.warnings ? Array.from(preview.warnings).join("\n") : ""
    readonly property bool canImport: groupPicker.valid && ready && !jobBusy && preview.canImport === true
        && layerName.text.trim().length > 0
    readonly property alias refreshTimer: refreshTimer
    readonly property alias groupPicker: groupPicker
    readonly property alias crsPicker: crsPicker
    readonly property alias readProgress: readProgress

    objectName: "excelImportDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(1120, parent.width - 32) : 1120
    height: parent ? Math.min(760, parent.height - 40) : 760
    padding: 0
    modal: true
    closePolicy: Popup.NoAutoClose
    font.pixelSize: 12
    title: "导入 Excel 点数据"

    function openImport(path) {
        stopPreview()
        restoring = true
        // While restoring: the system chosen below is no edit of the user's.
        catalogueNeeded = true
        pathInput.text = ""
        fileChooser.renew()
        preview = ({})
        feedback = ""
        ready = false
        resetMapping = true
        version += 1
        requestVersion = -1
        pageOffset = 0
        sheet.currentIndex = -1
        storage.currentIndex = 0
        xColumn.currentIndex = 0
        yColumn.currentIndex = 0
        coordinateColumn.currentIndex = 0
        nameColumn.currentIndex = 0
        separator.currentIndex = 0
        customSeparator.text = ""
        order.currentIndex = 0
        autoSwap.checked = false
        crsPicker.select("EPSG:4326")
        layerName.text = ""
        settings.contentItem.contentY = 0
        restoring = false
        groupPicker.reset()
        if (path && String(path).length > 0)
            pathInput.text = path
        open()
    }

    function closeImporter() {
        stopPreview()
        close()
    }

    function mapping() {
        const delimiter = separators[Math.max(0, separator.currentIndex)]
        return {
            sheet: sheet.currentIndex >= 0 && sheet.currentIndex < sheets.length ? String(sheets[sheet.currentIndex].name) : "",
            mode: separate ? "separate" : "combined",
            xColumn: xColumn.currentIndex - 1,
            yColumn: yColumn.currentIndex - 1,
            coordinateColumn: coordinateColumn.currentIndex - 1,
            delimiter: delimiter === "custom" ? customSeparator.text : delimiter,
            order: order.currentIndex === 1 ? "yx" : "xy",
            crs: crsPicker.crs,
            autoSwap: autoSwap.checked,
            nameColumn: nameColumn.currentIndex - 1,
            name: layerName.text.trim()
        }
    }

    function changed(reset, start) {
        if (restoring)
            return
        ready = false
        version += 1
        resetMapping = reset === true
        pageOffset = start === undefined ? 0 : start
        refreshTimer.restart()
    }

    function readPreview() {
        if (!visible || !matchingPath)
            return
        if (document.sourceJob.busy === true) {
            refreshTimer.restart()
            return
        }
        feedback = ""
        const chosenSheet = sheet.currentIndex >= 0 && sheet.currentIndex < sheets.length ? String(sheets[sheet.currentIndex].name) : ""
        const answer = document.executeCommand("spatial.source.excel.preview", {
            path: pathText,
            mapping: resetMapping ? (chosenSheet.length > 0 ? { sheet: chosenSheet } : {}) : mapping(),
            offset: pageOffset,
            limit: 20
        })
        if (answer.ok === true) {
            requestId = String(answer.value)
            requestVersion = version
        } else {
            feedback = String(answer.error || "")
        }
    }

    function restoreOptions(value) {
        const name = layerName.text
        sheet.currentIndex = sheets.findIndex(entry => String(entry.name) === String(value.sheet))
        storage.currentIndex = value.mode === "combined" ? 1 : 0
        xColumn.currentIndex = Number(value.xColumn) + 1
        yColumn.currentIndex = Number(value.yColumn) + 1
        coordinateColumn.currentIndex = Number(value.coordinateColumn) + 1
        nameColumn.currentIndex = Number(value.nameColumn) + 1
        const delimiterIndex = separators.indexOf(String(value.delimiter))
        if (delimiterIndex >= 0 && delimiterIndex < separators.length - 1) {
            separator.currentIndex = delimiterIndex
        } else {
            separator.currentIndex = separators.length - 1
            customSeparator.text = String(value.delimiter || "")
        }
        order.currentIndex = value.order === "yx" ? 1 : 0
        autoSwap.checked = value.autoSwap === true
        crsPicker.select(String(value.crs || ""))
        layerName.text = resetMapping ? String(value.name || "") : name
    }

    function followJob() {
        const current = document.sourceJob
        if (requestId.length === 0 || current.id !== requestId || current.busy === true)
            return
        requestId = ""
        if (requestVersion !== version) {
            refreshTimer.restart()
            return
        }
        if (String(current.error || "").length > 0) {
            feedback = ErrorTexts.jobMessage(current)
            return
        }
        restoring = true
        preview = current
        restoreOptions(current.mapping || {})
        restoring = false
        ready = true
        resetMapping = false
    }

    function stopPreview() {
        refreshTimer.stop()
        if (requestId.length > 0 && document.sourceJob.busy === true && document.sourceJob.id === requestId)
            document.executeCommand("spatial.source.cancel", { jobId: requestId })
        requestId = ""
    }

    function startImport() {
        if (!canImport)
            return
        const answer = document.executeCommand("spatial.source.load", {
            path: pathText, excel: mapping(), fingerprint: String(preview.fingerprint || ""), groupId: groupPicker.groupId
        }, document.revision)
        if (answer.ok === true)
            closeImporter()
        else
            feedback = String(answer.error || "")
    }

    onAboutToShow: catalogueNeeded = true
    onOpened: {
        if (matchingPath && !ready)
            refreshTimer.restart()
    }
    onAboutToHide: stopPreview()

    Connections {
        target: dialog.document
        function onSourceJobChanged() { dialog.followJob() }
    }

    Timer {
        id: refreshTimer
        interval: 220
        onTriggered: dialog.readPreview()
    }

    SpatialSourceReadProgress {
        id: readProgress
        document: dialog.document
        importer: dialog
        controlPrefix: "excel"
        title: "正在读取工作簿"
        requestId: dialog.requestId
        pending: refreshTimer.running
        onCancelRequested: dialog.stopPreview()
    }

    ChooserSlot {
        id: fileChooser
        host: dialog.contentItem
        hostDialog: dialog
        folderKey: "excel"
        FileDialog {
            objectName: "excelFileChooser"
            title: "选择 Excel 文件"
            nameFilters: ["Excel 工作簿 (*.xls *.xlsx *.XLS *.XLSX)"]
            onAccepted: pathInput.text = selectedFile.toString()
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
            AppIcon { width: 18; height: 18; name: "import"; stroke: "#5d63ff" }
            Label { text: "导入 Excel 点数据"; font.bold: true; font.pixelSize: 13; color: "#454953" }
            Label { Layout.fillWidth: true; text: "坐标识别与预览"; color: "#888e9a" }
            ToolButton {
                objectName: "excelClose"
                text: "×"
                Accessible.name: "关闭导入 Excel 点数据"
                onClicked: dialog.closeImporter()
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
    }

    contentItem: FocusScope {
        Keys.onEscapePressed: dialog.closeImporter()

        ColumnLayout {
            anchors.fill: parent
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                Layout.topMargin: 12
                spacing: 8
                Label { text: "Excel 文件"; color: "#687181" }
                AppTextField {
                    id: pathInput
                    objectName: "excelPathInput"
                    Layout.fillWidth: true
                    font.pixelSize: 12
                    selectByMouse: true
                    placeholderText: "选择 .xls 或 .xlsx 文件"
                    onTextChanged: {
                        if (dialog.restoring)
                            return
                        // What was said of the former path is no word on this one.
                        dialog.feedback = ""
                        dialog.restoring = true
                        dialog.preview = ({})
                        dialog.restoring = false
                        dialog.changed(true)
                    }
                    onAccepted: dialog.readPreview()
                }
                TemplateButton {
                    objectName: "excelBrowse"
                    text: "浏览…"
                    iconName: "folder"
                    onClicked: fileChooser.object.open()
                }
                TemplateButton {
                    objectName: "excelRead"
                    text: dialog.inspecting ? "读取中…" : "读取工作簿"
                    enabled: dialog.matchingPath && !dialog.jobBusy
                    onClicked: dialog.changed(true)
                }
            }

            ImportGroupPicker {
                id: groupPicker
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                document: dialog.document
                controlName: "excelTargetGroup"
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                Layout.preferredHeight: 47
                radius: 4
                color: "#f6f7fb"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 16
                    Text {
                        objectName: "excelFileName"
                        Layout.fillWidth: true
                        text: dialog.preview.fileName ? String(dialog.preview.fileName) : "尚未选择工作簿"
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: 12
                        font.bold: true
                        color: "#454953"
                    }
                    Label { text: dialog.sheets.length + " 个工作表"; color: "#687181" }
                    Label {
                        objectName: "excelRowSummary"
                        text: Number(dialog.preview.total || 0) + " 行 · " + dialog.fields.length + " 列"
                        color: "#687181"
                    }
                    Label {
                        objectName: "excelStatus"
                        text: !dialog.ready ? "等待预览" : dialog.mappingError.length > 0 ? "待配置坐标"
                            : dialog.separate ? "经纬度双列" : "合并坐标列"
                        color: "#5d63ff"
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                spacing: 16

                ColumnLayout {
                    Layout.preferredWidth: 305
                    Layout.maximumWidth: 305
                    Layout.fillHeight: true
                    spacing: 8
                    Label { text: "坐标列配置"; font.bold: true; color: "#454953" }
                    WheelScrollView {
                        id: settings
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        contentWidth: availableWidth
                        clip: true
                        ColumnLayout {
                            width: settings.availableWidth - 10
                            spacing: 8
                            GridLayout {
                                Layout.fillWidth: true
                                columns: 2
                                columnSpacing: 8
                                rowSpacing: 8
                                Label { text: "工作表"; color: "#687181" }
                                ImportComboBox {
                                    id: sheet
                                    objectName: "excelSheet"
                                    Layout.fillWidth: true
                                    model: dialog.sheets
                                    textRole: "name"
                                    onActivated: dialog.changed(true)
                                }
                                Label { text: "坐标存储"; color: "#687181" }
                                ImportComboBox {
                                    id: storage
                                    objectName: "excelStorage"
                                    Layout.fillWidth: true
                                    model: ["分开的两列", "合并在一列"]
                                    onActivated: dialog.changed()
                                }
                                Label { text: "经度（X）列"; color: "#687181" }
                                ImportComboBox {
                                    id: xColumn
                                    objectName: "excelXColumn"
                                    Layout.fillWidth: true
                                    model: dialog.columns
                                    textRole: "name"
                                    enabled: dialog.separate
                                    onActivated: dialog.changed()
                                }
                                Label { text: "纬度（Y）列"; color: "#687181" }
                                ImportComboBox {
                                    id: yColumn
                                    objectName: "excelYColumn"
                                    Layout.fillWidth: true
                                    model: dialog.columns
                                    textRole: "name"
                                    enabled: dialog.separate
                                    onActivated: dialog.changed()
                                }
                                Label { text: "坐标所在列"; color: "#687181" }
                                ImportComboBox {
                                    id: coordinateColumn
                                    objectName: "excelCoordinateColumn"
                                    Layout.fillWidth: true
                                    model: dialog.columns
                                    textRole: "name"
                                    enabled: !dialog.separate
                                    onActivated: dialog.changed()
                                }
                                Label { text: "分隔方式"; color: "#687181" }
                                ImportComboBox {
                                    id: separator
                                    objectName: "excelSeparator"
                                    Layout.fillWidth: true
                                    model: ["英文逗号（,）", "中文逗号（，）", "英文分号（;）", "中文分号（；）", "空格", "制表符", "自定义"]
                                    enabled: !dialog.separate
                                    onActivated: dialog.changed()
                                }
                                Label { text: "自定义分隔符"; color: "#687181" }
                                AppTextField {
                                    id: customSeparator
                                    objectName: "excelCustomSeparator"
                                    Layout.fillWidth: true
                                    font.pixelSize: 12
                                    maximumLength: 8
                                    placeholderText: "输入分隔符"
                                    enabled: !dialog.separate && separator.currentIndex === dialog.separators.length - 1
                                    onTextEdited: dialog.changed()
                                }
                                Label { text: "坐标顺序"; color: "#687181" }
                                ImportComboBox {
                                    id: order
                                    objectName: "excelCoordinateOrder"
                                    Layout.fillWidth: true
                                    model: ["经度在前，纬度在后", "纬度在前，经度在后"]
                                    enabled: !dialog.separate
                                    onActivated: dialog.changed()
                                }
                                Label { text: "坐标系"; color: "#687181"; Layout.alignment: Qt.AlignTop }
                                CoordinateCrsPicker {
                                    id: crsPicker
                                    Layout.fillWidth: true
                                    controlName: "excelCrs"
                                    catalog: dialog.catalogueNeeded && dialog.document ? dialog.document.coordinateCatalog() : []
                                    onCrsChanged: dialog.changed()
                                }
                                VelCheckBox {
                                    id: autoSwap
                                    objectName: "excelAutoSwap"
                                    Layout.columnSpan: 2
                                    text: "自动纠正明显颠倒的经纬度"
                                    enabled: crsPicker.info.geographic === true
                                    onClicked: dialog.changed()
                                }
                                Label { text: "名称字段"; color: "#687181" }
                                ImportComboBox {
                                    id: nameColumn
                                    objectName: "excelNameColumn"
                                    Layout.fillWidth: true
                                    model: dialog.nameColumns
                                    textRole: "name"
                                    onActivated: dialog.changed()
                                }
                                Label { text: "目标图层"; color: "#687181" }
                                AppTextField {
                                    id: layerName
                                    objectName: "excelLayerName"
                                    Layout.fillWidth: true
                                    font.pixelSize: 12
                                    maximumLength: 120
                                    placeholderText: "输入图层名称"
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                color: "#888e9a"
                                text: "首行为表头，保留所有属性列。\n所选字段复制到名称，空值显示 NULL；也可导入后在图层面板更新。\n读取已保存的单元格值，不执行公式。"
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 8
                    RowLayout {
                        Label { Layout.fillWidth: true; text: "数据预览"; font.bold: true; color: "#454953" }
                        Label { text: "● 有效坐标"; color: "#2f9e5b" }
                        Label { text: "● 异常记录"; color: "#d64550" }
                    }
                    Rectangle {
                        readonly property bool warning: dialog.feedback.length > 0
                            || (!dialog.inspecting && dialog.ready && dialog.mappingError.length > 0)
                        Layout.fillWidth: true
                        Layout.preferredHeight: notice.implicitHeight + 16
                        radius: 4
                        color: warning ? "#fdecee" : "#f3f3ff"
                        Text {
                            id: notice
                            objectName: "excelNotice"
                            anchors.fill: parent
                            anchors.margins: 8
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: parent.warning ? "#d64550" : "#454953"
                            text: dialog.feedback.length > 0 ? dialog.feedback
                                : dialog.inspecting ? "正在读取工作表并检查坐标…"
                                : !dialog.ready ? "选择 Excel 文件后，自动识别坐标列并显示预览。"
                                : dialog.mappingError.length > 0 ? dialog.mappingError
                                : (dialog.valueWarning.length > 0 ? dialog.valueWarning + "\n" : "")
                                  + "请核对坐标列和坐标系。异常记录会自动跳过，原文件保持不变。"
                        }
                    }
                    ExcelPreviewTable {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        preview: dialog.preview
                        busy: dialog.inspecting
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "excelPageSummary"
                            Layout.fillWidth: true
                            color: "#687181"
                            text: !dialog.ready ? "每页预览 20 条"
                                : "本页 " + dialog.preview.valid + " 条有效，" + dialog.preview.invalid + " 条异常"
                                  + (Number(dialog.preview.corrected) !== 0 ? "，纠正 " + dialog.preview.corrected + " 条" : "")
                        }
                        TemplateButton {
                            objectName: "excelPreviousPage"
                            text: "上一页"
                            enabled: dialog.ready && Number(dialog.preview.offset) > 0
                            onClicked: dialog.changed(false, Math.max(0, Number(dialog.preview.offset) - 20))
                        }
                        TemplateButton {
                            objectName: "excelNextPage"
                            text: "下一页"
                            enabled: dialog.ready && Number(dialog.preview.nextOffset) >= 0
                            onClicked: dialog.changed(false, Number(dialog.preview.nextOffset))
                        }
                    }
                }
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
                Layout.fillWidth: true
                color: "#687181"
                text: dialog.canImport ? "导入时检查全部记录，自动跳过异常坐标。" : "完成坐标配置后即可导入点数据"
            }
            TemplateButton {
                objectName: "excelImportButton"
                primary: true
                text: "导入点数据"
                enabled: dialog.canImport
                onClicked: dialog.startImport()
            }
            TemplateButton {
                objectName: "excelCancel"
                text: "取消"
                onClicked: dialog.closeImporter()
            }
        }
    }
}
