import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.AI 1.0
import Tessary.Test 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui"

// The DeepSeek dialog on a real assistant and the run's real settings and
// key file: what opening shows, the refused blank model that writes
// nothing, the trimmed save that a new assistant reads back, the masked key
// and the key page handed to the browser.
Item {
    id: root
    width: 800
    height: 600

    AiTestSession {
        id: session
    }
    Component {
        id: dialogComponent
        SpatialAiConfigDialog {}
    }
    UrlRecorder {
        id: urls
    }
    TestTools {
        id: tools
    }

    TestCase {
        id: testCase
        name: "SpatialAiConfigDialog"
        when: windowShown

        property var assistant: null
        property var dialog: null

        function initTestCase() {
            verify(session.start())
        }
        function init() {
            assistant = session.makeAssistant(testCase)
            assistant.model = "deepseek-chat"
            dialog = createTemporaryObject(dialogComponent, root, { assistant: assistant })
            verify(dialog)
            urls.clear()
        }
        function cleanup() {
            dialog.close()
            dialog.destroy()
            wait(0)
            assistant.destroy()
        }

        function child(name) {
            const item = findChild(dialog, name)
            verify(item, name)
            return item
        }
        function openDialog() {
            dialog.open()
            tryCompare(dialog, "opened", true)
        }
        // What a newly made assistant reads from the settings and key store.
        function stored() {
            // The key is kept on the key store's thread.
            tryVerify(() => tools.keyStoreIdle(), 60000)
            const fresh = session.makeAssistantWithoutKey(testCase)
            const values = { apiKey: fresh.apiKey, model: fresh.model }
            fresh.destroy()
            return values
        }

        function test_openingShowsTheStoredValuesMasked() {
            compare(dialog.title, "DeepSeek 配置")
            compare(dialog.width, 480)
            openDialog()
            const key = child("deepseekApiKeyInput")
            compare(key.text, session.apiKey)
            compare(key.echoMode, TextInput.Password)
            verify(key.activeFocus)
            compare(child("deepseekModelInput").text, "deepseek-chat")
            compare(child("deepseekApiKeyVisibility").text, "显示")
            // The key never shows in a tooltip or an accessible text.
            for (const item of [key, child("deepseekApiKeyVisibility"), child("deepseekApiKeyApply")]) {
                verify(String(item.Accessible.name).indexOf(session.apiKey) < 0)
                verify(String(item.ToolTip.text).indexOf(session.apiKey) < 0)
            }
            mouseClick(child("deepseekApiKeyVisibility"))
            compare(key.echoMode, TextInput.Normal)
            compare(child("deepseekApiKeyVisibility").text, "隐藏")
            compare(child("deepseekApiKeyVisibility").Accessible.name, "隐藏 API Key")
            // Typed and cancelled: the next opening shows the stored values,
            // masked again.
            key.text = "sk-typed-but-cancelled"
            child("deepseekModelInput").text = "other-model"
            mouseClick(child("deepseekConfigCancel"))
            tryCompare(dialog, "visible", false)
            openDialog()
            compare(key.text, session.apiKey)
            compare(key.echoMode, TextInput.Password)
            compare(child("deepseekModelInput").text, "deepseek-chat")
            // Escape closes without writing.
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(assistant.apiKey, session.apiKey)
        }

        function test_blankModelIsRefusedAndWritesNothing_data() {
            return [{ tag: "empty", model: "" }, { tag: "blanks", model: "   \t " }]
        }
        function test_blankModelIsRefusedAndWritesNothing(data) {
            const before = stored()
            openDialog()
            child("deepseekApiKeyInput").text = "sk-new-key-never-saved"
            child("deepseekModelInput").text = data.model
            mouseClick(child("deepseekConfigSave"))
            verify(dialog.visible)
            compare(child("deepseekConfigMessage").text, "模型 ID 不能为空")
            verify(child("deepseekConfigMessage").visible)
            verify(child("deepseekModelInput").activeFocus)
            compare(child("deepseekApiKeyInput").text, "sk-new-key-never-saved")
            compare(assistant.apiKey, session.apiKey)
            compare(assistant.model, "deepseek-chat")
            compare(JSON.stringify(stored()), JSON.stringify(before))
            // Enter in the model field refuses the same way.
            keyClick(Qt.Key_Return)
            verify(dialog.visible)
            // Cancel clears the message.
            mouseClick(child("deepseekConfigCancel"))
            tryCompare(dialog, "visible", false)
            compare(child("deepseekConfigMessage").text, "")
        }

        // A key with a line break inside would add a header line of its own
        // to the request: refused in Chinese, nothing written. A saved key
        // says where it went.
        function test_keyWithControlCharactersIsRefused() {
            const before = stored()
            openDialog()
            child("deepseekApiKeyInput").text = "sk-pasted\r\nX-Injected: 1"
            mouseClick(child("deepseekConfigSave"))
            verify(dialog.visible)
            verify(child("deepseekConfigMessage").text.indexOf("控制字符") >= 0, child("deepseekConfigMessage").text)
            verify(child("deepseekApiKeyInput").activeFocus)
            compare(assistant.apiKey, session.apiKey)
            compare(JSON.stringify(stored()), JSON.stringify(before))
            child("deepseekApiKeyInput").text = "sk-clean-key-0001"
            mouseClick(child("deepseekConfigSave"))
            tryCompare(dialog, "visible", false)
            compare(assistant.apiKey, "sk-clean-key-0001")
            openDialog()
            // Where the key went is said once the key store has kept it.
            tryVerify(() => child("deepseekKeyStorage").text.indexOf("已保存到") >= 0, 60000,
                      child("deepseekKeyStorage").text)
            child("deepseekApiKeyInput").text = session.apiKey
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
        }

        function test_saveTrimsTheModelAndStoresBoth() {
            openDialog()
            child("deepseekApiKeyInput").text = "sk-saved-key-7788"
            child("deepseekModelInput").text = "  deepseek-reasoner  "
            mouseClick(child("deepseekConfigSave"))
            tryCompare(dialog, "visible", false)
            compare(assistant.model, "deepseek-reasoner")
            compare(assistant.apiKey, "sk-saved-key-7788")
            compare(JSON.stringify(stored()), JSON.stringify({ apiKey: "sk-saved-key-7788",
                                                               model: "deepseek-reasoner" }))
            openDialog()
            compare(child("deepseekApiKeyInput").text, "sk-saved-key-7788")
            compare(child("deepseekApiKeyInput").echoMode, TextInput.Password)
            compare(child("deepseekModelInput").text, "deepseek-reasoner")
            // Put the session's key back for the other tests.
            child("deepseekApiKeyInput").text = session.apiKey
            child("deepseekModelInput").text = "deepseek-chat"
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
        }

        function test_keyPageOpensInTheBrowser() {
            openDialog()
            const apply = child("deepseekApiKeyApply")
            compare(apply.text, "前往 DeepSeek 申请 API Key")
            compare(apply.Accessible.name, "在浏览器中打开 DeepSeek API Key 申请页面")
            mouseClick(apply)
            compare(urls.urls.length, 1)
            verify(/^https:\/\/[^/]+\/api_keys$/.test(urls.urls[0]), urls.urls[0])
            compare(apply.ToolTip.text, urls.urls[0])
            verify(dialog.visible)
            // The request address names the loopback service of the run.
            compare(assistant.endpoint, session.service.baseUrl + "chat/completions")
        }
    }
}
