import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../shared"
import "../../app/ModuleCatalog.js" as ModuleCatalog

// The start page of a window without tabs: AI search, the module workbench
// and recent files. Only the module cards and the suggestion chips act.
Rectangle {
    id: page

    readonly property bool compact: width < 1200 || height < 850
    readonly property real pageMargin: Math.max(24, width * 0.05)
    readonly property color ink: "#101624"
    readonly property color muted: "#75819a"
    readonly property color line: "#e1e7f0"
    property alias searchMode: searchPanel.searchMode
    readonly property var workspaces: ModuleCatalog.modules
    readonly property var recentSamples: [
        { section: "今天", name: "城市基础空间数据.db", category: "空间数据", icon: "spatial", color: "#086bff", date: "2026-09-10", size: "128.6 MB" },
        { section: "", name: "城市运行监测大屏.db", category: "大屏展示", icon: "dashboard", color: "#086bff", date: "2026-09-10", size: "8.2 MB" },
        { section: "", name: "道路数据清洗流程.db", category: "数据流程", icon: "workflow", color: "#6936ff", date: "2026-09-10", size: "2.4 MB" },
        { section: "", name: "城市部件信息库.db", category: "结构化数据", icon: "home-table", color: "#009b7b", date: "2026-09-10", size: "36.8 MB" },
        { section: "昨天", name: "地图服务配置.db", category: "地图服务", icon: "publish-map", color: "#00b4ef", date: "2026-09-09", size: "1.6 MB" },
        { section: "", name: "工作文档目录.db", category: "文件管理", icon: "home-folder", color: "#ff9d00", date: "2026-09-09", size: "4.2 MB" }
    ]

    signal openModule(string moduleKey)

    objectName: "homePage"
    color: "#f6f8fb"

    ScriptCollectionAtRest {
        objectName: "homeScriptCollection"
        active: page.visible
    }

    WheelScrollView {
        id: scroll
        objectName: "homeScroll"
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Column {
            id: column
            x: page.pageMargin
            width: scroll.availableWidth - 2 * page.pageMargin
            topPadding: page.compact ? 18 : 22
            bottomPadding: 24

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                Label {
                    anchors.baseline: brandWord.baseline
                    text: "找数据、学操作，问"
                    color: page.ink
                    font.pixelSize: page.compact ? 26 : 30
                    font.bold: true
                }
                Label {
                    id: brandWord
                    text: "Tessary AI"
                    color: "#6025ef"
                    font.family: "Segoe UI"
                    font.pixelSize: page.compact ? 28 : 32
                    font.bold: true
                }
            }
            Item { width: 1; height: 5 }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "用自然语言查找文件，获取功能说明与操作指引"
                color: page.muted
                font.pixelSize: page.compact ? 15 : 18
            }
            Item { width: 1; height: page.compact ? 12 : 14 }

            HomeSearchPanel {
                id: searchPanel
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(column.width, 1004)
                compact: page.compact
                ink: page.ink
                muted: page.muted
                line: page.line
            }

            Item { width: 1; height: 12 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: page.compact ? 8 : 12
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "试试这样问："
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: "#56647d"
                }
                Repeater {
                    model: ["查找道路数据", "如何导入 Excel？", "如何制作大屏？"]
                    delegate: PageAction {
                        required property int index
                        required property string modelData
                        objectName: "homeSuggestion" + index
                        text: modelData
                        textColor: page.muted
                        labelSize: page.compact ? 12 : 14
                        implicitHeight: 30
                        idleColor: "white"
                        outlineColor: page.line
                        cornerRadius: 15
                        onClicked: {
                            searchPanel.input.text = modelData
                            searchPanel.input.forceActiveFocus()
                        }
                    }
                }
            }

            Item { width: 1; height: page.compact ? 12 : 6 }
            Item {
                width: parent.width
                height: 42
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "数据工作台"
                    color: page.ink
                    font.pixelSize: page.compact ? 22 : 25
                    font.bold: true
                }
                PageAction {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "打开文件"
                    iconName: "home-folder"
                    iconColor: "#086bff"
                    idleColor: "white"
                    outlineColor: "#d3dce9"
                    implicitHeight: 38
                    leftPadding: 17
                    rightPadding: 17
                    font.weight: Font.DemiBold
                }
            }

            Item { width: 1; height: 8 }
            GridLayout {
                objectName: "homeWorkspaceGrid"
                width: parent.width
                columns: page.width >= 1050 ? 4 : 2
                columnSpacing: 10
                rowSpacing: 10
                Repeater {
                    model: page.workspaces
                    delegate: HomeModuleCard {
                        compact: page.compact
                        onModuleRequested: key => page.openModule(key)
                    }
                }
            }

            Item { width: 1; height: page.compact ? 18 : 20 }
            RowLayout {
                width: parent.width
                height: 40
                spacing: 12
                Label {
                    text: "最近"
                    color: page.ink
                    font.pixelSize: page.compact ? 22 : 25
                    font.bold: true
                }
                PageAction {
                    iconName: "refresh"
                    leftPadding: 6
                    rightPadding: 6
                    Accessible.name: "刷新最近文件"
                }
                Item { Layout.fillWidth: true }
                Label {
                    text: "已置顶"
                    color: "#3d4960"
                    font.pixelSize: 14
                }
                Switch {
                    id: pinned
                    implicitWidth: 40
                    implicitHeight: 24
                    padding: 0
                    Accessible.name: "仅显示已置顶"
                    indicator: Rectangle {
                        y: 1
                        width: 40
                        height: 22
                        radius: 11
                        color: pinned.checked ? "#086bff" : "#cbd2de"
                        border.color: pinned.visualFocus ? "#086bff" : color
                        Rectangle {
                            x: pinned.checked ? 21 : 3
                            y: 3
                            width: 16
                            height: 16
                            radius: 8
                            color: "white"
                        }
                    }
                    contentItem: null
                }
                Rectangle {
                    Layout.leftMargin: 10
                    Layout.rightMargin: 2
                    width: 1
                    height: 20
                    color: page.line
                }
                PageAction {
                    iconName: "sliders"
                    leftPadding: 5
                    rightPadding: 5
                    Accessible.name: "最近文件显示设置"
                }
            }

            Item { width: 1; height: 2 }
            HomeRecentTable {
                width: parent.width
                rows: page.recentSamples
                compact: page.compact
                ink: page.ink
                line: page.line
            }
        }
    }
}
