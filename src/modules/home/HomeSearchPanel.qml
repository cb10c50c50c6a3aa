import QtQuick
import QtQuick.Controls
import "../../shared"

// The AI search panel of the home page. Only the mode chips and the text
// react; searching itself is not part of this page.
Rectangle {
    id: panel

    required property bool compact
    required property color ink
    required property color muted
    required property color line
    property int searchMode: 0
    readonly property alias input: field

    objectName: "homeSearchPanel"
    height: compact ? 148 : 172
    radius: 14
    color: "white"
    border.color: line

    Row {
        x: 18
        y: 13
        spacing: 7
        Repeater {
            model: [{ text: "AI 智能检索", width: 124 }, { text: "使用帮助", width: 102 }]
            delegate: PageAction {
                required property int index
                required property var modelData
                readonly property bool chosen: panel.searchMode === index
                objectName: "homeSearchMode" + index
                text: modelData.text
                implicitWidth: modelData.width
                implicitHeight: 32
                cornerRadius: 16
                textColor: chosen ? "#086bff" : panel.muted
                idleColor: chosen ? "#e6efff" : "#f2f4f7"
                font.weight: chosen ? Font.DemiBold : Font.Normal
                onClicked: panel.searchMode = index
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.topMargin: 55
        anchors.bottomMargin: 16
        radius: 12
        color: "white"
        border.color: field.activeFocus ? "#97bcff" : "#d9e1ee"

        AppIcon {
            x: 14
            y: 13
            width: 23
            height: 23
            name: "search"
            stroke: "#4d5b76"
        }

        AppTextField {
            id: field
            objectName: "homeSearchInput"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 51
            anchors.rightMargin: 16
            anchors.topMargin: 7
            height: 36
            padding: 0
            background: null
            color: panel.ink
            font.pixelSize: panel.compact ? 15 : 17
            selectByMouse: true
            placeholderTextColor: panel.muted
            placeholderText: panel.searchMode === 0 ? "例如：找到最近编辑的道路数据，或问“如何导入 SHP 文件？”"
                                                    : "例如：如何导入 Excel？如何制作大屏？"
            Accessible.name: "Tessary AI 搜索"
        }

        PageAction {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 8
            text: "检索范围： 最近文件"
            textColor: "#465570"
            iconName: "chevron"
            trailingIcon: true
            labelSize: panel.compact ? 12 : 14
        }

        Button {
            id: send
            objectName: "homeSendButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 9
            anchors.bottomMargin: 8
            width: 92
            height: panel.compact ? 34 : 38
            hoverEnabled: true
            Accessible.name: "发送"
            background: Rectangle {
                radius: 10
                readonly property color fill: send.pressed ? "#0057de" : send.hovered ? "#247cff" : "#086bff"
                color: fill
                border.color: send.visualFocus ? "#75a8ff" : fill
            }
            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 10
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "发送"
                        color: "white"
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 20
                        name: "next"
                        stroke: "white"
                    }
                }
            }
        }
    }
}
