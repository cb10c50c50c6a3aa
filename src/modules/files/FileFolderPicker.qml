import QtQuick
import QtQuick.Dialogs

// The folder dialog of the files module. Every opening makes a new dialog:
// a folder dialog applies its current folder only when first shown, and each
// opening must start where the calling workflow has just pointed it. The
// folder it hands back is the one the dialog shows when accepted.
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
        id: dialogComponent
        FolderDialog {}
    }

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
            // The folder chosen is the folder shown. The dialog's own
            // selection is the subfolder it highlights on entering a folder,
            // which a user who opened a folder and accepted never picked.
            picker.selectedFolder = created.currentFolder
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
