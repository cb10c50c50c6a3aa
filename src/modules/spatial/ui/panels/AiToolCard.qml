import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"
import "../../../../shared/ErrorTexts.js" as ErrorTexts

// One tool call of an assistant message: its state, title, arguments and
// result, and while the call waits for the user the confirm and reject
// buttons. The assistant owns the card map and replaces it as the call
// proceeds; the card keeps only whether its details are open.
Rectangle {
    id: toolCard

    required property var card
    required property var assistant
    property bool expanded: false

    readonly property string state_: toolCard.card && toolCard.card.state ? String(toolCard.card.state) : ""
    readonly property bool awaiting: state_ === "awaiting_confirmation"
    readonly property bool running: state_ === "running"
    readonly property bool failed: state_ === "failed"
    readonly property var stateLabels: ({
        pending: "等待处理", running: "执行中", awaiting_confirmation: "待你确认", succeeded: "已完成",
        failed: "失败", rejected: "已拒绝", cancelled: "已停止", interrupted: "已中断"
    })
    readonly property string stateLabel: stateLabels[state_] !== undefined ? stateLabels[state_] : "等待处理"
    readonly property string tone: failed ? "danger"
        : (awaiting || state_ === "interrupted") ? "warning"
        : running ? "active"
        : state_ === "succeeded" ? "success" : "muted"
    readonly property var toneColors: ({
        success: ["#047857", "#a7ddcd", "#e7f5ef"],
        active: ["#1d4ed8", "#b4cef9", "#ebf1fc"],
        warning: ["#b45309", "#efd29f", "#fcf3e5"],
        danger: ["#b91c1c", "#efb6b6", "#fcecec"],
        muted: ["#71717a", "#e4e4e7", "#fafafa"]
    })
    readonly property color toneColor: toneColors[tone][0]
    readonly property color toneBorder: toneColors[tone][1]
    readonly property color toneBackground: toneColors[tone][2]
    readonly property string iconName: running ? "loader"
        : (tone === "danger" || state_ === "rejected") ? "circle-slash"
        : tone === "warning" ? "alert-triangle"
        : state_ === "succeeded" ? "shield-check"
        : state_ === "cancelled" ? "ai-stop" : "history"

    readonly property string cardId: field("id")
    readonly property string titleText: field("title").length > 0 ? field("title") : field("name")
    readonly property string summaryText: field("summary")
    readonly property string resultSummary: field("resultSummary")
    readonly property string resultText: field("resultText")
    // A failure the assistant had no Chinese text for arrives as its bare
    // code: the user reads the code's sentence, with the code after it.
    readonly property string failureText: /[^\x00-\x7f]/.test(resultSummary) ? resultSummary
        : ErrorTexts.describe(resultSummary)
    readonly property bool destructive: flag("destructive")
    readonly property bool readOnlyCall: flag("readOnly")
    readonly property bool viewOnlyCall: flag("viewOnly")
    readonly property bool decisionOpen: assistant !== null && assistant.busy && assistant.toolConfirmationPending
    readonly property color summaryColor: destructive ? "#9a3412" : "#52525b"

    function field(key) {
        const value = toolCard.card ? toolCard.card[key] : undefined
        return value === undefined || value === null ? "" : String(value)
    }
    function flag(key) {
        return toolCard.card ? toolCard.card[key] === true : false
    }
    function executionText() {
        if (field("execution") === "control_events")
            return toolCard.card.animate === false ? "操作界面，不播放模拟动画" : "确认后模拟点击界面"
        return "确认后一次性应用"
    }

    objectName: "aiToolCard-" + cardId
    implicitHeight: column.implicitHeight
    radius: 4
    color: toneBackground
    border.width: 1
    border.color: toneBorder

    Behavior on color { ColorAnimation { duration: 200 } }
    Behavior on border.color { ColorAnimation { duration: 200 } }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        Button {
            id: header
            objectName: "aiToolDetails-" + toolCard.cardId
            Layout.fillWidth: true
            implicitHeight: Math.max(28, implicitContentHeight + topPadding + bottomPadding)
            leftPadding: 8
            rightPadding: 8
            topPadding: 6
            bottomPadding: 6
            flat: true
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Accessible.name: toolCard.stateLabel + "：" + toolCard.titleText
            Accessible.description: toolCard.expanded ? "收起参数与结果" : "展开参数与结果"
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: toolCard.titleText + "\n" + toolCard.field("name")
            onClicked: toolCard.expanded = !toolCard.expanded

            background: Rectangle {
                radius: 4
                color: header.pressed ? Qt.rgba(0, 0, 0, 0.06) : header.hovered ? Qt.rgba(0, 0, 0, 0.025)
                                                                              : "transparent"
                border.width: header.visualFocus ? 1 : 0
                border.color: toolCard.toneColor
            }
            contentItem: RowLayout {
                spacing: 4
                AppIcon {
                    id: stateIcon
                    objectName: "aiToolStateIcon"
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                    name: toolCard.iconName
                    stroke: toolCard.toneColor
                    RotationAnimation on rotation {
                        id: spin
                        running: toolCard.running && toolCard.visible
                        from: 0
                        to: 360
                        duration: 1000
                        loops: Animation.Infinite
                        onRunningChanged: {
                            if (!running)
                                stateIcon.rotation = 0
                        }
                    }
                }
                Label {
                    text: toolCard.stateLabel + "："
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: toolCard.toneColor
                }
                Label {
                    Layout.fillWidth: true
                    text: toolCard.titleText
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: "#71717a"
                    elide: Text.ElideRight
                }
                AppIcon {
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                    name: "expand-right"
                    stroke: toolCard.toneColor
                    rotation: toolCard.expanded ? 90 : 0
                    Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                }
            }
        }

        Label {
            objectName: "aiToolExecution-" + toolCard.cardId
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 6
            visible: (toolCard.awaiting || toolCard.running) && toolCard.field("execution").length > 0 && !toolCard.readOnlyCall
            text: toolCard.executionText()
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: "#52525b"
            wrapMode: Text.Wrap
        }

        Label {
            objectName: "aiToolSummary"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
            visible: toolCard.awaiting && toolCard.summaryText.length > 0
            text: toolCard.summaryText
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: toolCard.summaryColor
            wrapMode: Text.Wrap
        }

        Label {
            objectName: "aiToolFailure"
            Layout.fillWidth: true
            Layout.margins: 8
            visible: (toolCard.failed || toolCard.state_ === "interrupted") && toolCard.resultSummary.length > 0
            text: toolCard.failureText
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: toolCard.toneColor
            wrapMode: Text.Wrap
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            visible: toolCard.expanded
            color: toolCard.toneBorder
            opacity: 0.6
        }

        // Made when first opened: most cards are never expanded, and the
        // scrolling text areas of the arguments and result were most of what
        // showing a card cost.
        Loader {
            Layout.fillWidth: true
            Layout.margins: 8
            active: toolCard.expanded
            visible: active
            sourceComponent: Component {
                ColumnLayout {
                    spacing: 6

                    Label {
                        Layout.fillWidth: true
                        text: toolCard.field("name").length > 0 ? toolCard.field("name") : toolCard.field("title")
                        textFormat: Text.PlainText
                        font.family: "Consolas"
                        font.pixelSize: 10
                        color: "#52525b"
                        wrapMode: Text.WrapAnywhere
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: toolCard.readOnlyCall || toolCard.viewOnlyCall
                        text: toolCard.viewOnlyCall ? "地图定位" : "只读查询"
                        font.pixelSize: 10
                        color: "#71717a"
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: !toolCard.awaiting && toolCard.summaryText.length > 0
                        text: toolCard.summaryText
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: toolCard.summaryColor
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "aiToolResultSummary"
                        Layout.fillWidth: true
                        visible: !toolCard.failed && toolCard.state_ !== "interrupted" && toolCard.resultSummary.length > 0
                        text: toolCard.resultSummary
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: toolCard.toneColor
                        wrapMode: Text.Wrap
                    }
                    WheelScrollView {
                        id: detailScroll
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(192, detailColumn.implicitHeight)
                        clip: true
                        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                        contentWidth: availableWidth

                        Column {
                            id: detailColumn
                            width: detailScroll.availableWidth
                            spacing: 6
                            Label {
                                text: "参数"
                                font.pixelSize: 10
                                color: "#71717a"
                            }
                            DetailText {
                                objectName: "aiToolArguments-" + toolCard.cardId
                                text: toolCard.field("argumentsText").length > 0 ? toolCard.field("argumentsText") : "{}"
                            }
                            Label {
                                visible: toolCard.resultText.length > 0
                                text: "结果"
                                font.pixelSize: 10
                                color: "#71717a"
                            }
                            DetailText {
                                objectName: "aiToolResult-" + toolCard.cardId
                                visible: toolCard.resultText.length > 0
                                text: toolCard.resultText
                                color: toolCard.failed ? "#b91c1c" : "#52525b"
                            }
                        }
                    }
                }
            }
        }

        Flow {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
            visible: toolCard.awaiting
            spacing: 6

            DecisionButton {
                objectName: "aiToolConfirm-" + toolCard.cardId
                text: "确认执行"
                normal: toolCard.destructive ? "#b91c1c" : "#171717"
                hover: toolCard.destructive ? "#dc2626" : "#262626"
                press: toolCard.destructive ? "#991b1b" : "#404040"
                ink: "#ffffff"
                line: "transparent"
                focusColor: toolCard.toneColor
                enabled: toolCard.decisionOpen
                onClicked: toolCard.assistant.confirmTool(toolCard.field("confirmationId"))
            }
            DecisionButton {
                objectName: "aiToolReject-" + toolCard.cardId
                text: "拒绝"
                normal: "#ffffff"
                hover: "#f4f4f5"
                press: "#e4e4e7"
                ink: "#52525b"
                line: "#d4d4d8"
                focusColor: toolCard.toneColor
                enabled: toolCard.decisionOpen
                onClicked: toolCard.assistant.rejectTool(toolCard.field("confirmationId"))
            }
        }
    }

    component DetailText: TextArea {
        width: parent ? parent.width : 0
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAnywhere
        font.family: "Consolas"
        font.pixelSize: 11
        color: "#52525b"
        leftPadding: 6
        rightPadding: 6
        topPadding: 5
        bottomPadding: 5
        background: Rectangle {
            radius: 3
            color: "#80ffffff"
        }
    }

    component DecisionButton: Button {
        id: decision
        property color normal
        property color hover
        property color press
        property color ink
        property color line
        property color focusColor
        implicitHeight: 28
        implicitWidth: textItem.implicitWidth + 20
        padding: 0
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        font.pixelSize: 11
        contentItem: Text {
            id: textItem
            text: decision.text
            font: decision.font
            color: decision.ink
            opacity: decision.enabled ? 1 : 0.45
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            opacity: decision.enabled ? 1 : 0.45
            color: decision.pressed ? decision.press : decision.hovered ? decision.hover : decision.normal
            border.width: decision.visualFocus ? 2 : 1
            border.color: decision.visualFocus ? decision.focusColor : decision.line
        }
    }
}
