pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"

// The editor face of the attribute template manager: the template's name,
// category and geometry over a SpatialTemplateEditor, the field toolbar, the
// field grid and the save bar. It changes nothing but the editor's draft:
// leaving, saving and asked removals go to the host through signals.
ColumnLayout {
    id: face

    required property SpatialTemplateEditor editor
    required property bool business
    // The categories offered, as the list face reads them.
    required property var categories
    readonly property alias grid: fieldGrid

    signal backRequested()
    signal saveRequested()
    signal removeFieldRequested(int row)

    function focusName() {
        nameField.forceActiveFocus()
    }

    function releaseName() {
        nameField.focus = false
    }

    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 50
        color: "#fafafd"
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 19
            spacing: 13
            TemplateButton {
                objectName: "templateEditorBack"
                text: "‹ 返回"
                subtle: true
                width: 67
                onClicked: face.backRequested()
            }
            Rectangle { width: 1; height: 18; anchors.verticalCenter: parent.verticalCenter; color: "#e9eaee" }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 12
                color: "#454953"
                text: (face.editor.templateId.length > 0 ? "编辑" : "新建") + (face.business ? "业务表" : "模板")
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        Layout.topMargin: 17
        Layout.bottomMargin: 16
        spacing: 18
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 140
            Label { text: face.business ? "业务表名称" : "模板名称"; font.pixelSize: 11; color: "#888e9a" }
            AppTextField {
                id: nameField
                objectName: "templateName"
                Layout.fillWidth: true
                implicitHeight: 31
                font.pixelSize: 12
                text: face.editor.name
                maximumLength: 60
                placeholderText: "例如：道路信息"
                selectByMouse: true
                onTextEdited: face.editor.name = text
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 100
            Label { text: "所属分类"; font.pixelSize: 11; color: "#888e9a" }
            VelComboBox {
                objectName: "templateCategoryChoice"
                Layout.fillWidth: true
                implicitHeight: 31
                model: face.categories
                textRole: "name"
                valueRole: "id"
                currentIndex: face.categories.findIndex(category => category.id === face.editor.categoryId)
                onActivated: index => face.editor.categoryId = face.categories[index].id
            }
        }
        ColumnLayout {
            visible: !face.business
            Layout.fillWidth: true
            Layout.preferredWidth: 100
            Label { text: "几何类型"; font.pixelSize: 11; color: "#888e9a" }
            VelComboBox {
                readonly property var values: ["point", "line", "polygon", ""]
                objectName: "templateGeometryChoice"
                Layout.fillWidth: true
                implicitHeight: 31
                model: face.editor.geometry.length === 0 ? ["点", "线", "面", "不限（兼容模板）"] : ["点", "线", "面"]
                currentIndex: values.indexOf(face.editor.geometry)
                onActivated: index => face.editor.geometry = values[index]
            }
        }
    }

    Flow {
        Layout.fillWidth: true
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        Layout.bottomMargin: 10
        spacing: 8
        TemplateButton {
            objectName: "templateAddField"
            text: "添加字段"; iconName: "plus"; subtle: true
            enabled: face.editor.count < 256
            onClicked: { face.editor.addField(); fieldGrid.focusSelected() }
        }
        TemplateButton {
            objectName: "templateInsertField"
            text: "插入字段"; iconName: "insert-field"
            enabled: face.editor.selectedRow >= 0 && face.editor.count < 256
            onClicked: { face.editor.addField(true); fieldGrid.focusSelected() }
        }
        TemplateButton {
            objectName: "templateDeleteField"
            text: "删除字段"; iconName: "delete"; danger: true
            enabled: face.editor.selectedRow >= 0
            onClicked: face.removeFieldRequested(face.editor.selectedRow)
        }
        TemplateButton {
            objectName: "templateMoveUp"
            text: "上移"; iconName: "move-up"
            enabled: face.editor.selectedRow > 0
            onClicked: { face.editor.moveField(-1); fieldGrid.focusSelected() }
        }
        TemplateButton {
            objectName: "templateMoveDown"
            text: "下移"; iconName: "move-down"
            enabled: face.editor.selectedRow >= 0 && face.editor.selectedRow < face.editor.count - 1
            onClicked: { face.editor.moveField(1); fieldGrid.focusSelected() }
        }
    }

    TemplateFieldGrid {
        id: fieldGrid
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        editor: face.editor
        onRemoveRequested: row => face.removeFieldRequested(row)
    }

    Label {
        Layout.leftMargin: 22
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        text: "字段注释用于显示，字段名称用于存储；字段长度仅适用于文本，默认值可留空。"
        font.pixelSize: 11
        color: "#b0b4bc"
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 54
        color: "#fcfcfe"
        Rectangle { width: parent.width; height: 1; color: "#e9eaee" }
        RowLayout {
            anchors.fill: parent
            anchors.margins: 20
            anchors.topMargin: 0
            anchors.bottomMargin: 0
            spacing: 9
            Label {
                objectName: "templateEditorFeedback"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: face.editor.feedback.length > 0 ? "#ce5961" : "#9498a2"
                text: face.editor.feedback.length > 0 ? face.editor.feedback : "修改后点击保存"
            }
            TemplateButton { objectName: "templateCancel"; text: "取消"; implicitWidth: 67; onClicked: face.backRequested() }
            TemplateButton { objectName: "templateSave"; text: "保存"; primary: true; implicitWidth: 67; onClicked: face.saveRequested() }
        }
    }
}
