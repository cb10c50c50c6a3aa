import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../shared"
import "../../../shared/ErrorTexts.js" as ErrorTexts

// The small window over an import dialog that shows the dialog's own
// running read (a file inspection, a catalogue page, a layer preview, a
// workbook preview) and lets the user cancel it. It shows only a job the
// owner actually started, and only after 200 ms, so quick reads never
// flash; it closes by itself when the read ends. Job messages may quote
// file contents and are drawn as plain text.
VelDialog {
    id: progress

    required property var document
    required property var importer
    property string controlPrefix: "source"
    property string requestId: ""
    property bool pending: false
    readonly property var job: document ? document.sourceJob : ({})
    readonly property bool ownsJob: requestId.length > 0 && job && job.id === requestId
    readonly property bool activeJob: ownsJob && job.busy === true
    readonly property bool reading: importer !== null && importer.visible === true && (pending || activeJob)
    readonly property bool indeterminate: !ownsJob || Number(job.progress) < 0 || job.progress === undefined
    readonly property real value: ownsJob ? Math.max(0, Number(job.progress) || 0) : 0
    readonly property alias delayTimer: delay

    signal cancelRequested()

    objectName: controlPrefix + "ReadProgressDialog"
    title: "正在读取数据源"
    width: parent ? Math.min(440, parent.width - 24) : 440
    standardButtons: Dialog.Cancel

    function syncVisibility() {
        if (reading) {
            if (!activeJob)
                delay.stop()
            else if (!visible && !delay.running)
                delay.start()
        } else {
            delay.stop()
            close()
        }
    }

    onReadingChanged: Qt.callLater(syncVisibility)
    onActiveJobChanged: Qt.callLater(syncVisibility)
    Component.onCompleted: syncVisibility()

    // Dismissing the window during a read asks the owner to cancel it; a
    // close because the read ended finds `reading` already false.
    onAboutToHide: {
        if (reading)
            cancelRequested()
    }

    Timer {
        id: delay
        interval: 200
        onTriggered: {
            if (progress.reading)
                progress.open()
        }
    }

    contentItem: ColumnLayout {
        spacing: 10

        Label {
            Layout.fillWidth: true
            text: progress.ownsJob ? (ErrorTexts.jobMessage(progress.job) || "正在读取数据…")
                                   : "正在准备读取…"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#454953"
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ProgressBar {
                objectName: progress.controlPrefix + "ReadProgressBar"
                Layout.fillWidth: true
                from: 0
                to: 100
                value: progress.value
                indeterminate: progress.indeterminate
                Accessible.name: "数据源读取进度"
            }
            Label {
                Layout.preferredWidth: 42
                horizontalAlignment: Text.AlignRight
                text: progress.indeterminate ? "读取中" : Math.floor(progress.value) + "%"
                color: "#687181"
            }
        }

        Label {
            Layout.fillWidth: true
            text: "取消读取后可继续调整导入配置。"
            color: "#888e9a"
            wrapMode: Text.Wrap
        }
    }
}
