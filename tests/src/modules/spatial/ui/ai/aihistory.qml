import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.AI 1.0
import Tessary.Test 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui/panels"

// The history popup over a real conversation store: 31 stored
// conversations in pages of 30, deleting on the second page, the delayed
// search, opening, the current row and the reload when the history changes.
Item {
    id: root
    width: 420
    height: 640

    AiTestSession {
        id: session
    }
    Component {
        id: panelComponent
        SpatialAiPanel {
            document: null
            width: root.width
            height: root.height
        }
    }

    TestCase {
        id: testCase
        name: "AiHistory"
        when: windowShown

        property var assistant: null
        property var panel: null

        // Marks on the clock of the search's 120 ms wait for quiet. Of two
        // timers the one due first fires first, and of two due in the same
        // frame the one started first, however late a loaded machine runs
        // them; so a mark started before a keystroke with a shorter interval
        // sees the search still waiting.
        Timer {
            id: typingMark
            interval: 60
            property Item search: null
            property int rows: -1
            onTriggered: {
                rows = testCase.rows()
                quietMark.start()
                search.text = "河"
            }
        }
        Timer {
            id: quietMark
            interval: 100
            property QtObject delay: null
            property bool fired: false
            property bool waiting: false
            property int rows: -1
            onTriggered: {
                rows = testCase.rows()
                waiting = delay.running
                fired = true
            }
        }

        function initTestCase() {
            verify(session.start())
        }
        function init() {
            session.service.reset()
            verify(session.service.useFreshAiHome().length > 0)
            assistant = session.makeAssistant(testCase)
            panel = panelComponent.createObject(root, { assistant: assistant })
            verify(panel)
        }
        function cleanup() {
            panel.historyPopup.close()
            panel.destroy()
            wait(0)
            assistant.destroy()
        }

        function child(name) {
            const item = findChild(panel, name) || findChild(panel.historyPopup.contentItem, name)
            verify(item, name)
            return item
        }
        function store(count) {
            for (let i = 1; i <= count; ++i) {
                verify(assistant.newConversation())
                session.service.enqueueText("回答 " + i)
                verify(assistant.sendMessage("会话 " + i + (i % 2 === 0 ? " 河流" : " 道路")), assistant.error)
                tryVerify(() => !assistant.busy, 10000)
            }
        }
        function openHistory() {
            mouseClick(child("aiHistory"))
            tryCompare(panel.historyPopup, "opened", true)
            verify(child("aiHistory").selected)
            verify(child("aiHistorySearch").activeFocus)
        }
        function rows() {
            return panel.historyPage.items.length
        }

        function test_emptyHistory() {
            openHistory()
            compare(rows(), 0)
            compare(child("aiHistoryEmpty").text, "暂无历史会话")
            verify(child("aiHistoryEmpty").visible)
            verify(!panel.historyPopup.nextButton.parent.visible)
            // The history button closes it again, focus back on the button.
            mouseClick(child("aiHistory"))
            tryCompare(panel.historyPopup, "visible", false)
            verify(child("aiHistory").activeFocus)
        }

        function test_pagingAndDeletingOnPageTwo() {
            store(31)
            verify(assistant.newConversation())
            openHistory()
            compare(rows(), 30)
            compare(panel.historyOffset, 0)
            const next = panel.historyPopup.nextButton
            const previous = panel.historyPopup.previousButton
            verify(next.parent.visible)
            verify(next.enabled)
            verify(!previous.enabled)
            // Newest first.
            compare(panel.historyPage.items[0].title, "会话 31 道路")
            mouseClick(next)
            compare(panel.historyOffset, 30)
            compare(rows(), 1)
            verify(!next.enabled)
            verify(previous.enabled)
            const only = panel.historyPage.items[0]
            compare(only.title, "会话 1 道路")
            waitForRendering(panel.historyPopup.contentItem)
            mouseClick(child("aiDeleteConversation-" + only.id))
            // The same page again: empty, with the way back.
            compare(panel.historyOffset, 30)
            compare(rows(), 0)
            verify(child("aiHistoryEmpty").visible)
            verify(previous.enabled)
            mouseClick(previous)
            compare(panel.historyOffset, 0)
            compare(rows(), 30)
            verify(!panel.historyPage.hasMore)
            verify(!next.parent.visible)
        }

        function test_searchOpenAndCurrentRow() {
            store(3)
            const current = assistant.conversationId
            openHistory()
            compare(rows(), 3)
            waitForRendering(panel.historyPopup.contentItem)
            // The current conversation's row is marked without hover.
            const row = child("aiConversation-" + current)
            verify(row.current)
            compare(String(row.background.color), "#f5f5f5")
            // Typing waits 120 ms of quiet before it asks, from offset 0:
            // "河流", then "河" 60 ms later, and 100 ms after that nothing
            // has been asked yet.
            const search = child("aiHistorySearch")
            typingMark.search = search
            quietMark.delay = child("aiHistorySearchDelay")
            typingMark.start()
            search.text = "河流"
            compare(rows(), 3)
            tryVerify(() => quietMark.fired, 20000)
            compare(typingMark.rows, 3)
            compare(quietMark.rows, 3)
            verify(quietMark.waiting, "the second keystroke did not start the wait anew")
            tryVerify(() => rows() === 1, 10000)
            compare(panel.historyPage.items[0].title, "会话 2 河流")
            search.text = "湖泊"
            tryVerify(() => child("aiHistoryEmpty").visible, 10000)
            compare(child("aiHistoryEmpty").text, "没有匹配的会话")
            search.text = "x".repeat(300)
            compare(search.text.length, 256)
            search.text = ""
            tryVerify(() => rows() === 3, 10000)
            search.forceActiveFocus()
            // Down, then Enter opens the first (newest) conversation.
            const first = panel.historyPage.items[0].id
            verify(assistant.newConversation())
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryCompare(panel.historyPopup, "visible", false)
            compare(assistant.conversationId, first)
            verify(child("aiInput").activeFocus)
            compare(panel.messageList.count, 2)
        }

        function test_reloadsOnHistoryChange() {
            store(2)
            openHistory()
            compare(rows(), 2)
            // A save elsewhere (another turn) reloads the open list.
            verify(assistant.newConversation())
            session.service.enqueueText("新的回答")
            verify(assistant.sendMessage("新的问题"))
            tryVerify(() => !assistant.busy, 10000)
            // The save that ends the reply is written on the store's worker
            // thread and reloads the list once written: until then the row
            // holds the revision of the question's save, and a delete with it
            // would be refused as a conflict. The store's own answer waits
            // for that save.
            const current = assistant.conversationId
            tryVerify(() => {
                const shown = panel.historyPage.items.find(item => item.id === current)
                const stored = assistant.queryConversations("", 0, 30).items.find(item => item.id === current)
                return rows() === 3 && shown !== undefined && stored !== undefined && shown.revision === stored.revision
            }, 10000)
            // Deleting the current conversation starts a new empty one.
            waitForRendering(panel.historyPopup.contentItem)
            mouseClick(child("aiDeleteConversation-" + current))
            compare(assistant.conversationId, "")
            compare(panel.messageList.count, 0)
            compare(rows(), 2)
            // A new conversation closes the popup, focus in the input.
            panel.startNewChat()
            tryCompare(panel.historyPopup, "visible", false)
            verify(child("aiInput").activeFocus)
        }
    }
}
