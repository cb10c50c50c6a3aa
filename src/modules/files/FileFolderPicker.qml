import QtQuick
import QtQuick.Dialogs

// The folder dialog of the files module. Every opening makes a new dialog:
// a folder dialog applies its current folder only when first shown, and each
// opening must start where the calling workflow has just pointed it. The
// folder it hands back is the subfolder the user highlighted, else the
// folder the dialog shows. Windows' own folder dialog answers so; Qt's
// stand-in for it elsewhere highlights a subfolder by itself on entering a
// folder and cannot choose a folder that has none, so there the files
// module's own dialog is used.
Item {
    id: picker

    property string title: "选择文件夹"
    property string acceptLabel: "选择此文件夹"
    property string rejectLabel: "取消"
    property url currentFolder
    property url selectedFolder
    property int options: 0
    property var dialog: null
    readonly property bool opened: dialog !== null && dialog.visible

    signal accepted()
    signal rejected()

    visible: false

    Component {
        id: platformDialog
        FolderDialog {}
    }
    Component {
        id: ownDialog
        FileFolderDialog {}
    }
    readonly property Component dialogComponent: Qt.platform.os === "windows" ? platformDialog : ownDialog

    function open() {
        if (dialog) {
            const old = dialog
            dialog = null
            old.close()
            old.destroy()
        }
        const created = dialogComponent.createObject(picker, {
            title: title, acceptLabel: acceptLabel, rejectLabel: rejectLabel,
            currentFolder: currentFolder, options: options
        })
        created.accepted.connect(function () {
            picker.selectedFolder = created.selectedFolder
            picker.currentFolder = created.currentFolder
            picker.accepted()
        })
        created.rejected.connect(function () {
            picker.currentFolder = created.currentFolder
            picker.rejected()
        })
        dialog = created
        created.open()
    }

    function close() {
        if (dialog)
            dialog.close()
    }
}
