import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tessary.Maps 1.0
import Tessary.Spatial 1.0
import "../../../shared"
import "../../../shared/ErrorTexts.js" as ErrorTexts

// The project of one spatial tab on a large display: a separate top-level
// window whose map shows the same view as the workspace map. The two maps
// never call each other for the view; both write their camera into the
// session and follow the session's camera.
Window {
    id: bigScreen

    required property var session
    readonly property var document: session ? session.spatialDocument : null

    // Design sizes are for 1920 × 1080; the header follows the width alone so
    // that a wide, low window keeps a header in proportion to its width.
    readonly property real uiScale: Math.max(0.65, Math.min(width / 1920, height / 1080))
    readonly property real headerScale: Math.max(0.65, width / 1920)
    readonly property real headerHeight: Math.max(48, 60 * headerScale)
    readonly property real panelWidth: 300 * uiScale
    readonly property real panelTop: headerHeight + 40 * uiScale
    readonly property real panelHeight: Math.min(530 * uiScale, height - panelTop - 20 * uiScale)
    readonly property rect panelDragBounds: Qt.rect(0, headerHeight, width, height - headerHeight)
    readonly property alias mapCanvas: canvas
    readonly property alias header: headerBand
    readonly property alias notice: mapNotice
    readonly property alias mapInput: input
    readonly property alias businessDialog: business

    property bool layersVisible: true
    property bool propertiesVisible: false
    property bool propertiesOpened: false
    property Item activePanel: null
    property bool restoringCamera: false
    // The canvas starts at its own default view and moves when its projection
    // arrives; until it has taken the session's camera, what it reports is
    // not a view anyone chose and must not move the workspace map.
    property bool cameraAdopted: false
    property date clockTime: new Date()

    readonly property bool fullScreen: visibility === Window.FullScreen
    readonly property var workspaceMap: session ? session.workspaceMap : null
    readonly property var weekdays: ["星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"]

    objectName: "spatialBigScreenWindow"
    title: "Tessary — 空间数据治理一张图"
    flags: Qt.Window
    transientParent: null
    color: "#071925"
    width: 1440
    height: 810
    minimumWidth: 800
    minimumHeight: 600

    // A tab at a window edge that brings back a panel the user closed.
    component PanelRestoreButton: BigScreenButton {
        id: tab

        property bool leftSide: true

        uiScale: bigScreen.uiScale
        width: Math.max(32, 40 * uiScale)
        height: Math.max(132, 168 * uiScale)
        x: leftSide ? 0 : bigScreen.width - width
        y: bigScreen.headerHeight + (bigScreen.height - bigScreen.headerHeight - height) / 2
        z: 3
        wheelEnabled: true
        font.family: "Microsoft YaHei"
        font.pixelSize: Math.max(12, 14 * uiScale)
        hint: "展开" + text
        Accessible.name: hint
        background: Rectangle {
            color: tab.down ? "#e0415668" : tab.hovered || tab.visualFocus ? "#e03b4954" : "#df2b363d"
            border.color: "#64717b"
            border.width: tab.visualFocus ? 2 : 1
        }
        contentItem: Item {
            Column {
                anchors.centerIn: parent
                spacing: 8 * tab.uiScale

                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "next"
                    stroke: "#e6ebef"
                    width: Math.max(16, 20 * tab.uiScale)
                    height: width
                    rotation: tab.leftSide ? 0 : 180
                }

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: tab.text.split("").join("\n")
                    textFormat: Text.PlainText
                    color: "#effaff"
                    font: tab.font
                    horizontalAlignment: Text.AlignHCenter
                    lineHeight: 1.15
                }
            }
        }
    }

    function openWindow() {
        layersVisible = true
        if (!visible || visibility === Window.Minimized)
            showMaximized()
        raise()
        requestActivate()
        restoreCamera()
        business.followView(session.businessView)
    }

    function toggleFullScreen() {
        if (fullScreen)
            showMaximized()
        else
            showFullScreen()
    }

    function restoreCamera() {
        if (!session)
            return
        restoringCamera = true
        canvas.camera = session.mapCamera
        restoringCamera = false
        cameraAdopted = true
    }

    function fitLayer(id) {
        const extent = document ? document.nodeExtent(id) : null
        if (!extent || extent.ok !== true) {
            input.feedback = "该图层暂无可定位的空间范围"
            return false
        }
        input.navigationStarted()
        const fitted = canvas.fitExtent(extent, 32)
        input.feedback = fitted ? "" : "图层范围无法在当前地图投影中显示"
        return fitted
    }

    function stopWorkspaceMap() {
        if (workspaceMap && typeof workspaceMap.stop === "function")
            workspaceMap.stop()
    }

    function noticeText() {
        if (input.feedback.length > 0)
            return input.feedback
        const stats = sourceScene.statistics
        if (stats && stats.error)
            return ErrorTexts.describe(String(stats.error))
        if (canvas.projectionMessage.length > 0)
            return canvas.projectionMessage
        return canvas.error.length > 0 ? "底图暂不可用" : ""
    }

    onClosing: {
        business.close()
        if (session && session.bigScreenWindow === bigScreen)
            session.bigScreenWindow = null
        bigScreen.destroy()
    }

    MapCanvas {
        id: canvas
        objectName: "bigScreenMapCanvas"
        anchors.fill: parent
        imagery: bigScreen.session ? bigScreen.session.mapImagery : true
        projection: ({ crs: bigScreen.document ? bigScreen.document.coordinateDisplay : "",
                allowApproximate: bigScreen.document ? bigScreen.document.coordinateApproximate : false })
        navigationViewport: Qt.size(Math.max(width, bigScreen.workspaceMap ? bigScreen.workspaceMap.width : 0),
            Math.max(height, bigScreen.workspaceMap ? bigScreen.workspaceMap.height : 0))
        Accessible.role: Accessible.Canvas
        Accessible.name: "大屏地图，拖动平移，滚轮缩放，单击选择"
        onCameraChanged: {
            if (!bigScreen.restoringCamera && bigScreen.cameraAdopted && bigScreen.session)
                bigScreen.session.mapCamera = camera
        }
        onNavigationStarted: bigScreen.stopWorkspaceMap()
    }

    SourceTileScene {
        id: sourceScene
        objectName: "bigScreenSourceTiles"
        anchors.fill: canvas
        document: bigScreen.document
        mapCanvas: canvas
        vectorScene: input.vectorScene
    }

    BigScreenMapInput {
        id: input
        anchors.fill: parent
        document: bigScreen.document
        mapCanvas: canvas
        onNavigationStarted: bigScreen.stopWorkspaceMap()
        onFeaturePicked: hasFeature => {
            bigScreen.propertiesVisible = hasFeature
            bigScreen.propertiesOpened = hasFeature
            if (hasFeature)
                bigScreen.activePanel = overviewPanel
        }
    }

    Rectangle {
        id: headerBand
        objectName: "bigScreenHeader"
        z: 3
        width: parent.width
        height: bigScreen.headerHeight
        color: "#ed30383d"

        // Nothing pressed or wheeled over the band reaches the map.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }

        Label {
            objectName: "bigScreenTitle"
            x: 60 * bigScreen.headerScale
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(100, rightGroup.x - x - 30 * bigScreen.headerScale)
            text: "空间数据治理一张图"
            color: "white"
            elide: Text.ElideRight
            font.family: "Microsoft YaHei"
            font.bold: true
            font.pixelSize: Math.max(16, 22 * bigScreen.headerScale)
        }

        Row {
            id: rightGroup
            anchors.right: parent.right
            anchors.rightMargin: 24 * bigScreen.headerScale
            anchors.verticalCenter: parent.verticalCenter
            height: Math.max(32, 40 * bigScreen.headerScale)
            spacing: 12 * bigScreen.headerScale

            Label {
                objectName: "bigScreenClock"
                anchors.verticalCenter: parent.verticalCenter
                text: Qt.formatDateTime(bigScreen.clockTime, "HH:mm")
                color: "#f6f7f8"
                font.family: "Arial"
                font.bold: true
                font.pixelSize: Math.max(22, 32 * bigScreen.headerScale)
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter

                Label {
                    objectName: "bigScreenWeekday"
                    text: bigScreen.weekdays[bigScreen.clockTime.getDay()]
                    color: "#f1f3f4"
                    font.family: "Microsoft YaHei"
                    font.pixelSize: Math.max(10, 12 * bigScreen.headerScale)
                }

                Label {
                    objectName: "bigScreenDate"
                    text: Qt.formatDateTime(bigScreen.clockTime, "yyyy/M/d")
                    color: "#f1f3f4"
                    font.family: "Arial"
                    font.pixelSize: Math.max(10, 12 * bigScreen.headerScale)
                }
            }

            ToolButton {
                id: fullScreenButton
                objectName: "bigScreenFullScreen"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(28, 32 * bigScreen.headerScale)
                height: width
                padding: 5 * bigScreen.headerScale
                Accessible.name: bigScreen.fullScreen ? "退出全屏" : "全屏"
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "全屏 / 退出全屏 (F11)"
                contentItem: AppIcon {
                    name: "full-screen"
                    stroke: "#f3f5f6"
                }
                background: Rectangle {
                    color: fullScreenButton.hovered || fullScreenButton.activeFocus ? "#405b6267" : "transparent"
                }
                onClicked: bigScreen.toggleFullScreen()
            }
        }
    }

    BigScreenLayerPanel {
        id: layerPanel
        objectName: "bigScreenLayers"
        document: bigScreen.document
        uiScale: bigScreen.uiScale
        dragBounds: bigScreen.panelDragBounds
        defaultPosition: Qt.point(bigScreen.width - width - 20 * bigScreen.uiScale, bigScreen.panelTop)
        defaultSize: Qt.size(bigScreen.panelWidth, bigScreen.panelHeight)
        visible: bigScreen.layersVisible
        z: bigScreen.activePanel === layerPanel ? 2 : 1
        onActivated: bigScreen.activePanel = layerPanel
        onCloseRequested: bigScreen.layersVisible = false
        onExtentRequested: id => bigScreen.fitLayer(id)
    }

    BigScreenOverviewPanel {
        id: overviewPanel
        objectName: "bigScreenOverview"
        document: bigScreen.document
        uiScale: bigScreen.uiScale
        dragBounds: bigScreen.panelDragBounds
        defaultPosition: Qt.point(20 * bigScreen.uiScale, bigScreen.panelTop)
        defaultSize: Qt.size(400 * bigScreen.uiScale, Math.min(preferredPanelHeight, 650 * bigScreen.uiScale,
            bigScreen.height - bigScreen.panelTop - 20 * bigScreen.uiScale))
        visible: bigScreen.propertiesVisible
        z: bigScreen.activePanel === overviewPanel ? 2 : 1
        onActivated: bigScreen.activePanel = overviewPanel
        onCloseRequested: bigScreen.propertiesVisible = false
        onBusinessRequested: (layerId, featureId, tableId) => business.viewRecords(layerId, featureId, tableId, 0, false)
    }

    PanelRestoreButton {
        objectName: "bigScreenLayersRestore"
        text: "图层管理"
        leftSide: false
        visible: !bigScreen.layersVisible
        onClicked: {
            bigScreen.layersVisible = true
            bigScreen.activePanel = layerPanel
            layerPanel.forceActiveFocus()
        }
    }

    PanelRestoreButton {
        objectName: "bigScreenOverviewRestore"
        text: "基本信息"
        leftSide: true
        visible: bigScreen.propertiesOpened && overviewPanel.hasFeature && !bigScreen.propertiesVisible
        onClicked: {
            bigScreen.propertiesVisible = true
            bigScreen.activePanel = overviewPanel
            overviewPanel.forceActiveFocus()
        }
    }

    TransientNotice {
        id: mapNotice
        objectName: "bigScreenMapNotice"
        anchors.horizontalCenter: parent.horizontalCenter
        y: bigScreen.headerHeight + 12 * bigScreen.uiScale
        width: Math.max(120, bigScreen.width - 2 * bigScreen.panelWidth - 110 * bigScreen.uiScale)
        text: bigScreen.noticeText()
        horizontalAlignment: Text.AlignHCenter
        color: "#ffe3aa"
        font.pixelSize: 14 * bigScreen.uiScale
        padding: 8 * bigScreen.uiScale
        background: Rectangle {
            color: "#dd172735"
            radius: 4
        }
    }

    BigScreenBusinessDialog {
        id: business
        document: bigScreen.document
        uiScale: bigScreen.uiScale
    }

    // The clock runs only while someone can see it.
    Timer {
        objectName: "bigScreenClockTimer"
        interval: 1000
        repeat: true
        running: bigScreen.visible
        onTriggered: bigScreen.clockTime = new Date()
    }

    Shortcut {
        sequence: "F11"
        onActivated: bigScreen.toggleFullScreen()
    }

    Shortcut {
        sequence: "Escape"
        enabled: bigScreen.fullScreen && !business.visible
        onActivated: bigScreen.showMaximized()
    }

    Connections {
        target: bigScreen.session
        ignoreUnknownSignals: true
        function onMapCameraChanged() { bigScreen.restoreCamera() }
        function onBusinessViewChanged() { business.followView(bigScreen.session.businessView) }
    }

    Connections {
        target: bigScreen.document
        ignoreUnknownSignals: true
        function onCoordinateDisplayChanged() { mapNotice.reopen() }
        function onSelectedFeatureIdsChanged() {
            if (bigScreen.document.selectedFeatureCount === 0)
                bigScreen.propertiesVisible = false
        }
        function onProjectOpened() {
            bigScreen.propertiesVisible = false
            bigScreen.propertiesOpened = false
            business.close()
        }
    }
}
