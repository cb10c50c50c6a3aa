import QtQuick
import QtQuick.Dialogs
import "../../shared"
import "../../shared/ErrorTexts.js" as ErrorTexts

// The tag library menu: create a group, import the library from a JSON file
// or export it to one, guarded by the revision read when the file dialog
// opened.
Item {
    id: actions

    required property var workspace
    property real revision: -1
    property string pendingCommand: ""
    property string errorText: ""
    property alias menu: menu
    property alias importPicker: importPicker
    property alias exportPicker: exportPicker
    property alias groupCreator: groupCreator
    property var preparedPickers: []

    signal message(string text)

    objectName: "files-library-actions"
    visible: false

    function showMenu(anchor) {
        // Below the anchor; the menu stays a child of the view, since a
        // popup parented to a delegate goes with it.
        const below = anchor.mapToItem(menu.parent, 0, anchor.height)
        menu.popup(below.x, below.y)
    }

    function preparePicker(picker) {
        if (preparedPickers.indexOf(picker) >= 0)
            return
        picker.currentFolder = workspace.pickerFolder(true)
        preparedPickers = preparedPickers.concat([picker])
    }

    function chooseImport() {
        revision = workspace.preferencesRevision
        preparePicker(importPicker)
        importPicker.open()
    }

    function chooseExport() {
        revision = workspace.preferencesRevision
        preparePicker(exportPicker)
        exportPicker.open()
    }

    function describeError(error) {
        const messages = {
            "library_read_failed": "无法读取标签库文件，请检查文件是否存在及访问权限。",
            "invalid_library_json": "标签库文件格式不正确，需要 JSON 数组。",
            "empty_library": "文件中没有可导入的标签组。",
            "library_too_large": "标签库文件不能超过 4 MiB。",
            "too_many_groups": "标签库最多容纳 128 个分组，导入未保存。",
            "too_many_tags": "每个标签组最多容纳 256 个标签，导入未保存。",
            "invalid_group": "标签组名称无效，导入未保存。",
            "invalid_tag": "文件中有无效的标签名称，导入未保存。",
            "invalid_tag_count": "标签列表格式不正确，导入未保存。",
            "invalid_color": "文件中有无效的标签颜色，导入未保存。",
            "invalid_tag_description": "标签描述格式不正确，导入未保存。",
            "description_too_large": "标签描述不能超过 4096 个字符，导入未保存。",
            "invalid_tag_icon": "标签图标信息无效，导入未保存。",
            "invalid_library_path": "请选择有效的标签库文件保存位置。",
            "library_export_failed": "导出失败，请检查保存位置及写入权限。",
            "revision_conflict": "标签库已更新，请重新选择文件后重试。"
        }
        const code = String(error)
        return messages.hasOwnProperty(code) ? messages[code] : ErrorTexts.describeOr(code, "操作未完成：")
    }

    function transfer(exporting, file) {
        errorText = ""
        const command = exporting ? "files.library.export" : "files.library.import"
        const args = exporting ? { destination: String(file) } : { source: String(file) }
        const answer = workspace.executeCommand(command, args, revision)
        if (answer.ok) {
            pendingCommand = command
            return
        }
        errorText = describeError(answer.error)
        message(errorText)
    }

    Connections {
        target: actions.workspace
        function onCommandFinished(result) {
            if (actions.pendingCommand.length === 0 || result.command !== actions.pendingCommand)
                return
            const exporting = actions.pendingCommand === "files.library.export"
            actions.pendingCommand = ""
            if (result.ok) {
                actions.errorText = ""
                actions.message((exporting ? "已导出 " : "已导入 ") + result.groupCount + " 个标签组")
            } else {
                actions.errorText = actions.describeError(result.error)
                actions.message(actions.errorText)
            }
        }
        function onChanged() {
            if (!actions.workspace.state.error && actions.pendingCommand.length === 0)
                actions.errorText = ""
        }
    }

    FileMenu {
        id: menu
        parent: actions.parent
        objectName: "files-library-menu"
        FileMenuItem {
            objectName: "files-library-menu-create"
            text: "创建标签组"
            iconName: "circle-plus"
            enabled: actions.workspace.state.writing !== true
            onTriggered: groupCreator.createGroup()
        }
        FileMenuItem {
            objectName: "files-library-menu-import"
            text: "导入标签库"
            iconName: "import"
            enabled: actions.workspace.state.writing !== true
            onTriggered: actions.chooseImport()
        }
        FileMenuItem {
            objectName: "files-library-menu-export"
            text: "导出标签库"
            iconName: "export"
            enabled: actions.workspace.state.writing !== true
            onTriggered: actions.chooseExport()
        }
    }

    FileDialog {
        id: importPicker
        objectName: "files-library-import-picker"
        title: "导入标签库"
        acceptLabel: "导入标签库"
        rejectLabel: "取消"
        nameFilters: ["标签库 JSON (*.json)"]
        fileMode: FileDialog.OpenFile
        onAccepted: actions.transfer(false, selectedFile)
    }

    SaveFileDialog {
        id: exportPicker
        objectName: "files-library-export-picker"
        title: "导出标签库"
        acceptLabel: "保存标签库"
        nameFilters: ["标签库 JSON (*.json)"]
        defaultSuffix: "json"
        onAccepted: actions.transfer(true, chosenFile)
    }

    FileTagEditor {
        id: groupCreator
        objectName: "files-group-create"
        workspace: actions.workspace
        groupMode: true
    }
}
