import QtQuick
import QtQuick.Controls

// A short feedback strip that hides itself 5 seconds after it shows and
// comes back when its text changes. A notice that the user must be able to
// read in full (`expires` false) stays until its close button is clicked.
// Dismissing hides only the presentation; owners clear their own message on
// closed() if they want to.
Label {
    id: notice

    property bool active: true
    property bool dismissed: false
    property bool expires: true
    property string actionText: ""

    signal actionTriggered()
    signal closed()

    function reopen() {
        dismissed = false
        if (visible && expires)
            expiry.restart()
    }

    function dismiss() {
        dismissed = true
        expiry.stop()
        closed()
    }

    visible: active && text.length > 0 && !dismissed
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 12
    color: "#775f25"
    padding: 8
    rightPadding: padding + buttons.width + 6
    topPadding: Math.max(padding, (buttons.height - contentHeight) / 2)
    bottomPadding: topPadding

    onTextChanged: reopen()
    onActiveChanged: if (active) reopen()
    onVisibleChanged: visible && expires ? expiry.restart() : expiry.stop()
    onExpiresChanged: expires && visible ? expiry.restart() : expiry.stop()
    Component.onCompleted: if (visible && expires) expiry.start()

    background: Rectangle {
        radius: 4
        color: "#eefff8df"
    }

    // What lies under a notice (a map) is not under the pointer.
    HoverHandler {
        blocking: true
    }

    Timer {
        id: expiry
        objectName: "expiryTimer"
        interval: 5000
        repeat: false
        onTriggered: notice.dismiss()
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: notice.padding
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Button {
            id: action
            objectName: notice.objectName + "Action"
            visible: notice.actionText.length > 0
            flat: true
            text: notice.actionText
            height: 28
            width: Math.max(54, implicitContentWidth + leftPadding + rightPadding)
            onClicked: notice.actionTriggered()
        }

        IconButton {
            objectName: notice.objectName + "Close"
            implicitWidth: 28
            implicitHeight: 28
            padding: 7
            iconName: "ai-close"
            hint: "关闭提示"
            iconColor: notice.color
            Accessible.description: notice.text
            onClicked: notice.dismiss()
        }
    }
}
