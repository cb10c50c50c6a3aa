import QtQuick
import Tessary.Spatial 1.0

// The input layer of the big-screen map: the vector scene of the document's
// own features (drawn by the source tile scene below, in the layers' order)
// and of the selection over them all, and a mouse area that pans, zooms and
// picks one feature. The big screen is a display surface: no key
// but the zoom keys acts here, and the only change to the document is the
// feature selection.
Item {
    id: view

    required property var mapCanvas
    required property var document
    property string pickRequest: ""
    property double pickRevision: -1
    property string feedback: ""
    readonly property alias vectorScene: vectors

    signal navigationStarted()
    signal featurePicked(bool hasFeature)

    function selectAt(x, y) {
        pickRequest = ""
        feedback = ""
        const id = vectors.featureAt(x, y)
        if (id.length > 0) {
            applyPick(id)
            return
        }
        pickRevision = document.revision
        pickRequest = vectors.requestSourceAt(x, y)
        if (pickRequest.length === 0)
            applyPick("")
    }

    function applyPick(id) {
        document.selectFeatures(id.length > 0 ? [id] : [])
        featurePicked(id.length > 0 && document.selectedId === id)
    }

    VectorScene {
        id: vectors
        objectName: "bigScreenVectorScene"
        anchors.fill: parent
        document: view.document
        mapCanvas: view.mapCanvas
    }

    // A source answer counts only for the pick still pending, on the
    // document as it was when the pick started.
    Connections {
        target: view.document
        ignoreUnknownSignals: true
        function onSourceFeatureReady(request, id, error) {
            if (request !== view.pickRequest)
                return
            view.pickRequest = ""
            if (view.pickRevision !== view.document.revision)
                return
            if (error.length > 0) {
                view.feedback = "对象加载失败，请重新选择"
                return
            }
            view.applyPick(id)
        }
        function onSelectedFeatureIdsChanged() { view.pickRequest = "" }
        function onProjectOpened() { view.pickRequest = "" }
    }

    Connections {
        target: view.mapCanvas
        function onCameraChanged() { view.pickRequest = "" }
    }

    MouseArea {
        id: input

        property point origin: Qt.point(0, 0)
        property bool panning: false
        property bool middle: false

        objectName: "bigScreenMapInput"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.MiddleButton | Qt.RightButton
        preventStealing: true
        cursorShape: panning ? Qt.ClosedHandCursor : Qt.OpenHandCursor

        onPressed: mouse => {
            view.pickRequest = ""
            if (mouse.button === Qt.RightButton)
                return
            view.navigationStarted()
            forceActiveFocus(Qt.MouseFocusReason)
            view.mapCanvas.stop()
            origin = Qt.point(mouse.x, mouse.y)
            middle = mouse.button === Qt.MiddleButton
            panning = middle
            if (middle)
                view.mapCanvas.beginPan(origin)
        }
        onPositionChanged: mouse => {
            if (!(mouse.buttons & (Qt.LeftButton | Qt.MiddleButton)))
                return
            if (!panning && Math.hypot(mouse.x - origin.x, mouse.y - origin.y) >= 5) {
                panning = true
                view.mapCanvas.beginPan(origin)
            }
            if (panning)
                view.mapCanvas.movePan(Qt.point(mouse.x, mouse.y))
        }
        onReleased: mouse => {
            if (mouse.button === Qt.RightButton)
                return
            if (panning)
                view.mapCanvas.endPan(!middle)
            else if (mouse.button === Qt.LeftButton)
                view.selectAt(mouse.x, mouse.y)
            panning = false
            middle = false
        }
        onCanceled: {
            view.mapCanvas.stop()
            panning = false
            middle = false
        }
        onDoubleClicked: mouse => mouse.accepted = true
        onWheel: wheel => wheel.accepted = panning

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal)
                view.mapCanvas.zoomBy(1)
            else if (event.key === Qt.Key_Minus)
                view.mapCanvas.zoomBy(-1)
            event.accepted = true
        }
    }
}
