import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"
import "../templates"

// The selected symbol of the symbol list: a large preview, name, tags, five
// facts and the edit, duplicate, remove and apply buttons. It keeps nothing
// of its own; every value follows `detail`, `groups` and the document.
Rectangle {
    id: pane

    required property var document
    required property var detail
    required property var groups

    readonly property bool hasSymbol: !!detail && !!detail.id
    readonly property var style: detail && detail.style ? detail.style : null
    readonly property var source: detail && detail.source ? detail.source : null

    signal editRequested()
    signal duplicateRequested()
    signal removeRequested()
    signal applyRequested()

    function groupName() {
        const list = groups || []
        for (const group of list) {
            if (group.id === detail.groupId)
                return group.name
        }
        return ""
    }

    function contentKind() {
        if (detail.layers)
            return detail.layers.length + " 层复合符号"
        const kind = source ? source.kind : ""
        return kind === "svg" ? "SVG 素材" : kind === "image" ? "图片符号" : "基础样式"
    }

    color: "white"
    border.color: "#e9eaee"

    WheelScrollView {
        id: scroll
        anchors.fill: parent
        anchors.margins: 17
        clip: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 12

            Label {
                text: "符号详情"
                font.pixelSize: 13
                font.bold: true
                color: "#454953"
            }
            Label {
                objectName: "symbolDetailSubtitle"
                text: pane.hasSymbol ? "查看样式与资源信息" : "选择一个符号查看预览与详情"
                font.pixelSize: 11
                color: "#9498a2"
            }
            SpatialSymbolPreview {
                objectName: "symbolDetailPreview"
                visible: pane.hasSymbol
                Layout.fillWidth: true
                Layout.preferredHeight: 166
                document: pane.document
                symbolId: pane.hasSymbol ? pane.detail.id : ""
            }
            Label {
                objectName: "symbolDetailName"
                Layout.fillWidth: true
                text: pane.detail && pane.detail.name ? pane.detail.name : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.bold: true
                color: "#454953"
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "symbolDetailTags"
                Layout.fillWidth: true
                text: pane.detail && pane.detail.tags ? pane.detail.tags.join(" · ") : ""
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: "#81899b"
                wrapMode: Text.Wrap
            }
            GridLayout {
                objectName: "symbolDetailFacts"
                visible: pane.hasSymbol
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 10
                rowSpacing: 14

                component Caption: Label {
                    font.pixelSize: 11
                    color: "#979daa"
                }
                component Value: Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: "#454953"
                    wrapMode: Text.Wrap
                }

                Caption { text: "几何类型" }
                Value {
                    objectName: "symbolDetailGeometry"
                    text: pane.hasSymbol && ["point", "line", "polygon"].indexOf(pane.detail.geometry) >= 0
                          ? ({ point: "点符号", line: "线符号", polygon: "面符号" })[pane.detail.geometry] : ""
                }
                Caption { text: "所属分组" }
                Value {
                    objectName: "symbolDetailGroup"
                    text: pane.hasSymbol ? pane.groupName() : ""
                }
                Caption { text: "内容来源" }
                Value {
                    objectName: "symbolDetailContent"
                    text: pane.hasSymbol ? pane.contentKind() : ""
                }
                Caption { text: "不透明度" }
                Value {
                    objectName: "symbolDetailOpacity"
                    text: pane.style && pane.style.opacity !== undefined ? pane.style.opacity + "%" : ""
                }
                Caption { text: "素材文件" }
                Value {
                    objectName: "symbolDetailAsset"
                    text: pane.source ? (pane.source.name ? pane.source.name : "—") : ""
                    wrapMode: Text.WrapAnywhere
                }
            }
            Flow {
                visible: pane.hasSymbol
                Layout.fillWidth: true
                spacing: 7

                TemplateButton {
                    objectName: "symbolEdit"
                    text: "编辑符号"
                    primary: true
                    onClicked: pane.editRequested()
                }
                TemplateButton {
                    objectName: "symbolDuplicate"
                    text: "复制"
                    onClicked: pane.duplicateRequested()
                }
                TemplateButton {
                    objectName: "symbolRemove"
                    text: "删除"
                    danger: true
                    onClicked: pane.removeRequested()
                }
                TemplateButton {
                    objectName: "symbolApply"
                    text: "应用到当前图层"
                    enabled: !!pane.document && !!pane.document.activeLayerSummary
                    onClicked: pane.applyRequested()
                }
            }
            Label {
                objectName: "symbolDetailNote"
                Layout.fillWidth: true
                text: (pane.document && pane.document.projectState && pane.document.projectState.bound
                       ? "符号随工程自动保存。" : "符号保存在当前临时会话中。")
                      + "已应用要素保留原样式，修改符号库不会追溯更新。"
                font.pixelSize: 11
                color: "#a0a6b1"
                wrapMode: Text.Wrap
                lineHeight: 1.5
            }
        }
    }
}
