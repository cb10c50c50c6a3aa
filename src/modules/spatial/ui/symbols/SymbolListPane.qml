import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"
import "../../layers/table"
import "../templates"
import "SymbolFormat.js" as SymbolFormat

// The list face of the symbol manager: symbol groups, a geometry filter, a
// search field, one page of at most 100 symbol cards with a pager, and the
// detail pane of the selected symbol. It owns the filters and the selection
// and reports what the user asks for as signals; the manager runs the
// commands. Every read follows the document's revision, so a change made
// anywhere shows at once; menus and buttons hand on the revision they read.
Item {
    id: pane

    required property var document
    property string groupId: ""
    property string geometry: ""
    property string selectedId: ""
    property int offset: 0
    property string feedback: ""
    property alias searchText: searchField.text

    readonly property int pageSize: 100
    readonly property var groups: document ? (document.revision, document.symbolGroups()) : []
    readonly property var currentGroup: {
        for (const group of groups) {
            if (group.id === groupId)
                return group
        }
        return null
    }
    readonly property var page: document
        ? (document.revision, document.querySymbols({ groupId: groupId, geometry: geometry, search: searchField.text },
                                                    offset, pageSize))
        : ({})
    readonly property var pageItems: page && page.items ? Array.from(page.items) : []
    readonly property int total: page && page.total ? page.total : 0
    readonly property int libraryCount: document ? (document.revision, document.querySymbols({}, 0, 1).total || 0) : 0
    readonly property var detail: document && selectedId.length > 0
        ? (document.revision, document.symbolDetails(selectedId)) : ({})
    readonly property bool compact: width < 850

    signal editRequested(string id, bool duplicate)
    signal removeRequested(string id, string name, double revision)
    signal groupRequested(string action, string id, string name, double revision)
    signal importRequested()
    signal exportRequested()
    signal applyRequested(string id)

    function currentRevision() {
        return document ? Number(document.revision) : -1
    }

    function reveal(id, group) {
        groupId = group
        geometry = ""
        searchField.text = ""
        offset = document.symbolPageOffset(id, { groupId: group })
        selectedId = id
    }

    function clearFilters() {
        groupId = ""
        geometry = ""
        searchField.text = ""
        offset = 0
    }

    function closeMenus() {
        symbolMenu.close()
        groupMenu.close()
    }

    function showMenu(anchor, x, y, id) {
        if (id.length > 0)
            selectedId = id
        symbolMenu.targetId = id
        const details = id.length > 0 ? document.symbolDetails(id) : null
        symbolMenu.targetName = details && details.name ? details.name : ""
        symbolMenu.revision = currentRevision()
        symbolMenu.popup(anchor, x, y)
    }

    function showGroupMenu(anchor, x, y, id) {
        if (id !== null && id !== undefined)
            groupId = id
        const target = id === null || id === undefined ? "" : id
        groupMenu.targetId = target
        groupMenu.targetName = target.length > 0 && currentGroup ? currentGroup.name : ""
        groupMenu.revision = currentRevision()
        groupMenu.popup(anchor, x, y)
    }

    // A page that no longer exists moves to the last one; otherwise a page
    // with symbols always has one of them selected. Deferred, so that the
    // page's binding is not changed while it is being written.
    function settlePage() {
        if (!page || page.total === undefined)
            return
        if (offset > 0 && page.total <= offset) {
            offset = Math.max(0, Math.floor((page.total - 1) / pageSize) * pageSize)
            return
        }
        const items = page.items || []
        if (!items.some(item => item.id === selectedId))
            selectedId = items.length > 0 ? items[0].id : ""
    }

    // Another page, group, geometry or search starts at the first card; a
    // change of the library keeps the cards where they are.
    function showFirstCard() {
        cards.positionViewAtBeginning()
    }

    onPageChanged: Qt.callLater(settlePage)
    onOffsetChanged: showFirstCard()
    onGroupIdChanged: {
        offset = 0
        showFirstCard()
    }
    onGeometryChanged: {
        offset = 0
        showFirstCard()
    }
    onSearchTextChanged: showFirstCard()
    onWidthChanged: closeMenus()
    onVisibleChanged: {
        if (!visible)
            closeMenus()
    }

    component TextAction: Button {
        id: action
        padding: 0
        implicitHeight: 23
        implicitWidth: contentItem.implicitWidth + 14
        hoverEnabled: true
        opacity: enabled ? 1 : 0.4
        font.pixelSize: 11
        contentItem: Text {
            text: action.text
            font: action.font
            color: action.hovered ? "#5d63ff" : "#7a8090"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 3
            color: action.hovered && action.enabled ? "#f2f2fc" : "transparent"
            border.color: action.activeFocus ? "#868aff" : "transparent"
        }
    }

    GridLayout {
        anchors.fill: parent
        columns: pane.compact ? 1 : 2
        columnSpacing: 0
        rowSpacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // Groups.
            Rectangle {
                objectName: "symbolGroupColumn"
                Layout.preferredWidth: pane.width < 600 ? 116 : 166
                Layout.fillHeight: true
                color: "white"

                Rectangle {
                    anchors.right: parent.right
                    width: 1
                    height: parent.height
                    color: "#e9eaee"
                }

                ColumnLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 7
                    anchors.rightMargin: 7
                    anchors.topMargin: 7
                    spacing: 4

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        Label {
                            Layout.fillWidth: true
                            Layout.leftMargin: 5
                            text: "符号分组"
                            font.pixelSize: 12
                            font.bold: true
                            color: "#5d63ff"
                        }
                        ToolButton {
                            objectName: "symbolNewGroup"
                            text: "+"
                            font.pixelSize: 20
                            implicitWidth: 28
                            implicitHeight: 28
                            Accessible.name: "新建符号分组"
                            onClicked: pane.groupRequested("new", "", "", pane.currentRevision())
                        }
                    }

                    WheelListView {
                        id: groupList
                        objectName: "symbolGroupList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        spacing: 3
                        // Every document change brings a new group list; the
                        // rows take the new values instead of being rebuilt.
                        reuseItems: true
                        model: [{ id: "", name: "全部符号", count: pane.libraryCount }].concat(pane.groups)
                        ScrollBar.vertical: WheelScrollBar {}

                        MouseArea {
                            objectName: "symbolGroupListBlank"
                            z: -1
                            width: groupList.width
                            height: Math.max(groupList.height, groupList.contentHeight)
                            acceptedButtons: Qt.RightButton
                            onClicked: mouse => pane.showGroupMenu(groupList, mouse.x, mouse.y - groupList.contentY, null)
                        }

                        delegate: ItemDelegate {
                            id: groupRow
                            required property var modelData
                            readonly property bool current: modelData.id === pane.groupId
                            objectName: "symbolGroup-" + modelData.id
                            width: groupList.width
                            height: 39
                            hoverEnabled: true
                            highlighted: current
                            onClicked: pane.groupId = modelData.id
                            Keys.onPressed: event => {
                                if (event.key === Qt.Key_Menu
                                        || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                                    pane.showGroupMenu(groupRow, 10, groupRow.height, modelData.id)
                                    event.accepted = true
                                }
                            }
                            background: Rectangle {
                                radius: 3
                                color: groupRow.current ? "#f0f1fa" : groupRow.hovered ? "#f5f6fa" : "transparent"
                            }
                            contentItem: RowLayout {
                                spacing: 7
                                AppIcon {
                                    Layout.preferredWidth: 13
                                    Layout.preferredHeight: 13
                                    name: "folder"
                                    stroke: groupRow.current ? "#5d63ff" : "#9498a2"
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: groupRow.modelData.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: groupRow.current ? "#5d63ff" : "#6d7380"
                                    elide: Text.ElideRight
                                }
                                Label {
                                    text: String(groupRow.modelData.count)
                                    font.pixelSize: 10
                                    color: "#a1a6b3"
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                acceptedButtons: Qt.RightButton
                                onClicked: mouse => pane.showGroupMenu(groupRow, mouse.x, mouse.y, groupRow.modelData.id)
                            }
                        }
                    }

                    Item {
                        objectName: "symbolGroupFooter"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 44
                        Rectangle {
                            width: parent.width
                            height: 1
                            color: "#e9eaee"
                        }
                        Row {
                            anchors.centerIn: parent
                            spacing: pane.width < 560 ? 0 : 8
                            TextAction {
                                objectName: "symbolRenameGroup"
                                text: "重命名"
                                enabled: pane.currentGroup !== null
                                onClicked: pane.groupRequested("rename", pane.groupId, pane.currentGroup.name,
                                                               pane.currentRevision())
                            }
                            TextAction {
                                objectName: "symbolRemoveGroup"
                                text: "删除"
                                enabled: pane.currentGroup !== null
                                onClicked: pane.groupRequested("remove", pane.groupId, pane.currentGroup.name,
                                                               pane.currentRevision())
                            }
                        }
                    }
                }
            }

            // Toolbar, heading, cards and footer.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                Rectangle {
                    id: toolbar
                    objectName: "symbolToolbar"
                    readonly property bool wide: width >= 540
                    Layout.fillWidth: true
                    Layout.preferredHeight: toolbarGrid.implicitHeight + 25
                    color: "#f8f8fb"
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: "#e9eaee"
                    }

                    GridLayout {
                        id: toolbarGrid
                        anchors.fill: parent
                        anchors.topMargin: 12
                        anchors.bottomMargin: 13
                        anchors.leftMargin: 15
                        anchors.rightMargin: 15
                        columns: toolbar.wide ? 2 : 1
                        columnSpacing: 10
                        rowSpacing: 10

                        Rectangle {
                            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                            implicitWidth: tabs.implicitWidth + 6
                            implicitHeight: 32
                            radius: 3
                            color: "#e9ebf1"
                            Row {
                                id: tabs
                                anchors.centerIn: parent
                                spacing: 2
                                Repeater {
                                    model: [{ value: "", text: "全部", width: 45 }, { value: "point", text: "点", width: 36 },
                                            { value: "line", text: "线", width: 36 }, { value: "polygon", text: "面", width: 36 }]
                                    delegate: Button {
                                        id: tab
                                        required property var modelData
                                        readonly property bool current: pane.geometry === modelData.value
                                        objectName: "symbolFilter-" + modelData.value
                                        width: modelData.width
                                        height: 26
                                        padding: 0
                                        text: modelData.text
                                        font.pixelSize: 11
                                        onClicked: pane.geometry = modelData.value
                                        contentItem: Text {
                                            text: tab.text
                                            font: tab.font
                                            color: tab.current ? "#5d63ff" : "#777e8b"
                                            horizontalAlignment: Text.AlignHCenter
                                            verticalAlignment: Text.AlignVCenter
                                        }
                                        background: Rectangle {
                                            radius: 3
                                            color: tab.current ? "white" : "transparent"
                                        }
                                    }
                                }
                            }
                        }

                        Item {
                            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                            Layout.fillWidth: !toolbar.wide
                            Layout.minimumWidth: toolbar.wide ? 350 : 176
                            implicitWidth: 350
                            implicitHeight: toolbar.wide ? 31 : 69

                            VelTextField {
                                id: searchField
                                objectName: "symbolSearch"
                                x: 0
                                y: 0
                                width: toolbar.wide ? 166 : parent.width
                                height: 30
                                font.pixelSize: 11
                                placeholderText: "搜索符号名称或标签"
                                selectByMouse: true
                                onTextChanged: pane.offset = 0
                            }
                            TemplateButton {
                                objectName: "symbolImport"
                                x: toolbar.wide ? 174 : 0
                                y: toolbar.wide ? 0 : 38
                                width: 50
                                text: "导入"
                                onClicked: pane.importRequested()
                            }
                            TemplateButton {
                                objectName: "symbolNew"
                                x: toolbar.wide ? 232 : 58
                                y: toolbar.wide ? 0 : 38
                                width: 118
                                text: "自定义符号"
                                iconName: "plus"
                                primary: true
                                onClicked: pane.editRequested("", false)
                            }
                        }
                    }
                }

                RowLayout {
                    objectName: "symbolLibraryHeading"
                    Layout.fillWidth: true
                    Layout.leftMargin: 17
                    Layout.rightMargin: 17
                    Layout.topMargin: 13
                    Layout.bottomMargin: 8
                    Label {
                        objectName: "symbolLibraryTitle"
                        Layout.fillWidth: true
                        text: (pane.currentGroup ? pane.currentGroup.name : "全部符号") + " / "
                              + (pane.geometry.length > 0 ? SymbolFormat.geometryWord(pane.geometry) + "符号" : "全部类型")
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: "#9096a2"
                        elide: Text.ElideRight
                    }
                    TextAction {
                        objectName: "symbolExport"
                        text: "导出符号包 ↗"
                        onClicked: pane.exportRequested()
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    WheelGridView {
                        id: cards
                        objectName: "symbolCards"
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 4
                        clip: true
                        cacheBuffer: 0
                        model: pane.pageItems.length
                        cellWidth: width / Math.max(1, Math.floor(width / 140))
                        cellHeight: 156
                        ScrollBar.vertical: WheelScrollBar {}
                        onContentYChanged: pane.closeMenus()

                        MouseArea {
                            objectName: "symbolCardsBlank"
                            z: -1
                            width: cards.width
                            height: Math.max(cards.height, cards.contentHeight)
                            acceptedButtons: Qt.RightButton
                            onClicked: mouse => pane.showMenu(cards, mouse.x, mouse.y - cards.contentY, "")
                        }

                        delegate: ItemDelegate {
                            id: card
                            required property int index
                            // The cards are repeated by count and read their symbol by
                            // position, so that a page turn that keeps the count gives
                            // the cards in sight other symbols instead of building them.
                            readonly property var modelData: pane.pageItems[index] || ({})
                            readonly property bool selected: modelData.id === pane.selectedId
                            readonly property color edge: selected ? "#5d63ff" : hovered ? "#b3b6ff" : "#e6e8ee"
                            objectName: "symbolCard-" + modelData.id
                            width: cards.cellWidth - 12
                            height: 144
                            padding: 2
                            clip: true
                            hoverEnabled: true
                            onClicked: pane.selectedId = modelData.id
                            onDoubleClicked: pane.editRequested(modelData.id, false)
                            Keys.onPressed: event => {
                                if (event.key === Qt.Key_Menu
                                        || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                                    pane.showMenu(card, 10, card.height, modelData.id)
                                    event.accepted = true
                                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                    pane.editRequested(modelData.id, false)
                                    event.accepted = true
                                }
                            }
                            background: Rectangle {
                                radius: 5
                                color: "white"
                                border.color: card.edge
                            }
                            contentItem: ColumnLayout {
                                spacing: 0
                                SpatialSymbolPreview {
                                    objectName: "symbolCardPreview-" + card.modelData.id
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 85
                                    document: pane.document
                                    symbolId: card.modelData.id
                                    background: "plain"
                                }
                                Rectangle {
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 1
                                    color: "#f0f1f6"
                                }
                                Label {
                                    objectName: "symbolCardName-" + card.modelData.id
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 10
                                    Layout.rightMargin: 10
                                    Layout.topMargin: 8
                                    text: card.modelData.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: "#454953"
                                    elide: Text.ElideRight
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    Layout.margins: 10
                                    Layout.topMargin: 4
                                    spacing: 2
                                    Label {
                                        text: SymbolFormat.geometryWord(card.modelData.geometry) + "符号"
                                        font.pixelSize: 10
                                        color: "#969cab"
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: ({ composite: "复合符号", svg: "SVG", image: "图片符号" })[card.modelData.sourceKind]
                                              || "基础样式"
                                        font.pixelSize: 10
                                        color: "#74809c"
                                        elide: Text.ElideRight
                                    }
                                }
                                Item { Layout.fillHeight: true }
                            }
                            Rectangle {
                                objectName: "symbolCardOutline-" + card.modelData.id
                                parent: card
                                anchors.fill: parent
                                z: 1
                                radius: 5
                                color: "transparent"
                                border.color: card.edge
                            }
                            Rectangle {
                                objectName: "symbolCardCheck-" + card.modelData.id
                                parent: card
                                visible: card.selected
                                z: 2
                                anchors.top: parent.top
                                anchors.right: parent.right
                                width: 20
                                height: 18
                                radius: 5
                                color: "#5d63ff"
                                // Only the bottom left and top right corners are round.
                                Rectangle {
                                    width: 5
                                    height: 5
                                    color: parent.color
                                }
                                Rectangle {
                                    anchors.right: parent.right
                                    anchors.bottom: parent.bottom
                                    width: 5
                                    height: 5
                                    color: parent.color
                                }
                                Text {
                                    anchors.centerIn: parent
                                    text: "\u2713"
                                    color: "white"
                                    font.pixelSize: 10
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                z: 3
                                acceptedButtons: Qt.RightButton
                                onClicked: mouse => pane.showMenu(card, mouse.x, mouse.y, card.modelData.id)
                            }
                        }
                    }

                    Column {
                        objectName: "symbolEmptyState"
                        anchors.centerIn: parent
                        visible: pane.total === 0
                        spacing: 10
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "没有找到符号"
                            font.pixelSize: 12
                            color: "#9ca2af"
                        }
                        TemplateButton {
                            objectName: "symbolClearFilters"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "清除筛选"
                            onClicked: pane.clearFilters()
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 46
                    color: "#fcfcfe"
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: "#e9eaee"
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 8
                        Label {
                            objectName: "symbolFooterText"
                            Layout.fillWidth: true
                            text: pane.feedback.length > 0 ? pane.feedback
                                                           : "当前 " + pane.total + " 个符号 · 双击编辑，右键更多"
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: pane.feedback.length > 0 ? "#5d63ff" : "#9498a2"
                            elide: Text.ElideRight
                        }
                        ToolButton {
                            objectName: "symbolPreviousPage"
                            visible: pane.total > pane.pageSize
                            text: "‹"
                            enabled: pane.offset > 0
                            onClicked: pane.offset = Math.max(0, pane.offset - pane.pageSize)
                        }
                        Label {
                            objectName: "symbolPageNumber"
                            visible: pane.total > pane.pageSize
                            text: String(Math.floor(pane.offset / pane.pageSize) + 1)
                            font.pixelSize: 11
                        }
                        ToolButton {
                            objectName: "symbolNextPage"
                            visible: pane.total > pane.pageSize
                            text: "›"
                            enabled: pane.page && pane.page.nextOffset >= 0
                            onClicked: pane.offset = pane.page.nextOffset
                        }
                    }
                }
            }
        }

        SymbolDetailPane {
            objectName: "symbolDetailPane"
            Layout.preferredWidth: pane.compact ? -1 : 240
            Layout.fillWidth: pane.compact
            Layout.preferredHeight: pane.compact ? 180 : -1
            Layout.fillHeight: !pane.compact
            document: pane.document
            detail: pane.detail
            groups: pane.groups
            onEditRequested: pane.editRequested(pane.selectedId, false)
            onDuplicateRequested: pane.editRequested(pane.selectedId, true)
            onRemoveRequested: pane.removeRequested(pane.selectedId, pane.detail.name || "", pane.currentRevision())
            onApplyRequested: pane.applyRequested(pane.selectedId)
        }
    }

    AttributeContextMenu {
        id: symbolMenu
        objectName: "symbolContextMenu"
        property string targetId: ""
        property string targetName: ""
        property double revision: -1
        width: 180

        AttributeMenuItem {
            text: "自定义符号"
            iconName: "plus"
            onTriggered: pane.editRequested("", false)
        }
        AttributeMenuItem {
            objectName: "symbolMenuEdit"
            text: "编辑"
            iconName: "symbol-edit"
            enabled: symbolMenu.targetId.length > 0
            onTriggered: pane.editRequested(symbolMenu.targetId, false)
        }
        AttributeMenuItem {
            objectName: "symbolMenuDuplicate"
            text: "复制"
            iconName: "copy"
            enabled: symbolMenu.targetId.length > 0
            onTriggered: pane.editRequested(symbolMenu.targetId, true)
        }
        AttributeMenuSeparator {}
        AttributeMenuItem {
            objectName: "symbolMenuRemove"
            text: "删除"
            iconName: "delete"
            destructive: true
            enabled: symbolMenu.targetId.length > 0
            onTriggered: pane.removeRequested(symbolMenu.targetId, symbolMenu.targetName, symbolMenu.revision)
        }
    }

    AttributeContextMenu {
        id: groupMenu
        objectName: "symbolGroupMenu"
        property string targetId: ""
        property string targetName: ""
        property double revision: -1
        width: 170

        AttributeMenuItem {
            text: "新建分组"
            iconName: "plus"
            onTriggered: pane.groupRequested("new", "", "", groupMenu.revision)
        }
        AttributeMenuItem {
            objectName: "symbolMenuRenameGroup"
            text: "重命名"
            iconName: "symbol-edit"
            enabled: groupMenu.targetId.length > 0
            onTriggered: pane.groupRequested("rename", groupMenu.targetId, groupMenu.targetName, groupMenu.revision)
        }
        AttributeMenuSeparator {}
        AttributeMenuItem {
            objectName: "symbolMenuRemoveGroup"
            text: "删除"
            iconName: "delete"
            destructive: true
            enabled: groupMenu.targetId.length > 0
            onTriggered: pane.groupRequested("remove", groupMenu.targetId, groupMenu.targetName, groupMenu.revision)
        }
    }
}
