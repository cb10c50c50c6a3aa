import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What the style dialog styles and how far the change reaches.
Item {
    id: bar

    required property var dialog
    readonly property var target: dialog.target
    readonly property string kind: dialog.kind
    readonly property var editor: dialog.editor

    objectName: "styleTargetBar"
    implicitHeight: row.implicitHeight + 21

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 10

        Rectangle {
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            radius: 5
            color: "#eff0fc"
            border.color: "#dedff5"
            Text {
                anchors.centerIn: parent
                text: bar.target.geometry === "point" ? "⊙" : bar.target.geometry === "line" ? "⌁" : "⬡"
                color: "#595ed4"
                font.pixelSize: 19
            }
        }
        Column {
            Layout.fillWidth: true
            spacing: 2
            Label {
                width: parent.width
                text: bar.target.name || ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.bold: true
                color: "#343b48"
                elide: Text.ElideRight
            }
            Label {
                width: parent.width
                text: (bar.kind === "feature" ? "所属图层：" + (bar.target.layerName || "") + " · " : "")
                    + "ID " + (bar.target.id || "")
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: "#818897"
                elide: Text.ElideRight
            }
        }
        Label {
            objectName: "styleInheritanceStatus"
            font.pixelSize: 11
            color: "#595ed4"
            text: bar.kind === "layer" ? (bar.editor.scope === "all" ? "全部矢量统一样式" : "图层默认样式")
                : bar.kind === "selection" ? "批量设置"
                : bar.editor.inherited ? "继承图层样式" : "要素独立样式"
        }
        Label {
            visible: bar.dialog.width > 950
            Layout.leftMargin: 20
            font.pixelSize: 11
            color: "#939aa6"
            text: bar.dialog.mixed ? "仅修改共同配置，保留各要素的其它样式"
                : bar.kind === "layer" ? (bar.editor.scope === "all" ? "覆盖已有独立样式，全部恢复图层继承"
                    : "仅影响继承此图层样式的要素")
                : bar.kind === "selection" ? "将当前样式统一应用于所选矢量"
                : "仅作用于当前要素，不修改图层和符号库"
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#e5e8ef"
    }
}
