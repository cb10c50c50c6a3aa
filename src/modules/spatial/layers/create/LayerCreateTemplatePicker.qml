pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// Chooses one of the project's attribute templates for the layer being
// created: search, pages of 100, a card per template and a preview of the
// chosen one's fields. List, paging, choice and preview live in the
// create-layer dialog's SpatialLayerEditor; the picker only asks the dialog
// to confirm the replacement, and the dialog closes it when that succeeds.
WindowDialog {
    id: picker

    required property var editor
    readonly property alias searchText: search.text

    signal replaceRequested()

    objectName: "createTemplatePicker"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(576, parent.width - 32) : 576
    height: parent ? Math.min(610, parent.height - 32) : 610
    padding: 0
    modal: true
    closePolicy: Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: "#1c393e51" }
    background: Rectangle {
        color: "white"
        radius: 5
        border.color: "#e9eaee"
    }

    function openPicker() {
        search.clear()
        editor.queryTemplates()
        open()
    }

    function geometryText(geometry) {
        return geometry === "point" ? "点图层" : geometry === "line" ? "线图层"
            : geometry === "polygon" ? "面图层" : "不限几何类型"
    }

    header: Rectangle {
        implicitHeight: 43
        color: "transparent"
        Text {
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            text: "引用属性模板"
            font.pixelSize: 13
            font.bold: true
            color: "#454953"
        }
        LayerCreateButton {
            objectName: "createTemplateClose"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            quiet: true
            iconName: "close"
            Accessible.name: "关闭模板选择"
            onClicked: picker.close()
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#e9eaee" }
    }

    contentItem: ColumnLayout {
        spacing: 14

        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 25
            Layout.rightMargin: 25
            Layout.topMargin: 20
            text: "选择与当前图层类型匹配的模板，预览后引用。"
            font.pixelSize: 12
            color: "#9498a2"
            wrapMode: Text.Wrap
        }

        AppTextField {
            id: search
            objectName: "createTemplateSearch"
            Layout.fillWidth: true
            Layout.leftMargin: 25
            Layout.rightMargin: 25
            implicitHeight: 31
            leftPadding: 36
            placeholderText: "搜索模板名称"
            selectByMouse: true
            font.pixelSize: 12
            background: Rectangle {
                radius: 3
                border.color: search.activeFocus ? "#8287ff" : "#e9eaee"
                AppIcon {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    name: "search"
                    stroke: "#9498a2"
                }
            }
            onTextEdited: picker.editor.queryTemplates(text)
        }

        WheelListView {
            id: list
            objectName: "createTemplateList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 80
            Layout.leftMargin: 25
            Layout.rightMargin: 25
            spacing: 8
            clip: true
            model: picker.editor ? picker.editor.templateItems : []
            ScrollBar.vertical: WheelScrollBar {}
            delegate: Button {
                id: card
                required property var modelData
                readonly property bool chosen: picker.editor.templateChoice === String(modelData.id)
                objectName: "createTemplate-" + modelData.id
                width: ListView.view.width
                height: 66
                padding: 13
                hoverEnabled: true
                Accessible.name: String(modelData.name)
                background: Rectangle {
                    radius: 3
                    color: card.chosen ? "#f3f3ff" : card.hovered ? "#fafafd" : "white"
                    border.color: card.chosen ? "#8287ff" : "#e9eaee"
                }
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon {
                        Layout.preferredWidth: 26
                        Layout.preferredHeight: 26
                        name: card.modelData.geometry ? "create-" + card.modelData.geometry : "attribute-template"
                        stroke: "#5d63ff"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 5
                        Text {
                            Layout.fillWidth: true
                            text: String(card.modelData.name)
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: "#454953"
                            elide: Text.ElideRight
                        }
                        Text {
                            text: picker.geometryText(card.modelData.geometry)
                            font.pixelSize: 10
                            color: "#9498a2"
                        }
                    }
                    Text {
                        text: card.modelData.fieldCount + " 个字段"
                        font.pixelSize: 10
                        color: "#9498a2"
                    }
                }
                onClicked: picker.editor.chooseTemplate(String(modelData.id))
            }

            Text {
                objectName: "createTemplateEmpty"
                anchors.centerIn: parent
                visible: list.count === 0
                text: "没有匹配的模板\n可在“视图 → 属性模板”中创建"
                horizontalAlignment: Text.AlignHCenter
                lineHeight: 1.6
                font.pixelSize: 12
                color: "#9498a2"
            }
        }

        RowLayout {
            objectName: "createTemplatePager"
            visible: picker.editor && picker.editor.templateTotal > 100
            Layout.leftMargin: 25
            Layout.rightMargin: 25
            spacing: 8
            Text {
                text: "第 " + (Math.floor(picker.editor.templateOffset / 100) + 1) + " 页"
                font.pixelSize: 11
                color: "#9498a2"
            }
            LayerCreateButton {
                objectName: "createTemplatePrevious"
                text: "上一页"
                enabled: picker.editor.templateOffset > 0
                onClicked: picker.editor.queryTemplates(search.text, Math.max(0, picker.editor.templateOffset - 100))
            }
            LayerCreateButton {
                objectName: "createTemplateNext"
                text: "下一页"
                enabled: picker.editor.templateNextOffset >= 0
                onClicked: picker.editor.queryTemplates(search.text, picker.editor.templateNextOffset)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 25
            Layout.rightMargin: 25
            Layout.preferredHeight: 86
            color: "#fafafd"
            radius: 3
            WheelScrollArea {
                id: previewArea
                anchors.fill: parent
                anchors.margins: 10
                contentHeight: Math.max(height, previewText.implicitHeight)
                Text {
                    id: previewText
                    objectName: "createTemplatePreview"
                    width: previewArea.width
                    text: picker.editor && picker.editor.templateChoice !== ""
                        ? "字段预览\n" + picker.editor.templatePreview.join("\u3000\u00b7\u3000")
                        : "选择模板后，在这里查看字段结构。"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    lineHeight: 1.6
                    color: "#9498a2"
                    wrapMode: Text.Wrap
                }
            }
        }

        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 25
            Layout.rightMargin: 25
            Layout.bottomMargin: 17
            text: "引用后将替换当前字段，仍可继续编辑。"
            font.pixelSize: 11
            color: "#9498a2"
            wrapMode: Text.Wrap
        }
    }

    footer: Rectangle {
        implicitHeight: 54
        color: "#fcfcfe"
        Rectangle { width: parent.width; height: 1; color: "#e9eaee" }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            spacing: 9
            Text {
                objectName: "createTemplateCount"
                Layout.fillWidth: true
                text: (picker.editor ? picker.editor.templateTotal : 0) + " 个匹配模板"
                font.pixelSize: 11
                color: "#9498a2"
            }
            LayerCreateButton {
                objectName: "createTemplateCancel"
                text: "取消"
                onClicked: picker.close()
            }
            LayerCreateButton {
                objectName: "createTemplateApply"
                primary: true
                text: "引用模板"
                enabled: !!picker.editor && picker.editor.templateChoice !== ""
                onClicked: picker.replaceRequested()
            }
        }
    }
}
