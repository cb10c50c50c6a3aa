import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../shared/ErrorTexts.js" as ErrorTexts

// The menu of one tag group with its add and delete dialogs and the group
// editor. Every change is one "files.library.edit" guarded by the library
// revision read when the group was selected.
Item {
    id: actions

    required property var workspace
    property string groupId: ""
    property real revision: -1
    property string pendingTarget: ""
    property string errorText: ""
    // Read only while the menu or a dialog is up, and once: each read copies
    // the whole library, up to 128 groups of 256 tags.
    readonly property bool active: menu.visible || addDialog.visible || deleteDialog.visible || pending
    readonly property var groups: {
        if (!active)
            return []
        const preferences = workspace.preferences
        return preferences && preferences.groups ? preferences.groups : []
    }
    readonly property int groupIndex: groups.findIndex(function (group) { return group.id === groupId })
    readonly property var currentGroup: groupIndex >= 0 ? groups[groupIndex] : ({ tags: [], readOnly: true })
    readonly property bool writable: groupIndex > 0 && currentGroup.readOnly !== true && workspace.state.writing !== true
    readonly property bool pending: pendingTarget.length > 0
    property alias menu: menu
    property alias addDialog: addDialog
    property alias deleteDialog: deleteDialog
    property alias groupEditor: groupEditor

    signal searchRequested(var group)
    signal errorOccurred(string message)

    visible: false

    function selectGroup(id) {
        groupId = id
        revision = workspace.preferencesRevision
        errorText = ""
    }

    function showMenu(id, anchor) {
        selectGroup(id)
        // Below the anchor; the menu stays a child of the view, since a
        // popup parented to a delegate goes with it.
        const below = anchor.mapToItem(menu.parent, 0, anchor.height)
        menu.popup(below.x, below.y)
    }

    function showAdd(id) {
        selectGroup(id)
        names.text = ""
        addDialog.open()
    }

    function describeError(error) {
        const messages = {
            "invalid_tag": "标签名称不能含空格或特殊字符，多个标签请用逗号分隔。",
            "invalid_tag_count": "请输入要添加的标签，每次最多 256 个。",
            "too_many_tags": "每个分组最多容纳 256 个标签。",
            "revision_conflict": "标签库已更新，请关闭后重新打开再操作。",
            "read_only_or_missing_group": "这个标签组已失效或无法编辑。",
            "group_move_boundary": "标签组已到达列表边界。"
        }
        const code = String(error)
        return messages.hasOwnProperty(code) ? messages[code] : ErrorTexts.describeOr(code, "操作未完成：")
    }

    function run(action, target, tags) {
        const answer = workspace.executeCommand("files.library.edit", {
            action: action, groupId: groupId, title: "", tags: tags ? tags : [], color: "#f5f7fa"
        }, revision)
        if (answer.ok) {
            pendingTarget = target
            return
        }
        errorText = describeError(answer.error)
        if (target === "menu")
            errorOccurred(errorText)
    }

    function addNames() {
        if (!writable || pending || names.text.trim().length === 0)
            return
        run("add", "add", workspace.tagTitles(names.text).map(function (title) { return { title: title } }))
    }

    Connections {
        target: actions.workspace
        function onCommandFinished(result) {
            if (!actions.pending)
                return
            const target = actions.pendingTarget
            actions.pendingTarget = ""
            if (!result.ok) {
                actions.errorText = actions.describeError(result.error)
                if (target === "menu")
                    actions.errorOccurred(actions.errorText)
            } else if (target === "add") {
                addDialog.accept()
            } else if (target === "delete") {
                deleteDialog.accept()
            }
        }
    }

    FileMenu {
        id: menu
        parent: actions.parent
        objectName: "files-group-menu"
        width: 244
        FileMenuItem {
            objectName: "files-group-menu-add"
            text: "添加标签"
            iconName: "tag"
            enabled: actions.writable
            onTriggered: actions.showAdd(actions.groupId)
        }
        FileMenuItem {
            objectName: "files-group-menu-edit"
            text: "编辑标签组"
            iconName: "symbol-edit"
            enabled: actions.writable
            onTriggered: groupEditor.show(actions.groupId, actions.currentGroup)
        }
        FileMenuItem {
            objectName: "files-group-menu-up"
            text: "上移标签组"
            iconName: "move-up"
            enabled: actions.writable && actions.groupIndex > 1
            onTriggered: actions.run("up", "menu")
        }
        FileMenuItem {
            objectName: "files-group-menu-down"
            text: "下移标签组"
            iconName: "move-down"
            enabled: actions.writable && actions.groupIndex < actions.groups.length - 1
            onTriggered: actions.run("down", "menu")
        }
        FileMenuItem {
            id: sortItem
            objectName: "files-group-menu-sort"
            text: "标签组排序"
            iconName: "sort-alpha"
            enabled: actions.writable
            onTriggered: actions.run("sort", "menu")
            ToolTip.visible: hovered
            ToolTip.text: "按本组标签名称排序"
        }
        FileMenuItem {
            objectName: "files-group-menu-search"
            text: "查找来自该组的标签"
            iconName: "search"
            enabled: (actions.currentGroup.tags || []).length > 0 && actions.workspace.state.busy !== true
            onTriggered: actions.searchRequested(actions.currentGroup)
        }
        MenuSeparator {}
        FileMenuItem {
            objectName: "files-group-menu-delete"
            text: "删除标签组"
            iconName: "delete"
            danger: true
            enabled: actions.writable
            onTriggered: deleteDialog.open()
        }
    }

    FileModal {
        id: addDialog
        objectName: "files-group-add-dialog"
        width: Math.min(460, (parent ? parent.width : 492) - 32)
        title: "添加标签到标签组"
        subtitle: "当前分组 · " + (actions.currentGroup.title || "")
        iconName: "tag"
        dismissible: !actions.pending
        onOpened: names.forceActiveFocus()

        contentItem: ColumnLayout {
            spacing: 16
            Text { text: "标签名称（用逗号分隔）"; color: "#667085"; font.pixelSize: 13 }
            FileTextField {
                id: names
                objectName: "files-group-add-input"
                Layout.fillWidth: true
                placeholderText: "例如：书籍，论文，文章"
                maximumLength: 32768
                enabled: !actions.pending
                onAccepted: actions.addNames()
            }
            Text {
                objectName: "files-group-add-error"
                Layout.fillWidth: true
                visible: actions.errorText.length > 0
                text: actions.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#b42318"
            }
            RowLayout {
                Layout.fillWidth: true
                Text { Layout.fillWidth: true; text: "新标签使用本组默认配色"; color: "#8993a5"; font.pixelSize: 12 }
                FileButton {
                    objectName: "files-group-add-cancel"
                    text: "取消"
                    outlined: true
                    enabled: !actions.pending
                    onClicked: addDialog.reject()
                }
                FileButton {
                    objectName: "files-group-add-save"
                    text: "确定"
                    primary: true
                    enabled: actions.writable && !actions.pending && names.text.trim().length > 0
                    onClicked: actions.addNames()
                }
            }
        }
    }

    FileModal {
        id: deleteDialog
        objectName: "files-group-delete-dialog"
        width: Math.min(460, (parent ? parent.width : 492) - 32)
        title: "删除标签组"
        iconName: "delete"
        dismissible: !actions.pending

        contentItem: ColumnLayout {
            spacing: 18
            Text {
                Layout.fillWidth: true
                text: "删除「" + (actions.currentGroup.title || "") + "」及其中的标签定义？\n文件上已经添加的标签会保留。"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#667085"
                font.pixelSize: 14
            }
            Text {
                objectName: "files-group-delete-error"
                Layout.fillWidth: true
                visible: actions.errorText.length > 0
                text: actions.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#b42318"
            }
            Row {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                FileButton {
                    text: "取消"
                    outlined: true
                    enabled: !actions.pending
                    onClicked: deleteDialog.reject()
                }
                FileButton {
                    objectName: "files-group-delete-confirm"
                    text: "删除分组"
                    primary: true
                    danger: true
                    enabled: actions.writable && !actions.pending
                    onClicked: actions.run("remove", "delete")
                }
            }
        }
    }

    FileTagEditor {
        id: groupEditor
        workspace: actions.workspace
        groupMode: true
    }
}
