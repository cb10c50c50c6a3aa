import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The page of a module that has no data yet: a sidebar of sections and an
// empty state. The chosen section and the search text live in the session so
// that they survive tab switches and moves.
Rectangle {
    id: page

    required property var session
    required property var moduleInfo
    readonly property bool searching: session.search.length > 0

    color: "#f7f9fc"

    Rectangle {
        id: sidebar
        width: 206
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: "white"

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: "#e8edf4"
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 18
            spacing: 8

            RowLayout {
                Layout.topMargin: 10
                Layout.bottomMargin: 25
                spacing: 10
                Rectangle {
                    width: 34
                    height: 34
                    radius: 9
                    color: page.moduleInfo.tint
                    AppIcon {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        name: page.moduleInfo.icon
                        stroke: page.moduleInfo.color
                    }
                }
                Label {
                    text: page.moduleInfo.shortTitle || page.moduleInfo.title
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: "#26364c"
                }
            }

            Label {
                text: "工作空间"
                font.pixelSize: 11
                color: "#a0a9b7"
            }

            Repeater {
                model: page.moduleInfo.sections || []
                delegate: ItemDelegate {
                    id: sectionButton
                    required property int index
                    required property string modelData
                    readonly property bool selected: page.session.section === index
                    objectName: "section-" + index
                    Layout.fillWidth: true
                    implicitHeight: 42
                    leftPadding: 14
                    hoverEnabled: true
                    background: Rectangle {
                        radius: 7
                        color: sectionButton.selected ? page.moduleInfo.tint
                                                      : sectionButton.hovered ? "#f6f8fb" : "transparent"
                    }
                    contentItem: Row {
                        spacing: 10
                        AppIcon {
                            width: 17
                            height: 17
                            anchors.verticalCenter: parent.verticalCenter
                            name: sectionButton.index === 0 ? "grid" : page.moduleInfo.icon
                            stroke: sectionButton.selected ? page.moduleInfo.color : "#8d99aa"
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: sectionButton.modelData
                            font.pixelSize: 13
                            color: sectionButton.selected ? page.moduleInfo.color : "#6c7a8e"
                        }
                    }
                    onClicked: page.session.section = index
                }
            }

            Item { Layout.fillHeight: true }

            Label {
                text: "TESSARY WORKSPACE"
                font.pixelSize: 9
                font.letterSpacing: 1.2
                color: "#b0b9c6"
            }
        }
    }

    ColumnLayout {
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 34
        spacing: 0

        readonly property string sectionName: (page.moduleInfo.sections || [])[page.session.section] || ""

        Label {
            text: page.moduleInfo.title + "  /  " + parent.sectionName
            color: "#93a0b1"
            font.pixelSize: 12
        }

        RowLayout {
            Layout.topMargin: 24
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: parent.parent.sectionName
                font.pixelSize: 26
                font.weight: Font.DemiBold
                color: "#25364e"
            }
            Rectangle {
                width: 220
                height: 36
                radius: 7
                color: "white"
                border.color: searchField.activeFocus ? page.moduleInfo.color : "#e2e8f0"
                AppIcon {
                    x: 11
                    width: 16
                    height: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    stroke: "#96a2b3"
                }
                AppTextField {
                    id: searchField
                    objectName: "searchField"
                    anchors.fill: parent
                    leftPadding: 35
                    rightPadding: 12
                    font.pixelSize: 12
                    color: "#37475d"
                    placeholderText: "搜索当前空间"
                    background: null
                    text: page.session.search
                    onTextEdited: page.session.search = text
                }
            }
        }

        Label {
            Layout.topMargin: 12
            Layout.fillWidth: true
            text: page.moduleInfo.detail || ""
            font.pixelSize: 13
            color: "#8592a4"
            wrapMode: Text.Wrap
        }

        Rectangle {
            Layout.topMargin: 28
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 12
            color: "white"
            border.color: "#e6ebf2"

            Column {
                anchors.centerIn: parent
                width: Math.min(430, parent.width)
                spacing: 0

                Rectangle {
                    width: 80
                    height: 80
                    radius: 24
                    color: page.moduleInfo.tint
                    anchors.horizontalCenter: parent.horizontalCenter
                    AppIcon {
                        anchors.centerIn: parent
                        width: 42
                        height: 42
                        name: page.moduleInfo.icon
                        stroke: page.moduleInfo.color
                    }
                }
                Item { width: 1; height: 24 }
                Label {
                    objectName: "emptyTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: page.searching ? "没有匹配的资源" : (page.moduleInfo.emptyTitle || "")
                    font.pixelSize: 19
                    font.weight: Font.DemiBold
                    color: "#3b4b62"
                }
                Item { width: 1; height: 12 }
                Label {
                    objectName: "emptyText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    lineHeight: 1.5
                    text: page.searching ? "当前空间尚未接入数据，暂无可搜索内容。" : (page.moduleInfo.emptyText || "")
                    font.pixelSize: 12
                    color: "#93a0b0"
                }
                Item { width: 1; height: 16 }
                Rectangle {
                    width: 100
                    height: 27
                    radius: 13
                    color: "#f4f6f9"
                    anchors.horizontalCenter: parent.horizontalCenter
                    Label {
                        anchors.centerIn: parent
                        text: "等待接入数据"
                        font.pixelSize: 11
                        color: "#96a1b0"
                    }
                }
            }
        }

        Label {
            Layout.topMargin: 16
            text: "工作空间已就绪 · 业务功能待接入"
            color: "#9ba6b5"
            font.pixelSize: 11
        }
    }
}
