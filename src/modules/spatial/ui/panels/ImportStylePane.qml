import QtQuick
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../templates"

// The default styles of the layers an import will create: one native
// symbol draft per geometry kind, one of them shown at a time, handed to
// the load command as one map by kind. The drafts are bound to no document
// and keep the user's edits until `reset()`.
ColumnLayout {
    id: pane

    property string geometryType: "mixed"
    property string namePrefix: "source"
    property bool ready: false
    property bool loadingTerminology: false
    property int typeIndex: 0
    readonly property bool multiple: geometryType === "mixed"
    readonly property string currentType: multiple ? ["point", "line", "polygon"][typeIndex] : geometryType
    readonly property var editor: currentType === "line" ? lineDraft : currentType === "polygon" ? polygonDraft : pointDraft
    readonly property bool valid: geometryType === "none" ? true
        : multiple ? (pointDraft.valid && lineDraft.valid && polygonDraft.valid) : editor.valid
    readonly property var styles: geometryType === "none" ? ({})
        : multiple ? { point: pointDraft.entry, line: lineDraft.entry, polygon: polygonDraft.entry }
        : singleStyle(currentType, editor.entry)
    readonly property alias layerStylePane: stylePane

    spacing: 12

    function singleStyle(kind, entry) {
        const result = {}
        result[kind] = entry
        return result
    }

    function reset() {
        stylePane.closePicker()
        pointDraft.beginImport("point")
        lineDraft.beginImport("line")
        polygonDraft.beginImport("polygon")
        typeIndex = 0
    }

    SpatialSymbolEditor { id: pointDraft }
    SpatialSymbolEditor { id: lineDraft }
    SpatialSymbolEditor { id: polygonDraft }

    Component.onCompleted: reset()

    RowLayout {
        visible: pane.multiple
        spacing: 8
        Repeater {
            model: ["点图层", "线图层", "面图层"]
            delegate: TemplateButton {
                required property string modelData
                required property int index
                objectName: pane.namePrefix + "StyleType-" + index
                text: modelData
                primary: pane.typeIndex === index
                onClicked: {
                    pane.forceActiveFocus()
                    pane.typeIndex = index
                }
            }
        }
    }

    LayerStylePane {
        id: stylePane
        Layout.fillWidth: true
        editor: pane.editor
        currentType: pane.currentType
        geometryType: pane.geometryType
        namePrefix: pane.namePrefix
        ready: pane.ready
        valid: pane.valid
        title: pane.loadingTerminology ? "加载图层样式" : "导入图层样式"
        description: !pane.ready ? "读取数据后可设置图层样式。"
            : pane.geometryType === "none" ? "无几何数据不需要设置符号样式。"
            : pane.loadingTerminology ? "按点、线、面分别设置加载后的图层样式。"
            : pane.multiple ? "按点、线、面分别设置；同类型的导入图层共用此样式。"
            : "设置导入后的图层默认样式，所有导入要素将继承此样式。"
        previewHint: "示意符号实时预览，非源数据地图。\n" + (pane.loadingTerminology
            ? "点击“开始加载”后生效；加载后仍可在图层中调整。" : "点击“开始导入”后生效；导入后仍可在图层中调整。")
        invalidHint: pane.loadingTerminology ? "其他几何类型中有无效参数，请修正后加载。" : "其他几何类型中有无效参数，请修正后导入。"
    }
}
