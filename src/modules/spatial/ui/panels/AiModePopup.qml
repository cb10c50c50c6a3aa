import QtQuick
import QtQuick.Controls

// The composer's choice between "询问" and "智能体", opening above the mode
// selector; Up and Down wrap between the two items.
Popup {
    id: popup

    required property string assistantMode
    required property real panelWidth

    signal modeChosen(string mode)

    objectName: "aiModePopup"
    x: 0
    y: -height - 6
    width: Math.min(152, panelWidth - 8)
    height: 74
    padding: 4
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: (assistantMode === "agent" ? agentItem : askItem).forceActiveFocus()

    background: Rectangle {
        radius: 6
        color: "white"
        border.color: "#e5e5e5"
    }

    contentItem: Column {
        spacing: 2
        ModeItem {
            id: askItem
            objectName: "aiModeAsk"
            text: "询问"
            mode: "ask"
            highlighted: popup.assistantMode === "ask"
            width: parent.width
            KeyNavigation.down: agentItem
            KeyNavigation.up: agentItem
            onChosen: mode => { popup.modeChosen(mode); popup.close() }
        }
        ModeItem {
            id: agentItem
            objectName: "aiModeAgent"
            text: "智能体"
            mode: "agent"
            highlighted: popup.assistantMode === "agent"
            width: parent.width
            KeyNavigation.down: askItem
            KeyNavigation.up: askItem
            onChosen: mode => { popup.modeChosen(mode); popup.close() }
        }
    }

    component ModeItem: ItemDelegate {
        id: item
        required property string mode
        signal chosen(string mode)
        height: 32
        leftPadding: 8
        rightPadding: 8
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        onClicked: chosen(mode)
        Keys.onReturnPressed: chosen(mode)
        Keys.onEnterPressed: chosen(mode)
        contentItem: Label {
            text: item.text
            color: "#171717"
            font.pixelSize: 11
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: item.highlighted || item.hovered || item.activeFocus ? "#f5f5f5" : "transparent"
        }
    }
}
