import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"
import "../templates"
import "../symbols"

// "样式设置": the symbol style and the labels of the selected features (one
// feature or several at once), written live through the panel's two editors.
// The panel remembers the revision it loaded or wrote up to, so its own
// writes never reload it (focus, caret, scroll position and an open colour
// picker stay), while a change from anywhere else reloads both editors on
// the next turn of the event loop. Between a selection change and that
// reload the target is stale: nothing is written and the pane is disabled.
// The full symbol and label dialogs are opened by the host through
// `advancedRequested` and `labelsRequested`.
SpatialPanelFrame {
    id: panel

    required property var document

    readonly property alias editor: symbolEditor
    readonly property alias labelEditor: labelEditorObject
    readonly property string selectionId: document && document.selectedFeatureCount > 0
        ? String(document.selectedId || "") : ""
    property string targetId: ""
    property bool hasTarget: false
    property real loadedRevision: -1
    property bool syncing: false
    property string writeError: ""
    property int symbolOffset: 0
    property var symbolPage: ({ items: [], total: 0, nextOffset: -1 })

    readonly property bool current: hasTarget && targetId === selectionId
    readonly property var target: symbolEditor.target || ({})

    signal advancedRequested(string id)
    signal labelsRequested(string id)

    objectName: "spatialStylePanel"
    title: "样式设置"
    iconName: "symbols"
    panelKey: "style"

    function documentRevision() {
        return document ? Number(document.revision) : -1
    }

    function focusInside() {
        const window = panel.Window.window
        for (let item = window ? window.activeFocusItem : null; item; item = item.parent) {
            if (item === panel)
                return true
        }
        return false
    }

    function syncTarget(discard) {
        if (syncing)
            return
        if (!visible && !discard)
            return
        if (!discard && targetId === selectionId && loadedRevision === documentRevision())
            return
        syncing = true
        const targetChanged = targetId !== selectionId
        parameters.closeColorPicker()
        if (focusInside())
            parameters.contentItem.forceActiveFocus()
        symbolPicker.close()
        let loaded = selectionId.length > 0 && symbolEditor.beginContext(selectionId)
        if (loaded) {
            const kind = symbolEditor.target ? symbolEditor.target.kind : ""
            loaded = kind === "feature" || kind === "selection"
        }
        if (loaded)
            loaded = labelEditorObject.beginContext(selectionId)
        hasTarget = loaded
        targetId = loaded ? selectionId : ""
        loadedRevision = documentRevision()
        if (targetChanged || discard) {
            parameters.contentItem.contentY = 0
            writeError = ""
        }
        if (hasTarget)
            refreshSymbols()
        syncing = false
    }

    function refreshSymbols() {
        if (!hasTarget || symbolEditor.mixed || !document) {
            symbolPage = { items: [], total: 0, nextOffset: -1 }
            return
        }
        symbolPage = document.querySymbols({ geometry: String(target.geometry || ""), search: symbolSearch.text },
                                           symbolOffset, 50)
    }

    function writable() {
        return !syncing && hasTarget && targetId === selectionId
    }

    function applyLive() {
        if (!writable())
            return
        writeError = ""
        if (!symbolEditor.valid || !symbolEditor.canApply)
            return
        if (symbolEditor.applyTarget()) {
            loadedRevision = documentRevision()
            labelEditorObject.beginContext(targetId)
        } else {
            writeError = symbolEditor.feedback
            refreshTimer.restart()
        }
    }

    function applyLabels(values, reset) {
        if (!writable())
            return
        writeError = ""
        const accepted = reset ? labelEditorObject.resetLive() : labelEditorObject.applyValues(values)
        if (accepted) {
            loadedRevision = documentRevision()
            symbolEditor.beginContext(targetId)
        } else {
            writeError = labelEditorObject.feedback
            refreshTimer.restart()
        }
    }

    function restoreInvalidInput() {
        if (writable() && !symbolEditor.valid)
            symbolEditor.discardInvalidValues()
    }

    function openSymbolPicker() {
        symbolOffset = 0
        symbolSearch.clear()
        refreshSymbols()
        symbolPicker.open()
    }

    function pickSymbol(id) {
        if (!writable())
            return
        if (symbolEditor.chooseSymbol(id)) {
            applyLive()
            symbolPicker.close()
        }
    }

    function turnSymbolPage(offset) {
        symbolOffset = Math.max(0, offset)
        refreshSymbols()
    }

    onVisibleChanged: refreshTimer.restart()
    onSelectionIdChanged: refreshTimer.restart()
    Component.onCompleted: refreshTimer.restart()

    SpatialSymbolEditor {
        id: symbolEditor
        document: panel.document
    }

    SpatialLabelEditor {
        id: labelEditorObject
        document: panel.document
    }

    // Bursts of change notifications end in one reload.
    Timer {
        id: refreshTimer
        interval: 0
        onTriggered: panel.syncTarget(false)
    }

    Connections {
        target: panel.document
        function onGroupsChanged() { refreshTimer.restart() }
        function onSelectedFeatureIdsChanged() { refreshTimer.restart() }
        // A project opening resets the panel at once, hidden or not.
        function onProjectOpened() { panel.syncTarget(true) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            objectName: "sideStyleEmpty"
            visible: !panel.hasTarget
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            color: "#8190a6"
            text: panel.document && panel.document.selectedFeatureCount > 0
                ? (symbolEditor.feedback || "所选对象不支持样式设置。")
                : "在地图或图层树中选择点、线或面要素，即可统一设置样式和标注。"
        }

        ColumnLayout {
            visible: panel.hasTarget
            Layout.fillWidth: true
            Layout.margins: 10
            spacing: 2

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                AppIcon {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    name: symbolEditor.mixed ? "symbols" : String(panel.target.geometry || "symbols")
                    stroke: "#808080"
                }
                Label {
                    objectName: "sideStyleTarget"
                    Layout.fillWidth: true
                    text: String(panel.target.name || "")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: "#444444"
                    elide: Text.ElideRight
                    HoverHandler { id: targetHover }
                    ToolTip.visible: targetHover.hovered && text.length > 0
                    ToolTip.text: text
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    Layout.fillWidth: true
                    text: String(panel.target.layerName || "") + " · "
                        + (symbolEditor.inherited ? "继承样式" : "独立样式")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: "#929292"
                    elide: Text.ElideRight
                }
                Button {
                    id: inheritButton
                    objectName: "sideStyleInherit"
                    implicitHeight: 24
                    leftPadding: 4
                    rightPadding: 4
                    hoverEnabled: true
                    enabled: !symbolEditor.inherited && panel.targetId === panel.selectionId
                    text: "继承图层"
                    contentItem: Text {
                        text: inheritButton.text
                        font.pixelSize: 11
                        color: inheritButton.enabled ? "#1e90ff" : "#b8b8b8"
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 2
                        color: inheritButton.hovered || inheritButton.visualFocus ? "#eef6ff" : "transparent"
                    }
                    onClicked: {
                        parameters.contentItem.forceActiveFocus()
                        symbolEditor.inheritLayer()
                        panel.applyLive()
                    }
                }
            }
        }

        SidebarStyleParameters {
            id: parameters
            visible: panel.hasTarget
            enabled: panel.targetId === panel.selectionId
            Layout.fillWidth: true
            Layout.fillHeight: true
            editor: symbolEditor
            labelEditor: labelEditorObject
            onEdited: panel.applyLive()
            onLabelsEdited: values => panel.applyLabels(values, false)
            onResetLabelsRequested: panel.applyLabels({}, true)
            onEditLabelsRequested: {
                contentItem.forceActiveFocus()
                closeColorPicker()
                panel.labelsRequested(panel.targetId)
            }
            onInvalidInputFinished: panel.restoreInvalidInput()
            onChooseSymbolRequested: panel.openSymbolPicker()
            onEditLayersRequested: {
                contentItem.forceActiveFocus()
                panel.restoreInvalidInput()
                panel.advancedRequested(panel.targetId)
            }
        }

        Label {
            objectName: "sideStyleFeedback"
            visible: panel.hasTarget && text.length > 0
            Layout.fillWidth: true
            Layout.margins: 10
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: "#ce5961"
            text: panel.writeError || symbolEditor.feedback
        }
    }

    VelDialog {
        id: symbolPicker
        objectName: "sideStyleSymbolPicker"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent ? Math.min(360, parent.width - 24) : 360
        height: parent ? Math.min(480, parent.height - 40) : 480
        padding: 12
        title: "选择符号"
        standardButtons: Dialog.Close

        contentItem: ColumnLayout {
            spacing: 8

            AppTextField {
                id: symbolSearch
                objectName: "sideStyleSymbolSearch"
                Layout.fillWidth: true
                placeholderText: "搜索符号"
                onTextEdited: panel.turnSymbolPage(0)
            }

            WheelListView {
                id: symbolList
                objectName: "sideStyleSymbolList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: panel.symbolPage.items || []
                delegate: ItemDelegate {
                    id: symbolEntry
                    required property var modelData
                    objectName: "sideStyleSymbol-" + modelData.id
                    width: ListView.view.width
                    height: 48
                    padding: 0
                    hoverEnabled: true
                    onClicked: panel.pickSymbol(modelData.id)
                    contentItem: RowLayout {
                        spacing: 8
                        SpatialSymbolPreview {
                            Layout.preferredWidth: 54
                            Layout.fillHeight: true
                            document: panel.document
                            symbolId: symbolEntry.modelData.id
                            background: "light"
                        }
                        Label {
                            Layout.fillWidth: true
                            text: String(symbolEntry.modelData.name || "")
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: "#444444"
                        }
                    }
                    background: Rectangle {
                        color: symbolEntry.hovered || symbolEntry.visualFocus ? "#eef6ff" : "white"
                    }
                }

                Label {
                    anchors.centerIn: parent
                    visible: Number(panel.symbolPage.total || 0) === 0
                    text: "没有匹配的符号"
                    color: "#8190a6"
                }
            }

            Item {
                Layout.fillWidth: true
                implicitHeight: previousButton.implicitHeight
                TemplateButton {
                    id: previousButton
                    objectName: "sideStyleSymbolPrevious"
                    anchors.left: parent.left
                    text: "上一页"
                    enabled: panel.symbolOffset > 0
                    onClicked: panel.turnSymbolPage(panel.symbolOffset - 50)
                }
                Label {
                    objectName: "sideStyleSymbolTotal"
                    anchors.centerIn: parent
                    text: "共 " + Number(panel.symbolPage.total || 0) + " 项"
                    color: "#48566a"
                }
                TemplateButton {
                    objectName: "sideStyleSymbolNext"
                    anchors.right: parent.right
                    text: "下一页"
                    enabled: Number(panel.symbolPage.nextOffset) >= 0
                    onClicked: panel.turnSymbolPage(Number(panel.symbolPage.nextOffset))
                }
            }
        }
    }
}
