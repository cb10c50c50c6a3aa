import QtQuick
import QtQuick.Controls
import "ProjectErrors.js" as ProjectErrors
import "../../../shared/ErrorTexts.js" as ErrorTexts

// The one-line bar under the spatial map: selected features, project and
// save state, the running source job, and at the right the coordinate, the
// scale, the display coordinate system and the last scene update time. It
// keeps nothing of its own; every text follows the document, the map canvas
// and what the page binds. The page turns its two requests into dialogs.
Rectangle {
    id: bar

    required property var document
    // The page's MapCanvas: metersPerPixel and renderMilliseconds.
    required property var mapCanvas
    property point coordinate: Qt.point(0, 0)
    property bool sourceRendering: false
    property string sourceError: ""

    readonly property var projectState: document ? document.projectState : ({})
    readonly property var job: document ? document.sourceJob : ({})
    // A dialog's look at a file (inspection, conversion or Excel preview)
    // reports in that dialog; once it has ended, its words are not the
    // page's and would outlive the dialog here.
    readonly property var sourceJob: job.busy !== true && ["inspect", "reprojectInspect", "excelPreview"].indexOf(job.kind) >= 0
        ? ({}) : job
    readonly property string projectError: String(projectState.error || "")
    // Screen of 96 pixels per inch, 0.0254 m per inch.
    readonly property int scaleDenominator: {
        const metres = mapCanvas ? Number(mapCanvas.metersPerPixel) : -1
        if (!(metres > 0))
            return 0
        return Math.max(1, Math.round(metres * 96 / 0.0254))
    }
    readonly property string projectText: {
        const name = String(projectState.name || "") || "工程"
        let state = "已保存"
        if (projectError.length > 0)
            state = ProjectErrors.failureWord(String(projectState.operation || ""))
        else if (projectState.busy === true)
            state = "处理中…"
        else if (projectState.dirty === true)
            state = "待保存"
        return name + " · " + state
    }
    readonly property string sourceJobText: {
        const job = sourceJob
        if (job.busy === true) {
            const prefixes = { "fields": "保存字段中 ", "export": "另存中 ", "reproject": "坐标转换中 " }
            const prefix = prefixes[job.kind] || "加载中 "
            const progress = Number(job.progress || 0)
            return prefix + (progress < 0 ? "…" : progress + "%")
        }
        if (sourceError.length > 0)
            return "数据源显示异常"
        if (sourceRendering)
            return "读取地图细节…"
        return ErrorTexts.jobMessage(job).split("\n")[0]
    }
    readonly property string coordinateText: {
        if (!document)
            return "坐标 "
        // The revision signal also announces a new display coordinate system.
        document.revision
        return "坐标 " + document.coordinateText([coordinate.x, coordinate.y])
    }

    signal coordinatesRequested()
    signal projectRequested()

    objectName: "spatialStatusBar"
    implicitHeight: 26
    height: implicitHeight
    color: "white"

    component Field: Label {
        readonly property bool hovered: hover.hovered
        // The tooltip while hovered, when not empty.
        property string tip: ""
        ToolTip.visible: hovered && tip.length > 0
        ToolTip.text: tip
        font.pixelSize: 11
        color: "#315574"
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        height: parent ? parent.height : 26
        HoverHandler {
            id: hover
        }
    }

    component Separator: Rectangle {
        width: 1
        height: 13
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        color: "#dfe5ed"
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: "#dfe5ed"
    }

    Field {
        id: selectionField
        objectName: "statusSelectionCount"
        x: 8
        text: "选择 " + (bar.document ? bar.document.selectedFeatureCount : 0)
        Accessible.name: "已选中 " + (bar.document ? bar.document.selectedFeatureCount : 0) + " 个要素"
    }

    Field {
        id: projectField
        objectName: "statusProject"
        // A failed task keeps the field even with nothing bound, so that the
        // user learns why nothing is saved.
        readonly property bool shown: bar.projectState.bound === true || bar.projectState.busy === true
            || bar.projectError.length > 0
        x: selectionField.x + selectionField.width + 12
        width: shown ? Math.min(180, bar.width * 0.2) : 0
        visible: shown
        elide: Text.ElideRight
        text: bar.projectText
        color: bar.projectError.length > 0 ? "#b54738" : "#667085"
        tip: bar.projectError.length > 0
            ? ProjectErrors.sentence(bar.projectError, String(bar.projectState.operation || ""))
            : String(bar.projectState.path || "")

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: bar.projectRequested()
        }
    }

    Field {
        id: jobField
        objectName: "statusSourceJob"
        readonly property real leftEdge: (projectField.shown ? projectField.x + projectField.width
                                                             : selectionField.x + selectionField.width) + 12
        readonly property real rightEdge: rightGroup.x - 12
        readonly property real middle: bar.width / 2
        width: Math.max(0, 2 * Math.min(middle - leftEdge, rightEdge - middle))
        x: middle - width / 2
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: bar.sourceJobText
        color: bar.sourceError.length > 0 || String(bar.sourceJob.error || "").length > 0 ? "#ae6547" : "#7b8797"
        tip: bar.sourceError.length > 0 ? ErrorTexts.describe(bar.sourceError)
                                        : (ErrorTexts.jobMessage(bar.sourceJob) || text)
    }

    Row {
        id: rightGroup
        readonly property real fixedWidth: scaleField.implicitWidth + crsField.implicitWidth
            + renderField.implicitWidth + 3 + spacing * 6
        readonly property real naturalWidth: fixedWidth + Math.min(coordinateField.implicitWidth, bar.width * 0.44)
        anchors.right: parent.right
        anchors.rightMargin: 10
        width: Math.min(naturalWidth, Math.max(0, bar.width / 2 - 96))
        height: bar.height
        clip: true
        spacing: 10

        Field {
            id: coordinateField
            objectName: "statusCoordinates"
            width: Math.max(0, Math.min(bar.width * 0.44, rightGroup.width - rightGroup.fixedWidth))
            elide: Text.ElideRight
            text: bar.coordinateText
            tip: text + "\n按所选坐标系显示；鼠标在地图内时显示指针位置，移出后显示地图中心。≈ 表示近似基准转换。"
        }
        Separator {}
        Field {
            id: scaleField
            objectName: "statusScale"
            text: bar.scaleDenominator > 0
                ? "比例尺 1:" + Number(bar.scaleDenominator).toLocaleString(Qt.locale("en_US"), "f", 0)
                : "比例尺 —"
            tip: "按地图中心水平像素的 WGS 84 椭球距离和 96 DPI 计算"
        }
        Separator {}
        Field {
            id: crsField
            objectName: "statusCrs"
            readonly property string display: bar.document ? String(bar.document.coordinateDisplay || "") : ""
            text: "CRS " + display
            font.underline: true
            color: activeFocus || hovered ? "#1769cc" : "#315574"
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "配置坐标系统，当前 " + display
            Accessible.onPressAction: bar.coordinatesRequested()
            tip: "配置坐标系统与辅助计算"
            // Return and Space only: the keypad's Enter is left to others.
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Space) {
                    event.accepted = true
                    bar.coordinatesRequested()
                }
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: bar.coordinatesRequested()
            }
        }
        Separator {}
        Field {
            id: renderField
            objectName: "statusRenderTime"
            readonly property real milliseconds: bar.mapCanvas ? Number(bar.mapCanvas.renderMilliseconds) : -1
            text: "渲染 " + (milliseconds < 0 ? "—" : milliseconds.toFixed(1) + " ms")
            tip: "最近一次地图场景更新耗时"
        }
    }
}
