import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tessary.AI
import "../../../../shared"

// The bottom block of the AI panel: pending references as chips, the pending
// image, the growing and resizable message input, and the toolbar with
// upload, mode, model and send/stop. Everything that outlives a message
// lives in the assistant; the composer shows it and forwards the user's
// actions. The panel owns the mode and the requested input height and hears
// the changes as signals.
Rectangle {
    id: composer

    required property var assistant
    required property string assistantMode
    required property string assistantModeLabel
    required property real requestedInputHeight
    required property real maximumInputHeight
    required property real panelWidth
    required property real panelHeight

    signal modeChosen(string mode)
    signal inputHeightRequested(real height)
    // A message was accepted by the assistant.
    signal sent()
    signal imageOpenRequested(string source)

    readonly property alias input: input
    readonly property alias modePopup: modePopup
    readonly property real toolbarHeight: toolbar.height
    readonly property real referencesHeight: referencesPane.visible ? referencesPane.height : 0
    readonly property real imageRowHeight: imageRow.visible ? imageRow.height : 0
    readonly property bool busy: assistant.busy
    readonly property var references: assistant.pendingReferences ? assistant.pendingReferences : []
    readonly property bool hasReferences: references.length > 0
    readonly property bool composing: input.preeditText.length > 0
    readonly property bool canSend: input.text.trim().length > 0 || assistant.hasPendingImage || hasReferences
    readonly property real automaticInputHeight: Math.min(Math.max(64, input.implicitHeight),
                                                          Math.max(64, Math.min(160, 0.3 * panelHeight)))
    readonly property real inputViewHeight: Math.min(maximumInputHeight,
        requestedInputHeight > 0 ? requestedInputHeight : automaticInputHeight)

    function sendCurrentMessage() {
        if (busy || composing || !canSend)
            return
        if (assistant.sendMessage(input.text)) {
            input.clear()
            sent()
        }
    }
    function focusComposer() {
        input.forceActiveFocus()
    }
    function pasteClipboard() {
        if (busy)
            return
        if (assistant.clipboardHasImage())
            assistant.pasteImageFromClipboard()
        else
            input.paste()
        input.forceActiveFocus()
    }
    function uploadImage() {
        if (busy)
            return
        imageDialog.open()
    }
    // Replaces the input's selection (or inserts at the cursor) with `text`.
    function insertText(text) {
        const at = input.selectionStart
        input.remove(input.selectionStart, input.selectionEnd)
        input.insert(at, text)
        input.cursorPosition = at + text.length
        input.forceActiveFocus()
    }

    objectName: "aiComposer"
    implicitHeight: content.implicitHeight + 16
    radius: 6
    color: "white"
    border.width: 1
    border.color: input.activeFocus ? "#a1a1aa" : "#e4e4e7"

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        AiReferencesPane {
            id: referencesPane
            Layout.fillWidth: true
            visible: composer.hasReferences
            assistant: composer.assistant
            references: composer.references
        }

        RowLayout {
            id: imageRow
            Layout.fillWidth: true
            visible: composer.assistant.hasPendingImage
            spacing: 10

            Rectangle {
                objectName: "aiPendingImage"
                Layout.preferredWidth: 72
                Layout.preferredHeight: 64
                radius: 6
                color: "#f4f4f5"
                border.color: "#e4e4e7"

                Image {
                    objectName: "aiPendingImagePreview"
                    anchors.fill: parent
                    anchors.margins: 4
                    readonly property string dataUrl: composer.assistant.pendingImageDataUrl
                    source: AiMarkdown.isImageDataUrl(dataUrl) ? dataUrl : ""
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: 144
                    sourceSize.height: 128
                }
                MouseArea {
                    objectName: "aiPendingImageOpen"
                    width: parent.width - removeImage.width / 2
                    height: parent.height - removeImage.height / 2
                    y: removeImage.height / 2
                    cursorShape: Qt.PointingHandCursor
                    onClicked: composer.imageOpenRequested(composer.assistant.pendingImageDataUrl)
                }
                Button {
                    id: removeImage
                    objectName: "aiRemoveImage"
                    x: parent.width - width + 3
                    y: -3
                    width: 24
                    height: 24
                    padding: 5
                    hoverEnabled: true
                    enabled: !composer.busy
                    Accessible.name: "移除图片"
                    ToolTip.visible: hovered
                    ToolTip.text: "移除图片"
                    contentItem: AppIcon {
                        name: "close"
                        stroke: "#52525b"
                    }
                    background: Rectangle {
                        radius: 12
                        color: removeImage.hovered ? "#e4e4e7" : "white"
                        border.color: "#d4d4d8"
                    }
                    onClicked: {
                        composer.assistant.clearPendingImage()
                        input.forceActiveFocus()
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: "已添加图片"
                    color: "#3f3f46"
                    font.pixelSize: 11
                }
                Label {
                    Layout.fillWidth: true
                    text: "随消息发送 · 再次粘贴可替换"
                    color: "#a1a1aa"
                    font.pixelSize: 10
                    wrapMode: Text.Wrap
                }
            }
        }

        WheelScrollView {
            id: inputScroll
            objectName: "aiInputScroll"
            Layout.fillWidth: true
            Layout.preferredHeight: composer.inputViewHeight
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            AppTextArea {
                id: input
                objectName: "aiInput"
                width: inputScroll.availableWidth
                placeholderText: "输入问题，或粘贴文字 / 图片…"
                placeholderTextColor: "#a1a1aa"
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.pixelSize: 12
                color: "#18181b"
                selectByMouse: true
                persistentSelection: true
                padding: 0
                rightPadding: 8
                readOnly: composer.busy
                background: null
                Accessible.name: "AI 消息输入框"

                // The paste shortcut belongs to the input before any window
                // shortcut (the page's own Ctrl+V pastes features).
                Keys.onShortcutOverride: event => {
                    if (event.matches(StandardKey.Paste))
                        event.accepted = true
                }
                Keys.onPressed: event => {
                    if (event.matches(StandardKey.Paste)) {
                        event.accepted = true
                        composer.pasteClipboard()
                        return
                    }
                    if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                        return
                    const modifiers = Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier
                    if ((event.modifiers & modifiers) !== 0 || composer.composing)
                        return
                    event.accepted = true
                    if (!event.isAutoRepeat)
                        composer.sendCurrentMessage()
                }
            }
        }

        RowLayout {
            id: toolbar
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            spacing: 4

            AiButton {
                objectName: "aiUploadImage"
                Layout.preferredWidth: 24
                Layout.maximumWidth: 24
                iconName: "upload"
                hint: "上传图片文件"
                enabled: !composer.busy
                onClicked: composer.uploadImage()
            }

            Button {
                id: modeSelector
                objectName: "aiModeSelector"
                Layout.preferredWidth: 80
                Layout.maximumWidth: 80
                implicitHeight: 22
                leftPadding: 6
                rightPadding: 6
                topPadding: 0
                bottomPadding: 0
                flat: true
                hoverEnabled: true
                focusPolicy: Qt.TabFocus
                enabled: !composer.busy
                Accessible.name: "AI 模式：" + composer.assistantModeLabel
                ToolTip.visible: hovered
                ToolTip.delay: 400
                ToolTip.text: composer.assistantMode === "agent" ? "智能体 · 可调用查询、定位和管理工具"
                                                                : "询问 · 查询、分析和地图定位"
                onClicked: modePopup.visible ? modePopup.close() : modePopup.open()
                Keys.onDownPressed: modePopup.open()
                contentItem: RowLayout {
                    spacing: 4
                    AppIcon {
                        Layout.preferredWidth: 12
                        Layout.preferredHeight: 12
                        name: composer.assistantMode === "agent" ? "assistant" : "message-plus"
                        stroke: "#737373"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: composer.assistantModeLabel
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: "#71717a"
                        font.pixelSize: 11
                    }
                    AppIcon {
                        Layout.preferredWidth: 10
                        Layout.preferredHeight: 10
                        name: "chevron"
                        stroke: "#71717a"
                    }
                }
                background: Rectangle {
                    radius: 6
                    color: modeSelector.pressed || modeSelector.hovered || modePopup.visible ? "#f5f5f5"
                                                                                             : "transparent"
                    border.color: modeSelector.visualFocus ? "#a3a3a3" : "#e4e4e7"
                }

                AiModePopup {
                    id: modePopup
                    assistantMode: composer.assistantMode
                    panelWidth: composer.panelWidth
                    onModeChosen: mode => composer.modeChosen(mode)
                    onClosed: modeSelector.forceActiveFocus()
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
            }

            Rectangle {
                objectName: "aiModelBadge"
                Layout.preferredWidth: Math.max(0, Math.min(modelLabel.implicitWidth + 12, 220,
                                                            content.width - 148))
                Layout.preferredHeight: 22
                radius: 6
                color: "transparent"
                border.color: "#e4e4e7"
                clip: true
                Label {
                    id: modelLabel
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: composer.assistant.model
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "#71717a"
                    font.pixelSize: 11
                }
            }

            Button {
                id: sendButton
                objectName: "aiSend"
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                Layout.maximumWidth: 28
                padding: 0
                hoverEnabled: true
                enabled: composer.busy || composer.canSend
                opacity: enabled ? 1 : 0.3
                Accessible.name: composer.busy ? "停止生成" : "发送消息"
                ToolTip.visible: hovered
                ToolTip.text: composer.busy ? "停止生成" : "发送（Enter）"
                onClicked: composer.busy ? composer.assistant.stopGenerating() : composer.sendCurrentMessage()
                contentItem: Item {
                    AppIcon {
                        objectName: "aiSendIcon"
                        anchors.centerIn: parent
                        width: composer.busy ? 14 : 16
                        height: width
                        name: composer.busy ? "ai-stop" : "ai-send"
                        stroke: "#ffffff"
                    }
                }
                background: Rectangle {
                    radius: 14
                    color: composer.busy ? "#ef4444" : sendButton.pressed ? "#404040" : "#0a0a0a"
                    border.width: sendButton.visualFocus ? 1 : 0
                    border.color: "#2563eb"
                }
            }
        }
    }

    MouseArea {
        id: resizeHandle
        objectName: "aiComposerResizeHandle"
        property real startY: 0
        property real startHeight: 0
        y: -4
        width: parent.width
        height: 8
        z: 2
        hoverEnabled: true
        cursorShape: Qt.SizeVerCursor
        ToolTip.visible: containsMouse && !pressed
        ToolTip.delay: 600
        ToolTip.text: "上下拖动调整输入框高度，双击恢复自动高度"
        onPressed: mouse => {
            startY = mapToGlobal(mouse.x, mouse.y).y
            startHeight = inputScroll.height
        }
        onPositionChanged: mouse => {
            if (!pressed)
                return
            const global = mapToGlobal(mouse.x, mouse.y).y
            composer.inputHeightRequested(Math.max(64, Math.min(composer.maximumInputHeight,
                                                                startHeight + startY - global)))
        }
        onDoubleClicked: composer.inputHeightRequested(0)
        Rectangle {
            anchors.centerIn: parent
            width: 32
            height: 3
            radius: 1.5
            color: resizeHandle.pressed || resizeHandle.containsMouse ? "#71717a" : "#d4d4d8"
        }
    }

    FileDialog {
        id: imageDialog
        objectName: "aiImageUploadDialog"
        title: "上传图片文件"
        fileMode: FileDialog.OpenFile
        nameFilters: ["图片文件 (*.png *.jpg *.jpeg *.webp *.bmp *.gif)", "所有文件 (*)"]
        onAccepted: {
            composer.assistant.loadImageFromFile(selectedFile.toString())
            input.forceActiveFocus()
        }
    }
}
