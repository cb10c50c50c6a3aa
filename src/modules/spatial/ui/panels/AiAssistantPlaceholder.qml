import QtQuick

// Stands in for the assistant while a tab has none (the AI module is not
// built in): an idle assistant that accepts nothing, so the panel shows its
// empty state instead of failing on every binding.
QtObject {
    readonly property bool busy: false
    readonly property string runState: "idle"
    readonly property string error: ""
    readonly property string model: ""
    property string assistantMode: "ask"
    readonly property string conversationId: ""
    readonly property string conversationTitle: ""
    readonly property var pendingReferences: []
    readonly property bool hasPendingImage: false
    readonly property string pendingImageDataUrl: ""
    readonly property bool toolConfirmationPending: false
    readonly property var messageModel: null

    function sendMessage(text) { return false }
    function stopGenerating() {}
    function newConversation() { return false }
    function openConversation(id) { return false }
    function queryConversations(search, offset, limit) { return { ok: false } }
    function deleteConversation(id, revision) { return false }
    function messageText(index) { return "" }
    function copyMessage(index) { return false }
    function clipboardHasImage() { return false }
    function pasteImageFromClipboard() { return false }
    function loadImageFromFile(path) { return false }
    function clearPendingImage() {}
    function removeReference(id) {}
    function clearPendingReferences() {}
    function confirmTool(id) { return false }
    function rejectTool(id) {}
}
