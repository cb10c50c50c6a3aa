import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../shared"

// Asks for the name of a new project or the new name of the bound one. The
// name goes out untrimmed; the document trims and checks it.
VelDialog {
    id: dialog

    property bool showCreationHint: false
    readonly property alias input: nameInput

    signal nameAccepted(string name)

    objectName: "projectNameDialog"
    width: parent ? Math.min(420, parent.width - 24) : 420
    standardButtons: Dialog.Ok | Dialog.Cancel

    // Each showing starts with the whole name selected for overtyping.
    onAboutToShow: {
        if (footer && typeof footer.localizeStandardButtons === "function")
            footer.localizeStandardButtons()
    }
    onOpened: {
        nameInput.forceActiveFocus()
        nameInput.selectAll()
    }
    onAccepted: nameAccepted(nameInput.text)

    contentItem: ColumnLayout {
        spacing: 14

        Rectangle {
            objectName: "projectCreationHint"
            visible: dialog.showCreationHint
            Layout.fillWidth: true
            implicitHeight: hintRow.implicitHeight + 24
            radius: 4
            color: "#f5f5ff"
            border.color: "#e2e3ff"

            RowLayout {
                id: hintRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8

                AppIcon {
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    name: "info"
                    stroke: "#5d63ff"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        Layout.fillWidth: true
                        text: "此操作将新建一个完整工程"
                        font.bold: true
                        color: "#454953"
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "如需创建图层，请切换到「开始」工具栏，或点击图层面板右下角的「创建图层」按钮。"
                        color: "#687181"
                        lineHeight: 1.25
                        wrapMode: Text.Wrap
                    }
                }
                IconButton {
                    objectName: "projectCreationHintClose"
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 24
                    implicitHeight: 24
                    padding: 4
                    iconName: "close"
                    iconColor: "#888e9a"
                    hint: "关闭新建工程提示"
                    onClicked: {
                        dialog.showCreationHint = false
                        nameInput.forceActiveFocus()
                    }
                }
            }
        }

        VelTextField {
            id: nameInput
            objectName: "projectNameInput"
            Layout.fillWidth: true
            maximumLength: 120
            selectByMouse: true
            onAccepted: dialog.accept()
        }
    }
}
