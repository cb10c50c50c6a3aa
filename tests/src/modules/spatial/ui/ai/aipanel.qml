import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.AI 1.0
import Tessary.Spatial 1.0
import Tessary.Test 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui/panels"

// The AI panel on a real assistant talking to the loopback chat service,
// with the tests' tool host and a real document holding the Natural Earth
// countries: status lines, the throttled Markdown of a long stream, copy and
// insert by conversation index, the keys of the input, pasting, refusals and
// the safety of the model's Markdown.
Item {
    id: root
    width: 420
    height: 640

    readonly property string countries: "/usr/lib/python3/dist-packages/geopandas/datasets/"
                                        + "naturalearth_lowres/naturalearth_lowres.shp"

    AiTestSession {
        id: session
    }

    Component {
        id: documentComponent
        NativeSpatialDocument {}
    }
    Component {
        id: panelComponent
        SpatialAiPanel {
            width: root.width
            height: root.height
        }
    }
    // Bodies as the message list holds them: a delegate the list lets go
    // has its context ended at once, and the object goes later.
    Component {
        id: bodyListComponent
        Column {
            property alias count: bodies.model
            // A body of the list, which turns null once it is deleted.
            property Item watched: null
            Repeater {
                id: bodies
                model: 0
                onItemAdded: (index, item) => {
                    if (index === 0)
                        parent.watched = item
                }
                AiMarkdownBody {
                    width: root.width
                    markdown: ""
                    awaitingText: true
                }
            }
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }
    // The page's own window-level paste, which the input must win over.
    Shortcut {
        id: pageShortcut
        property int activations: 0
        sequences: [StandardKey.Paste]
        context: Qt.WindowShortcut
        onActivated: activations += 1
    }
    UrlRecorder {
        id: urls
    }
    Component {
        id: fetchProbeComponent
        Image {
            cache: false
            asynchronous: true
        }
    }

    TestCase {
        id: testCase
        name: "SpatialAiPanel"
        when: windowShown

        property var document: null
        property var assistant: null
        property var panel: null

        function initTestCase() {
            verify(session.start(), "the chat service did not start")
            document = documentComponent.createObject(root)
            const answer = document.executeCommand("spatial.source.load", { path: root.countries })
            verify(answer.ok, answer.error)
            const jobId = answer.value
            tryVerify(() => document.sourceJob.id === jobId && !document.sourceJob.busy, 120000)
            verify(document.sourceJob.ok !== false, JSON.stringify(document.sourceJob))
        }

        function init() {
            assistant = session.makeAssistant(testCase)
            verify(assistant.endpoint.indexOf(session.service.baseUrl) === 0, assistant.endpoint)
            verify(assistant.newConversation())
            panel = createTemporaryObject(panelComponent, root, { document: document, assistant: assistant })
            verify(panel)
            pageShortcut.activations = 0
            session.service.reset()
            chatBase = session.service.chatCount
            urls.clear()
            waitForRendering(panel)
        }

        function cleanup() {
            if (assistant && assistant.busy)
                assistant.stopGenerating()
            panel.destroy()
            wait(0)
            assistant.destroy()
            assistant = null
        }

        function child(name, from) {
            const item = findChild(from || panel, name)
            verify(item, name)
            return item
        }
        function input() {
            return child("aiInput")
        }
        property int chatBase: 0
        function chats() {
            return session.service.chatCount - chatBase
        }
        function waitIdle() {
            tryVerify(() => !assistant.busy, 10000, "the run did not end: " + assistant.runState + " "
                      + assistant.error)
        }
        function ask(text, answer) {
            session.service.enqueueText(answer)
            panel.focusComposer()
            input().text = text
            panel.sendCurrentMessage()
            verify(assistant.busy, assistant.error)
            waitIdle()
        }
        function messageText(row) {
            return child("aiMessageText-" + row)
        }

        // Paths the service was asked for other than the chat and the
        // test's own probes.
        function fetchedPaths() {
            return session.service.requestPaths().filter(path => path.indexOf("chat/completions") < 0
                                                          && path.indexOf("/fetch-probe-") < 0)
        }

        // A picture asked for from the service by the test, on the road a
        // picture of the text would take: once it has come in, one the text
        // had asked for earlier has come in too, or does within a short
        // settle (on a connection of its own).
        property int fetchProbes: 0
        function fetchesArrived() {
            const name = "/fetch-probe-" + (++fetchProbes) + ".png"
            createTemporaryObject(fetchProbeComponent, testCase, { source: session.service.baseUrl + name.substring(1) })
            tryVerify(() => session.service.requestPaths().some(path => path.endsWith(name)), 20000,
                      "the service saw the probe " + name)
            wait(100)
        }

        function test_greetingTitleAndClear() {
            verify(child("aiEmptyState").visible)
            compare(child("aiClearConversation").enabled, false)
            compare(findChild(panel, "closeSidePanel-ai") !== null, true)
            ask("各大洲有多少个国家？", "共 **177** 个国家。")
            verify(!child("aiEmptyState").visible)
            verify(child("aiClearConversation").enabled)
            // After the first save the stored title names the conversation.
            compare(assistant.conversationTitle, "各大洲有多少个国家？")
            mouseClick(child("aiClearConversation"))
            compare(panel.messageList.count, 0)
            verify(input().activeFocus)
        }

        function test_runStatusFollowsRunState() {
            const status = child("aiRunStatus")
            verify(!status.visible)
            // Thinking: the answer is held by the service.
            session.service.enqueueHeldText("稍等")
            input().text = "你好"
            panel.sendCurrentMessage()
            compare(assistant.runState, "thinking")
            verify(status.visible)
            compare(status.text, "正在分析需求与下一步…")
            tryVerify(() => chats() === 1)
            session.service.releaseHeld()
            waitIdle()
            compare(assistant.runState, "completed")
            verify(!status.visible)

            // Executing: a query the tool host answers later.
            session.service.enqueueToolCalls([{ id: "q1", name: "spatial_query_attributes", arguments: "{}" }])
            input().text = "查询属性"
            panel.sendCurrentMessage()
            tryCompare(assistant, "runState", "executing", 5000)
            verify(status.visible)
            compare(status.text, "正在执行并检查结果…")
            mouseClick(child("aiSend"))
            compare(assistant.runState, "stopped")
            verify(!status.visible)

            // Awaiting confirmation: a change in agent mode.
            panel.assistantMode = "agent"
            compare(assistant.assistantMode, "agent")
            session.service.enqueueToolCalls([{ id: "s1", name: "spatial_set_style", arguments: "{\"id\":\"L1\"}" }])
            input().text = "把图层改成红色"
            panel.sendCurrentMessage()
            tryCompare(assistant, "runState", "awaiting_confirmation", 5000)
            compare(status.text, "等待你确认下方操作，可随时停止任务")
            assistant.stopGenerating()
            verify(!status.visible)
        }

        function test_errorLineAndTooLongMessage() {
            const error = panel.errorLine
            verify(!error.visible)
            const text = "长".repeat(12001)
            panel.focusComposer()
            input().text = text
            keyClick(Qt.Key_Return)
            compare(assistant.error, "消息过长，请控制在 12000 字以内")
            verify(error.visible)
            compare(error.text, "消息过长，请控制在 12000 字以内")
            compare(input().text, text)
            compare(panel.messageList.count, 0)
            compare(chats(), 0)
        }

        function test_attributeWriteStatus_data() {
            return [
                { tag: "no job", job: null, shown: false, text: "" },
                { tag: "idle job", job: { busy: false, message: "x", progress: 10 }, shown: false, text: "" },
                { tag: "progress", job: { busy: true, message: "写入人口", progress: 42 }, shown: true,
                  text: "写入人口（42%）" },
                { tag: "no progress", job: { busy: true, message: "写入人口" }, shown: true,
                  text: "写入人口（处理中）" },
                { tag: "no message", job: { busy: true, message: "", progress: 0 }, shown: true,
                  text: "正在写入属性…（0%）" },
                { tag: "negative", job: { busy: true, progress: -1 }, shown: true, text: "正在写入属性…（处理中）" },
            ]
        }
        function test_attributeWriteStatus(data) {
            // The real document shows no write job at rest.
            verify(!child("aiAttributeWriteStatus").visible)
            const stand = createTemporaryQmlObject("import QtQuick; QtObject { property var attributeWriteJob }",
                                                   testCase)
            stand.attributeWriteJob = data.job
            const other = createTemporaryObject(panelComponent, root, { document: stand, assistant: assistant })
            const line = findChild(other, "aiAttributeWriteStatus")
            compare(line.visible, data.shown)
            if (data.shown)
                compare(line.text, data.text)
            other.destroy()
        }

        // Rendered refreshes of the streaming answer: when and how long the
        // text was when it reached the text element.
        function test_streamingThrottle() {
            let text = ""
            for (let i = 0; text.length < 140000; ++i)
                text += "第" + i + "段：空间数据分析结果。\n\n"
            session.service.enqueueTrickledText(text, 400, 8000, 100)
            input().text = "写一篇很长的报告"
            panel.sendCurrentMessage()
            tryVerify(() => findChild(panel, "aiMessageRow-1") !== null, 5000)
            const row = findChild(panel, "aiMessageRow-1")
            const renders = []
            let firstImmediate = null
            const track = () => {
                if (row.renderedContent.length === 0)
                    return
                if (firstImmediate === null)
                    firstImmediate = row.renderedContent === row.latestContent
                renders.push({ at: Date.now(), length: row.renderedContent.length,
                               streaming: row.modelData.streaming === true })
            }
            row.renderedContentChanged.connect(track)
            tryVerify(() => !assistant.busy, 120000)
            row.renderedContentChanged.disconnect(track)
            verify(firstImmediate, "the first text waited for the timer")
            // Once the answer ends the whole text shows at once.
            const full = assistant.messages[1].content
            verify(full.length > 72000)
            compare(row.renderedContent, full)
            const shown = messageText(1)
            compare(shown.getText(0, 13), full.substring(0, 13))
            verify(shown.length > 72000, shown.length)
            let shortGaps = 0
            let longGaps = 0
            for (let i = 1; i < renders.length; ++i) {
                if (!renders[i].streaming)
                    break
                const gap = renders[i].at - renders[i - 1].at
                const before = renders[i - 1].length
                // The timer starts with the first change after a render, at
                // the interval of the text then known.
                const expected = Math.min(320, 80 + 40 * Math.floor(before / 12000))
                // Coarse timers may fire up to 5 % early; the clock counts whole ms.
                verify(gap >= expected * 0.94 - 3, "refresh after " + gap + " ms at " + before + " characters")
                if (before < 12000)
                    ++shortGaps
                if (before >= 72000) {
                    ++longGaps
                    verify(gap >= 298, "refresh after " + gap + " ms at " + before + " characters")
                }
            }
            verify(shortGaps >= 2, "refreshes below 12,000 characters: " + shortGaps)
            verify(longGaps >= 2, "refreshes beyond 72,000 characters: " + longGaps)
            compare(row.renderInterval, 320)
        }

        // Copy and insert name the message by its place in the conversation:
        // a tool answer stands before the final reply, so row 2 is message 3.
        function test_copyAndInsertByMessageIndex() {
            session.service.enqueueToolCalls([{ id: "l1", name: "spatial_list_layers", arguments: "{}" }])
            session.service.enqueueText("图层有：道路、河流。")
            input().text = "列出图层"
            panel.sendCurrentMessage()
            waitIdle()
            compare(panel.messageList.count, 3)
            compare(assistant.messages.length, 4)
            compare(assistant.messages[2].role, "tool")
            const row = findChild(panel, "aiMessageRow-2")
            compare(row.transcriptIndex, 3)
            verify(child("aiMessageActions-2").visible)
            // The tool-call message has no text and so no actions.
            verify(!child("aiMessageActions-1").visible)

            const copy = child("aiCopyMessage-2")
            compare(copy.hint, "复制消息")
            mouseClick(copy)
            compare(panel.copiedMessage, 2)
            compare(copy.hint, "已复制")
            compare(copy.iconName, "check")
            // Copying another row moves the copied state there.
            mouseClick(child("aiCopyMessage-0"))
            compare(copy.hint, "复制消息")
            compare(child("aiCopyMessage-0").hint, "已复制")
            tryCompare(panel, "copiedMessage", -1, 10000)
            mouseClick(copy)

            // The clipboard holds message 3; pasting it shows which one.
            input().text = ""
            panel.focusComposer()
            panel.pasteClipboard()
            compare(input().text, "图层有：道路、河流。")

            // Insert replaces the selection.
            input().text = "前缀 XYZ 后缀"
            input().select(3, 6)
            mouseClick(child("aiInsertMessage-0"))
            compare(input().text, "前缀 列出图层 后缀")
            compare(input().cursorPosition, 7)
            verify(input().activeFocus)
            // A conversation change clears the copied state.
            mouseClick(copy)
            compare(panel.copiedMessage, 2)
            verify(assistant.newConversation())
            compare(panel.copiedMessage, -1)
        }

        function test_enterKeys() {
            panel.focusComposer()
            const field = input()
            // Shift, Control, Alt and Meta leave Enter to the text area.
            field.text = "第一行"
            field.cursorPosition = field.length
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            compare(field.text, "第一行\n")
            for (const modifier of [Qt.ControlModifier, Qt.AltModifier, Qt.MetaModifier]) {
                InputEvents.keyClick(field, Qt.Key_Return, modifier, false, "\r")
                compare(assistant.busy, false)
            }
            compare(chats(), 0)
            // An auto-repeated Enter neither sends nor inserts.
            field.text = "问题"
            InputEvents.keyClick(field, Qt.Key_Return, Qt.NoModifier, true, "\r")
            compare(field.text, "问题")
            compare(assistant.busy, false)
            // During a composition Enter belongs to the input method.
            field.cursorPosition = field.length
            InputEvents.preedit(field, "wen", "")
            verify(field.preeditText.length > 0)
            InputEvents.keyClick(field, Qt.Key_Return, Qt.NoModifier, false, "\r")
            compare(assistant.busy, false)
            InputEvents.preedit(field, "", "问")
            compare(field.preeditText, "")
            field.text = "问题问"
            // Plain Enter sends and empties the input.
            session.service.enqueueText("好的")
            keyClick(Qt.Key_Return)
            verify(assistant.busy)
            compare(field.text, "")
            compare(assistant.messages[0].content, "问题问")
            // While busy the input is read-only and Enter does nothing.
            verify(field.readOnly)
            waitIdle()
            // Whitespace alone: nothing to send.
            field.text = "   "
            verify(!child("aiSend").enabled)
            keyClick(Qt.Key_Return)
            compare(chats(), 1)
        }

        function test_pasteImageOrText() {
            panel.focusComposer()
            InputEvents.setClipboardImage(40, 30, "#2878c8")
            keyClick(Qt.Key_V, Qt.ControlModifier)
            compare(pageShortcut.activations, 0)
            verify(assistant.hasPendingImage)
            compare(input().text, "")
            verify(child("aiPendingImage").visible)
            verify(child("aiPendingImagePreview").source.toString().indexOf("data:image/png;base64,") === 0)
            const first = assistant.pendingImageDataUrl
            // A second image replaces the first.
            InputEvents.setClipboardImage(20, 20, "#ff0000")
            keyClick(Qt.Key_V, Qt.ControlModifier)
            verify(assistant.pendingImageDataUrl !== first)
            // The thumbnail opens the preview; Escape closes it and clears it.
            waitForRendering(panel)
            mouseClick(child("aiPendingImageOpen"), 10, 30)
            tryCompare(panel.imagePreview, "opened", true)
            compare(panel.imagePreviewSource, assistant.pendingImageDataUrl)
            keyClick(Qt.Key_Escape)
            tryCompare(panel.imagePreview, "visible", false)
            compare(panel.imagePreviewSource, "")
            // Text goes into the input; the image stays.
            panel.focusComposer()
            InputEvents.setClipboardText("北京的坐标")
            keyClick(Qt.Key_V, Qt.ControlModifier)
            compare(input().text, "北京的坐标")
            verify(assistant.hasPendingImage)
            compare(pageShortcut.activations, 0)
            // Sending takes the image along into the message.
            session.service.enqueueText("这是一张蓝色图片。")
            keyClick(Qt.Key_Return)
            waitIdle()
            verify(!assistant.hasPendingImage)
            verify(child("aiMessageImage-0").visible)
            mouseClick(child("aiMessageImageOpen-0"))
            tryCompare(panel.imagePreview, "opened", true)
            verify(panel.imagePreviewSource.indexOf("data:image/png;base64,") === 0)
            mouseClick(child("aiImagePreviewClose", panel.imagePreview.contentItem))
            tryCompare(panel.imagePreview, "visible", false)
            // While busy the paste shortcut does nothing.
            session.service.enqueueHeldText("稍等")
            input().text = "再问"
            panel.sendCurrentMessage()
            InputEvents.setClipboardText("忽略")
            panel.focusComposer()
            keyClick(Qt.Key_V, Qt.ControlModifier)
            compare(input().text, "")
            tryVerify(() => chats() === 2)
            session.service.releaseHeld()
            waitIdle()
        }

        // The model's Markdown: pictures are not fetched, only web links
        // open, raw HTML is shown as text.
        function test_markdownSafety() {
            const base = session.service.baseUrl
            const answer = "看图：<img src=\"" + base + "raw.png\"> 和 ![地图](" + base + "md.png)\n\n"
                + "<b>不加粗</b>\n\n"
                + "- [文件](file:///etc/passwd)\n- [脚本](javascript:alert(1))\n- [传输](ftp://example.org/x)\n"
                + "- [网页](HTTPS://example.org/ok)\n"
            ask("给我看图", answer)
            const body = messageText(1)
            // Once the answer is laid out, the pictures it names would be asked for.
            verify(waitForItemPolished(body, 20000))
            fetchesArrived()
            compare(fetchedPaths(), [])
            const plain = body.getText(0, body.length)
            verify(plain.indexOf("<b>不加粗</b>") >= 0, plain)
            verify(plain.indexOf("看图：<img src=") >= 0, plain)
            verify(plain.indexOf(" 和 地图") >= 0, plain)
            verify(AiMarkdown.toRichText(answer).indexOf("<img") < 0)
            // Click every link of the text where it is drawn.
            const seen = {}
            for (let y = 2; y < body.height; y += 3) {
                for (let x = 2; x < body.width; x += 6) {
                    const link = body.linkAt(x, y)
                    if (link.length > 0 && seen[link] === undefined)
                        seen[link] = Qt.point(x, y)
                }
            }
            compare(Object.keys(seen).length, 4, JSON.stringify(Object.keys(seen)))
            for (const link in seen)
                mouseClick(body, seen[link].x, seen[link].y)
            compare(urls.urls.length, 1, JSON.stringify(urls.urls))
            compare(urls.urls[0].toLowerCase(), "https://example.org/ok")
            fetchesArrived()
            compare(fetchedPaths(), [])
        }

        // A long answer draws only the pieces near the list's sight; the
        // others keep their place and their text.
        function test_longAnswerDrawsPiecesInSight() {
            let answer = ""
            let sections = 0
            for (; answer.length < 30000; ++sections)
                answer += "## 第 " + sections + " 节\n\n| 大洲 | 国家 |\n|---|---|\n| 亚洲 | " + sections + " |\n\n说明文字。\n\n"
            ask("写一份长报告", answer)
            const list = panel.messageList
            const body = messageText(1)
            // Pieces beyond the first of a refresh come one per frame.
            const count = AiMarkdown.pieces(answer).length
            verify(count >= 6, count)
            tryVerify(() => piecesMade(body, count) === count, 5000)
            const first = child("aiMessagePiece-0", body)
            const last = child("aiMessagePiece-" + (count - 1), body)
            // Once the list has followed the answer to its end.
            tryVerify(() => list.atYEnd && last.edit.parent === last && first.edit.parent === null, 5000)
            verify(last.edit.inSight && last.edit.visible)
            verify(!first.edit.inSight)
            verify(first.height > 0)
            list.positionViewAtBeginning()
            tryVerify(() => first.edit.parent === first)
            verify(last.edit.parent === null)
            compare(last.y + last.height, body.height)
            // Hidden or not, the text reads back whole.
            const shown = body.getText(0, body.length)
            compare(shown.indexOf("第 0 节"), 0)
            verify(shown.indexOf("第 " + (sections - 1) + " 节") > 0)
            // A new width reaches the pieces in sight at once and the others
            // over the next frames; then every piece is laid out at it.
            const width = body.width
            panel.width = panel.width - 60
            verify(body.width < width)
            compare(first.edit.width, body.width)
            tryVerify(() => {
                for (let i = 0; i < count; ++i) {
                    if (child("aiMessagePiece-" + i, body).edit.width !== body.width)
                        return false
                }
                return true
            }, 5000)
            tryCompare(last, "y", body.height - last.height)
            compare(body.getText(0, body.length), shown)
        }

        // A long code answer reopened from the history, as after a restart:
        // its row is made at once with the whole text's height, its pieces
        // following over the next frames. Scrolled to its end,
        // the list shows its true last line right above the next question,
        // and moving up and down again changes nothing the list laid out.
        function test_longAnswerReopenedShowsItsEnd_data() {
            let code = "```python\n"
            for (let i = 1; i <= 5000; ++i)
                code += "value_" + i + " = compute(" + i + ")  # 第 " + i + " 行\n"
            code += "```\n"
            let report = ""
            for (let i = 1; report.length < 60000; ++i)
                report += "## 第 " + i + " 节\n\n| 大洲 | 国家 |\n|---|---|\n| 亚洲 | " + i + " |\n\n> 引用 " + i
                        + "\n\n- 项目 **粗体** `code`\n- 项目 " + i + "\n\n说明文字 " + i + "，some latin text to wrap. "
                        .repeat(3) + "\n\n"
            report += "最后一行 END\n"
            return [
                { tag: "5,000 lines of code", answer: code, end: "第 5000 行" },
                { tag: "report of every kind of block", answer: report, end: "最后一行 END" },
            ]
        }
        function test_longAnswerReopenedShowsItsEnd(data) {
            const code = data.answer
            ask("写一段很长的代码", code)
            ask("下一个问题", "好的。")
            const id = assistant.conversationId
            panel.destroy()
            wait(0)
            assistant.destroy()
            assistant = session.makeAssistant(testCase)
            // Once the store holds the whole conversation (it is written
            // behind the answer).
            tryVerify(() => assistant.openConversation(id) && assistant.messages.length === 4, 20000)
            panel = createTemporaryObject(panelComponent, root, { document: document, assistant: assistant })
            verify(panel)
            const list = panel.messageList
            tryCompare(list, "count", 4, 20000)
            // The answer's row, as first made, already has the height of its
            // whole text: once all its pieces are made, it is as tall as
            // when it was made.
            tryVerify(() => findChild(list, "aiMessageRow-1") !== null, 20000)
            const madeHeight = child("aiMessageRow-1").height
            const count = AiMarkdown.pieces(code).length
            tryVerify(() => {
                const shown = findChild(list, "aiMessageText-1")
                return shown !== null && piecesMade(shown, count) === count
            }, 20000, "the answer's pieces were never all made")
            compare(child("aiMessageRow-1").height, madeHeight, "the answer's row grew after it was made")
            // The list comes to its end; the user goes up, by the wheel, to
            // the answer's end.
            tryVerify(() => list.atYEnd, 20000)
            verify(waitForItemPolished(list, 20000))
            mouseWheel(list, list.width / 2, list.height - 10, 0, 120)
            verify(!panel.followLatest, "the wheel did not stop following the latest message")
            list.positionViewAtIndex(1, ListView.End)
            verify(waitForItemPolished(list, 20000))
            const row = child("aiMessageRow-1")
            const body = messageText(1)
            const next = child("aiMessageRow-2")
            const last = child("aiMessagePiece-" + (count - 1), body)
            verify(last.edit.getText(0, last.edit.length).indexOf(data.end) >= 0)
            // Its last piece ends its body, and the next question follows
            // the row right below it, in sight.
            tryVerify(() => last.y + last.height === body.height, 5000, (last.y + last.height) + " / " + body.height)
            compare(row.y + row.height + list.spacing, next.y)
            const lastBottom = last.mapToItem(list.contentItem, 0, last.height).y
            verify(lastBottom <= next.y && next.y - lastBottom < 80, lastBottom + " / " + next.y)
            verify(lastBottom > list.contentY && lastBottom <= list.contentY + list.height,
                   lastBottom + " not within " + list.contentY + " + " + list.height)
            // Up through the answer and back: the row keeps its height and
            // place, and is not made again.
            const height = row.height
            const top = row.y
            for (let i = 0; i < 30; ++i)
                list.scrollStepwise(list.contentY - 120, 120)
            for (let i = 0; i < 30; ++i)
                list.scrollStepwise(list.contentY + 120, 120)
            verify(waitForItemPolished(list, 20000))
            verify(child("aiMessageRow-1") === row, "the answer's row was made again")
            compare(row.height, height)
            compare(row.y, top)
            compare(next.y, top + height + list.spacing)
        }

        // A long answer reopened where nothing measured it (a width of its
        // own, as after a restart): the list waits, with a note, while the
        // answer's pieces are measured on worker threads, and nothing is laid
        // out on the GUI thread to size the row, neither when it is made nor
        // when the panel narrows while its pieces are still being made. The
        // sizes measured are those the pieces take in sight.
        function test_longAnswerReopenedMeasuredAhead() {
            let code = ""
            for (let i = 1; i <= 4000; ++i)
                code += "第 " + i + " 段：各大洲的国家数量与人口如下所述，**数据**来自 Natural Earth，宽度变窄时换行。\n\n"
            ask("写一份很长的报告", code)
            const id = assistant.conversationId
            panel.destroy()
            wait(0)
            assistant.destroy()
            assistant = session.makeAssistant(testCase)
            tryVerify(() => assistant.openConversation(id) && assistant.messages.length === 2, 20000)
            const inPlace = AiMarkdown.piecesMeasuredInPlace()
            panel = createTemporaryObject(panelComponent, root, { document: document, assistant: assistant,
                                                                  width: root.width - 37 })
            verify(panel)
            const list = panel.messageList
            compare(list.count, 0)
            verify(child("aiConversationPreparing").visible)
            verify(!child("aiEmptyState").visible)
            tryCompare(list, "count", 2, 20000)
            verify(!child("aiConversationPreparing").visible)
            tryVerify(() => findChild(list, "aiMessageRow-1") !== null, 20000)
            const row = child("aiMessageRow-1")
            const body = messageText(1)
            const count = AiMarkdown.pieces(code).length
            verify(piecesMade(body, count) < count, "every piece was made at once")
            compare(AiMarkdown.piecesMeasuredInPlace(), inPlace, "the row was sized on the GUI thread")
            const madeHeight = row.height
            verify(madeHeight > 4000 * 12, madeHeight)
            // Narrower while the pieces are being made: the new sizes come
            // from the workers as well, and the row takes them.
            panel.width = root.width - 200
            compare(AiMarkdown.piecesMeasuredInPlace(), inPlace, "the new width was measured on the GUI thread")
            tryVerify(() => piecesMade(body, count) === count, 20000, "the answer's pieces were never all made")
            compare(AiMarkdown.piecesMeasuredInPlace(), inPlace)
            // Every piece at the new width, as laid out in its item: the
            // sizes the workers measured.
            const sources = AiMarkdown.pieces(code)
            const width = body.width
            const sizes = AiMarkdown.cachedPieceSizes(sources, Qt.font({ pixelSize: 12 }), width)
            verify(sizes.heights !== undefined, "the pieces were not measured at the new width")
            tryVerify(() => {
                for (let i = 0; i < count; ++i) {
                    const piece = findChild(body, "aiMessagePiece-" + i)
                    if (!piece || piece.edit.width !== width)
                        return false
                }
                return true
            }, 20000, "the pieces did not all follow the width")
            for (let i = 0; i < count; ++i)
                compare(findChild(body, "aiMessagePiece-" + i).height, sizes.heights[i], "piece " + i)
            verify(row.height > madeHeight, row.height + " / " + madeHeight)
            verify(child("aiMessageRow-1") === row, "the answer's row was made again")
        }

        // A table too long to read at once is cut into pieces, each read
        // with the table's header: shown, the header is there once, at the
        // table's top, above every row.
        function test_longTableShowsItsHeaderOnce() {
            let table = "| 序号 | 城市名称 | 人口（万） |\n|---|---|---:|\n"
            for (let i = 1; i <= 2000; ++i)
                table += "| " + i + " | 城市" + i + " | " + (i * 7) + " |\n"
            ask("列出 2000 个城市", table)
            const body = messageText(1)
            const count = AiMarkdown.pieces(table).length
            verify(count > 20, count)
            tryVerify(() => piecesMade(body, count) === count, 20000)
            const shown = body.getText(0, body.length)
            compare(shown.split("城市名称").length - 1, 1)
            const row = i => shown.search(new RegExp("城市" + i + "(?![0-9])"))
            verify(shown.indexOf("城市名称") < row(1))
            for (let i = 1; i <= 2000; i += 111)
                verify(row(i) > row(i - 1 || 1) || i === 1, "row " + i)
            verify(row(2000) > row(1999))
        }

        // How many of its `count` pieces a body has made (those in sight
        // come first, wherever they are).
        function piecesMade(body, count) {
            let made = 0
            for (let i = 0; i < count; ++i)
                made += findChild(body, "aiMessagePiece-" + i) !== null ? 1 : 0
            return made
        }

        // A conversation of several long answers, stored and opened again as
        // after a restart, in a new panel, once the list has come to its end.
        function reopenLongConversation(answers) {
            for (let i = 0; i < answers.length; ++i)
                ask("问题 " + i, answers[i])
            const id = assistant.conversationId
            panel.destroy()
            wait(0)
            assistant.destroy()
            assistant = session.makeAssistant(testCase)
            const messages = 2 * answers.length
            tryVerify(() => assistant.openConversation(id) && assistant.messages.length === messages, 20000)
            panel = createTemporaryObject(panelComponent, root, { document: document, assistant: assistant })
            verify(panel)
            const list = panel.messageList
            tryCompare(list, "count", messages, 20000)
            tryVerify(() => list.atYEnd, 20000)
            verify(waitForItemPolished(list, 20000))
            return list
        }
        function longReport(sections, tag) {
            let report = ""
            for (let i = 1; i <= sections; ++i)
                report += "## " + tag + " 第 " + i + " 节\n\n| 大洲 | 国家 |\n|---|---|\n| 亚洲 | " + i + " |\n\n> 引用 " + i
                        + "\n\n- 项目 **粗体** `code`\n- 项目 " + i + "\n\n说明文字 " + i + "，some latin text to wrap. "
                        .repeat(3) + "\n\n"
            return report
        }

        // Where the list shows what, in the list's own coordinates: the rows
        // within sight, and for each answer whether its text is there for
        // all of its part within sight (a piece counts where it is in the
        // scene with its text; pieces may be made in any order). The rows
        // are found by place, a few pixels apart (no row is that short), as
        // the list's lookup by index may miss a row it shows right after a
        // jump.
        function viewState(list) {
            const top = list.contentY
            const bottom = top + list.height
            const found = []
            for (let y = top; y < bottom; y += 8) {
                const row = list.itemAt(list.width / 2, y)
                if (row && found.indexOf(row) < 0)
                    found.push(row)
            }
            found.sort((a, b) => a.index - b.index)
            const rows = []
            let covered = 0
            for (const row of found) {
                const i = row.index
                if (!row.visible || row.y + row.height <= top || row.y >= bottom)
                    continue
                const seen = Math.min(bottom, row.y + row.height) - Math.max(top, row.y)
                covered += seen
                let blank = 0
                const body = findChild(row, "aiMessageText-" + i)
                if (body && body.visible && row.role === "assistant") {
                    // The part of the body within sight that no piece in
                    // the scene covers.
                    const bodyTop = body.mapToItem(list.contentItem, 0, 0).y
                    const from = Math.max(top, bodyTop)
                    const to = Math.min(bottom, bodyTop + body.height)
                    let shown = 0
                    for (let p = 0; p < body.children.length; ++p) {
                        const piece = body.children[p]
                        if (!piece.objectName.startsWith("aiMessagePiece-") || piece.edit.parent !== piece
                                || piece.edit.length === 0)
                            continue
                        const pieceTop = bodyTop + piece.y
                        shown += Math.max(0, Math.min(to, pieceTop + piece.height) - Math.max(from, pieceTop))
                    }
                    blank = Math.max(0, to - from - shown)
                }
                rows.push({ index: i, y: row.y, height: row.height, blank: blank })
            }
            return { rows: rows, covered: covered, top: top, origin: list.originY, length: list.contentHeight,
                     position: list.visibleArea.yPosition }
        }
        function describe(state) {
            return "top " + Math.round(state.top) + " origin " + Math.round(state.origin) + " length "
                    + Math.round(state.length) + " at " + state.position.toFixed(3) + " rows "
                    + JSON.stringify(state.rows.map(r => [r.index, Math.round(r.y), Math.round(r.height),
                                                          Math.round(r.blank)]))
        }

        // The scroll bar dragged through a long conversation opened again:
        // while it is held the view shows the rows where the handle is,
        // with their text; let go, the view stays where the handle was let
        // go, and the handle with it, once the rows have settled. Rows of
        // very different heights made the list's own estimate of its length
        // swing as rows were made: the handle jumped away from the pointer,
        // the view showed no row at all, and it landed far from the handle.
        function test_scrollBarDragThroughLongConversation() {
            failOnWarning(/Binding loop/)
            const list = reopenLongConversation([longReport(30, "甲"), longReport(70, "乙"), "短回答。",
                                                 longReport(45, "丙"), longReport(15, "丁")])
            const bar = panel.messageScrollBar
            const thumb = bar.contentItem
            verify(bar.visible)
            const x = bar.width / 2
            for (const to of [0.4, 0.1, 0.75]) {
                const startTop = list.contentY
                const startY = thumb.y + thumb.height / 2
                const targetY = bar.topPadding + to * bar.availableHeight + thumb.height / 2
                mousePress(bar, x, startY)
                verify(!panel.followLatest)
                const steps = 8
                let last = -1
                for (let i = 1; i <= steps; ++i) {
                    mouseMove(bar, x, startY + (targetY - startY) * i / steps)
                    // The handle goes with the pointer, and the view with it.
                    if (last >= 0)
                        verify(targetY < startY ? bar.position < last : bar.position > last,
                               "step " + i + ": " + bar.position + " after " + last)
                    last = bar.position
                    waitForRendering(list)
                    const state = viewState(list)
                    verify(state.rows.length > 0 && state.covered >= list.height - state.rows.length * list.spacing,
                           "step " + i + ", no row in sight: " + describe(state))
                    // The text of an answer made on the way shows while the
                    // handle is still held.
                    tryVerify(() => viewState(list).rows.every(row => row.blank === 0), 5000,
                              "step " + i + ", text missing: " + describe(viewState(list)))
                }
                const released = bar.position
                mouseRelease(bar, x, targetY)
                compare(bar.position, released)
                verify(Math.abs(panel.listFraction - released) < 0.002, panel.listFraction + " / " + released)
                if (to < 0.5)
                    verify(list.contentY < startTop, "the view went down: " + list.contentY + " / " + startTop)
                const top = list.indexAt(x, list.contentY)
                const offset = list.contentY - list.itemAtIndex(top).y
                // The rows settle: made around the view, their text in sight.
                verify(waitForItemPolished(list, 20000))
                tryVerify(() => viewState(list).rows.every(row => row.blank === 0), 5000)
                waitForRendering(list)
                waitForRendering(list)
                compare(list.indexAt(x, list.contentY), top)
                compare(list.contentY - list.itemAtIndex(top).y, offset)
                verify(Math.abs(bar.position - released) < 0.002, bar.position + " / " + released)
                verify(!panel.followLatest)
            }
        }

        // The scroll bar's handle dragged by the pointer from the end of a
        // conversation opened again into a very long answer whose row the
        // list has not made: a frame or two after each step of the pointer
        // the view is covered by rows, and every answer in sight shows its
        // text there. The list, jumping to the answer's row, held the row
        // while its lookup by index missed it: the view stayed parked above
        // the row's top, part of it empty, far from the handle. The answer's
        // pieces were made before its body had a width and then from its top
        // down, so the part under the handle stayed blank for many frames.
        function test_scrollBarDragIntoVeryLongAnswer_data() {
            let code = "```python\n"
            for (let i = 1; i <= 5000; ++i)
                code += "value_" + i + " = compute(" + i + ")  # 第 " + i + " 行\n"
            code += "```\n"
            let table = "| 序号 | 城市名称 | 人口（万） |\n|---|---|---:|\n"
            for (let i = 1; i <= 2000; ++i)
                table += "| " + i + " | 城市" + i + " | " + (i * 7) + " |\n"
            return [
                { tag: "5,000 lines of code", answer: code },
                { tag: "2,000-row table", answer: table },
            ]
        }
        function test_scrollBarDragIntoVeryLongAnswer(data) {
            const list = reopenLongConversation([data.answer, "短回答一。", "短回答二。", "短回答三。"])
            const bar = panel.messageScrollBar
            const thumb = bar.contentItem
            verify(bar.visible)
            const x = bar.width / 2
            const startY = thumb.y + thumb.height / 2
            const targetY = bar.topPadding + 0.35 * bar.availableHeight + thumb.height / 2
            mousePress(bar, x, startY)
            const steps = 8
            const seen = []
            let last = bar.position
            for (let i = 1; i <= steps; ++i) {
                mouseMove(bar, x, startY + (targetY - startY) * i / steps)
                // The handle goes with the pointer, and the view with it.
                verify(bar.position < last && last - bar.position < 0.2,
                       "step " + i + ": the handle at " + bar.position + " after " + last)
                last = bar.position
                waitForRendering(list)
                verify(Math.abs(panel.listFraction - bar.position) < 0.002,
                       "step " + i + ": the view at " + panel.listFraction + ", the handle at " + bar.position)
                const state = viewState(list)
                verify(state.rows.length > 0 && state.covered >= list.height - state.rows.length * list.spacing,
                       "step " + i + ", no row in sight: " + describe(state))
                // A frame or two shows the text in sight; the bound leaves
                // room for a loaded machine (bench_aipanel times the work).
                tryVerify(() => viewState(list).rows.every(row => row.blank === 0), 1000,
                          "step " + i + ", text missing: " + describe(viewState(list)))
                seen.push(...viewState(list).rows.map(row => row.index))
            }
            mouseRelease(bar, x, targetY)
            verify(seen.indexOf(1) >= 0, "the drag never reached the long answer: " + JSON.stringify(seen))
        }

        // A row removed while its answer is awaited leaves no font work to
        // run on a body that is gone.
        function test_awaitingBodyRemovedAtOnce() {
            failOnWarning(/TypeError/)
            const list = createTemporaryObject(bodyListComponent, root)
            list.count = 3
            verify(list.watched)
            list.count = 0
            // The object goes after the call it had asked for: once it is
            // gone, that call has run.
            tryVerify(() => list.watched === null)
        }

        function test_followLatest() {
            for (let i = 0; i < 6; ++i)
                ask("问题 " + i, ("很长的回答。\n\n").repeat(12))
            const list = panel.messageList
            tryVerify(() => list.atYEnd)
            verify(panel.followLatest)
            verify(!child("aiScrollToBottom").visible)
            // A wheel step up stops following and shows the button.
            mouseWheel(list, list.width / 2, list.height / 2, 0, 120)
            verify(!panel.followLatest)
            verify(!list.atYEnd)
            verify(child("aiScrollToBottom").visible)
            const top = list.indexAt(10, list.contentY + 5)
            // New rows do not move the list while the user reads (the
            // composer is not used: a message sent there follows again).
            session.service.enqueueText("回答")
            verify(assistant.sendMessage("再来一个"))
            waitIdle()
            // The new rows are laid out, and a move to the end that the
            // panel had scheduled has run.
            verify(waitForItemPolished(list, 20000))
            tryCompare(child("scrollToLatestTimer"), "running", false, 20000)
            compare(list.indexAt(10, list.contentY + 5), top)
            verify(!list.atYEnd)
            // Wheel down to the very end resumes following.
            for (let i = 0; i < 40 && !list.atYEnd; ++i)
                mouseWheel(list, list.width / 2, list.height / 2, 0, -120)
            verify(panel.followLatest)
            verify(!child("aiScrollToBottom").visible)
            // Pressing the scroll bar stops following; letting go in the
            // middle leaves it off, letting go at the end turns it on.
            const bar = panel.messageScrollBar
            verify(bar.visible)
            mousePress(bar, bar.width / 2, bar.height / 2)
            verify(!panel.followLatest)
            mouseRelease(bar, bar.width / 2, bar.height / 2)
            verify(!list.atYEnd)
            verify(!panel.followLatest)
            list.positionViewAtEnd()
            verify(list.atYEnd)
            mousePress(bar, bar.width / 2, bar.height - 4)
            verify(!panel.followLatest)
            mouseRelease(bar, bar.width / 2, bar.height - 4)
            verify(list.atYEnd)
            verify(panel.followLatest)
            // Many notifications in one pass position the list once.
            mouseWheel(list, list.width / 2, list.height / 2, 0, 120)
            mouseClick(child("aiScrollToBottom"))
            verify(panel.followLatest)
            verify(list.atYEnd)
            panel.scheduleScrollToLatest()
            panel.scheduleScrollToLatest()
            verify(panel.scrollUpdatePending)
            tryVerify(() => !panel.scrollUpdatePending, 10000)
        }
    }
}
