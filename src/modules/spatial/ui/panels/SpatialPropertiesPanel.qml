import QtQuick
import QtQuick.Controls
import Tessary.Spatial 1.0
import "../../../../shared"

// "对象属性": the node selected in the document (group, layer, raster layer
// or feature) with its identity, name, attribute values, kind, raster facts,
// symbol colour, display coordinate system, first vertex and the business
// tables of a feature's layer. Names and attribute values are edited in
// place and written at once; every change of the document re-reads the rows.
SpatialPanelFrame {
    id: panel

    required property var document

    readonly property var selected: {
        const selection = document ? document.selection : null
        return selection && selection.node ? selection.node : null
    }
    readonly property var activeLayer: document ? document.activeLayerSummary || null : null
    readonly property string businessLayerId: selected && selected.kind === "feature" && activeLayer
        ? String(activeLayer.id || "") : ""
    readonly property var businessTables: {
        if (!document || businessLayerId.length === 0)
            return []
        document.revision
        return document.businessTables(businessLayerId)
    }
    readonly property var symbolColor: {
        const symbol = selected ? selected.symbol : null
        if (!symbol)
            return null
        return symbol.style ? symbol.style.fill : symbol.color
    }
    // The attribute keys in ascending order; replaced only when they differ,
    // so that a write keeps the rows (and the focused field) in place.
    property var attributeKeys: []
    // The node the rows were last given; their edits are written to it.
    property string rowsNodeId: ""
    readonly property string firstVertexText: {
        if (!document || !selected)
            return ""
        document.revision
        let first = selected.coordinates
        while (Array.isArray(first) && first.length > 0 && Array.isArray(first[0]))
            first = first[0]
        if (!Array.isArray(first) || first.length < 2)
            return ""
        return "首个顶点  " + document.coordinateText([first[0], first[1]])
    }

    signal businessRequested(string layerId, string featureId, string tableId)

    function syncAttributeKeys() {
        const id = selected ? String(selected.id) : ""
        // An edit still open when another node is selected belongs to the
        // node it was typed for: it is written there before the rows (which
        // stay) move on to the new node.
        if (id !== rowsNodeId) {
            const rows = scroll.contentItem.children
            for (let i = 0; i < rows.length; ++i) {
                if (typeof rows[i].finishEdit === "function")
                    rows[i].finishEdit()
            }
            rowsNodeId = id
        }
        const keys = selected && selected.kind === "feature" && selected.attributes
            ? Object.keys(selected.attributes).sort() : []
        const previous = attributeKeys
        // Rows made ahead stay until a feature gives them keys.
        if (keys.join("\u0001") === previous.join("\u0001"))
            return
        if (keys.length > 0) {
            rowsAhead.done = true
            // The rows made ahead go to the pool, and the first feature's rows
            // come from there: given keys in place, each would grow from no
            // height and the list would lay itself out after each one.
            if (previous.length === 0 && attributeRows.count > 0) {
                attributeRows.clear()
                scroll.forceLayout()
            }
        }
        attributeKeys = keys
        // The rows (which hold `previous`) change in place: a row in view
        // keeps its item and only hears of its new key, so a switch between
        // features of different layers makes no new rows for the rows that
        // stay.
        const shared = Math.min(keys.length, attributeRows.count)
        for (let i = 0; i < shared; ++i) {
            if (previous[i] !== keys[i])
                attributeRows.setProperty(i, "key", keys[i])
        }
        if (attributeRows.count > keys.length)
            attributeRows.remove(keys.length, attributeRows.count - keys.length)
        else if (keys.length > shared)
            attributeRows.append(keys.slice(shared).map(key => ({ key: key })))
        // The rows in view are laid out with the selection, as a new model
        // would be, not at the next polish.
        scroll.forceLayout()
    }

    ListModel {
        id: attributeRows
    }

    // The first feature shown would make all the rows in view in one turn
    // of the event loop. So while the panel shows and no feature has been
    // shown, rows without a key are made ahead, four per turn: hidden and of
    // no height, they change nothing on screen (a group or a layer shows its
    // header and footer as before). The first feature's rows are then taken
    // from them (see syncAttributeKeys).
    Timer {
        id: rowsAhead
        objectName: "propertyRowsAhead"

        // Enough rows to fill the view below the header.
        readonly property int wanted: Math.ceil(
            Math.max(0, scroll.height - (scroll.headerItem ? scroll.headerItem.height : 0)) / 32) + 1
        property bool done: false

        // A repeating Timer of 0 ms never fires.
        interval: 1
        repeat: true
        // Not before the panel has its height, which tells how many to make.
        running: !done && panel.visible && scroll.height > 0 && attributeKeys.length === 0
        onTriggered: {
            const count = Math.min(4, wanted - attributeRows.count)
            if (count <= 0) {
                done = true
                return
            }
            for (let i = 0; i < count; ++i)
                attributeRows.append({ key: "" })
            scroll.forceLayout()
        }
    }

    onSelectedChanged: syncAttributeKeys()
    Component.onCompleted: syncAttributeKeys()

    objectName: "spatialPropertiesPanel"
    title: "对象属性"
    iconName: "properties"
    panelKey: "properties"

    function typeText(node) {
        const names = { "point": "点", "line": "折线", "curve": "自由线", "polygon": "多边形", "text": "文字",
                        "raster": "栅格影像" }
        return names[node.geometryType] || (node.geometryType ? String(node.geometryType) : "分组")
    }

    // In the table's plain number form: 0.00000015, never 1.5e-7.
    function attributeText(value) {
        return value === null || value === undefined ? "" : SpatialValueText.display(value)
    }

    component Section: Rectangle {
        property alias text: sectionCaption.text
        width: parent ? parent.width : 0
        height: 29
        color: "#f5f6f8"
        Label {
            id: sectionCaption
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 10
            font.bold: true
            font.pixelSize: 12
            color: "#48566a"
        }
    }

    component PropertyLine: SpatialPropertyRow {
        width: parent ? parent.width : 0
    }

    Column {
        objectName: "propertyEmpty"
        visible: panel.selected === null
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 12

        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            name: "properties"
            stroke: "#99a9bf"
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "选择对象查看属性"
            font.pixelSize: 13
            color: "#48566a"
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "在地图或图层树中选择图层、要素，\n即可查看和编辑相关信息。"
            font.pixelSize: 12
            color: "#8190a6"
        }
    }

    // One list: the rows before and after the attributes are its header and
    // footer, and an attribute row exists only while it is in view, however
    // many fields the layer has.
    WheelListView {
        id: scroll
        objectName: "propertyScroll"
        visible: panel.selected !== null
        anchors.fill: parent
        clip: true
        model: attributeRows
        // Rows scrolled out wait in a pool for the rows scrolled in, so no
        // rows are made ahead of the view.
        reuseItems: true
        cacheBuffer: 0
        // No current row: the list would make its first row current, and
        // give it the focus, whenever rows arrive in an empty list (rows made
        // ahead included), taking it from a name being typed in the header.
        currentIndex: -1
        ScrollBar.vertical: WheelScrollBar {}

        header: Column {
            width: scroll.width

            Item {
                width: parent.width
                height: headerRow.implicitHeight + 20

                Row {
                    id: headerRow
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 8

                    AppIcon {
                        width: 24
                        height: 24
                        anchors.verticalCenter: parent.verticalCenter
                        name: !panel.selected ? "folder"
                            : panel.selected.geometryType === "raster" ? "map"
                            : panel.selected.geometryType || "folder"
                        stroke: panel.symbolColor || "#3976df"
                    }
                    Column {
                        width: parent.width - 32
                        spacing: 3
                        Label {
                            objectName: "propertyTitle"
                            width: parent.width
                            text: panel.selected ? String(panel.selected.displayName || panel.selected.name || "") : ""
                            textFormat: Text.PlainText
                            font.bold: true
                            font.pixelSize: 13
                            color: "#303e53"
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "propertySubtitle"
                            width: parent.width
                            text: panel.activeLayer ? "图层 · " + String(panel.activeLayer.name || "") : "分组"
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: "#8190a6"
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            Section { text: "基本信息" }
            PropertyLine {
                label: "ID"
                value: panel.selected ? String(panel.selected.id) : ""
            }
            PropertyLine {
                visible: panel.selected !== null && panel.selected.kind !== "feature"
                label: "名称"
                value: panel.selected ? String(panel.selected.name || "") : ""
                editable: true
                editorName: "propertyNameInput"
                onEdited: value => panel.document.renameNode(panel.rowsNodeId, value === null ? "" : value)
            }
        }

        delegate: PropertyLine {
            required property string key
            readonly property string modelData: key
            readonly property var stored: panel.selected && panel.selected.attributes
                ? panel.selected.attributes[modelData] : null
            // A row waiting in the pool keeps no name, so that nothing finds
            // it in place of the row in view.
            property bool pooled: false
            ListView.onPooled: pooled = true
            ListView.onReused: pooled = false
            width: scroll.width
            // A row made ahead, without a key yet, takes no room.
            visible: modelData.length > 0
            height: visible ? implicitHeight : 0
            label: modelData === "KVR_NAME" ? "名称"
                : (panel.selected && panel.selected.attributeLabels && panel.selected.attributeLabels[modelData])
                  || modelData
            value: panel.attributeText(stored)
            editable: true
            acceptsNullValue: true
            nullValue: stored === null || stored === undefined
            editorName: pooled || modelData.length === 0 ? "" : "propertyAttribute-" + modelData
            onEdited: value => panel.document.setFeatureAttribute(panel.rowsNodeId, modelData, value)
        }

        footer: Column {
            width: scroll.width

            Section { text: "空间与样式" }
            PropertyLine {
                label: "类型"
                value: panel.selected ? panel.typeText(panel.selected) : ""
            }
            Repeater {
                model: panel.selected && panel.selected.geometryType === "raster" ? [
                    ["尺寸", panel.selected.rasterWidth + " × " + panel.selected.rasterHeight],
                    ["波段", String(panel.selected.rasterBands)],
                    ["文件大小", (Number(panel.selected.rasterBytes || 0) / 1073741824).toFixed(2) + " GiB"],
                    ["影像路径", String(panel.selected.sourcePath || panel.selected.rasterSource || "")]
                ] : []
                delegate: PropertyLine {
                    required property var modelData
                    label: modelData[0]
                    value: modelData[1]
                }
            }
            PropertyLine {
                visible: panel.symbolColor !== null
                label: "符号颜色"
                value: panel.symbolColor !== null ? String(panel.symbolColor) : ""
            }
            PropertyLine {
                label: "坐标系"
                value: panel.document ? String(panel.document.coordinateDisplay || "") : ""
            }
            PropertyLine {
                visible: panel.activeLayer !== null && panel.activeLayer.sourceApproximate === true
                label: "坐标转换"
                value: "≈ 近似基准转换"
            }
            Label {
                objectName: "propertyFirstVertex"
                visible: text.length > 0
                x: 10
                width: parent.width - 20
                topPadding: 10
                bottomPadding: 10
                text: panel.firstVertexText
                font.pixelSize: 11
                color: "#8190a6"
                wrapMode: Text.Wrap
            }

            Section {
                objectName: "propertyBusinessSection"
                visible: panel.businessTables.length > 0
                text: "业务数据"
            }
            Repeater {
                model: panel.businessTables
                delegate: PropertyLine {
                    required property var modelData
                    label: String(modelData.name || "")
                    actionText: "查看"
                    actionName: "propertyBusinessView-" + modelData.id
                    onActionTriggered: {
                        if (panel.selected && panel.businessLayerId.length > 0)
                            panel.businessRequested(panel.businessLayerId, panel.selected.id, modelData.id)
                    }
                }
            }
        }
    }
}
