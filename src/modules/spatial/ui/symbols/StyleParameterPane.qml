import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"
import "../../layers/table"
import "../templates"
import "SymbolFormat.js" as SymbolFormat

// The inspector column of the style settings: a preview of the symbol chosen
// for the style target, the "显示符号" switch, the shape, colours, outline
// type and numbers of the symbol's first layer, and a reset to the chosen
// symbol. A view over the host's editor: every change goes through setValue
// or resetStyle. In mixed mode only what all selected features share is
// shown. The automation fills it through its object names, all of which
// begin with `objectPrefix`.
WheelScrollView {
    id: pane

    required property var editor
    property string objectPrefix: "style"
    property bool compact: false
    property string previewBackground: "grid"

    readonly property var entry: editor ? editor.entry : ({})
    readonly property var entryStyle: entry && entry.style ? entry.style : null
    readonly property bool mixed: editor ? editor.mixed : false
    readonly property var styleKeys: editor ? editor.availableStyleKeys : []
    readonly property real margin: compact ? 10 : 15

    signal editLayersRequested()

    function closeColorPicker() {
        picker.close()
    }

    function opacityKeyOf(key) {
        return styleKeys.indexOf(key + "Opacity") >= 0 ? key + "Opacity" : "opacity"
    }

    function shapeIndex() {
        const options = editor ? editor.shapeOptions : []
        for (let i = 0; i < options.length; ++i) {
            if (options[i].id === editor.activeShape)
                return i
        }
        return -1
    }

    objectName: objectPrefix + "Inspector"
    clip: true
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 30
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    background: Rectangle {
        color: "#fcfcfe"
        border.color: "#e5e8ef"
    }

    onVisibleChanged: {
        if (!visible)
            closeColorPicker()
    }

    component StyleInput: AppTextField {
        id: input
        property string styleKey
        property string stored
        Layout.fillWidth: true
        implicitHeight: 32
        font.pixelSize: 12
        selectByMouse: true
        background: Rectangle {
            radius: 3
            color: "white"
            border.color: input.activeFocus ? "#8287ff" : "#dcdfe6"
        }
        Binding on text {
            when: !input.activeFocus
            value: input.stored
            restoreMode: Binding.RestoreNone
        }
        onTextEdited: pane.editor.setValue(styleKey, text)
    }

    component RowCaption: Label {
        font.pixelSize: 11
        color: "#818897"
    }

    ColumnLayout {
        id: column
        x: pane.margin
        y: pane.margin
        width: Math.max(0, pane.availableWidth - 2 * pane.margin)
        spacing: 10
        focus: true

        RowLayout {
            visible: !pane.mixed
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "实时预览"
                font.pixelSize: 12
                font.bold: true
                color: "#343b48"
            }
            AttributeComboBox {
                visible: !pane.compact
                implicitWidth: 85
                model: ["网格", "浅色", "深色"]
                onActivated: index => pane.previewBackground = ["grid", "light", "dark"][index]
            }
            TemplateButton {
                id: layersButton
                objectName: pane.objectPrefix + "EditLayers"
                text: pane.compact ? "高级…" : "编辑符号"
                ToolTip.visible: hovered
                ToolTip.text: "编辑符号图层与图片"
                onClicked: pane.editLayersRequested()
            }
        }
        SpatialSymbolPreview {
            objectName: pane.objectPrefix + "Preview"
            visible: !pane.mixed
            Layout.fillWidth: true
            Layout.preferredHeight: pane.compact ? 100 : 145
            symbol: pane.entry
            background: pane.previewBackground
            opacity: pane.editor && pane.editor.shown ? 1 : 0
        }
        Label {
            objectName: pane.objectPrefix + "SymbolName"
            visible: !pane.mixed
            Layout.fillWidth: true
            text: pane.entry && pane.entry.name ? pane.entry.name : "默认样式"
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
            color: "#343b48"
            elide: Text.ElideRight
        }
        Label {
            objectName: pane.objectPrefix + "SymbolId"
            visible: !pane.mixed
            Layout.fillWidth: true
            text: pane.entry && pane.entry.id ? pane.entry.id : "图层默认值"
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: "#939aa6"
            elide: Text.ElideRight
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#e5e8ef"
        }
        VelCheckBox {
            objectName: pane.objectPrefix + "Shown"
            text: "显示符号"
            font.pixelSize: 12
            checked: pane.editor ? pane.editor.shown : true
            onClicked: pane.editor.setValue("shown", checked)
        }
        AttributeComboBox {
            objectName: pane.objectPrefix + "Shape"
            visible: !pane.mixed && (pane.entry.geometry === "point" || (!!pane.entry.source && pane.entry.source.kind === "basic"))
            Layout.fillWidth: true
            model: pane.editor ? pane.editor.shapeOptions : []
            textRole: "name"
            currentIndex: pane.shapeIndex()
            onActivated: index => pane.editor.setValue("shape", pane.editor.shapeOptions[index].id)
        }
        Repeater {
            model: [{ key: "fill", title: "填充颜色" }, { key: "stroke", title: "线条颜色" }]
            delegate: RowLayout {
                id: colorRow
                required property var modelData
                visible: pane.styleKeys.indexOf(modelData.key) >= 0
                Layout.fillWidth: true
                RowCaption {
                    Layout.preferredWidth: 62
                    text: colorRow.modelData.title
                }
                ColorSwatch {
                    id: swatch
                    objectName: pane.objectPrefix + "ColorSwatch-" + colorRow.modelData.key
                    implicitWidth: 30
                    implicitHeight: 30
                    value: {
                        const style = pane.entryStyle || {}
                        return SymbolFormat.swatchColor(style[colorRow.modelData.key], style[pane.opacityKeyOf(colorRow.modelData.key)])
                    }
                    onClicked: {
                        picker.key = colorRow.modelData.key
                        picker.opacityKey = pane.opacityKeyOf(colorRow.modelData.key)
                        picker.show(swatch, swatch.value)
                    }
                }
                StyleInput {
                    objectName: pane.objectPrefix + "Color-" + colorRow.modelData.key
                    styleKey: colorRow.modelData.key
                    maximumLength: 7
                    stored: pane.entryStyle && pane.entryStyle[colorRow.modelData.key] ? pane.entryStyle[colorRow.modelData.key] : ""
                }
            }
        }
        RowLayout {
            visible: !pane.mixed && pane.entry.geometry === "polygon"
            Layout.fillWidth: true
            RowCaption {
                Layout.preferredWidth: 90
                text: "轮廓线型"
            }
            AttributeComboBox {
                objectName: pane.objectPrefix + "Outline"
                Layout.fillWidth: true
                model: ["实线", "虚线", "点线"]
                currentIndex: ["solid", "dash", "dot"].indexOf(pane.entryStyle && pane.entryStyle.outlineStyle
                                                              ? pane.entryStyle.outlineStyle : "solid")
                onActivated: index => pane.editor.setValue("outlineStyle", ["solid", "dash", "dot"][index])
            }
        }
        Repeater {
            model: pane.editor ? pane.editor.styleFields : []
            delegate: RowLayout {
                id: numberRow
                required property var modelData
                Layout.fillWidth: true
                RowCaption {
                    Layout.preferredWidth: 90
                    text: numberRow.modelData.label
                    elide: Text.ElideRight
                }
                StyleInput {
                    id: numberInput
                    objectName: pane.objectPrefix + "Number-" + numberRow.modelData.key
                    styleKey: numberRow.modelData.key
                    stored: pane.entryStyle
                            ? SymbolFormat.shortNumber(SymbolFormat.styleNumber(pane.entryStyle, numberRow.modelData.key)) : ""
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.text: numberRow.modelData.minimum + " – " + numberRow.modelData.maximum
                }
            }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: "#939aa6"
            lineHeight: 1.6
            text: "预览不改变地图；点击应用后生效。\n图片和 SVG 保留素材配色，仅开放有效显示参数。"
        }
        TemplateButton {
            objectName: pane.objectPrefix + "Reset"
            visible: !pane.mixed
            text: "↺ 重置为所选符号参数"
            onClicked: {
                column.forceActiveFocus()
                pane.editor.resetStyle()
            }
        }
    }

    ColorPicker {
        id: picker
        objectName: pane.objectPrefix + "ColorPicker"
        property string key: ""
        property string opacityKey: ""
        onColorEdited: value => {
            pane.editor.setValue(key, SymbolFormat.colorText(value))
            pane.editor.setValue(opacityKey, SymbolFormat.alphaPercent(value))
        }
    }
}
