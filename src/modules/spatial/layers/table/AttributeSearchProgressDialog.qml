import QtQuick
import QtQuick.Controls
import "../../../../shared"

// The progress window of the attribute table's search: modal, closable by
// nobody, opened while the table is busy. It fades in over 120 ms and only
// then reports itself opened, so that it is drawn before a synchronous
// query holds the GUI thread.
//
// It shades nothing behind it (modal still blocks input): a shade over the
// window would fade with the dialog, and every frame of the fade would then
// redraw the whole window although the table behind it does not change; the
// dialog opens for each page the table loads.
WindowDialog {
    id: dialog

    property string layerName: ""

    signal fadedIn()

    objectName: "attributeSearchProgressDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(420, parent.width - 32) : 420
    padding: 20
    modal: true
    dim: false
    closePolicy: Popup.NoAutoClose
    title: "正在搜索属性表"

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 }
    }

    onOpened: fadedIn()

    background: Rectangle {
        color: "white"
        radius: 5
        border.color: "#dddfe7"
    }

    header: Label {
        padding: 20
        bottomPadding: 0
        text: dialog.title
        font.pixelSize: 13
        font.bold: true
        color: "#454953"
    }

    contentItem: Column {
        spacing: 14

        Label {
            width: parent.width
            text: dialog.layerName.length > 0 ? dialog.layerName : "属性表"
            textFormat: Text.PlainText
            font.pixelSize: 12
            elide: Text.ElideRight
        }

        ProgressBar {
            objectName: "attributeSearchProgressBar"
            width: parent.width
            indeterminate: true
            Accessible.name: "属性表搜索进度"
        }

        Label {
            width: parent.width
            text: "正在搜索，请稍候…完成后将自动关闭。"
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
}
