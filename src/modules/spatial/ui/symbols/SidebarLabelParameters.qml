import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"
import "../../layers/table"
import "SymbolFormat.js" as SymbolFormat

// The collapsible "标注" section of the side panel's style parameters: the
// label settings of the panel's target, read from its SpatialLabelEditor.
// Every change is reported as a patch of setting keys to values, exactly as
// typed; the host applies it through the label editor, which validates it,
// and the controls then show the stored settings again.
ColumnLayout {
    id: section

    required property var editor
    readonly property var settings: editor && editor.settings ? editor.settings : ({})
    property bool expanded: true

    readonly property var positions: [["居中", "center"], ["右上方", "top-right"], ["上方", "top"], ["右侧", "right"],
                                      ["下方", "bottom"], ["左侧", "left"]]
    readonly property var anchorNames: ["左上", "中上", "右上", "左中", "居中", "右中", "左下", "中下", "右下"]
    readonly property var fonts: [["微软雅黑", "Microsoft YaHei"], ["黑体", "SimHei"], ["宋体", "SimSun"], ["楷体", "KaiTi"],
                                  ["仿宋", "FangSong"], ["Arial", "Arial"]]
    readonly property var fields: editor && editor.details && editor.details.fields ? editor.details.fields : []

    signal valuesEdited(var values)
    signal resetRequested()
    signal advancedRequested()

    function setValue(key, value) {
        const patch = {}
        patch[key] = value
        valuesEdited(patch)
    }

    function closeColorPicker() {
        picker.close()
    }

    function storedText(key) {
        const value = settings[key]
        return value === undefined || value === null ? "" : String(value)
    }

    function fieldIndex() {
        for (let i = 0; i < fields.length; ++i) {
            if (fields[i].key === settings.field)
                return i
        }
        return -1
    }

    spacing: 0
    onVisibleChanged: {
        if (!visible)
            closeColorPicker()
    }

    component Row: RowLayout {
        id: row
        property string caption
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        Layout.preferredHeight: 38
        spacing: 6
        Label {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            text: row.caption
            font.pixelSize: 12
            color: "#282828"
            elide: Text.ElideRight
        }
    }

    component Toggle: Switch {
        id: toggle
        required property string setting
        required property string caption
        objectName: "sideLabelToggle-" + setting
        implicitWidth: 38
        implicitHeight: 30
        padding: 0
        Accessible.name: caption
        checked: setting === "direction" ? section.settings.direction === "vertical" : section.settings[setting] === true
        onClicked: section.setValue(setting, setting === "direction" ? (checked ? "vertical" : "horizontal") : checked)
        indicator: Rectangle {
            x: 2
            y: (toggle.height - height) / 2
            width: 34
            height: 18
            radius: 9
            color: toggle.checked ? "#1e90ff" : "#b5b5b5"
            border.width: toggle.visualFocus ? 1 : 0
            border.color: "#186cbf"
            Rectangle {
                x: toggle.checked ? 17 : 1
                y: 1
                width: 16
                height: 16
                radius: 8
                color: "white"
            }
        }
        contentItem: Item {}
    }

    component Choice: AttributeComboBox {
        id: choice
        property string shownText: displayText
        Layout.preferredWidth: 120
        hoverEnabled: true
        contentItem: Text {
            rightPadding: 24
            text: choice.shownText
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

    component NumberRow: Row {
        id: numberRow
        required property string setting
        property string unit
        RowLayout {
            spacing: 2
            AppTextField {
                id: numberField
                objectName: "sideLabelNumber-" + numberRow.setting
                Layout.preferredWidth: 50
                implicitHeight: 28
                padding: 3
                font.pixelSize: 12
                horizontalAlignment: Text.AlignRight
                color: "#242424"
                selectByMouse: true
                hoverEnabled: true
                Accessible.name: numberRow.caption
                background: Rectangle {
                    radius: 2
                    color: numberField.hovered ? "#f5f7fa" : "white"
                    border.width: numberField.activeFocus ? 1 : 0
                    border.color: "#1e90ff"
                }
                Binding on text {
                    when: !numberField.activeFocus
                    value: section.storedText(numberRow.setting)
                    restoreMode: Binding.RestoreNone
                }
                onTextEdited: section.setValue(numberRow.setting, text)
                onEditingFinished: text = section.storedText(numberRow.setting)
            }
            Label {
                text: numberRow.unit
                font.pixelSize: 12
                color: "#444444"
            }
        }
    }

    component ColorRow: Row {
        id: colorRow
        required property string setting
        required property string opacityKey
        readonly property string stored: section.storedText(setting)
        readonly property color swatch: SymbolFormat.swatchColor(stored, 100)
        Button {
            id: colorButton
            objectName: "sideLabelColor-" + colorRow.setting
            Layout.preferredWidth: 72
            implicitHeight: 24
            font.pixelSize: 11
            hoverEnabled: true
            Accessible.name: colorRow.caption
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
                picker.key = colorRow.setting
                picker.opacityKey = colorRow.opacityKey
                picker.show(colorButton, SymbolFormat.swatchColor(colorRow.stored, section.settings[colorRow.opacityKey]))
            }
        }
    }

    Button {
        id: heading
        objectName: "sideStyleSection-labels"
        Layout.fillWidth: true
        implicitHeight: 36
        leftPadding: 8
        rightPadding: 8
        hoverEnabled: true
        Accessible.name: "标注" + (section.expanded ? "，收起" : "，展开")
        onClicked: {
            heading.forceActiveFocus()
            section.closeColorPicker()
            section.expanded = !section.expanded
        }
        contentItem: RowLayout {
            Label {
                Layout.fillWidth: true
                text: "标注"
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
            color: heading.hovered || heading.visualFocus ? "#f4f9ff" : "white"
            Rectangle {
                width: parent.width
                height: 1
                color: "#ededed"
            }
        }
    }

    ColumnLayout {
        objectName: "sideLabelBody"
        visible: section.expanded
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        spacing: 0

        Row {
            caption: "显示标注"
            IconButton {
                id: resetIcon
                objectName: "sideLabelReset"
                implicitWidth: 24
                implicitHeight: 24
                padding: 5
                iconName: "refresh"
                hint: "恢复默认标注"
                iconColor: "#737373"
                hoverColor: "#eef6ff"
                onClicked: {
                    resetIcon.forceActiveFocus()
                    section.resetRequested()
                }
            }
            Toggle { setting: "enabled"; caption: "显示标注" }
        }
        Row {
            caption: "标注内容"
            Choice {
                objectName: "sideLabelField"
                Accessible.name: "标注字段"
                model: section.fields.map(field => field.displayName || field.name)
                currentIndex: section.fieldIndex()
                shownText: section.settings.source === "expression" ? "组合表达式" : currentIndex >= 0 ? displayText : ""
                onActivated: index => section.valuesEdited({ source: "field", field: section.fields[index].key })
            }
        }
        NumberRow { caption: "文字大小"; setting: "size"; unit: "pt" }
        ColorRow { caption: "文字颜色"; setting: "color"; opacityKey: "opacity" }
        NumberRow { caption: "不透明度"; setting: "opacity"; unit: "%" }
        Slider {
            id: opacitySlider
            objectName: "sideLabelOpacitySlider"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            implicitHeight: 24
            from: 0
            to: 100
            stepSize: 1
            snapMode: Slider.SnapAlways
            live: true
            wheelEnabled: false
            Accessible.name: "标注不透明度滑块"
            value: section.settings.opacity === undefined ? 100 : Number(section.settings.opacity)
            onMoved: section.setValue("opacity", value)
            background: Rectangle {
                x: opacitySlider.leftPadding
                y: opacitySlider.topPadding + (opacitySlider.availableHeight - height) / 2
                width: opacitySlider.availableWidth
                height: 3
                radius: 1.5
                color: "#e4eaf2"
                Rectangle {
                    width: opacitySlider.visualPosition * parent.width
                    height: parent.height
                    radius: 1.5
                    color: "#1e90ff"
                }
            }
            handle: Rectangle {
                x: opacitySlider.leftPadding + opacitySlider.visualPosition * (opacitySlider.availableWidth - width)
                y: opacitySlider.topPadding + (opacitySlider.availableHeight - height) / 2
                width: 14
                height: 14
                radius: 7
                color: "white"
                border.color: "#1e90ff"
                border.width: opacitySlider.visualFocus ? 2 : 1
            }
        }
        Row {
            caption: "文字描边"
            Toggle { setting: "outline"; caption: "文字描边" }
        }
        NumberRow { visible: section.settings.outline === true; caption: "描边宽度"; setting: "outlineWidth"; unit: "px" }
        ColorRow { visible: section.settings.outline === true; caption: "描边颜色"; setting: "outlineColor"; opacityKey: "outlineOpacity" }
        Row {
            caption: "文字位置"
            Choice {
                objectName: "sideLabelPosition"
                Accessible.name: "文字位置"
                model: section.positions.map(item => item[0])
                currentIndex: section.positions.findIndex(item => item[1] === section.settings.position)
                onActivated: index => section.setValue("position", section.positions[index][1])
            }
        }
        Row {
            caption: "文字对齐"
            Choice {
                objectName: "sideLabelAnchor"
                Accessible.name: "文字对齐"
                model: section.anchorNames
                currentIndex: section.settings.anchor === undefined ? 4 : Number(section.settings.anchor)
                onActivated: index => section.setValue("anchor", index)
            }
        }
        NumberRow { caption: "旋转角度"; setting: "rotation"; unit: "°" }
        Row {
            caption: "竖排"
            Toggle { setting: "direction"; caption: "竖排" }
        }
        Row {
            caption: "字体"
            Choice {
                objectName: "sideLabelFont"
                Accessible.name: "标注字体"
                model: section.fonts.map(item => item[0])
                currentIndex: section.fonts.findIndex(item => item[1] === section.settings.font)
                shownText: currentIndex >= 0 ? displayText : section.storedText("font")
                onActivated: index => section.setValue("font", section.fonts[index][1])
            }
        }
        Row {
            caption: "粗体"
            RowLayout {
                spacing: 0
                Repeater {
                    model: ["普通", "粗体"]
                    delegate: Button {
                        id: weight
                        required property string modelData
                        required property int index
                        readonly property bool selected: (section.settings.bold === true) === (index === 1)
                        objectName: "sideLabelWeight-" + index
                        implicitWidth: 42
                        implicitHeight: 26
                        hoverEnabled: true
                        text: modelData
                        Accessible.name: modelData
                        font.pixelSize: 12
                        onClicked: section.setValue("bold", index === 1)
                        contentItem: Text {
                            text: weight.text
                            font: weight.font
                            color: weight.selected ? "white" : "#282828"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: 2
                            color: weight.selected ? "#1e90ff" : weight.hovered ? "#e8f3ff" : "#f1f1f1"
                            border.width: weight.visualFocus ? 1 : 0
                            border.color: "#186cbf"
                        }
                    }
                }
            }
        }
        Row {
            caption: "斜体"
            Toggle { setting: "italic"; caption: "斜体" }
        }
        Row {
            caption: "下划线"
            Toggle { setting: "underline"; caption: "下划线" }
        }
        Row {
            caption: "更多设置"
            Button {
                id: advanced
                objectName: "sideLabelAdvanced"
                implicitHeight: 28
                hoverEnabled: true
                text: "高级标注…"
                font.pixelSize: 12
                onClicked: {
                    advanced.forceActiveFocus()
                    section.advancedRequested()
                }
                contentItem: Text {
                    text: advanced.text
                    font: advanced.font
                    color: "#1e90ff"
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 2
                    color: advanced.hovered || advanced.visualFocus ? "#eef6ff" : "white"
                }
            }
        }
    }

    ColorPicker {
        id: picker
        objectName: "sideLabelColorPicker"
        property string key: ""
        property string opacityKey: ""
        onColorEdited: value => {
            const patch = {}
            patch[key] = SymbolFormat.colorText(value)
            patch[opacityKey] = SymbolFormat.alphaPercent(value)
            section.valuesEdited(patch)
        }
    }
}
