import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import "../../../shared"
import "panels"
import "CoordinateFileRules.js" as Rules

// Converts the coordinates of a local vector file into another system and
// saves the result as a new file, without touching the project. An
// inspection job reads the file's layers and declared systems; the
// conversion runs as the document's background source job, which the
// dialog follows by the id its command answered, can cancel until the
// result is being published, and can leave running ("后台运行"): reopening
// shows its progress again. Layer and system names and job messages come
// from files and are drawn as plain text.
VelDialog {
    id: dialog

    required property var document
    // The coordinate catalogue is read the first time the dialog shows.
    property bool catalogueNeeded: false
    property string inspectId: ""
    property string jobId: ""
    property var preview: ({})
    property string message: ""
    property bool failed: false
    property int offset: 0
    property bool automaticDestination: true
    readonly property var formats: document ? document.coordinateFileFormats() : []
    readonly property var selectedFormat: formatList.currentIndex >= 0 && formatList.currentIndex < formats.length
        ? formats[formatList.currentIndex] : ({})
    readonly property var layers: preview && preview.layers ? preview.layers : []
    readonly property int total: preview && preview.total !== undefined ? Number(preview.total) : 0
    readonly property var selectedLayer: layerList.currentIndex > 0 && layerList.currentIndex <= layers.length
        ? layers[layerList.currentIndex - 1] : null
    readonly property bool missingCrs: selectedLayer ? selectedLayer.hasCrs !== true
        : layers.some(layer => layer.hasCrs !== true)
    readonly property bool specifySource: overrideSource.checked || missingCrs
    readonly property var job: document ? document.sourceJob : ({})
    readonly property bool converting: jobId.length > 0 && job.id === jobId && job.busy === true
    readonly property bool inspecting: inspectTimer.running
        || (inspectId.length > 0 && job.id === inspectId && job.busy === true)
    // The percent of the source read by the running inspection; -1 while
    // unknown (before it starts, or for files read without counting).
    readonly property int inspectProgress: inspectId.length > 0 && job.id === inspectId && job.busy === true
        && Number(job.progress) >= 0 ? Number(job.progress) : -1
    readonly property bool ready: Rules.ready({
        fingerprint: preview ? preview.fingerprint : "", inspecting: inspecting, busy: job.busy === true,
        destination: destination.text, targetCrs: targetPicker.crs, specifySource: specifySource,
        sourceCrs: sourcePicker.crs, format: selectedFormat, total: total, layerChosen: selectedLayer !== null
    })
    readonly property string warning: Rules.warning(selectedFormat, targetPicker.crs, total, selectedLayer !== null)

    objectName: "coordinateFileDialog"
    title: "文件坐标转换"
    width: parent ? Math.min(740, parent.width - 32) : 740
    height: parent ? Math.min(580, parent.height - 32) : 580
    padding: 0

    function suggestDestination() {
        if (!automaticDestination || sourcePath.text.trim().length === 0)
            return
        destination.text = Rules.suggestedDestination(sourcePath.text, targetPicker.crs, selectedFormat.suffix)
    }

    function cancelInspection() {
        if (inspectId.length > 0 && job.id === inspectId && job.busy === true)
            document.executeCommand("spatial.source.cancel", { jobId: inspectId })
        inspectId = ""
    }

    function inspect(reset) {
        if (converting)
            return
        if (reset) {
            offset = 0
            preview = ({})
            layerList.currentIndex = 0
            message = ""
        }
        cancelInspection()
        if (visible && sourcePath.text.trim().length > 0)
            inspectTimer.restart()
    }

    function sendInspection() {
        if (!visible)
            return
        if (document.sourceJob.busy === true) {
            inspectTimer.restart()
            return
        }
        const answer = document.executeCommand("spatial.source.reproject.inspect",
            { path: sourcePath.text.trim(), offset: offset, limit: 100 })
        if (answer.ok === true) {
            inspectId = Rules.jobIdOf(answer.value)
        } else {
            failed = true
            message = String(answer.error || "")
        }
    }

    function startConversion() {
        if (!ready)
            return
        const args = {
            path: sourcePath.text.trim(), destination: destination.text.trim(), format: selectedFormat.id,
            targetCrs: targetPicker.crs, allowApproximate: !strict.checked, fingerprint: preview.fingerprint
        }
        if (selectedLayer)
            args.layer = selectedLayer.name
        if (specifySource)
            args.sourceCrs = sourcePicker.crs
        const answer = document.executeCommand("spatial.source.reproject", args, document.revision)
        failed = answer.ok !== true
        message = answer.ok === true ? "正在转换坐标…" : String(answer.error || "")
        jobId = answer.ok === true ? Rules.jobIdOf(answer.value) : ""
    }

    function followJob() {
        const current = document.sourceJob
        if (inspectId.length > 0 && current.id === inspectId && current.busy !== true) {
            inspectId = ""
            const error = String(current.error || "")
            failed = error.length > 0
            message = error.length > 0 ? String(current.message || "") : ""
            preview = error.length > 0 ? ({}) : current
            layerList.currentIndex = error.length === 0 && Number(current.total) === 1 ? 1 : 0
        }
        if (jobId.length > 0 && current.id === jobId) {
            message = current.message ? String(current.message) : ""
            failed = String(current.error || "").length > 0
            if (current.busy !== true && current.error === "conversion_source_changed")
                preview = ({})
        }
    }

    function movePage(delta) {
        offset = Math.max(0, offset + delta)
        inspect(false)
    }

    Component.onCompleted: {
        targetPicker.select(document && document.coordinateDisplay ? document.coordinateDisplay : "EPSG:4490")
        sourcePicker.select("")
    }

    onSelectedFormatChanged: suggestDestination()

    onAboutToShow: catalogueNeeded = true
    onOpened: {
        if (!converting && !(preview && preview.fingerprint))
            inspect(true)
    }
    onClosed: {
        inspectTimer.stop()
        cancelInspection()
    }

    Connections {
        target: dialog.document
        function onSourceJobChanged() { dialog.followJob() }
        function onProjectOpened() {
            dialog.close()
            dialog.preview = ({})
            dialog.jobId = ""
        }
    }

    // Typing produces one inspection, 220 ms after the last change; while
    // another job holds the document it waits 220 ms at a time.
    Timer {
        id: inspectTimer
        interval: 220
        onTriggered: dialog.sendInspection()
    }

    FileDialog {
        id: openFileDialog
        objectName: "coordinateFileOpenDialog"
        title: "选择坐标转换源文件"
        nameFilters: ["矢量文件 (*.shp *.geojson *.json *.kml *.kmz *.dxf *.gpkg)"]
        fileMode: FileDialog.OpenFile
        onAccepted: sourcePath.text = selectedFile.toString()
    }

    SaveFileDialog {
        id: saveFileDialog
        objectName: "coordinateFileSaveDialog"
        title: "保存转换结果"
        nameFilters: [(dialog.selectedFormat.label || "GeoPackage") + " (*." + (dialog.selectedFormat.suffix || "gpkg") + ")"]
        defaultSuffix: dialog.selectedFormat.suffix || "gpkg"
        onAccepted: {
            dialog.automaticDestination = false
            destination.text = chosenFile.toString()
        }
    }

    component Caption: Text {
        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
        font.pixelSize: 12
        color: "#687181"
    }

    contentItem: WheelScrollView {
        id: scroll
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        clip: true

        ColumnLayout {
            x: 20
            width: scroll.availableWidth - 40
            spacing: 12

            Item { Layout.preferredHeight: 6 }

            Text {
                Layout.fillWidth: true
                text: "选择源文件和目标坐标系，将转换结果另存为新文件。"
                font.pixelSize: 12
                color: "#8c93a0"
                wrapMode: Text.Wrap
            }

            GridLayout {
                objectName: "coordinateFileForm"
                Layout.fillWidth: true
                columns: 3
                columnSpacing: 12
                rowSpacing: 12
                enabled: !dialog.converting

                Caption { text: "源文件" }
                AppTextField {
                    id: sourcePath
                    objectName: "coordinateFileSourcePath"
                    Layout.fillWidth: true
                    implicitHeight: 31
                    font.pixelSize: 12
                    selectByMouse: true
                    placeholderText: "SHP、GeoJSON、KML/KMZ、DXF、GeoPackage"
                    Accessible.name: "源文件"
                    onTextChanged: {
                        dialog.inspect(true)
                        dialog.suggestDestination()
                    }
                }
                CoordinateButton {
                    objectName: "coordinateFileBrowse"
                    text: "浏览…"
                    onClicked: openFileDialog.open()
                }

                Caption { text: "源图层"; visible: dialog.total > 1 }
                CoordinateOptionList {
                    id: layerList
                    objectName: "coordinateFileLayer"
                    Layout.fillWidth: true
                    visible: dialog.total > 1
                    enabled: !dialog.inspecting
                    model: ["全部图层"].concat(dialog.layers.map(layer => String(layer.name)))
                    Accessible.name: "源图层"
                }
                Item { visible: dialog.total > 1; implicitWidth: 1 }

                Caption { text: "图层分页"; visible: dialog.total > 100 }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.columnSpan: 2
                    visible: dialog.total > 100
                    spacing: 10
                    CoordinateButton {
                        objectName: "coordinateFilePreviousPage"
                        text: "上一页"
                        enabled: dialog.offset > 0 && !dialog.inspecting
                        onClicked: dialog.movePage(-100)
                    }
                    Text {
                        objectName: "coordinateFilePageRange"
                        text: Rules.pageRange(dialog.offset, dialog.total)
                        font.pixelSize: 12
                        color: "#454953"
                    }
                    CoordinateButton {
                        objectName: "coordinateFileNextPage"
                        text: "下一页"
                        enabled: dialog.offset + 100 < dialog.total && !dialog.inspecting
                        onClicked: dialog.movePage(100)
                    }
                    Item { Layout.fillWidth: true }
                }

                Caption { text: "源坐标系"; Layout.alignment: Qt.AlignRight | Qt.AlignTop; Layout.topMargin: 7 }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.columnSpan: 2
                    spacing: 6
                    Text {
                        objectName: "coordinateFileSourceStatus"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 31
                        visible: !dialog.specifySource
                        verticalAlignment: Text.AlignVCenter
                        text: Rules.sourceStatus(dialog.inspecting, dialog.selectedLayer, dialog.total,
                                                 dialog.inspectProgress)
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: "#454953"
                        elide: Text.ElideRight
                    }
                    // A large file takes seconds to read before its system
                    // is known.
                    ProgressBar {
                        objectName: "coordinateFileInspectProgress"
                        Layout.fillWidth: true
                        visible: dialog.inspecting
                        from: 0
                        to: 1
                        indeterminate: dialog.inspectProgress < 0
                        value: Math.max(0, dialog.inspectProgress) / 100
                    }
                    CoordinateCrsPicker {
                        id: sourcePicker
                        objectName: "coordinateFileSourcePicker"
                        Layout.fillWidth: true
                        visible: dialog.specifySource
                        catalog: dialog.catalogueNeeded && dialog.document ? dialog.document.coordinateCatalog() : []
                        controlName: "coordinateFileSource"
                    }
                    Text {
                        objectName: "coordinateFileMissingCrs"
                        Layout.fillWidth: true
                        visible: dialog.missingCrs
                        text: "文件未声明源坐标系，请选择原文件使用的坐标系。"
                        font.pixelSize: 11
                        color: "#c7404d"
                        wrapMode: Text.Wrap
                    }
                }

                Caption { text: "目标坐标系" }
                CoordinateCrsPicker {
                    id: targetPicker
                    objectName: "coordinateFileTargetPicker"
                    Layout.fillWidth: true
                    Layout.columnSpan: 2
                    catalog: sourcePicker.catalog
                    controlName: "coordinateFileTarget"
                    onCrsChanged: dialog.suggestDestination()
                }

                Caption { text: "输出格式"; Layout.alignment: Qt.AlignRight | Qt.AlignTop; Layout.topMargin: 8 }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.columnSpan: 2
                    spacing: 6
                    CoordinateOptionList {
                        id: formatList
                        objectName: "coordinateFileFormat"
                        Layout.fillWidth: true
                        model: dialog.formats
                        textRole: "label"
                        currentIndex: 0
                        Accessible.name: "输出格式"
                    }
                    Text {
                        objectName: "coordinateFileFormatHint"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: dialog.selectedFormat.description || ""
                        font.pixelSize: 11
                        color: "#8c93a0"
                        wrapMode: Text.Wrap
                    }
                }

                Caption { text: "另存为" }
                AppTextField {
                    id: destination
                    objectName: "coordinateFileDestination"
                    Layout.fillWidth: true
                    implicitHeight: 31
                    font.pixelSize: 12
                    selectByMouse: true
                    placeholderText: "选择新的文件名"
                    Accessible.name: "另存为"
                    onTextEdited: dialog.automaticDestination = false
                }
                CoordinateButton {
                    objectName: "coordinateFileSaveBrowse"
                    text: "浏览…"
                    onClicked: saveFileDialog.open()
                }
            }

            Text {
                objectName: "coordinateFileWarning"
                Layout.fillWidth: true
                visible: text.length > 0
                text: dialog.warning
                font.pixelSize: 12
                color: "#b5651d"
                wrapMode: Text.Wrap
            }

            CoordinateButton {
                id: advanced
                objectName: "coordinateFileAdvanced"
                textOnly: true
                checkable: true
                enabled: !dialog.converting
                text: (checked ? "▾ " : "▸ ") + "高级选项"
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                visible: advanced.checked
                enabled: !dialog.converting
                spacing: 2
                VelCheckBox {
                    id: overrideSource
                    objectName: "coordinateFileOverrideSource"
                    Layout.fillWidth: true
                    text: "手动指定源坐标系（覆盖所选图层的原坐标定义）"
                }
                VelCheckBox {
                    id: strict
                    objectName: "coordinateFileStrict"
                    Layout.fillWidth: true
                    text: "仅使用严格基准转换（缺少参数时停止）"
                }
                Text {
                    Layout.fillWidth: true
                    text: "默认自动选择可用转换；如采用近似结果，完成后会说明。"
                    font.pixelSize: 11
                    color: "#8c93a0"
                    wrapMode: Text.Wrap
                }
            }

            ColumnLayout {
                objectName: "coordinateFileProgress"
                Layout.fillWidth: true
                visible: dialog.converting
                spacing: 6
                ProgressBar {
                    objectName: "coordinateFileProgressBar"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    indeterminate: !(Number(dialog.job.progress) >= 0)
                    value: Number(dialog.job.progress) >= 0 ? Number(dialog.job.progress) / 100 : 0
                }
                Text {
                    objectName: "coordinateFileProcessed"
                    text: "已处理 " + (dialog.job.processed !== undefined ? dialog.job.processed : 0) + " 个要素"
                    font.pixelSize: 12
                    color: "#454953"
                }
            }

            Text {
                objectName: "coordinateFileMessage"
                Layout.fillWidth: true
                visible: dialog.message.length > 0
                text: dialog.message
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: dialog.failed ? "#c7404d" : "#454953"
                wrapMode: Text.WrapAnywhere
            }

            Item { Layout.preferredHeight: 8 }
        }
    }

    footer: Item {
        implicitHeight: 63

        Rectangle {
            width: parent.width
            height: 1
            color: "#e9eaee"
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            CoordinateButton {
                objectName: "coordinateFileCancel"
                visible: dialog.converting
                enabled: dialog.job.phase !== "commit"
                text: "取消转换"
                onClicked: dialog.document.executeCommand("spatial.source.cancel", { jobId: dialog.jobId })
            }
            CoordinateButton {
                objectName: "coordinateFileStart"
                primary: true
                enabled: dialog.ready
                text: "开始转换"
                onClicked: dialog.startConversion()
            }
            CoordinateButton {
                objectName: "coordinateFileClose"
                text: dialog.converting ? "后台运行" : "关闭"
                onClicked: dialog.close()
            }
        }
    }
}
