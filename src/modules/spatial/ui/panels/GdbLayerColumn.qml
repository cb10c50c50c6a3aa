import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The layer list of the multi-layer import dialog: search, page picking
// buttons, the rows of the shown catalogue page with drag selection, and
// the pager. It keeps no selection of its own; picks and the active row
// live in the dialog. Layer names and reasons come from the source and are
// drawn as plain text.
ColumnLayout {
    id: column

    required property var owner
    property alias searchText: search.text
    readonly property string prefix: owner.controlPrefix
    readonly property alias list: list
    readonly property alias dragSelection: drag

    spacing: 8

    function clearSearch() {
        search.text = ""
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 10
        AppIcon { width: 16; height: 16; name: "spatial"; stroke: "#5d63ff" }
        Label { Layout.fillWidth: true; text: "目标图层"; font.bold: true; color: "#454953" }
        Label { text: "已选 " + column.owner.choices.length; color: "#687181" }
    }

    AppTextField {
        id: search
        objectName: column.prefix + "Search"
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        font.pixelSize: 12
        maximumLength: 120
        placeholderText: "搜索源图层名称"
        enabled: column.owner.catalogReady
        onTextEdited: column.owner.readPage(0)
    }

    RowLayout {
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: 6
        VelButton {
            objectName: column.prefix + "SelectPage"
            implicitHeight: 27
            text: column.owner.total > 100 ? "选择本页" : "全选"
            enabled: column.owner.catalogReady && !column.owner.catalogBusy
            onClicked: column.owner.selectPage(false)
        }
        VelButton {
            objectName: column.prefix + "InvertSelection"
            implicitHeight: 27
            text: "反选"
            enabled: column.owner.catalogReady && !column.owner.catalogBusy
            onClicked: column.owner.selectPage(true)
        }
        VelButton {
            objectName: column.prefix + "ClearSelection"
            implicitHeight: 27
            text: "清空"
            enabled: column.owner.choices.length > 0
            onClicked: column.owner.clearSelection()
        }
    }

    WheelListView {
        id: list
        objectName: column.prefix + "LayerList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        enabled: !column.owner.catalogBusy
        boundsBehavior: Flickable.StopAtBounds
        model: column.owner.rows
        ScrollBar.vertical: WheelScrollBar {}

        delegate: Rectangle {
            id: row
            required property int index
            required property string sourceLayer
            required property string geometryType
            required property real featureCount
            required property bool supported
            required property string reason
            required property bool chosen
            readonly property bool marked: drag.showsSelected(index, chosen)
            width: list.width
            height: 54
            color: marked ? "#eef0ff" : column.owner.activeIndex === index ? "#f6f7fb" : hover.hovered ? "#fafafc" : "white"

            HoverHandler { id: hover }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 6
                CheckBox {
                    objectName: column.prefix + "Select-" + row.sourceLayer
                    Accessible.name: "选择 " + row.sourceLayer
                    enabled: row.supported
                    checked: row.marked
                    onClicked: {
                        column.owner.selectRow(row.index, !row.chosen)
                        column.owner.activateRow(row.index)
                        checked = Qt.binding(() => row.marked)
                    }
                }
                AbstractButton {
                    objectName: column.prefix + "Layer-" + row.sourceLayer
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    onClicked: column.owner.activateRow(row.index)
                    contentItem: Column {
                        spacing: 3
                        topPadding: 9
                        Text {
                            width: parent.width
                            text: row.sourceLayer
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: row.supported ? "#454953" : "#b3b8c2"
                        }
                        Text {
                            width: parent.width
                            text: row.supported ? column.owner.typeText(row.geometryType) + " · "
                                    + (row.featureCount < 0 ? "数量未知"
                                       : Number(row.featureCount).toLocaleString(Qt.locale(), "f", 0) + " 个")
                                : row.reason
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: "#888e9a"
                        }
                    }
                    background: Item {}
                }
            }
        }

        RowDragSelection {
            id: drag
            objectName: column.prefix + "RowDragSelection"
            viewport: list
            rowCount: list.count
            rowHeight: 54
            enabled: column.owner.visible && column.owner.catalogReady && !column.owner.catalogBusy
            onCommitted: (first, last, append) => column.owner.selectRange(first, last, append)
        }

        Label {
            anchors.centerIn: parent
            visible: list.count === 0
            text: column.owner.catalogBusy ? "正在读取图层…" : column.owner.catalogReady ? "没有匹配的图层" : column.owner.texts.empty
            color: "#888e9a"
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.bottomMargin: 8
        Label {
            objectName: column.prefix + "PageText"
            Layout.fillWidth: true
            text: !column.owner.catalogReady ? "每页 100 个图层"
                : (Math.floor(column.owner.offset / 100) + 1) + " / " + Math.max(1, Math.ceil(column.owner.total / 100)) + " 页"
            color: "#687181"
        }
        ToolButton {
            objectName: column.prefix + "PreviousPage"
            text: "‹"
            Accessible.name: "上一页"
            enabled: column.owner.offset > 0 && !column.owner.catalogBusy
            onClicked: column.owner.readPage(Math.max(0, column.owner.offset - 100))
        }
        ToolButton {
            objectName: column.prefix + "NextPage"
            text: "›"
            Accessible.name: "下一页"
            enabled: column.owner.nextOffset >= 0 && !column.owner.catalogBusy
            onClicked: column.owner.readPage(column.owner.nextOffset)
        }
    }
}
