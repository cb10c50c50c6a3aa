import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import "../workspace"

// The title bar of a dockable panel: icon, title, the panel's actions, the
// float/dock toggle, the floating window's buttons and close. Dragging and
// docking belong to the panel's dock controller; the bar only turns the
// user's gestures into calls on it.
Rectangle {
    id: bar

    property var dockPanel: null
    property string title: ""
    property string iconName: "properties"
    property string closeObjectName: ""
    property list<Item> actions
    readonly property string panelKey: dockPanel ? dockPanel.panelKey : ""
    readonly property bool floating: dockPanel !== null && dockPanel.floating
    readonly property bool windowMaximized: floating && dockPanel.floatingWindow !== null
                                            && dockPanel.floatingWindow.visibility === Window.Maximized
    property point pressPosition: Qt.point(0, 0)

    signal closeRequested()

    implicitHeight: 34
    color: floating ? "#eef4fc" : "#ffffff"

    function keyed(prefix) {
        return dockPanel ? prefix + panelKey : ""
    }

    // Starts the controller's drag once the pointer has moved the start-drag
    // distance, counted along the axes.
    function pointerMoved(position) {
        if (!dockPanel || dockPanel.dragging)
            return
        const distance = Math.abs(position.x - pressPosition.x) + Math.abs(position.y - pressPosition.y)
        if (distance >= Qt.styleHints.startDragDistance)
            dockPanel.beginDrag(pressPosition, position)
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#e1e7ef"
    }

    MouseArea {
        id: handle
        objectName: bar.keyed("dockTitle-")
        anchors.fill: parent
        enabled: bar.dockPanel !== null
        hoverEnabled: true
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        onPressed: mouse => {
            const global = mapToGlobal(mouse.x, mouse.y)
            bar.pressPosition = Qt.point(global.x, global.y)
        }
        onPositionChanged: mouse => {
            if (!pressed)
                return
            const global = mapToGlobal(mouse.x, mouse.y)
            bar.pointerMoved(Qt.point(global.x, global.y))
        }
        onDoubleClicked: bar.dockPanel.toggleFloating()
        ToolTip.visible: containsMouse && !pressed
        ToolTip.delay: 900
        ToolTip.text: "拖出成为独立窗口，拖回高亮区域停靠；双击切换停靠，Esc 取消拖动"
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 4
        spacing: 3

        AppIcon {
            Layout.preferredWidth: 15
            Layout.preferredHeight: 15
            name: bar.iconName
            stroke: "#3976df"
        }

        Label {
            Layout.fillWidth: true
            text: bar.title
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
            color: "#303e53"
            elide: Text.ElideRight
        }

        Row {
            spacing: 2
            children: bar.actions
        }

        IconButton {
            objectName: bar.keyed("dockToggle-")
            visible: bar.dockPanel !== null
            implicitWidth: 25
            implicitHeight: 26
            padding: 6
            iconName: "external"
            hint: bar.floating ? "停靠回主界面" : "分离为独立窗口"
            onClicked: bar.dockPanel.toggleFloating()
        }

        WindowCaptionButton {
            objectName: bar.keyed("dockMinimize-")
            visible: bar.floating
            implicitWidth: 26
            implicitHeight: 28
            iconName: "minimize"
            hint: "最小化面板"
            onClicked: bar.dockPanel.floatingWindow.showMinimized()
        }

        WindowCaptionButton {
            objectName: bar.keyed("dockMaximize-")
            visible: bar.floating
            implicitWidth: 26
            implicitHeight: 28
            iconName: bar.windowMaximized ? "restore" : "maximize"
            hint: bar.windowMaximized ? "还原面板" : "最大化面板"
            onClicked: bar.dockPanel.toggleMaximized()
        }

        IconButton {
            objectName: bar.closeObjectName
            implicitWidth: 26
            implicitHeight: 26
            padding: 6
            iconName: "close"
            hint: "关闭" + bar.title
            onClicked: bar.closeRequested()
        }
    }
}
