import QtQuick
import QtQuick.Controls

// The frame of a floating big-screen panel: a header to drag it by, a close
// button and eight resize handles. Placement is kept as a ratio of the free
// travel inside the bounds and a manual size in design units, so the
// geometry stays bound and follows every change of the window and its scale.
Rectangle {
    id: panel

    property real uiScale: 1
    property string title: ""
    property string fontFamily: "Microsoft YaHei"
    property bool decoratedHeader: false
    readonly property real headerHeight: 40 * uiScale
    property real contentMargin: (decoratedHeader ? 20 : 8) * uiScale
    property rect dragBounds: Qt.rect(0, 0, parent ? parent.width : width, parent ? parent.height : height)
    property point defaultPosition: Qt.point(0, 0)
    property size defaultSize: Qt.size(420 * uiScale, 860 * uiScale)
    property size resizedSize: Qt.size(-1, -1)
    readonly property real minimumPanelWidth: Math.min(280 * uiScale, dragBounds.width)
    readonly property real minimumPanelHeight: Math.min(300 * uiScale, dragBounds.height)
    property bool repositioned: false
    property point positionRatio: Qt.point(0, 0)
    readonly property real horizontalTravel: Math.max(0, dragBounds.width - width)
    readonly property real verticalTravel: Math.max(0, dragBounds.height - height)
    default property alias panelData: body.data
    readonly property alias contentItem: body

    signal activated()
    signal closeRequested()

    function rememberPosition(newX, newY, newWidth, newHeight) {
        const travelX = Math.max(0, dragBounds.width - newWidth)
        const travelY = Math.max(0, dragBounds.height - newHeight)
        const rx = travelX > 0 ? Math.min(1, Math.max(0, (newX - dragBounds.x) / travelX)) : 0
        const ry = travelY > 0 ? Math.min(1, Math.max(0, (newY - dragBounds.y) / travelY)) : 0
        positionRatio = Qt.point(rx, ry)
        repositioned = true
    }

    function moveTo(newX, newY) {
        rememberPosition(newX, newY, width, height)
    }

    function resizeFrom(origin, edges, dx, dy) {
        let left = origin.x
        let top = origin.y
        let right = left + origin.width
        let bottom = top + origin.height
        if (edges & Qt.LeftEdge)
            left = Math.max(dragBounds.x, Math.min(right - minimumPanelWidth, left + dx))
        if (edges & Qt.RightEdge)
            right = Math.min(dragBounds.x + dragBounds.width, Math.max(left + minimumPanelWidth, right + dx))
        if (edges & Qt.TopEdge)
            top = Math.max(dragBounds.y, Math.min(bottom - minimumPanelHeight, top + dy))
        if (edges & Qt.BottomEdge)
            bottom = Math.min(dragBounds.y + dragBounds.height, Math.max(top + minimumPanelHeight, bottom + dy))
        resizedSize = Qt.size((right - left) / uiScale, (bottom - top) / uiScale)
        rememberPosition(left, top, right - left, bottom - top)
    }

    function pastDragDistance(dx, dy) {
        return Math.sqrt(dx * dx + dy * dy) >= Qt.styleHints.startDragDistance
    }

    function pointerInParent(area, mouse) {
        return area.mapToItem(panel.parent, mouse.x, mouse.y)
    }

    width: Math.max(minimumPanelWidth, Math.min(dragBounds.width,
        resizedSize.width > 0 ? resizedSize.width * uiScale : defaultSize.width))
    height: Math.max(minimumPanelHeight, Math.min(dragBounds.height,
        resizedSize.height > 0 ? resizedSize.height * uiScale : defaultSize.height))
    x: repositioned ? dragBounds.x + positionRatio.x * horizontalTravel
        : Math.max(dragBounds.x, Math.min(defaultPosition.x, dragBounds.x + horizontalTravel))
    y: repositioned ? dragBounds.y + positionRatio.y * verticalTravel
        : Math.max(dragBounds.y, Math.min(defaultPosition.y, dragBounds.y + verticalTravel))
    color: "#f22c323c"
    radius: 0
    clip: true

    // Takes every press and wheel that nothing above takes, so none reaches
    // the map below the panel.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: panel.activated()
        onWheel: wheel => wheel.accepted = true
    }

    Image {
        visible: panel.decoratedHeader
        y: -17 * panel.uiScale
        width: panel.width
        height: 92 * panel.uiScale
        source: "../../../assets/big_screen/backgrounds/panel-header.png"
        fillMode: Image.Stretch
    }

    Label {
        text: panel.title
        font.family: panel.fontFamily
        color: "#f3f5f6"
        font.pixelSize: (panel.decoratedHeader ? 18 : 14) * panel.uiScale
        font.bold: panel.decoratedHeader
        font.italic: panel.decoratedHeader
        x: panel.decoratedHeader ? (panel.width - width) / 2 : 10 * panel.uiScale
        y: panel.decoratedHeader ? 2 * panel.uiScale : (panel.headerHeight - height) / 2
    }

    Rectangle {
        visible: !panel.decoratedHeader
        y: panel.headerHeight - 1
        width: panel.width
        height: 1
        color: "#b3bdc2"
    }

    MouseArea {
        id: titleDrag

        property point pressPosition
        property point panelOrigin
        property bool moving: false

        objectName: panel.objectName + "DragHandle"
        width: panel.width
        height: panel.headerHeight
        acceptedButtons: Qt.LeftButton
        preventStealing: true
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        onWheel: wheel => wheel.accepted = true
        onPressed: mouse => {
            panel.activated()
            pressPosition = panel.pointerInParent(titleDrag, mouse)
            panelOrigin = Qt.point(panel.x, panel.y)
            moving = false
        }
        onPositionChanged: mouse => {
            const point = panel.pointerInParent(titleDrag, mouse)
            const dx = point.x - pressPosition.x
            const dy = point.y - pressPosition.y
            if (!moving && !panel.pastDragDistance(dx, dy))
                return
            moving = true
            panel.moveTo(panelOrigin.x + dx, panelOrigin.y + dy)
        }
        onReleased: moving = false
        onCanceled: moving = false
    }

    BigScreenButton {
        id: closeButton
        objectName: panel.objectName + "Close"
        uiScale: panel.uiScale
        text: "×"
        hint: "关闭" + panel.title
        font.pixelSize: 24 * panel.uiScale
        width: 24 * panel.uiScale
        height: 24 * panel.uiScale
        anchors.right: parent.right
        anchors.rightMargin: Math.max(12, 12 * panel.uiScale)
        y: Math.max(6, 8 * panel.uiScale)
        background: Rectangle {
            color: closeButton.hovered ? "#55717c83" : "transparent"
        }
        onClicked: panel.closeRequested()
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.topMargin: panel.headerHeight + 8 * panel.uiScale
        anchors.leftMargin: panel.contentMargin
        anchors.rightMargin: panel.contentMargin
        anchors.bottomMargin: 14 * panel.uiScale
    }

    Repeater {
        model: [
            { name: "Left", edges: Qt.LeftEdge, cursor: Qt.SizeHorCursor },
            { name: "Right", edges: Qt.RightEdge, cursor: Qt.SizeHorCursor },
            { name: "Top", edges: Qt.TopEdge, cursor: Qt.SizeVerCursor },
            { name: "Bottom", edges: Qt.BottomEdge, cursor: Qt.SizeVerCursor },
            { name: "TopLeft", edges: Qt.TopEdge | Qt.LeftEdge, cursor: Qt.SizeFDiagCursor },
            { name: "TopRight", edges: Qt.TopEdge | Qt.RightEdge, cursor: Qt.SizeBDiagCursor },
            { name: "BottomLeft", edges: Qt.BottomEdge | Qt.LeftEdge, cursor: Qt.SizeBDiagCursor },
            { name: "BottomRight", edges: Qt.BottomEdge | Qt.RightEdge, cursor: Qt.SizeFDiagCursor }
        ]

        MouseArea {
            id: handle

            required property var modelData
            readonly property int edges: modelData.edges
            readonly property bool horizontalEdge: (edges & (Qt.LeftEdge | Qt.RightEdge)) !== 0
            readonly property bool verticalEdge: (edges & (Qt.TopEdge | Qt.BottomEdge)) !== 0
            readonly property bool corner: horizontalEdge && verticalEdge
            readonly property real edgeSize: Math.max(6, 6 * panel.uiScale)
            readonly property real cornerSize: Math.max(12, 12 * panel.uiScale)
            property point pressPosition
            property rect panelOrigin
            property bool resizing: false

            objectName: panel.objectName + "Resize" + modelData.name
            x: (edges & Qt.RightEdge) ? panel.width - width : (corner || verticalEdge ? (edges & Qt.LeftEdge ? 0 : cornerSize) : 0)
            y: (edges & Qt.BottomEdge) ? panel.height - height : (corner || horizontalEdge ? (edges & Qt.TopEdge ? 0 : cornerSize) : 0)
            width: corner ? cornerSize : horizontalEdge ? edgeSize : panel.width - 2 * cornerSize
            height: corner ? cornerSize : verticalEdge ? edgeSize : panel.height - 2 * cornerSize
            acceptedButtons: Qt.LeftButton
            hoverEnabled: true
            preventStealing: true
            cursorShape: modelData.cursor
            onWheel: wheel => wheel.accepted = true
            onPressed: mouse => {
                panel.activated()
                pressPosition = panel.pointerInParent(handle, mouse)
                panelOrigin = Qt.rect(panel.x, panel.y, panel.width, panel.height)
                resizing = false
            }
            onPositionChanged: mouse => {
                if (!pressed)
                    return
                const point = panel.pointerInParent(handle, mouse)
                const dx = point.x - pressPosition.x
                const dy = point.y - pressPosition.y
                if (!resizing && !panel.pastDragDistance(dx, dy))
                    return
                resizing = true
                panel.resizeFrom(panelOrigin, edges, dx, dy)
            }
            onReleased: resizing = false
            onCanceled: resizing = false
        }
    }
}
