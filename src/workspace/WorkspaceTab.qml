import QtQuick
import QtQuick.Controls
import "../shared"
import "../app/ModuleCatalog.js" as ModuleCatalog

// One tab of the strip. It reports presses and releases to its window and
// holds no state of its own.
Rectangle {
    id: tab

    required property var session
    required property bool active
    required property bool dragged
    required property bool dragUnderway
    required property int tabTotal
    property var entry: ModuleCatalog.find(session ? session.moduleKey : "")

    signal pressedAt(int button, point globalPosition, point offset)
    signal movedTo(point globalPosition)
    signal releasedWith(int button)
    signal doubleClickedTab()
    signal closeRequested()

    objectName: "tab-" + (session ? session.moduleKey : "")
    height: 30
    radius: 7
    color: active ? "white" : mouse.containsMouse ? "#e0e5ed" : "#dce1e9"
    border.color: dragged || activeFocus ? "#8aafe9" : "transparent"
    Accessible.role: Accessible.PageTab
    Accessible.name: entry.title
    Accessible.onPressAction: tab.pressedAt(Qt.LeftButton, Qt.point(0, 0), Qt.point(0, 0))

    Rectangle {
        visible: tab.active
        height: 2
        color: tab.entry.color
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 13
        anchors.rightMargin: 13
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.MiddleButton | Qt.RightButton
        cursorShape: tab.dragged ? Qt.ClosedHandCursor : Qt.ArrowCursor
        onPressed: mouseEvent => {
            const global = mapToGlobal(mouseEvent.x, mouseEvent.y)
            tab.pressedAt(mouseEvent.button, Qt.point(global.x, global.y), Qt.point(mouseEvent.x, mouseEvent.y))
        }
        onPositionChanged: mouseEvent => {
            if (pressed) {
                const global = mapToGlobal(mouseEvent.x, mouseEvent.y)
                tab.movedTo(Qt.point(global.x, global.y))
            }
        }
        onReleased: mouseEvent => tab.releasedWith(mouseEvent.button)
        onCanceled: tab.releasedWith(Qt.NoButton)
        onDoubleClicked: mouseEvent => {
            if (mouseEvent.button === Qt.LeftButton)
                tab.doubleClickedTab()
        }
        ToolTip.visible: containsMouse && !pressed && !tab.dragUnderway && tipGuard.allowed
        ToolTip.delay: 900
        ToolTip.text: tab.entry.title + "\n"
                      + (tab.tabTotal === 1 ? "拖动移动窗口；双击最大化或还原" : "拖动排序；拖至其他窗口的标签栏可合并")
    }

    ToolTipGuard {
        id: tipGuard
        control: mouse
        hovered: mouse.containsMouse
        pressed: mouse.pressed
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 11
        anchors.rightMargin: 5
        spacing: 8

        AppIcon {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            name: tab.entry.icon
            stroke: tab.entry.color
        }

        Label {
            width: parent.width - 26 - (closeButton.visible ? closeButton.width + 8 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: tab.entry.title
            elide: Text.ElideRight
            font.pixelSize: 12
            color: tab.active ? "#2b3a50" : "#626e80"
        }

        IconButton {
            id: closeButton
            objectName: "tabClose-" + (tab.session ? tab.session.uid : "")
            visible: tab.session ? tab.session.tabClosable : false
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 28
            implicitHeight: 28
            padding: 3
            iconName: "close"
            hint: "关闭 " + tab.entry.title
            iconColor: hovered || pressed ? "#555b65" : "#858b94"
            background: Rectangle {
                radius: 4
                color: closeButton.pressed ? "#dce0e6" : (closeButton.hovered || closeButton.visualFocus) ? "#e9ebef" : "transparent"
            }
            onClicked: tab.closeRequested()
        }
    }
}
