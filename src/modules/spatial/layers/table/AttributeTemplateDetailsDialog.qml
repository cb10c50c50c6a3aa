import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"
import "../../ui/templates"
import "AttributeTemplateText.js" as Words

// One attribute template shown read-only while the user chooses in the
// picker: its identity, description and field structure with a filter. The
// identity is a copy taken on opening; the fields are the controller's
// preview, read live. It changes nothing.
WindowDialog {
    id: dialog

    required property var controller
    property var selection: ({})
    property string layerGeometry: ""
    readonly property bool compact: width < 600
    readonly property bool compatible: !selection.geometry || selection.geometry === layerGeometry
    readonly property string filter: search.text.trim()

    objectName: "attributeTemplateDetails"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(940, parent.width - 40) : 940
    height: parent ? Math.min(640, parent.height - 48) : 640
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    font.pixelSize: 12

    Overlay.modal: Rectangle { color: "#33000000" }

    function showDetails() {
        const state = controller.state
        if (!state.selectedId || state.saving === true)
            return
        selection = Object.assign({}, state.selection || {})
        layerGeometry = (state.layer || {}).geometry || ""
        search.text = ""
        grid.resetScroll()
        body.contentItem.contentY = 0
        open()
        done.forceActiveFocus()
    }

    background: Rectangle { color: "white"; radius: 6; border.color: "#dddfe7" }

    header: Item {
        implicitHeight: 43
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 10
            AppIcon { name: "attribute-template"; stroke: "#3976df"; Layout.preferredWidth: 16; Layout.preferredHeight: 16 }
            Label { text: "属性模板详情"; font.pixelSize: 13; font.bold: true }
            Row {
                spacing: 3
                AppIcon { name: "lock"; width: 12; height: 12; anchors.verticalCenter: parent.verticalCenter }
                Label { text: "只读"; color: "#8190a6" }
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "attributeTemplateDetailsClose"
                text: "×"
                Accessible.name: "关闭属性模板详情"
                onClicked: dialog.close()
            }
        }
    }

    contentItem: WheelScrollView {
        id: body
        objectName: "attributeTemplateDetailsBody"
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            width: body.availableWidth - 36
            x: 18
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "attributeTemplateDetailsName"
                    Layout.fillWidth: true
                    text: dialog.selection.name || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.bold: true
                    HoverHandler { id: nameHover }
                    ToolTip.visible: nameHover.hovered
                    ToolTip.text: dialog.selection.name || ""
                }
                Label { text: Words.geometryText(dialog.selection.geometry) + "模板"; color: "#3976df" }
            }
            GridLayout {
                Layout.fillWidth: true
                columns: dialog.compact ? 1 : 3
                Repeater {
                    model: [
                        { caption: "模板分类", value: dialog.selection.categoryName || "未分类" },
                        { caption: "来源", value: dialog.selection.sourceKind === "system" ? "系统默认" : "我的模板" },
                        { caption: "更新日期", value: dialog.selection.updatedAt ? String(dialog.selection.updatedAt).slice(0, 10) : "未记录" }
                    ]
                    Column {
                        required property var modelData
                        Layout.fillWidth: true
                        Label { text: parent.modelData.caption; color: "#8190a6" }
                        Label {
                            width: parent.width
                            text: parent.modelData.value
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            HoverHandler { id: factHover }
                            ToolTip.visible: factHover.hovered
                            ToolTip.text: text
                        }
                    }
                }
            }
            Label { text: "说明"; color: "#8190a6" }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(57, description.implicitHeight)
                Label {
                    id: description
                    objectName: "attributeTemplateDetailsDescription"
                    width: parent.width
                    text: dialog.selection.description || "暂无说明"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
            }
            Label {
                objectName: "attributeTemplateDetailsIncompatible"
                visible: !dialog.compatible
                text: "此" + Words.geometryText(dialog.selection.geometry) + "模板与当前" + Words.geometryText(dialog.layerGeometry)
                    + "图层不匹配，可查看详情。"
                color: "#d9822b"
            }

            GridLayout {
                Layout.fillWidth: true
                columns: dialog.compact ? 1 : 3
                Label { text: "字段结构"; font.bold: true }
                Label {
                    objectName: "attributeTemplateDetailsCount"
                    Layout.fillWidth: true
                    text: dialog.filter.length > 0
                        ? dialog.controller.preview.filteredCount + " / " + dialog.controller.preview.count + " 个字段"
                        : dialog.controller.preview.count + " 个业务字段"
                    color: "#607488"
                }
                AppTextField {
                    id: search
                    objectName: "attributeTemplateDetailsSearch"
                    Layout.preferredWidth: dialog.compact ? -1 : 224
                    Layout.fillWidth: dialog.compact
                    placeholderText: "筛选字段名称或注释"
                    Accessible.name: "筛选详情中的字段名称或注释"
                    rightPadding: 30
                    onTextChanged: grid.resetScroll()
                    IconButton {
                        objectName: "attributeTemplateDetailsClear"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 26
                        implicitHeight: 26
                        visible: search.text.length > 0
                        iconName: "close"
                        hint: "清空字段筛选"
                        Accessible.name: "清空字段筛选"
                        onClicked: {
                            search.text = ""
                            search.forceActiveFocus()
                        }
                    }
                }
            }
            TemplateFieldGrid {
                id: grid
                objectName: "attributeTemplateDetailsGrid"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(200, dialog.height - 420)
                editor: dialog.controller.preview
                previewOnly: true
                detailsOnly: true
                searchText: dialog.filter

                Column {
                    objectName: "attributeTemplateDetailsEmpty"
                    anchors.centerIn: parent
                    visible: dialog.controller.preview.filteredCount === 0
                    spacing: 6
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: dialog.filter.length > 0 ? "没有找到匹配的字段" : "此模板暂无业务字段"
                        font.bold: true
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: dialog.filter.length > 0 ? "试试其他字段名称或注释。" : "可关闭详情，继续查看其他模板。"
                        color: "#8190a6"
                    }
                    TemplateButton {
                        objectName: "attributeTemplateDetailsReset"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: dialog.filter.length > 0
                        text: "清空筛选"
                        onClicked: {
                            search.text = ""
                            search.forceActiveFocus()
                        }
                    }
                }
            }
            Label { text: "字段长度仅适用于文本；“未设置”表示模板没有默认值。"; color: "#8190a6" }
        }
    }

    footer: Item {
        implicitHeight: 54
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            AppIcon { name: "info"; Layout.preferredWidth: 14; Layout.preferredHeight: 14 }
            Label { Layout.fillWidth: true; text: "仅查看模板定义，系统 ID 不包含在业务字段中。"; color: "#607488" }
            TemplateButton {
                id: done
                objectName: "attributeTemplateDetailsDone"
                Layout.preferredWidth: 72
                primary: true
                text: "关闭"
                onClicked: dialog.close()
            }
        }
    }
}
