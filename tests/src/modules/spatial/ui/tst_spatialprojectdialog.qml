import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.Test 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/ui"

// The project actions on real documents and real project files in the
// throwaway project home: new, rename, save, open and backup through the
// dialogs, the recent list with its failures, and a save that the file
// system refuses.
Item {
    id: root
    width: 1000
    height: 700

    Component { id: documentComponent; SpatialDocument {} }
    Component { id: dialogComponent; SpatialProjectDialog {} }
    TestTools { id: tools }

    SignalSpy { id: openedSpy; signalName: "projectOpened" }
    SignalSpy { id: informationSpy; signalName: "opened" }

    TestCase {
        id: testCase
        name: "SpatialProjectDialog"
        when: windowShown

        readonly property string home: tools.environment("TESSARY_PROJECT_HOME")

        function initTestCase() {
            verify(home.length > 0)
        }

        function cleanup() {
            tools.liftFileSizeLimit()
        }

        function makeDocument() {
            return createTemporaryObject(documentComponent, testCase)
        }

        function makeDialog(document) {
            const dialog = createTemporaryObject(dialogComponent, root, { document: document })
            verify(dialog)
            informationSpy.target = dialog.informationDialog
            informationSpy.clear()
            return dialog
        }

        function settle(document) {
            tryVerify(() => document.projectState.busy === false && document.projectState.dirty === false, 20000)
        }

        // A new bound project, through the naming dialog.
        function createProject(dialog, name) {
            const document = dialog.document
            openedSpy.target = document
            openedSpy.clear()
            dialog.openAction("new")
            const names = dialog.nameDialog
            shown(names)
            names.input.text = name
            names.accept()
            tryCompare(openedSpy, "count", 1, 20000)
            settle(document)
            compare(document.projectState.name, name)
            return document.projectState.path
        }

        // The information dialog's buttons carry no object names.
        function buttonByText(item, text) {
            if (item.text === text && typeof item.clicked === "function")
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = buttonByText(item.children[i], text)
                if (found)
                    return found
            }
            return null
        }

        // A popup is open and laid out, so that clicks land where its items are.
        function shown(popup) {
            tryCompare(popup, "opened", true)
            waitForItemPolished(popup.contentItem)
            if (popup.footer)
                waitForItemPolished(popup.footer)
        }

        function fileUrl(path) {
            return "file://" + path
        }

        // The user picks `path` in an opened file dialog and accepts it, once
        // the dialog holds that choice: the dialog hands a selection to its
        // view and may answer with it later.
        function choose(files, path) {
            verify(files.visible)
            files.close()
            files.selectedFile = fileUrl(path)
            tryVerify(() => decodeURIComponent(String(files.selectedFile)) === fileUrl(path), 20000,
                "the dialog holds " + path)
            files.accepted()
        }

        // Waits for the end of the project task that the last command
        // started: not busy, with its outcome (an error, or `done`) in place.
        // A settle alone may see the state from before the task began.
        function taskEnded(document, done) {
            tryVerify(() => document.projectState.busy === false
                && (document.projectState.error !== "" || done(document.projectState)), 20000)
        }

        function errorLabel(dialog) {
            return findChild(dialog.informationDialog.contentItem, "projectInformationError")
        }

        function closeInformation(dialog) {
            dialog.informationDialog.close()
            tryCompare(dialog.informationDialog, "visible", false)
        }

        function test_newShowsHintAndCreates() {
            const dialog = makeDialog(makeDocument())
            dialog.openAction("new")
            const names = dialog.nameDialog
            shown(names)
            compare(names.title, "新建工程")
            compare(names.input.text, "新建工程")
            compare(names.input.selectedText, "新建工程")
            verify(names.input.activeFocus)
            const hint = findChild(names.contentItem, "projectCreationHint")
            verify(hint.visible)
            mouseClick(findChild(names.contentItem, "projectCreationHintClose"))
            verify(!hint.visible)
            verify(names.input.activeFocus)
            // Cancelling sends nothing; the hint is back at the next "new".
            names.reject()
            tryCompare(names, "visible", false)
            compare(dialog.document.projectState.bound, false)
            const path = createProject(dialog, "测试工程")
            verify(path.startsWith(home), path)
            verify(tools.fileSize(path) > 0)
            compare(informationSpy.count, 0)
        }

        function test_renameAndItsRefusal() {
            const dialog = makeDialog(makeDocument())
            const document = dialog.document
            createProject(dialog, "旧名")
            dialog.openAction("rename")
            const names = dialog.nameDialog
            shown(names)
            compare(names.title, "重命名工程")
            compare(names.input.text, "旧名")
            verify(!findChild(names.contentItem, "projectCreationHint").visible)
            names.input.text = "   "
            names.accept()
            compare(dialog.commandError, "invalid_project_name")
            tryCompare(informationSpy, "count", 1)
            const label = errorLabel(dialog)
            verify(label.visible)
            compare(label.text, "无法重命名工程：invalid_project_name")
            compare(String(label.color), "#c0392b")
            compare(document.projectState.name, "旧名")
            closeInformation(dialog)

            dialog.openAction("rename")
            shown(names)
            names.input.text = "  新名  "
            keyClick(Qt.Key_Return)
            tryCompare(names, "visible", false)
            compare(dialog.commandError, "")
            compare(document.projectState.name, "新名")
            settle(document)
            compare(document.recentProjects()[0].name, "新名")
        }

        function test_saveAndInformation() {
            const unbound = makeDialog(makeDocument())
            unbound.openAction("save")
            compare(unbound.commandError, "project_not_bound")
            tryCompare(informationSpy, "count", 1)
            const name = findChild(unbound.informationDialog.contentItem, "projectInformationName")
            // Nothing bound and nothing running: nothing is being opened.
            compare(name.text, "未打开工程")
            compare(findChild(unbound.informationDialog.contentItem, "projectInformationState").text, "无保存状态")
            closeInformation(unbound)

            const dialog = makeDialog(makeDocument())
            createProject(dialog, "保存工程")
            dialog.openAction("save")
            compare(dialog.commandError, "")
            // A save the user asked for says it succeeded.
            tryCompare(dialog, "notice", "工程已保存", 20000)
            // The dialog would be opened as the save's end is told.
            verify(!dialog.informationDialog.visible)
            compare(informationSpy.count, 0)
            dialog.openAction("info")
            tryCompare(informationSpy, "count", 1)
            const content = dialog.informationDialog.contentItem
            compare(findChild(content, "projectInformationName").text, "保存工程")
            compare(findChild(content, "projectInformationPath").text, dialog.document.projectState.path)
            verify(findChild(content, "projectInformationState").text.startsWith("已保存 · "))
            verify(!errorLabel(dialog).visible)
        }

        function test_openThroughFileDialog() {
            const first = makeDialog(makeDocument())
            const path = createProject(first, "被打开的工程")
            verify(first.document.projectCanClose())
            first.document.destroy()
            wait(0)

            const dialog = makeDialog(makeDocument())
            openedSpy.target = dialog.document
            openedSpy.clear()
            dialog.openAction("open")
            const files = dialog.openFileDialog
            compare(files.title, "打开工程")
            compare(files.nameFilters, ["Tessary 工程 (*.tessary *.sqlite *.db)", "所有文件 (*)"])
            choose(files, path)
            tryCompare(openedSpy, "count", 1, 20000)
            settle(dialog.document)
            compare(dialog.document.projectState.path, path)
            compare(dialog.document.projectState.name, "被打开的工程")
            compare(informationSpy.count, 0)
        }

        function test_backup() {
            const dialog = makeDialog(makeDocument())
            const path = createProject(dialog, "备份源")
            const files = dialog.backupFileDialog
            compare(files.defaultSuffix, "tessary")
            compare(files.nameFilters, ["Tessary 工程 (*.tessary)"])

            // An existing file is never overwritten.
            const taken = home + "/taken.tessary"
            verify(tools.writeFile(taken, "occupied"))
            dialog.openAction("backup")
            choose(files, taken)
            tryCompare(informationSpy, "count", 1, 20000)
            compare(dialog.document.projectState.error, "backup_requires_new_path")
            compare(errorLabel(dialog).text, "无法备份工程：backup_requires_new_path")
            compare(tools.fileSize(taken), 8)
            closeInformation(dialog)

            // A name of this run's own: the home is emptied before a test
            // run, not before each repeat of it.
            const copyName = "备份副本-" + Date.now() + ".tessary"
            const copy = home + "/" + copyName
            // A copy is refused while anything counted is not yet saved.
            settle(dialog.document)
            dialog.openAction("backup")
            choose(files, copy)
            // The command was taken: the backup runs as a task.
            compare(dialog.commandError, "")
            taskEnded(dialog.document, state => state.backupPath === copy)
            settle(dialog.document)
            compare(dialog.document.projectState.error, "")
            compare(dialog.document.projectState.backupPath, copy)
            compare(informationSpy.count, 1)
            verify(tools.fileSize(copy) > 0)
            tryCompare(dialog, "notice", "已备份到 " + copyName, 20000)

            // The copy opens in a fresh document as the same project.
            const fresh = makeDocument()
            openedSpy.target = fresh
            openedSpy.clear()
            verify(fresh.executeCommand("spatial.project.open", { path: copy }).ok)
            tryCompare(openedSpy, "count", 1, 20000)
            compare(fresh.projectState.name, "备份源")
            compare(JSON.stringify(fresh.groups), JSON.stringify(dialog.document.groups))
            verify(path !== copy)
        }

        // An open that renamed attachments says which, the first three by
        // name; any other state leaves the notice alone.
        function test_renamedAttachmentsNotice() {
            const dialog = makeDialog(makeDocument())
            const renamed = ["a:b.txt", "CON", "trail.", "q?.txt"].map(function (name, i) {
                return { archivedPath: "e/" + name, path: "/h/attachments/p/e/" + ["a_b.txt", "_CON", "trail", "q_.txt"][i] }
            })
            dialog.tellRenamedAttachments({ operation: "save", busy: false, renamedAttachments: renamed })
            compare(dialog.renameNotice, "")
            dialog.tellRenamedAttachments({ operation: "open", busy: false, error: "x", renamedAttachments: renamed })
            compare(dialog.renameNotice, "")
            dialog.tellRenamedAttachments({ operation: "open", busy: false, renamedAttachments: renamed.slice(0, 1) })
            compare(dialog.renameNotice, "已恢复工程附件，其中 1 个名称在此系统中不可用，已改名：a:b.txt → a_b.txt")
            dialog.tellRenamedAttachments({ operation: "open", busy: false, renamedAttachments: renamed })
            compare(dialog.renameNotice, "已恢复工程附件，其中 4 个名称在此系统中不可用，已改名："
                    + "a:b.txt → a_b.txt；CON → _CON；trail. → trail 等")
            compare(dialog.notice, "")
        }

        function recentRow(dialog, index) {
            const list = findChild(dialog.recentDialog.contentItem, "recentProjectsList")
            list.forceLayout()
            return findChild(list, "recentProject-" + index)
        }

        function feedback(dialog) {
            return findChild(dialog.recentDialog.contentItem, "recentProjectsFeedback")
        }

        function openButton(dialog) {
            return findChild(dialog.recentDialog.footer, "recentProjectsOpen")
        }

        // A seeded list: the missing file is marked and cannot be opened, the
        // current project only closes the dialog, an empty list says so.
        function test_recentList() {
            const dialog = makeDialog(makeDocument())
            const path = createProject(dialog, "当前的")
            const missing = home + "/gone/消失.tessary"
            verify(tools.writeFile(home + "/recent-projects.json", JSON.stringify([
                { path: missing, name: "消失的工程", lastUsed: "2026-03-04T05:06:07.000Z" },
                { path: path, name: "当前的", lastUsed: "2026-03-05T05:06:07.000Z" }
            ])))
            dialog.openAction("recent")
            const recent = dialog.recentDialog
            shown(recent)
            compare(recent.entries.length, 2)
            const gone = recentRow(dialog, 0)
            verify(gone)
            compare(findChild(gone, "recentProjectBadge").text, "文件不存在")
            compare(String(findChild(gone, "recentProjectBadge").color), "#b77933")
            compare(feedback(dialog).text, "工程文件不存在，可能已被移动或删除。")
            verify(!openButton(dialog).enabled)
            mouseDoubleClickSequence(gone)
            keyClick(Qt.Key_Return)
            compare(recent.opening, false)
            compare(recent.visible, true)

            const current = recentRow(dialog, 1)
            compare(findChild(current, "recentProjectBadge").text, "当前工程")
            mouseClick(current)
            compare(recent.selected.path, path)
            compare(feedback(dialog).text, "选择工程后点击打开，或双击列表项。")
            verify(openButton(dialog).enabled)
            mouseClick(openButton(dialog))
            tryCompare(recent, "visible", false)
            compare(dialog.document.projectState.path, path)

            verify(tools.writeFile(home + "/recent-projects.json", "[]"))
            verify(tools.writeFile(home + "/last-project.txt", ""))
            dialog.openAction("recent")
            shown(recent)
            compare(recent.entries.length, 0)
            verify(findChild(recent.contentItem, "recentProjectsEmpty").visible)
            verify(!openButton(dialog).enabled)
            compare(feedback(dialog).text, "选择工程后点击打开，或双击列表项。")
            recent.close()
        }

        function openFromRecent(dialog, path) {
            verify(tools.writeFile(home + "/recent-projects.json",
                JSON.stringify([{ path: path, name: "待打开", lastUsed: "2026-03-04T05:06:07.000Z" }])))
            dialog.openAction("recent")
            const recent = dialog.recentDialog
            shown(recent)
            tryVerify(() => openButton(dialog).enabled)
            mouseClick(openButton(dialog))
            return recent
        }

        // A project that another document holds: the recent dialog says so
        // in Chinese, stays open, and the information dialog keeps out of it.
        function test_recentOpenFailures() {
            const holder = makeDialog(makeDocument())
            const held = createProject(holder, "被占用")

            const dialog = makeDialog(makeDocument())
            let recent = openFromRecent(dialog, held)
            tryVerify(() => !recent.opening, 20000)
            compare(dialog.document.projectState.error, "project_in_use")
            compare(recent.errorText, "此工程正在其他标签页或窗口中使用，请关闭后再打开。")
            compare(feedback(dialog).text, recent.errorText)
            compare(String(feedback(dialog).color), "#c0392b")
            compare(recent.visible, true)
            compare(informationSpy.count, 0)
            recent.close()
            tryCompare(recent, "visible", false)

            // A GeoPackage is no project, whatever its name says.
            const fake = home + "/nc.tessary"
            tools.run("ogr2ogr", ["-f", "GPKG", fake, "/usr/lib/R/site-library/sf/shape/nc.shp"])
            verify(tools.fileSize(fake) > 0)
            recent = openFromRecent(dialog, fake)
            tryVerify(() => !recent.opening, 20000)
            compare(recent.errorText, "无法打开工程：not_tessary_project")
            // Another row clears the message.
            recent.entries = recent.entries.concat([{ path: "/x.tessary", name: "x", available: false, lastUsed: "" }])
            findChild(recent.contentItem, "recentProjectsList").currentIndex = 1
            compare(recent.errorText, "")
            recent.close()
            compare(informationSpy.count, 0)

            // Without the recent dialog the failure opens the information.
            verify(dialog.document.executeCommand("spatial.project.open", { path: held }).ok)
            tryCompare(informationSpy, "count", 1, 20000)
            compare(errorLabel(dialog).text,
                "此工程正在其他标签页或窗口中使用，请关闭后再打开。")
            // Nothing bound and nothing running: the dialog does not claim an
            // open under way.
            compare(dialog.document.projectState.bound, false)
            compare(findChild(dialog.informationDialog.contentItem, "projectInformationName").text, "未打开工程")
            closeInformation(dialog)
            // The status bar's click asks for the same dialog again.
            dialog.openAction("info")
            tryCompare(informationSpy, "count", 2)
            compare(errorLabel(dialog).text,
                "此工程正在其他标签页或窗口中使用，请关闭后再打开。")
        }

        // A lock written on another machine never goes stale: the dialog
        // says whose it is and which file to remove, in Chinese.
        function test_recentOpenLockedElsewhere() {
            const holder = makeDialog(makeDocument())
            const locked = createProject(holder, "外地锁定")
            // Creating another releases the first project's lock.
            createProject(holder, "另一个")
            verify(tools.writeFile(locked + ".lock", "4242\nTessary\nsurvey-laptop\n"))

            const dialog = makeDialog(makeDocument())
            const recent = openFromRecent(dialog, locked)
            tryVerify(() => !recent.opening, 20000)
            verify(String(dialog.document.projectState.error).startsWith("project_locked_elsewhere:"))
            compare(recent.errorText, "此工程已被计算机“survey-laptop”上的程序“Tessary”（进程 4242）锁定；"
                    + "该锁不会自动失效。若该程序已不再使用此工程，请删除锁文件“" + locked + ".lock”后重新打开")
            recent.close()
        }

        // While an open runs the dialog cannot be closed and both buttons wait.
        function test_recentDialogHoldsWhileOpening() {
            const first = makeDialog(makeDocument())
            const path = createProject(first, "慢慢打开")
            first.document.destroy()
            wait(0)
            const dialog = makeDialog(makeDocument())
            const document = dialog.document
            openedSpy.target = document
            openedSpy.clear()
            // What the dialog shows at the moment its open has started; the
            // open itself may end within the same click.
            let during = null
            const recent = dialog.recentDialog
            const capture = () => {
                if (during === null && document.projectState.busy === true)
                    during = {
                        opening: recent.opening, closable: recent.closable,
                        cancel: findChild(recent.footer, "recentProjectsCancel").enabled,
                        open: openButton(dialog).enabled, openText: openButton(dialog).text,
                        feedback: feedback(dialog).text
                    }
            }
            document.projectStateChanged.connect(capture)
            openFromRecent(dialog, path)
            tryCompare(openedSpy, "count", 1, 20000)
            document.projectStateChanged.disconnect(capture)
            verify(during !== null)
            compare(during.opening, true)
            compare(during.closable, false)
            compare(during.cancel, false)
            compare(during.open, false)
            compare(during.openText, "正在打开…")
            compare(during.feedback, "正在打开工程…")
            tryCompare(recent, "visible", false)
            compare(recent.opening, false)

            // Escape does not close it while an open is under way.
            dialog.openAction("recent")
            shown(recent)
            recent.opening = true
            verify(!findChild(recent, "recentProjectsDialogClose").visible)
            keyClick(Qt.Key_Escape)
            // A close would have begun with the key.
            compare(recent.opened, true)
            compare(recent.visible, true)
            recent.opening = false
            keyClick(Qt.Key_Escape)
            tryCompare(recent, "visible", false)
        }

        // A save that the file system refuses opens the information dialog
        // once, not again with every later edit.
        function test_failedSaveOpensInformationOnce() {
            const dialog = makeDialog(makeDocument())
            const document = dialog.document
            createProject(dialog, "存不下")
            verify(tools.limitFileSize(1))
            const layer = document.createLayer("group-1", "点层", "point")
            tryVerify(() => document.projectState.busy === false && document.projectState.error !== "", 20000)
            tryCompare(informationSpy, "count", 1)
            const code = document.projectState.error
            verify(errorLabel(dialog).text.indexOf(code.split(":")[0]) >= 0 || /[^\x00-\x7f]/.test(code), errorLabel(dialog).text)
            closeInformation(dialog)
            for (let i = 0; i < 10; ++i)
                document.addFeature(layer, "point", [[116 + i * 0.01, 39.9]], "")
            // An edit starts its save at once, if any: none runs, and none
            // can end in a failure to tell again.
            compare(document.projectState.busy, false)
            verify(!dialog.informationDialog.visible)
            compare(informationSpy.count, 1)
            compare(document.projectState.error, code)

            // Once the disk takes writes again, "重试保存" saves it all.
            tools.liftFileSizeLimit()
            dialog.openAction("info")
            tryCompare(informationSpy, "count", 2)
            const retry = buttonByText(dialog.informationDialog.contentItem, "重试保存")
            verify(retry.enabled)
            mouseClick(retry)
            settle(document)
            compare(document.projectState.error, "")
            verify(!errorLabel(dialog).visible)
        }
    }
}
