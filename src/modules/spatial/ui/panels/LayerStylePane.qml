import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"
import "../templates"

// One native symbol draft presented for editing: the default style of a
// layer that does not exist yet, shared by layer creation and import. Every
// change goes straight into the editor; there is no commit here, the style
// travels with the command that creates or imports the layer. Invalid input
// is passed on as typed: the editor turns invalid and explains, and the
// fields keep the user's text.
ColumnLayout {
    id: pane

    required property var editor
    property string currentType: "point"
    property string geometryType: currentType
    property string namePrefix: "create"
    property bool ready: true
    property bool valid: editor ? editor.valid === true : false
    property string title: "图层样式"
    property string description: "设置图层默认样式，后续绘制的要素将继承此样式。"
    property string previewHint: "示意符号实时预览。\n点击“创建图层”后生效；创建后仍可在图层中调整。"
    property string invalidHint: "请修正无效的样式参数。"
    readonly property var entry: editor && editor.entry ? editor.entry : ({})
    readonly property var source: entry.source || ({})
    readonly property var style: entry.style || ({})
    readonly property bool fixedPointColors: currentType === "point" && source.kind !== undefined
        && String(source.kind) !== "basic"
    readonly property bool showControls: geometryType !== "none"
    readonly property bool editorValid: editor ? editor.valid === true : false
    readonly property bool wide: width >= 630
    readonly property alias picker: picker
    readonly property int shapeIndex: (editor ? editor.shapeOptions : []).findIndex(
        option => option.id === (editor ? editor.activeShape : ""))
    readonly property int outlineIndex: Math.max(0, ["solid", "dash", "dot"].indexOf(String(style.outlineStyle || "solid")))

    spacing: 12

    function closePicker() {
        picker.close()
    }

    function numberText(value) {
        const number = Number(value)
        if (value === undefined || value === null || !isFinite(number))
            return "0"
        return String(Math.round(number * 100) / 100)
    }

    function opacityKey(key) {
        return currentType === "line" ? "opacity" : key + "Opacity"
    }

    function swatchColor(key) {
        const base = style[key] !== undefined && style[key] !== null ? String(style[key]) : "white"
        const opacity = style[opacityKey(key)] !== undefined ? Number(style[opacityKey(key)]) : 100
        const color = Qt.color(base)
        return Qt.rgba(color.r, color.g, color.b, Math.max(0, Math.min(1, opacity / 100)))
    }

    function hex(color) {
        const part = value => ("0" + Math.round(value * 255).toString(16)).slice(-2)
        return "#" + part(color.r) + part(color.g) + part(color.b)
    }

    function takeFocus() {
        pane.forceActiveFocus()
    }

    onVisibleChanged: if (!visible) closePicker()
    onEditorChanged: closePicker()
    onCurrentTypeChanged: closePicker()

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: pane.title
            font.pixelSize: 13
            font.bold: true
            color: "#454953"
        }
        TemplateButton {
            objectName: pane.namePrefix + "StyleReset"
            text: "恢复默认"
            enabled: pane.ready && pane.geometryType !== "none"
            onClicked: {
                pane.takeFocus()
                if (pane.editor)
                    pane.editor.beginImport(pane.currentType)
            }
        }
    }

    Label {
        Layout.fillWidth: true
        text: pane.description
        wrapMode: Text.Wrap
        color: "#687181"
    }

    // Controls and preview side by side in a wide pane; a narrow one wraps
    // the preview under the controls.
    Flow {
        id: grid
        visible: pane.showControls
        enabled: pane.ready
        Layout.fillWidth: true
        spacing: pane.wide ? 24 : 16

        ColumnLayout {
            width: pane.wide ? grid.width - 245 - grid.spacing : grid.width
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label { Layout.preferredWidth: 90; text: "符号形状"; color: "#687181" }
                ImportComboBox {
                    objectName: pane.namePrefix + "StyleShape"
                    Layout.fillWidth: true
                    model: pane.editor ? pane.editor.shapeOptions : []
                    textRole: "name"
                    valueRole: "id"
                    currentIndex: pane.shapeIndex
                    onActivated: index => {
                        pane.editor.setValue("shape", pane.editor.shapeOptions[index].id)
                        currentIndex = Qt.binding(() => pane.shapeIndex)
                    }
                }
            }

            Repeater {
                model: ["fill", "stroke"]
                delegate: RowLayout {
                    id: colorRow
                    required property string modelData
                    Layout.fillWidth: true
                    visible: !pane.fixedPointColors && (modelData === "stroke"
                        || pane.currentType !== "line" || String(pane.source.shape) === "casing")
                    spacing: 8
                    Label {
                        Layout.preferredWidth: 90
                        text: colorRow.modelData === "fill" ? "填充颜色" : "线条颜色"
                        color: "#687181"
                    }
                    ColorSwatch {
                        id: swatch
                        objectName: pane.namePrefix + "StyleSwatch-" + colorRow.modelData
                        implicitWidth: 32
                        implicitHeight: 32
                        value: pane.swatchColor(colorRow.modelData)
                        onClicked: {
                            picker.key = colorRow.modelData
                            picker.opacityKey = pane.opacityKey(colorRow.modelData)
                            picker.show(swatch, swatch.value)
                        }
                    }
                    StyleValueField {
                        objectName: pane.namePrefix + "StyleColor-" + colorRow.modelData
                        Layout.preferredWidth: 90
                        maximumLength: 7
                        storedText: pane.style[colorRow.modelData] !== undefined ? String(pane.style[colorRow.modelData]) : ""
                        draftValid: pane.editorValid
                        onUserEdited: value => pane.editor.setValue(colorRow.modelData, value)
                    }
                    Item { Layout.fillWidth: true }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                visible: pane.currentType === "polygon"
                spacing: 8
                Label { Layout.preferredWidth: 90; text: "轮廓线型"; color: "#687181" }
                ImportComboBox {
                    objectName: pane.namePrefix + "StyleOutline"
                    Layout.fillWidth: true
                    model: ["实线", "虚线", "点线"]
                    currentIndex: pane.outlineIndex
                    onActivated: index => {
                        pane.editor.setValue("outlineStyle", ["solid", "dash", "dot"][index])
                        currentIndex = Qt.binding(() => pane.outlineIndex)
                    }
                }
            }

            Repeater {
                model: pane.editor ? pane.editor.styleFields : []
                delegate: RowLayout {
                    id: numberRow
                    required property var modelData
                    readonly property var parts: String(modelData.label || "").split(" / ")
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        Layout.preferredWidth: 90
                        text: numberRow.parts[0]
                        color: "#687181"
                        elide: Text.ElideRight
                    }
                    StyleValueField {
                        objectName: pane.namePrefix + "StyleNumber-" + numberRow.modelData.key
                        Layout.minimumWidth: 80
                        Layout.fillWidth: true
                        hoverEnabled: true
                        storedText: pane.numberText(pane.style[numberRow.modelData.key])
                        draftValid: pane.editorValid
                        onUserEdited: value => pane.editor.setValue(numberRow.modelData.key, value)
                        ToolTip.visible: hovered
                        ToolTip.text: numberRow.modelData.minimum + " – " + numberRow.modelData.maximum
                    }
                    Label {
                        Layout.preferredWidth: 18
                        text: numberRow.parts.length > 1 ? numberRow.parts[1] : ""
                        color: "#888e9a"
                    }
                }
            }
        }

        ColumnLayout {
            width: pane.wide ? 245 : grid.width
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                Label { Layout.fillWidth: true; text: "符号预览"; color: "#687181" }
                ImportComboBox {
                    id: backgroundChoice
                    objectName: pane.namePrefix + "StylePreviewBackground"
                    implicitWidth: 110
                    model: ["网格背景", "浅色背景", "深色背景"]
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 190
                color: "white"
                border.color: "#e3e5eb"
                radius: 4
                SpatialSymbolPreview {
                    objectName: pane.namePrefix + "StylePreview"
                    anchors.fill: parent
                    anchors.margins: 1
                    symbol: pane.entry
                    background: ["grid", "light", "dark"][Math.max(0, backgroundChoice.currentIndex)]
                }
            }
            Label {
                Layout.fillWidth: true
                text: pane.previewHint + (pane.fixedPointColors ? "\n图标保留原有配色。" : "")
                wrapMode: Text.Wrap
                color: "#888e9a"
                font.pixelSize: 11
            }
        }
    }

    Label {
        objectName: pane.namePrefix + "StyleFeedback"
        Layout.fillWidth: true
        visible: pane.ready && !pane.valid
        text: pane.editor && pane.editor.feedback ? String(pane.editor.feedback) : pane.invalidHint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "#d64550"
    }

    ColorPicker {
        id: picker
        property string key: "fill"
        property string opacityKey: "fillOpacity"
        parent: Overlay.overlay
        onColorEdited: value => {
            if (!pane.editor)
                return
            pane.editor.setValue(key, pane.hex(value))
            pane.editor.setValue(opacityKey, Math.round(value.a * 100))
        }
    }
}
