import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"
import "../../layers/table"
import "../templates"
import "SymbolFormat.js" as SymbolFormat

// The page on which one symbol is edited: a live preview, the layer stack,
// the symbol's name, group, geometry and tags, the active layer's kind,
// asset, shape, colours and numbers, and a footer with the editor's
// feedback. It is a view over the host's editor: it shows what the editor
// holds and hands every change to it through setValue or a layer operation.
// Text fields follow the editor only while they are not focused.
ColumnLayout {
    id: pane

    required property var editor
    required property var groups
    property bool targetMode: false
    property string previewBackground: "grid"

    readonly property var entry: editor ? editor.entry : ({})
    readonly property var currentLayer: editor ? editor.activeLayer : ({})
    readonly property var layerStyle: currentLayer && currentLayer.style ? currentLayer.style : null
    readonly property string kind: currentLayer && currentLayer.source ? currentLayer.source.kind : ""
    readonly property bool basic: kind === "basic"
    readonly property string geometryKind: entry && entry.geometry ? entry.geometry : ""
    readonly property bool wide: width >= 650

    signal backRequested()
    signal saveRequested()
    signal applyRequested()
    signal assetRequested()

    function focusName() {
        nameField.forceActiveFocus()
    }

    function groupIndex() {
        const list = groups || []
        for (let i = 0; i < list.length; ++i) {
            if (list[i].id === entry.groupId)
                return i
        }
        return -1
    }

    function shapeIndex() {
        const options = editor ? editor.shapeOptions : []
        for (let i = 0; i < options.length; ++i) {
            if (options[i].id === editor.activeShape)
                return i
        }
        return -1
    }

    function numberText(key) {
        if (!layerStyle)
            return ""
        return Number(SymbolFormat.shortNumber(SymbolFormat.styleNumber(layerStyle, key))).toFixed(2)
    }

    function opacityKeyOf(key) {
        return currentLayer && currentLayer.geometry === "line" ? "opacity" : key + "Opacity"
    }

    function openPicker(anchor, key) {
        picker.styleKey = key
        picker.opacityKey = opacityKeyOf(key)
        const style = layerStyle || {}
        picker.show(anchor, SymbolFormat.swatchColor(style[key], style[picker.opacityKey]))
    }

    spacing: 0
    onVisibleChanged: {
        if (!visible)
            picker.close()
    }

    component Caption: Label {
        font.pixelSize: 11
        color: "#858b98"
    }

    component Input: AppTextField {
        id: input
        Layout.fillWidth: true
        implicitHeight: 32
        font.pixelSize: 12
        selectByMouse: true
        background: Rectangle {
            radius: 3
            color: "white"
            border.color: input.activeFocus ? "#8287ff" : "#dcdfe6"
        }
    }

    component Heading: Rectangle {
        property string title
        Layout.fillWidth: true
        implicitHeight: 32
        color: "#f7f8fa"
        Label {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            text: parent.title
            font.pixelSize: 12
            font.bold: true
            color: "#454953"
        }
    }

    // A stored value shown in a field that keeps what the user types while
    // it has the focus.
    component GuardedInput: Input {
        id: guarded
        property string stored
        property string styleKey
        Binding on text {
            when: !guarded.activeFocus
            value: guarded.stored
            restoreMode: Binding.RestoreNone
        }
        onTextEdited: pane.editor.setValue(styleKey, text)
    }

    component ColorField: ColumnLayout {
        id: colorField
        required property string styleKey
        required property string title
        spacing: 7
        Caption { text: colorField.title }
        RowLayout {
            spacing: 7
            ColorSwatch {
                id: swatch
                objectName: "symbolColor-" + colorField.styleKey
                implicitWidth: 32
                implicitHeight: 32
                Accessible.name: colorField.title
                value: {
                    const style = pane.layerStyle || {}
                    return SymbolFormat.swatchColor(style[colorField.styleKey], style[pane.opacityKeyOf(colorField.styleKey)])
                }
                onClicked: pane.openPicker(swatch, colorField.styleKey)
            }
            GuardedInput {
                objectName: "symbolColorText-" + colorField.styleKey
                styleKey: colorField.styleKey
                maximumLength: 7
                validator: RegularExpressionValidator { regularExpression: /#[0-9a-fA-F]{0,6}/ }
                stored: pane.layerStyle && pane.layerStyle[colorField.styleKey] ? pane.layerStyle[colorField.styleKey] : ""
            }
        }
    }

    // Title bar.
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 48
        color: "white"
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#e9eaee"
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12
            TemplateButton {
                objectName: "symbolEditorBack"
                text: "‹ " + (pane.targetMode ? "符号库" : "返回")
                onClicked: pane.backRequested()
            }
            Label {
                objectName: "symbolEditorTitle"
                Layout.fillWidth: true
                text: ({ point: "编辑点符号", line: "编辑线符号", polygon: "编辑面符号" })[pane.geometryKind] || "符号编辑器"
                font.pixelSize: 13
                font.bold: true
                color: "#454953"
            }
            Caption {
                objectName: "symbolEditorLiveCaption"
                visible: pane.width > 650
                text: "实时预览"
            }
        }
    }

    // Two columns, or the preview column above the settings while narrow.
    Item {
        id: body
        objectName: "symbolEditorBody"
        readonly property int columns: pane.wide ? 2 : 1
        Layout.fillWidth: true
        Layout.fillHeight: true
        implicitHeight: 530

        WheelScrollView {
            id: previewScroll
            objectName: "symbolPreviewScroll"
            width: pane.wide ? 286 : body.width
            height: pane.wide ? body.height : 200
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            background: Rectangle {
                color: "#fcfcfe"
                border.color: "#e9eaee"
            }

            ColumnLayout {
                width: previewScroll.availableWidth
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 12
                    Label {
                        Layout.fillWidth: true
                        text: "预览"
                        font.pixelSize: 12
                        color: "#454953"
                    }
                    Repeater {
                        model: [{ id: "grid", text: "网格" }, { id: "light", text: "浅色" }, { id: "dark", text: "深色" }]
                        delegate: TemplateButton {
                            required property var modelData
                            objectName: "symbolBackground-" + modelData.id
                            implicitHeight: 26
                            leftPadding: 7
                            rightPadding: 7
                            text: modelData.text
                            subtle: pane.previewBackground === modelData.id
                            onClicked: pane.previewBackground = modelData.id
                        }
                    }
                }
                SpatialSymbolPreview {
                    objectName: "symbolLargePreview"
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.preferredHeight: Math.max(120, Math.min(224, previewScroll.availableHeight - 348))
                    symbol: pane.entry
                    background: pane.previewBackground
                }
                Caption {
                    Layout.margins: 12
                    text: "实际像素预览 · 拖拽图层调整叠放顺序"
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: "#e9eaee"
                }
                SymbolLayerStack {
                    objectName: "symbolLayerStack"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 252
                    editor: pane.editor
                }
            }
        }

        WheelScrollView {
            id: settingsScroll
            objectName: "symbolEditorScroll"
            x: pane.wide ? previewScroll.width : 0
            y: pane.wide ? 0 : previewScroll.height
            width: body.width - x
            height: body.height - y
            clip: true
            contentWidth: availableWidth
            contentHeight: settings.implicitHeight + 32
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                id: settings
                x: 16
                y: 16
                width: Math.max(0, settingsScroll.availableWidth - 32)
                spacing: 14

                Heading {
                    visible: !pane.targetMode
                    title: "基本信息"
                }
                GridLayout {
                    visible: !pane.targetMode
                    Layout.fillWidth: true
                    columns: width < 430 ? 1 : 2
                    columnSpacing: 16
                    rowSpacing: 10

                    ColumnLayout {
                        Layout.fillWidth: true
                        Caption { text: "符号名称" }
                        GuardedInput {
                            id: nameField
                            objectName: "symbolName"
                            styleKey: "name"
                            maximumLength: 60
                            placeholderText: "例如：水质监测站"
                            stored: pane.entry && pane.entry.name ? pane.entry.name : ""
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Caption { text: "所属分组" }
                        AttributeComboBox {
                            objectName: "symbolGroupChoice"
                            Layout.fillWidth: true
                            implicitHeight: 32
                            model: pane.groups
                            textRole: "name"
                            currentIndex: pane.groupIndex()
                            onActivated: index => pane.editor.setValue("groupId", pane.groups[index].id)
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Caption { text: "几何类型" }
                        AttributeComboBox {
                            objectName: "symbolGeometryChoice"
                            Layout.fillWidth: true
                            implicitHeight: 32
                            model: ["点符号", "线符号", "面符号"]
                            currentIndex: ["point", "line", "polygon"].indexOf(pane.geometryKind)
                            onActivated: index => pane.editor.setValue("geometry", ["point", "line", "polygon"][index])
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Caption { text: "标签" }
                        GuardedInput {
                            objectName: "symbolTags"
                            styleKey: "tags"
                            maximumLength: 2400
                            placeholderText: "用逗号分隔"
                            stored: pane.entry && pane.entry.tags ? pane.entry.tags.join(", ") : ""
                        }
                    }
                }

                Heading { title: "当前图层" }
                RowLayout {
                    Layout.fillWidth: true
                    Caption { text: "图层类型" }
                    AttributeComboBox {
                        objectName: "symbolSourceChoice"
                        Layout.fillWidth: true
                        implicitHeight: 32
                        model: [pane.geometryKind === "point" ? "简单标记符号" : pane.geometryKind === "line" ? "简单线" : "简单填充",
                                "SVG 符号", "图片符号"]
                        currentIndex: Math.max(0, ["basic", "svg", "image"].indexOf(pane.kind))
                        onActivated: index => pane.editor.setValue("sourceKind", ["basic", "svg", "image"][index])
                    }
                    TemplateButton {
                        objectName: "symbolLoadSvg"
                        text: "上传图片"
                        onClicked: pane.assetRequested()
                    }
                }
                Caption {
                    objectName: "symbolAssetCaption"
                    Layout.fillWidth: true
                    visible: !pane.basic
                    wrapMode: Text.WrapAnywhere
                    textFormat: Text.PlainText
                    text: (pane.currentLayer && pane.currentLayer.source && pane.currentLayer.source.name
                           ? pane.currentLayer.source.name : "尚未选择素材") + " · "
                          + (pane.geometryKind === "point" ? "保持图片比例显示"
                                                           : pane.geometryKind === "line" ? "沿线重复排列" : "在面内平铺")
                }

                Heading {
                    visible: pane.basic || pane.geometryKind === "point"
                    title: "预设符号"
                }
                Flow {
                    visible: pane.basic || pane.geometryKind === "point"
                    Layout.fillWidth: true
                    spacing: 10
                    Repeater {
                        model: pane.editor ? pane.editor.presets : []
                        delegate: Rectangle {
                            id: tile
                            required property var modelData
                            width: pane.geometryKind === "line" ? 108 : 64
                            height: 66
                            radius: 3
                            color: "white"
                            border.color: modelData.id === pane.editor.activeShape ? "#8287ff" : "#e9eaee"
                            SpatialSymbolPreview {
                                anchors.fill: parent
                                anchors.margins: 3
                                symbol: tile.modelData.symbol
                                background: "light"
                            }
                            MouseArea {
                                id: tileArea
                                objectName: "symbolPreset-" + tile.modelData.id
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: pane.editor.setValue("shape", tile.modelData.id)
                                ToolTip.visible: containsMouse
                                ToolTip.text: tile.modelData.name
                            }
                        }
                    }
                }
                AttributeComboBox {
                    objectName: "symbolShapeChoice"
                    visible: pane.basic || pane.geometryKind === "point"
                    Layout.fillWidth: true
                    implicitHeight: 32
                    model: pane.editor ? pane.editor.shapeOptions : []
                    textRole: "name"
                    currentIndex: pane.shapeIndex()
                    onActivated: index => pane.editor.setValue("shape", pane.editor.shapeOptions[index].id)
                }

                Heading { title: "颜色与显示参数" }
                GridLayout {
                    Layout.fillWidth: true
                    columns: width < 430 ? 1 : 2
                    columnSpacing: 18
                    rowSpacing: 14

                    ColorField {
                        Layout.fillWidth: true
                        visible: pane.basic && (pane.geometryKind !== "line" || pane.editor.activeShape === "casing")
                        styleKey: "fill"
                        title: "主颜色"
                    }
                    ColorField {
                        Layout.fillWidth: true
                        visible: pane.basic || pane.geometryKind !== "point"
                        styleKey: "stroke"
                        title: pane.geometryKind === "line" ? "线条颜色" : "描边颜色"
                    }
                    Repeater {
                        model: pane.editor ? pane.editor.styleFields : []
                        delegate: ColumnLayout {
                            id: numberCell
                            required property var modelData
                            Layout.fillWidth: true
                            Caption { text: numberCell.modelData.label }
                            GuardedInput {
                                objectName: "symbolStyle-" + numberCell.modelData.key
                                styleKey: numberCell.modelData.key
                                rightPadding: 38
                                maximumLength: 16
                                stored: pane.numberText(numberCell.modelData.key)
                                validator: DoubleValidator {
                                    bottom: numberCell.modelData.minimum
                                    top: numberCell.modelData.maximum
                                    decimals: 2
                                    notation: DoubleValidator.StandardNotation
                                    locale: "C"
                                }
                                Rectangle {
                                    anchors.right: parent.right
                                    anchors.top: parent.top
                                    anchors.bottom: parent.bottom
                                    anchors.margins: 1
                                    width: 32
                                    color: "#fafbfc"
                                    Rectangle {
                                        width: 1
                                        height: parent.height
                                        color: "#e9eaee"
                                    }
                                    Caption {
                                        anchors.centerIn: parent
                                        text: SymbolFormat.unitOf(numberCell.modelData.label)
                                    }
                                }
                            }
                        }
                    }
                }
                Caption {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "图片和 SVG 保留原始配色。每层可分别设置尺寸、透明度与偏移。"
                }
            }
        }
    }

    // Footer.
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 54
        color: "#fcfcfe"
        Rectangle {
            width: parent.width
            height: 1
            color: "#e9eaee"
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 8
            Label {
                id: feedbackLabel
                objectName: "symbolEditorFeedback"
                readonly property bool failing: pane.editor && pane.editor.feedback.length > 0
                Layout.fillWidth: true
                text: failing ? pane.editor.feedback : pane.editor && pane.editor.dirty ? "有未保存的修改" : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: failing ? "#ce5961" : "#9498a2"
                elide: Text.ElideRight
                HoverHandler { id: feedbackHover }
                ToolTip.visible: feedbackHover.hovered && text.length > 0
                ToolTip.text: text
            }
            TemplateButton {
                objectName: "symbolCancel"
                text: pane.targetMode ? "返回符号库" : "取消"
                onClicked: pane.backRequested()
            }
            TemplateButton {
                objectName: "symbolApply"
                visible: pane.targetMode
                text: "应用"
                onClicked: pane.applyRequested()
            }
            TemplateButton {
                objectName: "symbolSave"
                primary: true
                text: pane.targetMode ? "确定" : "保存到符号库"
                onClicked: pane.saveRequested()
            }
        }
    }

    ColorPicker {
        id: picker
        objectName: "symbolColorPicker"
        property string styleKey: "fill"
        property string opacityKey: "fillOpacity"
        onColorEdited: value => {
            pane.editor.setValue(styleKey, SymbolFormat.colorText(value))
            pane.editor.setValue(opacityKey, SymbolFormat.alphaPercent(value))
        }
    }
}
