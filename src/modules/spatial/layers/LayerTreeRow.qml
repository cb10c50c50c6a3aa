import QtQuick
import QtQuick.Controls
import "../../../shared"

// One row of the layer tree: expand button, visibility box, node icon, name,
// details and the active-layer dot. The list view reuses rows; a row in the
// reuse pool is disabled and carries no object names, so that lookups by
// name find only rows in use.
Rectangle {
    id: row

    required property var panel
    required property int index
    // The row's values, one role each: a value that stays when the view
    // hands the delegate another row tells nobody, so a search that gives
    // the delegates in sight other rows of the same kind rebinds only what
    // differs (names, counts), not the whole row.
    required property string nodeId
    required property string kind
    required property int depth
    required property string displayName
    required property int featureCount
    required property bool expanded
    required property int checkState
    required property string geometryType
    required property string rasterSize
    required property var symbol
    required property string layerId

    readonly property bool more: kind === "more"
    readonly property bool branch: kind === "group" || kind === "layer"
    readonly property bool raster: rasterSize.length > 0
    readonly property int nodeCheckState: checkState === 2 ? Qt.Checked
        : checkState === 1 ? Qt.PartiallyChecked : Qt.Unchecked
    // What the row reads of the panel, taken once here: the bindings
    // below that also read the row's values then run as compiled code when
    // the view hands the delegate another row.
    readonly property bool searching: panel.searching
    readonly property string activeLayerId: panel.activeLayerId
    readonly property bool selectionActive: panel.rowsModel.selectionActive
    readonly property var selectedIds: panel.rowsModel.selectedIds
    readonly property string documentSelectedId: panel.document.selectedId
    readonly property bool active: kind === "layer" && !pooled && nodeId === activeLayerId
    property bool pooled: false

    function named(name: string): string {
        return pooled ? "" : name + nodeId
    }

    readonly property bool selected: {
        if (selectionActive)
            return selectedIds.indexOf(nodeId) >= 0
        if (kind === "feature") {
            // Only this binding follows the revision: feature selection
            // changes do not touch the row's values.
            return panel.document.revision >= 0 && panel.document.isSelected(nodeId)
        }
        return nodeId.length > 0 && nodeId === documentSelectedId
    }

    readonly property string geometryLabel: panel.geometryLabel({ geometryType: geometryType, rasterSource: raster })
    readonly property string details: raster ? "[影像] " + rasterSize
        : kind === "layer" ? "[" + geometryLabel + "]  (" + featureCount + ")"
        : kind === "group" ? "(" + featureCount + ")" : ""

    // Read only while the pointer is over the row.
    readonly property string tipText: {
        if (!mouse.containsMouse)
            return ""
        if (more)
            return "双击再展示 100 条"
        let text = displayName
        if (kind === "layer")
            text += " · " + geometryLabel + "图层 · " + featureCount + " 个要素"
        else if (kind === "group")
            text += " · " + featureCount + " 个直属节点"
        if (active)
            text += " · 活动图层"
        return text
    }

    objectName: named("layerNode-")
    enabled: !pooled
    width: ListView.view ? ListView.view.width - 1 : 0
    height: 22
    color: selected ? "#eaf1ff" : mouse.containsMouse ? "#f5f7fa" : "#ffffff"

    ListView.onPooled: pooled = true
    ListView.onReused: pooled = false

    ToolTip.visible: mouse.containsMouse && !pooled && !panel.menuOpen && !panel.labelSettingsOpen
        && tipText.length > 0
    ToolTip.delay: 650
    ToolTip.text: tipText

    MouseArea {
        id: mouse
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        onPressed: row.forceActiveFocus()
        onClicked: mouseEvent => row.panel.rowClicked(row, mouseEvent)
        onDoubleClicked: mouseEvent => {
            if (mouseEvent.button === Qt.LeftButton)
                row.panel.rowDoubleClicked(row)
        }
    }

    Item {
        id: content
        x: 3 + 14 * row.depth
        width: Math.max(0, row.width - x - 6)
        height: row.height

        // The arrow and the visibility box are plain items, not controls:
        // rows are rebound at every scroll step, and a control's styling,
        // palette and state machinery cost several times more to rebind.
        Item {
            id: expand
            objectName: row.named("nodeExpand-")
            readonly property string iconName: row.searching || row.expanded ? "expand-down" : "expand-right"
            readonly property string hint: row.expanded ? "折叠" : "展开"
            visible: row.branch
            enabled: !row.searching
            x: 0
            y: 1
            width: 16
            height: 20
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: hint
            Accessible.onPressAction: toggle()
            Keys.onSpacePressed: toggle()
            ToolTip.visible: expandMouse.containsMouse && !row.pooled
            ToolTip.delay: 650
            ToolTip.text: hint

            function toggle() {
                if (enabled)
                    row.panel.layerCommand("spatial.tree.toggle", { id: row.nodeId }, -1)
            }

            Rectangle {
                anchors.fill: parent
                radius: 6
                color: expandMouse.pressed ? "#d9dee6" : expandMouse.containsMouse || expand.activeFocus ? "#e1e5eb"
                    : "transparent"
            }
            // One arrow turned for the open state: a search flips every
            // row in sight, and a new icon name draws its picture anew.
            AppIcon {
                anchors.fill: parent
                name: "expand-right"
                rotation: expand.iconName === "expand-down" ? 90 : 0
                stroke: "#7d8ba0"
            }
            MouseArea {
                id: expandMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: expand.toggle()
            }
        }

        Item {
            id: visibility
            objectName: row.named("nodeVisibility-")
            readonly property int stateOfNode: row.nodeCheckState
            readonly property int checkState: stateOfNode
            visible: !row.more
            x: 20
            y: 1
            width: 18
            height: 20
            activeFocusOnTab: true
            Accessible.role: Accessible.CheckBox
            Accessible.name: row.displayName + "显隐"
            Accessible.checkable: true
            Accessible.checked: checkState === Qt.Checked
            Accessible.onPressAction: toggle()
            Accessible.onToggleAction: toggle()
            Keys.onSpacePressed: toggle()

            // Checked turns off; unchecked and partly checked turn on. The
            // box shows the document's state once the command has run.
            function toggle() {
                row.panel.layerCommand("spatial.node.setVisible",
                    { id: row.nodeId, visible: checkState !== Qt.Checked }, -1)
            }

            Rectangle {
                x: 2
                y: (visibility.height - height) / 2
                width: 13
                height: 13
                radius: 2
                color: visibility.checkState === Qt.Unchecked ? "white" : "#3976df"
                border.width: visibility.activeFocus ? 2 : 1
                border.color: visibility.checkState === Qt.Unchecked ? "#b6c0cf" : "#3976df"
                Text {
                    anchors.centerIn: parent
                    visible: visibility.checkState !== Qt.Unchecked
                    text: visibility.checkState === Qt.Checked ? "✓" : "−"
                    color: "white"
                    font.pixelSize: 11
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: visibility.toggle()
            }
        }

        LayerNodeIcon {
            id: nodeIcon
            objectName: row.named("layerNodeIcon-")
            named: !row.pooled
            visible: !row.more
            x: 40
            y: 2
            kind: row.kind
            geometryType: row.geometryType
            symbol: row.symbol
        }

        Text {
            id: nameText
            objectName: row.named("layerNodeName-")
            x: row.more ? 22 : nodeIcon.x + nodeIcon.width + 4
            height: content.height
            readonly property real room: content.width - x - (detailsText.visible ? detailsText.implicitWidth + 6 : 0)
                - (row.kind === "layer" ? 16 : 0)
            width: Math.max(0, Math.min(implicitWidth, room))
            text: row.displayName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 12
            color: "#3b4960"
        }

        Text {
            id: detailsText
            objectName: row.named("layerNodeDetails-")
            visible: row.branch
            x: nameText.x + nameText.width + 6
            height: content.height
            width: Math.max(0, Math.min(implicitWidth, content.width - x - (row.kind === "layer" ? 16 : 0)))
            text: row.details
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 11
            color: "#8591a2"
        }

        Rectangle {
            objectName: row.named("layerActiveDot-")
            visible: row.active
            anchors.right: parent.right
            anchors.rightMargin: 2
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: "#5d63ff"
            Accessible.name: "活动图层：" + row.displayName
        }
    }
}
