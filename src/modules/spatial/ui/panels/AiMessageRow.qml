import QtQuick
import QtQuick.Controls
import Tessary.AI
import "../../../../shared"
import "AiMessageLayout.js" as MessageLayout

// One message of the AI panel's list: the bubble (reasoning, references,
// text, plan, tool cards, thinking label, image) and below it the copy and
// insert actions. A streaming answer's Markdown is re-parsed on a timer that
// slows down as the text grows, never on every chunk. Copy and insert
// address the message by its place in the whole conversation
// (`transcriptIndex`), not by the row.
//
// A row has its final height the moment it is made: the list places a new
// row by that height, and a row that changed size afterwards would land
// elsewhere than placed, be dropped as out of sight and be made again, frame
// after frame. So the user bubble's width is measured from the font, not
// from a text item that lays out only once it is complete, and the bubble's
// height is summed from its parts rather than read from the column, which
// arranges them only at the next polish. The parts' sizes and texts follow
// the row's own fields, never `visible`: that turns false as well while the
// panel is hidden (another side panel or workspace tab in front), and every
// row then lost its text and its height, and came back made anew, its
// answer's text missing for a frame and the view's place lost.
Item {
    id: row

    required property var modelData
    required property int index
    required property var assistant
    required property real listWidth
    // The row whose copy button shows the copied state (-1: none).
    required property int copiedMessage

    signal copied(int row)
    signal insertRequested(int messageIndex)
    signal imageOpenRequested(string source)

    // The fields of the message, copied from `modelData` by readMessage().
    // The message's text is held in `var` properties (here and below): a
    // `string` property keeps a copy of its own, and every copy of a long
    // answer counts towards the script heap's next garbage collection.
    property string role: ""
    readonly property bool isUser: role === "user"
    readonly property bool isAssistant: role === "assistant"
    property var content: ""
    property bool hasContent: false
    property string reasoning: ""
    property bool streaming: false
    property bool reasoningCollapsed: false
    property string referenceSummary: ""
    property var plan: []
    property var toolCards: []
    property string imageDataUrl: ""
    // Only images carried inline load; anything else would be a fetch.
    readonly property string imageSource: AiMarkdown.isImageDataUrl(imageDataUrl) ? imageDataUrl : ""
    property int transcriptIndex: -1

    property bool reasoningExpanded: !reasoningCollapsed
    property bool reasoningTouched: false
    property var latestContent: ""
    property int latestLength: 0
    property var renderedContent: ""
    property int renderedLength: 0
    readonly property int renderInterval: Math.min(320, 80 + 40 * Math.floor(latestLength / 12000))
    readonly property bool actionsShown: hasContent && !streaming

    readonly property bool reasoningShown: reasoning.length > 0
    readonly property bool reasoningTextShown: reasoningExpanded && reasoningShown
    readonly property bool referencesShown: referenceSummary.length > 0
    readonly property bool bodyShown: renderedLength > 0
    readonly property bool planShown: plan.length > 0
    readonly property bool thinkingShown: streaming && !hasContent && reasoning.length === 0
    readonly property bool imageShown: imageDataUrl.length > 0
    // Whether the row has its final height: not streaming, and an answer's
    // pieces all made or reserved at their measured size.
    readonly property bool heightSettled: !streaming && (!isAssistant || markdownBody.settled)
    // Raised as plan lines and tool cards come and go, so that the sums
    // below see them.
    property int itemRevision: 0

    // The natural single-line width of a user message (its widest line).
    readonly property real userTextWidth: {
        if (!isUser)
            return 0
        let widest = 0
        const lines = content.split("\n")
        for (let i = 0; i < lines.length; ++i)
            widest = Math.max(widest, userFont.advanceWidth(lines[i]))
        return Math.ceil(widest) + 1
    }
    readonly property real planHeight: {
        let total = planTitle.height + itemRevision * 0
        for (let i = 0; i < planRepeater.count; ++i) {
            const item = planRepeater.itemAt(i)
            if (item)
                total += planColumn.spacing + item.height
        }
        return total
    }
    readonly property real stackHeight: {
        const parts = []
        if (reasoningShown)
            parts.push(reasoningToggle.height)
        if (reasoningTextShown)
            parts.push(reasoningText.height)
        if (referencesShown)
            parts.push(references.height)
        if (bodyShown)
            parts.push(body.height)
        if (planShown)
            parts.push(planHeight)
        for (let i = 0; i < cardRepeater.count + itemRevision * 0; ++i) {
            const card = cardRepeater.itemAt(i)
            if (card && card.height > 0)
                parts.push(card.height)
        }
        if (thinkingShown)
            parts.push(thinking.height)
        if (imageShown)
            parts.push(image.height)
        let total = Math.max(0, parts.length - 1) * column.spacing
        for (let i = 0; i < parts.length; ++i)
            total += parts[i]
        return total
    }

    // The part of the row in its list's sight, in the row's coordinates,
    // with a margin of a quarter of a view either way (all of it outside a
    // list): a piece entering sight is put in the scene by the move itself,
    // before the frame, so the margin only spares pieces that the user
    // scrolls back and forth over; each piece in the scene costs every
    // frame.
    readonly property var view: ListView.view
    readonly property real sightTop: view ? view.contentY - y - view.height / 4 : -1e9
    readonly property real sightBottom: view ? view.contentY - y + view.height * 1.25 : 1e9

    readonly property color secondaryInk: isUser ? "#dbeafe" : "#71717a"
    readonly property real contentWidth: Math.max(32, userTextWidth + 24, imageDataUrl.length > 0 ? 214 : 0)
    readonly property real bubbleWidth: isUser ? Math.min(0.85 * listWidth, contentWidth)
                                                : MessageLayout.answerBubbleWidth(listWidth)

    function text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    // Copies the fields of a new map. While an answer streams, the map
    // changes every few characters and each reading of `modelData` converts
    // the whole map, its long text included, into a new script object: so it
    // is read once here, and the long text is then only handed on, never
    // compared or measured in script (comparing two long script strings
    // hashes both). Lists are replaced only when they changed, since a new
    // list remakes the plan lines and tool cards.
    function readMessage() {
        const map = modelData || {}
        const next = text(map.content)
        const length = next.length
        role = text(map.role)
        content = next
        hasContent = length > 0
        reasoning = text(map.reasoning)
        streaming = map.streaming === true
        reasoningCollapsed = map.reasoningCollapsed === true
        referenceSummary = text(map.referenceSummary)
        imageDataUrl = text(map.imageDataUrl)
        transcriptIndex = map.messageIndex !== undefined ? Number(map.messageIndex) : -1
        const nextPlan = Array.isArray(map.plan) ? map.plan : []
        if (!sameList(plan, nextPlan))
            plan = nextPlan
        const nextCards = Array.isArray(map.toolCards) ? map.toolCards : []
        if (!sameList(toolCards, nextCards))
            toolCards = nextCards
        latestContent = next
        latestLength = length
        if (!isAssistant || !streaming) {
            renderTimer.stop()
            render()
            return
        }
        // The first text of an answer shows at once; later chunks wait for
        // the next refresh so a long answer is not re-parsed per chunk.
        if (renderedLength === 0 && length > 0) {
            renderTimer.stop()
            render()
            return
        }
        // A streaming answer only grows: a new length is a new text.
        if (!renderTimer.running && (length !== renderedLength || latestContent !== renderedContent))
            renderTimer.start()
    }
    function sameList(a, b) {
        return a.length === b.length && (a.length === 0 || JSON.stringify(a) === JSON.stringify(b))
    }
    function render() {
        renderedContent = latestContent
        renderedLength = latestLength
    }

    onModelDataChanged: readMessage()
    Component.onCompleted: readMessage()
    onReasoningCollapsedChanged: {
        if (!reasoningTouched)
            reasoningExpanded = !reasoningCollapsed
    }

    objectName: "aiMessageRow-" + index
    width: listWidth
    // A streaming answer keeps the actions' place from the start, so that
    // the row does not grow (and the list move) when its reply ends. Read
    // from the fields themselves: through `actionsShown` the height would
    // be worked out once before that follows `streaming`, and dip.
    height: bubble.height + ((hasContent && !streaming) || (isAssistant && streaming) ? 28 : 0)

    Timer {
        id: renderTimer
        objectName: "aiRenderTimer"
        interval: row.renderInterval
        onTriggered: row.render()
    }

    FontMetrics {
        id: userFont
        font.pixelSize: 12
    }

    Rectangle {
        id: bubble
        objectName: "aiMessageBubble"
        x: row.isUser ? Math.max(0, row.listWidth - width) : 0
        width: row.bubbleWidth
        height: row.stackHeight + 16
        radius: 6
        color: row.isUser ? "#171717" : "#f5f5f5"

        Column {
            id: column
            x: MessageLayout.bubblePadding
            y: 8
            width: bubble.width - 2 * MessageLayout.bubblePadding
            height: row.stackHeight
            spacing: 7

            ToolButton {
                id: reasoningToggle
                objectName: "aiReasoningToggle"
                visible: row.reasoningShown
                height: 24
                padding: 2
                flat: true
                onClicked: {
                    row.reasoningTouched = true
                    row.reasoningExpanded = !row.reasoningExpanded
                }
                contentItem: Row {
                    spacing: 4
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 13
                        height: 13
                        name: row.reasoningExpanded ? "expand-down" : "expand-right"
                        stroke: row.secondaryInk
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.streaming && !row.hasContent ? "思考中…" : "思考过程"
                        font.pixelSize: 11
                        color: row.secondaryInk
                    }
                }
            }

            Row {
                visible: row.reasoningTextShown
                height: reasoningText.height
                spacing: 8
                Rectangle {
                    width: 2
                    height: reasoningText.height
                    radius: 1
                    color: row.isUser ? "#93c5fd" : "#d4d4d8"
                }
                Text {
                    id: reasoningText
                    objectName: "aiReasoningText"
                    width: column.width - 10
                    text: row.reasoning
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 15
                    color: row.secondaryInk
                }
            }

            Text {
                id: references
                objectName: "aiMessageReferences-" + row.index
                visible: row.referencesShown
                width: column.width
                text: row.referenceSummary
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.pixelSize: 11
                color: row.secondaryInk
            }

            WheelScrollArea {
                id: body
                objectName: "aiMessageBody-" + row.index
                readonly property var bodyText: row.isAssistant ? markdownBody : plainBody
                readonly property bool wide: bodyText.contentWidth > width + 0.5
                visible: row.bodyShown
                width: column.width
                height: row.bodyShown ? bodyText.height + (wide ? 10 : 0) : 0
                clip: true
                contentWidth: Math.max(width, bodyText.contentWidth)
                contentHeight: bodyText.height
                horizontalScrollBar.objectName: "aiMessageHorizontalScroll-" + row.index
                horizontalScrollBar.height: 8
                horizontalScrollBar.policy: wide ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

                // Plain text (the user's words): a light text item.
                Text {
                    id: plainBody
                    objectName: row.isAssistant ? "" : "aiMessageText-" + row.index
                    visible: !row.isAssistant
                    width: body.width
                    height: Math.ceil(Math.max(implicitHeight, contentHeight))
                    text: row.isAssistant ? "" : row.renderedContent
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: row.isUser ? "#fafafa" : "#0a0a0a"
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 19
                }
                // The assistant's Markdown, shown piece by piece so that a
                // streaming answer lays out only its growing end.
                AiMarkdownBody {
                    id: markdownBody
                    objectName: row.isAssistant ? "aiMessageText-" + row.index : ""
                    visible: row.isAssistant
                    width: body.width
                    markdown: row.isAssistant ? row.renderedContent : ""
                    awaitingText: row.isAssistant && row.streaming && !row.bodyShown
                    complete: !row.streaming
                    sightTop: row.sightTop - bubble.y - column.y - body.y
                    sightBottom: row.sightBottom - bubble.y - column.y - body.y
                }
            }

            Column {
                id: planColumn
                objectName: "aiTaskPlan"
                visible: row.planShown
                width: column.width
                height: row.planHeight
                spacing: 6
                Label {
                    id: planTitle
                    text: "任务计划"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: "#3f3f46"
                }
                Repeater {
                    id: planRepeater
                    model: row.plan
                    onItemAdded: ++row.itemRevision
                    onItemRemoved: ++row.itemRevision
                    Label {
                        required property var modelData
                        required property int index
                        readonly property string status: modelData && modelData.status ? String(modelData.status) : ""
                        width: column.width
                        text: (status === "completed" ? "✓ " : status === "in_progress" ? "● " : "○ ")
                              + (index + 1) + ". " + (modelData && modelData.title ? String(modelData.title) : "")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 11
                        color: status === "in_progress" ? "#4f46e5" : "#52525b"
                    }
                }
            }

            // By count: a call that moves on (waiting, confirmed, done)
            // hands its card a new map, and the card takes it in place
            // instead of being made again with its buttons and text areas.
            Repeater {
                id: cardRepeater
                model: row.toolCards.length
                onItemAdded: ++row.itemRevision
                onItemRemoved: ++row.itemRevision
                AiToolCard {
                    required property int index
                    card: row.toolCards[index] || ({})
                    assistant: row.assistant
                    width: column.width
                }
            }

            Label {
                id: thinking
                objectName: "aiThinking"
                visible: row.thinkingShown
                text: "正在思考…"
                font.pixelSize: 11
                color: "#71717a"
            }

            Rectangle {
                id: image
                objectName: "aiMessageImage-" + row.index
                visible: row.imageShown
                width: Math.min(column.width, 190)
                height: row.imageShown ? 130 : 0
                radius: 6
                color: "white"
                clip: true
                Image {
                    anchors.fill: parent
                    anchors.margins: 2
                    source: row.imageSource
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                }
                MouseArea {
                    objectName: "aiMessageImageOpen-" + row.index
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.imageOpenRequested(row.imageSource)
                }
            }
        }
    }

    Row {
        objectName: "aiMessageActions-" + row.index
        visible: row.actionsShown
        y: bubble.height + 4
        x: row.isUser ? Math.max(0, bubble.x + bubble.width - width) : bubble.x
        height: 24
        spacing: 4

        AiButton {
            readonly property bool showsCopied: row.copiedMessage === row.index
            objectName: "aiCopyMessage-" + row.index
            iconName: showsCopied ? "check" : "copy"
            iconColor: showsCopied ? "#16a34a" : "#737373"
            hint: showsCopied ? "已复制" : "复制消息"
            onClicked: {
                if (row.assistant.copyMessage(row.transcriptIndex))
                    row.copied(row.index)
            }
        }
        AiButton {
            objectName: "aiInsertMessage-" + row.index
            iconName: "paste"
            hint: "粘贴到输入框"
            enabled: row.assistant !== null && !row.assistant.busy
            onClicked: row.insertRequested(row.transcriptIndex)
        }
    }
}
