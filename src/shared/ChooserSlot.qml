import QtQuick
import QtQml
import QtQml.Models
import Tessary.Ui

// Holds one file or folder chooser that a new task makes afresh with
// `renew()`, so that it forgets the file or folder picked for the task
// before (Qt's file dialog refuses an empty selection). The chooser is
// `object`; it is made at once and after each renewal, and opens in the
// folder that held the file or folder accepted last.
//
// A chooser made here has no item above it through which Qt could find a
// window, and Qt's own file dialog shown without one never appears: the
// chooser opens over the window of `host`. `hostDialog` is the dialog that
// opens it and `folderKey` the settings key of its last folder (see
// ChooserSupport).
Instantiator {
    id: slot

    required property Item host
    property var hostDialog: null
    property string folderKey
    // The folder holding the file or folder accepted last: at first the one
    // kept from an earlier session, if any.
    property url lastFolder: folderMemory.storedFolder()

    // Keeps the folder in the settings; each chooser made here gets a support
    // of its own for its list.
    property ChooserSupport folderMemory: ChooserSupport {
        chooser: null
        folderKey: slot.folderKey
    }

    function renew() {
        active = false
        active = true
    }

    // The folder that holds `picked`, when it exists.
    function remember(picked) {
        const text = String(picked || "")
        const slash = text.replace(/\/+$/, "").lastIndexOf("/")
        if (slash <= 0)
            return
        const folder = text.slice(0, slash) || "/"
        if (FileDropInfo.inspect([folder]).directory === true) {
            lastFolder = folder
            folderMemory.storeFolder(folder)
        }
    }

    property Component supportComponent: Component {
        ChooserSupport {}
    }

    onObjectAdded: (index, chooser) => {
        supportComponent.createObject(chooser, { chooser: chooser, hostDialog: slot.hostDialog })
        chooser.parentWindow = Qt.binding(() => slot.host ? slot.host.Window.window : null)
        if (String(lastFolder).length > 0)
            chooser.currentFolder = lastFolder
        chooser.accepted.connect(() => slot.remember(
            chooser.selectedFile !== undefined ? chooser.selectedFile : chooser.selectedFolder))
    }
}
