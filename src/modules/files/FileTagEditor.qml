import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../shared"

// Edits one tag of a group, a group's name and default colours, or creates
// a group. One "files.library.edit" command, guarded by the edit-state token
// read when the dialog opened; a failure keeps the input.
FileModal {
    id: editor

    required property var workspace
    property bool groupMode: false
    property string groupId: ""
    readonly property bool creatingGroup: groupMode && groupId.length === 0
    property string originalTitle: ""
    property string editState: ""
    property string recolorState: ""
    property color backgroundColor: "#f5f7fa"
    property color textColor: "#17233b"
    property bool editingBackground: true
    property bool awaiting: false
    property string errorText: ""
    property var groupColors: []
    property alias nameField: nameField
    property alias descriptionField: description
    property alias applyToAll: applyToAll

    objectName: groupMode ? "files-group-editor" : "files-tag-editor"
    iconName: "tag"
    title: creatingGroup ? "创建标签组" : groupMode ? "编辑标签组" : "编辑标签"
    subtitle: groupMode ? "设置分组名称与新标签的默认配色" : "设置标签的名称、说明与默认配色"
    dismissible: !awaiting
    width: Math.min(groupMode ? 480 : 540, (parent ? parent.width : 572) - 32)
    height: Math.min((creatingGroup ? 430 : groupMode ? 480 : 558) + (groupMode && errorText.length > 0 ? 32 : 0),
                     (parent ? parent.height : 600) - 32)

    function colorText(value) {
        const hex = function (channel) { return ("0" + Math.round(channel * 255).toString(16)).slice(-2) }
        const rgb = hex(value.r) + hex(value.g) + hex(value.b)
        return "#" + (value.a < 1 ? hex(value.a) : "") + rgb
    }

    function show(id, tag) {
        const preferences = workspace.preferences || {}
        const groups = preferences.groups || []
        const group = groups.find(function (candidate) { return candidate.id === id })
        let current = null
        if (groupMode)
            current = group || null
        else if (group)
            current = (group.tags || []).find(function (candidate) { return candidate.title === tag.title }) || null
        const initial = current ? current : tag
        groupId = id
        originalTitle = initial.title ? initial.title : ""
        const states = preferences.editStates && preferences.editStates[id] ? preferences.editStates[id] : null
        if (!states)
            editState = ""
        else if (groupMode)
            editState = states.group ? states.group : ""
        else
            editState = states.tags && states.tags[originalTitle] ? states.tags[originalTitle] : ""
        recolorState = states && states.recolor ? states.recolor : ""
        nameField.text = originalTitle
        description.text = initial.description ? initial.description : ""
        backgroundColor = initial.color ? initial.color : "#f5f7fa"
        textColor = initial.textColor ? initial.textColor : "#17233b"
        const colors = []
        for (const candidate of (group && group.tags ? group.tags : [])) {
            if (candidate.color && colors.indexOf(candidate.color) < 0 && colors.length < 10)
                colors.push(candidate.color)
        }
        groupColors = colors
        errorText = ""
        awaiting = false
        applyToAll.checked = false
        open()
    }

    function createGroup() {
        show("", { title: "", color: "#008000", textColor: "#ffffff" })
    }

    function describeError(error) {
        const messages = {
            "invalid_tag": "名称不能为空，也不能包含空格或特殊字符。",
            "invalid_group": "分组名称不能为空，且不能超过 120 个字符。",
            "group_name_conflict": "已有同名标签组，请换一个名称。",
            "tag_name_conflict": "该分组已有同名标签，请换一个名称。",
            "tag_not_found": "这个标签已被修改或移除，请重新打开编辑。",
            "edit_conflict": "正在编辑的内容已在其他操作中修改，当前输入已保留。请重新打开核对后保存。",
            "invalid_edit_state": "未能读取编辑对象，请重新打开后重试。",
            "read_only_or_missing_group": "这个标签组不可编辑或已被移除。",
            "description_too_large": "描述不能超过 4096 个字符。",
            "invalid_color": "颜色格式不正确，请重新选择。"
        }
        const code = String(error)
        return messages.hasOwnProperty(code) ? messages[code] : "保存失败：" + code
    }

    function save() {
        let args
        if (groupMode) {
            args = {
                action: creatingGroup ? "create" : "editGroup", groupId: groupId, title: nameField.text.trim(),
                tags: [], color: colorText(backgroundColor), textColor: colorText(textColor), applyToAll: applyToAll.checked
            }
        } else {
            args = {
                action: "editTag", groupId: groupId, title: originalTitle,
                tags: [{ title: nameField.text.trim(), description: description.text,
                         color: colorText(backgroundColor), textColor: colorText(textColor) }],
                color: "#f5f7fa"
            }
        }
        if (!creatingGroup)
            args.expectedState = groupMode && applyToAll.checked ? recolorState : editState
        const answer = workspace.executeCommand("files.library.edit", args)
        if (!answer.ok)
            errorText = describeError(answer.error)
        else
            awaiting = true
    }

    onOpened: nameField.forceActiveFocus()
    onClosed: picker.close()

    Connections {
        target: editor.workspace
        function onCommandFinished(result) {
            if (!editor.awaiting)
                return
            editor.awaiting = false
            if (result.ok)
                editor.accept()
            else
                editor.errorText = editor.describeError(result.error)
        }
    }

    ColorPicker {
        id: picker
        parent: Overlay.overlay
        onColorEdited: function (value) {
            if (editor.editingBackground)
                editor.backgroundColor = value
            else
                editor.textColor = value
        }
    }

    component ColorRow: RowLayout {
        id: row
        property string label
        property string swatchName
        property color value
        signal picked(var swatch)
        Layout.fillWidth: true
        Text { Layout.fillWidth: true; text: row.label; font.pixelSize: 14; color: "#17233b" }
        Text { text: editor.colorText(row.value).toUpperCase(); font.pixelSize: 12; color: "#8993a5" }
        ColorSwatch {
            id: swatch
            objectName: row.swatchName
            value: row.value
            Accessible.name: row.label
            onClicked: row.picked(swatch)
        }
    }

    contentItem: ColumnLayout {
        spacing: 14

        WheelScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                width: scroller.availableWidth
                spacing: 10
                enabled: !editor.awaiting

                Text { text: editor.groupMode ? "标签组名称" : "标签名称"; color: "#667085"; font.pixelSize: 13 }
                FileTextField {
                    id: nameField
                    objectName: "files-tag-name"
                    Layout.fillWidth: true
                    maximumLength: 120
                    rightPadding: 38
                    placeholderText: editor.groupMode ? "输入标签组名称" : "输入标签名称"
                    Accessible.name: editor.groupMode ? "标签组名称" : "标签名称"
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
                    visible: !editor.groupMode
                    Layout.topMargin: 4
                    text: "标签描述"
                    color: "#667085"
                    font.pixelSize: 13
                }
                WheelScrollView {
                    visible: !editor.groupMode
                    Layout.fillWidth: true
                    Layout.preferredHeight: 76
                    FileTextArea {
                        id: description
                        objectName: "files-tag-description"
                        placeholderText: "添加描述，方便查找和理解标签用途"
                        wrapMode: TextEdit.WordWrap
                        Accessible.name: "标签描述"
                    }
                }
                ColorRow {
                    Layout.topMargin: 6
                    label: "默认标签背景色"
                    swatchName: "files-tag-background"
                    value: editor.backgroundColor
                    onPicked: function (swatch) {
                        editor.editingBackground = true
                        picker.show(swatch, editor.backgroundColor, editor.groupColors)
                    }
                }
                ColorRow {
                    Layout.topMargin: 4
                    label: "默认标签文字色"
                    swatchName: "files-tag-foreground"
                    value: editor.textColor
                    onPicked: function (swatch) {
                        editor.editingBackground = false
                        picker.show(swatch, editor.textColor, editor.groupColors)
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    implicitHeight: 58
                    color: "#f8fafc"
                    radius: 8
                    border.color: "#edf0f5"
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 14
                        Text { Layout.fillWidth: true; text: "标签预览"; color: "#667085"; font.pixelSize: 13 }
                        FileTagChip {
                            objectName: "files-tag-preview"
                            enabled: false
                            maximumWidth: Math.max(60, editor.availableWidth - 150)
                            tagData: ({
                                title: editor.groupMode || nameField.text.trim().length === 0 ? "标签预览" : nameField.text.trim(),
                                color: editor.colorText(editor.backgroundColor),
                                textColor: editor.colorText(editor.textColor)
                            })
                        }
                    }
                }
                RowLayout {
                    visible: editor.groupMode && !editor.creatingGroup
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: "将颜色应用到本组所有标签"
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: "#17233b"
                    }
                    Switch {
                        id: applyToAll
                        objectName: "files-group-apply-colors"
                        Accessible.name: "将颜色应用到本组所有标签"
                        implicitWidth: 42
                        implicitHeight: 28
                        padding: 0
                        indicator: Rectangle {
                            y: 3
                            width: 42
                            height: 22
                            radius: 11
                            color: applyToAll.checked ? "#0866e6" : "#dfe5ef"
                            border.width: applyToAll.visualFocus ? 1 : 0
                            border.color: "#1677ff"
                            Rectangle {
                                y: 3
                                x: applyToAll.checked ? 23 : 3
                                width: 16
                                height: 16
                                radius: 8
                                color: "white"
                                Behavior on x { NumberAnimation { duration: 100 } }
                            }
                        }
                        contentItem: Item {}
                    }
                }
            }
        }

        Text {
            objectName: "files-tag-error"
            Layout.fillWidth: true
            visible: editor.errorText.length > 0
            text: editor.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#b42318"
            font.pixelSize: 12
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: "#edf0f5" }
        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: "#8993a5"
                font.pixelSize: 12
                text: editor.awaiting ? "正在保存…" : editor.groupMode && applyToAll.checked ? "同时更新本组已有标签的颜色" : "默认配色用于之后添加的标签"
            }
            FileButton {
                objectName: "files-tag-cancel"
                text: "取消"
                outlined: true
                enabled: !editor.awaiting
                onClicked: editor.reject()
            }
            FileButton {
                objectName: "files-tag-save"
                text: "确定"
                primary: true
                enabled: !editor.awaiting && nameField.text.trim().length > 0
                onClicked: editor.save()
            }
        }
    }
}
