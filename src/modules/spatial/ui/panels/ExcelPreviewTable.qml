import QtQuick
import QtQuick.Controls
import "../../../../shared"

// One page of the Excel preview: every column of the worksheet and one line
// per previewed row, marked as a valid coordinate or an invalid record with
// its reason. Headers, cells and reasons come from the workbook and are
// drawn as plain text, tool tips included; only rows in sight are built.
Rectangle {
    id: table

    required property var preview
    property bool busy: false
    readonly property var fields: preview && Array.isArray(preview.fields) ? preview.fields : []
    readonly property var items: preview && Array.isArray(preview.items) ? preview.items : []
    readonly property real contentWidth: Math.max(view.width, 74 + 160 * fields.length)
    readonly property int columnCount: Math.max(fields.length,
        items.reduce((most, item) => Math.max(most, (item.cells || []).length), 0))
    // Only the columns in sight are built; a wide sheet scrolls by moving
    // the window over them. The window keeps its number of cells while it
    // scrolls (those past the last column are hidden), so that scrolling
    // never builds or destroys a cell.
    readonly property int firstColumn: Math.max(0, Math.floor((view.contentX - 74) / 160))
    readonly property int shownColumns: Math.max(0, Math.min(columnCount, Math.ceil(view.width / 160) + 2))
    readonly property alias view: view
    readonly property alias rowList: rows

    color: "white"
    border.color: "#e3e5eb"
    radius: 4
    clip: true

    // One tool tip for the whole table, shown for the cell under the
    // pointer, so that a wide page does not carry one per cell.
    component TipText: Text {
        id: tipText
        property string tip: ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 12
        HoverHandler {
            onHoveredChanged: {
                if (hovered)
                    table.showTip(tipText, tipText.tip)
                else if (table.tipOwner === tipText)
                    table.showTip(null, "")
            }
        }
    }

    property Item tipOwner: null
    property string tipText: ""

    function showTip(owner, text) {
        tipOwner = owner
        tipText = text
    }

    CoordinateToolTip {
        id: tip
        objectName: "excelPreviewTip"
        parent: table.tipOwner ? table.tipOwner : table
        // Only while the table is in a window: a dialog that closes under
        // the pointer takes the table out of its window with the tip's
        // owner still set.
        visible: table.tipOwner !== null && table.tipText.length > 0 && table.Window.window !== null
            && table.tipOwner.Window.window !== null
        delay: 400
        text: table.tipText
    }

    Flickable {
        id: view
        objectName: "excelPreviewTable"
        anchors.fill: parent
        anchors.margins: 1
        contentWidth: table.contentWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: WheelScrollBar {
            policy: ScrollBar.AsNeeded
        }

        Row {
            id: header
            height: 43
            Rectangle {
                width: 74
                height: 43
                color: "#f6f7f9"
                Label { anchors.centerIn: parent; text: "Excel 行"; color: "#687181"; font.pixelSize: 12 }
            }
            Item {
                width: table.firstColumn * 160
                height: 43
            }
            Repeater {
                model: table.shownColumns
                delegate: Rectangle {
                    required property int index
                    readonly property var modelData: table.fields[table.firstColumn + index] || ({})
                    visible: table.firstColumn + index < table.fields.length
                    width: 160
                    height: 43
                    color: "#f6f7f9"
                    Column {
                        x: 8
                        width: parent.width - 16
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: String(modelData.label !== undefined ? modelData.label : modelData.name)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: "#454953"
                        }
                        Text {
                            width: parent.width
                            text: String(modelData.type || "")
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: "#888e9a"
                        }
                    }
                }
            }
        }

        ListView {
            id: rows
            objectName: "excelPreviewRows"
            y: header.height
            width: table.contentWidth
            height: view.height - header.height - 12
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: table.items
            ScrollBar.vertical: WheelScrollBar {
                parent: view
                x: view.width - width
                y: rows.y
                height: rows.height
            }
            delegate: Row {
                id: line
                required property var modelData
                required property int index
                readonly property bool valid: modelData.valid === true
                height: 31
                TipText {
                    width: 74
                    height: 31
                    leftPadding: 8
                    text: (line.valid ? "● " : "! ") + line.modelData.row
                    color: line.valid ? "#2f9e5b" : "#d64550"
                    tip: !line.valid ? String(line.modelData.reason || "")
                        : line.modelData.corrected === true ? "已纠正颠倒坐标" : "有效坐标"
                    Rectangle { anchors.fill: parent; z: -1; color: line.valid ? "white" : "#fdecee" }
                }
                Item {
                    width: table.firstColumn * 160
                    height: 31
                }
                Repeater {
                    model: table.shownColumns
                    delegate: TipText {
                        required property int index
                        readonly property int column: table.firstColumn + index
                        readonly property string value: String((line.modelData.cells || [])[column] ?? "")
                        visible: column < (line.modelData.cells || []).length
                        objectName: visible ? "excelPreviewCell-" + line.index + "-" + column : ""
                        width: 160
                        height: 31
                        leftPadding: 8
                        rightPadding: 8
                        text: value
                        tip: value
                        color: "#454953"
                        Rectangle { anchors.fill: parent; z: -1; color: line.valid ? "white" : "#fdecee" }
                    }
                }
            }
        }
    }

    Label {
        anchors.centerIn: parent
        visible: table.items.length === 0
        text: table.busy ? "读取中…" : "暂无预览数据"
        color: "#888e9a"
    }
}
