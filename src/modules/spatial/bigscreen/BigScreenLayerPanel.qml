import QtQuick
import QtQuick.Controls
import Tessary.Spatial 1.0
import "../../../shared"

// Layer management on the big screen: the document's groups and, under an
// expanded group, its layers. Selection, visibility and expansion are the
// document's own, shared with the workspace's layer panel of the tab.
BigScreenPanel {
    id: panel

    required property var document
    // Read once for every row: a pick changes it, and each row's own read
    // went through the document.
    readonly property string selectedId: document ? document.selectedId : ""

    signal extentRequested(string id)

    function selectNode(id) {
        document.selectTreeNode(id)
    }

    title: "图层管理"
    decoratedHeader: true
    contentMargin: 8 * uiScale

    SpatialRowsModel {
        id: rows
        document: panel.document
        layersOnly: true
    }

    WheelListView {
        id: tree
        objectName: "bigScreenLayerTree"
        anchors.fill: parent
        model: rows
        clip: true
        reuseItems: true
        ScrollBar.vertical: WheelScrollBar {
            policy: tree.contentHeight > tree.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        delegate: Rectangle {
            id: row

            required property var modelData
            readonly property var node: modelData.node || ({})
            readonly property string nodeId: node.id || ""
            readonly property bool group: node.kind === "group"
            // A delegate parked for reuse takes no input and answers to no name,
            // so that no two rows share one.
            property bool pooled: false

            objectName: pooled ? "" : "bigScreenNode-" + nodeId
            enabled: !pooled
            width: tree.width - 4 * panel.uiScale
            height: 36 * panel.uiScale
            color: panel.selectedId === nodeId && nodeId.length > 0 ? "#663967a8"
                : hit.containsMouse ? "#335a6b77" : "transparent"

            ListView.onPooled: pooled = true
            ListView.onReused: pooled = false

            MouseArea {
                id: hit
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                hoverEnabled: true
                onClicked: panel.selectNode(row.nodeId)
                onDoubleClicked: if (!row.group) panel.extentRequested(row.nodeId)
            }

            Row {
                id: contents
                x: (row.modelData.depth || 0) * 18 * panel.uiScale
                height: row.height
                spacing: 5 * panel.uiScale

                MouseArea {
                    objectName: row.pooled ? "" : "bigScreenExpand-" + row.nodeId
                    width: 16 * panel.uiScale
                    height: row.height
                    enabled: row.group
                    onClicked: panel.document.toggleExpanded(row.nodeId)

                    Image {
                        visible: row.group
                        anchors.centerIn: parent
                        width: 9 * panel.uiScale
                        height: width
                        sourceSize: Qt.size(width, height)
                        source: row.node.expanded ? "../../../assets/big_screen/icons/layer-collapse.svg"
                            : "../../../assets/big_screen/icons/layer-expand.svg"
                    }
                }

                CheckBox {
                    id: visibility
                    objectName: row.pooled ? "" : "bigScreenVisibility-" + row.nodeId
                    width: 18 * panel.uiScale
                    height: row.height
                    padding: 0
                    tristate: true
                    checkState: row.node.checkState === 2 ? Qt.Checked
                        : row.node.checkState === 1 ? Qt.PartiallyChecked : Qt.Unchecked
                    // The partial state is the document's to give, never the user's.
                    nextCheckState: () => checkState === Qt.Checked ? Qt.Unchecked : Qt.Checked
                    Accessible.name: (row.node.name || "") + "显隐"
                    onClicked: panel.document.setVisible(row.nodeId, checkState === Qt.Checked)
                    indicator: Rectangle {
                        anchors.centerIn: parent
                        width: 14 * panel.uiScale
                        height: width
                        color: "transparent"
                        border.color: "#697780"

                        Text {
                            anchors.centerIn: parent
                            text: visibility.checkState === Qt.Checked ? "\u2713"
                                : visibility.checkState === Qt.PartiallyChecked ? "\u2212" : ""
                            color: "#f1f4f6"
                            font.pixelSize: 12 * panel.uiScale
                        }
                    }
                    contentItem: Item {}
                }

                Image {
                    visible: row.group
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18 * panel.uiScale
                    height: width
                    source: "../../../assets/big_screen/icons/layers.png"
                }

                Label {
                    id: nameLabel
                    objectName: row.pooled ? "" : "bigScreenNodeName-" + row.nodeId
                    height: row.height
                    text: row.node.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    font.family: panel.fontFamily
                    font.pixelSize: 14 * panel.uiScale
                    font.weight: Font.DemiBold
                    color: "#f1f3f4"
                    width: Math.min(implicitWidth, Math.max(0, row.width - contents.x - x - 16 * panel.uiScale
                        - (row.group ? 0 : extent.width + contents.spacing)))
                    ToolTip.visible: hit.containsMouse && text.length > 0
                    ToolTip.delay: 600
                    ToolTip.text: text
                }

                BigScreenButton {
                    id: extent
                    objectName: row.pooled ? "" : "bigScreenLayerExtent-" + row.nodeId
                    visible: !row.group
                    uiScale: panel.uiScale
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(20, 24 * panel.uiScale)
                    height: width
                    padding: 4 * panel.uiScale
                    hint: "缩放至图层范围"
                    Accessible.name: "缩放至图层范围：" + (row.node.name || "")
                    contentItem: AppIcon {
                        name: "full-screen"
                        stroke: "#b8e9f5"
                    }
                    background: Rectangle {
                        radius: 3 * panel.uiScale
                        color: extent.down ? "#24647e" : extent.hovered || extent.visualFocus ? "#195570" : "transparent"
                        border.color: "#36bfdf"
                        border.width: extent.visualFocus ? 1 : 0
                    }
                    onClicked: panel.extentRequested(row.nodeId)
                }
            }
        }
    }
}
