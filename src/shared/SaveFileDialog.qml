import QtQuick
import QtQuick.Dialogs
import Tessary.Ui

// The platform save dialog as the program uses it: every opening starts in
// the folder of the file saved last, with an empty name, and the accept
// button follows the name as it is typed. Qt Quick's own dialog takes a
// typed name only once Enter ends the editing (its accept button stays
// disabled until then), keeps the name of the last file in the field and
// goes back to its starting folder at every opening. A whole path typed as
// the name is the file the user means: Qt's dialog would put it below the
// folder it shows.
FileDialog {
    id: dialog

    // The accepted file as a file URL, set before the users' own handlers of
    // `accepted` run (Qt's dialog hands a typed name back as a bare path).
    property url chosenFile
    // The dialog that opens this one, if any (see ChooserSupport).
    property var hostDialog: null
    // The settings key of the last folder; empty keeps it for the session.
    property string folderKey
    // The folder of the file accepted last: at first the one kept from an
    // earlier session, if any.
    property url lastFolder: support.storedFolder()
    // The name fields whose edits already reach the dialog.
    property var followedFields: []
    // The name field of the opening; null until it shows.
    property Item nameField: null

    fileMode: FileDialog.SaveFile
    acceptLabel: "保存"
    rejectLabel: "取消"

    onAccepted: {
        const typed = nameField ? String(nameField.text).trim() : ""
        const text = String(selectedFile)
        let url = typed.startsWith("file:") ? typed
            : typed.startsWith("/") ? "file://" + typed.split("/").map(encodeURIComponent).join("/")
            : (text.startsWith("/") ? "file://" : "") + text
        // Qt adds the suffix only when no folder of the path has a dot.
        const slash = url.lastIndexOf("/")
        if (defaultSuffix.length > 0 && url.indexOf(".", slash + 1) < 0)
            url += "." + defaultSuffix
        chosenFile = url
        // A typed folder that does not exist is not where to start again.
        if (slash > 0 && FileDropInfo.inspect([url.slice(0, slash)]).directory === true) {
            lastFolder = url.slice(0, slash)
            support.storeFolder(lastFolder)
        }
    }

    property ChooserSupport support: ChooserSupport {
        chooser: dialog
        hostDialog: dialog.hostDialog
        folderKey: dialog.folderKey
    }

    onVisibleChanged: {
        if (!visible)
            return
        if (String(lastFolder).length > 0)
            currentFolder = lastFolder
        nameSetup.tries = 0
        nameSetup.start()
    }

    // Qt's dialog shows its name field a few frames after it opens.
    property Timer nameSetup: Timer {
        property int tries: 0
        interval: 20
        repeat: true
        onTriggered: {
            if (dialog.prepareName() || ++tries >= 100)
                stop()
        }
    }

    // The dialog's name field and accept button are parts of Qt's dialog,
    // found by the field's object name in the window's popups. False while
    // the field is not shown yet.
    function prepareName() {
        const root = support.windowRoot()
        const field = support.findShown(root, item => item.objectName === "fileNameTextField")
        if (!field)
            return false
        let popup = field
        while (popup.parent && popup.parent.parent && popup.parent.parent !== root)
            popup = popup.parent
        const accept = support.findShown(popup, item => item.text === dialog.acceptLabel && item.clicked !== undefined)
        nameField = field
        field.text = ""
        if (accept)
            accept.enabled = false
        if (followedFields.indexOf(field) >= 0)
            return true
        followedFields.push(field)
        field.textEdited.connect(function () {
            // Ending the editing is what hands the name to the dialog.
            if (field.text.length > 0)
                field.editingFinished()
            else if (accept)
                accept.enabled = false
        })
        return true
    }
}
