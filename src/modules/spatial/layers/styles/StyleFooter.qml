import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The footer of the style dialog: inherit, the status text, apply, confirm
// and cancel.
Rectangle {
    id: footer

    required property var dialog
    readonly property var editor: dialog.editor
    readonly property bool hasFeedback: editor.feedback.length > 0
    readonly property bool projectBound: !!dialog.document && dialog.document.projectState.bound === true

    implicitHeight: dialog.narrow ? 86 : 58
    color: "#fcfcfe"

    Rectangle {
        width: parent.width
        height: 1
        color: "#e5e8ef"
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 12
        columns: footer.dialog.narrow ? 1 : 2
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            VelButton {
                objectName: "styleInherit"
                visible: footer.dialog.kind === "feature" || footer.dialog.kind === "selection"
                enabled: !footer.editor.inherited
                text: "↺ 继承图层样式"
                onClicked: {
                    footer.dialog.focusParameters()
                    footer.editor.inheritLayer()
                }
            }
            Label {
                id: feedback
                objectName: "styleFeedback"
                Layout.fillWidth: true
                font.pixelSize: 11
                elide: Text.ElideRight
                textFormat: Text.PlainText
                color: footer.hasFeedback ? "#ce5961" : "#939aa6"
                text: footer.hasFeedback ? footer.editor.feedback
                    : footer.editor.dirty ? "有未应用的修改"
                    : footer.projectBound ? "随工程自动保存" : "临时会话"
                ToolTip.visible: tipArea.containsMouse
                ToolTip.text: text
                MouseArea {
                    id: tipArea
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.NoButton
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            VelButton {
                objectName: "styleApply"
                text: "应用"
                enabled: footer.editor.canApply
                onClicked: footer.dialog.apply(false)
            }
            VelButton {
                objectName: "styleConfirm"
                text: "确定"
                primary: true
                onClicked: footer.dialog.apply(true)
            }
            VelButton {
                objectName: "styleCancel"
                text: "取消"
                onClicked: footer.dialog.leave()
            }
        }
    }
}
