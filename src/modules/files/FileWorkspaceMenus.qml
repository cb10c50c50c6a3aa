import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The menus of a file workspace view and the dialog that deletes a tag from
// the tag library.
Item {
    id: menus

    required property var view
    readonly property var workspace: view.workspace
    readonly property var state: workspace.state
    readonly property var entry: view.menuEntry
    property alias createMenu: createMenu
    property alias moreMenu: moreMenu
    property alias entryMenu: entryMenu
    property alias tagMenu: tagMenu
    property alias deleteTagDialog: deleteTagDialog

    visible: false

    FileMenu {
        id: createMenu
        objectName: "files-create-menu"
        parent: menus.view
        FileMenuItem { text: "纯文本文件"; onTriggered: menus.view.useDialogs().show("txt") }
        FileMenuItem { text: "Markdown 文件"; onTriggered: menus.view.useDialogs().show("md") }
        FileMenuItem { text: "HTML 文件"; onTriggered: menus.view.useDialogs().show("html") }
        FileMenuItem { text: "链接文件"; onTriggered: menus.view.useDialogs().show("url") }
        MenuSeparator {}
        FileMenuItem { text: "导入文件"; onTriggered: menus.view.useDialogs().importFiles() }
        FileMenuItem { text: "导入文件夹"; onTriggered: menus.view.useDialogs().importDirectory() }
        FileMenuItem {
            text: "新建文件夹"
            enabled: menus.state.canCreate === true
            onTriggered: menus.view.useDialogs().show("folder")
        }
        MenuSeparator {}
        FileMenuItem { text: "在新窗口中打开"; onTriggered: menus.view.newWindowRequested(menus.state.directory) }
    }

    FileMenu {
        id: moreMenu
        objectName: "files-more-menu"
        parent: menus.view
        FileMenuItem {
            objectName: "files-more-open-folder"
            text: "打开本地文件夹"
            enabled: menus.state.entity !== true
            onTriggered: menus.view.useDialogs().openFolder()
        }
        FileMenuItem { objectName: "files-more-refresh"; text: "刷新"; onTriggered: menus.workspace.refresh() }
        FileMenuItem { text: "前进"; enabled: menus.state.canForward === true; onTriggered: menus.workspace.forward() }
        FileMenuItem { text: "新建文件…"; enabled: menus.state.canCreate === true; onTriggered: createMenu.popup() }
        FileMenuItem {
            text: "新建文件夹"
            enabled: menus.state.canCreate === true
            onTriggered: menus.view.useDialogs().show("folder")
        }
        FileMenuItem {
            text: "添加/移除标签"
            enabled: menus.state.selectedWritable === true
            onTriggered: menus.view.useDialogs().show("tags")
        }
        MenuSeparator {}
        FileMenuItem {
            objectName: "files-more-copy"
            text: "复制到…"
            enabled: menus.state.selectedCopyable === true
            onTriggered: menus.view.useDialogs().show("copy")
        }
        FileMenuItem {
            objectName: "files-more-move"
            text: "移动到…"
            enabled: menus.state.selectedWritable === true
            onTriggered: menus.view.useDialogs().show("move")
        }
        FileMenuItem {
            text: "移到回收站…"
            enabled: menus.state.selectedWritable === true
            onTriggered: menus.view.useDialogs().show("trash")
        }
        MenuSeparator {}
        FileMenuItem { text: "高级搜索"; onTriggered: menus.view.useSearchDialog().show() }
        FileMenuItem {
            text: "显示/隐藏标签库"
            onTriggered: menus.view.changeLayout({ sidebar: !(menus.view.layoutState.sidebar === true) })
        }
        FileMenuItem {
            text: "放大卡片"
            enabled: !menus.view.listMode && menus.view.zoom < 200
            onTriggered: menus.view.changeLayout({ zoom: menus.view.zoom + 10 })
        }
        FileMenuItem {
            text: "缩小卡片"
            enabled: !menus.view.listMode && menus.view.zoom > 50
            onTriggered: menus.view.changeLayout({ zoom: menus.view.zoom - 10 })
        }
        FileMenuItem { text: "在新窗口中打开"; onTriggered: menus.view.newWindowRequested(menus.state.directory) }
    }

    FileMenu {
        id: entryMenu
        objectName: "files-entry-menu"
        parent: menus.view
        readonly property bool editable: menus.entry.readOnly !== true && menus.entry.protectedRoot !== true
        readonly property bool virtualFolder: menus.entry.virtualFolder === true
        FileMenuItem {
            objectName: "files-entry-open"
            text: menus.entry.directory ? "打开文件夹" : "打开文件"
            onTriggered: menus.view.activate(menus.entry)
        }
        FileMenuItem {
            objectName: "files-entry-system-open"
            text: "系统打开"
            shown: menus.entry.directory === true && !entryMenu.virtualFolder
            onTriggered: menus.workspace.systemOpen(menus.entry.path)
        }
        FileMenuItem {
            objectName: "files-entry-new-window"
            text: "在新窗口中打开"
            shown: menus.entry.directory === true
            onTriggered: menus.view.newWindowRequested(menus.entry.path)
        }
        MenuSeparator { visible: !entryMenu.virtualFolder; height: visible ? implicitHeight : 0 }
        FileMenuItem {
            objectName: "files-entry-rename"
            text: "重命名"
            shown: entryMenu.editable
            onTriggered: menus.view.useDialogs().show("rename", menus.entry.path)
        }
        FileMenuItem {
            objectName: "files-entry-tags"
            text: "添加/移除标签"
            shown: entryMenu.editable
            enabled: menus.state.selectedWritable === true
            onTriggered: menus.view.useDialogs().show("tags")
        }
        FileMenuItem {
            objectName: "files-entry-copy"
            text: "复制到…"
            shown: menus.entry.protectedRoot !== true
            enabled: menus.state.selectedCopyable === true
            onTriggered: menus.view.useDialogs().show("copy")
        }
        FileMenuItem {
            objectName: "files-entry-move"
            text: "移动到…"
            shown: entryMenu.editable
            enabled: menus.state.selectedWritable === true
            onTriggered: menus.view.useDialogs().show("move")
        }
        FileMenuItem {
            objectName: "files-entry-trash"
            text: "移到回收站…"
            shown: entryMenu.editable
            enabled: menus.state.selectedWritable === true
            onTriggered: menus.view.useDialogs().show("trash")
        }
        MenuSeparator {
            visible: !entryMenu.virtualFolder && menus.entry.protectedRoot !== true
            height: visible ? implicitHeight : 0
        }
        FileMenuItem {
            objectName: "files-entry-copy-path"
            text: "复制完整路径"
            shown: !entryMenu.virtualFolder
            onTriggered: menus.workspace.copyText(menus.entry.path)
        }
        FileMenuItem {
            objectName: "files-entry-copy-link"
            text: "复制工程文件链接"
            shown: menus.state.entity === true
            onTriggered: menus.workspace.executeCommand("files.link.create", { path: menus.entry.path, context: menus.state.context })
        }
        FileMenuItem {
            objectName: "files-entry-reveal"
            text: "打开所在文件夹"
            shown: !entryMenu.virtualFolder
            onTriggered: menus.workspace.reveal(menus.entry.path)
        }
    }

    FileMenu {
        id: tagMenu
        objectName: "files-tag-menu"
        parent: menus.view
        FileMenuItem {
            objectName: "files-tag-search"
            text: "显示此标签文件"
            iconName: "search"
            enabled: menus.state.busy !== true
            onTriggered: menus.view.searchTag(menus.view.activeTag)
        }
        FileMenuItem {
            objectName: "files-tag-apply"
            text: "应用标签"
            iconName: "tag"
            enabled: menus.state.selected > 0 && menus.state.busy !== true
            onTriggered: menus.view.applyTag(menus.view.activeTag)
        }
        FileMenuItem {
            objectName: "files-tag-edit"
            text: "编辑标签"
            iconName: "symbol-edit"
            shown: menus.view.activeTagGroup.length > 0
            enabled: menus.state.writing !== true
            onTriggered: menus.view.useTagEditor().show(menus.view.activeTagGroup, menus.view.activeTag)
        }
        FileMenuItem {
            objectName: "files-tag-delete"
            text: "删除标签"
            iconName: "delete"
            danger: true
            shown: menus.view.activeTagGroup.length > 0
            enabled: menus.state.writing !== true
            onTriggered: deleteTagDialog.show()
        }
    }

    FileModal {
        id: deleteTagDialog
        objectName: "files-tag-delete-dialog"

        property string groupId: ""
        property string tagTitle: ""
        property real revision: -1
        property bool awaiting: false
        property string errorText: ""

        function show() {
            groupId = menus.view.activeTagGroup
            tagTitle = menus.view.activeTag.title
            revision = menus.view.activeTagRevision
            errorText = ""
            open()
        }

        function describeError(code) {
            if (code === "revision_conflict")
                return "标签库已更新，请关闭后重新打开再删除。"
            if (code === "read_only_or_missing_group")
                return "这个标签组不可编辑或已被移除。"
            return "删除失败：" + code
        }

        function removeTag() {
            const answer = menus.workspace.executeCommand("files.library.edit", {
                action: "removeTag", groupId: groupId, title: tagTitle, tags: [], color: "#f5f7fa"
            }, revision)
            if (answer.ok)
                awaiting = true
            else
                errorText = describeError(answer.error)
        }

        width: Math.min(460, (parent ? parent.width : 492) - 32)
        title: "删除标签"
        iconName: "delete"
        dismissible: !awaiting

        Connections {
            target: menus.workspace
            function onCommandFinished(result) {
                if (!deleteTagDialog.awaiting || result.command !== "files.library.edit")
                    return
                deleteTagDialog.awaiting = false
                if (result.ok)
                    deleteTagDialog.accept()
                else
                    deleteTagDialog.errorText = deleteTagDialog.describeError(result.error)
            }
        }

        contentItem: ColumnLayout {
            spacing: 18
            Text {
                Layout.fillWidth: true
                text: "从标签库删除「" + deleteTagDialog.tagTitle + "」？\n文件上已经添加的标签会保留。"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#667085"
                font.pixelSize: 14
            }
            Text {
                objectName: "files-tag-delete-error"
                Layout.fillWidth: true
                visible: text.length > 0
                text: deleteTagDialog.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#b42318"
            }
            Row {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                FileButton {
                    objectName: "files-tag-delete-cancel"
                    text: "取消"
                    outlined: true
                    enabled: !deleteTagDialog.awaiting
                    onClicked: deleteTagDialog.reject()
                }
                FileButton {
                    objectName: "files-tag-delete-confirm"
                    text: "删除标签"
                    primary: true
                    danger: true
                    enabled: !deleteTagDialog.awaiting && menus.state.writing !== true
                    onClicked: deleteTagDialog.removeTag()
                }
            }
        }
    }
}
