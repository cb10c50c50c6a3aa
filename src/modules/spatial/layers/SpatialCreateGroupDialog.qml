import QtQuick
import QtQuick.Controls
import "../../../shared"
import "create"
import "NodeNames.js" as NodeNames

// The create-group dialog of the layer panel: one name field, "创建" enabled
// only for a name that is not blank. The panel sends the command.
VelDialog {
    id: dialog

    readonly property alias nameInput: field

    objectName: "createGroupDialog"
    title: "创建分组"
    width: parent ? Math.min(420, parent.width - 32) : 420
    padding: 0
    spacing: 0
    closable: true
    standardButtons: Dialog.Ok | Dialog.Cancel

    function refreshButtons() {
        const ok = standardButton(Dialog.Ok)
        if (ok) {
            ok.text = "创建"
            ok.objectName = "createGroupSubmit"
            ok.enabled = field.text.trim().length > 0
        }
        const cancel = standardButton(Dialog.Cancel)
        if (cancel) {
            cancel.text = "取消"
            cancel.objectName = "createGroupCancel"
        }
    }

    onAboutToShow: Qt.callLater(refreshButtons)
    onOpened: {
        refreshButtons()
        field.forceActiveFocus()
        field.selectAll()
    }

    header: Item {
        implicitHeight: 43
        AppIcon {
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: "group-add"
            stroke: "#5d63ff"
        }
        Label {
            x: 41
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.title
            font.pixelSize: 13
            font.bold: true
            color: "#454953"
        }
        LayerCreateButton {
            objectName: "createGroupClose"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            quiet: true
            iconName: "close"
            Accessible.name: "关闭创建分组"
            onClicked: dialog.reject()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#e9eaee"
        }
    }

    Column {
        width: dialog.availableWidth
        height: 104
        topPadding: 22
        leftPadding: 22
        rightPadding: 22
        spacing: 8

        Label {
            text: "分组名称"
            font.pixelSize: 12
            color: "#888e9a"
        }

        AppTextField {
            id: field
            objectName: "groupNameInput"
            width: parent.width - 44
            height: 31
            placeholderText: "请输入分组名称"
            placeholderTextColor: "#aeb1ba"
            maximumLength: NodeNames.maximumLength
            selectByMouse: true
            font.pixelSize: 12
            color: "#454953"
            leftPadding: 10
            rightPadding: 10
            Accessible.name: "分组名称"
            background: Rectangle {
                color: "white"
                radius: 3
                border.color: field.activeFocus ? "#8287ff" : "#dcdfe6"
            }
            onTextChanged: {
                if (dialog.opened)
                    dialog.refreshButtons()
            }
            Keys.onReturnPressed: {
                if (text.trim().length > 0)
                    dialog.accept()
            }
            Keys.onEnterPressed: {
                if (text.trim().length > 0)
                    dialog.accept()
            }
        }

        Label {
            objectName: "groupNameHint"
            visible: field.text.length >= NodeNames.maximumLength
            text: NodeNames.limitHint(true)
            font.pixelSize: 12
            color: "#c74855"
        }
    }

    footer: VelDialogButtonBox {
        standardButtons: dialog.standardButtons
        leftPadding: 22
        rightPadding: 20
        background: Rectangle {
            color: "#fcfcfe"
            radius: 5
            Rectangle {
                width: parent.width
                height: 1
                color: "#e9eaee"
            }
        }
    }
}
