import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../templates"

// The layers of the edited symbol, topmost first: choose the active layer,
// switch a layer's visibility, drag a layer to another place (past a 6 px
// threshold, scrolling near the list's edges) and add, duplicate, remove or
// move layers. It keeps no copy of the layers: every change goes to the
// editor, which owns the list and its limits of 1 to 16 layers.
ColumnLayout {
    id: stack

    required property var editor
    property int dragFrom: -1
    property int dropRow: -1

    readonly property int rowHeight: 54
    readonly property int maximumLayers: 16
    // A plain copy: each row reads its layer from it, and reading the
    // editor's list itself would build the whole list again for every row.
    readonly property var layerRows: editor ? Array.from(editor.layers) : []
    readonly property int count: layerRows ? layerRows.length : 0
    readonly property int activeIndex: editor ? editor.activeLayerIndex : 0

    // The drag in progress: the press position in its row and the last
    // pointer position in the list.
    property real pressY: 0
    property real pointerY: 0
    property bool pressing: false

    function rowAt(listY) {
        const row = Math.floor((listY + list.contentY) / rowHeight)
        return Math.max(0, Math.min(count - 1, row))
    }

    function scrollStep() {
        if (pointerY < 25)
            return -12
        if (pointerY > list.height - 25)
            return 12
        return 0
    }

    function autoScroll() {
        const limit = Math.max(0, list.contentHeight - list.height)
        list.contentY = Math.max(0, Math.min(limit, list.contentY + scrollStep()))
        dropRow = rowAt(pointerY)
    }

    function endDrag(move) {
        const from = dragFrom
        const to = count - 1 - dropRow
        dragFrom = -1
        dropRow = -1
        pressing = false
        if (move && from >= 0)
            editor.moveLayer(from, to)
    }

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 12
        Label {
            text: "符号图层"
            font.pixelSize: 12
            font.bold: true
            color: "#454953"
        }
        Label {
            objectName: "symbolLayerCount"
            text: stack.count + " 层"
            font.pixelSize: 11
            color: "#9498a2"
        }
        Item { Layout.fillWidth: true }
        Label {
            text: "上层覆盖下层"
            font.pixelSize: 10
            color: "#9498a2"
        }
    }

    ListView {
        id: list
        objectName: "symbolLayerList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 116
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Every accepted style change brings a new layer list: the rows are
        // repeated by count and read their layer by position, so that the
        // rows in sight take the new values instead of being built again.
        reuseItems: true
        model: stack.count
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        delegate: Rectangle {
            id: row
            required property int index
            readonly property var modelData: stack.layerRows[index] || ({ index: -1, name: "", enabled: false })
            readonly property int layerIndex: modelData.index
            readonly property bool active: layerIndex === stack.activeIndex
            objectName: "symbolLayer-" + layerIndex
            width: list.width
            height: stack.rowHeight
            color: active ? "#eeeeff" : hover.hovered ? "#f6f6fb" : "white"
            border.width: active ? 1 : 0
            border.color: "#d9d9fa"
            opacity: stack.dragFrom === layerIndex ? 0.55 : 1

            HoverHandler { id: hover }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 12
                spacing: 8

                CheckBox {
                    id: visibleBox
                    objectName: "symbolLayerVisible-" + row.layerIndex
                    z: 2
                    Layout.preferredWidth: 28
                    Layout.fillHeight: true
                    padding: 0
                    checked: row.modelData.enabled
                    Accessible.name: "显示" + row.modelData.name
                    onClicked: stack.editor.setLayerEnabled(row.layerIndex, checked)
                    indicator: Rectangle {
                        x: 7
                        y: (visibleBox.height - height) / 2
                        width: 14
                        height: 14
                        radius: 2
                        color: visibleBox.checked ? "#686df0" : "white"
                        border.color: visibleBox.checked ? "#686df0" : "#b7beca"
                        Text {
                            anchors.centerIn: parent
                            visible: visibleBox.checked
                            text: "\u2713"
                            color: "white"
                            font.pixelSize: 12
                        }
                    }
                    contentItem: Item {}
                }
                SpatialSymbolPreview {
                    Layout.preferredWidth: 34
                    Layout.preferredHeight: 34
                    symbol: row.modelData.symbol
                    background: "light"
                }
                Label {
                    Layout.fillWidth: true
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: "#454953"
                    elide: Text.ElideRight
                }
                Label {
                    text: "⠿"
                    font.pixelSize: 19
                    color: "#9a9fae"
                }
            }

            MouseArea {
                objectName: "symbolLayerDrag-" + row.layerIndex
                x: 40
                width: parent.width - 40
                height: parent.height
                preventStealing: true
                cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                onPressed: mouse => {
                    stack.pressY = mouse.y
                    stack.pressing = true
                    stack.forceActiveFocus()
                    stack.editor.selectLayer(row.layerIndex)
                }
                onPositionChanged: mouse => {
                    if (stack.dragFrom < 0 && Math.abs(mouse.y - stack.pressY) < 6)
                        return
                    stack.dragFrom = row.layerIndex
                    stack.pointerY = mapToItem(list, mouse.x, mouse.y).y
                    stack.dropRow = stack.rowAt(stack.pointerY)
                }
                onReleased: stack.endDrag(true)
                onCanceled: stack.endDrag(false)
            }

            Rectangle {
                objectName: "symbolLayerDropMarker"
                visible: row.index === stack.dropRow && stack.dragFrom >= 0 && row.layerIndex !== stack.dragFrom
                width: parent.width
                height: 2
                color: "#5d63ff"
            }
        }
    }

    Timer {
        objectName: "symbolLayerAutoScroll"
        interval: 40
        repeat: true
        running: stack.pressing && stack.dragFrom >= 0
        onTriggered: stack.autoScroll()
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 10
        spacing: 6
        TemplateButton {
            objectName: "symbolLayerAdd"
            text: "+"
            Accessible.name: "添加符号图层"
            enabled: stack.count < stack.maximumLayers
            onClicked: stack.editor.addLayer()
        }
        TemplateButton {
            objectName: "symbolLayerDuplicate"
            text: "复制"
            enabled: stack.count < stack.maximumLayers
            onClicked: stack.editor.addLayer(true)
        }
        TemplateButton {
            objectName: "symbolLayerRemove"
            text: "删除"
            enabled: stack.count > 1
            onClicked: stack.editor.removeLayer()
        }
        Item { Layout.fillWidth: true }
        TemplateButton {
            objectName: "symbolLayerUp"
            text: "↑"
            Accessible.name: "上移图层"
            enabled: stack.activeIndex < stack.count - 1
            onClicked: stack.editor.moveLayer(stack.activeIndex, stack.activeIndex + 1)
        }
        TemplateButton {
            objectName: "symbolLayerDown"
            text: "↓"
            Accessible.name: "下移图层"
            enabled: stack.activeIndex > 0
            onClicked: stack.editor.moveLayer(stack.activeIndex, stack.activeIndex - 1)
        }
    }
}
