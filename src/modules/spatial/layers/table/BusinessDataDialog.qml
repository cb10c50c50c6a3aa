import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"
import "../../ui/templates"

// Business data of a layer: in choosing mode it attaches business tables
// from the project's catalogue (at most 32 per layer); in records mode it
// edits one feature's records of one attached table, a page of at most 100
// at a time, in a draft that is saved as a whole. A dirty draft is never
// replaced silently and cannot be closed without asking.
WindowDialog {
    id: dialog

    required property var document
    property string layerId: ""
    property string featureId: ""
    property bool choosing: true
    property var selected: []
    property var attached: []
    property var categories: []
    property var collapsedCategories: []
    property string layerName: ""
    property var catalog: ({ items: [], total: 0, nextOffset: -1 })
    property int catalogOffset: 0
    readonly property var pageChoices: (catalog.items || []).filter(item => !isAttached(item.id))
    readonly property int pageSelectedCount: pageChoices.filter(item => isSelected(item.id)).length
    property var tables: []
    property int tabIndex: 0
    readonly property string tableId: tabIndex >= 0 && tabIndex < tables.length ? tables[tabIndex].id : ""
    property int offset: 0
    property var observedRevision: -1
    property string feedback: ""
    readonly property alias recordDraft: editor
    readonly property var page: editor.page
    readonly property int limit: 32

    signal recordsViewChanged(var state)

    objectName: "businessDataDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(choosing ? 760 : 900, parent.width - 32) : 760
    height: parent ? Math.min(choosing ? 610 : 520, parent.height - 40) : 520
    modal: true
    padding: 16
    closePolicy: choosing ? Popup.CloseOnEscape : Popup.NoAutoClose

    function isAttached(id) {
        return attached.some(table => table.id === id)
    }

    function isSelected(id) {
        return selected.some(table => table.id === id)
    }

    function addTables(id) {
        layerId = id
        featureId = ""
        choosing = true
        selected = []
        attached = document.businessTables(id)
        const menu = document.layerMenuState(id)
        layerName = menu && menu.name ? menu.name : id
        categories = document.attributeTemplateCategories(true)
        collapsedCategories = []
        feedback = ""
        search.text = ""
        catalogOffset = 0
        observedRevision = document.revision
        loadCatalog()
        open()
    }

    function viewRecords(layer, feature, requested) {
        if (visible && editor.dirty)
            return false
        const linked = document.businessTables(layer)
        const index = requested ? linked.findIndex(table => table.id === requested) : 0
        if (linked.length === 0 || index < 0)
            return false
        layerId = layer
        featureId = feature
        choosing = false
        tables = linked
        tabIndex = index
        offset = 0
        feedback = ""
        refreshRecords()
        open()
        return true
    }

    function refreshRecords() {
        editor.begin(featureId, tableId, offset)
        offset = editor.page.offset || 0
        observedRevision = document.revision
        if (visible && !choosing)
            publishView()
    }

    function loadCatalog() {
        catalog = document.queryAttributeTemplates({ search: search.text }, catalogOffset, 100, true)
    }

    function toggle(entry, tick) {
        if (isAttached(entry.id))
            return
        if (!tick) {
            selected = selected.filter(table => table.id !== entry.id)
        } else if (!isSelected(entry.id)) {
            if (selected.length + attached.length >= limit) {
                feedback = "每个图层最多关联 32 张业务表，请减少选择。"
                return
            }
            selected = selected.concat([{ id: entry.id, name: entry.name }])
        }
        feedback = ""
    }

    function selectPage(tick) {
        if (tick) {
            const additions = pageChoices.filter(item => !isSelected(item.id))
            if (selected.length + attached.length + additions.length > limit) {
                feedback = "本页全选后将超过 32 张上限，请逐项选择。"
                return
            }
            selected = selected.concat(additions.map(item => ({ id: item.id, name: item.name })))
        } else {
            const page = pageChoices.map(item => item.id)
            selected = selected.filter(table => page.indexOf(table.id) < 0)
        }
        feedback = ""
    }

    function errorText(code) {
        if (code === "revision_conflict")
            return "数据已变化，未保存。请关闭后重新打开；当前输入仍保留。"
        if (String(code).startsWith("invalid_field_value"))
            return "字段值不符合类型或长度：" + String(code).slice(String(code).indexOf(":") + 1)
        return "操作失败：" + code
    }

    function attach() {
        const answer = document.executeCommand("spatial.business.attach",
            { layerId: layerId, tableIds: selected.map(table => table.id) }, observedRevision)
        if (answer.ok === true)
            close()
        else
            feedback = errorText(answer.error)
    }

    function requestClose() {
        if (!choosing && editor.dirty)
            discardConfirmation.open()
        else
            close()
    }

    function publishView() {
        if (choosing)
            return
        recordsViewChanged({ visible: visible, layerId: layerId, featureId: featureId, tableId: tableId, offset: offset })
    }

    function save() {
        if (editor.save())
            offset = editor.page.offset || 0
    }

    function sortedChoices() {
        const items = (catalog.items || []).slice()
        const order = new Map()
        items.forEach((item, index) => order.set(item.id, index))
        items.sort((a, b) => String(a.categoryId || "").localeCompare(String(b.categoryId || ""))
            || order.get(a.id) - order.get(b.id))
        return items
    }

    function categoryName(id) {
        const category = categories.find(item => item.id === id)
        return category ? category.name : "默认分类"
    }

    onOpened: publishView()
    onClosed: publishView()

    SpatialBusinessRecordEditor {
        id: editor
        document: dialog.document
    }

    Shortcut {
        sequence: "Escape"
        enabled: dialog.opened && !dialog.choosing && !discardConfirmation.opened && !recordGrid.confirming
        onActivated: dialog.requestClose()
    }

    background: Rectangle {
        color: "white"
        radius: 6
        border.color: "#dddfe7"
    }

    header: Item {
        implicitHeight: 52
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 10
            spacing: 8
            AppIcon { name: "database"; stroke: "#3976df"; Layout.preferredWidth: 18; Layout.preferredHeight: 18 }
            Column {
                Layout.fillWidth: true
                Label {
                    width: parent.width
                    text: dialog.choosing ? "添加业务数据"
                        : "业务数据 · " + (dialog.page.featureName || dialog.featureId)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.bold: true
                }
                Label {
                    text: dialog.choosing ? "管理关联数据表" : "按对象查询与维护关联记录"
                    color: "#8190a6"
                }
            }
            ToolButton {
                text: "×"
                Accessible.name: "关闭业务数据窗口"
                onClicked: dialog.requestClose()
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        // Choosing mode.
        Label {
            objectName: "businessTargetLayer"
            visible: dialog.choosing
            text: "当前图层  " + dialog.layerName
            textFormat: Text.PlainText
        }
        Label {
            visible: dialog.choosing
            text: "选择要关联的业务数据表  支持多选，最多关联 32 张；已关联表不可取消，原有记录保留。"
            color: "#607488"
        }
        RowLayout {
            visible: dialog.choosing
            AppTextField {
                id: search
                objectName: "businessTableSearch"
                Layout.preferredWidth: 430
                implicitHeight: 36
                placeholderText: "搜索业务数据表名称"
                onTextChanged: {
                    dialog.catalogOffset = 0
                    if (dialog.choosing)
                        dialog.loadCatalog()
                }
            }
            Label {
                text: (search.text.length > 0 ? "匹配 " : "共 ") + (dialog.catalog.total || 0) + " 张业务数据表"
            }
        }
        RowLayout {
            visible: dialog.choosing
            CheckBox {
                objectName: "businessSelectPage"
                tristate: true
                enabled: dialog.pageChoices.length > 0
                checkState: dialog.pageSelectedCount === 0 ? Qt.Unchecked
                    : dialog.pageSelectedCount === dialog.pageChoices.length ? Qt.Checked : Qt.PartiallyChecked
                nextCheckState: () => checkState
                onClicked: dialog.selectPage(dialog.pageSelectedCount !== dialog.pageChoices.length)
            }
            Label { Layout.fillWidth: true; text: "业务数据表" }
            Label { Layout.preferredWidth: 120; text: "备注" }
            Label { Layout.preferredWidth: 100; text: "关联状态" }
        }
        WheelListView {
            id: choices
            objectName: "businessChoiceList"
            visible: dialog.choosing
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: dialog.choosing ? dialog.sortedChoices() : []
            section.property: "categoryId"
            section.delegate: AbstractButton {
                required property string section
                objectName: "businessCategory-" + section
                width: choices.width
                height: 32
                readonly property bool folded: dialog.collapsedCategories.indexOf(section) >= 0
                text: (folded ? "▸  " : "▾  ") + dialog.categoryName(section) + "  ·  本页 "
                    + (dialog.catalog.items || []).filter(item => item.categoryId === section).length
                contentItem: Label { text: parent.text; textFormat: Text.PlainText; verticalAlignment: Text.AlignVCenter }
                onClicked: dialog.collapsedCategories = folded
                    ? dialog.collapsedCategories.filter(id => id !== section)
                    : dialog.collapsedCategories.concat([section])
            }
            delegate: Item {
                id: entry
                required property var modelData
                readonly property bool folded: dialog.collapsedCategories.indexOf(modelData.categoryId) >= 0
                readonly property bool linked: dialog.isAttached(modelData.id)
                readonly property bool chosen: dialog.selected.some(table => table.id === modelData.id)
                width: choices.width
                height: folded ? 0 : 34
                visible: !folded
                RowLayout {
                    anchors.fill: parent
                    CheckBox {
                        objectName: "businessChoose-" + entry.modelData.id
                        text: entry.modelData.name + (entry.linked ? "（已关联）" : "")
                        checked: entry.linked || entry.chosen
                        enabled: !entry.linked
                        contentItem: Label {
                            leftPadding: parent.indicator.width + 6
                            text: entry.modelData.name
                            textFormat: Text.PlainText
                            font.bold: entry.chosen
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        Layout.fillWidth: true
                        onClicked: {
                            const tick = checked
                            checked = Qt.binding(() => entry.linked || entry.chosen)
                            dialog.toggle(entry.modelData, tick)
                        }
                    }
                    Label {
                        Layout.preferredWidth: 120
                        text: "—"
                        ToolTip.visible: noteHover.hovered
                        ToolTip.text: "当前业务表定义尚无备注字段"
                        HoverHandler { id: noteHover }
                    }
                    Label {
                        Layout.preferredWidth: 100
                        text: entry.linked ? "已关联" : entry.chosen ? "待添加" : "未关联"
                    }
                }
            }
            Label {
                anchors.centerIn: parent
                visible: choices.count === 0
                text: search.text.length > 0 ? "没有匹配的业务表，请尝试其他名称。"
                    : "暂无业务表，请先在“业务(B) → 业务数据管理器”中定义。"
            }
        }
        Rectangle {
            visible: dialog.choosing
            Layout.fillWidth: true
            Layout.preferredHeight: 90
            border.color: "#dfe5ed"
            radius: 4
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 6
                RowLayout {
                    Label {
                        Layout.fillWidth: true
                        text: "✓  当前已选 " + dialog.selected.length + " 张业务数据表"
                    }
                    TemplateButton {
                        objectName: "businessClearSelection"
                        text: "清空选择"
                        subtle: true
                        enabled: dialog.selected.length > 0
                        onClicked: {
                            dialog.selected = []
                            dialog.feedback = ""
                        }
                    }
                }
                WheelScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Flow {
                        objectName: "businessSelectedTables"
                        width: parent.width
                        spacing: 6
                        Label { visible: dialog.selected.length === 0; text: "尚未选择业务数据表"; color: "#8190a6" }
                        Repeater {
                            model: dialog.selected
                            Rectangle {
                                required property var modelData
                                objectName: "businessSelectedTag-" + modelData.id
                                height: 26
                                width: Math.min(220, tagRow.implicitWidth + 12)
                                radius: 13
                                color: "#edf3ff"
                                Row {
                                    id: tagRow
                                    x: 6
                                    anchors.verticalCenter: parent.verticalCenter
                                    Label {
                                        objectName: "businessSelectedName-" + parent.parent.modelData.id
                                        width: Math.min(implicitWidth, 180)
                                        text: parent.parent.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                    }
                                    ToolButton {
                                        objectName: "businessRemoveSelected-" + parent.parent.modelData.id
                                        height: 22
                                        text: "×"
                                        Accessible.name: "取消选择业务表：" + parent.parent.modelData.name
                                        onClicked: dialog.toggle(parent.parent.modelData, false)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        Label {
            visible: dialog.choosing
            text: (dialog.document && dialog.document.projectState.bound === true ? "随工程保存" : "临时会话")
                + " · 关联时保留表结构快照 · 备注字段暂未提供"
            color: "#8190a6"
        }

        // Records mode.
        Row {
            visible: !dialog.choosing && dialog.tables.length > 0
            spacing: 2
            Repeater {
                model: dialog.choosing ? [] : dialog.tables
                TabButton {
                    required property var modelData
                    required property int index
                    objectName: "businessTab-" + modelData.id
                    width: Math.max(110, implicitWidth)
                    height: 30
                    text: modelData.name
                    checked: dialog.tabIndex === index
                    enabled: !editor.dirty
                    onClicked: {
                        dialog.tabIndex = index
                        dialog.offset = 0
                        dialog.feedback = ""
                        dialog.refreshRecords()
                    }
                }
            }
        }
        BusinessRecordGrid {
            id: recordGrid
            visible: !dialog.choosing
            Layout.fillWidth: true
            Layout.fillHeight: true
            editor: editor
            onRefreshRequested: dialog.refreshRecords()
        }

        // Paging, both modes.
        RowLayout {
            readonly property string message: dialog.choosing ? dialog.feedback : editor.feedback
            visible: dialog.choosing ? (dialog.feedback.length > 0 || (dialog.catalog.total || 0) > 100)
                : (editor.feedback.length > 0 || (dialog.page.total || 0) > 100)
            Label {
                objectName: "businessFeedback"
                Layout.fillWidth: true
                text: parent.message
                textFormat: Text.PlainText
                color: "#c44848"
                wrapMode: Text.Wrap
            }
            TemplateButton {
                objectName: "businessPreviousPage"
                text: "上一页"
                enabled: dialog.choosing ? dialog.catalogOffset > 0 : !editor.dirty && dialog.offset > 0
                onClicked: {
                    if (dialog.choosing) {
                        dialog.catalogOffset = Math.max(0, dialog.catalogOffset - 100)
                        dialog.loadCatalog()
                    } else {
                        dialog.offset = Math.max(0, dialog.offset - 100)
                        dialog.refreshRecords()
                    }
                }
            }
            TemplateButton {
                objectName: "businessNextPage"
                text: "下一页"
                enabled: dialog.choosing ? (dialog.catalog.nextOffset || -1) >= 0
                    : !editor.dirty && (dialog.page.nextOffset === undefined ? -1 : dialog.page.nextOffset) >= 0
                onClicked: {
                    if (dialog.choosing) {
                        dialog.catalogOffset = dialog.catalog.nextOffset
                        dialog.loadCatalog()
                    } else {
                        dialog.offset = dialog.page.nextOffset
                        dialog.refreshRecords()
                    }
                }
            }
        }
    }

    footer: Item {
        implicitHeight: dialog.choosing ? 56 : 44
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            Label {
                objectName: "businessRelationStatus"
                Layout.fillWidth: true
                visible: dialog.choosing
                text: dialog.selected.length > 0
                    ? "将新增 " + dialog.selected.length + " 张关联表 · 已关联 " + dialog.attached.length + " 张"
                    : "关联关系没有变化 · 已关联 " + dialog.attached.length + " 张"
            }
            Item { Layout.fillWidth: true; visible: !dialog.choosing }
            TemplateButton {
                objectName: "businessDialogCancel"
                text: dialog.choosing || editor.dirty ? "取消" : "关闭"
                onClicked: dialog.requestClose()
            }
            TemplateButton {
                objectName: "businessRecordSave"
                visible: !dialog.choosing
                primary: true
                text: "保存"
                enabled: editor.dirty
                onClicked: dialog.save()
            }
            TemplateButton {
                objectName: "businessAttachConfirm"
                visible: dialog.choosing
                primary: true
                text: "确定添加"
                enabled: dialog.selected.length > 0
                onClicked: dialog.attach()
            }
        }
    }

    VelDialog {
        id: discardConfirmation
        objectName: "businessDiscardConfirmation"
        title: "放弃未保存的修改？"
        width: parent ? Math.min(430, parent.width - 32) : 430
        standardButtons: Dialog.Yes | Dialog.No
        contentItem: Label {
            text: "当前页的编辑、添加、删除和排序尚未保存。放弃后不会修改原有记录。"
            wrapMode: Text.Wrap
        }
        onAccepted: {
            dialog.refreshRecords()
            dialog.close()
        }
    }
}
