import QtQuick
import QtQuick.Controls
import Tessary.Spatial 1.0
import "../../../shared"

// Basic information on the big screen: the attributes of the document's
// selected feature and, for a layer with business tables, the number of
// the feature's records in each with a button that opens them.
BigScreenPanel {
    id: panel

    required property var document
    readonly property bool hasFeature: overview.featureId.length > 0
    readonly property real preferredPanelHeight:
        (62 + Math.max(1, overview.hasSelection ? rowsList.count : 0) * 38) * uiScale

    signal businessRequested(string layerId, string featureId, string tableId)

    title: "基本信息"
    decoratedHeader: true

    SpatialOverviewModel {
        id: overview
        document: panel.document
        compact: true
        // Another feature's rows reuse the delegates in place; they start at
        // the top as a new list would.
        property string shownFeatureId: ""
        onChanged: {
            if (featureId !== shownFeatureId) {
                shownFeatureId = featureId
                rowsList.contentY = 0
            }
        }
    }

    // The list is hidden while the model has no rows; it keeps the last
    // ones meanwhile, so that a pick after a deselection writes over the
    // rows in sight instead of building them anew.
    HeldRowsModel {
        id: shownRows
        source: overview
    }

    Label {
        objectName: "bigScreenOverviewPlaceholder"
        anchors.centerIn: parent
        visible: !overview.hasSelection
        text: "单击地图对象查看基本信息"
        horizontalAlignment: Text.AlignHCenter
        color: "#c9d0d3"
        font.family: panel.fontFamily
        font.pixelSize: 16 * panel.uiScale
    }

    WheelListView {
        id: rowsList
        objectName: "bigScreenOverviewRows"
        width: parent.width
        visible: overview.hasSelection
        model: shownRows
        clip: true
        reuseItems: true
        // Hidden, it keeps its height with the rows, while the panel shrinks
        // to the placeholder.
        height: overview.hasSelection ? parent.height : heldHeight
        property real heldHeight: 0
        onHeightChanged: {
            if (overview.hasSelection)
                heldHeight = height
        }
        // Rows beyond sight are made as they scroll in, from the pool: made
        // ahead, they were a third of a pick's work.
        cacheBuffer: 0
        ScrollBar.vertical: WheelScrollBar {
            policy: rowsList.contentHeight > rowsList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        // Each label and value shows its full text after 600 ms under the
        // pointer. One tooltip and one hover handler serve the whole list:
        // a pair of them in every row made a pick's new rows slow to build.
        property Item tipText: null
        function updateTip() {
            const point = listHover.point.position
            const row = visible && listHover.hovered ? itemAt(point.x + contentX, point.y + contentY) : null
            const text = row ? row.textAt(point.x, point.y) : null
            if (text === tipText)
                return
            rowTip.visible = false
            tipText = text
            if (text) {
                rowTip.parent = text
                rowTip.visible = rowTip.text.length > 0
            }
        }
        onVisibleChanged: updateTip()
        onContentYChanged: updateTip()

        HoverHandler {
            id: listHover
            onHoveredChanged: rowsList.updateTip()
            onPointChanged: rowsList.updateTip()
        }

        ToolTip {
            id: rowTip
            objectName: "bigScreenOverviewTip"
            delay: 600
            text: rowsList.tipText ? rowsList.tipText.text : ""
        }

        delegate: Item {
            id: row

            required property var modelData
            readonly property bool section: modelData.section === true
            readonly property string tableId: modelData.tableId || ""
            readonly property real buttonRoom: tableId.length > 0 ? 58 * panel.uiScale : 0

            width: rowsList.width - 6 * panel.uiScale
            height: 38 * panel.uiScale

            // The text under a point of the list, for the list's one tooltip.
            function textAt(x, y) {
                for (const text of [label, value]) {
                    if (text.visible && text.contains(text.mapFromItem(rowsList, x, y)))
                        return text
                }
                return null
            }

            Rectangle {
                visible: row.section
                y: 4 * panel.uiScale
                width: row.width
                height: Math.max(1, panel.uiScale)
                color: "#50616e"
            }

            // Plain texts: a pick of a wide feature makes a panel of rows at
            // once, and the controls' own bindings were most of their cost.
            Text {
                id: label
                width: row.section ? row.width : 0.3 * row.width - 8 * panel.uiScale
                height: row.height
                topPadding: row.section ? 8 * panel.uiScale : 0
                text: row.section ? (row.modelData.label || "") : (row.modelData.label || "") + "："
                textFormat: Text.PlainText
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                font.family: panel.fontFamily
                font.pixelSize: (row.section ? 17 : 16) * panel.uiScale
                font.bold: row.section
                font.weight: row.section ? Font.Bold : Font.DemiBold
                color: row.section ? "#83d4fa" : "#cbd1d4"
            }

            Text {
                id: value
                visible: !row.section
                x: 0.3 * row.width
                width: Math.max(0, row.width - x - row.buttonRoom)
                height: row.height
                text: row.modelData.value || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                font.family: panel.fontFamily
                font.pixelSize: 16 * panel.uiScale
                color: "#f6f7f7"
            }

            // Only the rows of business tables carry the button: built for
            // every attribute row it made a pick of a wide feature slow.
            Loader {
                active: !row.section && row.tableId.length > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: BigScreenButton {
                    id: view
                    objectName: "bigScreenBusinessView-" + row.tableId
                    uiScale: panel.uiScale
                    text: "查看"
                    width: 50 * panel.uiScale
                    height: 28 * panel.uiScale
                    font.family: panel.fontFamily
                    background: Rectangle {
                        radius: 1
                        color: view.hovered ? "#397ddd" : "#2e61aa"
                    }
                    onClicked: panel.businessRequested(overview.layerId, overview.featureId, row.tableId)
                }
            }
        }
    }
}
