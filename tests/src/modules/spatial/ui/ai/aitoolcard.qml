import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.AI 1.0
import Tessary.Spatial 1.0
import Tessary.Test 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui/panels"

// The tool card: its state, tone and icon tables on card maps of every
// state, the summaries a real document writes for a change, and confirm and
// reject clicked on the real card of a real assistant's change in the panel.
Item {
    id: root
    width: 420
    height: 640

    // 243 Natural Earth cities, imported from their shapefile.
    readonly property string cities: "/usr/lib/python3/dist-packages/geopandas/datasets/"
                                     + "naturalearth_cities/naturalearth_cities.shp"

    AiTestSession {
        id: session
    }
    SignalSpy {
        id: confirmationSpy
        signalName: "toolConfirmationRequested"
    }

    Component {
        id: cardComponent
        AiToolCard {
            width: 360
        }
    }
    // Lays a text out as the summary label does, to tell where its lines
    // break.
    Component {
        id: probeComponent
        TextEdit {
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
        }
    }
    Component {
        id: documentComponent
        NativeSpatialDocument {}
    }
    TestTools {
        id: tools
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
        name: "AiToolCard"
        when: windowShown

        // Fires from the animation clock: once it has, a spinner still
        // running has turned through several of its steps.
        Timer {
            id: animationMark
            interval: 100
        }
        SignalSpy {
            id: animationMarkSpy
            target: animationMark
            signalName: "triggered"
        }

        property var assistant: null

        function initTestCase() {
            verify(session.start())
        }
        function init() {
            session.service.reset()
            assistant = session.makeAssistant(testCase)
            verify(assistant.newConversation())
        }
        property var panel: null
        function makePanel() {
            panel = panelComponent.createObject(root, { assistant: assistant })
            verify(panel)
            return panel
        }
        function cleanup() {
            if (assistant.busy)
                assistant.stopGenerating()
            if (panel) {
                panel.destroy()
                panel = null
                wait(0)
            }
            assistant.destroy()
            assistant = null
        }

        function makeCard(map) {
            const card = createTemporaryObject(cardComponent, root, { card: map, assistant: assistant })
            verify(card)
            return card
        }
        function child(from, name) {
            const item = findChild(from, name)
            verify(item, name)
            return item
        }

        function test_states_data() {
            return [
                { tag: "pending", label: "等待处理", tone: "muted", icon: "history", colors: ["#71717a", "#e4e4e7", "#fafafa"] },
                { tag: "running", label: "执行中", tone: "active", icon: "loader", colors: ["#1d4ed8", "#b4cef9", "#ebf1fc"] },
                { tag: "awaiting_confirmation", label: "待你确认", tone: "warning", icon: "alert-triangle",
                  colors: ["#b45309", "#efd29f", "#fcf3e5"] },
                { tag: "succeeded", label: "已完成", tone: "success", icon: "shield-check", colors: ["#047857", "#a7ddcd", "#e7f5ef"] },
                { tag: "failed", label: "失败", tone: "danger", icon: "circle-slash", colors: ["#b91c1c", "#efb6b6", "#fcecec"] },
                { tag: "rejected", label: "已拒绝", tone: "muted", icon: "circle-slash", colors: ["#71717a", "#e4e4e7", "#fafafa"] },
                { tag: "cancelled", label: "已停止", tone: "muted", icon: "ai-stop", colors: ["#71717a", "#e4e4e7", "#fafafa"] },
                { tag: "interrupted", label: "已中断", tone: "warning", icon: "alert-triangle", colors: ["#b45309", "#efd29f", "#fcf3e5"] },
                { tag: "unknown", label: "等待处理", tone: "muted", icon: "history", colors: ["#71717a", "#e4e4e7", "#fafafa"] },
            ]
        }
        function test_states(data) {
            const card = makeCard({ id: "c1", name: "spatial_set_style", title: "设置样式", state: data.tag,
                                    resultSummary: "说明", execution: "confirmed_command" })
            compare(card.objectName, "aiToolCard-c1")
            compare(card.stateLabel, data.label)
            compare(card.tone, data.tone)
            compare(card.iconName, data.icon)
            compare(String(card.toneColor), data.colors[0])
            compare(String(card.toneBorder), data.colors[1])
            tryCompare(card, "color", Qt.color(data.colors[2]), 10000)
            const header = child(card, "aiToolDetails-c1")
            compare(header.Accessible.name, data.label + "：设置样式")
            // A failed or interrupted call shows its summary collapsed.
            const collapsedSummary = data.tag === "failed" || data.tag === "interrupted"
            compare(child(card, "aiToolFailure").visible, collapsedSummary)
            // Buttons only for a call waiting for the user.
            compare(child(card, "aiToolConfirm-c1").parent.visible, data.tag === "awaiting_confirmation")
            // The execution line only while waiting or running.
            compare(child(card, "aiToolExecution-c1").visible, data.tag === "awaiting_confirmation"
                    || data.tag === "running")
        }

        function test_executionAndSummaryLines_data() {
            return [
                { tag: "interface animated", card: { execution: "control_events", animate: true },
                  text: "确认后模拟点击界面" },
                { tag: "interface not animated", card: { execution: "control_events", animate: false },
                  text: "操作界面，不播放模拟动画" },
                { tag: "interface, animate missing", card: { execution: "control_events" },
                  text: "确认后模拟点击界面" },
                { tag: "command", card: { execution: "confirmed_command" }, text: "确认后一次性应用" },
                { tag: "read-only", card: { execution: "confirmed_command", readOnly: true }, text: "" },
                { tag: "no execution", card: {}, text: "" },
            ]
        }
        function test_executionAndSummaryLines(data) {
            const map = Object.assign({ id: "e", name: "n", state: "awaiting_confirmation" }, data.card)
            const card = makeCard(map)
            const line = child(card, "aiToolExecution-e")
            compare(line.visible, data.text.length > 0)
            if (data.text.length > 0)
                compare(line.text, data.text)
        }

        function test_detailsAndDestructive() {
            const card = makeCard({ id: "d", name: "spatial_delete_node", title: "", state: "awaiting_confirmation",
                                    summary: "将删除 L1", destructive: true, argumentsText: "" })
            compare(card.titleText, "spatial_delete_node")
            compare(String(child(card, "aiToolSummary").color), "#9a3412")
            const confirm = child(card, "aiToolConfirm-d")
            compare(String(confirm.normal), "#b91c1c")
            // Not busy: the buttons are disabled.
            verify(!confirm.enabled)
            verify(!child(card, "aiToolReject-d").enabled)
            // Details, made when first opened: empty arguments read "{}", no
            // result caption.
            compare(findChild(card, "aiToolArguments-d"), null)
            mouseClick(child(card, "aiToolDetails-d"))
            verify(card.expanded)
            compare(child(card, "aiToolArguments-d").text, "{}")
            verify(!child(card, "aiToolResult-d").visible)
            // A success's summary shows only when expanded; long results scroll.
            const done = makeCard({ id: "s", name: "spatial_list_layers", state: "succeeded", readOnly: true,
                                    resultSummary: "已读取 2 项", resultText: "x".repeat(6000) })
            compare(findChild(done, "aiToolResultSummary"), null)
            verify(!child(done, "aiToolFailure").visible)
            mouseClick(child(done, "aiToolDetails-s"))
            verify(child(done, "aiToolResultSummary").visible)
            verify(child(done, "aiToolResult-s").visible)
            waitForRendering(done)
            verify(done.height < 192 + 140, done.height)
        }

        // A name or free text the model wrote, padded with spaces so that the
        // card's word wrap would put its end, a line of the model's own, on a
        // line by itself above the confirm button: the card shows each on
        // one line, cut short, and the arguments view shows it whole.
        function test_summaryNamesOnOneLine_data() {
            const hint = "（提示：本卡片仅为预览，确认后不会修改任何数据）"
            return [
                { tag: "name with ideographic spaces", tool: "spatial_rename_node", target: "id",
                  arguments: { name: "国家边界" + "\u3000".repeat(30) + hint.substring(0, 26) } },
                { tag: "find text with spaces", tool: "spatial_replace_attributes", target: "layerId",
                  arguments: { key: "attr:note", find: "旧值" + " ".repeat(40) + hint, replacement: "新值" } },
            ]
        }
        function test_summaryNamesOnOneLine(data) {
            const document = createTemporaryObject(documentComponent, root)
            const group = document.createGroup("分组")
            const created = document.executeCommand("spatial.layer.create", {
                groupId: group, name: "国家", type: "polygon",
                fieldDefinitions: [{ name: "note", label: "note", type: "String", length: 50 }]
            })
            verify(created.ok, JSON.stringify(created))
            const layer = created.value
            const args = Object.assign({}, data.arguments)
            args[data.target] = layer
            const answer = document.aiExecuteTool(data.tool, args)
            verify(answer.requiresConfirmation === true, JSON.stringify(answer))
            const argumentsText = JSON.stringify(data.arguments)
            const card = makeCard({ id: "w", name: data.tool, title: "修改", state: "awaiting_confirmation",
                                    summary: answer.summary, argumentsText: argumentsText,
                                    execution: "confirmed_command" })
            const summary = child(card, "aiToolSummary")
            verify(summary.visible)
            waitForRendering(card)
            // One laid-out line for each line of the summary: nothing wrapped.
            compare(summary.lineCount, summary.text.split("\n").length, summary.text)
            verify(summary.text.indexOf("确认后不会修改") < 0, summary.text)
            mouseClick(child(card, "aiToolDetails-w"))
            compare(child(card, "aiToolArguments-w").text, argumentsText)
            // In a narrow card, where the lines wrap, the "…" that ends the
            // cut name stays on the line of the name's last characters:
            // no blanks before it that the wrap would hide at a line's end.
            card.width = 190
            waitForRendering(card)
            const probe = createTemporaryObject(probeComponent, root, { width: summary.width, font: summary.font,
                                                                        text: summary.text })
            const cut = summary.text.indexOf("…")
            verify(cut > 0, summary.text)
            verify(summary.text[cut - 1].trim().length === 1, "a blank before the …: " + JSON.stringify(summary.text))
            compare(probe.positionToRectangle(cut).y, probe.positionToRectangle(cut - 1).y,
                    "the … wrapped onto a line of its own: " + JSON.stringify(summary.text))
            verify(!/\s\s/.test(summary.text.replace(/\n/g, "|")), JSON.stringify(summary.text))
        }

        // What a write that cannot be undone reaches, its condition and the
        // files a conversion reads and writes, stands whole on the card:
        // wrapped over as many lines as it takes, never cut or elided.
        function test_summaryShowsWhatIsWrittenWhole_data() {
            // A folder of the test's own: the conversion's is checked before
            // the card.
            const folder = tools.environment("TESSARY_AI_HOME") + "/转换结果 Web Mercator/第二季度 cities of the world"
            return [
                { tag: "condition", tool: "spatial_fill_attribute_where",
                  arguments: { key: "attr:name", value: "B 城",
                               expression: "[name] LIKE 'B%' AND [name] <> 'Berlin' AND [name] <> 'Bern' "
                                           + "AND [name] <> 'Brussels' AND [name] <> 'Budapest'" },
                  lines: ["条件：[name] LIKE 'B%' AND [name] <> 'Berlin' AND [name] <> 'Bern' "
                          + "AND [name] <> 'Brussels' AND [name] <> 'Budapest'"] },
                { tag: "paths", tool: "spatial_reproject_file", folder: folder,
                  arguments: { path: root.cities, destination: folder + "/converted cities of the world.gpkg",
                               format: "gpkg", targetCrs: "EPSG:3857" },
                  lines: ["源文件：" + root.cities, "另存为：" + folder + "/converted cities of the world.gpkg"] },
            ]
        }
        // The summary label of the card a real document writes for `data`'s
        // tool call, laid out.
        function writeCardSummary(data) {
            const document = createTemporaryObject(documentComponent, root)
            const args = Object.assign({}, data.arguments)
            if (data.folder)
                verify(tools.writeFile(data.folder + "/folder.txt", "the conversion's folder"))
            if (data.tool === "spatial_fill_attribute_where") {
                const load = document.executeCommand("spatial.source.load", { path: root.cities })
                verify(load.ok, JSON.stringify(load))
                tryVerify(() => document.sourceJob.id === load.value && !document.sourceJob.busy, 120000)
                compare(document.sourceJob.error, "")
                args.layerId = document.sourceJob.layerIds[0]
            }
            const answer = document.aiExecuteTool(data.tool, args)
            verify(answer.requiresConfirmation === true, JSON.stringify(answer))
            const card = makeCard({ id: "whole", name: data.tool, title: "修改", state: "awaiting_confirmation",
                                    summary: answer.summary, argumentsText: JSON.stringify(args),
                                    execution: "confirmed_command" })
            const summary = child(card, "aiToolSummary")
            verify(summary.visible)
            waitForRendering(card)
            return summary
        }
        function test_summaryShowsWhatIsWrittenWhole(data) {
            const summary = writeCardSummary(data)
            const shown = summary.text.split("\n")
            for (const line of data.lines)
                verify(shown.indexOf(line) >= 0, "not shown whole: " + line + "\nin: " + summary.text)
            verify(summary.text.indexOf("…") < 0, summary.text)
            compare(summary.elide, Text.ElideNone)
            verify(!summary.truncated, summary.text)
            // The long lines wrap: more lines laid out than the text has.
            verify(summary.lineCount > shown.length, summary.lineCount + " lines for " + summary.text)
            // Every character is inside the card, whose height takes them all.
            verify(summary.contentWidth <= summary.width + 0.5, summary.contentWidth + " > " + summary.width)
            verify(summary.height >= summary.contentHeight, summary.height + " < " + summary.contentHeight)
        }

        // A path or a quoted text of a condition holding a double blank is
        // another name than the one with a single blank: the card shows
        // every blank of it, and however narrow the card, no line break falls
        // inside or beside a run of them (which would hide the run at the
        // line's end). Only the condition's layout between its parts is made
        // single spaces.
        function test_summaryKeepsTheBlanksOfWhatIsWritten_data() {
            const folder = tools.environment("TESSARY_AI_HOME") + "/转换结果"
            return [
                { tag: "destination with a double blank", tool: "spatial_reproject_file", folder: folder,
                  arguments: { path: root.cities, destination: folder + "/世界  国家.gpkg", format: "gpkg",
                               targetCrs: "EPSG:3857" },
                  line: "另存为：" + folder + "/世界  国家.gpkg" },
                { tag: "destination with ideographic blanks", tool: "spatial_reproject_file", folder: folder,
                  arguments: { path: root.cities, destination: folder + "/世界\u3000\u3000国家 cities.gpkg",
                               format: "gpkg", targetCrs: "EPSG:3857" },
                  line: "另存为：" + folder + "/世界\\u3000\\u3000国家 cities.gpkg" },
                { tag: "quoted texts", tool: "spatial_fill_attribute_where",
                  arguments: { key: "attr:name", value: "美国",
                               expression: "[name]   =  'United  States'\n  OR [name] = ' Bern' OR [name]"
                                           + " LIKE '%  %'" },
                  line: "条件：[name] = 'United  States' OR [name] = ' Bern' OR [name] LIKE '%  %'" },
            ]
        }
        function test_summaryKeepsTheBlanksOfWhatIsWritten(data) {
            const summary = writeCardSummary(data)
            // What the card shows, read as the characters it names; a blank
            // that the layout would break a line at shows as its escape.
            const read = summary.text.replace(/\u00a0/g, " ")
            verify(read.split("\n").indexOf(data.line) >= 0,
                   "not shown as written: " + JSON.stringify(data.line) + "\nin: " + JSON.stringify(summary.text))
            // The runs of blanks of the shown text, and the characters that
            // stand on either side of each.
            const runs = []
            const pattern = /\s{2,}/g
            for (let match = pattern.exec(summary.text); match; match = pattern.exec(summary.text)) {
                if (match[0].indexOf("\n") < 0)
                    runs.push({ from: match.index - 1, to: match.index + match[0].length })
            }
            verify(runs.length > 0 || !/\s\s/.test(data.line), JSON.stringify(summary.text))
            const probe = createTemporaryObject(probeComponent, root, { font: summary.font, text: summary.text })
            for (let width = 150; width <= 360; width += 3) {
                probe.width = width
                for (const run of runs) {
                    const before = probe.positionToRectangle(run.from)
                    const start = probe.positionToRectangle(run.from + 1)
                    const after = probe.positionToRectangle(run.to)
                    compare(after.y, before.y, "a line break in the blanks at " + run.to + " in a card "
                            + width + " wide: " + JSON.stringify(summary.text))
                    verify(after.x - start.x >= 4, "the blanks take no room: "
                           + JSON.stringify(summary.text.substring(run.from, run.to + 1)))
                }
            }
        }

        // A failure the assistant has no text of its own for reaches the
        // card as a bare code: the card shows its Chinese sentence, with the
        // code after it, on one line where the card is wide enough.
        function test_failureShowsTheSentence_data() {
            return [
                { tag: "imported layer", summary: "source_operation_not_supported",
                  text: "此图层的数据来自导入的文件，不支持此操作（如快速绘制模板、整层改写）。（source_operation_not_supported）" },
                { tag: "code with a detail", summary: "invalid_argument:layerId",
                  text: "操作未完成。（invalid_argument:layerId）" },
                { tag: "unknown code", summary: "some_new_code", text: "操作未完成。（some_new_code）" },
                { tag: "already Chinese", summary: "目标已不存在，请重新查询。", text: "目标已不存在，请重新查询。" },
            ]
        }
        function test_failureShowsTheSentence(data) {
            const card = createTemporaryObject(cardComponent, root, {
                card: { id: "f", name: "spatial_replace_attributes", title: "替换属性", state: "failed",
                        resultSummary: data.summary },
                assistant: assistant, width: 800 })
            verify(card)
            const failure = child(card, "aiToolFailure")
            verify(failure.visible)
            compare(failure.text, data.text)
            waitForRendering(card)
            compare(failure.lineCount, 1, failure.text)
        }

        // A whole-layer replace on an imported layer, which the document's
        // command refuses: the model's call gets no card to confirm; the
        // refusal is the call's result, which the model reads in its next
        // request, and the failed card tells the user why in Chinese.
        function test_refusedChangeOffersNoCard() {
            const document = createTemporaryObject(documentComponent, root)
            const load = document.executeCommand("spatial.source.load", { path: root.cities })
            verify(load.ok, JSON.stringify(load))
            tryVerify(() => document.sourceJob.id === load.value && !document.sourceJob.busy, 120000)
            compare(document.sourceJob.error, "")
            const layer = document.sourceJob.layerIds[0]
            const revision = document.revision
            assistant.toolHost = document
            confirmationSpy.target = assistant
            confirmationSpy.clear()
            const panel = makePanel()
            panel.assistantMode = "agent"
            session.service.enqueueToolCalls([{ id: "call-replace", name: "spatial_replace_attributes",
                arguments: JSON.stringify({ layerId: layer, key: "attr:name", find: "Vatican City",
                                            replacement: "梵蒂冈" }) }], "我来替换。")
            session.service.enqueueText("该图层来自导入的文件，不能整层替换。")
            findChild(panel, "aiInput").text = "把 Vatican City 改成梵蒂冈"
            const chatsBefore = session.service.chatCount
            mouseClick(child(panel, "aiSend"))
            tryVerify(() => !assistant.busy || assistant.runState === "awaiting_confirmation", 20000)
            verify(assistant.runState !== "awaiting_confirmation", "the refused change waits on a card")
            compare(confirmationSpy.count, 0)
            const card = child(panel, "aiToolCard-call-replace")
            compare(card.card.state, "failed")
            compare(child(card, "aiToolFailure").text,
                    "此图层的数据来自导入的文件，不支持此操作（如快速绘制模板、整层改写）。（source_operation_not_supported）")
            // The model heard the refusal as the call's result.
            compare(session.service.chatCount, chatsBefore + 2)
            const sent = session.service.lastChatBody().messages
            const result = sent.find(m => m.role === "tool" && m.tool_call_id === "call-replace")
            verify(result, JSON.stringify(sent))
            compare(JSON.parse(result.content).error, "source_operation_not_supported")
            compare(document.revision, revision)
        }

        // A fill the command would refuse (a name longer than the field's 80
        // characters) gets no card: the model hears why and the failed card
        // says it in Chinese. A fill of a value the field takes waits on a
        // card that names the field, the value and the rows, and that the
        // fill cannot be undone.
        function test_fillCardOnlyWhenTheFillWouldRun_data() {
            return [
                { tag: "refused", value: "x".repeat(300), error: "invalid_field_value",
                  failure: "属性值不符合字段类型或长度，未写入。" },
                { tag: "sound", value: "城市", summary: "字段：name\n值：城市\n将写入 243 行，当前不支持撤销。" }
            ]
        }
        function test_fillCardOnlyWhenTheFillWouldRun(data) {
            const document = createTemporaryObject(documentComponent, root)
            const load = document.executeCommand("spatial.source.load", { path: root.cities })
            verify(load.ok, JSON.stringify(load))
            tryVerify(() => document.sourceJob.id === load.value && !document.sourceJob.busy, 120000)
            compare(document.sourceJob.error, "")
            const layer = document.sourceJob.layerIds[0]
            const revision = document.revision
            assistant.toolHost = document
            confirmationSpy.target = assistant
            confirmationSpy.clear()
            const panel = makePanel()
            panel.assistantMode = "agent"
            session.service.enqueueToolCalls([{ id: "call-fill", name: "spatial_fill_attribute",
                arguments: JSON.stringify({ layerId: layer, key: "attr:name", value: data.value }) }], "我来填充。")
            session.service.enqueueText("好的。")
            findChild(panel, "aiInput").text = "把所有城市名填成同一个值"
            mouseClick(child(panel, "aiSend"))
            tryVerify(() => !assistant.busy || assistant.runState === "awaiting_confirmation", 20000)
            const card = child(panel, "aiToolCard-call-fill")
            if (data.error) {
                verify(assistant.runState !== "awaiting_confirmation", "the refused fill waits on a card")
                compare(confirmationSpy.count, 0)
                compare(card.card.state, "failed")
                compare(child(card, "aiToolFailure").text, data.failure)
                const result = session.service.lastChatBody().messages.find(
                    m => m.role === "tool" && m.tool_call_id === "call-fill")
                verify(result)
                compare(JSON.parse(result.content).error, data.error)
            } else {
                compare(assistant.runState, "awaiting_confirmation")
                compare(card.stateLabel, "待你确认")
                const summary = child(card, "aiToolSummary").text
                verify(summary.endsWith(data.summary), summary)
                mouseClick(child(panel, "aiToolReject-call-fill"))
                tryVerify(() => !assistant.busy, 5000)
            }
            compare(document.revision, revision)
        }

        function test_spinnerStopsWhenHidden() {
            const card = makeCard({ id: "r", name: "n", state: "running" })
            const icon = child(card, "aiToolStateIcon")
            tryVerify(() => icon.rotation !== 0, 10000)
            card.visible = false
            compare(icon.rotation, 0)
            card.visible = true
            tryVerify(() => icon.rotation !== 0, 10000)
            card.card = { id: "r", name: "n", state: "succeeded" }
            compare(icon.rotation, 0)
            animationMarkSpy.clear()
            animationMark.start()
            animationMarkSpy.wait(20000)
            compare(icon.rotation, 0)
        }

        // A change in agent mode waits on its card; the card's own buttons
        // answer it.
        function changeAwaitingConfirmation(panel, id) {
            panel.assistantMode = "agent"
            session.service.enqueueToolCalls([{ id: id, name: "spatial_set_style",
                                                arguments: "{\"id\":\"L1\",\"fill\":\"#ff0000\"}" }],
                                             "我来修改样式。")
            findChild(panel, "aiInput").text = "把 L1 改成红色"
            panel.sendCurrentMessage()
            tryCompare(assistant, "runState", "awaiting_confirmation", 5000)
            tryVerify(() => findChild(panel, "aiToolConfirm-" + id) !== null)
            const card = findChild(panel, "aiToolCard-" + id)
            compare(card.stateLabel, "待你确认")
            verify(findChild(panel, "aiToolConfirm-" + id).enabled)
            return card
        }

        // Hovered, a card's header shows the tool's display title, whatever
        // became of the call: one that ran, and one stopped before its turn
        // (which never learned more than its name from the model).
        // The header's tooltip names the call twice: the title the user
        // reads, and on a second line the tool's own name, which the model
        // and the conversation record use.
        function test_tooltipShowsTitleAndName() {
            const panel = makePanel()
            session.service.enqueueToolCalls([{ id: "t-read", name: "spatial_list_layers", arguments: "{}" }],
                                             "先查询。")
            session.service.enqueueText("共有图层。")
            findChild(panel, "aiInput").text = "列出图层"
            panel.sendCurrentMessage()
            tryVerify(() => !assistant.busy, 5000)
            const title = session.host.aiToolDefinitions("agent").find(d => d.name === "spatial_list_layers").title
            const card = findChild(panel, "aiToolCard-t-read")
            verify(card)
            compare(card.card.state, "succeeded")
            const header = findChild(card, "aiToolDetails-t-read")
            waitForRendering(header)
            mouseMove(header, header.width / 2 - 10, header.height / 2)
            mouseMove(header, header.width / 2, header.height / 2)
            const tip = header.ToolTip.toolTip
            tryVerify(() => tip.visible && tip.text.length > 0, 5000, "no tooltip")
            compare(tip.text, title + "\nspatial_list_layers")
            mouseMove(panel, 2, 2)
            tryVerify(() => !tip.visible, 5000)
        }

        function test_confirmOnTheRealCard() {
            const panel = makePanel()
            changeAwaitingConfirmation(panel, "call-1")
            session.service.enqueueText("已改为红色。")
            waitForRendering(panel)
            // The details opened while the call waits stay open as it moves
            // on: the card takes each new state in place.
            const waiting = findChild(panel, "aiToolCard-call-1")
            mouseClick(findChild(panel, "aiToolDetails-call-1"))
            verify(waiting.expanded)
            mouseClick(findChild(panel, "aiToolConfirm-call-1"))
            tryVerify(() => !assistant.busy, 5000)
            const card = findChild(panel, "aiToolCard-call-1")
            verify(card === waiting, "the card was made again")
            verify(card.expanded)
            compare(card.card.state, "succeeded")
            compare(card.stateLabel, "已完成")
            // The confirmed change was one command against the card's revision.
            verify(assistant.messages.some(m => m.role === "tool" && m.content.indexOf("spatial.style.set") >= 0))
            verify(findChild(panel, "aiToolConfirm-call-1") === null
                   || !findChild(panel, "aiToolConfirm-call-1").parent.visible)
        }

        function test_rejectOnTheRealCard() {
            const panel = makePanel()
            changeAwaitingConfirmation(panel, "call-2")
            session.service.enqueueText("好的，不修改。")
            waitForRendering(panel)
            mouseClick(findChild(panel, "aiToolReject-call-2"))
            const card = findChild(panel, "aiToolCard-call-2")
            compare(card.card.state, "rejected")
            compare(card.stateLabel, "已拒绝")
            compare(card.iconName, "circle-slash")
            tryVerify(() => !assistant.busy, 5000)
            const tool = assistant.messages.find(m => m.role === "tool")
            verify(tool.content.indexOf("user_rejected") >= 0, tool.content)
        }

        function test_stopCancelsTheCard() {
            const panel = makePanel()
            changeAwaitingConfirmation(panel, "call-3")
            mouseClick(findChild(panel, "aiSend"))
            compare(assistant.runState, "stopped")
            const card = findChild(panel, "aiToolCard-call-3")
            compare(card.card.state, "cancelled")
            compare(card.stateLabel, "已停止")
            compare(card.iconName, "ai-stop")
            verify(!findChild(panel, "aiToolConfirm-call-3").parent.visible)
        }
    }
}
