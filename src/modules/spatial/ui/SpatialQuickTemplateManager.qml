pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "templates"
import "../../../shared"

// The content of the quick drawing template dialog: categories, template
// cards (60 a page) and the details of the selected template, with dialogs
// to create, rename, move and delete templates and categories. Every change
// is one command carrying the revision read when its dialog opened; the
// configuration of symbols, labels, attributes and business data is handed
// to the other managers through configureRequested.
Item {
    id: manager

    property var document: null
    signal configureRequested(string kind, string templateId)

    property string selectedId: ""
    property string feedback: ""
    property string categoryId: ""
    property int pageIndex: 0
    property var catalog: ({ items: [], categories: [], total: 0, allCount: 0 })
    property var selectedEntry: null
    property string editingId: ""
    property string editingCategoryId: ""
    property string pendingDeleteId: ""
    property bool deletingCategory: false
    property double editRevision: -1
    property string dialogError: ""

    readonly property var entries: catalog.items || []
    readonly property var categories: catalog.categories || []
    readonly property var activeCategory: categories.find(category => category.id === categoryId) || null
    readonly property bool compact: width < 950
    readonly property int total: catalog.total || 0
    readonly property int pageCount: Math.max(1, Math.ceil(total / 60))
    readonly property bool categoryEditable: activeCategory !== null && categoryId !== "default"

    objectName: "quickTemplateManagerContent"

    function refresh() {
        if (!manager.document)
            return
        catalog = manager.document.queryQuickTemplates({ categoryId: categoryId, search: templateSearch.text },
                                                       pageIndex * 60, 60)
        if (categoryId.length > 0 && !categories.some(category => category.id === categoryId)) {
            categoryId = ""
            return
        }
        const lastPage = Math.max(0, Math.ceil(total / 60) - 1)
        if (pageIndex > lastPage) {
            pageIndex = lastPage
            return
        }
        if (!entries.some(entry => entry.id === selectedId))
            selectedId = entries.length > 0 ? entries[0].id : ""
        selectedEntry = selectedId.length > 0 ? manager.document.quickTemplateDetails(selectedId) : null
    }

    function selectFirstTemplate() {
        refresh()
        selectedId = entries.length > 0 ? entries[0].id : ""
    }

    function errorText(code) {
        const texts = {
            duplicate_name: "名称已存在，请使用其他名称。",
            invalid_template_name: "请填写模板名称（最多 60 字，不含换行等控制字符）。",
            invalid_category_name: "请填写分类名称（最多 30 字，不含换行等控制字符）。",
            category_not_found: "分类已不存在，请重新打开编辑窗口。",
            template_not_found: "模板已不存在，请重新选择。",
            category_protected: "未分类不能重命名或删除。",
            category_limit: "最多支持 256 个分类。",
            template_limit: "最多支持 10000 个模板。",
            revision_conflict: "内容已发生变化，请取消后重新打开编辑窗口。此次修改未保存。"
        }
        return texts[code] || "操作失败：" + code
    }

    function categoryOf(entry) {
        return entry && entry.categoryName ? entry.categoryName : "未分类"
    }

    function templateGeometry(tool) {
        return tool === "curve" ? "line" : tool === "text" ? "point" : tool
    }

    function symbolPreview(entry) {
        const revision = manager.document ? manager.document.revision : 0
        if (!entry || !entry.symbolId || !manager.document)
            return ({})
        const symbol = manager.document.symbolDetails(entry.symbolId)
        if (!symbol || !symbol.id)
            return ({})
        const copy = Object.assign({}, symbol)
        copy.geometry = templateGeometry(entry.tool)
        return copy
    }

    function editTemplate(create) {
        editingId = create ? "" : selectedId
        templateName.text = create ? "" : (selectedEntry ? selectedEntry.name : "")
        templateGeometryChoice.currentIndex = 0
        const wanted = create ? (categoryId || "default") : (selectedEntry ? selectedEntry.categoryId : "")
        templateCategory.currentIndex = Math.max(0, categories.findIndex(category => category.id === wanted))
        editRevision = manager.document.revision
        dialogError = ""
        newDialog.open()
        templateName.forceActiveFocus()
    }

    function saveNewTemplate() {
        const entry = { name: templateName.text.trim(), categoryId: categories[templateCategory.currentIndex]
                                                                    ? categories[templateCategory.currentIndex].id : "" }
        if (editingId.length > 0)
            entry.id = editingId
        else
            entry.tool = ["point", "line", "polygon"][templateGeometryChoice.currentIndex]
        const result = manager.document.executeCommand("spatial.resource.save", { kind: "templates", entry: entry },
                                                       editRevision)
        if (!result.ok) {
            dialogError = errorText(result.error)
            return
        }
        const editing = editingId.length > 0
        const savedId = String(result.value)
        newDialog.close()
        categorySearch.text = ""
        templateSearch.text = ""
        categoryId = entry.categoryId
        const located = manager.document.queryQuickTemplates({ categoryId: entry.categoryId, locateId: savedId })
        pageIndex = Math.max(0, Math.floor((located.locatedIndex || 0) / 60))
        refresh()
        selectedId = savedId
        feedback = editing ? "模板名称和分类已保存。" : "模板已创建，可继续配置符号、标注、属性和业务数据。"
    }

    function removeSelected() {
        if (selectedId.length === 0)
            return
        deletingCategory = false
        pendingDeleteId = selectedId
        editRevision = manager.document.revision
        dialogError = ""
        deleteMessage.text = "删除模板“" + (selectedEntry ? selectedEntry.name : "") + "”？已绘制的图层和要素会保留。"
        deleteDialog.open()
    }

    function editCategory(create) {
        editingCategoryId = create ? "" : categoryId
        categoryName.text = create ? "" : (activeCategory ? activeCategory.name : "")
        editRevision = manager.document.revision
        dialogError = ""
        categoryDialog.open()
        categoryName.forceActiveFocus()
    }

    function saveCategory() {
        const renaming = editingCategoryId.length > 0
        const result = manager.document.executeCommand("spatial.quickTemplate.category.save",
                                                       { id: editingCategoryId, name: categoryName.text.trim() },
                                                       editRevision)
        if (!result.ok) {
            dialogError = errorText(result.error)
            return
        }
        categoryDialog.close()
        categorySearch.text = ""
        templateSearch.text = ""
        categoryId = String(result.value)
        feedback = renaming ? "分类已重命名。" : "分类已创建。"
    }

    function removeCategory() {
        deletingCategory = true
        pendingDeleteId = categoryId
        editRevision = manager.document.revision
        dialogError = ""
        deleteMessage.text = "删除分类“" + (activeCategory ? activeCategory.name : "") + "”？其中 "
            + (activeCategory ? activeCategory.count : 0) + " 个模板将移至“未分类”，模板配置会保留。"
        deleteDialog.open()
    }

    function confirmDelete() {
        const result = deletingCategory
            ? manager.document.executeCommand("spatial.quickTemplate.category.remove", { id: pendingDeleteId }, editRevision)
            : manager.document.executeCommand("spatial.resource.remove", { kind: "templates", id: pendingDeleteId },
                                              editRevision)
        if (!result.ok) {
            dialogError = errorText(result.error)
            return
        }
        deleteDialog.close()
        if (deletingCategory) {
            categoryId = "default"
            templateSearch.text = ""
        }
        feedback = deletingCategory ? "分类已删除，模板已移至未分类。" : "模板已删除。"
    }

    onCategoryIdChanged: { pageIndex = 0; refresh() }
    onPageIndexChanged: refresh()
    onSelectedIdChanged: selectedEntry = selectedId.length > 0 && manager.document
                         ? manager.document.quickTemplateDetails(selectedId) : null
    Component.onCompleted: refresh()

    Connections {
        target: manager.document
        function onGroupsChanged() { manager.refresh() }
        function onProjectOpened() {
            newDialog.close()
            categoryDialog.close()
            deleteDialog.close()
            manager.categoryId = ""
            templateSearch.text = ""
            manager.feedback = ""
            manager.refresh()
        }
    }

    component TextAction: Button {
        id: action
        implicitHeight: 23
        leftPadding: 7
        rightPadding: 7
        hoverEnabled: true
        font.pixelSize: 11
        opacity: enabled ? 1 : 0.35
        contentItem: Label { text: action.text; font: action.font; color: action.hovered ? "#5d63ff" : "#777d8a" }
        background: Rectangle {
            radius: 3
            color: action.hovered ? "#f0f0fd" : "transparent"
            border.width: action.visualFocus ? 2 : 0
            border.color: "#868aff"
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.preferredWidth: manager.width < 800 ? 139 : 166
            Layout.maximumWidth: Layout.preferredWidth
            Layout.fillHeight: true
            Layout.margins: 8
            Layout.bottomMargin: 0
            spacing: 4
            RowLayout {
                Label { Layout.fillWidth: true; text: "模板分类"; font.pixelSize: 12; font.bold: true; color: "#5d63ff" }
                ToolButton {
                    objectName: "quickCategoryNew"
                    text: "+"; font.pixelSize: 20; implicitWidth: 28; implicitHeight: 28
                    Accessible.name: "新建分类"
                    onClicked: manager.editCategory(true)
                }
            }
            AppTextField {
                id: categorySearch
                objectName: "quickCategorySearch"
                Layout.fillWidth: true
                implicitHeight: 30
                font.pixelSize: 11
                placeholderText: "搜索分类"
            }
            Rectangle {
                objectName: "quickCategoryAll"
                Layout.fillWidth: true
                implicitHeight: 39
                radius: 3
                color: manager.categoryId.length === 0 ? "#f0f1f7" : "transparent"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    AppIcon { width: 14; height: 14; name: "folder"; stroke: manager.categoryId.length === 0 ? "#5d63ff" : "#9498a2" }
                    Label { Layout.fillWidth: true; text: "全部模板"; font.pixelSize: 12; color: manager.categoryId.length === 0 ? "#5d63ff" : "#6d7380" }
                    Label { text: manager.catalog.allCount || 0; font.pixelSize: 11; color: "#9498a2" }
                }
                TapHandler { onTapped: manager.categoryId = "" }
            }
            WheelListView {
                objectName: "quickCategoryList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 3
                model: manager.categories.filter(category => String(category.name).toLowerCase()
                                                 .indexOf(categorySearch.text.trim().toLowerCase()) >= 0)
                delegate: Rectangle {
                    id: categoryRow
                    required property var modelData
                    readonly property bool chosen: modelData.id === manager.categoryId
                    objectName: "quickCategory-" + modelData.id
                    width: ListView.view.width
                    height: 39
                    radius: 3
                    color: chosen ? "#f0f1f7" : hover.hovered ? "#f5f6fa" : "transparent"
                    HoverHandler { id: hover }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        AppIcon { width: 14; height: 14; name: "folder"; stroke: categoryRow.chosen ? "#5d63ff" : "#9498a2" }
                        Label {
                            Layout.fillWidth: true
                            text: categoryRow.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: categoryRow.chosen ? "#5d63ff" : "#6d7380"
                        }
                        Label { text: categoryRow.modelData.count; font.pixelSize: 11; color: "#9498a2" }
                    }
                    TapHandler { onTapped: manager.categoryId = categoryRow.modelData.id }
                }
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: 44
                Rectangle { width: parent.width; height: 1; color: "#e9eaee" }
                Row {
                    y: 11
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: manager.width < 520 ? 0 : 8
                    TextAction { objectName: "quickCategoryRename"; text: "重命名"; enabled: manager.categoryEditable; onClicked: manager.editCategory(false) }
                    TextAction { objectName: "quickCategoryDelete"; text: "删除"; enabled: manager.categoryEditable; onClicked: manager.removeCategory() }
                }
            }
        }

        Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: "#e6e9ef" }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.fillHeight: true
            Layout.margins: 14
            spacing: 10
            RowLayout {
                Label {
                    Layout.fillWidth: true
                    text: manager.activeCategory ? manager.activeCategory.name : "全部模板"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.bold: true
                    color: "#303e53"
                }
                TemplateButton { objectName: "quickTemplateCreate"; text: "新建模板"; primary: true; onClicked: manager.editTemplate(true) }
                TemplateButton {
                    objectName: "quickTemplateDelete"; text: "删除"; danger: true
                    enabled: manager.selectedId.length > 0
                    onClicked: manager.removeSelected()
                }
            }
            RowLayout {
                AppTextField {
                    id: templateSearch
                    objectName: "quickTemplateSearch"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 360
                    implicitHeight: 32
                    leftPadding: 28
                    placeholderText: "搜索名称或编号"
                    onTextChanged: { manager.pageIndex = 0; manager.refresh() }
                    AppIcon { x: 8; anchors.verticalCenter: parent.verticalCenter; width: 14; height: 14; name: "search"; stroke: "#8a95a5" }
                }
                Item { Layout.fillWidth: true }
                Label { text: manager.total + " 个模板"; font.pixelSize: 11; color: "#8a95a5" }
            }
            WheelScrollView {
                id: cardsView
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: availableWidth
                Flow {
                    id: cards
                    readonly property int columns: cardsView.availableWidth >= 760 ? 3 : cardsView.availableWidth >= 470 ? 2 : 1
                    width: cardsView.availableWidth
                    spacing: 10
                    Repeater {
                        model: manager.entries
                        delegate: Button {
                            id: card
                            required property var modelData
                            objectName: "quickManagerCard-" + modelData.id
                            width: (cards.width - (cards.columns - 1) * 10) / cards.columns
                            height: 146
                            padding: 7
                            checkable: true
                            checked: modelData.id === manager.selectedId
                            onClicked: manager.selectedId = modelData.id
                            background: Rectangle {
                                radius: 6
                                color: card.checked ? "#effbf7" : "white"
                                border.color: card.checked ? "#14b887" : "#e2e7ee"
                            }
                            contentItem: Column {
                                spacing: 6
                                Rectangle {
                                    width: parent.width
                                    height: 84
                                    radius: 3
                                    color: "#f5f7f9"
                                    SpatialSymbolPreview {
                                        visible: !!card.modelData.symbolId
                                        anchors.fill: parent
                                        anchors.margins: 10
                                        symbol: visible ? manager.symbolPreview(card.modelData) : ({})
                                        background: "plain"
                                    }
                                    AppIcon {
                                        visible: !card.modelData.symbolId
                                        anchors.centerIn: parent
                                        width: 48; height: 48
                                        name: card.modelData.tool || "draw-template"
                                        stroke: "#3976df"
                                    }
                                }
                                Label {
                                    width: parent.width
                                    text: card.modelData.name
                                    textFormat: Text.PlainText
                                    maximumLineCount: 2
                                    wrapMode: Text.Wrap
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    font.bold: true
                                    color: "#303e53"
                                }
                                Label {
                                    width: parent.width
                                    text: manager.categoryOf(card.modelData) + " · " + card.modelData.id
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 10
                                    color: "#8a95a5"
                                }
                            }
                        }
                    }
                }
                Label {
                    parent: cardsView
                    anchors.centerIn: parent
                    visible: manager.entries.length === 0
                    horizontalAlignment: Text.AlignHCenter
                    text: templateSearch.text.trim().length > 0 ? "没有匹配的模板" : "此分类还没有模板\n点击“新建模板”添加"
                    color: "#8a95a5"
                }
            }
            RowLayout {
                visible: manager.total > 60
                TemplateButton {
                    objectName: "quickTemplatePrevious"; text: "上一页"
                    enabled: manager.pageIndex > 0
                    onClicked: manager.pageIndex -= 1
                }
                Label {
                    objectName: "quickTemplatePageLabel"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: (manager.pageIndex + 1) + " / " + manager.pageCount
                }
                TemplateButton {
                    objectName: "quickTemplateNext"; text: "下一页"
                    enabled: (manager.pageIndex + 1) * 60 < manager.total
                    onClicked: manager.pageIndex += 1
                }
            }
        }

        Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: "#e6e9ef" }

        WheelScrollView {
            Layout.preferredWidth: manager.compact ? 205 : 285
            Layout.maximumWidth: Layout.preferredWidth
            Layout.fillHeight: true
            contentWidth: availableWidth
            ColumnLayout {
                width: parent.width - (manager.compact ? 20 : 28)
                x: manager.compact ? 10 : 14
                y: manager.compact ? 10 : 14
                spacing: 8
                Label { text: "模板配置"; font.pixelSize: 13; font.bold: true }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 122
                    radius: 5
                    color: "#f7f9fb"
                    border.color: "#e5e9ef"
                    SpatialSymbolPreview {
                        visible: !!manager.selectedEntry && !!manager.selectedEntry.symbolId
                        anchors.fill: parent
                        anchors.margins: 10
                        symbol: visible ? manager.symbolPreview(manager.selectedEntry) : ({})
                        background: "plain"
                    }
                    AppIcon {
                        visible: !manager.selectedEntry || !manager.selectedEntry.symbolId
                        anchors.centerIn: parent
                        width: 44; height: 44
                        name: manager.selectedEntry ? manager.selectedEntry.tool : "draw-template"
                        stroke: "#3976df"
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: manager.selectedEntry ? manager.selectedEntry.name : "未选择模板"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: manager.selectedEntry ? manager.selectedEntry.id : "选择模板后维护预配置内容"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: "#8a95a5"
                }
                Label {
                    objectName: "quickTemplateCategoryLabel"
                    Layout.fillWidth: true
                    text: manager.selectedEntry ? "分类：" + manager.categoryOf(manager.selectedEntry) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                }
                TemplateButton {
                    objectName: "quickTemplateEdit"
                    Layout.fillWidth: true
                    text: "编辑名称与分类"
                    enabled: !!manager.selectedEntry
                    onClicked: manager.editTemplate(false)
                }
                Repeater {
                    model: [{ key: "symbols", icon: "symbols", title: "符号与样式", detail: "设置点、线、面符号样式" },
                        { key: "labels", icon: "text", title: "标注规则", detail: "设置标注内容、字体和位置" },
                        { key: "attributes", icon: "attribute-template", title: "属性表模板", detail: "设置字段、默认值和校验规则" },
                        { key: "business", icon: "database", title: "业务数据绑定", detail: "关联业务表并设置后续操作" }]
                    delegate: Button {
                        id: configure
                        required property var modelData
                        Layout.fillWidth: true
                        implicitHeight: 49
                        hoverEnabled: true
                        enabled: !!manager.selectedEntry
                        onClicked: manager.configureRequested(modelData.key, manager.selectedId)
                        background: Rectangle { radius: 5; color: configure.hovered ? "#f3f7fc" : "white"; border.color: "#e2e7ee" }
                        contentItem: RowLayout {
                            spacing: 8
                            AppIcon { width: 20; height: 20; name: configure.modelData.icon; stroke: "#3976df" }
                            Column {
                                Layout.fillWidth: true
                                Label { text: configure.modelData.title; font.pixelSize: 12; color: "#3c4a5f" }
                                Label { width: parent.width; text: configure.modelData.detail; font.pixelSize: 10; color: "#8a95a5"; elide: Text.ElideRight }
                            }
                            Label { text: "›"; font.pixelSize: 18; color: "#9aa4b3" }
                        }
                    }
                }
                Label {
                    objectName: "quickTemplateFeedback"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: manager.feedback
                    font.pixelSize: 11
                    color: "#139e86"
                }
            }
        }
    }

    VelDialog {
        id: newDialog
        objectName: "quickTemplateNewDialog"
        width: parent ? Math.min(430, parent.width - 32) : 430
        title: manager.editingId.length > 0 ? "编辑模板" : "新建快速绘制模板"
        ColumnLayout {
            width: parent ? parent.width : 390
            spacing: 8
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: manager.editingId.length > 0 ? "调整模板名称与所属分类，现有配置将保留。" : "选择分类与要素类型，创建后可继续配置模板。"
            }
            VelTextField {
                id: templateName
                objectName: "quickTemplateName"
                Layout.fillWidth: true
                placeholderText: "模板名称"
                maximumLength: 60
                Keys.onReturnPressed: manager.saveNewTemplate()
            }
            Label { text: "所属分类" }
            VelComboBox {
                id: templateCategory
                objectName: "quickTemplateCategory"
                Layout.fillWidth: true
                model: manager.categories
                textRole: "name"
                valueRole: "id"
            }
            Label { visible: manager.editingId.length === 0; text: "要素类型" }
            VelComboBox {
                id: templateGeometryChoice
                objectName: "quickTemplateGeometry"
                visible: manager.editingId.length === 0
                Layout.fillWidth: true
                model: ["点", "线", "面"]
            }
            Label {
                objectName: "quickTemplateDialogError"
                visible: manager.dialogError.length > 0
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: manager.dialogError
                color: "#c84e4e"
            }
        }
        footer: VelDialogButtonBox {
            TemplateButton {
                objectName: "quickTemplateNewCancel"; text: "取消"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: newDialog.close()
            }
            TemplateButton {
                objectName: "quickTemplateNewSave"
                text: manager.editingId.length > 0 ? "保存" : "创建"
                primary: true
                enabled: templateName.text.trim().length > 0 && templateCategory.currentIndex >= 0
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: manager.saveNewTemplate()
            }
        }
    }

    VelDialog {
        id: categoryDialog
        objectName: "quickCategoryDialog"
        width: parent ? Math.min(400, parent.width - 32) : 400
        title: manager.editingCategoryId.length > 0 ? "重命名分类" : "新建分类"
        ColumnLayout {
            width: parent ? parent.width : 360
            VelTextField {
                id: categoryName
                objectName: "quickCategoryName"
                Layout.fillWidth: true
                placeholderText: "分类名称"
                maximumLength: 30
                Keys.onReturnPressed: manager.saveCategory()
            }
            Label { visible: manager.dialogError.length > 0; text: manager.dialogError; color: "#c84e4e" }
        }
        footer: VelDialogButtonBox {
            TemplateButton {
                objectName: "quickCategoryCancel"; text: "取消"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: categoryDialog.close()
            }
            TemplateButton {
                objectName: "quickCategorySave"; text: "保存"; primary: true
                enabled: categoryName.text.trim().length > 0
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: manager.saveCategory()
            }
        }
    }

    VelDialog {
        id: deleteDialog
        objectName: "quickTemplateDeleteDialog"
        width: parent ? Math.min(430, parent.width - 32) : 430
        title: manager.deletingCategory ? "删除分类" : "删除模板"
        ColumnLayout {
            width: parent ? parent.width : 390
            Label { id: deleteMessage; Layout.fillWidth: true; wrapMode: Text.Wrap; textFormat: Text.PlainText }
            Label { visible: manager.dialogError.length > 0; text: manager.dialogError; color: "#c84e4e" }
        }
        footer: VelDialogButtonBox {
            TemplateButton {
                objectName: "quickTemplateDeleteCancel"; text: "取消"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: deleteDialog.close()
            }
            TemplateButton {
                objectName: "quickTemplateDeleteConfirm"; text: "删除"; danger: true
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: manager.confirmDelete()
            }
        }
    }
}
