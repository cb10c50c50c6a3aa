import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../shared"

// The DeepSeek key and model with which the session's assistant calls the
// chat service. Nothing is written before 保存; a blank model refuses the
// save and keeps the dialog open. The key is masked whenever the dialog
// opens, and never appears in a tooltip or accessible text. A key with a
// control character inside is refused; where a saved key went is said.
VelDialog {
    id: dialog

    required property var assistant
    property bool apiKeyVisible: false
    property string validationMessage: ""
    // The provider's API-key page (only its scheme and path are fixed).
    readonly property string apiKeyPage: "https://platform.deepseek.com/api_keys"

    objectName: "deepseekConfigDialog"
    title: "DeepSeek 配置"
    width: parent ? Math.min(480, parent.width - 24) : 480

    function save() {
        const keyProblem = assistant.apiKeyProblem(keyInput.text)
        if (keyProblem.length > 0) {
            validationMessage = keyProblem
            keyInput.forceActiveFocus()
            return
        }
        const model = modelInput.text.trim()
        if (model.length === 0) {
            validationMessage = "模型 ID 不能为空"
            modelInput.forceActiveFocus()
            return
        }
        assistant.apiKey = keyInput.text
        assistant.model = model
        accept()
    }

    onAboutToShow: {
        apiKeyVisible = false
        keyInput.text = assistant.apiKey
        modelInput.text = assistant.model
        validationMessage = ""
    }
    onOpened: keyInput.forceActiveFocus()
    onRejected: validationMessage = ""
    onClosed: apiKeyVisible = false

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        Label {
            objectName: "deepseekKeyStorage"
            Layout.fillWidth: true
            text: dialog.assistant.apiKeyNotice.length > 0 ? dialog.assistant.apiKeyNotice + "，不会写入工程文件。"
                : "API Key 保存在系统凭据存储中（不可用或需解锁时为仅当前用户可读的本机文件），不会写入工程文件。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#667085"
        }
        Label {
            text: "API Key"
            color: "#475467"
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            VelTextField {
                id: keyInput
                objectName: "deepseekApiKeyInput"
                Layout.fillWidth: true
                placeholderText: "sk-…"
                echoMode: dialog.apiKeyVisible ? TextInput.Normal : TextInput.Password
                selectByMouse: true
                Accessible.name: "API Key"
                onAccepted: dialog.save()
            }
            VelButton {
                objectName: "deepseekApiKeyVisibility"
                Layout.preferredWidth: 60
                text: dialog.apiKeyVisible ? "隐藏" : "显示"
                Accessible.name: text + " API Key"
                onClicked: dialog.apiKeyVisible = !dialog.apiKeyVisible
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Label {
                Layout.fillWidth: true
                text: "还没有 API Key？登录或注册 DeepSeek 开放平台，创建 API Key 后复制到上方输入框。"
                wrapMode: Text.Wrap
                color: "#667085"
            }
            VelButton {
                objectName: "deepseekApiKeyApply"
                subtle: true
                iconName: "external"
                text: "前往 DeepSeek 申请 API Key"
                Accessible.name: "在浏览器中打开 DeepSeek API Key 申请页面"
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: dialog.apiKeyPage
                onClicked: Qt.openUrlExternally(dialog.apiKeyPage)
            }
        }
        Label {
            text: "模型 ID"
            color: "#475467"
        }
        VelTextField {
            id: modelInput
            objectName: "deepseekModelInput"
            Layout.fillWidth: true
            placeholderText: "deepseek-flash"
            maximumLength: 128
            selectByMouse: true
            Accessible.name: "模型 ID"
            onAccepted: dialog.save()
        }
        Label {
            Layout.fillWidth: true
            text: "请求地址：" + dialog.assistant.endpoint
            textFormat: Text.PlainText
            color: "#8a96a8"
            font.pixelSize: 11
            elide: Text.ElideMiddle
        }
        Label {
            objectName: "deepseekConfigMessage"
            Layout.fillWidth: true
            visible: dialog.validationMessage.length > 0
            text: dialog.validationMessage
            wrapMode: Text.Wrap
            color: "#c64242"
        }
    }

    footer: VelDialogButtonBox {
        VelButton {
            objectName: "deepseekConfigCancel"
            text: "取消"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        VelButton {
            objectName: "deepseekConfigSave"
            text: "保存"
            primary: true
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.save()
        }
    }
}
