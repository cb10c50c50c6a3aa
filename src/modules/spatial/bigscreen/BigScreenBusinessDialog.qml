import QtQuick
import QtQuick.Controls
import Tessary.Spatial 1.0
import "../../../shared"

// The business records of one feature in one table, read-only, in pages of
// 100. Opened from the overview panel, or following the workspace's own
// business dialog through the session.
WindowDialog {
    id: dialog

    required property var document
    property real uiScale: 1
    property bool followingSession: false
    readonly property alias viewer: viewModel
    property var preferredWidths: []
    property real preferredTotal: 0

    function viewRecords(layer, feature, table, offset, follow) {
        if (!viewModel.showRecords(layer || "", feature || "", table || "", offset || 0))
            return false
        followingSession = follow === true
        viewModel.active = true
        if (!visible)
            open()
        return true
    }

    function followView(state) {
        if (state && state.visible === true)
            viewRecords(state.layerId, state.featureId, state.tableId, state.offset, true)
        else if (followingSession)
            close()
    }

    function columnWidth(column) {
        const preferred = column < preferredWidths.length ? preferredWidths[column] : 140 * uiScale
        const flexible = Math.max(0, headers.length - 2)
        if (column < 2 || flexible === 0)
            return preferred
        const remaining = Math.max(0, Math.floor(records.width) - preferredTotal)
        let width = preferred + Math.floor(remaining / flexible)
        if (column === headers.length - 1)
            width += remaining % flexible
        return width
    }

    // The headers read once per change: each read of the model's list
    // copies it.
    readonly property var headers: viewModel.headers

    // Only the loaded page is measured, never the whole record set, and
    // natively: a page of 100 records of 256 fields is 25,600 cells.
    // A text narrower than its column's minimum, or beyond its maximum,
    // does not change the width: those bounds spare shaping most texts.
    function measureColumns() {
        const padding = 24 * uiScale
        const minimums = headers.map((header, column) => (column === 0 ? 60 : column === 1 ? 160 : 140) * uiScale)
        const maximums = headers.map((header, column) => (column === 0 ? 120 : 480) * uiScale)
        const measured = viewModel.boundedTextWidths(columnHeaderMetrics.font, cellMetrics.font, 256,
            minimums.map(width => width - padding), maximums.map(width => width - padding))
        const widths = []
        let total = 0
        for (let column = 0; column < measured.length; ++column) {
            const minimum = minimums[column]
            const maximum = maximums[column]
            const width = Math.ceil(Math.max(minimum, Math.min(maximum, measured[column] + padding)))
            widths.push(width)
            total += width
        }
        preferredWidths = widths
        preferredTotal = total
        records.forceLayout()
        records.returnToBounds()
    }

    objectName: "bigScreenBusinessDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(980 * uiScale, parent.width - 40 * uiScale) : 980
    height: parent ? Math.min(640 * uiScale, parent.height - 100 * uiScale) : 640
    padding: 24 * uiScale
    topPadding: 14 * uiScale
    spacing: 12 * uiScale
    modal: true
    closePolicy: Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: "#a600080f" }
    background: Rectangle {
        color: "#ee10202b"
        radius: 7 * dialog.uiScale
        border.color: "#5186a1"
    }

    onClosed: {
        followingSession = false
        viewModel.active = false
    }

    SpatialBusinessViewModel {
        id: viewModel
        document: dialog.document
        onChanged: {
            if (!active && dialog.visible)
                dialog.close()
            measureTimer.restart()
        }
    }

    // The records as the table shows them: while the dialog is closed the
    // view model is empty, and the table keeps its cells meanwhile, so that
    // a page of the same shape opened next rebinds them in place instead of
    // making each cell again.
    HeldTableModel {
        id: shownRecords
        source: viewModel
        holding: !dialog.visible
    }

    // Several requests in one event measure once.
    Timer {
        id: measureTimer
        interval: 0
        onTriggered: dialog.measureColumns()
    }

    FontMetrics {
        id: cellMetrics
        font.family: dialog.font.family
        font.pixelSize: 15 * dialog.uiScale
        onFontChanged: measureTimer.restart()
    }

    FontMetrics {
        id: columnHeaderMetrics
        font.family: dialog.font.family
        font.pixelSize: 14 * dialog.uiScale
        font.bold: true
        onFontChanged: measureTimer.restart()
    }

    header: Item {
        height: 64 * dialog.uiScale
        clip: true

        Image {
            y: -17 * dialog.uiScale
            width: parent.width
            height: 92 * dialog.uiScale
            source: "../../../assets/big_screen/backgrounds/panel-header.png"
            fillMode: Image.Stretch
        }

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 2 * dialog.uiScale
            text: "关联业务数据"
            color: "white"
            font.bold: true
            font.pixelSize: 18 * dialog.uiScale
        }

        BigScreenButton {
            id: closeTop
            objectName: "bigScreenBusinessCloseTop"
            uiScale: dialog.uiScale
            width: 30 * dialog.uiScale
            height: width
            anchors.right: parent.right
            anchors.rightMargin: Math.max(12, 12 * dialog.uiScale)
            y: Math.max(6, 6 * dialog.uiScale)
            text: "×"
            hint: "关闭业务数据"
            font.pixelSize: 24 * dialog.uiScale
            background: Rectangle {
                radius: 3
                color: closeTop.hovered ? "#30516a" : "transparent"
            }
            onClicked: dialog.close()
        }
    }

    contentItem: Column {
        spacing: dialog.spacing

        Rectangle {
            id: frame
            width: parent.width
            height: parent.height - footer.height - parent.spacing
            color: "#07151f"
            border.color: "#2c5065"
            clip: true

            // Synced to the records: only the header cells over the columns
            // in sight are made (a business table may have 256 fields), each
            // at its column's place and width.
            HorizontalHeaderView {
                id: titles
                objectName: "bigScreenBusinessTableHeader"
                width: parent.width
                height: 46 * dialog.uiScale
                clip: true
                interactive: false
                syncView: records
                model: dialog.headers

                // The header's list is laid out sideways: its index is the
                // column.
                delegate: Rectangle {
                    required property int index
                    objectName: "bigScreenBusinessColumn-" + index
                    implicitWidth: 140 * dialog.uiScale
                    implicitHeight: titles.height
                    color: "#194e66"
                    border.width: 0.5
                    border.color: "#315e74"

                    Text {
                        anchors.fill: parent
                        anchors.leftMargin: 12 * dialog.uiScale
                        anchors.rightMargin: 12 * dialog.uiScale
                        text: String(dialog.headers[parent.index])
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        color: "white"
                        font: columnHeaderMetrics.font
                    }
                }
            }

            WheelTableView {
                id: records
                objectName: "bigScreenBusinessRecords"
                y: titles.height
                width: parent.width
                height: parent.height - titles.height
                clip: true
                model: shownRecords
                reuseItems: true
                rowHeightProvider: () => 42 * dialog.uiScale
                columnWidthProvider: column => dialog.columnWidth(column)
                onWidthChanged: forceLayout()
                ScrollBar.horizontal: WheelScrollBar {
                    policy: records.contentWidth > records.width + 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                ScrollBar.vertical: WheelScrollBar {
                    policy: records.contentHeight > records.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                Component.onCompleted: measureTimer.restart()

                delegate: Rectangle {
                    required property int row
                    required property int column
                    required property var display
                    implicitWidth: 180 * dialog.uiScale
                    implicitHeight: 42 * dialog.uiScale
                    color: row % 2 === 1 ? "#102531" : "#0b1c27"
                    border.width: 0.5
                    border.color: "#213e4e"

                    AppTextInput {
                        objectName: "bigScreenBusinessCell-" + parent.row + "-" + parent.column
                        anchors.fill: parent
                        anchors.leftMargin: 12 * dialog.uiScale
                        anchors.rightMargin: 8 * dialog.uiScale
                        readOnly: true
                        selectByMouse: true
                        clip: true
                        autoScroll: activeFocus
                        verticalAlignment: TextInput.AlignVCenter
                        text: parent.display === undefined || parent.display === null ? "" : String(parent.display)
                        color: "#e7f4fc"
                        font: cellMetrics.font
                        onTextChanged: cursorPosition = 0
                    }
                }
            }

            Label {
                anchors.centerIn: parent
                visible: !((viewModel.page.total || 0) > 0)
                text: "暂无关联记录"
                color: "#9cb9c9"
                font.pixelSize: 16 * dialog.uiScale
            }
        }

        Row {
            id: footer
            width: parent.width
            spacing: dialog.spacing
            readonly property int total: viewModel.page.total || 0
            readonly property int offset: viewModel.page.offset || 0

            Label {
                objectName: "bigScreenBusinessCount"
                width: footer.width - previous.width - pageLabel.width - next.width - 3 * footer.spacing
                anchors.verticalCenter: parent.verticalCenter
                text: "共 " + footer.total + " 条"
                color: "#adc9d8"
                font.pixelSize: 14 * dialog.uiScale
            }

            BigScreenButton {
                id: previous
                objectName: "bigScreenBusinessPrevious"
                uiScale: dialog.uiScale
                text: "上一页"
                enabled: footer.offset > 0
                onClicked: viewModel.setOffset(footer.offset - 100)
            }

            Label {
                id: pageLabel
                objectName: "bigScreenBusinessPage"
                anchors.verticalCenter: parent.verticalCenter
                text: (Math.floor(footer.offset / 100) + 1) + " / " + Math.max(1, Math.ceil(footer.total / 100)) + " 页"
                color: "#adc9d8"
                font.pixelSize: 14 * dialog.uiScale
            }

            BigScreenButton {
                id: next
                objectName: "bigScreenBusinessNext"
                uiScale: dialog.uiScale
                text: "下一页"
                enabled: (viewModel.page.nextOffset === undefined ? -1 : viewModel.page.nextOffset) >= 0
                onClicked: viewModel.setOffset(viewModel.page.nextOffset)
            }
        }
    }
}
