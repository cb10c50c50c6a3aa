import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../shared"
import "labels"

// The label settings of one layer, one feature or a batch of selected
// features, and the label part of a quick drawing template: a shell over a
// SpatialLabelEditor, which owns the draft, its validation, the preview and
// the feedback. Every edit goes to the editor at once; every value shown is
// read back from it.
WindowDialog {
    id: labelDialog

    required property var document
    readonly property alias editor: labelEditor
    property int page: 0
    property int region: 0
    property int listColumn: 1
    property string quickTemplateId: ""
    readonly property bool quickTemplateMode: quickTemplateId.length > 0
    property string colorKey: "color"
    readonly property var s: labelEditor.settings
    readonly property var previewData: labelEditor.preview
    readonly property bool featureMode: !!labelEditor.details.feature
    readonly property bool compact: width < 900
    readonly property bool expression: labelEditor.expressionEditing
    // A refused quick-template save, shown in the footer.
    property string templateFeedback: ""
    readonly property string statusText: templateFeedback.length > 0 ? templateFeedback
        : labelEditor.feedback.length > 0 ? labelEditor.feedback
        : labelEditor.dirty ? "有未应用的修改" : "设置已就绪"
    readonly property alias discardDialog: discardDialog
    readonly property alias expressionDiscardDialog: expressionDiscard
    readonly property alias resetDialog: resetConfirmation
    readonly property alias colorPicker: picker

    objectName: "labelSettingsDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(1140, parent.width - 24) : 1140
    height: parent ? Math.min(744, parent.height - 24) : 744
    padding: 0
    modal: true
    closePolicy: Popup.NoAutoClose
    background: Rectangle {
        color: "white"
        radius: 8
        border.color: "#dfe3eb"
    }

    function openLayer(id) {
        quickTemplateId = ""
        templateFeedback = ""
        if (!labelEditor.beginContext(id))
            return false
        page = 0
        region = 0
        open()
        return true
    }

    function openForQuickTemplate(id, templateId) {
        quickTemplateId = templateId
        templateFeedback = ""
        if (labelEditor.begin(id)) {
            page = 0
            region = 0
            open()
        }
    }

    // Saved through the resource command, so that a refusal can say why.
    function saveToQuickTemplate() {
        const templates = document.quickTemplates || []
        const entry = templates.find(template => template.id === quickTemplateId)
        if (!entry)
            return
        const copy = Object.assign({}, entry, { labelSettings: labelEditor.settings })
        const result = document.executeCommand("spatial.resource.save", { kind: "templates", entry: copy })
        if (result.ok && result.value) {
            templateFeedback = ""
            close()
        } else {
            templateFeedback = result.error || ""
        }
    }

    function requestClose() {
        if (labelEditor.dirty)
            discardDialog.open()
        else
            close()
    }

    function leaveExpression() {
        if (labelEditor.expressionDirty)
            expressionDiscard.open()
        else
            labelEditor.endExpression(false)
    }

    function focusListCell(row, column) {
        region = row
        listColumn = column
        expressionPage.focusRow(row, column)
    }

    function pickColour(anchor, key, opacityKey, colour) {
        colorKey = key
        picker.opacityKey = opacityKey
        picker.show(anchor, colour)
    }

    function acceptMain() {
        if (labelEditor.save())
            close()
    }

    onAboutToHide: picker.close()

    SpatialLabelEditor {
        id: labelEditor
        objectName: "labelEditor"
        document: labelDialog.document
    }

    ColorPicker {
        id: picker
        objectName: "labelColorPicker"
        property string opacityKey: "opacity"
        onColorEdited: value => {
            const hex = "#" + byteHex(value.r) + byteHex(value.g) + byteHex(value.b)
            labelEditor.setValue(labelDialog.colorKey, hex)
            labelEditor.setValue(opacityKey, Math.round(value.a * 100))
        }
    }

    Shortcut {
        enabled: labelDialog.opened
        sequence: "Ctrl+S"
        onActivated: {
            if (labelDialog.expression)
                labelEditor.endExpression(true)
            else
                labelEditor.save()
        }
    }

    contentItem: FocusScope {
        Keys.onEscapePressed: {
            if (labelDialog.expression)
                labelDialog.leaveExpression()
            else
                labelDialog.requestClose()
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            // Header.
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                color: "white"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 20
                    anchors.rightMargin: 12
                    spacing: 8
                    Label {
                        text: "A"
                        font.pixelSize: 20
                        font.bold: true
                        color: "#595ed4"
                    }
                    Label {
                        text: labelDialog.expression ? "组合字段" : "标注设置"
                        font.pixelSize: 16
                        font.bold: true
                        color: "#303747"
                    }
                    Label {
                        objectName: "labelSettingsSubtitle"
                        Layout.fillWidth: true
                        leftPadding: 12
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        color: "#697383"
                        readonly property var details: labelEditor.details
                        text: details.selectionCount > 1 ? "已选 " + details.selectionCount + " 个要素 · 共同字段"
                            : labelDialog.featureMode ? (details.feature.name || "") + " · 单个要素"
                            : details.layer && details.layer.name ? details.layer.name : ""
                    }
                    Button {
                        implicitWidth: 30
                        text: "×"
                        flat: true
                        Accessible.name: "关闭标注设置"
                        onClicked: labelDialog.requestClose()
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: "#e8eaf0"
                }
            }

            // Main view.
            RowLayout {
                visible: !labelDialog.expression
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                Rectangle {
                    Layout.preferredWidth: labelDialog.width < 620 ? 112 : 172
                    Layout.fillHeight: true
                    color: "#fbfcfe"
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 7
                        Label {
                            Layout.fillWidth: true
                            Layout.topMargin: 12
                            font.pixelSize: 14
                            font.bold: true
                            color: "#3d4656"
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: labelDialog.featureMode ? (labelEditor.details.feature.name || "")
                                : labelEditor.details.layer ? (labelEditor.details.layer.name || "") : ""
                        }
                        Label {
                            Layout.bottomMargin: 16
                            color: "#697383"
                            text: labelDialog.featureMode ? "单个要素"
                                : (labelEditor.details.layer ? labelEditor.details.layer.featureCount || 0 : 0) + " 个要素"
                        }
                        Repeater {
                            model: ["常用设置", "位置与显示"]
                            Rectangle {
                                required property int index
                                required property string modelData
                                objectName: "labelPage-" + index
                                Layout.fillWidth: true
                                Layout.preferredHeight: 42
                                radius: 5
                                color: labelDialog.page === index ? "#eff0fc" : "transparent"
                                Text {
                                    anchors.centerIn: parent
                                    text: modelData
                                    font.pixelSize: 13
                                    color: labelDialog.page === index ? "#595ed4" : "#606a7a"
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: {
                                        labelDialog.page = index
                                        formScroll.contentItem.contentY = 0
                                    }
                                }
                            }
                        }
                        Item { Layout.fillHeight: true }
                        Label {
                            Layout.bottomMargin: 12
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            color: "#697383"
                            text: labelDialog.featureMode ? "仅设置当前要素的标注" : "仅设置当前图层的标注"
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 0
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 54
                        color: "#f8f9fc"
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 20
                            anchors.rightMargin: 20
                            LabelCheck {
                                dialog: labelDialog
                                key: "enabled"
                                text: labelDialog.featureMode ? "显示本要素的标注" : "显示本图层的标注"
                            }
                            Item { Layout.fillWidth: true }
                            Label {
                                visible: labelDialog.width >= 900
                                text: "调整后点击“应用”保存"
                                font.pixelSize: 12
                                color: "#697383"
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        spacing: 0
                        ScrollView {
                            id: formScroll
                            objectName: "labelSettingsScroll"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            contentWidth: availableWidth
                            ColumnLayout {
                                width: formScroll.availableWidth
                                spacing: 0
                                LabelSettingsForm {
                                    Layout.fillWidth: true
                                    Layout.margins: 22
                                    dialog: labelDialog
                                }
                                LabelPreviewPane {
                                    visible: labelDialog.compact
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 400
                                    dialog: labelDialog
                                }
                            }
                        }
                        LabelPreviewPane {
                            visible: !labelDialog.compact
                            Layout.preferredWidth: 292
                            Layout.fillHeight: true
                            dialog: labelDialog
                        }
                    }
                }
            }

            LabelExpressionPage {
                id: expressionPage
                visible: labelDialog.expression
                Layout.fillWidth: true
                Layout.fillHeight: true
                dialog: labelDialog
            }

            // Footer.
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 64
                color: "#fcfcfe"
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 9
                    VelButton {
                        visible: !labelDialog.expression
                        text: "恢复默认"
                        onClicked: resetConfirmation.open()
                    }
                    Label {
                        objectName: "labelSettingsStatus"
                        Layout.fillWidth: true
                        font.pixelSize: 12
                        color: "#697383"
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: labelDialog.statusText
                    }
                    VelButton {
                        text: "取消"
                        onClicked: labelDialog.expression ? labelDialog.leaveExpression() : labelDialog.requestClose()
                    }
                    VelButton {
                        objectName: "labelApply"
                        visible: !labelDialog.expression
                        enabled: labelEditor.dirty
                        text: "应用"
                        onClicked: labelEditor.save()
                    }
                    VelButton {
                        objectName: "labelSave"
                        visible: !labelDialog.quickTemplateMode
                        primary: true
                        text: labelDialog.expression ? "使用此组合" : "确定"
                        onClicked: labelDialog.expression ? labelEditor.endExpression(true) : labelDialog.acceptMain()
                    }
                    VelButton {
                        objectName: "quickTemplateLabelSave"
                        visible: labelDialog.quickTemplateMode && !labelDialog.expression
                        primary: true
                        text: "保存所选配置到快速绘制模板"
                        onClicked: labelDialog.saveToQuickTemplate()
                    }
                }
            }
        }
    }

    VelDialog {
        id: discardDialog
        objectName: "labelDiscardDialog"
        width: Math.min(368, labelDialog.width - 20)
        title: "放弃未应用的修改？"
        standardButtons: Dialog.Discard | Dialog.Cancel
        onDiscarded: {
            close()
            labelDialog.close()
        }
        Label {
            width: discardDialog.availableWidth
            wrapMode: Text.Wrap
            text: "已经应用的设置会保留，本次尚未应用的修改将被放弃。"
        }
    }

    VelDialog {
        id: expressionDiscard
        width: Math.min(368, labelDialog.width - 20)
        title: "放弃组合内容的修改？"
        standardButtons: Dialog.Discard | Dialog.Cancel
        onDiscarded: {
            close()
            labelEditor.endExpression(false)
        }
        Label {
            width: expressionDiscard.availableWidth
            wrapMode: Text.Wrap
            text: "当前编辑的组合尚未用于标注。"
        }
    }

    VelDialog {
        id: resetConfirmation
        width: Math.min(368, labelDialog.width - 20)
        title: "恢复默认设置？"
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: labelEditor.reset()
        Label {
            width: resetConfirmation.availableWidth
            wrapMode: Text.Wrap
            text: "恢复默认字段、14 pt 字号和白色描边；应用后保存。"
        }
    }
}
