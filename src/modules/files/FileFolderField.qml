import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../shared"

// The target folder of the copy and move dialogs: a card with the chosen
// folder, a browse button and a path field for a typed or pasted path.
ColumnLayout {
    id: field

    required property var workspace
    property string pickerTitle: "选择目标文件夹"
    property string path: ""
    property bool editing: false
    property url lastFolder
    readonly property var location: workspace.folderLocation(editing ? pathInput.text : path)
    readonly property string selectedPath: location.path ? location.path : ""

    signal edited()

    spacing: 8

    function browse() {
        if (selectedPath.length > 0)
            picker.currentFolder = location.url
        else if (String(lastFolder).length > 0)
            picker.currentFolder = lastFolder
        else
            picker.currentFolder = workspace.pickerFolder()
        picker.open()
    }

    function reset() {
        picker.close()
        path = ""
        pathInput.text = ""
        editing = false
    }

    function closePicker() {
        picker.close()
    }

    onVisibleChanged: if (!visible) picker.close()

    Text {
        text: "目标文件夹"
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: "#17233b"
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 90
        radius: 8
        color: "#f7f9fc"
        border.color: "#dfe5ef"
        RowLayout {
            anchors.fill: parent
            anchors.margins: 14
            spacing: 12
            AppIcon {
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                name: "folder"
                stroke: "#0866e6"
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 5
                Text {
                    objectName: field.objectName + "-name"
                    Layout.fillWidth: true
                    text: field.selectedPath.length > 0 ? field.location.name : "请选择目标文件夹"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: "#17233b"
                    elide: Text.ElideMiddle
                }
                Text {
                    id: locationLine
                    objectName: field.objectName + "-location"
                    Layout.fillWidth: true
                    text: field.selectedPath.length > 0 ? field.location.location : "点击浏览，在电脑中选择存放位置"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: "#667085"
                    elide: Text.ElideMiddle
                    HoverHandler { id: locationHover }
                    FileToolTip {
                        visible: locationHover.hovered && locationLine.truncated
                        delay: 500
                        text: locationLine.text
                    }
                }
            }
            FileButton {
                objectName: field.objectName + "-browse"
                outlined: true
                text: field.selectedPath.length > 0 ? "更改…" : "浏览…"
                onClicked: field.browse()
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#8993a5"
            text: field.workspace.state.entity === true ? "可选择当前要素文件夹及其子文件夹" : "也可以粘贴已有的文件夹路径"
        }
        FileButton {
            objectName: field.objectName + "-edit"
            outlined: true
            active: field.editing
            text: field.editing ? "收起路径" : "输入路径"
            onClicked: {
                if (field.editing) {
                    field.path = field.selectedPath
                    field.editing = false
                } else {
                    pathInput.text = field.path
                    field.editing = true
                    pathInput.forceActiveFocus()
                    pathInput.selectAll()
                }
            }
        }
    }

    FileTextField {
        id: pathInput
        objectName: field.objectName + "-path"
        Layout.fillWidth: true
        visible: field.editing
        placeholderText: "粘贴完整文件夹路径，例如 C:\\资料"
        maximumLength: 32768
        Accessible.name: "目标文件夹路径"
        onTextEdited: field.edited()
        onAccepted: {
            if (field.selectedPath.length > 0) {
                field.path = field.selectedPath
                field.editing = false
            }
        }
    }

    Text {
        objectName: field.objectName + "-error"
        Layout.fillWidth: true
        visible: field.editing && pathInput.text.trim().length > 0 && field.selectedPath.length === 0
        text: "请输入完整的文件夹路径，或点击“浏览”选择。"
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: "#b42318"
    }

    FileFolderPicker {
        id: picker
        objectName: field.objectName + "-picker"
        title: field.pickerTitle
        acceptLabel: "选择此文件夹"
        rejectLabel: "取消"
        onAccepted: {
            field.path = field.workspace.nativePath(String(picker.selectedFolder))
            field.lastFolder = picker.selectedFolder
            field.editing = false
            field.edited()
        }
    }
}
