import QtQuick
import QtQuick.Controls
import Tessary.Spatial 1.0
import "../../../../shared"
import "../../../../shared/ErrorTexts.js" as ErrorTexts
import "../templates"

// "快速绘制": the project's quick drawing templates by category, a search, the
// templates used last and paging by 60. A click makes the template's layer
// current and its tool active, so drawing starts on the map; when no layer
// fits, the panel first asks to create one named after the template.
SpatialPanelFrame {
    id: panel

    required property var document
    // Most recent first, at most 6; kept while the panel lives.
    property var recentIds: []
    property string selectedTemplateId: ""
    property string pendingTemplateId: ""
    // Why the last template could not start drawing; empty after a start.
    property string errorText: ""
    property int pageIndex: 0

    readonly property int pageSize: 60
    readonly property string query: searchField.text.trim().toLowerCase()
    // The current page of the catalogue, read again whenever the document,
    // the search or the page changes. The cards read it from native models;
    // these are read only when asked for.
    readonly property alias matchingTemplates: cards.items
    readonly property alias categories: cards.categories
    readonly property alias total: cards.total
    // The templates of `recentIds` that still exist.
    readonly property alias recentTemplates: cards.recentEntries
    // A hidden panel reads again when it is shown.
    property bool stale: false
    readonly property int columns: width >= 520 ? 3 : width >= 270 ? 2 : 1
    // The active layer's geometry and which drawing tools it accepts, read
    // once per layer instead of once per card; null without an active layer.
    readonly property var activeLayerTools: {
        const layer = document ? document.activeLayerSummary : null
        if (!layer)
            return null
        const geometry = String(layer.geometryType || "")
        const tools = {}
        for (const tool of ["point", "text", "line", "curve", "polygon"])
            tools[tool] = document.allowed(geometry, tool)
        return { geometry: geometry, tools: tools }
    }

    function toolAllowed(tool) {
        const layer = activeLayerTools
        if (!layer)
            return true
        return tool in layer.tools ? layer.tools[tool] : document.allowed(layer.geometry, tool)
    }

    signal managerRequested()

    objectName: "spatialQuickDrawPanel"
    title: "快速绘制"
    iconName: "draw-template"
    panelKey: "quickDraw"

    headerActions: [
        IconButton {
            objectName: "quickDrawManager"
            implicitWidth: 26
            implicitHeight: 26
            padding: 5
            iconName: "draw-template"
            hint: "管理绘制模板"
            onClicked: panel.managerRequested()
        }
    ]

    function categoryEntries(category) {
        return matchingTemplates.filter(entry => entry.categoryId === category)
    }

    function templateGeometry(tool) {
        return tool === "curve" ? "line" : tool === "text" ? "point" : tool
    }

    function symbolPreview(entry) {
        if (!entry || !entry.symbolId)
            return {}
        const symbol = document.symbolDetails(entry.symbolId)
        if (!symbol || !symbol.id)
            return {}
        return Object.assign({}, symbol, { geometry: templateGeometry(entry.tool) })
    }

    function layerKindWord(tool) {
        const words = { "point": "点", "text": "点", "line": "线", "curve": "线", "polygon": "面" }
        return words[tool] || ""
    }

    function toolWord(tool) {
        const words = { "point": "点", "text": "文本", "line": "线", "curve": "自由线", "polygon": "面" }
        return words[tool] || ""
    }

    function quickLayerMessage(templateId) {
        const entry = templateId ? document.quickTemplateDetails(templateId) : null
        const name = entry && entry.id ? String(entry.name || "") : ""
        const tool = entry && entry.id ? entry.tool : ""
        return "当前工程中没有与“" + name + "”模板对应的" + layerKindWord(tool)
            + "图层。是否按模板配置创建图层后开始绘制？"
    }

    // Why a template could not start drawing, in words: the code is kept
    // after a sentence the table knows.
    function refusalText(error, layerName) {
        if (error === "source_operation_not_supported" && layerName)
            return "无法开始绘制：图层“" + layerName + "”的数据来自导入的文件，不能使用快速绘制模板。"
        return "无法开始绘制：" + ErrorTexts.describeOr(error, "")
    }

    function useTemplate(entry) {
        const target = document.quickTemplateTarget(entry.id)
        if (!target || target.ok !== true) {
            errorText = refusalText(String(target && target.error || ""), "")
            return
        }
        selectedTemplateId = entry.id
        recentIds = [entry.id].concat(recentIds.filter(id => id !== entry.id)).slice(0, 6)
        if (target.create === true) {
            pendingTemplateId = entry.id
            confirmDialog.open()
            return
        }
        startTemplate(entry.id, false)
    }

    // Starts drawing with a template (creating its layer when asked); a
    // refusal is said under the search field.
    function startTemplate(id, createLayer) {
        // The template draws into its own layer (or a new one in the active
        // layer's group), which the command makes current; the layer active
        // before, an image or imported data among them, has no say in it.
        const target = document.quickTemplateTarget(id)
        const active = document.activeLayerSummary
        if (active && target && target.ok === true) {
            const group = document.findNode(active.id)
            const goal = target.create === true ? (group && group.group ? group.group.id : "") : target.layerId
            if (goal && goal !== active.id)
                document.executeCommand("spatial.node.select", { id: goal }, -1)
        }
        const answer = document.executeCommand("spatial.template.use", { id: id, createLayer: createLayer }, -1)
        errorText = answer.ok === true ? ""
            : refusalText(String(answer.error || ""), target && target.create !== true ? target.layerName : "")
        if (answer.ok !== true)
            selectedTemplateId = ""
    }

    // The cards keep what did not change: a command that leaves the
    // templates alone, or a keystroke that keeps the page, tells no card.
    function refreshCatalog() {
        if (!visible) {
            stale = true
            return
        }
        const count = cards.read(document, query, pageIndex * pageSize, pageSize)
        // Templates removed meanwhile can leave the page past the end: the
        // last page that exists is read instead.
        if (pageIndex > 0 && pageIndex * pageSize >= count) {
            pageIndex = Math.max(0, Math.ceil(count / pageSize) - 1)
            return
        }
        refreshRecent()
    }

    function refreshRecent() {
        cards.readRecent(document, recentIds)
    }

    onQueryChanged: {
        if (pageIndex !== 0)
            pageIndex = 0
        else
            refreshCatalog()
    }
    onPageIndexChanged: refreshCatalog()
    onDocumentChanged: refreshCatalog()
    onRecentIdsChanged: refreshRecent()
    onVisibleChanged: {
        if (visible && stale) {
            stale = false
            refreshCatalog()
        }
    }
    Component.onCompleted: refreshCatalog()

    Connections {
        target: panel.document
        function onGroupsChanged() { panel.refreshCatalog() }
    }

    QuickTemplateCards {
        id: cards
        readonly property var recentEntries: recent.entries
    }

    component TemplateCard: Button {
        id: card

        property var entry: ({})
        readonly property bool compatible: panel.toolAllowed(String(entry.tool || ""))
        readonly property bool chosen: entry.id === panel.selectedTemplateId

        implicitHeight: 58
        padding: 7
        hoverEnabled: true
        Accessible.name: String(entry.name || "")
        ToolTip.visible: hovered
        ToolTip.delay: 600
        // Made only under the pointer: a page turn gives 60 cards new
        // templates, and each string made is more for the script heap.
        ToolTip.text: hovered ? String(entry.name || "") + " · " + panel.toolWord(entry.tool) : ""
        onClicked: panel.useTemplate(entry)

        background: Rectangle {
            radius: 5
            color: card.chosen ? "#e9f8f3" : (card.hovered || card.visualFocus) ? "#f3f7fc" : "#ffffff"
            border.color: card.chosen ? "#14b887" : "#e2e7ee"
        }

        contentItem: Row {
            spacing: 7
            opacity: card.compatible ? 1 : 0.55

            Item {
                width: 25
                height: 25
                anchors.verticalCenter: parent.verticalCenter
                Loader {
                    anchors.fill: parent
                    active: !!card.entry.symbolId
                    sourceComponent: SpatialSymbolPreview {}
                    onLoaded: {
                        item.objectName = "quickTemplatePreview"
                        item.background = "plain"
                        item.symbol = Qt.binding(() => {
                            panel.document.revision
                            return panel.symbolPreview(card.entry)
                        })
                    }
                }
                AppIcon {
                    anchors.fill: parent
                    visible: !card.entry.symbolId
                    name: String(card.entry.tool || "")
                    stroke: "#3976df"
                }
            }
            Label {
                width: parent.width - 32
                anchors.verticalCenter: parent.verticalCenter
                text: String(card.entry.name || "")
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#303e53"
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    // Each grid repeats the rows of its native model (QuickTemplateSlots),
    // which only grows and is written in place: a keystroke or a page turn
    // keeps the cards, gives only those whose template changed another one
    // and hides the cards it does not need now. Building or destroying a
    // page of cards each time a search changes how many templates a
    // category shows stalls the window.
    component CardGrid: Grid {
        id: grid
        required property var slots
        property bool named: true
        readonly property real cardWidth: (width - (columns - 1) * columnSpacing) / columns
        x: 10
        width: parent ? parent.width - 20 : 0
        columns: panel.columns
        columnSpacing: 7
        rowSpacing: 7
        Repeater {
            model: grid.slots
            delegate: TemplateCard {
                required property int index
                required property var modelData
                // A hidden card keeps its last template (see the model).
                visible: index < grid.slots.count
                entry: modelData
                width: grid.cardWidth
                objectName: grid.named && index < grid.slots.count && entry.id ? "quickTemplate-" + entry.id : ""
            }
        }
    }

    Column {
        anchors.fill: parent
        spacing: 6

        AppTextField {
            id: searchField
            objectName: "quickDrawSearch"
            x: 10
            width: parent.width - 20
            implicitHeight: 32
            leftPadding: 29
            rightPadding: 8
            font.pixelSize: 12
            selectByMouse: true
            placeholderText: "搜索模板名称、用途或编号"
            background: Rectangle {
                radius: 4
                color: "white"
                border.color: searchField.activeFocus ? "#3976df" : "#dfe5ed"
            }
            AppIcon {
                x: 9
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                stroke: "#8190a6"
            }
        }

        Label {
            x: 10
            width: parent.width - 20
            text: "选择模板后直接在地图上绘制；没有对应图层时会按模板名称创建。"
            font.pixelSize: 11
            color: "#8190a6"
            wrapMode: Text.Wrap
        }

        Label {
            objectName: "quickDrawError"
            x: 10
            width: parent.width - 20
            visible: text.length > 0
            text: panel.errorText
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: "#c0392b"
            wrapMode: Text.Wrap
        }

        WheelScrollView {
            id: scroll
            width: parent.width
            height: Math.max(0, parent.height - y - (pager.visible ? pager.height + parent.spacing : 0)
                - managerButton.height - parent.spacing - 10)
            contentWidth: availableWidth

            Column {
                width: scroll.availableWidth
                spacing: 9

                Item {
                    visible: panel.query.length === 0 && cards.recent.count > 0
                    x: 10
                    width: parent.width - 20
                    height: 26
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "最近使用"
                        font.bold: true
                        font.pixelSize: 12
                        color: "#48566a"
                    }
                    SpatialPanelButton {
                        objectName: "quickDrawRecentClear"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        flat: true
                        text: "清除"
                        font.pixelSize: 11
                        onClicked: panel.recentIds = []
                    }
                }
                CardGrid {
                    objectName: "quickDrawRecent"
                    visible: panel.query.length === 0 && slots.count > 0
                    named: false
                    slots: cards.recent
                }

                // One block per category; the list changes only when
                // categories come or go.
                Repeater {
                    model: cards.groups
                    delegate: Column {
                        id: block
                        required property var modelData
                        readonly property var slots: modelData
                        objectName: "quickDrawCategory-" + slots.categoryId
                        visible: slots.count > 0
                        width: parent ? parent.width : 0
                        spacing: 6

                        Row {
                            x: 10
                            width: parent.width - 20
                            spacing: 6
                            AppIcon {
                                width: 14
                                height: 14
                                anchors.verticalCenter: parent.verticalCenter
                                name: "folder"
                                stroke: "#8190a6"
                            }
                            Label {
                                width: Math.min(implicitWidth, parent.width - 60)
                                text: block.slots.name
                                textFormat: Text.PlainText
                                font.bold: true
                                font.pixelSize: 12
                                color: "#48566a"
                                elide: Text.ElideRight
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: String(block.slots.count)
                                font.pixelSize: 11
                                color: "#8190a6"
                            }
                        }
                        CardGrid {
                            slots: block.slots
                        }
                    }
                }

                Label {
                    objectName: "quickDrawEmpty"
                    visible: panel.total === 0
                    x: 16
                    width: parent.width - 32
                    topPadding: 16
                    bottomPadding: 16
                    text: panel.query.length > 0 ? "没有匹配的模板，试试其他关键词。" : "暂无绘制模板，可在模板管理中创建。"
                    font.pixelSize: 12
                    color: "#8190a6"
                    wrapMode: Text.Wrap
                }
            }
        }

        Item {
            id: pager
            objectName: "quickDrawPager"
            visible: panel.total > panel.pageSize
            x: 10
            width: parent.width - 20
            height: 31

            TemplateButton {
                objectName: "quickDrawPrevious"
                anchors.left: parent.left
                text: "上一页"
                enabled: panel.pageIndex > 0
                onClicked: panel.pageIndex -= 1
            }
            Label {
                objectName: "quickDrawPage"
                anchors.centerIn: parent
                text: (panel.pageIndex + 1) + " / " + Math.max(1, Math.ceil(panel.total / panel.pageSize))
                font.pixelSize: 12
                color: "#48566a"
            }
            TemplateButton {
                objectName: "quickDrawNext"
                anchors.right: parent.right
                text: "下一页"
                enabled: (panel.pageIndex + 1) * panel.pageSize < panel.total
                onClicked: panel.pageIndex += 1
            }
        }

        SpatialPanelButton {
            id: managerButton
            x: 10
            width: parent.width - 20
            text: "管理绘制模板"
            onClicked: panel.managerRequested()
        }
    }

    WindowDialog {
        id: confirmDialog
        objectName: "quickTemplateLayerConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: parent ? Math.min(430, parent.width - 32) : 430
        height: 190
        padding: 0
        closePolicy: Popup.CloseOnEscape
        footer: null
        background: Rectangle {
            color: "white"
            radius: 6
            border.color: "#dfe3eb"
        }

        header: Item {
            implicitHeight: 48
            Label {
                anchors.fill: parent
                anchors.leftMargin: 18
                anchors.rightMargin: 18
                verticalAlignment: Text.AlignVCenter
                text: "创建快速绘制图层？"
                font.bold: true
                font.pixelSize: 13
                color: "#303e53"
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: "#e9eaee"
            }
        }

        contentItem: Column {
            Label {
                objectName: "quickTemplateLayerMessage"
                width: parent.width
                height: 78
                leftPadding: 18
                rightPadding: 18
                topPadding: 14
                bottomPadding: 14
                verticalAlignment: Text.AlignVCenter
                text: confirmDialog.visible ? panel.quickLayerMessage(panel.pendingTemplateId) : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#5f6b7b"
                wrapMode: Text.Wrap
            }
            Rectangle {
                width: parent.width
                height: 64
                color: "#fcfcfe"
                radius: 6
                Rectangle {
                    width: parent.width
                    height: 1
                    color: "#e9eaee"
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 9
                    TemplateButton {
                        objectName: "quickTemplateLayerCancel"
                        text: "取消"
                        onClicked: confirmDialog.close()
                    }
                    TemplateButton {
                        objectName: "quickTemplateLayerCreate"
                        text: "创建图层"
                        primary: true
                        onClicked: {
                            panel.startTemplate(panel.pendingTemplateId, true)
                            confirmDialog.close()
                        }
                    }
                }
            }
        }
    }
}
