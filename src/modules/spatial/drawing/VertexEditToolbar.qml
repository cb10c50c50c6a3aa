pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import "../../../shared"

// The small floating bar shown over the map while the geometry of an
// existing feature is edited: the three vertex modes, continuing the feature
// and exiting with saving, with the overlay's feedback under the buttons. It
// knows nothing of the document; the overlay binds it and handles its
// signals. The user drags it by its grip and it always stays inside the map.
Rectangle {
    id: bar

    property string mode: "move"
    property bool canDelete: false
    property bool canAdd: false
    property bool canContinue: false
    property string feedback: ""

    signal modeRequested(string mode)
    signal continueRequested()
    signal finishRequested()

    function reopenFeedback() {
        notice.reopen()
    }

    function keepInMap() {
        if (!parent)
            return
        x = Math.min(Math.max(0, x), Math.max(0, parent.width - width))
        y = Math.min(Math.max(0, y), Math.max(0, parent.height - height))
    }

    readonly property var entries: [
        { "key": "move", "label": "移动", "icon": "select", "width": 70,
          "tip": "拖动顶点移动；点击线段也可插入顶点" },
        { "key": "delete", "label": "删除点", "icon": "delete", "width": 83,
          "tip": "切换后单击要删除的顶点" },
        { "key": "add", "label": "添加点", "icon": "plus", "width": 83,
          "tip": "单击线段添加顶点；悬停已有顶点可拖动移动" },
        { "key": "continue", "label": "延续要素", "icon": "line", "width": 98,
          "tip": "从末端继续绘制；右键端点可选择延续起点" },
        { "key": "finish", "label": "退出", "icon": "close", "width": 75,
          "tip": "提交几何修改并退出；Esc 放弃草稿" }
    ]

    function entryEnabled(key) {
        if (key === "delete")
            return canDelete
        if (key === "add")
            return canAdd
        if (key === "continue")
            return canContinue
        return true
    }

    function trigger(key) {
        if (key === "continue")
            continueRequested()
        else if (key === "finish")
            finishRequested()
        else
            modeRequested(key)
    }

    objectName: "vertexEditToolbar"
    x: 8
    y: 8
    width: parent ? Math.min(460, Math.max(160, parent.width - 16)) : 460
    height: Math.max(40, flow.height + 8) + (notice.visible ? notice.implicitHeight + 10 : 0)
    color: "#f8f9fb"
    radius: 4
    border.color: "#dcdfe6"

    onWidthChanged: keepInMap()
    onHeightChanged: keepInMap()

    Connections {
        target: bar.parent
        ignoreUnknownSignals: true
        function onWidthChanged() { bar.keepInMap() }
        function onHeightChanged() { bar.keepInMap() }
    }

    // Clicks on empty parts of the bar must never reach the map, where they
    // would add a vertex to the draft.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    Item {
        id: grip
        objectName: "vertexToolbarGrip"
        x: 0
        y: 4
        width: 22
        height: flow.height

        Grid {
            anchors.centerIn: parent
            columns: 2
            spacing: 3
            Repeater {
                model: 6
                Rectangle {
                    width: 2
                    height: 2
                    radius: 1
                    color: "#a6adba"
                }
            }
        }

        MouseArea {
            id: gripArea
            property point pressGlobal: Qt.point(0, 0)
            property point pressBar: Qt.point(0, 0)
            anchors.fill: parent
            cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
            // Global coordinates keep the drag steady while the bar moves
            // under the mouse.
            onPressed: mouse => {
                pressGlobal = mapToGlobal(mouse.x, mouse.y)
                pressBar = Qt.point(bar.x, bar.y)
            }
            onPositionChanged: mouse => {
                if (!pressed)
                    return
                const now = mapToGlobal(mouse.x, mouse.y)
                bar.x = pressBar.x + now.x - pressGlobal.x
                bar.y = pressBar.y + now.y - pressGlobal.y
                bar.keepInMap()
            }
        }
    }

    Flow {
        id: flow
        x: 26
        y: 4
        width: bar.width - 32
        spacing: 4

        Repeater {
            model: bar.entries

            Button {
                id: button
                required property var modelData
                readonly property bool selected: modelData.key === bar.mode
                readonly property color ink: !enabled ? "#b3b8c2"
                    : (selected || hovered || pressed) ? "#5d63ff" : "#687181"

                objectName: "vertexToolbar-" + modelData.key
                width: modelData.width
                height: 32
                padding: 6
                hoverEnabled: true
                enabled: bar.entryEnabled(modelData.key)
                Accessible.name: modelData.label
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: modelData.tip
                onClicked: bar.trigger(modelData.key)

                background: Rectangle {
                    radius: 3
                    color: !button.enabled ? "#f8f9fb" : button.pressed ? "#e2e3ff"
                        : button.selected ? "#ededff" : button.hovered ? "#f3f3ff" : "white"
                    border.width: button.visualFocus ? 2 : 1
                    border.color: !button.enabled ? "#e7e9ef" : button.visualFocus ? "#8287ff"
                        : (button.selected || button.hovered) ? "#afb3ff" : "#dcdfe6"
                }

                contentItem: Item {
                    AppIcon {
                        x: 3
                        width: 16
                        height: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: button.modelData.icon
                        stroke: button.ink
                    }
                    Label {
                        x: 24
                        anchors.verticalCenter: parent.verticalCenter
                        text: button.modelData.label
                        font.pixelSize: 12
                        color: button.ink
                    }
                }
            }
        }
    }

    TransientNotice {
        id: notice
        objectName: "vertexEditNotice"
        x: 10
        y: flow.height + 10
        width: bar.width - 20
        text: bar.feedback
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: "#c74855"
        padding: 0
        background: null
    }
}
