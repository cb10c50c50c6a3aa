import QtQuick
import QtQuick.Controls

// The frame of a side panel: stacked panels above a strip of page tabs. It
// only reports tab choices; the owner decides which panel is current.
Rectangle {
    id: frame

    property var tabs: []
    property string currentKey: ""
    readonly property alias contentHost: content
    default property alias panelData: content.data
    // A tab needs its title's width (bold, as the current tab shows it) and a
    // margin; the strip scrolls only when the titles cannot all stand in it.
    readonly property var titleWidths: tabs.map(entry => Math.ceil(titleMetrics.advanceWidth(entry.title)) + 2 * tabMargin)
    readonly property real titlesWidth: titleWidths.reduce((sum, width) => sum + width, 0)
    readonly property bool overflowing: titlesWidth > strip.width
    readonly property int tabMargin: 7

    signal activated(string key)

    color: "#ffffff"
    clip: true

    function ensureCurrentVisible() {
        const index = tabs.findIndex(entry => entry.key === currentKey)
        const tab = index >= 0 ? tabRepeater.itemAt(index) : null
        if (!tab)
            return
        if (tab.x < viewport.contentX)
            viewport.contentX = tab.x
        else if (tab.x + tab.width > viewport.contentX + viewport.width)
            viewport.contentX = tab.x + tab.width - viewport.width
        viewport.returnToBounds()
    }

    function chooseByOffset(index, offset) {
        const count = tabs.length
        const next = (index + offset + count) % count
        activated(tabs[next].key)
        const tab = tabRepeater.itemAt(next)
        if (tab)
            tab.forceActiveFocus()
    }

    onCurrentKeyChanged: Qt.callLater(ensureCurrentVisible)
    onTabsChanged: Qt.callLater(ensureCurrentVisible)
    onWidthChanged: Qt.callLater(ensureCurrentVisible)

    FontMetrics {
        id: titleMetrics
        font.pixelSize: 12
        font.bold: true
    }

    Item {
        id: content
        objectName: "sidePanelContent"
        x: 1
        width: parent.width - 1
        height: parent.height - strip.height
    }

    Rectangle {
        width: 1
        height: parent.height
        color: "#dfe5ed"
    }

    Rectangle {
        id: strip
        objectName: "sidePanelTabs"
        anchors.bottom: parent.bottom
        width: parent.width
        height: frame.tabs.length >= 2 ? 32 : 0
        visible: frame.tabs.length >= 2
        color: "#f5f6f8"

        Rectangle {
            width: parent.width
            height: 1
            color: "#dfe5ed"
            z: 1
        }

        ToolButton {
            id: previous
            objectName: "sidePanelTabsPrevious"
            visible: frame.overflowing
            width: frame.overflowing ? 24 : 0
            height: parent.height
            text: "‹"
            Accessible.name: "向左滚动面板标签"
            enabled: viewport.contentX > 0
            onClicked: viewport.contentX = Math.max(0, viewport.contentX - viewport.width * 0.75)
        }

        Flickable {
            id: viewport
            objectName: "sidePanelTabViewport"
            x: previous.width
            width: parent.width - previous.width - next.width
            height: parent.height
            clip: true
            contentWidth: tabRow.width
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: frame.overflowing
            onContentWidthChanged: Qt.callLater(frame.ensureCurrentVisible)

            WheelScrollHandler {
                parent: viewport
                viewport: viewport
                verticalToHorizontal: true
            }

            Row {
                id: tabRow
                height: viewport.height
                Repeater {
                    id: tabRepeater
                    model: frame.tabs
                    delegate: Button {
                        id: tab
                        required property int index
                        required property var modelData
                        objectName: "sidePanelTab-" + modelData.key
                        // The strip's width shared out in proportion to the
                        // titles while they fit; each title's own width otherwise.
                        width: frame.overflowing || frame.titlesWidth <= 0
                               ? (frame.titleWidths[index] || 0)
                               : viewport.width * (frame.titleWidths[index] || 0) / frame.titlesWidth
                        height: tabRow.height
                        padding: 3
                        leftPadding: frame.tabMargin
                        rightPadding: frame.tabMargin
                        text: modelData.title
                        checkable: false
                        checked: modelData.key === frame.currentKey
                        hoverEnabled: true
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.title
                        Keys.onLeftPressed: frame.chooseByOffset(index, -1)
                        Keys.onRightPressed: frame.chooseByOffset(index, 1)
                        onClicked: frame.activated(modelData.key)

                        background: Rectangle {
                            color: tab.checked ? "white" : (tab.hovered || tab.visualFocus) ? "#eaf1ff" : "transparent"
                            Rectangle {
                                visible: tab.checked
                                width: parent.width
                                height: 2
                                color: "#3976df"
                            }
                            Rectangle {
                                anchors.right: parent.right
                                width: 1
                                height: parent.height
                                color: "#dfe5ed"
                            }
                        }
                        contentItem: Label {
                            text: tab.text
                            font.pixelSize: 12
                            font.bold: tab.checked
                            color: tab.checked ? "#3976df" : "#626c7c"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }

        ToolButton {
            id: next
            objectName: "sidePanelTabsNext"
            anchors.right: parent.right
            visible: frame.overflowing
            width: frame.overflowing ? 24 : 0
            height: parent.height
            text: "›"
            Accessible.name: "向右滚动面板标签"
            enabled: viewport.contentX < viewport.contentWidth - viewport.width
            onClicked: viewport.contentX = Math.min(viewport.contentWidth - viewport.width,
                                                    viewport.contentX + viewport.width * 0.75)
        }
    }
}
