import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"
import "../../ui/templates"
import "../../ui"
import "AttributeTemplateText.js" as Words

// The first step of replacing a layer's business fields by an attribute
// template: the project's templates filtered, paged and chosen, with a
// read-only look at one and the way on to the field mapping. All it shows is
// the replacement controller's state; it sends no command itself.
WindowDialog {
    id: dialog

    required property var document
    property string layerId: ""
    readonly property alias picker: controller
    readonly property var state: controller.state
    readonly property bool compact: width < 650
    property string categoryId: ""
    property bool initializing: false
    property real detailsListY: 0
    property var detailsRevision: -1
    readonly property var page: state.page || ({})
    readonly property var layer: state.layer || ({})
    readonly property bool saving: state.saving === true
    readonly property var sourceChoices: [{ name: "全部来源", value: "" }, { name: "系统默认", value: "system" },
        { name: "我的模板", value: "custom" }]
    readonly property var geometryChoices: [{ name: "匹配当前图层", value: "compatible" }, { name: "全部类型", value: "all" },
        { name: "点模板", value: "point" }, { name: "线模板", value: "line" }, { name: "面模板", value: "polygon" },
        { name: "通用模板", value: "generic" }]
    readonly property var directory: [
        { kind: "source", id: "", name: "全部模板", count: page.allCount || 0 },
        { kind: "source", id: "system", name: "系统默认", count: page.systemCount || 0 },
        { kind: "source", id: "custom", name: "我的模板", count: page.customCount || 0 }
    ].concat((page.directory || []).map(category => ({ kind: "category", id: category.id, name: category.name,
        count: category.count })))

    signal completed(string message)

    objectName: "attributeOperationDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(1120, parent.width - 24) : 1120
    height: parent ? Math.min(720, parent.height - 32) : 720
    modal: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    font.pixelSize: 12

    Overlay.modal: Rectangle { color: "#33000000" }

    function geometryText(value) {
        return value && ["point", "line", "polygon"].indexOf(value) < 0 ? document.typeName(value) : Words.geometryText(value)
    }

    function compatible(item) {
        return !item.geometry || item.geometry === layer.geometry
    }

    function resetControls() {
        initializing = true
        search.text = ""
        categoryId = ""
        sourceFilter.currentIndex = 0
        geometryFilter.currentIndex = 0
        initializing = false
    }

    function show() {
        resetControls()
        if (!controller.begin(layerId)) {
            completed(state.feedback || "")
            return
        }
        open()
        search.forceActiveFocus()
    }

    function query(offset) {
        if (initializing)
            return
        controller.query(search.text, sourceFilter.currentValue || "", geometryFilter.currentValue || "compatible",
            categoryId, offset || 0)
    }

    function resetFilters() {
        resetControls()
        query(0)
    }

    function directorySelect(kind, id) {
        initializing = true
        categoryId = kind === "category" ? id : ""
        sourceFilter.currentIndex = kind === "category" || id === "custom" ? 2 : id === "system" ? 1 : 0
        initializing = false
        query(0)
    }

    function leave() {
        if (saving)
            controller.cancel()
        else
            close()
    }

    function requestReplace() {
        if (state.canApply === true && !details.visible)
            mapping.showMapping()
    }

    function showDetails(id) {
        if (details.visible || mapping.visible || saving)
            return
        if (state.selectedId !== id)
            controller.choose(id)
        if (controller.state.selectedId !== id)
            return
        detailsListY = results.contentY
        detailsRevision = document.revision
        details.showDetails()
    }

    function step(key) {
        const items = page.items || []
        if (items.length === 0)
            return false
        const current = items.findIndex(item => item.id === state.selectedId)
        const open = key === Qt.Key_Return || key === Qt.Key_Enter
        if (open && current >= 0) {
            showDetails(items[current].id)
            return true
        }
        const next = key === Qt.Key_Home ? 0 : key === Qt.Key_End ? items.length - 1
            : Math.max(0, Math.min(items.length - 1, current + (key === Qt.Key_Down ? 1 : key === Qt.Key_Up ? -1 : 0)))
        controller.choose(items[next].id)
        results.positionViewAtIndex(next, ListView.Contain)
        if (open)
            showDetails(items[next].id)
        return true
    }

    SpatialTemplateReplacement {
        id: controller
        document: dialog.document
        onFinished: dialog.completed("已替换属性模板")
    }

    Shortcut {
        sequence: "Escape"
        enabled: dialog.opened && !details.visible && !mapping.visible && !(managerLoader.item && managerLoader.item.visible)
        onActivated: dialog.leave()
    }

    background: Rectangle { color: "white"; radius: 6; border.color: "#dddfe7" }

    header: Item {
        implicitHeight: 43
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 10
            AppIcon { name: "attribute-template"; stroke: "#3976df"; Layout.preferredWidth: 16; Layout.preferredHeight: 16 }
            Label { Layout.fillWidth: true; text: "替换属性模板"; font.pixelSize: 13; font.bold: true }
            ToolButton {
                objectName: "attributeTemplateClose"
                text: "×"
                Accessible.name: dialog.saving ? "取消替换" : "关闭替换属性模板"
                onClicked: dialog.leave()
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 8
        enabled: !dialog.saving

        RowLayout {
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Label { text: "当前图层"; color: "#8190a6" }
            Label {
                Layout.maximumWidth: Math.max(80, dialog.width - 400)
                text: dialog.layer.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.bold: true
            }
            Label { text: dialog.geometryText(dialog.layer.geometry) + "图层"; color: "#3976df" }
            Item { Layout.fillWidth: true }
            Label { text: "当前 " + (dialog.layer.fieldCount || 0) + " 个业务字段"; color: "#607488" }
        }
        Label {
            Layout.leftMargin: 18
            text: "选择新的业务字段结构，系统 ID、要素及几何保持不变。"
            color: "#8190a6"
        }

        GridLayout {
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.fillWidth: true
            columns: dialog.compact ? 2 : 3
            AppTextField {
                id: search
                objectName: "attributeTemplateSearch"
                Layout.fillWidth: true
                Layout.columnSpan: dialog.compact ? 2 : 1
                implicitHeight: 31
                placeholderText: "搜索模板名称、分类或说明"
                rightPadding: 30
                onTextChanged: dialog.query(0)
                IconButton {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 26
                    implicitHeight: 26
                    visible: search.text.length > 0
                    iconName: "close"
                    hint: "清空搜索"
                    Accessible.name: "清空搜索"
                    onClicked: {
                        search.text = ""
                        search.forceActiveFocus()
                    }
                }
            }
            AttributeComboBox {
                id: sourceFilter
                objectName: "attributeTemplateSource"
                implicitHeight: 31
                model: dialog.sourceChoices
                textRole: "name"
                valueRole: "value"
                onActivated: {
                    dialog.categoryId = ""
                    dialog.query(0)
                }
            }
            AttributeComboBox {
                id: geometryFilter
                objectName: "attributeTemplateGeometry"
                implicitHeight: 31
                model: dialog.geometryChoices
                textRole: "name"
                valueRole: "value"
                onActivated: dialog.query(0)
            }
        }

        RowLayout {
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 10

            ColumnLayout {
                Layout.preferredWidth: dialog.width < 900 ? 156 : 184
                Layout.fillHeight: true
                visible: !dialog.compact
                Label { text: "模板目录"; font.bold: true }
                Repeater {
                    model: dialog.directory
                    AbstractButton {
                        required property var modelData
                        readonly property bool current: modelData.kind === "category" ? modelData.id === dialog.categoryId
                            : dialog.categoryId === "" && modelData.id === (sourceFilter.currentValue || "")
                        objectName: "replaceTemplateDirectory-" + modelData.kind + "-" + modelData.id
                        Layout.fillWidth: true
                        implicitHeight: 35
                        ToolTip.visible: hovered
                        ToolTip.text: modelData.name
                        hoverEnabled: true
                        contentItem: RowLayout {
                            Item { Layout.preferredWidth: parent.parent.modelData.kind === "category" ? 12 : 0 }
                            AppIcon {
                                Layout.preferredWidth: 14
                                Layout.preferredHeight: 14
                                name: parent.parent.modelData.id === "" ? "layers" : "folder"
                            }
                            Label {
                                Layout.fillWidth: true
                                text: parent.parent.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                            }
                            Label { text: String(parent.parent.modelData.count); color: "#8190a6" }
                        }
                        background: Rectangle { radius: 4; color: parent.current ? "#edf3ff" : parent.hovered ? "#f5f8fc" : "transparent" }
                        onClicked: dialog.directorySelect(modelData.kind, modelData.id)
                    }
                }
                Item { Layout.fillHeight: true }
                Label { text: "可选同类型及通用模板"; color: "#8190a6" }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                RowLayout {
                    Label { Layout.fillWidth: true; text: "模板名称"; color: "#607488" }
                    Label { Layout.preferredWidth: 60; text: "类型"; color: "#607488" }
                    Label { Layout.preferredWidth: 80; text: "字段"; color: "#607488" }
                    Label { Layout.preferredWidth: 80; text: "来源"; color: "#607488" }
                }
                WheelListView {
                    id: results
                    objectName: "attributeTemplateResults"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    focus: true
                    model: dialog.page.items || []
                    currentIndex: (dialog.page.items || []).findIndex(item => item.id === dialog.state.selectedId)
                    Keys.onPressed: event => {
                        if ([Qt.Key_Down, Qt.Key_Up, Qt.Key_Home, Qt.Key_End, Qt.Key_Space, Qt.Key_Return, Qt.Key_Enter]
                                .indexOf(event.key) >= 0)
                            event.accepted = dialog.step(event.key)
                    }
                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        readonly property bool chosen: modelData.id === dialog.state.selectedId
                        readonly property bool fits: dialog.compatible(modelData)
                        objectName: "replaceTemplateRow-" + modelData.id
                        width: results.width
                        height: 49
                        color: chosen ? "#edf3ff" : "white"
                        Accessible.name: modelData.name + (fits ? "" : "，与当前图层不匹配") + "，双击或按 Enter 查看只读详情"
                        Rectangle { width: 3; height: parent.height; color: "#3976df"; visible: row.chosen }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            Column {
                                Layout.fillWidth: true
                                Label {
                                    width: parent.width
                                    text: row.modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: row.fits ? "#303e53" : "#a5afbf"
                                }
                                Label {
                                    width: parent.width
                                    text: (row.modelData.categoryName || "") + (row.fits ? "" : " · 类型不匹配")
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: "#8190a6"
                                }
                            }
                            Label { Layout.preferredWidth: 60; text: dialog.geometryText(row.modelData.geometry) }
                            Label {
                                Layout.preferredWidth: 80
                                text: row.modelData.fieldCount + (dialog.compact ? "" : " 个字段")
                            }
                            Label {
                                Layout.preferredWidth: 80
                                text: row.modelData.sourceKind === "system" ? "系统默认" : "我的模板"
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            hoverEnabled: true
                            ToolTip.visible: containsMouse
                            ToolTip.text: row.modelData.name + "\n双击查看模板详情"
                            ToolTip.delay: 500
                            onClicked: {
                                if (details.visible)
                                    return
                                controller.choose(row.modelData.id)
                                results.forceActiveFocus()
                            }
                            onDoubleClicked: dialog.showDetails(row.modelData.id)
                        }
                    }
                    Column {
                        anchors.centerIn: parent
                        visible: results.count === 0
                        spacing: 8
                        Label { text: "没有找到匹配的模板"; font.bold: true; anchors.horizontalCenter: parent.horizontalCenter }
                        Label { text: "尝试其他关键词，或调整来源与类型。"; color: "#8190a6" }
                        TemplateButton {
                            objectName: "attributeTemplateReset"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "重置筛选"
                            onClicked: dialog.resetFilters()
                        }
                    }
                }
                RowLayout {
                    Label {
                        text: "共 " + (dialog.page.total || 0) + " 个模板"
                            + ((dialog.page.total || 0) > 100 ? " · 第 " + (Math.floor((dialog.page.offset || 0) / 100) + 1) + " 页" : "")
                    }
                    Item { Layout.fillWidth: true }
                    Label {
                        visible: (dialog.page.total || 0) <= 100 && !dialog.compact
                        text: "双击模板查看详情 · 下一步设置字段映射"
                        color: "#8190a6"
                    }
                    TemplateButton {
                        objectName: "attributeTemplatePrevious"
                        visible: (dialog.page.total || 0) > 100
                        text: "上一页"
                        enabled: (dialog.page.offset || 0) > 0
                        onClicked: dialog.query(Math.max(0, dialog.page.offset - 100))
                    }
                    TemplateButton {
                        objectName: "attributeTemplateNext"
                        visible: (dialog.page.total || 0) > 100
                        text: "下一页"
                        enabled: (dialog.page.nextOffset === undefined ? -1 : dialog.page.nextOffset) >= 0
                        onClicked: dialog.query(dialog.page.nextOffset)
                    }
                }
            }
        }

        Label {
            objectName: "attributeDialogError"
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.fillWidth: true
            visible: (dialog.state.feedback || "").length > 0
            text: dialog.state.feedback || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: dialog.saving ? "#8190a6" : "#d9822b"
        }
    }

    footer: Item {
        implicitHeight: 54
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            TemplateButton {
                objectName: "attributeTemplateManage"
                text: "模板管理器"
                iconName: "attribute-template"
                enabled: !dialog.saving
                onClicked: {
                    managerLoader.active = true
                    if (managerLoader.item)
                        managerLoader.item.openManager()
                }
            }
            Label {
                Layout.fillWidth: true
                visible: !dialog.compact
                text: dialog.state.selection ? "已选择「" + dialog.state.selection.name + "」" : "请选择属性模板"
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            Item { Layout.fillWidth: true; visible: dialog.compact }
            TemplateButton {
                objectName: "attributeTemplateCancel"
                text: dialog.saving ? "取消任务" : "取消"
                onClicked: dialog.leave()
            }
            TemplateButton {
                objectName: "attributeDialogApply"
                primary: true
                text: "下一步"
                enabled: dialog.state.canApply === true
                onClicked: dialog.requestReplace()
            }
        }
    }

    AttributeTemplateDetailsDialog {
        id: details
        controller: controller
        onClosed: {
            if (dialog.document.revision !== dialog.detailsRevision)
                controller.refresh()
            Qt.callLater(() => {
                if (!dialog.opened)
                    return
                results.forceLayout()
                results.contentY = Math.max(results.originY, Math.min(dialog.detailsListY,
                    results.originY + results.contentHeight - results.height))
                if (dialog.state.selectedId)
                    results.forceActiveFocus()
                else
                    search.forceActiveFocus()
            })
        }
    }

    AttributeTemplateMappingDialog {
        id: mapping
        controller: controller
        onClosed: if (controller.state.completed === true) dialog.close()
    }

    Loader {
        id: managerLoader
        active: false
        sourceComponent: SpatialAttributeTemplateManager {
            document: dialog.document
        }
    }
    Connections {
        target: managerLoader.item
        ignoreUnknownSignals: true
        function onVisibleChanged() {
            if (!managerLoader.item.visible && dialog.opened)
                controller.refresh()
        }
    }
}
