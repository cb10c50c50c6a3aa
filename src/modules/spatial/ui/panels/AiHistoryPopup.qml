import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The stored conversations of the assistant, 30 to a page, searched as the
// user types (after 120 ms of quiet), opened, deleted, or left for a new
// conversation. The panel owns the page and its offset; the popup asks for
// pages through its signals.
Popup {
    id: popup

    required property var assistant
    required property var historyPage
    required property int historyOffset
    required property real panelWidth
    required property real panelHeight
    property bool focusComposerOnClose: false
    // When it last closed: a press on the history button first closes the
    // popup as a press outside, and must not reopen it on release.
    property double closedAt: 0

    // Asks the panel for the page at `offset` (reset: from the first page).
    signal refreshRequested(bool reset)
    signal offsetRequested(int offset)
    signal newChatRequested()
    signal composerFocusRequested()
    signal historyButtonFocusRequested()
    // A conversation was opened from the list.
    signal conversationOpened()

    readonly property alias searchText: search.text
    // The pager's buttons carry no object names; tests reach them here.
    readonly property alias previousButton: previousButton
    readonly property alias nextButton: nextButton
    readonly property var items: historyPage && historyPage.items ? historyPage.items : []
    readonly property bool hasMore: historyPage ? historyPage.hasMore === true : false

    objectName: "aiHistoryPopup"
    x: Math.max(4, panelWidth - width - 12)
    y: 38
    width: Math.min(288, panelWidth - 8)
    height: Math.min(342, panelHeight - 46, content.implicitHeight + 2)
    padding: 1
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onAboutToShow: {
        focusComposerOnClose = false
        search.clear()
        searchDelay.stop()
        refreshRequested(true)
    }
    onOpened: search.forceActiveFocus()
    onClosed: {
        closedAt = Date.now()
        focusComposerOnClose ? composerFocusRequested() : historyButtonFocusRequested()
    }

    background: Rectangle {
        radius: 6
        color: "white"
        border.color: "#e5e5e5"
    }

    Timer {
        id: searchDelay
        objectName: "aiHistorySearchDelay"
        interval: 120
        onTriggered: popup.refreshRequested(true)
    }

    contentItem: ColumnLayout {
        id: content
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Label {
                Layout.fillWidth: true
                text: "历史会话"
                font.pixelSize: 12
                font.weight: Font.Medium
                color: "#0a0a0a"
            }
            AiButton {
                iconName: "message-plus"
                hint: "新建会话"
                onClicked: popup.newChatRequested()
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: "#e5e5e5" }

        AppTextField {
            id: search
            objectName: "aiHistorySearch"
            Layout.fillWidth: true
            Layout.margins: 8
            Layout.preferredHeight: 28
            font.pixelSize: 12
            color: "#171717"
            placeholderText: "搜索会话"
            placeholderTextColor: "#737373"
            maximumLength: 256
            selectByMouse: true
            leftPadding: 26
            onTextChanged: searchDelay.restart()
            Keys.onDownPressed: {
                if (list.count > 0) {
                    list.currentIndex = 0
                    list.forceActiveFocus()
                }
            }
            AppIcon {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                name: "search"
                stroke: "#737373"
            }
            background: Rectangle {
                radius: 4
                color: "white"
                border.color: search.activeFocus ? "#a3a3a3" : "#e5e5e5"
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: "#e5e5e5" }

        Label {
            objectName: "aiHistoryEmpty"
            Layout.fillWidth: true
            Layout.margins: 12
            visible: list.count === 0
            text: search.text.trim().length > 0 ? "没有匹配的会话" : "暂无历史会话"
            font.pixelSize: 12
            color: "#737373"
            horizontalAlignment: Text.AlignHCenter
        }

        WheelListView {
            id: list
            objectName: "aiHistoryList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 4
            Layout.preferredHeight: Math.min(256, contentHeight)
            visible: count > 0
            clip: true
            model: popup.items
            currentIndex: -1
            ScrollBar.vertical: WheelScrollBar {}
            Keys.onReturnPressed: openCurrent()
            Keys.onEnterPressed: openCurrent()
            function openCurrent() {
                if (currentItem)
                    currentItem.clicked()
            }
            onModelChanged: currentIndex = -1

            delegate: ItemDelegate {
                id: entry
                required property var modelData
                required property int index
                readonly property string conversationId: String(modelData.id)
                readonly property bool current: conversationId === popup.assistant.conversationId
                objectName: "aiConversation-" + conversationId
                width: ListView.view.width
                height: 34
                padding: 8
                rightPadding: 34
                hoverEnabled: true
                contentItem: Label {
                    text: entry.modelData.title === undefined ? "" : String(entry.modelData.title)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 12
                    color: "#171717"
                }
                background: Rectangle {
                    radius: 6
                    color: entry.hovered || entry.activeFocus || entry.current
                           || (entry.ListView.isCurrentItem && entry.ListView.view.activeFocus) ? "#f5f5f5"
                                                                                                : "transparent"
                }
                onClicked: {
                    if (popup.assistant.openConversation(conversationId)) {
                        popup.conversationOpened()
                        popup.focusComposerOnClose = true
                        popup.close()
                    }
                }
                AiButton {
                    id: deleteButton
                    objectName: "aiDeleteConversation-" + entry.conversationId
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "ai-close"
                    hint: "删除会话"
                    iconColor: hovered ? "#ef4444" : "#737373"
                    enabled: !(popup.assistant.busy && entry.current)
                    onClicked: {
                        // The delete reloads the list (and so this row) at
                        // once; only locals are safe afterwards.
                        const owner = popup
                        if (owner.assistant.deleteConversation(entry.conversationId, entry.modelData.revision))
                            owner.refreshRequested(false)
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 4
            visible: popup.historyOffset > 0 || popup.hasMore
            AiButton {
                id: previousButton
                iconName: "expand-right"
                rotation: 180
                hint: "上一页"
                enabled: popup.historyOffset > 0
                onClicked: popup.offsetRequested(popup.historyOffset - 30)
            }
            Item { Layout.fillWidth: true }
            AiButton {
                id: nextButton
                iconName: "expand-right"
                hint: "下一页"
                enabled: popup.hasMore
                onClicked: popup.offsetRequested(popup.historyOffset + 30)
            }
        }
    }
}
