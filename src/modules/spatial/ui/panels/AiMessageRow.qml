import QtQuick
import QtQuick.Controls
import Tessary.AI
import "../../../../shared"

// One message of the AI panel's list: the bubble (reasoning, references,
// text, plan, tool cards, thinking label, image) and below it the copy and
// insert actions. A streaming answer's Markdown is re-parsed on a timer that
// slows down as the text grows, never on every chunk. Copy and insert
// address the message by its place in the whole conversation
// (`transcriptIndex`), not by the row.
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

    readonly property string role: text(modelData ? modelData.role : "")
    readonly property bool isUser: role === "user"
    readonly property bool isAssistant: role === "assistant"
    readonly property string content: text(modelData ? modelData.content : "")
    readonly property string reasoning: text(modelData ? modelData.reasoning : "")
    readonly property bool streaming: modelData ? modelData.streaming === true : false
    readonly property bool reasoningCollapsed: modelData ? modelData.reasoningCollapsed === true : false
    readonly property string referenceSummary: text(modelData ? modelData.referenceSummary : "")
    readonly property var plan: modelData && Array.isArray(modelData.plan) ? modelData.plan : []
    readonly property var toolCards: modelData && Array.isArray(modelData.toolCards) ? modelData.toolCards : []
    readonly property string imageDataUrl: text(modelData ? modelData.imageDataUrl : "")
    // Only images carried inline load; anything else would be a fetch.
    readonly property string imageSource: AiMarkdown.isImageDataUrl(imageDataUrl) ? imageDataUrl : ""
    readonly property int transcriptIndex: modelData && modelData.messageIndex !== undefined
                                           ? Number(modelData.messageIndex) : -1

    property bool reasoningExpanded: !reasoningCollapsed
    property bool reasoningTouched: false
    property string latestContent: ""
    property string renderedContent: ""
    readonly property int renderInterval: Math.min(320, 80 + 40 * Math.floor(latestContent.length / 12000))
    readonly property bool actionsShown: content.length > 0 && !streaming

    readonly property color secondaryInk: isUser ? "#dbeafe" : "#71717a"
    readonly property real contentWidth: Math.max(32, measure.implicitWidth + 24, imageDataUrl.length > 0 ? 214 : 0)
    readonly property real bubbleWidth: isUser ? Math.min(0.85 * listWidth, contentWidth) : 0.95 * listWidth

    function text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    // Reads the map itself: the derived properties may not have caught up
    // with a new map when this runs.
    function syncRenderedContent() {
        const map = modelData || {}
        const content = text(map.content)
        latestContent = content
        if (text(map.role) !== "assistant" || map.streaming !== true) {
            renderTimer.stop()
            renderedContent = content
            return
        }
        // The first text of an answer shows at once; later chunks wait for
        // the next refresh so a long answer is not re-parsed per chunk.
        if (renderedContent.length === 0 && content.length > 0) {
            renderTimer.stop()
            renderedContent = content
            return
        }
        if (content !== renderedContent && !renderTimer.running)
            renderTimer.start()
    }

    onModelDataChanged: syncRenderedContent()
    Component.onCompleted: syncRenderedContent()
    onReasoningCollapsedChanged: {
        if (!reasoningTouched)
            reasoningExpanded = !reasoningCollapsed
    }

    objectName: "aiMessageRow-" + index
    width: listWidth
    height: bubble.height + (actionsShown ? 28 : 0)

    Timer {
        id: renderTimer
        objectName: "aiRenderTimer"
        interval: row.renderInterval
        onTriggered: {
            if (row.renderedContent !== row.latestContent)
                row.renderedContent = row.latestContent
        }
    }

    // The natural single-line width of a user message, in plain text.
    Text {
        id: measure
        visible: false
        text: row.isUser ? row.content : ""
        textFormat: Text.PlainText
        font.pixelSize: 12
    }

    Rectangle {
        id: bubble
        objectName: "aiMessageBubble"
        x: row.isUser ? Math.max(0, row.listWidth - width) : 0
        width: row.bubbleWidth
        height: column.height + 16
        radius: 6
        color: row.isUser ? "#171717" : "#f5f5f5"

        Column {
            id: column
            x: 12
            y: 8
            width: bubble.width - 24
            spacing: 7

            ToolButton {
                id: reasoningToggle
                objectName: "aiReasoningToggle"
                visible: row.reasoning.length > 0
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
                        text: row.streaming && row.content.length === 0 ? "思考中…" : "思考过程"
                        font.pixelSize: 11
                        color: row.secondaryInk
                    }
                }
            }

            Row {
                visible: row.reasoningExpanded && row.reasoning.length > 0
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
                objectName: "aiMessageReferences-" + row.index
                visible: row.referenceSummary.length > 0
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
                visible: row.renderedContent.length > 0
                width: column.width
                height: visible ? bodyText.height + (wide ? 10 : 0) : 0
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
                    text: visible ? row.renderedContent : ""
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
                    markdown: visible ? row.renderedContent : ""
                }
            }

            Column {
                objectName: "aiTaskPlan"
                visible: row.plan.length > 0
                width: column.width
                spacing: 6
                Label {
                    text: "任务计划"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: "#3f3f46"
                }
                Repeater {
                    model: row.plan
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

            Repeater {
                model: row.toolCards
                AiToolCard {
                    required property var modelData
                    card: modelData
                    assistant: row.assistant
                    width: column.width
                }
            }

            Label {
                objectName: "aiThinking"
                visible: row.streaming && row.content.length === 0 && row.reasoning.length === 0
                text: "正在思考…"
                font.pixelSize: 11
                color: "#71717a"
            }

            Rectangle {
                objectName: "aiMessageImage-" + row.index
                visible: row.imageDataUrl.length > 0
                width: Math.min(column.width, 190)
                height: visible ? 130 : 0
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
