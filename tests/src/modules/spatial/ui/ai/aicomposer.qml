import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.AI 1.0
import Tessary.Test 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui/panels"

// The composer and the message rows on a real assistant: reference chips
// resolved by the tool host, the send/stop button, the mode popup, the input
// height rules, and the bubble geometry, plan and reasoning of a row.
Item {
    id: root
    width: 400
    height: 400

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
    Component {
        id: rowComponent
        AiMessageRow {
            assistant: null
            listWidth: 300
            copiedMessage: -1
            index: 4
        }
    }

    TestCase {
        id: testCase
        name: "AiComposer"
        when: windowShown

        property var assistant: null
        property var panel: null

        function initTestCase() {
            verify(session.start())
        }
        function init() {
            session.service.reset()
            assistant = session.makeAssistant(testCase)
            verify(assistant.newConversation())
            panel = panelComponent.createObject(root, { assistant: assistant })
            verify(panel)
            waitForRendering(panel)
        }
        function cleanup() {
            if (assistant.busy)
                assistant.stopGenerating()
            panel.destroy()
            wait(0)
            assistant.destroy()
        }
        function child(name) {
            const item = findChild(panel, name)
            verify(item, name)
            return item
        }

        function test_referenceChips() {
            verify(!child("aiPendingReferences").visible)
            verify(assistant.addReferences(["L1", "F7"]))
            waitForRendering(panel)
            verify(child("aiPendingReferences").visible)
            const remove = child("aiRemoveReference-F7")
            compare(remove.hint, "移除引用：对象F7")
            verify(child("aiSend").enabled)
            mouseClick(remove)
            compare(assistant.pendingReferences.length, 1)
            compare(findChild(panel, "aiRemoveReference-F7"), null)
            // References alone send the default request.
            session.service.enqueueText("这是一个点要素。")
            child("aiInput").forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryVerify(() => !assistant.busy, 10000)
            compare(assistant.messages[0].content, "请分析这些引用对象。")
            verify(!child("aiPendingReferences").visible)
            compare(child("aiMessageReferences-0").text, "引用 1 个对象：对象L1 (L1)")
            // Clear removes them all.
            verify(assistant.addReferences(["A", "B", "C"]))
            waitForRendering(panel)
            mouseClick(child("aiClearReferences"))
            compare(assistant.pendingReferences.length, 0)
        }

        function test_sendButtonAndStop() {
            const send = child("aiSend")
            const icon = child("aiSendIcon")
            verify(!send.enabled)
            compare(send.opacity, 0.3)
            child("aiInput").text = "  \n "
            verify(!send.enabled)
            child("aiInput").text = "你好"
            verify(send.enabled)
            compare(send.Accessible.name, "发送消息")
            compare(icon.name, "ai-send")
            session.service.enqueueHeldText("稍等")
            mouseClick(send)
            verify(assistant.busy)
            compare(send.Accessible.name, "停止生成")
            compare(icon.name, "ai-stop")
            compare(String(send.background.color), "#ef4444")
            verify(child("aiInput").readOnly)
            verify(!child("aiUploadImage").enabled)
            verify(!child("aiModeSelector").enabled)
            mouseClick(send)
            compare(assistant.runState, "stopped")
            verify(!assistant.busy)
            compare(child("aiModelBadge").children[0].text, assistant.model)
        }

        function test_modePopup() {
            const selector = child("aiModeSelector")
            compare(selector.Accessible.name, "AI 模式：询问")
            mouseClick(selector)
            const popup = panel.composer.modePopup
            tryCompare(popup, "opened", true)
            verify(popup.y < 0)
            const ask = child("aiModeAsk")
            const agent = child("aiModeAgent")
            verify(ask.activeFocus)
            keyClick(Qt.Key_Up)
            verify(agent.activeFocus)
            keyClick(Qt.Key_Down)
            verify(ask.activeFocus)
            keyClick(Qt.Key_Down)
            verify(agent.activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(popup, "visible", false)
            compare(panel.assistantMode, "agent")
            compare(assistant.assistantMode, "agent")
            compare(panel.assistantModeLabel, "智能体")
            verify(selector.activeFocus)
            // Down opens it; Escape closes it and gives the focus back.
            keyClick(Qt.Key_Down)
            tryCompare(popup, "opened", true)
            verify(agent.activeFocus)
            keyClick(Qt.Key_Escape)
            tryCompare(popup, "visible", false)
            verify(selector.activeFocus)
        }

        function test_inputHeight() {
            const scroll = child("aiInputScroll")
            compare(scroll.height, 64)
            child("aiInput").text = Array(20).fill("一行").join("\n")
            waitForRendering(panel)
            // Automatic: at most 0.3 x the panel height (400).
            compare(scroll.height, 120)
            // Dragging the handle up makes the input taller, up to the maximum.
            const handle = child("aiComposerResizeHandle")
            mousePress(handle, handle.width / 2, 4)
            mouseMove(handle, handle.width / 2, -40)
            mouseMove(handle, handle.width / 2, -1000)
            mouseRelease(handle, handle.width / 2, -1000)
            compare(panel.requestedInputHeight, panel.maximumInputHeight)
            waitForRendering(panel)
            compare(scroll.height, panel.maximumInputHeight)
            // Far down stops at 64; a double click returns to automatic.
            mousePress(handle, handle.width / 2, 4)
            mouseMove(handle, handle.width / 2, 400)
            mouseRelease(handle, handle.width / 2, 400)
            compare(panel.requestedInputHeight, 64)
            mouseDoubleClickSequence(handle, handle.width / 2, 4)
            compare(panel.requestedInputHeight, 0)
            waitForRendering(panel)
            compare(scroll.height, 120)
        }

        // A row has its final height the moment it is made, and that height
        // is the column's own layout once it is done: the list places new
        // rows by the first and would otherwise drop and remake them.
        function test_rowHeightFinalWhenMade_data() {
            const card = (id, state) => ({ id: id, name: "spatial_set_layer_style", title: "修改图层样式",
                                           state: state, summary: "国家图层填充改为洋红色", argumentsText: "{}" })
            const table = "| 大洲 | 国家 |\n|---|---|\n| 亚洲 | 47 |\n| 非洲 | 51 |\n\n"
            return [
                { tag: "user, one short line", data: { role: "user", content: "Paint the countries magenta" } },
                { tag: "user, lines", data: { role: "user", content: "第一行\n第二行比较长一些\n三" } },
                { tag: "user, wrapping", data: { role: "user", content: "很长的一行".repeat(40) } },
                { tag: "user, image", data: { role: "user", content: "图",
                    imageDataUrl: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==" } },
                { tag: "assistant, pieces", data: { role: "assistant",
                    content: ("## 统计\n\n各大洲的国家数量如下。\n\n" + table).repeat(120) } },
                { tag: "assistant, text and cards", data: { role: "assistant", content: "我把国家图层改成洋红色。",
                    toolCards: [card("a", "succeeded"), card("b", "rejected"), card("c", "awaiting_confirmation")] } },
                { tag: "assistant, card only", data: { role: "assistant", content: "", toolCards: [card("d", "failed")] } },
                { tag: "assistant, streaming plan", data: { role: "assistant", content: "", reasoning: "先查询\n再修改",
                    streaming: true, plan: [{ title: "查询", status: "completed" }, { title: "修改", status: "in_progress" }] } },
                { tag: "assistant, thinking", data: { role: "assistant", content: "", streaming: true } },
                { tag: "assistant, references", data: { role: "assistant", content: "好的。", referenceSummary: "图层：国家" } }
            ]
        }
        function test_rowHeightFinalWhenMade(data) {
            const row = createTemporaryObject(rowComponent, root, { modelData: data.data })
            const made = row.height
            waitForRendering(row)
            compare(row.height, made)
            const bubble = findChild(row, "aiMessageBubble")
            const column = bubble.children[0]
            let bottom = 0
            for (let i = 0; i < column.children.length; ++i) {
                const item = column.children[i]
                if (item.visible && item.width > 0 && item.height > 0)
                    bottom = Math.max(bottom, item.y + item.height)
            }
            compare(bubble.height, bottom + 16)
        }

        function test_rowGeometryPlanAndReasoning() {
            const shortRow = createTemporaryObject(rowComponent, root,
                { modelData: { role: "user", content: ".", messageIndex: 0 } })
            compare(findChild(shortRow, "aiMessageBubble").width, 32)
            compare(findChild(shortRow, "aiMessageBubble").x, 300 - 32)
            const withImage = createTemporaryObject(rowComponent, root,
                { modelData: { role: "user", content: "图", imageDataUrl: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==" } })
            compare(findChild(withImage, "aiMessageBubble").width, 214)
            const longRow = createTemporaryObject(rowComponent, root,
                { modelData: { role: "user", content: "很长的一行".repeat(40) } })
            compare(findChild(longRow, "aiMessageBubble").width, 255)
            // A web image in a message is not loaded.
            const foreign = createTemporaryObject(rowComponent, root,
                { modelData: { role: "user", content: "x", imageDataUrl: session.service.baseUrl + "a.png" } })
            compare(foreign.imageSource, "")

            const agent = createTemporaryObject(rowComponent, root, { modelData: {
                role: "assistant", content: "", reasoning: "先查询", streaming: true, reasoningCollapsed: false,
                plan: [{ title: "查询", status: "completed" }, { title: "修改", status: "in_progress" },
                       { title: "核实", status: "pending" }] } })
            const plan = findChild(agent, "aiTaskPlan")
            verify(plan.visible)
            const labels = []
            for (let i = 0; i < plan.children.length; ++i) {
                const item = plan.children[i]
                if (item.text !== undefined && item.text !== "任务计划" && item.visible)
                    labels.push(item.text)
            }
            compare(labels, ["✓ 1. 查询", "● 2. 修改", "○ 3. 核实"])
            const toggle = findChild(agent, "aiReasoningToggle")
            verify(toggle.visible)
            verify(agent.reasoningExpanded)
            verify(!findChild(agent, "aiThinking").visible)
            verify(!findChild(agent, "aiMessageActions-4").visible)
            // Collapsing by the assistant follows until the user toggles.
            agent.modelData = Object.assign({}, agent.modelData, { reasoningCollapsed: true })
            verify(!agent.reasoningExpanded)
            mouseClick(toggle)
            verify(agent.reasoningExpanded)
            agent.modelData = Object.assign({}, agent.modelData, { reasoningCollapsed: true, content: "完" })
            verify(agent.reasoningExpanded)
            // A finished assistant message renders each change at once.
            agent.modelData = Object.assign({}, agent.modelData, { streaming: false, content: "最终" })
            compare(agent.renderedContent, "最终")
            verify(findChild(agent, "aiMessageActions-4").visible)
        }
    }
}
