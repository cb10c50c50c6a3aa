import QtQuick
import QtQuick.Controls
import Tessary.Maps 1.0
import Tessary.Spatial 1.0
import "../../../shared"

// The map of the spatial page with what lies on it, bottom to top: the
// canvas, the source tile scene (every layer in the panel's order: raster
// and vector files, and the document's own layers of the overlay's vector
// scene between them), the drawing overlay (the selection and the drawing
// above every layer), then the draw button, the base-map notices and the
// attribution.
Item {
    id: layers

    required property var page

    readonly property alias map: canvas
    readonly property alias sourceTiles: sourceScene
    readonly property alias vectors: overlaySlot
    readonly property alias mapPointer: pointer
    readonly property alias drawButton: drawControl
    readonly property alias projectionNotice: projectionStrip
    readonly property alias baseMapErrorNotice: errorNotice

    readonly property var ribbon: page.ribbon
    readonly property var session: page.session
    readonly property var bigScreen: session ? session.bigScreenWindow || null : null

    MapCanvas {
        id: canvas
        objectName: "spatialMapCanvas"
        anchors.fill: parent
        imagery: layers.session ? layers.session.mapImagery : true
        navigationViewport: Qt.size(Math.max(width, layers.bigScreen ? layers.bigScreen.width : 0),
            Math.max(height, layers.bigScreen ? layers.bigScreen.height : 0))
        projection: ({ crs: layers.page.document.coordinateDisplay,
                allowApproximate: layers.page.document.coordinateApproximate })
        Accessible.role: Accessible.Canvas
        Accessible.name: "天地图画布，左键或中键拖动平移，滚轮或加减键缩放"
    }

    SourceTileScene {
        id: sourceScene
        objectName: "sourceTileScene"
        anchors.fill: canvas
        document: layers.page.document
        mapCanvas: canvas
        vectorScene: overlaySlot.item && overlaySlot.item.drawing ? overlaySlot.item.drawing : null
    }

    // The drawing overlay ("vectorOverlay", holding the vector scene) joins
    // here once the module has it; the hover handler that feeds the status
    // bar's coordinate sits on it, so that items covering the overlay do not
    // take the hover away.
    SpatialPageSlot {
        id: overlaySlot
        objectName: "vectorOverlaySlot"
        anchors.fill: canvas
        path: "../drawing/VectorOverlay.qml"
        values: ({ mapCanvas: () => canvas, document: () => layers.page.document })
        onLoaded: item.objectName = "vectorOverlay"

        HoverHandler {
            id: pointer
            objectName: "mapPointer"
            blocking: false
        }
    }

    MapDrawButton {
        id: drawControl
        anchors.top: canvas.top
        anchors.right: canvas.right
        tool: {
            const summary = layers.page.document.activeLayerSummary
            return summary && typeof summary.geometryType === "string" ? summary.geometryType : ""
        }
        // The ribbon's own action: one place decides whether drawing is
        // allowed. The ribbon's slot fills in as the page is built.
        toolEnabled: {
            void layers.page.document.activeLayerSummary
            void layers.page.document.activeTool
            return !!layers.ribbon && layers.ribbon.actionEnabled(tool) === true
        }
        toolChecked: !!layers.ribbon && layers.ribbon.actionChecked(tool) === true
        onClicked: {
            if (layers.ribbon)
                layers.ribbon.triggerAction(tool)
        }
    }

    TransientNotice {
        id: projectionStrip
        objectName: "mapProjectionNotice"
        anchors.top: canvas.top
        anchors.left: canvas.left
        anchors.margins: 12
        anchors.rightMargin: drawControl.visible ? drawControl.width + 12 : 12
        width: canvas.width - anchors.leftMargin - anchors.rightMargin
        text: canvas.projectionMessage
    }

    TransientNotice {
        objectName: "baseMapConnectingNotice"
        anchors.centerIn: canvas
        width: Math.min(270, canvas.width - 24)
        active: !canvas.hasMap && canvas.error.length === 0 && sourceScene.statistics.frameTiles === 0
        text: "正在连接天地图…"
        font.pixelSize: 13
        color: "#8190a2"
        background: Rectangle {
            radius: 10
            color: "#faffffff"
            border.color: "#e3e8ed"
        }
    }

    TransientNotice {
        id: errorNotice
        objectName: "baseMapErrorNotice"
        anchors.top: canvas.top
        anchors.topMargin: drawControl.visible ? drawControl.height + 12 : 18
        anchors.horizontalCenter: canvas.horizontalCenter
        width: Math.min(canvas.width - 48, implicitWidth)
        text: canvas.error
        color: "#967044"
        actionText: "重试"
        onActionTriggered: canvas.retry()
        background: Rectangle {
            radius: 8
            color: "#fffaf1"
            border.color: "#ecdcc0"
        }
    }

    Rectangle {
        objectName: "mapAttribution"
        anchors.left: canvas.left
        anchors.bottom: canvas.bottom
        anchors.margins: 14
        height: 25
        width: attribution.implicitWidth + 18
        radius: 5
        color: "#e6ffffff"

        HoverHandler {
            blocking: true
        }

        Label {
            id: attribution
            anchors.centerIn: parent
            text: "天地图  © 自然资源部"
            font.pixelSize: 10
            color: "#657485"
        }
    }
}
