import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.AI
import "../../../../shared"
import "AiMessageLayout.js" as MessageLayout
import "AiScrollMap.js" as ScrollMap

// The AI assistant's chat panel of a spatial tab: title bar, status lines,
// the message list that follows the newest message, and the composer. The
// side panel keeps one per tab and only hides it or moves it between dock
// and window, so its scroll position, input, mode and input height survive.
// The panel talks to the assistant only through its properties, signals and
// methods; the rows, composer and popups are components of their own that
// get their inputs here.
Item {
    id: panel

    required property var document
    required property var assistant
    property var dockPanel: null

    signal closeRequested()

    property bool followLatest: true
    property bool scrollUpdatePending: false
    property string followedConversationId: ""
    property int copiedMessage: -1
    property var historyPage: ({ items: [], hasMore: false })
    property int historyOffset: 0
    property string assistantMode: "ask"
    property string imagePreviewSource: ""
    property real requestedInputHeight: 0
    readonly property string assistantModeLabel: assistantMode === "agent" ? "智能体" : "询问"
    readonly property real maximumInputHeight: Math.max(64, height - 41 - 24 - 80 - 8 - 16
        - composer.toolbarHeight - 8
        - (runStatus.visible ? runStatus.height + 20 : 0)
        - (writeStatus.visible ? writeStatus.height : 0)
        - (errorLine.visible ? errorLine.height + 12 : 0)
        - (composer.imageRowHeight > 0 ? composer.imageRowHeight + 8 : 0)
        - (composer.referencesHeight > 0 ? composer.referencesHeight + 8 : 0))

    readonly property alias messageList: messageList
    readonly property alias messageScrollBar: listBar
    readonly property alias composer: composer
    readonly property alias historyPopup: historyPopup
    readonly property alias imagePreview: imagePreview
    readonly property alias errorLine: errorLine
    readonly property var attributeWriteJob: document ? document.attributeWriteJob : null
    // The page always hands in an assistant: its session's, or its own.
    readonly property var ai: assistant

    function focusComposer() {
        composer.focusComposer()
    }
    function sendCurrentMessage() {
        composer.sendCurrentMessage()
    }
    function pasteClipboard() {
        composer.pasteClipboard()
    }
    function uploadImage() {
        composer.uploadImage()
    }

    function startNewChat() {
        if (!ai.newConversation())
            return
        composer.input.clear()
        historyPopup.focusComposerOnClose = true
        historyPopup.close()
        composer.focusComposer()
    }

    // Positions the list at its end, once per pass of the event loop, and
    // only while following is still on when the pass comes.
    function scheduleScrollToLatest() {
        if (!followLatest || scrollUpdatePending)
            return
        scrollUpdatePending = true
        scrollToLatestTimer.restart()
    }
    function scrollToLatestIfFollowing() {
        if (!followLatest)
            return
        // Rows that grew since the list last laid them out are laid out
        // first, so that the end is found, and the list moved, before the
        // next frame rather than by a frame of its own after it.
        messageList.forceLayout()
        messageList.positionViewAtEnd()
    }

    // The heights the list made its rows with, by row (undefined for a row
    // never made), for the scroll bar's count of the list's length.
    property var madeHeights: []
    property int madeRevision: 0
    function noteRowHeight(row, height) {
        if (row < 0 || panel.madeHeights[row] === height)
            return
        panel.madeHeights[row] = height
        ++panel.madeRevision
    }
    // A row dropped by the list before it had made all its pieces (an
    // answer that ended while its text was still being laid out slice by
    // slice, scrolled away by the next question): the height it had is not
    // its own, and counted, it took the list's length for much shorter than
    // it is, so that a drag of the handle landed in another answer. Its text
    // height measured ahead counts instead.
    // Rows are dropped while the list lays itself out, and when the panel
    // itself goes: the length is counted again on the next pass of the
    // event loop, by a timer that goes with the panel.
    property var rowsToForget: []
    function forgetRowHeightLater(row, height) {
        if (row < 0)
            return
        panel.rowsToForget.push({ row: row, height: height })
        forgetTimer.start()
    }
    Timer {
        id: forgetTimer
        interval: 0
        onTriggered: {
            const rows = panel.rowsToForget
            panel.rowsToForget = []
            let forgot = false
            for (const dropped of rows) {
                // A row made again since, or moved by a removal, keeps the
                // height it has now.
                if (panel.madeHeights[dropped.row] === dropped.height && !messageList.itemAtIndex(dropped.row)) {
                    panel.madeHeights[dropped.row] = undefined
                    forgot = true
                }
            }
            if (forgot)
                ++panel.madeRevision
        }
    }
    // The rows made now, at a new width: the others were made at the old one.
    function noteMadeHeights() {
        const heights = []
        for (let i = 0; i < messageList.count; ++i) {
            const row = messageList.itemAtIndex(i)
            if (row)
                heights[i] = row.height
        }
        panel.madeHeights = heights
        ++panel.madeRevision
    }
    // The row at the view's top (or right below the spacing there), and the
    // row `row` where the list holds it, or null. Both are looked up by
    // place as well: right after the list jumped to a row it had not made,
    // it holds and shows that row while a lookup by index misses it until
    // a later layout.
    function topRowItem() {
        const list = messageList
        return list.itemAt(list.width / 2, list.contentY)
                || list.itemAt(list.width / 2, list.contentY + list.spacing + 1)
    }
    function rowItem(row) {
        const list = messageList
        const item = list.itemAtIndex(row)
        if (item)
            return item
        for (const y of [list.contentY, list.contentY + list.height / 2, list.contentY + list.height - 1]) {
            const found = list.itemAt(list.width / 2, y)
            if (found && found.index === row)
                return found
        }
        return null
    }
    // The list's length row by row: a row the list has not made counts with
    // its text's height measured ahead, or as a short row.
    readonly property var rowLayout: {
        const feed = messageFeed
        const made = panel.madeHeights
        return ScrollMap.layout(messageList.count + panel.madeRevision * 0 + feed.answerWidth * 0, i => {
            if (made[i] !== undefined)
                return made[i]
            const text = feed.measuredTextHeight(i)
            return text >= 0 ? MessageLayout.answerRowHeight(text) : MessageLayout.shortRowHeight
        }, messageList.spacing)
    }
    // Whether every row counts in that length with its own height: made and
    // settled, or measured ahead (a long answer being measured counts as a
    // short row until then).
    readonly property bool rowLengthsKnown: {
        const feed = messageFeed
        const made = panel.madeHeights
        for (let i = 0; i < messageList.count + panel.madeRevision * 0 + feed.answerWidth * 0; ++i) {
            if (made[i] === undefined && feed.textHeightPending(i))
                return false
        }
        return true
    }
    // Where the list stands in that length: the share of it above the view,
    // counted from the row at the view's top.
    readonly property real listFraction: {
        const list = messageList
        const rows = panel.rowLayout
        const size = listBar.size
        if (list.count === 0 || size >= 1 || list.atYBeginning)
            return 0
        if (list.atYEnd)
            return 1 - size
        const item = panel.topRowItem()
        // No row at the top while the list lays its rows out: its own
        // estimate, for that moment.
        if (!item)
            return Math.max(0, Math.min(1 - size, list.visibleArea.yPosition))
        const above = rows.starts[item.index] + Math.max(0, list.contentY - item.y)
        return Math.max(0, Math.min(1 - size, above / Math.max(1, rows.total)))
    }
    // Moves the list so that `fraction` of its length lies above the view:
    // the row there comes to the top, as far into it as the fraction goes.
    // The rows the list makes on the way report their heights, which may
    // differ from those counted: the view is placed again by them, until
    // the place matches the fraction.
    function showListFraction(fraction) {
        const list = messageList
        if (list.count === 0)
            return
        if (fraction <= 0) {
            list.positionViewAtBeginning()
            return
        }
        if (fraction >= 1 - listBar.size - 0.0001) {
            list.positionViewAtEnd()
            return
        }
        for (let pass = 0; pass < 4; ++pass) {
            const rows = panel.rowLayout
            const target = fraction * rows.total
            const row = Math.max(0, ScrollMap.rowAt(rows, target))
            list.positionViewAtIndex(row, ListView.Beginning)
            const item = panel.rowItem(row)
            if (!item)
                return
            const end = list.originY + Math.max(0, list.contentHeight - list.height)
            list.contentY = Math.min(end, item.y + Math.min(item.height, target - rows.starts[row]))
            if (Math.abs(panel.listFraction - fraction) < 0.001)
                return
        }
    }

    // The reader's place, kept while the panel shows: the row at the view's
    // top and how far down into it the view stands. The rows keep their text
    // and height while the panel is hidden (another side panel or workspace
    // tab in front), so the list comes back where it was; what changes
    // meanwhile (a new width that lays the rows out again) may still move
    // it, so the place is kept from before it hid and given back as the
    // panel shows again, until the rows have settled; only then does the
    // list's position count as the place again.
    property var readingPlace: null
    property bool placeFollowsList: true
    function currentPlace() {
        const list = messageList
        if (list.count === 0)
            return null
        const item = panel.topRowItem()
        return item ? { row: item.index, offset: list.contentY - item.y } : null
    }
    function noteReadingPlace() {
        // A list that follows the latest message comes back at its end, so
        // only a reader's own place is worth noting, and a streaming answer
        // moves the view too often to look up its top row each time.
        if (panel.followLatest || !panel.visible || !panel.placeFollowsList)
            return
        const place = panel.currentPlace()
        if (place)
            panel.readingPlace = place
    }
    function restoreReadingPlace() {
        const list = messageList
        const place = panel.readingPlace
        if (!place || place.row >= list.count)
            return true
        const now = panel.currentPlace()
        if (now && now.row === place.row && Math.abs(now.offset - place.offset) < 0.5)
            return true
        list.positionViewAtIndex(place.row, ListView.Beginning)
        const item = panel.rowItem(place.row)
        if (item)
            list.contentY = item.y + place.offset
        return false
    }
    onFollowLatestChanged: panel.noteReadingPlace()
    onVisibleChanged: {
        if (!visible) {
            panel.placeFollowsList = false
            return
        }
        if (panel.followLatest) {
            panel.placeFollowsList = true
            panel.scheduleScrollToLatest()
            return
        }
        panel.restoreReadingPlace()
        restoreTimer.passes = 0
        restoreTimer.restart()
    }
    Timer {
        id: restoreTimer
        property int passes: 0
        interval: 0
        onTriggered: {
            if (!panel.visible)
                return
            if (panel.followLatest || panel.restoreReadingPlace() || ++passes >= 10) {
                panel.placeFollowsList = true
                return
            }
            restart()
        }
    }

    // Inserts the text of message `index` (of the whole conversation) into
    // the input, replacing its selection.
    function insertMessage(index) {
        const text = ai.messageText(index)
        if (text.length === 0 || ai.busy)
            return
        composer.insertText(text)
    }

    function refreshHistory(reset) {
        if (reset)
            historyOffset = 0
        const result = ai.queryConversations(historyPopup.searchText, historyOffset, 30)
        if (result.ok === true)
            historyPage = result
    }
    function openImagePreview(source) {
        if (!source || source.length === 0)
            return
        imagePreviewSource = source
        imagePreview.open()
    }

    objectName: "spatialAiPanel"
    clip: true

    Binding {
        target: panel.assistant
        property: "assistantMode"
        value: panel.assistantMode
        when: panel.assistant !== null
    }

    Timer {
        id: copyFeedback
        objectName: "copyFeedback"
        interval: 2000
        onTriggered: panel.copiedMessage = -1
    }
    Timer {
        id: scrollToLatestTimer
        objectName: "scrollToLatestTimer"
        interval: 0
        onTriggered: {
            panel.scrollUpdatePending = false
            panel.scrollToLatestIfFollowing()
        }
    }

    Connections {
        target: panel.ai
        ignoreUnknownSignals: true
        function onMessagesChanged() { panel.scheduleScrollToLatest() }
        function onConversationChanged() {
            panel.copiedMessage = -1
            if (panel.ai.conversationId !== panel.followedConversationId) {
                panel.followedConversationId = panel.ai.conversationId
                panel.followLatest = true
                panel.scheduleScrollToLatest()
            }
        }
        function onHistoryChanged() {
            if (historyPopup.opened)
                panel.refreshHistory(false)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        DockTitleBar {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            title: panel.ai.conversationTitle.length > 0 ? panel.ai.conversationTitle : "AI 助手"
            iconName: "assistant"
            dockPanel: panel.dockPanel
            closeObjectName: "closeSidePanel-ai"
            onCloseRequested: panel.closeRequested()
            actions: [
                AiButton {
                    objectName: "aiNewConversation"
                    iconName: "message-plus"
                    hint: "新建会话"
                    onClicked: panel.startNewChat()
                },
                AiButton {
                    id: historyButton
                    objectName: "aiHistory"
                    iconName: "history"
                    hint: "历史会话"
                    property bool closesPopup: false
                    selected: historyPopup.visible
                    onPressed: closesPopup = historyPopup.visible || Date.now() - historyPopup.closedAt < 100
                    onClicked: closesPopup ? historyPopup.close() : historyPopup.open()
                },
                AiButton {
                    objectName: "aiClearConversation"
                    iconName: "delete"
                    hint: "清空对话"
                    enabled: messageList.count > 0
                    onClicked: panel.startNewChat()
                }
            ]
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: "#e5e5e5" }

        Label {
            id: runStatus
            objectName: "aiRunStatus"
            Layout.fillWidth: true
            Layout.margins: 10
            visible: panel.ai.busy
            text: panel.ai.runState === "awaiting_confirmation" ? "等待你确认下方操作，可随时停止任务"
                : panel.ai.runState === "executing" ? "正在执行并检查结果…" : "正在分析需求与下一步…"
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: "#6366f1"
        }
        Label {
            id: writeStatus
            objectName: "aiAttributeWriteStatus"
            readonly property var job: panel.attributeWriteJob
            readonly property string progressText: {
                const value = job ? job.progress : undefined
                const number = value === undefined || value === null || value === "" ? NaN : Number(value)
                return !isNaN(number) && number >= 0 ? String(value) + "%" : "处理中"
            }
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            visible: !!job && job.busy === true
            text: (job && job.message ? String(job.message) : "正在写入属性…") + "（" + progressText + "）"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: "#0f766e"
        }
        Label {
            id: errorLine
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 8
            Layout.bottomMargin: 4
            visible: panel.ai.error.length > 0
            text: panel.ai.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: "#c64242"
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            WheelListView {
                id: messageList
                objectName: "aiMessageList"
                anchors.fill: parent
                anchors.margins: 12
                clip: true
                spacing: 12
                orientation: ListView.Vertical
                // The rows' changes reach the delegates once per pass of the
                // event loop, however many chunks of an answer came in it.
                // A conversation with long finished answers shows once their
                // pieces are measured, at the width their text will have.
                model: AiMessageFeed {
                    id: messageFeed
                    objectName: "aiMessageFeed"
                    source: panel.ai.messageModel
                    answerWidth: MessageLayout.answerTextWidth(messageList.width)
                    answerFont: MessageLayout.answerFont()
                }
                onCountChanged: panel.scheduleScrollToLatest()
                onContentYChanged: panel.noteReadingPlace()
                onContentHeightChanged: panel.scheduleScrollToLatest()
                onWidthChanged: panel.noteMadeHeights()
                onWheelScrolled: (dx, dy) => {
                    if (dy < 0)
                        panel.followLatest = false
                    else if (dy > 0 && atYEnd)
                        panel.followLatest = true
                }
                delegate: AiMessageRow {
                    assistant: panel.ai
                    listWidth: messageList.width
                    copiedMessage: panel.copiedMessage
                    onCopied: row => {
                        panel.copiedMessage = row
                        copyFeedback.restart()
                    }
                    onInsertRequested: messageIndex => panel.insertMessage(messageIndex)
                    onImageOpenRequested: source => panel.openImagePreview(source)
                    // Followed as soon as a row grows, not when the list
                    // lays it out: that happens while a frame is prepared,
                    // and the list would be moved only by a second frame.
                    // The heights a row passes through while it is being
                    // made are not its own: counted, they shrank the list's
                    // length for a moment, and the scroll bar, held by the
                    // pointer, took a handle that size and was pushed away
                    // from the pointer.
                    property bool made: false
                    onHeightChanged: {
                        if (made)
                            panel.noteRowHeight(index, height)
                        panel.scheduleScrollToLatest()
                    }
                    Component.onCompleted: {
                        made = true
                        panel.noteRowHeight(index, height)
                    }
                    Component.onDestruction: {
                        if (!heightSettled)
                            panel.forgetRowHeightLater(index, height)
                    }
                }
            }
            Connections {
                target: messageFeed
                function onTextHeightsMeasured() {
                    ++panel.madeRevision
                }
                function onModelReset() {
                    panel.madeHeights = []
                    ++panel.madeRevision
                }
                function onRowsInserted(parent, first, last) {
                    panel.madeHeights.splice(first, 0, ...new Array(last - first + 1))
                    ++panel.madeRevision
                }
                function onRowsRemoved(parent, first, last) {
                    panel.madeHeights.splice(first, last - first + 1)
                    ++panel.madeRevision
                }
            }

            // The list's bar follows the view and moves it only while the user
            // drags it. Attached to the list it would move the view itself
            // whenever its size changed: rows of very different heights make
            // the list's estimated length change as rows are made, and at the
            // end of the list each change would push the view, make other
            // rows and change the length again, on every frame. It counts the
            // list's length row by row (rowLayout) rather than by the list's
            // estimate, and while held it goes with the pointer alone.
            WheelScrollBar {
                id: listBar
                objectName: "aiMessageScrollBar"
                orientation: Qt.Vertical
                policy: ScrollBar.AsNeeded
                x: messageList.x + messageList.width - width
                y: messageList.y
                height: messageList.height
                size: Math.min(1, messageList.height / Math.max(1, panel.rowLayout.total))
                Binding on position {
                    when: !listBar.pressed
                    value: panel.listFraction
                    restoreMode: Binding.RestoreNone
                }
                active: messageList.moving || pressed
                onPositionChanged: {
                    if (pressed)
                        panel.showListFraction(position)
                }
                onPressedChanged: {
                    if (pressed)
                        panel.followLatest = false
                    else if (messageList.atYEnd)
                        panel.followLatest = true
                }
            }

            Label {
                objectName: "aiConversationPreparing"
                visible: messageFeed.preparing
                anchors.centerIn: parent
                text: "正在打开会话…"
                font.pixelSize: 12
                color: "#71717a"
            }

            Column {
                objectName: "aiEmptyState"
                visible: messageList.count === 0 && !messageFeed.preparing
                anchors.centerIn: parent
                width: parent.width
                spacing: 12
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 40
                    height: 40
                    name: "assistant"
                    stroke: "#a1a1aa"
                    opacity: 0.3
                }
                Label {
                    width: parent.width
                    text: "你好，我是 Tessary 空间数据助手。\n询问可查询、分析和地图定位；智能体可拆解任务，确认后管理分组和图层。"
                    font.pixelSize: 14
                    lineHeight: 1.5
                    color: "#71717a"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            AiButton {
                objectName: "aiScrollToBottom"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 4
                width: 32
                height: 32
                iconName: "move-down"
                hint: "回到最新消息"
                visible: !panel.followLatest && !messageList.atYEnd
                background: Rectangle {
                    radius: 16
                    color: "white"
                    border.color: "#e5e5e5"
                }
                onClicked: {
                    panel.followLatest = true
                    messageList.positionViewAtEnd()
                }
            }
        }

        AiComposer {
            id: composer
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
            Layout.preferredHeight: implicitHeight
            assistant: panel.ai
            assistantMode: panel.assistantMode
            assistantModeLabel: panel.assistantModeLabel
            requestedInputHeight: panel.requestedInputHeight
            maximumInputHeight: panel.maximumInputHeight
            panelWidth: panel.width
            panelHeight: panel.height
            onModeChosen: mode => panel.assistantMode = mode
            onInputHeightRequested: height => panel.requestedInputHeight = height
            onSent: panel.followLatest = true
            onImageOpenRequested: source => panel.openImagePreview(source)
        }
    }

    AiHistoryPopup {
        id: historyPopup
        assistant: panel.ai
        historyPage: panel.historyPage
        historyOffset: panel.historyOffset
        panelWidth: panel.width
        panelHeight: panel.height
        onRefreshRequested: reset => panel.refreshHistory(reset)
        onOffsetRequested: offset => {
            panel.historyOffset = Math.max(0, offset)
            panel.refreshHistory(false)
        }
        onNewChatRequested: panel.startNewChat()
        onComposerFocusRequested: panel.focusComposer()
        onHistoryButtonFocusRequested: historyButton.forceActiveFocus()
        onConversationOpened: composer.input.clear()
    }

    AiImagePreview {
        id: imagePreview
        source: panel.imagePreviewSource
        onDismissed: panel.imagePreviewSource = ""
    }
}
