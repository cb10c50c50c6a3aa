import QtQuick
import QtQuick.Controls
import Tessary.AI
import "../../../../shared"

// A message's image, or the pending one, large over the whole window. Only
// images carried inline as data URLs are shown.
Popup {
    id: preview

    required property string source

    signal dismissed()

    objectName: "aiImagePreview"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(900, parent.width - 32) : 900
    height: parent ? Math.min(700, parent.height - 32) : 700
    padding: 12
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: dismissed()

    Overlay.modal: Rectangle {
        color: "#99000000"
    }

    background: Rectangle {
        radius: 8
        color: "#18181b"
        border.color: "#3f3f46"
    }

    ModalWindowSupport {
        popup: preview
        dragSurface: header
    }

    contentItem: Item {
        Image {
            objectName: "aiImagePreviewImage"
            anchors.fill: parent
            anchors.margins: 28
            source: AiMarkdown.isImageDataUrl(preview.source) ? preview.source : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
        Item {
            id: header
            width: parent.width
            height: 28
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "图片预览"
                color: "white"
                font.pixelSize: 12
            }
        }
        Button {
            id: closeButton
            objectName: "aiImagePreviewClose"
            anchors.right: parent.right
            anchors.top: parent.top
            width: 28
            height: 28
            padding: 6
            hoverEnabled: true
            opacity: 0.9
            Accessible.name: "关闭图片预览"
            ToolTip.visible: hovered
            ToolTip.text: "关闭预览"
            contentItem: AppIcon {
                name: "close"
                stroke: "#ffffff"
            }
            background: Rectangle {
                radius: 14
                color: closeButton.hovered ? "#52525b" : "#3f3f46"
            }
            onClicked: preview.close()
        }
    }
}
