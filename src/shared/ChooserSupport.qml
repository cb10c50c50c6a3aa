import QtQuick
import QtQuick.Controls
import Qt.labs.settings

// What the program adds to one of Qt's own file or folder choosers:
//
// - Its list of files scrolls like every list of the program: by the shared
//   wheel handler, with a scroll bar that shows whenever the folder holds
//   more than the list shows (Qt's own bar shows only while it moves), and
//   without flicking. Qt's overlay gives no wheel to a chooser that opens
//   above a modal dialog, so while the chooser shows, `hostDialog` (the
//   dialog that opened it, if any) lends it its modality: the chooser then
//   blocks the window as the dialog did, and takes the wheel.
// - The folder of the last pick is kept in the user's settings under
//   `folderKey` (category "FileChoosers"), so that the chooser starts there
//   after a restart too. An empty key keeps nothing.
QtObject {
    id: support

    required property var chooser
    property var hostDialog: null
    property string folderKey
    // The chooser's list while it shows; null before.
    property Item list: null
    // The lists already equipped: Qt keeps one list per chooser.
    property var preparedLists: []
    property bool lent: false

    readonly property Settings store: Settings {
        category: "FileChoosers"
    }

    function storedFolder() {
        return folderKey.length > 0 ? String(store.value(folderKey, "")) : ""
    }

    function storeFolder(folder) {
        if (folderKey.length === 0)
            return
        store.setValue(folderKey, String(folder))
        store.sync()
    }

    // The first shown item below `item` (itself included) that passes `test`.
    function findShown(item, test) {
        if (!item || !item.visible)
            return null
        if (test(item))
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findShown(item.children[i], test)
            if (found)
                return found
        }
        return null
    }

    // The top of the chooser's window: Qt's chooser lies in the window's
    // overlay, beside its content.
    function windowRoot() {
        let root = chooser.parentWindow ? chooser.parentWindow.contentItem : null
        while (root && root.parent)
            root = root.parent
        return root
    }

    // Equips the shown chooser's list; false while it does not show yet.
    function prepareList() {
        const found = findShown(windowRoot(), item => item.objectName === "fileDialogListView"
            || item.objectName === "folderDialogListView")
        if (!found)
            return false
        list = found
        lendModality(found.parent)
        if (preparedLists.indexOf(found) >= 0)
            return true
        preparedLists.push(found)
        found.keyNavigationEnabled = true
        found.interactive = false
        found.ScrollBar.vertical = scrollBar.createObject(found)
        handler.createObject(found, { viewport: found })
        return true
    }

    // The chooser's own popup, reached through its header's folder bar.
    function lendModality(popupItem) {
        if (!hostDialog || !hostDialog.modal)
            return
        const part = findShown(popupItem, item => item.dialog !== undefined && item.dialog !== null
            && item.dialog.modal !== undefined)
        if (!part)
            return
        part.dialog.modal = true
        hostDialog.modal = false
        lent = true
    }

    function giveModalityBack() {
        if (lent && hostDialog)
            hostDialog.modal = true
        lent = false
    }

    property Component scrollBar: Component {
        WheelScrollBar {
            objectName: "chooserScrollBar"
            policy: ScrollBar.AsNeeded
        }
    }

    property Component handler: Component {
        WheelScrollHandler {}
    }

    // Qt's chooser makes its list a few frames after it opens.
    property Timer listSetup: Timer {
        property int tries: 0
        interval: 20
        repeat: true
        onTriggered: {
            if (support.prepareList() || ++tries >= 100)
                stop()
        }
    }

    property Connections chooserConnections: Connections {
        target: support.chooser
        function onVisibleChanged() {
            if (support.chooser.visible) {
                support.listSetup.tries = 0
                support.listSetup.start()
            } else {
                support.listSetup.stop()
                support.giveModalityBack()
            }
        }
    }

    Component.onDestruction: giveModalityBack()
}
