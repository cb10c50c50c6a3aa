import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The head of the attribute table: the dock title bar while docked, the
// title with the action strip, and the query row (search, sort, selected
// only). It holds no query state: it shows what the panel binds and reports
// the user's wishes through signals.
Column {
    id: toolbar

    required property var fields
    property var dockPanel: null
    property string layerName: ""
    property int total: 0
    property bool hasLayer: false
    property bool canExport: false
    property bool selectedOnly: false
    property string sortKey: "id"
    property bool sortDescending: false
    property bool editingEnabled: false

    readonly property var actions: [
        { key: "refresh", title: "刷新", icon: "reset-layout" },
        { key: "edit", title: "编辑属性", icon: "edit-toolbar", checkable: true },
        { key: "replace", title: "查找替换", icon: "search" },
        { key: "condition", title: "条件查询", icon: "lasso" },
        { key: "field", title: "新建/编辑字段", icon: "table" },
        { key: "template", title: "替换属性模板", icon: "attribute-template" },
        { key: "export", title: "导出", icon: "external",
          hint: "导出当前表格的全部匹配要素，包含所有分页（CSV / SHP）" },
        { key: "business", title: "添加业务数据", icon: "database" }
    ]
    readonly property var fieldChoices: fields.map(field => ({
        text: field.displayName || field.name, value: field.key }))
    readonly property var searchChoices: [{ text: "全部字段", value: "" }].concat(fieldChoices)

    // The room the title and the action strip share on the title row: the
    // row less the icon, the gaps and the close button.
    readonly property real titleRowRoom: width - 8 - 15 - 4 - 4 - 4
        - (dockPanel ? 0 : 28 + 4)
    // The strip with every button's text; when that would leave the title
    // less than its 80 px the buttons show their icons only (their names stay
    // in the tooltip and for screen readers), so that every action is in
    // sight without scrolling.
    readonly property real labelledActionsWidth: {
        let sum = 2 * (actions.length - 1)
        for (const action of actions)
            sum += 12 + 14 + 5 + Math.ceil(actionMetrics.advanceWidth(action.title))
        return sum
    }
    readonly property bool compactActions: labelledActionsWidth > titleRowRoom - 80

    signal actionRequested(string action)
    signal searchRequested(string field, string query)
    signal sortRequested(string field, bool descending)
    signal selectedOnlyRequested(bool value)

    function clearSearch() {
        searchInput.text = ""
        searchField.currentIndex = 0
    }

    function searchFieldValue() {
        const choice = searchChoices[searchField.currentIndex]
        return choice ? choice.value : ""
    }

    function sortIndex() {
        for (let i = 0; i < fieldChoices.length; ++i) {
            if (fieldChoices[i].value === sortKey)
                return i
        }
        return 0
    }

    function submitSearch() {
        searchRequested(searchFieldValue(), searchInput.text)
    }

    width: parent ? parent.width : implicitWidth
    height: dockPanel ? 105 : 71

    FontMetrics {
        id: actionMetrics
        font.pixelSize: 12
    }

    DockTitleBar {
        width: toolbar.width
        visible: toolbar.dockPanel !== null
        dockPanel: toolbar.dockPanel
        title: "属性表"
        iconName: "table"
        closeObjectName: toolbar.dockPanel ? "closeAttributeTable" : ""
        onCloseRequested: toolbar.actionRequested("close")
    }

    Item {
        width: toolbar.width
        height: 34

        AppIcon {
            id: titleIcon
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 15
            height: 15
            name: "table"
            stroke: "#3976df"
        }

        Text {
            id: title
            objectName: "attributeTableTitle"
            anchors.left: titleIcon.right
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            // Its natural width as far as the actions leave room.
            width: Math.max(80, Math.min(implicitWidth, toolbar.titleRowRoom - actionRow.implicitWidth))
            text: (toolbar.layerName.length > 0 ? toolbar.layerName : "属性表")
                + (toolbar.hasLayer ? " — 属性表  " + toolbar.fields.length + " 个字段，" + toolbar.total + " 个要素" : "")
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#303e53"
            elide: Text.ElideRight
        }

        WheelScrollView {
            id: strip
            objectName: "attributeToolbarActions"
            anchors.left: title.right
            anchors.leftMargin: 4
            anchors.right: closeButton.visible ? closeButton.left : parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            height: 30
            contentWidth: actionRow.implicitWidth
            contentHeight: 28
            ScrollBar.vertical.policy: ScrollBar.AlwaysOff
            ScrollBar.horizontal.policy: actionRow.implicitWidth > strip.width ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff

            Row {
                id: actionRow
                spacing: 2
                Repeater {
                    model: toolbar.actions
                    AttributeToolButton {
                        required property var modelData
                        objectName: "attributeAction-" + modelData.key
                        text: modelData.title
                        iconName: modelData.icon
                        iconOnly: toolbar.compactActions
                        hint: modelData.hint || modelData.title
                        checkable: modelData.checkable === true
                        checked: modelData.key === "edit" && toolbar.editingEnabled
                        enabled: toolbar.hasLayer && (modelData.key !== "export" || toolbar.canExport)
                        onClicked: {
                            // The panel owns the edit state; the button shows it.
                            if (checkable)
                                checked = Qt.binding(() => modelData.key === "edit" && toolbar.editingEnabled)
                            toolbar.actionRequested(modelData.key)
                        }
                        onActiveFocusChanged: {
                            if (activeFocus && strip.flickable)
                                strip.flickable.contentX = Math.max(0, x + width - strip.width)
                        }
                    }
                }
            }
        }

        IconButton {
            id: closeButton
            objectName: toolbar.dockPanel ? "" : "closeAttributeTable"
            visible: !toolbar.dockPanel
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 28
            implicitHeight: 28
            iconName: "close"
            hint: "关闭属性表"
            onClicked: toolbar.actionRequested("close")
        }
    }

    Rectangle {
        width: toolbar.width
        height: 1
        color: "#edf0f5"
    }

    WheelScrollView {
        id: queryView
        x: 8
        width: toolbar.width - 16
        height: 36
        contentWidth: queryRow.width
        contentHeight: 36
        ScrollBar.vertical.policy: ScrollBar.AlwaysOff

        RowLayout {
            id: queryRow
            width: Math.max(630, queryView.width)
            height: 36
            spacing: 6

            AttributeComboBox {
                id: searchField
                objectName: "attributeSearchField"
                Layout.preferredWidth: 105
                model: toolbar.searchChoices
                textRole: "text"
                valueRole: "value"
            }

            AppTextField {
                id: searchInput
                objectName: "attributeSearchInput"
                Layout.fillWidth: true
                Layout.minimumWidth: 70
                Layout.maximumWidth: 360
                implicitHeight: 28
                font.pixelSize: 12
                placeholderText: "查询字段内容，按 Enter"
                selectByMouse: true
                background: Rectangle {
                    radius: 3
                    color: "white"
                    border.color: searchInput.activeFocus ? "#3976df" : "#dfe5ed"
                }
                Keys.onReturnPressed: toolbar.submitSearch()
                Keys.onEnterPressed: toolbar.submitSearch()
            }

            AttributeToolButton {
                objectName: "attributeSearchSubmit"
                text: "查询"
                iconName: "search"
                enabled: toolbar.hasLayer
                onClicked: toolbar.submitSearch()
            }

            AttributeToolButton {
                objectName: "attributeSearchReset"
                text: "重置"
                iconName: "reset-layout"
                hint: "清空搜索和条件查询，返回第一页"
                enabled: toolbar.hasLayer
                onClicked: {
                    toolbar.clearSearch()
                    toolbar.searchRequested("", "")
                    searchInput.forceActiveFocus()
                }
            }

            AttributeComboBox {
                id: sortField
                objectName: "attributeSortField"
                Layout.preferredWidth: 105
                model: toolbar.fieldChoices
                textRole: "text"
                valueRole: "value"
                currentIndex: toolbar.sortIndex()
                onActivated: index => toolbar.sortRequested(toolbar.fieldChoices[index].value, toolbar.sortDescending)
            }

            AttributeToolButton {
                objectName: "attributeSortDirection"
                checkable: true
                checked: toolbar.sortDescending
                text: checked ? "降序 ↓" : "升序 ↑"
                onClicked: {
                    const descending = checked
                    checked = Qt.binding(() => toolbar.sortDescending)
                    const choice = toolbar.fieldChoices[sortField.currentIndex]
                    toolbar.sortRequested(choice ? choice.value : "id", descending)
                }
            }

            AttributeToolButton {
                objectName: "attributeSelectedOnly"
                checkable: true
                checked: toolbar.selectedOnly
                text: "仅选中"
                hint: "只显示当前图层中选中的要素"
                onClicked: {
                    const value = checked
                    checked = Qt.binding(() => toolbar.selectedOnly)
                    toolbar.selectedOnlyRequested(value)
                }
            }

            Item { Layout.fillWidth: true }
        }
    }
}
