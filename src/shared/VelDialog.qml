import QtQuick
import QtQuick.Controls

// The modal dialog frame of the program: title bar with a close button,
// white body and a localised button box.
WindowDialog {
    id: dialog

    property bool closable: true

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(420, parent.width - 32) : 420
    padding: 20
    spacing: 0
    modal: true
    font.pixelSize: 12
    palette.windowText: "#454953"
    palette.text: "#454953"
    palette.highlight: "#5d63ff"
    palette.highlightedText: "white"
    closePolicy: closable ? Popup.CloseOnEscape : Popup.NoAutoClose

    // A dialog opens with its default button focused, so that Enter or
    // Space answers it, unless its content has already taken the focus (a
    // text field, for example).
    function focusDefaultButton() {
        if (!footer || !footer.visible || typeof footer.defaultButton !== "function")
            return
        const window = contentItem ? contentItem.Window.window : null
        for (let item = window ? window.activeFocusItem : null; item; item = item.parent) {
            if (item === contentItem)
                return
        }
        const button = footer.defaultButton()
        if (button)
            button.forceActiveFocus(Qt.TabFocusReason)
    }

    onOpened: focusDefaultButton()

    Overlay.modal: Rectangle {
        color: "#1c393e51"
    }

    background: Rectangle {
        color: "white"
        radius: 5
        border.color: "#dddfe7"
    }

    header: Item {
        implicitHeight: 43

        Row {
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 12
            spacing: 12

            Label {
                width: parent.width - (closeButton.visible ? closeButton.width + parent.spacing : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.bold: true
                color: "#454953"
                elide: Text.ElideRight
            }

            ToolButton {
                id: closeButton
                objectName: dialog.objectName + "Close"
                visible: dialog.closable
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 28
                implicitHeight: 28
                padding: 7
                Accessible.name: "关闭" + dialog.title
                contentItem: AppIcon {
                    name: "close"
                    stroke: "#888e9a"
                }
                background: Rectangle {
                    radius: 4
                    color: closeButton.pressed ? "#e2e3ff" : closeButton.hovered ? "#f3f3ff" : "transparent"
                    border.color: closeButton.visualFocus ? "#8287ff" : "transparent"
                }
                onClicked: dialog.reject()
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#e9eaee"
        }
    }

    footer: VelDialogButtonBox {
        standardButtons: dialog.standardButtons
        visible: count > 0
    }
}
