import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../shared"

// The aids shown over the map while drawing: the snap marker, the options of
// the next area shape (sides of a regular polygon, direction of a sector) and
// the text tool's dialog.
Item {
    id: aids

    required property var overlay

    readonly property alias textDialog: textDialog
    readonly property alias snapMarker: snapMarker

    function areaHintFor(type, count) {
        const hints = {
            "rectangle-3point": ["单击底边起点", "单击底边终点", "单击确定高度和方向"],
            "sector": ["单击圆心", "单击圆弧起点，确定半径", "单击圆弧结束方向"],
            "circle": ["单击圆心", "单击圆周上的一点"],
            "regular-polygon": ["单击中心", "单击一个顶点"],
            "ellipse": ["单击外接矩形的第一个角点", "单击外接矩形的对角点"],
            "square": ["单击第一个角点", "单击对角位置，确定边长"]
        }
        const list = hints[type] || ["单击第一个角点", "单击对角点"]
        return list[Math.min(Math.max(0, count), list.length - 1)]
    }

    Item {
        id: snapMarker
        readonly property var result: aids.overlay.snapResult || {}
        objectName: "drawingSnapMarker"
        z: 5
        visible: aids.overlay.snappingAllowed && result.snapped === true
        x: (result.x || 0)
        y: (result.y || 0)

        Rectangle {
            width: 12
            height: 12
            x: -6
            y: -6
            rotation: snapMarker.result.kind === "edge" ? 45 : 0
            color: "transparent"
            border.width: 3
            border.color: "white"
            Rectangle {
                anchors.fill: parent
                anchors.margins: 1
                color: "transparent"
                border.width: 2
                border.color: "#a855f7"
            }
        }

        Rectangle {
            x: 13
            y: -27
            height: 22
            width: snapLabel.implicitWidth + 12
            radius: 3
            color: "#fdfaff"
            border.color: "#a855f7"
            Label {
                id: snapLabel
                anchors.centerIn: parent
                text: snapMarker.result.kind === "vertex" ? "顶点" : "边 / 线"
                font.pixelSize: 11
                color: "#7133aa"
            }
        }
    }

    Rectangle {
        id: areaOptions
        objectName: "areaDrawingOptions"
        readonly property bool polygon: aids.overlay.tool === "regular-polygon"
        x: 12
        y: 68
        z: 10
        visible: !aids.overlay.vertexEditTarget && (polygon || aids.overlay.tool === "sector")
        width: optionsRow.implicitWidth + 16
        height: optionsRow.implicitHeight + 12
        color: "white"
        border.color: "#dce5f2"
        radius: 5

        RowLayout {
            id: optionsRow
            anchors.centerIn: parent
            spacing: 8

            Label {
                text: areaOptions.polygon ? "边数" : "方向"
                color: "#516078"
                font.pixelSize: 12
            }

            VelTextField {
                id: sidesField
                objectName: "areaPolygonSides"
                visible: areaOptions.polygon
                Layout.preferredWidth: 64
                text: String(aids.overlay.polygonSides)
                maximumLength: 3
                validator: IntValidator { bottom: 3; top: 128 }
                Accessible.name: "正多边形边数，3 至 128"
                onTextEdited: {
                    if (acceptableInput)
                        aids.overlay.polygonSides = parseInt(text, 10)
                }
                onEditingFinished: text = String(aids.overlay.polygonSides)
                onAccepted: aids.overlay.input.forceActiveFocus()
            }

            VelComboBox {
                objectName: "areaSectorDirection"
                visible: !areaOptions.polygon
                Layout.preferredWidth: 100
                model: ["顺时针", "逆时针"]
                currentIndex: aids.overlay.sectorClockwise ? 0 : 1
                onActivated: index => {
                    aids.overlay.sectorClockwise = index === 0
                    aids.overlay.input.forceActiveFocus()
                }
            }
        }
    }

    VelDialog {
        id: textDialog
        objectName: "featureTextDialog"
        title: "添加文本"
        width: 360
        modal: true
        standardButtons: Dialog.Ok | Dialog.Cancel

        function textReady() {
            return textInput.text.trim().length > 0
        }

        function updateOk() {
            const ok = standardButton(Dialog.Ok)
            if (ok)
                ok.enabled = textReady()
        }

        function openEmpty() {
            textInput.text = ""
            open()
            updateOk()
            textInput.forceActiveFocus()
        }

        onOpened: {
            updateOk()
            textInput.forceActiveFocus()
        }
        onAccepted: {
            const c = aids.overlay.textCoordinate
            if (c && textReady())
                aids.overlay.createSingleFeature(aids.overlay.textLayerId, "text", c, textInput.text)
        }

        VelTextField {
            id: textInput
            objectName: "featureTextInput"
            width: textDialog.availableWidth
            placeholderText: "输入地图标注"
            maximumLength: 200
            selectByMouse: true
            onTextChanged: if (textDialog.visible) textDialog.updateOk()
            onAccepted: {
                if (textDialog.textReady())
                    textDialog.accept()
            }
        }
    }
}
