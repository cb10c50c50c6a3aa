import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../shared"
import "../../../shared/ErrorTexts.js" as ErrorTexts

// The load progress window of the data-source dialog. It follows the
// document's load job whose id it was given; closing it while that load
// runs cancels the load, and after a failed load it offers the way back to
// the dialog that configured it. A load that left layers out stays open to
// name each of them with its reason. Job messages quote readers and
// databases and are drawn as plain text.
WindowDialog {
    id: progress

    required property var document
    property string jobId: ""
    property string retryText: "调整导入设置"
    readonly property var job: document ? document.sourceJob : ({})
    readonly property bool loading: job.busy === true && job.kind === "load"
    readonly property bool raster: job.raster === true
    readonly property bool failed: String(job.error || "").length > 0
    // The layers of a finished multi-layer load that could not be read, each
    // {"layer", "error"}; the others were loaded.
    readonly property var skippedLayers: !loading && !failed && job.skippedLayerErrors
        && job.skippedLayerErrors.length > 0 ? job.skippedLayerErrors : []
    readonly property bool partial: skippedLayers.length > 0
    readonly property bool indeterminate: loading && Number(job.progress) < 0
    readonly property real value: job.progress === undefined ? 0 : Math.max(0, Number(job.progress) || 0)
    readonly property string heading: partial ? "部分图层未加载" : !loading ? "加载未完成"
        : raster ? "正在准备影像" : "正在加载矢量数据"

    signal retryRequested()

    objectName: "sourceLoadProgressDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(440, parent.width - 24) : 440
    padding: 20
    modal: true
    closePolicy: Popup.CloseOnEscape
    font.pixelSize: 12
    title: heading

    // However the window is dismissed while its load runs, the load stops.
    onAboutToHide: {
        if (loading && job.id === jobId)
            document.executeCommand("spatial.source.cancel", { jobId: jobId })
    }

    Overlay.modal: Rectangle { color: "#1c393e51" }
    background: Rectangle { color: "white"; radius: 5; border.color: "#dddfe7" }

    header: Item {
        objectName: "sourceLoadProgressHeader"
        implicitHeight: 43
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 10
            Label {
                Layout.fillWidth: true
                text: progress.heading
                font.bold: true
                font.pixelSize: 13
                color: "#454953"
            }
            ToolButton {
                objectName: "sourceLoadProgressDialogClose"
                text: "×"
                Accessible.name: "关闭" + progress.heading
                onClicked: progress.close()
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: ErrorTexts.jobMessage(progress.job) || "正在准备数据…"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: progress.failed ? "#d64550" : "#454953"
        }
        ListView {
            id: skippedList
            objectName: "sourceLoadSkippedLayers"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 220)
            visible: progress.partial
            clip: true
            spacing: 6
            boundsBehavior: Flickable.StopAtBounds
            model: progress.skippedLayers
            ScrollBar.vertical: ScrollBar {}
            delegate: Label {
                objectName: "sourceLoadSkipped-" + index
                // Room for the scroll bar of a long list.
                width: ListView.view.width - 12
                text: "未加载“" + String(modelData.layer) + "”：" + ErrorTexts.describe(String(modelData.error))
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#d64550"
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            visible: !progress.partial
            ProgressBar {
                id: bar
                objectName: "sourceLoadProgressBar"
                Layout.fillWidth: true
                from: 0
                to: 100
                value: progress.value
                indeterminate: progress.indeterminate
                Accessible.name: progress.raster ? "影像加载进度" : "矢量数据加载进度"
                SequentialAnimation on opacity {
                    running: bar.indeterminate && bar.visible
                    loops: Animation.Infinite
                    NumberAnimation { from: 1; to: 0.3; duration: 600 }
                    NumberAnimation { from: 0.3; to: 1; duration: 600 }
                    onRunningChanged: if (!running) bar.opacity = 1
                }
            }
            Label {
                Layout.preferredWidth: 38
                horizontalAlignment: Text.AlignRight
                text: progress.indeterminate ? "准备中" : Math.round(progress.value) + "%"
                color: "#687181"
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        VelButton {
            objectName: "sourceRetrySettings"
            primary: true
            visible: !progress.loading && progress.failed
            text: progress.retryText
            onClicked: {
                progress.close()
                progress.retryRequested()
            }
        }
        // Closing while the load runs cancels it (onAboutToHide).
        VelButton {
            objectName: "sourceLoadCancel"
            Layout.rightMargin: 20
            Layout.bottomMargin: 14
            text: progress.loading ? "取消加载" : "关闭"
            onClicked: progress.close()
        }
    }
}
