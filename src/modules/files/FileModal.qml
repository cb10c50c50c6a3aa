import QtQuick
import QtQuick.Controls
import "../../shared"

// The modal dialog of the files module. A dialog that awaits a result sets
// `dismissible` false: Escape and the close button then do nothing.
WindowDialog {
    id: dialog

    property string subtitle: ""
    property string iconName: "folder"
    property bool dismissible: true

    parent: Overlay.overlay
    modal: true
    anchors.centerIn: parent
    width: Math.min(560, (parent ? parent.width : 592) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 600) - 32)
    padding: 20
    topPadding: 16
    closePolicy: dismissible ? Popup.CloseOnEscape : Popup.NoAutoClose

    // While a modal is up the page behind its backdrop cannot change by the
    // user's hand: the window's content is drawn from one layer then, so a
    // keystroke in the dialog does not draw every card and chip again
    // (software renderers draw each frame whole). The QPainter renderer
    // already draws only what changed, and drew layers blank at scale 2.
    property Item coveredContent: null

    function coverContent() {
        const window = surface.Window.window
        const content = window ? window.contentItem : null
        if (!content || content.layer.enabled || GraphicsInfo.api === GraphicsInfo.Software)
            return
        content.layer.enabled = true
        coveredContent = content
    }
    function uncoverContent() {
        if (!coveredContent)
            return
        coveredContent.layer.enabled = false
        coveredContent = null
    }
    onAboutToShow: coverContent()
    onClosed: uncoverContent()
    Component.onDestruction: uncoverContent()

    background: Rectangle {
        id: surface
        color: "white"
        radius: 10
        border.color: "#dfe5ef"
    }

    Overlay.modal: Rectangle { color: "#4017233b" }

    header: Item {
        implicitHeight: dialog.subtitle.length > 0 ? 84 : 68
        Row {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 20
            anchors.rightMargin: 64
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Rectangle {
                width: 38
                height: 38
                radius: 9
                color: "#edf5ff"
                AppIcon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    name: dialog.iconName
                    stroke: "#0866e6"
                }
            }
            Column {
                width: parent.width - 50
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: dialog.title
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: "#17233b"
                    elide: Text.ElideRight
                }
                Text {
                    visible: dialog.subtitle.length > 0
                    width: parent.width
                    text: dialog.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: "#667085"
                    elide: Text.ElideRight
                }
            }
        }
        FileButton {
            objectName: "files-modal-close"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 12
            anchors.rightMargin: 12
            width: 32
            height: 32
            iconName: "close"
            hint: "关闭"
            enabled: dialog.dismissible
            onClicked: dialog.reject()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#edf0f5"
        }
    }
}
