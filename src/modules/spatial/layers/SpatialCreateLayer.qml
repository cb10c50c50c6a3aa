pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../shared"
import "../ui/panels"
import "../ui/templates"
import "create"
import "table"

// Creates a vector layer in a group, or changes the definition of a layer
// that has no features yet: name, group, geometry, fields, name field and,
// for a new layer, its default style. Pure presentation over the dialog's
// own SpatialLayerEditor, which holds the working definition and submits it
// as "spatial.layer.create" or "spatial.layer.update"; nothing here calls
// the document. Closing only hides the dialog; the next opening begins a new
// definition in the editor.
WindowDialog {
    id: dialog

    required property var document
    readonly property alias editor: layerEditor
    readonly property string windowTitle: layerEditor.editing ? "编辑图层" : "创建图层"
    readonly property bool narrow: width < 760
    readonly property bool stacked: width < 560
    readonly property string geometryLabel: layerEditor.geometry === "point" ? "点"
        : layerEditor.geometry === "line" ? "线" : "面"
    property string confirmationAction: ""
    property string confirmationTitle: ""
    property string confirmationText: ""
    property int configurationPage: 0
    readonly property bool styleValid: layerEditor.editing || (!!layerEditor.styleEditor && layerEditor.styleEditor.valid)
    readonly property alias fieldGrid: fieldGrid
    readonly property alias templatePicker: picker
    readonly property alias confirmation: confirmation
    readonly property alias nameInput: nameInput
    readonly property alias content: content

    signal layerCreated(string id)
    signal layerEdited(string id)

    objectName: "createLayerDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(1120, parent.width - 24) : 1120
    height: parent ? Math.min(layerEditor.editing ? 670 : 780, parent.height - 30) : 670
    padding: 0
    modal: true
    closePolicy: Popup.NoAutoClose
    Overlay.modal: Rectangle { color: "#1c393e51" }
    background: Rectangle {
        color: "white"
        radius: 5
        border.color: "#dddfe7"
    }

    function openForGroup(groupId) {
        if (!layerEditor.begin(groupId || ""))
            return
        openDraft()
    }

    function openForLayer(layerId) {
        if (!layerEditor.beginEdit(layerId))
            return false
        openDraft()
        return true
    }

    function openDraft() {
        configurationPage = 0
        open()
        content.contentY = 0
        fieldGrid.resetScroll()
        nameInput.forceActiveFocus()
        nameInput.selectAll()
    }

    function leave() {
        if (layerEditor.dirty)
            ask("discard", layerEditor.editing ? "放弃图层修改？" : "放弃创建图层？",
                "当前图层配置尚未保存，放弃后将不保留。")
        else
            close()
    }

    function ask(action, title, message) {
        confirmationAction = action
        confirmationTitle = title
        confirmationText = message
        confirmation.open()
    }

    function removeField() {
        if (layerEditor.selectedCount !== 0)
            ask("delete", "删除选中的字段？", "字段将从当前配置中移除，保存后生效。")
    }

    function showPage(page) {
        configurationPage = page
        content.contentY = 0
    }

    function create() {
        const editing = layerEditor.editing
        if (!editing && !styleValid) {
            configurationPage = 1
            return
        }
        const id = layerEditor.save()
        if (id.length > 0) {
            if (editing)
                layerEdited(id)
            else
                layerCreated(id)
            close()
            return
        }
        if (layerEditor.name.trim().length === 0) {
            nameInput.forceActiveFocus()
            return
        }
        configurationPage = 0
        fieldGrid.focusRow()
    }

    function confirm() {
        confirmation.close()
        switch (confirmationAction) {
        case "discard":
            close()
            break
        case "delete":
            layerEditor.removeChecked()
            break
        case "reset":
            layerEditor.resetFields()
            break
        case "template":
            if (layerEditor.useTemplate())
                picker.close()
            break
        }
    }

    // Escape leaves, unless a cell took it to revert its text.
    function handleKey(event) {
        if (event.key !== Qt.Key_Escape || confirmation.visible || picker.visible)
            return
        event.accepted = true
        leave()
    }

    // Ctrl+Return submits from anywhere in the dialog, a combo box or a
    // button included, even while the submit button is disabled.
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: dialog.opened && !dialog.confirmation.visible && !dialog.templatePicker.visible
        onActivated: dialog.create()
    }

    SpatialLayerEditor {
        id: layerEditor
        document: dialog.document
    }

    header: Rectangle {
        objectName: "createLayerHeader"
        implicitHeight: 43
        color: "transparent"
        Keys.onPressed: event => dialog.handleKey(event)
        AppIcon {
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: "spatial"
            stroke: "#5d63ff"
        }
        Text {
            x: 41
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.windowTitle
            font.pixelSize: 13
            font.bold: true
            color: "#454953"
        }
        LayerCreateButton {
            objectName: "createLayerClose"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            quiet: true
            iconName: "close"
            Accessible.name: "关闭" + dialog.windowTitle
            onClicked: dialog.leave()
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
    }

    contentItem: WheelScrollArea {
        id: content
        objectName: "createLayerContent"
        contentHeight: Math.max(height, column.height + 32)
        verticalScrollBar.policy: contentHeight > height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        Keys.onPressed: event => dialog.handleKey(event)

        ColumnLayout {
            id: column
            readonly property real side: dialog.narrow ? 15 : 22
            x: side
            y: 18
            width: content.width - 2 * side
            height: Math.max(content.height - 36, implicitHeight)
            spacing: 13

            GridLayout {
                id: basic
                objectName: "createLayerBasicInfo"
                Layout.fillWidth: true
                Layout.bottomMargin: 7
                columns: dialog.stacked ? 2 : 3
                columnSpacing: 18
                rowSpacing: 13
                readonly property real share: dialog.stacked ? (width - 18) / 2 : (width - 36) / 3.4

                ColumnLayout {
                    Layout.columnSpan: dialog.stacked ? 2 : 1
                    Layout.fillWidth: true
                    Layout.preferredWidth: dialog.stacked ? basic.width : (basic.width - 36) * 1.4 / 3.4
                    spacing: 6
                    Text { text: "图层名称 *"; font.pixelSize: 11; color: "#888e9a" }
                    AppTextField {
                        id: nameInput
                        objectName: "layerNameInput"
                        Layout.fillWidth: true
                        implicitHeight: 31
                        text: layerEditor.name
                        maximumLength: 60
                        placeholderText: "输入图层名称"
                        selectByMouse: true
                        font.pixelSize: 12
                        leftPadding: 9
                        rightPadding: 30
                        color: "#454953"
                        placeholderTextColor: "#aeb1ba"
                        background: Rectangle {
                            radius: 3
                            border.color: nameInput.activeFocus ? "#8287ff" : "#dcdfe6"
                        }
                        onTextEdited: layerEditor.name = text
                        LayerCreateButton {
                            objectName: "createNameClear"
                            anchors.right: parent.right
                            anchors.rightMargin: 2
                            anchors.verticalCenter: parent.verticalCenter
                            width: 27
                            height: 27
                            quiet: true
                            iconName: "close"
                            enabled: layerEditor.name.length > 0
                            Accessible.name: "清空图层名称"
                            onClicked: {
                                layerEditor.name = ""
                                nameInput.forceActiveFocus()
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: basic.share
                    spacing: 6
                    Text { text: "所属分组"; font.pixelSize: 11; color: "#888e9a" }
                    AttributeComboBox {
                        objectName: "createLayerGroup"
                        Layout.fillWidth: true
                        implicitHeight: 31
                        model: layerEditor.groupItems
                        textRole: "name"
                        valueRole: "id"
                        currentIndex: layerEditor.groupItems.findIndex(item => item.id === layerEditor.groupId)
                        onActivated: index => layerEditor.groupId = layerEditor.groupItems[index].id
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: basic.share
                    spacing: 6
                    Text { text: "几何类型"; font.pixelSize: 11; color: "#888e9a" }
                    Row {
                        Layout.preferredHeight: 31
                        spacing: dialog.stacked ? 10 : 24
                        Repeater {
                            model: [["point", "点"], ["line", "线"], ["polygon", "面"]]
                            delegate: RadioButton {
                                id: kind
                                required property var modelData
                                objectName: "createGeometry-" + modelData[0]
                                height: 31
                                text: modelData[1]
                                checked: layerEditor.geometry === modelData[0]
                                autoExclusive: false
                                padding: 0
                                spacing: 6
                                font.pixelSize: 12
                                Accessible.name: modelData[1] + "图层"
                                indicator: Rectangle {
                                    x: kind.leftPadding
                                    y: (kind.height - height) / 2
                                    width: 14
                                    height: 14
                                    radius: 7
                                    color: "white"
                                    border.width: kind.visualFocus ? 2 : 1
                                    border.color: kind.checked || kind.visualFocus ? "#5d63ff" : "#9498a2"
                                    Rectangle {
                                        anchors.centerIn: parent
                                        width: 8
                                        height: 8
                                        radius: 4
                                        visible: kind.checked
                                        color: "#5d63ff"
                                    }
                                }
                                contentItem: Text {
                                    leftPadding: kind.indicator.width + kind.spacing
                                    verticalAlignment: Text.AlignVCenter
                                    text: kind.text
                                    font: kind.font
                                    color: kind.checked ? "#5d63ff" : "#454953"
                                }
                                onClicked: {
                                    layerEditor.geometry = kind.modelData[0]
                                    checked = Qt.binding(() => layerEditor.geometry === kind.modelData[0])
                                }
                            }
                        }
                    }
                }
            }

            Row {
                visible: !layerEditor.editing
                spacing: 8
                Repeater {
                    model: ["属性字段", "图层样式"]
                    delegate: TemplateButton {
                        required property int index
                        required property string modelData
                        objectName: "createLayerTab-" + index
                        text: modelData
                        primary: dialog.configurationPage === index
                        onClicked: dialog.showPage(index)
                    }
                }
            }

            // The fields page.
            RowLayout {
                visible: dialog.configurationPage === 0
                spacing: 14
                Text { text: "名称字段"; font.pixelSize: 12; color: "#777e8a" }
                VelComboBox {
                    objectName: "createLayerNameField"
                    Layout.preferredWidth: 220
                    model: layerEditor.nameFieldItems
                    textRole: "name"
                    valueRole: "key"
                    currentIndex: Math.max(0, layerEditor.nameFieldItems.findIndex(
                        item => item.key === layerEditor.nameField))
                    onActivated: index => layerEditor.nameField = layerEditor.nameFieldItems[index].key
                }
                Text {
                    visible: !dialog.stacked
                    text: "可稍后在图层面板更新"
                    font.pixelSize: 11
                    color: "#9498a2"
                }
            }

            Flow {
                id: toolbar
                objectName: "createFieldToolbar"
                visible: dialog.configurationPage === 0
                Layout.fillWidth: true
                spacing: 8
                readonly property real spare: width - addButton.width - insertButton.width - deleteButton.width
                    - upButton.width - downButton.width - templateButton.width - 1 - 7 * 8
                readonly property bool full: layerEditor.count >= 256

                TemplateButton {
                    id: addButton
                    objectName: "createAddField"
                    text: "添加字段"
                    iconName: "plus"
                    subtle: true
                    enabled: !toolbar.full
                    onClicked: {
                        layerEditor.addField()
                        fieldGrid.focusRow()
                    }
                }
                TemplateButton {
                    id: insertButton
                    objectName: "createInsertField"
                    text: "插入字段"
                    iconName: "insert-field"
                    enabled: !toolbar.full && layerEditor.selectedRow >= 0
                    onClicked: {
                        layerEditor.addField(true)
                        fieldGrid.focusRow()
                    }
                }
                TemplateButton {
                    id: deleteButton
                    objectName: "createDeleteFields"
                    text: "删除字段"
                    iconName: "delete"
                    danger: true
                    enabled: layerEditor.selectedCount > 0
                    onClicked: dialog.removeField()
                }
                Rectangle {
                    visible: !dialog.stacked
                    width: 1
                    height: 17
                    y: 7
                    color: "#e9eaee"
                }
                TemplateButton {
                    id: upButton
                    objectName: "createMoveFieldUp"
                    text: "上移"
                    iconName: "move-up"
                    enabled: layerEditor.selectedRow > 0
                    onClicked: layerEditor.moveField(-1)
                }
                TemplateButton {
                    id: downButton
                    objectName: "createMoveFieldDown"
                    text: "下移"
                    iconName: "move-down"
                    enabled: layerEditor.selectedRow >= 0 && layerEditor.selectedRow < layerEditor.count - 1
                    onClicked: layerEditor.moveField(1)
                }
                Item {
                    visible: toolbar.spare >= 0
                    width: Math.max(0, toolbar.spare)
                    height: 31
                }
                TemplateButton {
                    id: templateButton
                    objectName: "createChooseTemplate"
                    text: "引用属性模板"
                    iconName: "attribute-template"
                    onClicked: picker.openPicker()
                }
            }

            LayerCreateFieldGrid {
                id: fieldGrid
                objectName: "createFieldGrid"
                visible: dialog.configurationPage === 0
                editor: layerEditor
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 120
                Layout.preferredHeight: 120
                onRemoveRequested: dialog.removeField()
            }

            RowLayout {
                visible: dialog.configurationPage === 0
                spacing: 15
                VelCheckBox {
                    id: advanced
                    objectName: "createAdvancedFields"
                    text: "更多字段属性"
                }
                Text {
                    Layout.fillWidth: true
                    text: "字段注释用于显示，字段名称用于存储；字段长度仅适用于文本，默认值可留空。ID 由系统自动维护。"
                    font.pixelSize: 11
                    color: "#9ca2af"
                    wrapMode: Text.Wrap
                }
                LayerCreateButton {
                    objectName: "createResetFields"
                    quiet: true
                    text: "恢复默认字段"
                    font.pixelSize: 11
                    onClicked: dialog.ask("reset", "恢复默认字段？", "当前字段配置将替换为默认的名称字段，基本信息会保留。")
                }
            }

            RowLayout {
                id: advancedRow
                readonly property var field: {
                    layerEditor.count
                    return layerEditor.field(layerEditor.selectedRow)
                }
                visible: dialog.configurationPage === 0 && advanced.checked
                enabled: layerEditor.selectedRow >= 0
                spacing: 10
                Text { text: "所选字段的小数位"; font.pixelSize: 12; color: "#777e8a" }
                VelTextField {
                    objectName: "createFieldPrecision"
                    Layout.preferredWidth: 70
                    maximumLength: 2
                    enabled: advancedRow.field.type === "Double"
                    text: advancedRow.field.precision !== undefined && advancedRow.field.precision !== null
                        ? String(advancedRow.field.precision) : ""
                    onTextEdited: layerEditor.setField(layerEditor.selectedRow, "precision", text)
                }
                Text { text: "单位"; font.pixelSize: 12; color: "#777e8a" }
                VelTextField {
                    objectName: "createFieldUnit"
                    Layout.preferredWidth: 100
                    maximumLength: 16
                    text: advancedRow.field.unit !== undefined && advancedRow.field.unit !== null
                        ? String(advancedRow.field.unit) : ""
                    onTextEdited: layerEditor.setField(layerEditor.selectedRow, "unit", text)
                }
            }

            // The style page, for a new layer only.
            LayerStylePane {
                objectName: "createLayerStylePane"
                visible: dialog.configurationPage === 1 && !layerEditor.editing
                Layout.fillWidth: true
                editor: layerEditor.styleEditor
                currentType: layerEditor.geometry
            }
            Item {
                visible: dialog.configurationPage === 1
                Layout.fillHeight: true
            }

            Text {
                objectName: "createLayerFeedback"
                Layout.fillWidth: true
                visible: text.length > 0
                text: !dialog.styleValid ? "样式参数无效，请在“图层样式”中修正。" : layerEditor.feedback
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: "#c74855"
                wrapMode: Text.Wrap
            }
        }
    }

    footer: Rectangle {
        objectName: "createLayerFooter"
        implicitHeight: 54
        color: "#fcfcfe"
        Keys.onPressed: event => dialog.handleKey(event)
        Rectangle { width: parent.width; height: 1; color: "#e9eaee" }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: dialog.narrow ? 10 : 20
            anchors.rightMargin: dialog.narrow ? 10 : 20
            spacing: 9
            Text {
                objectName: "createLayerSummary"
                text: dialog.geometryLabel + "图层  /  " + layerEditor.count + " 个属性字段"
                font.pixelSize: dialog.stacked ? 10 : 11
                color: "#949aa8"
            }
            Text {
                objectName: "createLayerTemplateState"
                visible: !dialog.narrow
                Layout.fillWidth: true
                text: layerEditor.templateName.length === 0 ? ""
                    : layerEditor.templateName + (layerEditor.templateEdited ? " · 已调整字段" : " · 已引用")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                color: "#5d63ff"
            }
            Item {
                visible: dialog.narrow
                Layout.fillWidth: true
            }
            TemplateButton {
                objectName: "createLayerCancel"
                Layout.preferredWidth: 67
                text: "取消"
                onClicked: dialog.leave()
            }
            TemplateButton {
                objectName: "createLayerSubmit"
                primary: true
                text: layerEditor.editing ? "保存修改" : "创建图层"
                enabled: layerEditor.name.trim().length > 0 && dialog.styleValid
                onClicked: dialog.create()
            }
        }
    }

    LayerCreateTemplatePicker {
        id: picker
        editor: layerEditor
        onReplaceRequested: dialog.ask("template", "引用此属性模板？",
            "将使用所选模板的字段替换当前 " + layerEditor.count + " 个字段。")
    }

    VelDialog {
        id: confirmation
        objectName: "createLayerConfirmation"
        width: parent ? Math.min(410, parent.width - 32) : 410
        padding: 22
        title: dialog.confirmationTitle
        Text {
            width: confirmation.availableWidth
            text: dialog.confirmationText
            font.pixelSize: 12
            lineHeight: 1.6
            color: "#888e9a"
            wrapMode: Text.Wrap
        }
        footer: VelDialogButtonBox {
            TemplateButton {
                objectName: "createConfirmCancel"
                text: dialog.confirmationAction === "template" ? "返回选择" : "继续编辑"
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: confirmation.close()
            }
            TemplateButton {
                objectName: "createConfirmOk"
                primary: true
                text: ({ discard: layerEditor.editing ? "放弃修改" : "放弃创建", delete: "删除字段", reset: "恢复默认",
                         template: "替换并引用" })[dialog.confirmationAction] || ""
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: dialog.confirm()
            }
        }
    }
}
