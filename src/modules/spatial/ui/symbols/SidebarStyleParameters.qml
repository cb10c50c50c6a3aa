import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"
import "../../layers/table"
import "SymbolFormat.js" as SymbolFormat

// The parameter pane of the workbench's style side panel: the symbol row,
// the "标记", "路径", "填充" and "显示" sections whose rows follow the target's
// geometry and symbol source, the label section and a note for image and
// SVG symbols. It changes only the editor it is given and emits `edited`
// after every single change, so that its host writes the editor's state;
// the pane never writes to the document.
WheelScrollView {
    id: pane

    required property var editor
    required property var labelEditor

    readonly property var entry: editor ? editor.entry : ({})
    readonly property var entryStyle: entry && entry.style ? entry.style : ({})
    readonly property string geometry: editor && editor.mixed ? "mixed" : entry && entry.geometry ? entry.geometry : ""
    readonly property bool basic: !!entry && !!entry.source && entry.source.kind === "basic"
    readonly property var styleKeys: editor ? editor.availableStyleKeys : []
    readonly property bool hasColors: styleKeys.indexOf("stroke") >= 0
    readonly property bool hasFill: styleKeys.indexOf("fill") >= 0

    signal chooseSymbolRequested()
    signal editLayersRequested()
    signal edited()
    signal invalidInputFinished()
    signal labelsEdited(var values)
    signal resetLabelsRequested()
    signal editLabelsRequested()

    function setValue(key, value) {
        editor.setValue(key, value)
        edited()
    }

    function finishInput(control, key) {
        if (editor.valid)
            return
        invalidInputFinished()
        const stored = entryStyle[key]
        control.text = stored === undefined || stored === null ? "" : String(stored)
    }

    function closeColorPicker() {
        picker.close()
        labels.closeColorPicker()
    }

    // The number rows of each section, set together from fresh reads of the
    // editor whenever its controls change (a new target, symbol or
    // geometry). Bound to both of the editor's signals, the lists passed
    // through states in between and a new target made its rows two or three
    // times over; an equal list keeps the rows.
    property var markerFields: []
    property var widthFields: []
    property var pathOpacityFields: []
    property var fillOpacityFields: []
    property var spacingFields: []
    property var displayFields: []

    function syncFields() {
        const fields = editor ? editor.styleFields : []
        const current = editor ? editor.entry : null
        const kind = editor && editor.mixed ? "mixed" : current && current.geometry ? current.geometry : ""
        const fill = editor ? editor.availableStyleKeys.indexOf("fill") >= 0 : false
        const pick = keys => fields.filter(field => keys.indexOf(field.key) >= 0)
        const display = ["offsetX", "offsetY"]
        if (kind !== "line")
            display.push("opacity")
        if (kind !== "point")
            display.push("size", "rotation")
        if (!fill)
            display.push("spacing")
        markerFields = kind === "point" ? pick(["size", "rotation"]) : []
        widthFields = pick(["width"])
        pathOpacityFields = pick([kind === "line" ? "opacity" : "strokeOpacity"])
        fillOpacityFields = pick(["fillOpacity"])
        spacingFields = fill ? pick(["spacing"]) : []
        displayFields = pick(display)
    }

    onEditorChanged: syncFields()
    Component.onCompleted: syncFields()

    Connections {
        target: pane.editor
        function onControlsChanged() { pane.syncFields() }
    }

    function shapeIndex() {
        const options = editor ? editor.shapeOptions : []
        for (let i = 0; i < options.length; ++i) {
            if (options[i].id === editor.activeShape)
                return i
        }
        return -1
    }

    objectName: "sideStyleInspector"
    clip: true
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 16
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    background: Rectangle { color: "white" }

    onVisibleChanged: {
        if (!visible)
            closeColorPicker()
    }

    component ActionIcon: IconButton {
        implicitWidth: 26
        implicitHeight: 26
        padding: 5
        iconColor: "#737373"
        hoverColor: "#eef6ff"
    }

    component Section: ColumnLayout {
        id: section
        required property string title
        required property string sectionKey
        property bool expanded: true
        default property alias body: bodyColumn.data
        Layout.fillWidth: true
        spacing: 0

        Button {
            id: header
            objectName: "sideStyleSection-" + section.sectionKey
            Layout.fillWidth: true
            implicitHeight: 36
            leftPadding: 8
            rightPadding: 8
            hoverEnabled: true
            Accessible.name: section.title + (section.expanded ? "，收起" : "，展开")
            onClicked: {
                pane.contentItem.forceActiveFocus()
                pane.closeColorPicker()
                section.expanded = !section.expanded
            }
            contentItem: RowLayout {
                Label {
                    Layout.fillWidth: true
                    text: section.title
                    font.pixelSize: 12
                    font.bold: true
                    color: "#1e90ff"
                }
                AppIcon {
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                    name: "chevron"
                    stroke: "#999999"
                    rotation: section.expanded ? 0 : -90
                }
            }
            background: Rectangle {
                color: header.hovered || header.visualFocus ? "#f4f9ff" : "white"
                Rectangle {
                    width: parent.width
                    height: 1
                    color: "#ededed"
                }
            }
        }
        ColumnLayout {
            id: bodyColumn
            visible: section.expanded
            Layout.fillWidth: true
            Layout.bottomMargin: 4
            spacing: 0
        }
    }

    component ParameterRow: RowLayout {
        id: parameterRow
        property string caption
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        Layout.preferredHeight: 38
        spacing: 6
        Label {
            Layout.fillWidth: true
            text: parameterRow.caption
            font.pixelSize: 12
            color: "#282828"
            elide: Text.ElideRight
            HoverHandler { id: captionHover }
            ToolTip.visible: captionHover.hovered
            ToolTip.text: parameterRow.caption
        }
    }

    component ValueChoice: AttributeComboBox {
        id: choice
        Layout.preferredWidth: Math.min(120, column.width * 0.48)
        hoverEnabled: true
        contentItem: Text {
            rightPadding: 24
            text: choice.displayText
            textFormat: Text.PlainText
            font: choice.font
            color: "#282828"
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 2
            color: choice.hovered ? "#f5f7fa" : "white"
            border.width: choice.activeFocus ? 1 : 0
            border.color: "#1e90ff"
        }
    }

    component ShapeChoice: ValueChoice {
        objectName: visible ? "sideStyleShape" : ""
        model: pane.editor ? pane.editor.shapeOptions : []
        textRole: "name"
        currentIndex: pane.shapeIndex()
        onActivated: index => pane.setValue("shape", pane.editor.shapeOptions[index].id)
    }

    component NumberRow: ColumnLayout {
        id: numberRow
        required property var field
        readonly property string key: field.key
        readonly property string caption: key === "width" ? "线条宽度" : SymbolFormat.captionOf(field.label)
        readonly property bool sliding: ["opacity", "fillOpacity", "strokeOpacity"].indexOf(key) >= 0
        Layout.fillWidth: true
        spacing: 0
        ParameterRow {
            caption: numberRow.caption
            RowLayout {
                spacing: 2
                AppTextField {
                    id: numberField
                    objectName: "sideStyleNumber-" + numberRow.key
                    Layout.preferredWidth: 50
                    implicitHeight: 28
                    padding: 3
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignRight
                    color: "#242424"
                    selectByMouse: true
                    hoverEnabled: true
                    Accessible.name: numberRow.caption
                    ToolTip.visible: hovered
                    ToolTip.text: numberRow.field.minimum + " – " + numberRow.field.maximum
                    background: Rectangle {
                        radius: 2
                        color: numberField.hovered ? "#f5f7fa" : "white"
                        border.width: numberField.activeFocus ? 1 : 0
                        border.color: "#1e90ff"
                    }
                    Binding on text {
                        when: !numberField.activeFocus
                        value: SymbolFormat.shortNumber(SymbolFormat.styleNumber(pane.entryStyle, numberRow.key))
                        restoreMode: Binding.RestoreNone
                    }
                    onTextEdited: pane.setValue(numberRow.key, text)
                    onEditingFinished: pane.finishInput(numberField, numberRow.key)
                }
                Label {
                    text: SymbolFormat.unitOf(numberRow.field.label)
                    font.pixelSize: 12
                    color: "#444444"
                }
            }
        }
        Slider {
            id: slider
            objectName: numberRow.sliding ? "sideStyleSlider-" + numberRow.key : ""
            visible: numberRow.sliding
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 4
            implicitHeight: 22
            from: numberRow.field.minimum
            to: numberRow.field.maximum
            stepSize: numberRow.field.step
            snapMode: Slider.SnapAlways
            live: true
            wheelEnabled: false
            Accessible.name: numberRow.caption + "滑块"
            value: Number(SymbolFormat.styleNumber(pane.entryStyle, numberRow.key))
            onMoved: pane.setValue(numberRow.key, value)
            background: Rectangle {
                x: slider.leftPadding + slider.handle.width / 2
                y: slider.topPadding + (slider.availableHeight - height) / 2
                width: slider.availableWidth - slider.handle.width
                height: 3
                radius: 1.5
                color: "#e4e8ed"
                Rectangle {
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    radius: 1.5
                    color: "#1e90ff"
                }
            }
            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + (slider.availableHeight - height) / 2
                width: 14
                height: 14
                radius: 7
                color: slider.pressed ? "#e8f3ff" : "white"
                border.color: "#1e90ff"
                border.width: slider.visualFocus || slider.pressed ? 2 : 1
            }
        }
    }

    component ColorRow: ParameterRow {
        id: colorRow
        required property string colorKey
        readonly property string opacityKey: pane.styleKeys.indexOf(colorKey + "Opacity") >= 0 ? colorKey + "Opacity" : "opacity"
        readonly property string stored: pane.entryStyle[colorKey] ? String(pane.entryStyle[colorKey]) : ""
        readonly property color swatch: SymbolFormat.swatchColor(stored, 100)
        Button {
            id: colorButton
            objectName: "sideStyleColor-" + colorRow.colorKey
            Layout.preferredWidth: 72
            implicitHeight: 24
            leftPadding: 4
            rightPadding: 4
            topPadding: 2
            bottomPadding: 2
            font.pixelSize: 11
            hoverEnabled: true
            Accessible.name: colorRow.caption
            ToolTip.visible: hovered
            ToolTip.text: "选择" + colorRow.caption
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            contentItem: Text {
                text: colorRow.stored
                textFormat: Text.PlainText
                font: colorButton.font
                color: SymbolFormat.inkOn(colorRow.swatch)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 2
                color: colorRow.swatch
                border.width: colorButton.visualFocus ? 2 : 1
                border.color: colorButton.visualFocus ? "#1e90ff"
                                                      : Qt.darker(colorRow.swatch, colorButton.hovered ? 1.4 : 1.12)
            }
            onClicked: {
                picker.key = colorRow.colorKey
                picker.opacityKey = colorRow.opacityKey
                picker.show(colorButton, SymbolFormat.swatchColor(colorRow.stored, pane.entryStyle[colorRow.opacityKey]))
            }
        }
    }

    ColumnLayout {
        id: column
        x: 8
        y: 8
        width: Math.max(0, pane.availableWidth - 16)
        spacing: 0

        RowLayout {
            visible: !(pane.editor && pane.editor.mixed)
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 6
            spacing: 4
            Button {
                id: chooser
                objectName: "sideStyleChooseSymbol"
                Layout.fillWidth: true
                implicitHeight: 28
                leftPadding: 0
                rightPadding: 4
                hoverEnabled: true
                Accessible.name: "选择符号"
                ToolTip.visible: hovered
                ToolTip.text: "选择符号"
                onClicked: pane.chooseSymbolRequested()
                contentItem: RowLayout {
                    Label {
                        Layout.fillWidth: true
                        text: pane.entry && pane.entry.name ? pane.entry.name : "选择符号"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: "#444444"
                        elide: Text.ElideRight
                    }
                    AppIcon {
                        Layout.preferredWidth: 12
                        Layout.preferredHeight: 12
                        name: "chevron"
                        stroke: "#999999"
                    }
                }
                background: Rectangle {
                    radius: 2
                    color: chooser.hovered || chooser.visualFocus ? "#eef6ff" : "white"
                }
            }
            ActionIcon {
                objectName: "sideStyleReset"
                iconName: "refresh"
                hint: "重置为所选符号参数"
                onClicked: {
                    pane.contentItem.forceActiveFocus()
                    pane.editor.resetStyle()
                    pane.edited()
                }
            }
            ActionIcon {
                objectName: "sideStyleEditLayers"
                iconName: "settings"
                hint: "高级符号编辑"
                onClicked: pane.editLayersRequested()
            }
        }

        Section {
            visible: pane.geometry === "point"
            title: "标记"
            sectionKey: "marker"
            ParameterRow {
                caption: "预设形状"
                ShapeChoice {}
            }
            Repeater {
                model: pane.markerFields
                delegate: NumberRow { required property var modelData; field: modelData }
            }
        }

        Section {
            visible: pane.hasColors
            title: "路径"
            sectionKey: "path"
            ParameterRow {
                visible: pane.geometry === "line" && pane.basic
                caption: "预设方案"
                ShapeChoice {}
            }
            ParameterRow {
                visible: pane.geometry === "polygon"
                caption: "轮廓线型"
                ValueChoice {
                    objectName: "sideStyleOutline"
                    model: ["实线", "虚线", "点线"]
                    currentIndex: ["solid", "dash", "dot"].indexOf(pane.entryStyle.outlineStyle || "solid")
                    onActivated: index => pane.setValue("outlineStyle", ["solid", "dash", "dot"][index])
                }
            }
            Repeater {
                model: pane.widthFields
                delegate: NumberRow { required property var modelData; field: modelData }
            }
            ColorRow {
                caption: "线条颜色"
                colorKey: "stroke"
            }
            Repeater {
                model: pane.pathOpacityFields
                delegate: NumberRow { required property var modelData; field: modelData }
            }
        }

        Section {
            visible: pane.hasFill
            title: "填充"
            sectionKey: "fill"
            ColorRow {
                caption: "填充颜色"
                colorKey: "fill"
            }
            Repeater {
                model: pane.fillOpacityFields
                delegate: NumberRow { required property var modelData; field: modelData }
            }
            ParameterRow {
                visible: pane.geometry === "polygon" && pane.basic
                caption: "填充样式"
                ShapeChoice {}
            }
            Repeater {
                model: pane.spacingFields
                delegate: NumberRow { required property var modelData; field: modelData }
            }
        }

        Section {
            title: "显示"
            sectionKey: "display"
            ParameterRow {
                caption: "显示符号"
                Switch {
                    id: shownSwitch
                    objectName: "sideStyleShown"
                    implicitWidth: 38
                    implicitHeight: 30
                    padding: 0
                    Accessible.name: "显示符号"
                    checked: pane.editor ? pane.editor.shown : true
                    onClicked: pane.setValue("shown", checked)
                    indicator: Rectangle {
                        x: 2
                        y: (shownSwitch.height - height) / 2
                        width: 34
                        height: 18
                        radius: 9
                        color: shownSwitch.checked ? "#1e90ff" : "#b5b5b5"
                        border.width: shownSwitch.visualFocus ? 1 : 0
                        border.color: "#186cbf"
                        Rectangle {
                            x: shownSwitch.checked ? 17 : 1
                            y: 1
                            width: 16
                            height: 16
                            radius: 8
                            color: "white"
                        }
                    }
                    contentItem: Item {}
                }
            }
            Repeater {
                model: pane.displayFields
                delegate: NumberRow { required property var modelData; field: modelData }
            }
        }

        SidebarLabelParameters {
            id: labels
            Layout.fillWidth: true
            editor: pane.labelEditor
            onValuesEdited: values => pane.labelsEdited(values)
            onResetRequested: pane.resetLabelsRequested()
            onAdvancedRequested: pane.editLabelsRequested()
        }

        Label {
            objectName: "sideStyleNote"
            visible: !pane.basic && !(pane.editor && pane.editor.mixed)
            Layout.fillWidth: true
            Layout.margins: 8
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: "#929292"
            text: "图片和 SVG 保留素材配色。"
        }
    }

    ColorPicker {
        id: picker
        objectName: "sideStyleColorPicker"
        property string key: ""
        property string opacityKey: ""
        onColorEdited: value => {
            pane.editor.setValue(key, SymbolFormat.colorText(value))
            pane.editor.setValue(opacityKey, SymbolFormat.alphaPercent(value))
            pane.edited()
        }
    }
}
