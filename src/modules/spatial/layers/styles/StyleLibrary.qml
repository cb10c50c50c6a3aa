import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"

// The paged symbol library of the style dialog: search, grid or list mode,
// cards that preview each symbol, the pager and the symbol manager button.
ColumnLayout {
    id: library

    required property var dialog
    readonly property alias searchText: search.text
    readonly property var items: dialog.page.items ? dialog.page.items : []

    spacing: 0

    function clearSearch() {
        search.clear()
    }

    Rectangle {
        objectName: "styleLibraryToolbar"
        Layout.fillWidth: true
        Layout.preferredHeight: 56
        color: "#f8f8fb"
        RowLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
            Label {
                visible: library.dialog.width > 1000
                text: "符号库"
                font.bold: true
                color: "#343b48"
            }
            VelTextField {
                id: search
                objectName: "styleSearch"
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                font.pixelSize: 11
                placeholderText: "搜索符号名称或标签"
                onTextChanged: {
                    library.dialog.offset = 0
                    if (library.dialog.editor.target.id)
                        library.dialog.refresh()
                }
            }
            VelButton {
                objectName: "styleGridMode"
                implicitWidth: 29
                text: "▦"
                subtle: !library.dialog.listMode
                onClicked: library.dialog.listMode = false
            }
            VelButton {
                objectName: "styleListMode"
                implicitWidth: 29
                text: "☷"
                subtle: library.dialog.listMode
                onClicked: library.dialog.listMode = true
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#e9eaee"
        }
    }

    GridView {
        id: cards
        objectName: "styleCards"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 7
        Layout.rightMargin: 7
        Layout.topMargin: 7
        clip: true
        model: library.items
        cellWidth: width / (library.dialog.listMode ? 1 : Math.max(2, Math.floor(width / 155)))
        cellHeight: library.dialog.listMode ? 66 : 121
        ScrollBar.vertical: WheelScrollBar {}
        delegate: Item {
            id: cell
            required property var modelData
            readonly property bool current: modelData.id === library.dialog.editor.entry.id
            readonly property bool listMode: library.dialog.listMode
            width: cards.cellWidth
            height: cards.cellHeight
            Rectangle {
                id: card
                anchors.fill: parent
                anchors.margins: 5
                radius: 4
                color: "white"
                border.color: cell.current ? "#595ed4" : "#e1e5ec"
                SpatialSymbolPreview {
                    x: 4
                    y: 4
                    width: cell.listMode ? 105 : card.width - 8
                    height: cell.listMode ? card.height - 8 : 67
                    document: library.dialog.document
                    symbolId: cell.modelData.id
                    background: "light"
                }
                Column {
                    x: cell.listMode ? 118 : 9
                    y: cell.listMode ? 10 : 72
                    width: card.width - x - 8
                    spacing: 3
                    Label {
                        width: parent.width
                        text: cell.modelData.name || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: "#343b48"
                        elide: Text.ElideRight
                    }
                    Label {
                        width: parent.width
                        text: cell.modelData.id
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: "#939aa6"
                        elide: Text.ElideRight
                    }
                }
                Rectangle {
                    visible: cell.current
                    anchors.right: parent.right
                    anchors.top: parent.top
                    width: 20
                    height: 18
                    color: "#595ed4"
                    Text {
                        anchors.centerIn: parent
                        text: "✓"
                        color: "white"
                        font.pixelSize: 11
                    }
                }
                MouseArea {
                    objectName: "styleCard-" + cell.modelData.id
                    anchors.fill: parent
                    onClicked: library.dialog.chooseSymbol(cell.modelData.id)
                }
            }
        }
        Label {
            anchors.centerIn: parent
            visible: cards.count === 0
            text: "没有匹配的符号"
            font.pixelSize: 12
            color: "#939aa6"
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 10
        spacing: 6
        Label {
            objectName: "stylePagerText"
            Layout.fillWidth: true
            text: "共 " + (library.dialog.page.total || 0) + " 个 · 每页最多 100 个"
            font.pixelSize: 10
            color: "#939aa6"
        }
        VelButton {
            implicitWidth: 26
            text: "‹"
            enabled: library.dialog.offset > 0
            onClicked: {
                library.dialog.offset = Math.max(0, library.dialog.offset - 100)
                library.dialog.refresh()
            }
        }
        VelButton {
            objectName: "styleNextPage"
            implicitWidth: 26
            text: "›"
            enabled: library.dialog.page.nextOffset >= 0
            onClicked: {
                library.dialog.offset = library.dialog.page.nextOffset
                library.dialog.refresh()
            }
        }
    }

    VelButton {
        objectName: "styleOpenManager"
        Layout.alignment: Qt.AlignRight
        Layout.rightMargin: 10
        Layout.bottomMargin: 8
        text: "打开符号管理器 ↗"
        onClicked: library.dialog.managerRequested()
    }
}
