import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtTest
import Qt.labs.settings
import Tessary.Test
import "qrc:/qt/qml/Tessary/shared"

// Qt's file chooser as the import and export dialogs hold it: its list of
// files scrolls by the wheel (also when it opens above a modal dialog, as
// the import choosers do) and shows a scroll bar when the folder holds more
// files than it shows, and the folder of the last pick outlives the chooser
// and its dialog (a new session starts there).
Item {
    id: root
    width: 1280
    height: 720

    TestTools {
        id: tools
    }

    // The import dialog that opens the chooser.
    VelDialog {
        id: importDialog
        parent: Overlay.overlay
        width: 900
        height: 600
        title: "导入 SHP"
        Item {
            id: inside
            anchors.fill: parent
        }
    }

    Component {
        id: slotComponent
        ChooserSlot {
            host: inside
            hostDialog: importDialog
            folderKey: "testImport"
            FileDialog {
                objectName: "testFileChooser"
                title: "加载 SHP"
                nameFilters: ["Shapefile (*.shp *.SHP)"]
            }
        }
    }

    Component {
        id: saveComponent
        SaveFileDialog {
            parentWindow: root.Window.window
            folderKey: "testExport"
            defaultSuffix: "shp"
            title: "导出矢量文件"
            nameFilters: ["Shapefile (*.shp)"]
        }
    }

    Component {
        id: settingsComponent
        Settings {
            category: "FileChoosers"
        }
    }

    TestCase {
        id: testCase
        name: "Choosers"
        when: windowShown

        readonly property string folder: tools.environment("TESSARY_CONFIG_HOME") + "/chooser-files"

        function initTestCase() {
            for (let i = 0; i < 30; ++i)
                verify(tools.writeFile(folder + "/file" + String(i).padStart(2, "0") + ".shp", "x"))
        }

        function shownItems() {
            const found = []
            let top = root.Window.window.contentItem
            while (top.parent)
                top = top.parent
            const walk = item => {
                if (!item.visible)
                    return
                found.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(top)
            return found
        }

        function shown(name) {
            return shownItems().find(item => item.objectName === name) || null
        }

        function fileList() {
            let list = null
            tryVerify(() => (list = shown("fileDialogListView")) !== null && list.count === 30, 10000,
                      "the chooser does not list the 30 files")
            return list
        }

        // The list scrolls by a real wheel notch over it and shows a scroll bar
        // with its thumb, which a drag moves to the last file.
        function checkScrolling(list) {
            waitForRendering(list)
            verify(list.contentHeight > list.height, "the 30 files fit; nothing to scroll")
            tryVerify(() => {
                const shownBar = list.ScrollBar.vertical
                return shownBar && shownBar.visible && shownBar.width > 0 && shownBar.contentItem.opacity > 0
                    && shownBar.contentItem.height > 0
            }, 5000, "the list shows no scroll bar with its thumb")
            const bar = list.ScrollBar.vertical
            const before = list.contentY
            mouseWheel(list, list.width / 2, list.height / 2, 0, -120)
            tryVerify(() => list.contentY > before, 5000, "a wheel notch did not scroll the list")
            const thumb = bar.contentItem
            mousePress(bar, bar.width / 2, thumb.y + thumb.height / 2)
            mouseMove(bar, bar.width / 2, bar.height / 2)
            mouseMove(bar, bar.width / 2, bar.height + 20)
            mouseRelease(bar, bar.width / 2, bar.height + 20)
            tryVerify(() => list.contentY >= list.originY + list.contentHeight - list.height - 1, 5000,
                      "dragging the bar did not reach the last file")
        }

        function clickButton(texts) {
            let button = null
            tryVerify(() => (button = shownItems().find(item => texts.indexOf(item.text) >= 0
                                                         && item.clicked !== undefined && item.enabled)) !== undefined,
                      5000, "no enabled " + texts[0])
            mouseClick(button, button.width / 2, button.height / 2)
        }

        function test_importListScrollsAndFolderOutlivesTheSession() {
            importDialog.open()
            tryVerify(() => importDialog.opened)
            const slot = createTemporaryObject(slotComponent, testCase)
            const chooser = slot.object
            chooser.currentFolder = "file://" + folder
            chooser.open()
            const list = fileList()
            checkScrolling(list)
            // A pick in the list, as a user makes it.
            const row = shownItems().find(item => item.fileName === "file29.shp")
            verify(row, "the last file is not shown after scrolling")
            mouseClick(row, row.width / 2, row.height / 2)
            tryVerify(() => row.highlighted)
            clickButton(["打开", "Open"])
            tryVerify(() => !chooser.visible)
            // The import dialog is modal again once the chooser is gone.
            verify(importDialog.modal)
            slot.destroy()
            wait(0)

            // Another session: a new settings object reads the folder, and a
            // new chooser starts there.
            const settings = createTemporaryObject(settingsComponent, testCase)
            compare(String(settings.value("testImport", "")), "file://" + folder)
            const again = createTemporaryObject(slotComponent, testCase)
            compare(String(again.object.currentFolder), "file://" + folder)
            again.object.open()
            fileList()
            again.object.close()
            tryVerify(() => !again.object.visible)
            verify(importDialog.modal)
            importDialog.close()
        }

        function test_exportListScrollsAndFolderOutlivesTheSession() {
            const dialog = createTemporaryObject(saveComponent, testCase)
            dialog.currentFolder = "file://" + folder
            dialog.open()
            const list = fileList()
            checkScrolling(list)
            // A name typed and saved, as a user does.
            let field = null
            tryVerify(() => (field = shown("fileNameTextField")) !== null)
            mouseClick(field, field.width / 2, field.height / 2)
            for (const key of ["o", "u", "t"])
                keyClick(key)
            tryCompare(field, "text", "out")
            clickButton(["保存"])
            tryVerify(() => !dialog.visible)
            compare(String(dialog.chosenFile), "file://" + folder + "/out.shp")
            dialog.destroy()
            wait(0)

            const settings = createTemporaryObject(settingsComponent, testCase)
            compare(String(settings.value("testExport", "")), "file://" + folder)
            const again = createTemporaryObject(saveComponent, testCase)
            again.open()
            tryCompare(again, "currentFolder", Qt.url("file://" + folder))
            fileList()
            again.close()
            tryVerify(() => !again.visible)
        }
    }
}
