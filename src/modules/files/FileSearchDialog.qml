import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../shared"

// The advanced search: name, type, match mode, extensions, three tag
// conditions, size bounds and sub-folders, sent as one options map that
// replaces the workspace's search.
FileModal {
    id: dialog

    required property var workspace
    property string sizeError: ""
    readonly property var typeKeys: ["", "files", "folders", "files"]
    readonly property var matchKeys: ["semi-strict", "strict", "fuzzy"]
    readonly property string tagError: requiredTags.errorText || optionalTags.errorText || excludedTags.errorText
    property alias query: query
    property alias type: type
    property alias match: match
    property alias extensions: extensions
    property alias requiredTags: requiredTags
    property alias optionalTags: optionalTags
    property alias excludedTags: excludedTags
    property alias minimum: minimum
    property alias maximum: maximum
    property alias recursive: recursive

    objectName: "files-search-dialog"
    width: Math.min(560, (parent ? parent.width : 592) - 32)
    height: Math.min(660, (parent ? parent.height : 692) - 32)
    title: "文件搜索与标签筛选"
    subtitle: "组合文件条件与标签，缩小查找范围"
    iconName: "search"

    function show() {
        const options = workspace.state.options || {}
        query.text = options.text ? String(options.text) : ""
        requiredTags.setTitles(options.required || [])
        optionalTags.setTitles(options.optional || [])
        excludedTags.setTitles(options.excluded || [])
        sizeError = ""
        open()
    }

    // Sizes are whole byte counts sent as numbers; up to 2^53 - 1 they are exact.
    function byteCount(text) {
        const value = Number(text)
        return value <= Number.MAX_SAFE_INTEGER ? value : -1
    }

    function search() {
        if (!requiredTags.commitTyped() || !optionalTags.commitTyped() || !excludedTags.commitTyped())
            return
        const current = workspace.state.options || {}
        const options = {
            text: query.text,
            sort: current.sort ? current.sort : "modified",
            ascending: current.ascending === true,
            type: typeKeys[type.currentIndex],
            untagged: type.currentIndex === 3,
            match: matchKeys[match.currentIndex],
            extensions: extensions.text,
            required: requiredTags.titles,
            optional: optionalTags.titles,
            excluded: excludedTags.titles,
            recursive: recursive.checked
        }
        for (const [key, field] of [["minBytes", minimum], ["maxBytes", maximum]]) {
            if (field.text.length === 0)
                continue
            const value = byteCount(field.text)
            if (value < 0) {
                sizeError = "字节数不能超过 9007199254740991。"
                return
            }
            options[key] = value
        }
        sizeError = ""
        workspace.configure(options)
        close()
    }

    onClosed: {
        requiredTags.closeCandidates()
        optionalTags.closeCandidates()
        excludedTags.closeCandidates()
    }

    contentItem: ColumnLayout {
        spacing: 12

        WheelScrollView {
            id: form
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                width: form.availableWidth
                spacing: 12

                FileTextField {
                    id: query
                    objectName: "files-search-query"
                    Layout.fillWidth: true
                    placeholderText: "文件名（支持 =、^、$、! 等语法）"
                    onAccepted: dialog.search()
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    FileComboBox {
                        id: type
                        objectName: "files-search-type"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        model: ["任意", "文件", "文件夹", "无标签文件"]
                    }
                    FileComboBox {
                        id: match
                        objectName: "files-search-match"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        model: ["包含", "严格", "模糊"]
                    }
                }
                FileTextField {
                    id: extensions
                    objectName: "files-search-extensions"
                    Layout.fillWidth: true
                    placeholderText: "扩展名，例如 txt,pdf,png"
                }
                FileTagInput {
                    id: requiredTags
                    objectName: "files-search-required-tags"
                    Layout.fillWidth: true
                    workspace: dialog.workspace
                    placeholderText: "必须包含全部标签"
                }
                FileTagInput {
                    id: optionalTags
                    objectName: "files-search-optional-tags"
                    Layout.fillWidth: true
                    workspace: dialog.workspace
                    placeholderText: "至少包含一个标签"
                }
                FileTagInput {
                    id: excludedTags
                    objectName: "files-search-excluded-tags"
                    Layout.fillWidth: true
                    workspace: dialog.workspace
                    placeholderText: "排除标签"
                }
                Text {
                    objectName: "files-search-error"
                    Layout.fillWidth: true
                    readonly property string message: dialog.tagError || dialog.sizeError
                    visible: message.length > 0
                    text: message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "#b42318"
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    FileTextField {
                        id: minimum
                        objectName: "files-search-min-bytes"
                        Layout.fillWidth: true
                        placeholderText: "最小字节数"
                        validator: RegularExpressionValidator { regularExpression: /\d{0,16}/ }
                    }
                    FileTextField {
                        id: maximum
                        objectName: "files-search-max-bytes"
                        Layout.fillWidth: true
                        placeholderText: "最大字节数"
                        validator: RegularExpressionValidator { regularExpression: /\d{0,16}/ }
                    }
                }
                FileCheckBox {
                    id: recursive
                    objectName: "files-search-recursive"
                    text: "包括子目录（最多显示 1000 条结果）"
                    checked: true
                }
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: "#edf0f5" }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            FileButton {
                objectName: "files-search-reset"
                text: "重置"
                onClicked: {
                    dialog.workspace.configure({ sort: "modified", ascending: false })
                    dialog.close()
                }
            }
            Item { Layout.fillWidth: true }
            FileButton {
                objectName: "files-search-cancel"
                text: "取消"
                outlined: true
                onClicked: dialog.close()
            }
            FileButton {
                objectName: "files-search-submit"
                text: "搜索"
                primary: true
                onClicked: dialog.search()
            }
        }
    }
}
