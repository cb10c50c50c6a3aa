import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import "../../../shared"
import "../../../shared/ErrorTexts.js" as ErrorTexts

// Asks for the file and format of a vector export (a whole layer, the rows of
// an attribute query, or one feature) and starts it as a background job of
// the document. Each instance follows only the job it started, by its id.
Item {
    id: exporter

    required property var document
    property string layerId: ""
    property string featureId: ""
    property var queryOptions: ({})
    property double revision: -1
    property string jobId: ""
    property string message: ""
    property bool showResultDialog: true
    property string statusObjectName: "vectorExportStatus"
    property alias title: fileDialog.title
    readonly property var formats: document ? document.vectorExportFormats() : []
    readonly property int formatIndex: fileDialog.selectedNameFilter.index
    readonly property var selectedFormat: formatIndex >= 0 && formatIndex < formats.length ? formats[formatIndex] : ({})
    readonly property alias fileDialog: fileDialog
    readonly property alias statusDialog: statusDialog

    signal notice(string text)

    visible: false

    function openQuery(id, options, expectedRevision, caption) {
        layerId = id
        featureId = ""
        queryOptions = Object.assign({}, options || {})
        revision = expectedRevision
        title = caption || "导出矢量文件"
        fileDialog.open()
    }

    function openLayer(id, expectedRevision) {
        openQuery(id, {}, expectedRevision, "导出矢量文件")
    }

    function openFeature(id, expectedRevision) {
        featureId = id
        layerId = ""
        queryOptions = {}
        revision = expectedRevision
        title = "导出矢量文件"
        fileDialog.open()
    }

    function report(text) {
        message = text
        notice(text)
    }

    function reset() {
        fileDialog.close()
        statusDialog.close()
        jobId = ""
        layerId = ""
        featureId = ""
        queryOptions = {}
        revision = -1
    }

    // The accepted file dialog: the destination URL and the chosen format.
    function start(destination, format) {
        const args = { destination: destination.toString(), format: format && format.id ? format.id : "" }
        let command = "spatial.attributes.export"
        if (featureId.length > 0) {
            args.id = featureId
            command = "spatial.feature.export"
        } else {
            args.layerId = layerId
            args.options = queryOptions
        }
        const result = document.executeCommand(command, args, revision)
        jobId = result.ok && result.value && result.value.jobId ? result.value.jobId : ""
        if (result.ok)
            report(document.sourceJob.message || "")
        else if (result.error === "revision_conflict")
            report("数据或选择已变化，请重新打开导出窗口。")
        else
            report("导出失败：" + ErrorTexts.describe(result.error))
        if (showResultDialog)
            statusDialog.open()
        return result.ok === true
    }

    Connections {
        target: exporter.document
        function onSourceJobChanged() {
            const job = exporter.document.sourceJob
            if (exporter.jobId.length === 0 || job.id !== exporter.jobId)
                return
            exporter.report(ErrorTexts.jobMessage(job))
            if (job.busy !== true)
                exporter.jobId = ""
        }
        function onProjectOpened() { exporter.reset() }
    }

    SaveFileDialog {
        id: fileDialog
        folderKey: "vectorExport"
        title: "导出矢量文件"
        nameFilters: exporter.formats.map(format => format.nameFilter)
        defaultSuffix: exporter.selectedFormat.suffix ? exporter.selectedFormat.suffix : ""
        onAccepted: exporter.start(chosenFile, exporter.selectedFormat)
    }

    VelDialog {
        id: statusDialog
        objectName: exporter.statusObjectName
        title: "导出矢量文件"
        width: parent ? Math.min(460, parent.width - 24) : 460
        standardButtons: Dialog.Close
        Label {
            objectName: exporter.statusObjectName + "Message"
            width: statusDialog.availableWidth
            text: exporter.message
            textFormat: Text.PlainText
            // Words (a code, a file name) stay whole where a line has room.
            wrapMode: Text.Wrap
            color: "#454953"
        }
    }
}
