import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import "../../../shared"
import "ProjectErrors.js" as ProjectErrors

// The project actions of the spatial page: new, open, recent, save, backup,
// rename and information. It shows nothing itself; `openAction` opens the
// dialog the action needs, and every change goes out as a "spatial.project."
// command. Tasks that run in the background report through the document's
// project state, whose failures open the information dialog.
Item {
    id: root

    required property var document
    // The last action word; tells the naming dialog whether it creates or renames.
    property string action: ""
    // The code of the last refused command.
    property string commandError: ""
    // A short word on the last save or backup the user asked for that
    // succeeded ("工程已保存", "已备份到 …"); the page shows it briefly.
    property string notice: ""
    // Which attachments the last open had to rename. Nothing else tells the
    // user, so the page keeps it up until closed, and clears it then.
    property string renameNotice: ""
    // The task ("save", "backup") whose success is to be told, while it runs.
    property string awaitedTask: ""

    readonly property alias openFileDialog: openFileDialog
    readonly property alias backupFileDialog: backupFileDialog
    readonly property alias recentDialog: recentDialog
    readonly property alias nameDialog: nameDialog
    readonly property alias informationDialog: informationDialog

    // What the automatic opening of the information dialog last saw, so that
    // a standing error opens it once and not with every later state change.
    property string seenError: ""
    property bool seenBusy: false

    visible: false

    function commandOperation(word) {
        const operations = { "new": "create", "recent": "open" }
        return operations[word] || word
    }

    function openAction(value) {
        action = value
        commandError = ""
        if (value === "open") {
            openFileDialog.open()
        } else if (value === "recent") {
            recentDialog.open()
        } else if (value === "backup") {
            backupFileDialog.open()
        } else if (value === "new" || value === "rename") {
            nameDialog.showCreationHint = value === "new"
            nameDialog.title = value === "new" ? "新建工程" : "重命名工程"
            nameDialog.input.text = value === "new" ? "新建工程" : String(document.projectState.name || "")
            nameDialog.open()
        } else if (value === "save") {
            run("save")
        } else {
            informationDialog.open()
        }
    }

    function run(name, args) {
        const result = document.executeCommand("spatial.project." + name, args || {})
        commandError = result.ok === true ? "" : String(result.error || "")
        if (result.ok !== true)
            informationDialog.open()
        awaitedTask = result.ok === true && (name === "save" || name === "backup") ? name : ""
        if (awaitedTask.length > 0)
            tellSuccess(document.projectState)
        return result.ok === true
    }

    // Tells the awaited task's success once it has ended without an error.
    function tellSuccess(state) {
        if (awaitedTask.length === 0 || state.busy === true)
            return
        const task = awaitedTask
        awaitedTask = ""
        if (String(state.error || "").length > 0)
            return
        const path = String(state.backupPath || "")
        notice = ""
        notice = task === "save" ? "工程已保存"
            : "已备份到 " + (path.length > 0 ? path.substring(path.lastIndexOf("/") + 1) : "新文件")
    }

    // An open whose attachments could not all keep their names (a backup
    // made where the file system allowed them) says which it renamed.
    function tellRenamedAttachments(state) {
        const renamed = state.renamedAttachments || []
        if (state.operation !== "open" || renamed.length === 0 || String(state.error || "").length > 0)
            return
        const lastPart = function (path) { return String(path).substring(String(path).lastIndexOf("/") + 1) }
        const shown = renamed.slice(0, 3).map(function (item) {
            return lastPart(item.archivedPath) + " → " + lastPart(item.path)
        })
        renameNotice = ""
        renameNotice = "已恢复工程附件，其中 " + renamed.length + " 个名称在此系统中不可用，已改名："
            + shown.join("；") + (renamed.length > shown.length ? " 等" : "")
    }

    function noteProjectState() {
        const state = document ? document.projectState : ({})
        seenError = String(state.error || "")
        seenBusy = state.busy === true
    }

    Component.onCompleted: noteProjectState()
    onDocumentChanged: noteProjectState()

    Connections {
        target: root.document
        function onProjectStateChanged() {
            const state = root.document.projectState
            const error = String(state.error || "")
            const ended = root.seenBusy && state.busy !== true
            const fresh = error.length > 0 && (ended || error !== root.seenError)
            root.noteProjectState()
            root.tellSuccess(state)
            if (ended)
                root.tellRenamedAttachments(state)
            // The recent dialog reports the failure of its own open.
            if (fresh && !(recentDialog.visible && state.operation === "open"))
                informationDialog.open()
        }
    }

    FileDialog {
        id: openFileDialog
        objectName: "projectOpenFileDialog"
        title: "打开工程"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Tessary 工程 (*.tessary *.sqlite *.db)", "所有文件 (*)"]
        onAccepted: root.run("open", { path: selectedFile.toString() })
    }

    SaveFileDialog {
        id: backupFileDialog
        objectName: "projectBackupFileDialog"
        title: "备份工程到新文件"
        nameFilters: ["Tessary 工程 (*.tessary)"]
        defaultSuffix: "tessary"
        onAccepted: root.run("backup", { path: chosenFile.toString() })
    }

    SpatialRecentProjectsDialog {
        id: recentDialog
        document: root.document
    }

    ProjectNameDialog {
        id: nameDialog
        onNameAccepted: name => root.run(root.action === "new" ? "create" : "rename", { name: name })
    }

    ProjectInformationDialog {
        id: informationDialog
        document: root.document
        commandError: root.commandError
        commandOperation: root.commandOperation(root.action)
        onSaveRequested: root.run("save")
        onCancelRequested: root.run("cancel")
    }
}
