import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../shared"

// Edits the document's display thinning threshold: the feature count above
// which an imported vector layer is drawn thinned out. One per-user setting
// that every layer is judged by on its own; written through the document's
// command, which keeps the old value when the settings cannot be stored.
VelDialog {
    id: dialog

    required property var document
    property string errorText: ""
    readonly property bool validThreshold: /^[0-9]+$/.test(input.text) && input.acceptableInput

    objectName: "spatialDisplayDialog"
    title: "抽稀设置"
    width: parent ? Math.min(460, parent.width - 24) : 460

    function apply() {
        if (!validThreshold)
            return
        const result = document.executeCommand("spatial.display.setThreshold", { threshold: Number(input.text) })
        if (result.ok === true) {
            accept()
            return
        }
        errorText = result.error === "display_settings_save_failed" ? "无法保存设置，请检查本机配置目录是否可写。"
            : "设置未生效，请重试。"
    }

    onAboutToShow: {
        input.text = String(document.displayThreshold)
        errorText = ""
    }
    onOpened: {
        input.forceActiveFocus(Qt.TabFocusReason)
        input.selectAll()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 14

        Label {
            Layout.fillWidth: true
            text: "单个图层的要素总数超过阈值时启用显示抽稀；等于或低于阈值时完整显示。"
            wrapMode: Text.Wrap
            color: "#454953"
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                text: "要素数量阈值"
            }
            VelTextField {
                id: input
                objectName: "displayThresholdInput"
                Layout.fillWidth: true
                selectByMouse: true
                inputMethodHints: Qt.ImhDigitsOnly
                validator: IntValidator {
                    bottom: 1
                    top: 2147483647
                    locale: "C"
                }
                Accessible.name: "要素数量阈值"
                onTextEdited: dialog.errorText = ""
                onAccepted: dialog.apply()
            }
            Label {
                text: "个"
            }
        }

        Label {
            objectName: "displayThresholdHint"
            Layout.fillWidth: true
            text: dialog.validThreshold ? "默认 100000，设置对所有图层分别判断，并保存在本机。"
                : "请输入 1–2147483647 之间的整数。"
            color: dialog.validThreshold ? "#667085" : "#c43c47"
            wrapMode: Text.Wrap
        }

        Label {
            Layout.fillWidth: true
            text: "仅影响导入矢量图层的地图显示，不修改原始数据。提高阈值可能增加绘制耗时和内存占用。"
            color: "#667085"
            wrapMode: Text.Wrap
        }

        Label {
            objectName: "displayThresholdError"
            Layout.fillWidth: true
            visible: dialog.errorText.length > 0
            text: dialog.errorText
            color: "#c43c47"
            wrapMode: Text.Wrap
        }
    }

    footer: VelDialogButtonBox {
        VelButton {
            objectName: "displayThresholdReset"
            text: "恢复默认"
            DialogButtonBox.buttonRole: DialogButtonBox.ResetRole
            onClicked: input.text = "100000"
        }
        VelButton {
            objectName: "displayThresholdCancel"
            text: "取消"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        VelButton {
            objectName: "displayThresholdApply"
            text: "应用"
            primary: true
            enabled: dialog.validThreshold
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.apply()
        }
    }
}
