import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The project objects referenced for the next message, as removable chips
// in a scrolling flow, with a button that clears them all.
ColumnLayout {
    id: pane

    required property var assistant
    required property var references

    readonly property var kindLabels: ({ layer: "图层", group: "分组" })
    readonly property var geometryIcons: ({ point: "point", line: "line", curve: "curve",
        polygon: "create-polygon", text: "text" })

    function iconFor(reference) {
        if (reference.kind === "group")
            return "folder"
        if (reference.kind === "layer")
            return "spatial"
        const icon = geometryIcons[reference.geometryType]
        return icon === undefined ? "tag" : icon
    }
    function colorFor(reference) {
        return reference.kind === "group" ? "#b58b3b" : reference.kind === "layer" ? "#4f83c8" : "#32938c"
    }
    // Scrolls the chip list so that the whole chip is in sight.
    function reveal(chip) {
        const top = chip.mapToItem(chipList.contentItem, 0, 0).y
        if (top < chipList.contentY)
            chipList.contentY = top
        else if (top + chip.height > chipList.contentY + chipList.height)
            chipList.contentY = top + chip.height - chipList.height
    }

    objectName: "aiPendingReferences"
    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: "引用 · " + pane.references.length
            color: "#858b95"
            font.pixelSize: 11
        }
        Button {
            id: clearButton
            objectName: "aiClearReferences"
            implicitWidth: 32
            implicitHeight: 20
            padding: 2
            flat: true
            hoverEnabled: true
            text: "清空"
            Accessible.name: "清空引用"
            onClicked: pane.assistant.clearPendingReferences()
            contentItem: Text {
                text: clearButton.text
                font.pixelSize: 11
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: clearButton.hovered || clearButton.visualFocus ? "#3976d8" : "#858b95"
            }
            background: Rectangle {
                radius: 3
                color: clearButton.pressed ? "#e8edf5" : clearButton.hovered || clearButton.visualFocus ? "#f2f4f7"
                                                                                                       : "transparent"
            }
        }
    }

    WheelScrollArea {
        id: chipList
        objectName: "aiReferenceList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(100, flow.implicitHeight)
        contentHeight: flow.implicitHeight
        verticalScrollBar.policy: ScrollBar.AsNeeded

        Flow {
            id: flow
            width: Math.max(0, chipList.width - 10)
            spacing: 4
            Repeater {
                model: pane.references
                Rectangle {
                    id: chip
                    required property var modelData
                    readonly property string referenceId: modelData && modelData.id ? String(modelData.id) : ""
                    readonly property string name: modelData && modelData.name ? String(modelData.name) : ""
                    width: Math.min(chipRow.implicitWidth + 8, flow.width)
                    height: 22
                    radius: 3
                    color: chipHover.hovered ? "#f5f7fa" : "white"
                    border.color: chipHover.hovered ? "#c6ccd5" : "#dfe3e8"

                    HoverHandler { id: chipHover }
                    ToolTip.visible: chipHover.hovered && !removeButton.hovered
                    ToolTip.delay: 650
                    ToolTip.text: (pane.kindLabels[chip.modelData.kind] || "要素") + " · " + chip.name + "\n"
                                  + chip.referenceId

                    RowLayout {
                        id: chipRow
                        x: 2
                        width: parent.width - 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        IconButton {
                            id: removeButton
                            objectName: "aiRemoveReference-" + chip.referenceId
                            implicitWidth: 18
                            implicitHeight: 18
                            padding: 2
                            iconName: "ai-close"
                            iconColor: "#858b95"
                            hoverColor: "#e6eaf0"
                            hint: "移除引用：" + chip.name
                            onClicked: pane.assistant.removeReference(chip.referenceId)
                            onActiveFocusChanged: {
                                if (activeFocus)
                                    pane.reveal(chip)
                            }
                        }
                        AppIcon {
                            Layout.preferredWidth: 14
                            Layout.preferredHeight: 14
                            name: pane.iconFor(chip.modelData)
                            stroke: pane.colorFor(chip.modelData)
                        }
                        Label {
                            Layout.fillWidth: true
                            text: chip.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: "#4b5563"
                        }
                    }
                }
            }
        }
    }
}
