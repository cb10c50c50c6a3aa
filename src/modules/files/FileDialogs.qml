import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import "../../shared"
import "FileErrors.js" as FileErrors

// The dialogs through which a view changes entries: one editor for new
// folders and files, rename, trash, tags, copy, move and project file links,
// the import and open pickers, and the Chinese messages of error codes.
Item {
    id: dialogs
    objectName: "files-entry-dialogs"

    required property var workspace
    property string mode: ""
    property string targetPath: ""
    property var paths: []
    property bool awaiting: false
    readonly property bool choosingDestination: mode === "copy" || mode === "move"
    readonly property string targetName: workspace.displayName(targetPath)
    readonly property string selectedNames: {
        const names = paths.slice(0, 3).map(function (path) { return workspace.displayName(path) }).join("、")
        return paths.length > 3 ? names + " 等 " + paths.length + " 个条目" : names
    }
    readonly property bool fileMode: mode === "txt" || mode === "md" || mode === "html" || mode === "url"
    readonly property bool nameShown: mode !== "trash" && mode !== "tags" && !choosingDestination
    property alias editor: editor
    property alias importPicker: importPicker
    property alias importFolderPicker: importFolderPicker
    property alias openFolderPicker: openFolderPicker
    property bool importPickerUsed: false
    property bool importFolderPickerUsed: false

    // The Chinese messages of error codes, shared with the view.
    readonly property var messages: FileErrors.messages

    visible: false

    function describeError(value) {
        return FileErrors.describe(value)
    }

    function show(kind, path, selectedPaths) {
        mode = kind
        targetPath = path ? path : (workspace.state.directory || "")
        paths = selectedPaths ? selectedPaths : workspace.selectedPaths
        name.text = ""
        content.text = ""
        errorLabel.text = ""
        tags.reset([])
        destination.reset()
        if (kind === "rename") {
            const parts = targetPath.split("/")
            name.text = parts[parts.length - 1]
        }
        editor.open()
    }

    function run(command, args) {
        const answer = workspace.executeCommand(command, args)
        awaiting = answer.ok === true
        if (!answer.ok)
            errorLabel.text = describeError(answer.error)
    }

    function applyTags(tagMode) {
        if (tagMode !== "clear" && !tags.commitTyped())
            return
        tags.closeCandidates()
        run("files.tags.apply", { paths: paths, tags: tagMode === "clear" ? [] : tags.selectedTags, mode: tagMode })
    }

    function submit() {
        if (mode === "folder")
            run("files.folder.create", { directory: targetPath, name: name.text })
        else if (fileMode)
            run("files.file.create", { directory: targetPath, name: name.text, kind: mode, content: content.text })
        else if (mode === "rename")
            run("files.rename", { path: targetPath, name: name.text })
        else if (mode === "trash")
            run("files.trash", { paths: paths })
        else if (mode === "tags")
            applyTags("add")
        else if (choosingDestination)
            run("files.copyMove", { paths: paths, directory: destination.selectedPath, move: mode === "move" })
        else if (mode === "link" && workspace.openLink(name.text))
            editor.close()
    }

    function importFiles() {
        if (!importPickerUsed) {
            importPicker.currentFolder = workspace.pickerFolder(true)
            importPickerUsed = true
        }
        importPicker.open()
    }

    function importDirectory() {
        if (!importFolderPickerUsed) {
            importFolderPicker.currentFolder = workspace.pickerFolder(true)
            importFolderPickerUsed = true
        }
        importFolderPicker.open()
    }

    function openFolder() {
        openFolderPicker.currentFolder = workspace.pickerFolder()
        openFolderPicker.open()
    }

    Connections {
        target: dialogs.workspace
        function onCommandFinished(result) {
            if (!dialogs.awaiting)
                return
            dialogs.awaiting = false
            if (result.ok)
                editor.close()
            else
                errorLabel.text = dialogs.describeError(result.error)
        }
    }

    FileDialog {
        id: importPicker
        objectName: "files-import-picker"
        fileMode: FileDialog.OpenFiles
        title: "选择要导入的文件"
        acceptLabel: "导入所选文件"
        rejectLabel: "取消"
        onAccepted: dialogs.workspace.executeCommand("files.import", {
            directory: dialogs.workspace.state.directory,
            sources: selectedFiles.map(function (url) { return String(url) })
        })
    }

    FileFolderPicker {
        id: importFolderPicker
        objectName: "files-import-folder-picker"
        title: "选择要导入的文件夹"
        acceptLabel: "导入此文件夹"
        rejectLabel: "取消"
        onAccepted: dialogs.workspace.executeCommand("files.import", {
            directory: dialogs.workspace.state.directory,
            sources: [String(selectedFolder)]
        })
    }

    FileFolderPicker {
        id: openFolderPicker
        objectName: "files-open-folder-picker"
        title: "打开本地文件夹"
        acceptLabel: "打开此文件夹"
        rejectLabel: "取消"
        onAccepted: dialogs.workspace.navigate(String(selectedFolder))
    }

    FileModal {
        id: editor
        objectName: "fileEntryDialog"
        width: Math.min(540, (parent ? parent.width : 572) - 32)
        dismissible: !dialogs.awaiting
        title: dialogs.mode === "folder" ? "新建文件夹"
               : dialogs.fileMode ? "新建 " + dialogs.mode.toUpperCase() + " 文件"
               : dialogs.mode === "rename" ? "重命名"
               : dialogs.mode === "trash" ? "移到回收站"
               : dialogs.mode === "tags" ? "对所选条目的标签操作"
               : dialogs.mode === "copy" ? "复制到"
               : dialogs.mode === "move" ? "移动到"
               : dialogs.mode === "link" ? "打开工程文件链接" : ""
        iconName: dialogs.mode === "trash" ? "delete" : dialogs.mode === "tags" ? "tag" : dialogs.mode === "copy" ? "copy" : "folder"

        onOpened: if (dialogs.mode === "tags") Qt.callLater(tags.focusEditor)
        onClosed: {
            tags.closeCandidates()
            destination.closePicker()
        }

        contentItem: ColumnLayout {
            spacing: 12

            Text {
                objectName: "fileEntryTarget"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: "#667085"
                text: dialogs.mode === "trash" ? "将“" + dialogs.selectedNames + "”移到系统回收站？"
                      : dialogs.mode === "tags" ? dialogs.selectedNames
                      : dialogs.mode === "copy" ? "待复制：" + dialogs.selectedNames
                      : dialogs.mode === "move" ? "待移动：" + dialogs.selectedNames
                      : dialogs.mode === "link" ? "粘贴要打开的工程文件链接" : dialogs.targetName
            }

            FileTextField {
                id: name
                objectName: "fileEntryName"
                Layout.fillWidth: true
                visible: dialogs.nameShown
                placeholderText: dialogs.mode === "link" ? "localfiles://…" : "名称"
                onAccepted: if (submitButton.enabled) dialogs.submit()
            }

            FileFolderField {
                id: destination
                objectName: "fileEntryDestination"
                Layout.fillWidth: true
                visible: dialogs.choosingDestination
                enabled: !dialogs.awaiting
                workspace: dialogs.workspace
                pickerTitle: dialogs.mode === "move" ? "选择移动目标文件夹" : "选择复制目标文件夹"
                onEdited: errorLabel.text = ""
            }
            Text {
                Layout.fillWidth: true
                visible: dialogs.choosingDestination
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: "#667085"
                text: dialogs.mode === "move" ? "移动后，条目将离开原位置；同名条目会自动编号。"
                                              : "保留原条目；目标位置如有同名条目，会自动编号。"
            }

            WheelScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: 160
                visible: dialogs.fileMode
                FileTextArea {
                    id: content
                    objectName: "fileEntryContent"
                    wrapMode: TextEdit.Wrap
                    placeholderText: dialogs.mode === "url" ? "输入完整网址（含协议）" : "输入文件内容"
                }
            }

            FileTagInput {
                id: tags
                objectName: "fileEntryTags"
                Layout.fillWidth: true
                visible: dialogs.mode === "tags"
                enabled: !dialogs.awaiting
                workspace: dialogs.workspace
                paths: dialogs.paths
                onEdited: errorLabel.text = ""
            }
            Text {
                Layout.fillWidth: true
                visible: dialogs.mode === "tags"
                wrapMode: Text.Wrap
                font.pixelSize: 12
                textFormat: Text.PlainText
                color: tags.errorText.length > 0 ? "#b42318" : "#8993a5"
                text: tags.errorText.length > 0 ? tags.errorText : "可多选标签，或输入名称后按回车；× 仅取消本次选择"
            }

            Text {
                id: errorLabel
                objectName: "fileEntryError"
                Layout.fillWidth: true
                visible: text.length > 0
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#b42318"
            }

            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                running: dialogs.awaiting
                visible: running
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                FileButton {
                    objectName: "fileEntryClearTags"
                    visible: dialogs.mode === "tags"
                    text: "清除所有标签"
                    enabled: !dialogs.awaiting
                    onClicked: dialogs.applyTags("clear")
                }
                FileButton {
                    objectName: "fileEntryRemoveTags"
                    visible: dialogs.mode === "tags"
                    text: "移除标签"
                    enabled: !dialogs.awaiting && tags.hasInput
                    onClicked: dialogs.applyTags("remove")
                }
                Item { Layout.fillWidth: true }
                FileButton {
                    objectName: "fileEntryCancel"
                    text: "取消"
                    outlined: true
                    enabled: !dialogs.awaiting
                    onClicked: editor.close()
                }
                FileButton {
                    id: submitButton
                    objectName: "fileEntrySubmit"
                    primary: true
                    danger: dialogs.mode === "trash"
                    text: dialogs.mode === "trash" ? "移到回收站" : dialogs.mode === "tags" ? "添加标签"
                          : dialogs.mode === "copy" ? "复制到此文件夹" : dialogs.mode === "move" ? "移动到此文件夹" : "确定"
                    enabled: !dialogs.awaiting
                             && (dialogs.mode !== "tags" || tags.hasInput)
                             && (!dialogs.choosingDestination || destination.selectedPath.length > 0)
                    onClicked: dialogs.submit()
                }
            }
        }
    }
}
