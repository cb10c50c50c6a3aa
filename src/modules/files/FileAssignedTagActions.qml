import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../shared/ErrorTexts.js" as ErrorTexts

// The menu of a tag chip on a card: search by the tag, copy it into a tag
// group, rename it on this entry or remove it from this entry. Commands
// carry the store revision read when the menu opened.
Item {
    id: actions

    required property var workspace
    property string path: ""
    property var tag: ({})
    property real revision: -1
    property string targetGroupId: ""
    property string pendingCommand: ""
    property string pendingAction: ""
    property string errorText: ""
    // Read only while the menu or a dialog is up, and once: each read copies
    // the whole library, up to 128 groups of 256 tags.
    readonly property bool active: menu.visible || addDialog.visible || editDialog.visible || awaiting
    readonly property var groups: {
        if (!active)
            return []
        const preferences = workspace.preferences
        return (preferences && preferences.groups ? preferences.groups : []).filter(function (group) {
            return group.readOnly !== true
        })
    }
    readonly property int targetIndex: groups.findIndex(function (group) { return group.id === targetGroupId })
    readonly property bool alreadyInGroup: targetIndex >= 0 && (groups[targetIndex].tags || []).some(function (candidate) {
        return String(candidate.title).toLowerCase() === String(tag.title).toLowerCase()
    })
    readonly property bool awaiting: pendingCommand.length > 0
    readonly property bool writable: path.length > 0 && workspace.isWritable(path)
    property alias menu: menu
    property alias addDialog: addDialog
    property alias editDialog: editDialog

    signal searchRequested(var tag)
    signal message(string text)

    objectName: "files-assigned-tag-actions"
    visible: false

    function showMenu(filePath, value, anchor) {
        path = filePath
        tag = value
        revision = workspace.state.revision !== undefined ? workspace.state.revision : -1
        errorText = ""
        // Below the anchor; the menu stays a child of the view, since a
        // popup parented to a delegate goes with it.
        const below = anchor.mapToItem(menu.parent, 0, anchor.height)
        menu.popup(below.x, below.y)
    }

    function describeError(error) {
        const messages = {
            "invalid_tag": "标签名称不能为空，也不能包含空格或特殊字符。",
            "tag_name_conflict": "当前条目已有同名标签，请换一个名称。",
            "tag_not_found": "这个标签已被修改或移除，请重新打开。",
            "revision_conflict": "标签数据已更新，请关闭后重新打开再操作。",
            "read_only_or_missing_group": "这个标签组不可编辑或已被移除。",
            "too_many_tags": "标签组最多容纳 256 个标签。",
            "not_found": "当前文件或文件夹已不存在。",
            "outside_entity_directory": "当前条目不属于这个要素。"
        }
        const code = String(error)
        return messages.hasOwnProperty(code) ? messages[code] : ErrorTexts.describeOr(code, "操作未完成：")
    }

    function run(command, args, action) {
        errorText = ""
        const answer = workspace.executeCommand(command, args, revision)
        if (answer.ok) {
            pendingCommand = command
            pendingAction = action
            return
        }
        errorText = describeError(answer.error)
        message(errorText)
    }

    function rename() {
        if (!awaiting && nameField.text.trim().length > 0)
            run("files.tags.rename", { path: path, title: tag.title, newTitle: nameField.text.trim() }, "rename")
    }

    Connections {
        target: actions.workspace
        function onCommandFinished(result) {
            if (actions.pendingCommand.length === 0 || result.command !== actions.pendingCommand)
                return
            const action = actions.pendingAction
            actions.pendingCommand = ""
            actions.pendingAction = ""
            if (!result.ok) {
                actions.errorText = actions.describeError(result.error)
                actions.message(actions.errorText)
                return
            }
            if (action === "add")
                addDialog.accept()
            else if (action === "rename")
                editDialog.accept()
            actions.message(action === "add" ? "已添加到标签组" : action === "rename" ? "已更新标签" : "已移除标签")
        }
        function onChanged() {
            if (!actions.workspace.state.error && !actions.awaiting)
                actions.errorText = ""
        }
    }

    FileMenu {
        id: menu
        parent: actions.parent
        objectName: "files-assigned-tag-menu"
        FileMenuItem {
            objectName: "files-assigned-tag-search"
            text: "显示此标签文件"
            iconName: "search"
            enabled: actions.workspace.state.busy !== true
            onTriggered: actions.searchRequested(actions.tag)
        }
        FileMenuItem {
            objectName: "files-assigned-tag-add"
            text: "添加标签到标签组"
            iconName: "circle-plus"
            enabled: actions.workspace.state.busy !== true
            onTriggered: {
                actions.targetGroupId = actions.groups.length > 0 ? actions.groups[0].id : ""
                actions.errorText = ""
                addDialog.open()
            }
        }
        FileMenuItem {
            objectName: "files-assigned-tag-edit"
            text: "编辑标签"
            iconName: "symbol-edit"
            shown: actions.writable
            enabled: actions.workspace.state.busy !== true
            onTriggered: {
                actions.errorText = ""
                nameField.text = actions.tag.title
                editDialog.open()
            }
        }
        FileMenuItem {
            objectName: "files-assigned-tag-remove"
            text: "移除标签"
            iconName: "delete"
            shown: actions.writable
            enabled: actions.workspace.state.busy !== true
            onTriggered: actions.run("files.tags.apply", { paths: [actions.path], tags: [actions.tag], mode: "remove" }, "remove")
        }
    }

    FileModal {
        id: addDialog
        objectName: "files-assigned-tag-add-dialog"
        width: Math.min(460, (parent ? parent.width : 492) - 32)
        title: "添加标签到标签组"
        subtitle: "当前标签 · " + (actions.tag.title || "")
        iconName: "tag"
        dismissible: !actions.awaiting

        contentItem: ColumnLayout {
            spacing: 16
            Text { text: "选择标签组"; color: "#667085"; font.pixelSize: 13 }
            FileComboBox {
                objectName: "files-assigned-tag-group"
                Layout.fillWidth: true
                model: actions.groups
                textRole: "title"
                valueRole: "id"
                currentIndex: actions.targetIndex
                enabled: !actions.awaiting && actions.groups.length > 0
                onActivated: function (index) { actions.targetGroupId = actions.groups[index].id }
            }
            Text {
                objectName: "files-assigned-tag-note"
                Layout.fillWidth: true
                visible: actions.groups.length === 0 || actions.alreadyInGroup || actions.errorText.length > 0
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: actions.errorText.length > 0 ? "#b42318" : "#667085"
                text: actions.errorText.length > 0 ? actions.errorText
                      : actions.groups.length === 0 ? "暂无可用标签组，请先在标签库菜单中创建标签组。"
                      : "这个标签组已有同名标签，请选择其他标签组。"
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                FileButton {
                    objectName: "files-assigned-tag-add-cancel"
                    text: "取消"
                    outlined: true
                    enabled: !actions.awaiting
                    onClicked: addDialog.reject()
                }
                FileButton {
                    objectName: "files-assigned-tag-add-save"
                    text: "确定"
                    primary: true
                    enabled: !actions.awaiting && !actions.alreadyInGroup && actions.targetIndex >= 0
                    onClicked: actions.run("files.library.edit", {
                        action: "add", groupId: actions.targetGroupId, title: "", tags: [actions.tag], color: "#f5f7fa"
                    }, "add")
                }
            }
        }
    }

    FileModal {
        id: editDialog
        objectName: "files-assigned-tag-edit-dialog"
        width: Math.min(460, (parent ? parent.width : 492) - 32)
        title: "编辑标签"
        subtitle: "修改当前条目上的标签名称"
        iconName: "tag"
        dismissible: !actions.awaiting
        onOpened: nameField.forceActiveFocus()

        contentItem: ColumnLayout {
            spacing: 16
            Text { text: "标签名称"; color: "#667085"; font.pixelSize: 13 }
            FileTextField {
                id: nameField
                objectName: "files-assigned-tag-name"
                Layout.fillWidth: true
                maximumLength: 120
                rightPadding: 38
                placeholderText: "输入标签名称"
                enabled: !actions.awaiting
                onAccepted: actions.rename()
                FileButton {
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30
                    height: 30
                    iconName: "close"
                    hint: "清空名称"
                    visible: nameField.text.length > 0
                    onClicked: {
                        nameField.text = ""
                        nameField.forceActiveFocus()
                    }
                }
            }
            Text {
                objectName: "files-assigned-tag-error"
                Layout.fillWidth: true
                visible: actions.errorText.length > 0
                text: actions.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#b42318"
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                FileButton {
                    objectName: "files-assigned-tag-edit-cancel"
                    text: "取消"
                    outlined: true
                    enabled: !actions.awaiting
                    onClicked: editDialog.reject()
                }
                FileButton {
                    objectName: "files-assigned-tag-edit-save"
                    text: "确定"
                    primary: true
                    enabled: !actions.awaiting && nameField.text.trim().length > 0
                    onClicked: actions.rename()
                }
            }
        }
    }
}
