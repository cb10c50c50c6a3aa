import QtQuick
import QtQuick.Controls
import "../../shared"

// The multi-tag entry field: chosen tags as removable chips, then a text
// field; typed names become tags on a separator, Return or Tab, never while
// an input method is composing. Candidates come from the workspace.
Rectangle {
    id: input

    required property var workspace
    property var paths: []
    property var selectedTags: []
    property string placeholderText: "选择标签或输入新标签"
    property string errorText: ""
    property var candidates: []
    property bool hasMore: false
    readonly property var titles: selectedTags.map(function (tag) { return tag.title })
    readonly property bool hasInput: selectedTags.length > 0 || query.text.trim().length > 0
    readonly property bool popupVisible: popup.visible
    readonly property int limit: 256
    property alias text: query.text

    signal edited()

    implicitWidth: 300
    implicitHeight: Math.min(144, Math.max(42, flow.implicitHeight + 16))
    opacity: enabled ? 1 : 0.5
    radius: 6
    color: "white"
    border.color: query.activeFocus || popup.visible ? "#1677ff" : "#dfe5ef"

    function folded(title) {
        return String(title).toLocaleLowerCase()
    }

    function isSelected(title) {
        const key = folded(title)
        return selectedTags.some(function (tag) { return folded(tag.title) === key })
    }

    function reset(values) {
        popup.close()
        selectedTags = values ? values : []
        query.text = ""
        errorText = ""
    }

    function setTitles(values) {
        reset(workspace.parseTags((values || []).join(","), paths))
    }

    function focusEditor() {
        query.forceActiveFocus()
    }

    function closeCandidates() {
        popup.close()
    }

    function updateCandidates() {
        const answer = workspace.tagSuggestions(query.text, titles, paths)
        candidates = answer.items ? answer.items : []
        hasMore = answer.hasMore === true
        list.currentIndex = candidates.length > 0 ? 0 : -1
        if (popup.visible)
            Qt.callLater(positionPopup)
    }

    function showCandidates() {
        if (!visible || !enabled || !Window.window)
            return
        updateCandidates()
        positionPopup()
        popup.open()
    }

    function positionPopup() {
        const overlay = Overlay.overlay
        if (!overlay)
            return
        const p = input.mapToItem(overlay, 0, 0)
        const below = overlay.height - p.y - height - 12
        const above = p.y - 12
        const wanted = Math.min(300, Math.max(54, candidates.length * 36 + 12 + (hasMore ? 28 : 0)))
        const upward = above >= Math.min(180, wanted) || above > below
        popup.width = Math.min(width, overlay.width - 16)
        popup.height = Math.min(wanted, Math.max(54, upward ? above : below))
        popup.x = Math.max(8, Math.min(p.x, overlay.width - popup.width - 8))
        popup.y = Math.max(8, Math.min(upward ? p.y - popup.height - 6 : p.y + height + 6, overlay.height - popup.height - 8))
    }

    function addTag(tag) {
        if (isSelected(tag.title))
            return true
        if (selectedTags.length >= limit) {
            errorText = "一次最多选择 256 个标签"
            return false
        }
        selectedTags = selectedTags.concat([tag])
        errorText = ""
        edited()
        return true
    }

    function choose(tag) {
        if (!addTag(tag))
            return
        query.text = ""
        query.forceActiveFocus()
        updateCandidates()
        Qt.callLater(function () {
            revealField()
            positionPopup()
        })
    }

    function removeTag(index) {
        const next = selectedTags.slice()
        next.splice(index, 1)
        selectedTags = next
        errorText = ""
        edited()
        query.forceActiveFocus()
        showCandidates()
    }

    function commitTyped() {
        if (query.text.trim().length === 0)
            return true
        const parsed = workspace.parseTags(query.text, paths)
        const seen = {}
        const incoming = parsed.filter(function (tag) {
            const key = folded(tag.title)
            if (isSelected(tag.title) || seen[key])
                return false
            seen[key] = true
            return true
        })
        if (selectedTags.length + incoming.length > limit) {
            errorText = "一次最多选择 256 个标签"
            return false
        }
        incoming.forEach(addTag)
        query.text = ""
        updateCandidates()
        return true
    }

    function revealField() {
        const bottom = query.y + query.height
        area.contentItem.contentY = Math.max(0, Math.min(bottom - area.height, area.contentItem.contentHeight - area.height))
    }

    onVisibleChanged: if (!visible) popup.close()
    onEnabledChanged: if (!enabled) popup.close()
    onWidthChanged: if (popup.visible) Qt.callLater(positionPopup)
    onHeightChanged: if (popup.visible) Qt.callLater(positionPopup)

    Connections {
        target: input.workspace
        function onPreferencesChanged() {
            if (popup.visible)
                input.updateCandidates()
        }
    }
    Connections {
        target: input.Window.window
        ignoreUnknownSignals: true
        function onWidthChanged() { popup.close() }
        function onHeightChanged() { popup.close() }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.IBeamCursor
        onClicked: {
            input.focusEditor()
            input.showCandidates()
        }
    }

    WheelScrollView {
        id: area
        anchors.fill: parent
        anchors.margins: 8
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Flow {
            id: flow
            width: area.width - 4
            spacing: 6
            onImplicitHeightChanged: Qt.callLater(input.revealField)

            Repeater {
                model: input.selectedTags
                FileTagChip {
                    id: chip
                    required property var modelData
                    required property int index
                    objectName: input.objectName + "-chip-" + modelData.title
                    tagData: modelData
                    removable: true
                    maximumWidth: flow.width
                    hint: "移除所选标签：" + modelData.title
                    onRemoveRequested: input.removeTag(chip.index)
                    onClicked: input.focusEditor()
                }
            }

            TextField {
                id: query
                objectName: input.objectName + "-query"
                width: input.selectedTags.length > 0 ? Math.min(168, flow.width) : flow.width
                height: 24
                padding: 0
                background: null
                font.pixelSize: 14
                color: "#17233b"
                placeholderText: input.selectedTags.length > 0 ? "" : input.placeholderText
                placeholderTextColor: "#8993a5"
                selectByMouse: true
                maximumLength: 4096
                Accessible.name: "标签名称"

                onTextChanged: candidateDelay.restart()
                onTextEdited: {
                    input.edited()
                    if (!inputMethodComposing && /[,;，；\s]/.test(text))
                        input.commitTyped()
                    if (!popup.visible)
                        input.showCandidates()
                }
                TapHandler { onTapped: input.showCandidates() }

                Keys.onPressed: function (event) {
                    if (query.inputMethodComposing)
                        return
                    if (event.key === Qt.Key_Escape) {
                        if (popup.visible) {
                            popup.close()
                            event.accepted = true
                        }
                    } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                        if (!popup.visible) {
                            input.showCandidates()
                        } else if (input.candidates.length > 0) {
                            const step = event.key === Qt.Key_Down ? 1 : -1
                            list.currentIndex = Math.max(0, Math.min(input.candidates.length - 1, list.currentIndex + step))
                            list.positionViewAtIndex(list.currentIndex, ListView.Contain)
                        }
                        event.accepted = true
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        if (candidateDelay.running)
                            input.updateCandidates()
                        candidateDelay.stop()
                        if (popup.visible && list.currentIndex >= 0)
                            input.choose(input.candidates[list.currentIndex].tag)
                        else
                            input.commitTyped()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Backspace && query.text.length === 0 && input.selectedTags.length > 0) {
                        input.removeTag(input.selectedTags.length - 1)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Tab) {
                        if (candidateDelay.running)
                            input.updateCandidates()
                        candidateDelay.stop()
                        if (query.text.trim().length > 0 && popup.visible && list.currentIndex >= 0)
                            input.choose(input.candidates[list.currentIndex].tag)
                        else
                            input.commitTyped()
                        popup.close()
                    }
                }
            }
        }
    }

    Timer {
        id: candidateDelay
        interval: 50
        onTriggered: if (popup.visible) input.updateCandidates()
    }

    Popup {
        id: popup
        objectName: input.objectName + "-popup"
        parent: Overlay.overlay
        z: 20
        padding: 6
        margins: 8
        focus: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            color: "white"
            radius: 8
            border.color: "#dfe5ef"
        }
        contentItem: Column {
            spacing: 4
            WheelListView {
                id: list
                objectName: input.objectName + "-options"
                width: parent.width
                height: parent.height - (more.visible ? more.height + 4 : 0)
                clip: true
                currentIndex: -1
                highlightMoveDuration: 0
                boundsBehavior: Flickable.StopAtBounds
                model: input.candidates
                ScrollBar.vertical: WheelScrollBar {}
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: input.objectName + "-candidate-" + modelData.tag.title
                    width: list.width
                    height: 36
                    radius: 4
                    color: rowHover.hovered || ListView.isCurrentItem ? "#edf5ff" : "transparent"
                    Accessible.name: modelData.tag.title + "，" + modelData.source
                    HoverHandler { id: rowHover }
                    TapHandler { onTapped: input.choose(row.modelData.tag) }
                    FileTagChip {
                        id: candidateChip
                        x: 6
                        anchors.verticalCenter: parent.verticalCenter
                        enabled: false
                        menuEnabled: false
                        tagData: row.modelData.tag
                        maximumWidth: Math.max(40, list.width - 140)
                    }
                    Text {
                        anchors.left: candidateChip.right
                        anchors.leftMargin: 10
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.source
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: "#8993a5"
                    }
                }
                Text {
                    visible: list.count === 0
                    anchors.centerIn: parent
                    width: list.width - 12
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: "#8993a5"
                    text: query.text.trim().length > 0 ? "没有匹配标签，可按回车添加" : "暂无候选标签，可直接输入名称"
                }
            }
            Text {
                id: more
                visible: input.hasMore
                anchors.horizontalCenter: parent.horizontalCenter
                text: "还有更多标签，请输入名称缩小范围"
                font.pixelSize: 12
                color: "#8993a5"
            }
        }
    }
}
