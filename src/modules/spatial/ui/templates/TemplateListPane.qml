pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"

// The list face of the attribute template manager: template categories on
// the left; a filter bar, a paged table (100 a page) and a status footer on
// the right; context menus for categories and templates. It changes
// nothing itself: every change is asked of the host through a signal.
Item {
    id: pane

    property var document: null
    property bool business: false
    property string categoryId: ""
    property string geometry: ""
    property string selectedId: ""
    property int offset: 0
    property string feedback: ""
    // The search the page is read with: follows the field once the page has
    // gone back to the first, so that a keystroke reads one page, not two.
    property string searchText: ""

    readonly property var categories: {
        const revision = pane.document ? pane.document.revision : 0
        return pane.document ? pane.document.attributeTemplateCategories(pane.business) || [] : []
    }
    readonly property var currentCategory: {
        for (const category of pane.categories) {
            if (category.id === pane.categoryId)
                return category
        }
        return null
    }
    readonly property var page: {
        const revision = pane.document ? pane.document.revision : 0
        if (!pane.document)
            return ({ items: [], total: 0, nextOffset: -1 })
        return pane.document.queryAttributeTemplates({ categoryId: pane.categoryId, geometry: pane.geometry,
                                                       search: pane.searchText }, pane.offset, 100, pane.business)
    }
    readonly property var items: page && page.items ? page.items : []
    readonly property int total: page && page.total ? page.total : 0
    readonly property bool categoryEditable: currentCategory !== null && categoryId !== "default"
    readonly property string allText: business ? "全部业务表" : "全部模板"
    readonly property alias searchField: search
    // The family the window gives its controls, for the rows' plain texts.
    readonly property string fontFamily: categoryTitle.font.family
    // The context menus, made on their first use: most openings show neither.
    property Menu categoryMenu: null
    property Menu templateMenu: null

    signal editRequested(string id)
    signal deleteRequested(string id, string name)
    signal categoryRequested(string action, string id, string name)
    signal applyRequested(string id)

    function reveal(id, category) {
        categoryId = category
        geometry = ""
        search.text = ""
        selectedId = id
        offset = 0
    }

    function showCategoryMenu(row, x, y) {
        if (!categoryMenu)
            categoryMenu = categoryMenuComponent.createObject(pane)
        categoryMenu.popup(row, x, y)
    }

    function showTemplateMenu(row, name, x, y) {
        if (!templateMenu)
            templateMenu = templateMenuComponent.createObject(pane)
        templateMenu.rememberedName = name
        templateMenu.popup(row, x, y)
    }

    onCategoryIdChanged: offset = 0
    onGeometryChanged: offset = 0
    // The rows stay when the page changes: a new page starts at its top.
    onOffsetChanged: templateList.positionViewAtBeginning()
    onSearchTextChanged: templateList.positionViewAtBeginning()
    onPageChanged: {
        if (offset > 0 && total <= offset)
            offset = Math.max(0, Math.floor((total - 1) / 100) * 100)
    }

    component TextAction: Button {
        id: action
        property color textColor: "#777d8a"
        property color hoverColor: "#f0f0fd"
        implicitHeight: 23
        implicitWidth: contentItem.implicitWidth + 14
        leftPadding: 7
        rightPadding: 7
        topPadding: 4
        bottomPadding: 4
        hoverEnabled: true
        font.pixelSize: 11
        opacity: enabled ? 1 : 0.35
        contentItem: Label {
            text: action.text
            font: action.font
            color: action.hovered && action.enabled ? "#5d63ff" : action.textColor
        }
        background: Rectangle {
            radius: 3
            color: action.hovered && action.enabled ? action.hoverColor : "transparent"
            border.width: action.visualFocus ? 2 : 0
            border.color: "#868aff"
        }
    }

    // A text action of a list row: a Button's looks and keys (Tab, Space,
    // a press released inside) without its controls.
    component RowAction: Rectangle {
        id: rowAction
        property alias text: rowActionText.text
        property color textColor: "#777d8a"
        property color hoverColor: "#f0f0fd"
        signal clicked()
        width: rowActionText.implicitWidth + 14
        height: 23
        radius: 3
        activeFocusOnTab: true
        color: rowActionHover.hovered ? hoverColor : "transparent"
        border.width: activeFocus ? 2 : 0
        border.color: "#868aff"
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: clicked()
        Keys.onSpacePressed: clicked()
        Text {
            id: rowActionText
            anchors.centerIn: parent
            font.family: pane.fontFamily
            font.pixelSize: 11
            color: rowActionHover.hovered ? "#5d63ff" : rowAction.textColor
        }
        HoverHandler { id: rowActionHover }
        TapHandler {
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: rowAction.clicked()
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: pane.width < 800 ? 139 : 166
            color: "white"
            Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: "#e9eaee" }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 8
                anchors.bottomMargin: 0
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        id: categoryTitle
                        Layout.fillWidth: true
                        leftPadding: 8
                        text: pane.business ? "业务表分类" : "模板分类"
                        font.pixelSize: 12
                        font.bold: true
                        color: "#5d63ff"
                    }
                    ToolButton {
                        objectName: "templateNewCategory"
                        text: "+"
                        font.pixelSize: 20
                        implicitWidth: 28
                        implicitHeight: 28
                        Accessible.name: "新建分类"
                        onClicked: pane.categoryRequested("new", "", "")
                    }
                }

                WheelListView {
                    id: categoryList
                    objectName: "templateCategoryList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 3
                    model: [{ id: "", name: pane.allText }].concat(pane.categories)
                    ScrollBar.vertical: WheelScrollBar {}
                    delegate: Rectangle {
                        id: categoryRow
                        required property var modelData
                        readonly property bool chosen: modelData.id === pane.categoryId
                        objectName: "templateCategory-" + modelData.id
                        width: ListView.view.width
                        height: 39
                        radius: 3
                        activeFocusOnTab: true
                        color: chosen ? "#f0f1f7" : categoryHover.hovered ? "#f5f6fa" : "transparent"
                        HoverHandler { id: categoryHover }
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 8
                            spacing: 8
                            AppIcon { width: 14; height: 14; name: "folder"; stroke: categoryRow.chosen ? "#5d63ff" : "#9498a2" }
                            Label {
                                width: categoryRow.width - 38
                                text: categoryRow.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: categoryRow.chosen ? "#5d63ff" : "#6d7380"
                            }
                        }
                        TapHandler {
                            acceptedButtons: Qt.LeftButton
                            onTapped: {
                                pane.categoryId = categoryRow.modelData.id
                                pane.geometry = ""
                                search.text = ""
                            }
                        }
                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: eventPoint => {
                                pane.categoryId = categoryRow.modelData.id
                                pane.showCategoryMenu(categoryRow, eventPoint.position.x, eventPoint.position.y)
                            }
                        }
                        Keys.onPressed: event => {
                            if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                                pane.categoryId = categoryRow.modelData.id
                                pane.showCategoryMenu(categoryRow, 10, categoryRow.height)
                                event.accepted = true
                            }
                        }
                    }
                }

                Item {
                    objectName: "templateCategoryFooter"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    Rectangle { width: parent.width; height: 1; color: "#e9eaee" }
                    Row {
                        y: 11
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: pane.width < 520 ? 0 : 8
                        TextAction {
                            objectName: "templateRenameCategory"
                            text: "重命名"
                            enabled: pane.categoryEditable
                            onClicked: pane.categoryRequested("rename", pane.categoryId, pane.currentCategory.name)
                        }
                        TextAction {
                            objectName: "templateDeleteCategory"
                            text: "删除"
                            enabled: pane.categoryEditable
                            onClicked: pane.categoryRequested("delete", pane.categoryId, pane.currentCategory.name)
                        }
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: pane.width < 850 ? 96 : 56
                color: "#f8f8fb"
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
                Flow {
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10

                    Rectangle {
                        objectName: "templateGeometryTabs"
                        visible: !pane.business
                        width: tabs.implicitWidth + 6
                        height: 32
                        radius: 2
                        color: "#e9ebf1"
                        Row {
                            id: tabs
                            anchors.centerIn: parent
                            Repeater {
                                model: [{ text: "全部", value: "" }, { text: "点", value: "point" },
                                    { text: "线", value: "line" }, { text: "面", value: "polygon" }]
                                delegate: Button {
                                    id: tab
                                    required property var modelData
                                    required property int index
                                    readonly property bool current: pane.geometry === modelData.value
                                    objectName: "templateGeometryFilter-" + index
                                    implicitHeight: 26
                                    leftPadding: pane.width < 800 ? 9 : 12
                                    rightPadding: leftPadding
                                    topPadding: 4
                                    bottomPadding: 4
                                    checkable: true
                                    checked: current
                                    hoverEnabled: true
                                    font.pixelSize: 11
                                    text: modelData.text
                                    contentItem: Label { text: tab.text; font: tab.font; color: tab.current ? "#5a6272" : "#777e8b" }
                                    background: Rectangle {
                                        radius: 2
                                        color: tab.current ? "white" : tab.hovered ? "#f5f5fb" : "transparent"
                                        border.width: tab.visualFocus ? 2 : 0
                                        border.color: "#868aff"
                                    }
                                    onClicked: pane.geometry = modelData.value
                                }
                            }
                        }
                    }

                    AppTextField {
                        id: search
                        objectName: "templateSearch"
                        width: pane.width < 850 ? 145 : 174
                        height: 31
                        font.pixelSize: 12
                        placeholderText: pane.business ? "搜索业务表" : "搜索模板"
                        selectByMouse: true
                        onTextChanged: {
                            pane.offset = 0
                            pane.searchText = text
                        }
                    }

                    TemplateButton {
                        objectName: "templateNew"
                        text: pane.business ? "新建业务表" : "新建模板"
                        iconName: "plus"
                        primary: true
                        onClicked: pane.editRequested("")
                    }
                }
            }

            Row {
                id: tableHeader
                Layout.fillWidth: true
                Layout.preferredHeight: 39
                readonly property var widths: [52, Math.max(0, width - 268), 100, 116]
                Repeater {
                    model: ["序号", pane.business ? "业务表名称" : "模板名称", pane.business ? "字段数" : "几何类型", "操作"]
                    delegate: Rectangle {
                        required property string modelData
                        required property int index
                        width: tableHeader.widths[index]
                        height: 39
                        color: "#fafafd"
                        Label { x: 12; anchors.verticalCenter: parent.verticalCenter; text: parent.modelData; font.pixelSize: 11; color: "#888e9a" }
                        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
                    }
                }
            }

            WheelListView {
                id: templateList
                objectName: "attributeTemplateList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                // A count, not the page's list: a new page of the same length
                // keeps every row and only their texts change, instead of
                // every row in sight being made again.
                model: pane.items.length
                // The page's entries, for those who look rows up by id.
                readonly property var entries: pane.items
                ScrollBar.vertical: WheelScrollBar {}

                Label {
                    anchors.centerIn: parent
                    visible: templateList.count === 0
                    text: pane.business ? "没有找到业务表" : "没有找到模板"
                    font.pixelSize: 12
                    color: "#9498a2"
                }

                delegate: Rectangle {
                    id: templateRow
                    required property int index
                    readonly property var modelData: pane.items[index] || ({})
                    readonly property bool selected: modelData.id === pane.selectedId
                    objectName: "attributeTemplateRow-" + modelData.id
                    width: ListView.view.width
                    height: 44
                    activeFocusOnTab: true
                    color: selected ? "#f5f5ff" : rowHover.hovered ? "#fafaff" : "white"
                    HoverHandler { id: rowHover }
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
                    TapHandler {
                        acceptedButtons: Qt.LeftButton
                        onTapped: pane.selectedId = templateRow.modelData.id
                        onDoubleTapped: pane.editRequested(templateRow.modelData.id)
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: eventPoint => {
                            pane.selectedId = templateRow.modelData.id
                            pane.showTemplateMenu(templateRow, templateRow.modelData.name, eventPoint.position.x,
                                                  eventPoint.position.y)
                        }
                    }
                    Keys.onReturnPressed: pane.editRequested(templateRow.modelData.id)
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                            pane.selectedId = templateRow.modelData.id
                            pane.showTemplateMenu(templateRow, templateRow.modelData.name, 20, templateRow.height)
                            event.accepted = true
                        }
                    }
                    // Plain texts and light actions: a page shows a dozen
                    // rows and more are made on each scroll, so the controls'
                    // own machinery is kept out of them.
                    Row {
                        height: parent.height
                        Text {
                            width: tableHeader.widths[0]; height: parent.height
                            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                            text: pane.offset + templateRow.index + 1
                            font.family: pane.fontFamily; font.pixelSize: 11; color: "#9498a2"
                        }
                        Text {
                            width: tableHeader.widths[1]; height: parent.height
                            leftPadding: 12; rightPadding: 8; verticalAlignment: Text.AlignVCenter
                            text: templateRow.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: pane.fontFamily; font.pixelSize: 12; color: "#5e6370"
                        }
                        Item {
                            width: tableHeader.widths[2]; height: parent.height
                            Rectangle {
                                readonly property string kind: templateRow.modelData.geometry || ""
                                x: 12
                                y: (parent.height - height) / 2
                                width: chip.implicitWidth + 16
                                height: 23
                                radius: 3
                                color: kind === "point" ? "#edf5ff" : kind === "line" ? "#f2f5e8" : "#f2edfa"
                                Text {
                                    id: chip
                                    anchors.centerIn: parent
                                    font.family: pane.fontFamily
                                    font.pixelSize: 11
                                    color: "#85899c"
                                    text: pane.business ? String(templateRow.modelData.fieldCount)
                                        : ({ point: "点", line: "线", polygon: "面" })[parent.kind] || "不限"
                                }
                            }
                        }
                        Row {
                            width: tableHeader.widths[3]; height: parent.height
                            spacing: 4
                            RowAction {
                                y: (parent.height - height) / 2
                                objectName: "templateEdit-" + templateRow.modelData.id
                                text: "编辑"; textColor: "#5d63ff"; hoverColor: "#f5f5fb"
                                onClicked: pane.editRequested(templateRow.modelData.id)
                            }
                            RowAction {
                                y: (parent.height - height) / 2
                                objectName: "templateRemove-" + templateRow.modelData.id
                                text: "删除"; textColor: "#9499a4"
                                onClicked: pane.deleteRequested(templateRow.modelData.id, templateRow.modelData.name)
                            }
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 38
                color: "#fcfcfe"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 12
                    Label {
                        objectName: "templateListSummary"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: pane.feedback.length > 0 ? "#5d63ff" : "#9498a2"
                        text: pane.feedback.length > 0 ? pane.feedback
                            : (pane.currentCategory ? pane.currentCategory.name : pane.allText) + " · " + pane.total + " 项"
                    }
                    ToolButton {
                        visible: pane.total > 100
                        enabled: pane.offset > 0
                        text: "上一页"
                        font.pixelSize: 11
                        onClicked: pane.offset = Math.max(0, pane.offset - 100)
                    }
                    ToolButton {
                        objectName: "templateNextPage"
                        visible: pane.total > 100
                        enabled: pane.page.nextOffset >= 0
                        text: "下一页"
                        font.pixelSize: 11
                        onClicked: pane.offset = pane.page.nextOffset
                    }
                    Label {
                        visible: pane.total <= 100 && pane.width > 800
                        text: "双击条目，编辑字段"
                        font.pixelSize: 11
                        color: "#b0b4bc"
                    }
                }
            }
        }
    }

    Component {
        id: categoryMenuComponent
        Menu {
            width: 170
            MenuItem { text: "新建分类"; onTriggered: pane.categoryRequested("new", "", "") }
            MenuItem {
                text: "重命名"
                enabled: pane.categoryEditable
                onTriggered: pane.categoryRequested("rename", pane.categoryId, pane.currentCategory.name)
            }
            MenuSeparator {}
            MenuItem {
                text: "删除"
                enabled: pane.categoryEditable
                onTriggered: pane.categoryRequested("delete", pane.categoryId, pane.currentCategory.name)
            }
        }
    }

    Component {
        id: templateMenuComponent
        Menu {
            id: menu
            objectName: "templateListContextMenu"
            property string rememberedName: ""
            width: 185
            MenuItem { text: pane.business ? "新建业务表" : "新建模板"; onTriggered: pane.editRequested("") }
            MenuItem { text: "编辑"; onTriggered: pane.editRequested(pane.selectedId) }
            MenuItem {
                objectName: "templateApplyMenu"
                text: "应用到当前图层"
                visible: !pane.business
                height: visible ? implicitHeight : 0
                enabled: !!pane.document && !!pane.document.activeLayerSummary
                onTriggered: pane.applyRequested(pane.selectedId)
            }
            MenuSeparator {}
            MenuItem { text: "删除"; onTriggered: pane.deleteRequested(pane.selectedId, menu.rememberedName) }
        }
    }
}
