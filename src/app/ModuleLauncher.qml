import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../shared"
import "ModuleCatalog.js" as ModuleCatalog

// The popup from which a module is opened; the window decides what a chosen
// key does.
Popup {
    id: launcher

    property var initialEntry: ModuleCatalog.find("spatial")
    signal moduleChosen(string moduleKey)

    width: 400
    implicitHeight: header.implicitHeight + 16 + groupsColumn.implicitHeight + topPadding + bottomPadding
    height: Math.min(implicitHeight, parent ? parent.height - y - 12 : implicitHeight)
    padding: 20
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function entryButton(key) {
        return buttons[key] || null
    }
    property var buttons: ({})

    function scrollIntoView(item) {
        const flick = scroll.flickable
        if (!flick)
            return
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        if (top < flick.contentY)
            flick.contentY = top
        else if (top + item.height > flick.contentY + flick.height)
            flick.contentY = top + item.height - flick.height
    }

    onOpened: {
        if (scroll.flickable)
            scroll.flickable.contentY = 0
        const button = entryButton(initialEntry.key)
        if (button)
            button.forceActiveFocus()
    }

    ScriptCollectionAtRest {
        active: launcher.opened
    }

    background: Item {
        Rectangle {
            x: 2
            y: 5
            width: parent.width
            height: parent.height
            radius: 12
            color: "#100f2340"
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "white"
            border.color: "#dce2eb"
        }
    }

    contentItem: Column {
        spacing: 16

        RowLayout {
            id: header
            width: parent.width
            Label {
                text: "打开工作空间"
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: "#202d42"
                Layout.fillWidth: true
            }
            Label {
                text: "Ctrl + N"
                font.pixelSize: 11
                color: "#98a1ae"
            }
        }

        WheelScrollView {
            id: scroll
            objectName: "launcherScroll"
            width: parent.width
            height: Math.max(0, launcher.availableHeight - header.height - 16)
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Column {
                id: groupsColumn
                width: scroll.availableWidth
                spacing: 16

                Repeater {
                    model: ModuleCatalog.groups
                    delegate: Column {
                        id: group
                        required property var modelData
                        width: groupsColumn.width
                        spacing: 8

                        Label {
                            text: group.modelData.title
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: "#202d42"
                        }

                        Grid {
                            id: grid
                            width: parent.width
                            columns: 3
                            rowSpacing: 4
                            columnSpacing: 8

                            Repeater {
                                model: group.modelData.entries
                                delegate: LauncherEntry {
                                    width: (grid.width - 2 * grid.columnSpacing) / 3
                                    Component.onCompleted: launcher.buttons[entry.key] = this
                                    onActiveFocusChanged: if (activeFocus) launcher.scrollIntoView(this)
                                    onClicked: {
                                        launcher.close()
                                        launcher.moduleChosen(entry.key)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
