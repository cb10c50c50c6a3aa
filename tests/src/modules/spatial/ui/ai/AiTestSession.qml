import QtQuick
import Tessary.AI 1.0
import Tessary.Test 1.0

// The chat service, the tool host and the assistants of one test file: the
// service is started before the first assistant exists, so each assistant
// made here talks to it.
Item {
    id: session

    readonly property alias service: service
    readonly property alias host: host
    readonly property string apiKey: "sk-panel-test-0042"

    ChatServiceMock {
        id: service
    }
    FakeToolHost {
        id: host
    }
    Component {
        id: assistantComponent
        AiAssistant {}
    }

    function start() {
        return service.start()
    }

    // A new assistant as stored settings make it, without a tool host.
    function makeAssistantWithoutKey(owner) {
        return assistantComponent.createObject(owner)
    }

    // A new assistant with the key set and the tool host attached.
    function makeAssistant(owner) {
        const assistant = assistantComponent.createObject(owner, { toolHost: host })
        assistant.apiKey = apiKey
        return assistant
    }
}
