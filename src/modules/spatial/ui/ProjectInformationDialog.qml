import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../shared"
import "ProjectErrors.js" as ProjectErrors

// The project's name, file, save state and last failure, live while shown,
// with a retry of the save and a cancel of the running task.
VelDialog {
    id: dialog

    required property var document
    // The refused command's code and the action it came from; a failed task's
    // code comes from the project state instead.
    property string commandError: ""
    property string commandOperation: ""

    readonly property var projectState: document ? document.projectState : ({})
    readonly property string errorCode: commandError || String(projectState.error || "")
    readonly property string errorOperation: commandError ? commandOperation : String(projectState.operation || "")

    signal saveRequested()
    signal cancelRequested()

    objectName: "projectInformation"
    title: "工程信息"
    width: parent ? Math.min(600, parent.width - 24) : 600
    standardButtons: Dialog.Close

    onAboutToShow: {
        if (footer && typeof footer.localizeStandardButtons === "function")
            footer.localizeStandardButtons()
    }

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            objectName: "projectInformationName"
            Layout.fillWidth: true
            text: {
                const state = dialog.projectState
                if (String(state.name || "").length > 0)
                    return state.name
                // Nothing bound and nothing running: nothing is on its way.
                return state.bound === true || state.busy === true ? "正在打开工程" : "未打开工程"
            }
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: 17
            elide: Text.ElideRight
        }

        AppTextArea {
            id: pathArea
            objectName: "projectInformationPath"
            Layout.fillWidth: true
            text: String(dialog.projectState.path || "")
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font.pixelSize: 12
            color: "#687181"
            padding: 10
            background: Rectangle {
                radius: 3
                color: "#f8f9fb"
                border.color: pathArea.activeFocus ? "#8287ff" : "#dcdfe6"
            }
        }

        Label {
            objectName: "projectInformationState"
            Layout.fillWidth: true
            text: {
                const state = dialog.projectState
                if (state.busy === true)
                    return "正在" + (state.operation === "save" ? "保存…" : "处理工程…")
                if (state.dirty === true)
                    return "有修改等待保存"
                // A page without a bound project has saved nothing.
                if (state.bound !== true)
                    return "无保存状态"
                return "已保存 · " + Number(state.milliseconds || 0) + " ms"
            }
        }

        Label {
            objectName: "projectInformationError"
            Layout.fillWidth: true
            visible: dialog.errorCode.length > 0
            // The user's sentence above the untranslated code.
            text: ProjectErrors.sentence(dialog.errorCode, dialog.errorOperation)
            textFormat: Text.PlainText
            color: "#c0392b"
            wrapMode: Text.WrapAnywhere
        }

        Label {
            Layout.fillWidth: true
            text: "修改自动保存。矢量工作副本保存在工程内；备份包含已保存的图层、属性、样式和业务记录。TIF 影像为外部文件引用，工程及备份不包含影像原件，请保留原路径。"
            color: "#667085"
            wrapMode: Text.Wrap
        }

        RowLayout {
            spacing: 8
            VelButton {
                text: "重试保存"
                enabled: dialog.projectState.busy !== true && dialog.projectState.dirty === true
                onClicked: dialog.saveRequested()
            }
            VelButton {
                text: "取消任务"
                enabled: dialog.projectState.busy === true && dialog.projectState.operation !== "save"
                onClicked: dialog.cancelRequested()
            }
        }
    }
}
