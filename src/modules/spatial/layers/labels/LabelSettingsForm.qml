import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The two pages of the label dialog's main view: "常用设置" (content, font,
// colour, outline) and "位置与显示" (placement, offsets, anchor, scale
// range). Every control edits one key of the editor's settings at once.
ColumnLayout {
    id: form

    required property var dialog
    readonly property var s: dialog.s
    readonly property var fields: dialog.editor.details.fields ? dialog.editor.details.fields : []
    readonly property var anchorHints: ["左上方", "上方", "右上方", "左侧", "中心", "右侧", "左下方", "下方", "右下方"]
    readonly property var anchorGlyphs: ["↖", "↑", "↗", "←", "·", "→", "↙", "↓", "↘"]

    spacing: dialog.page === 0 ? 10 : 12
    enabled: s.enabled === true

    // Page 0.
    LabelHeading { visible: form.dialog.page === 0; text: "标注内容" }
    RowLayout {
        visible: form.dialog.page === 0
        spacing: 6
        Label {
            Layout.preferredWidth: 82
            text: "内容来源"
            font.pixelSize: 13
            color: "#606a7a"
        }
        VelButton {
            objectName: "labelSourceField"
            text: "使用字段"
            checkable: true
            checked: form.s.source !== "expression"
            subtle: checked
            onClicked: form.dialog.editor.setValue("source", "field")
        }
        VelButton {
            objectName: "labelExpressionOpen"
            text: "组合字段…"
            checkable: true
            checked: form.s.source === "expression"
            subtle: checked
            onClicked: {
                form.dialog.region = 0
                form.dialog.editor.beginExpression()
            }
        }
    }
    LabelChoiceRow {
        visible: form.dialog.page === 0 && form.s.source !== "expression"
        dialog: form.dialog
        key: "field"
        caption: "选择字段"
        entries: form.fields.map(field => ({
            text: field.displayName || field.label || field.name || field.key,
            value: field.key
        }))
    }
    Label {
        visible: form.dialog.page === 0 && form.s.source === "expression"
        Layout.fillWidth: true
        text: (form.s.regions || []).filter(region => String(region).length > 0).join(" / ")
        textFormat: Text.PlainText
        maximumLineCount: 2
        elide: Text.ElideRight
        wrapMode: Text.Wrap
        color: "#454e60"
    }
    LabelNote { visible: form.dialog.page === 0; text: "每个要素显示自己的字段内容，空值不显示。" }
    Rectangle {
        visible: form.dialog.page === 0
        Layout.fillWidth: true
        Layout.preferredHeight: 42
        radius: 5
        color: "#f8f9fc"
        Label {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            verticalAlignment: Text.AlignVCenter
            text: "示例文字   " + (form.dialog.previewData.text ? form.dialog.previewData.text : "（空）")
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: "#454e60"
            elide: Text.ElideRight
        }
    }
    LabelHeading { visible: form.dialog.page === 0; text: "文字样式" }
    LabelChoiceRow {
        visible: form.dialog.page === 0
        dialog: form.dialog
        key: "font"
        caption: "字体"
        entries: [{ text: "微软雅黑", value: "Microsoft YaHei" }, { text: "宋体", value: "SimSun" },
            { text: "黑体", value: "SimHei" }, { text: "Arial", value: "Arial" }]
    }
    LabelNumberRow { visible: form.dialog.page === 0; dialog: form.dialog; key: "size"; caption: "字号"; unit: "pt" }
    Row {
        visible: form.dialog.page === 0
        Layout.leftMargin: 88
        spacing: 6
        Repeater {
            model: [{ key: "bold", glyph: "B", name: "加粗" }, { key: "italic", glyph: "I", name: "斜体" },
                { key: "underline", glyph: "U", name: "下划线" }, { key: "strike", glyph: "S", name: "删除线" }]
            VelButton {
                required property var modelData
                objectName: "label-" + modelData.key
                width: 34
                height: 34
                checkable: true
                checked: form.s[modelData.key] === true
                subtle: checked
                text: modelData.glyph
                font.bold: modelData.key === "bold"
                font.italic: modelData.key === "italic"
                font.underline: modelData.key === "underline"
                font.strikeout: modelData.key === "strike"
                Accessible.name: modelData.name
                onClicked: form.dialog.editor.setValue(modelData.key, checked)
            }
        }
    }
    LabelColorRow {
        visible: form.dialog.page === 0
        dialog: form.dialog
        key: "color"
        opacityKey: "opacity"
        caption: "文字颜色"
    }
    LabelHeading { visible: form.dialog.page === 0; text: "文字描边" }
    LabelCheck { visible: form.dialog.page === 0; dialog: form.dialog; key: "outline"; text: "启用描边" }
    LabelNote { visible: form.dialog.page === 0; text: "在文字周围加一圈边，让标注在地图上更清楚。" }
    LabelColorRow {
        visible: form.dialog.page === 0
        enabled: form.s.outline === true
        dialog: form.dialog
        key: "outlineColor"
        opacityKey: "outlineOpacity"
        caption: "描边颜色"
    }
    LabelNumberRow {
        visible: form.dialog.page === 0
        enabled: form.s.outline === true
        dialog: form.dialog
        key: "outlineWidth"
        caption: "描边宽度"
        unit: "px"
    }

    // Page 1.
    LabelHeading { visible: form.dialog.page === 1; text: "标注位置" }
    LabelChoiceRow {
        visible: form.dialog.page === 1
        dialog: form.dialog
        key: "position"
        caption: "放置方式"
        entries: [{ text: "右上方", value: "top-right" }, { text: "上方", value: "top" }, { text: "右侧", value: "right" },
            { text: "下方", value: "bottom" }, { text: "左侧", value: "left" }, { text: "中心", value: "center" }]
    }
    LabelNote {
        visible: form.dialog.page === 1
        text: "以点位置、线中点或面内中心为基准；方向相对此基准点，不是面边界的角落。"
    }
    LabelChoiceRow {
        visible: form.dialog.page === 1
        dialog: form.dialog
        key: "direction"
        caption: "文字方向"
        entries: [{ text: "横向", value: "horizontal" }, { text: "竖向", value: "vertical" }]
    }
    LabelNumberRow { visible: form.dialog.page === 1; dialog: form.dialog; key: "rotation"; caption: "旋转角度"; unit: "°" }
    LabelHeading { visible: form.dialog.page === 1; text: "位置微调" }
    LabelNumberRow { visible: form.dialog.page === 1; dialog: form.dialog; key: "offsetX"; caption: "水平偏移"; unit: "px" }
    LabelNumberRow { visible: form.dialog.page === 1; dialog: form.dialog; key: "offsetY"; caption: "垂直偏移"; unit: "px" }
    LabelNote { visible: form.dialog.page === 1; text: "X 正数向右，Y 正数向上；正角度为顺时针。" }
    RowLayout {
        visible: form.dialog.page === 1
        spacing: 6
        Label {
            Layout.preferredWidth: 82
            Layout.alignment: Qt.AlignTop
            text: "对齐方向"
            font.pixelSize: 13
            color: "#606a7a"
        }
        Grid {
            columns: 3
            spacing: 4
            Repeater {
                model: 9
                VelButton {
                    required property int index
                    objectName: "label-anchorDirection-" + index
                    width: 32
                    height: 30
                    text: form.anchorGlyphs[index]
                    checkable: true
                    checked: Number(form.s.anchor) === 8 - index
                    subtle: checked
                    Accessible.name: "文字位于放置点的" + form.anchorHints[index]
                    ToolTip.visible: hovered
                    ToolTip.text: Accessible.name
                    onClicked: form.dialog.editor.setValue("anchor", 8 - index)
                }
            }
        }
    }
    LabelNote { visible: form.dialog.page === 1; text: "箭头表示旋转前文字相对放置点的方向，中心点表示居中。" }
    LabelHeading { visible: form.dialog.page === 1; text: "显示范围" }
    LabelCheck { visible: form.dialog.page === 1; dialog: form.dialog; key: "scaleEnabled"; text: "限制比例尺" }
    LabelNumberRow {
        visible: form.dialog.page === 1
        enabled: form.s.scaleEnabled === true
        dialog: form.dialog
        key: "scaleMin"
        caption: "分母下限"
    }
    LabelNumberRow {
        visible: form.dialog.page === 1
        enabled: form.s.scaleEnabled === true
        dialog: form.dialog
        key: "scaleMax"
        caption: "分母上限"
    }
    LabelNote { visible: form.dialog.page === 1; text: "仅在范围内显示。地图比例尺按 96 DPI 估算。" }
}
