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
    readonly property real preferredPanelHeight: (62 + Math.max(1, rowsList.count) * 38) * uiScale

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
        anchors.fill: parent
        visible: overview.hasSelection
        model: overview
        clip: true
        reuseItems: true
        ScrollBar.vertical: WheelScrollBar {
            policy: rowsList.contentHeight > rowsList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        delegate: Item {
            id: row

            required property var modelData
            readonly property bool section: modelData.section === true
            readonly property string tableId: modelData.tableId || ""
            readonly property real buttonRoom: tableId.length > 0 ? 58 * panel.uiScale : 0

            width: rowsList.width - 6 * panel.uiScale
            height: 38 * panel.uiScale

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
                ToolTip.visible: labelHover.hovered && text.length > 0
                ToolTip.delay: 600
                ToolTip.text: text

                HoverHandler { id: labelHover }
            }

            Text {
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
                ToolTip.visible: valueHover.hovered && text.length > 0
                ToolTip.delay: 600
                ToolTip.text: text

                HoverHandler { id: valueHover }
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
