import QtQuick
import QtQuick.Controls
import "../../../../shared"
import "AttributePaging.js" as Paging

// The foot of the attribute table: the result summary, the page size and the
// page navigation. It holds no state but the text of the page input, which
// follows the current page except while the user types in it.
Item {
    id: footer

    property int total: 0
    property int selected: 0
    property int filtered: 0
    property real queryMs: 0
    property int pageIndex: 0
    property int pageSize: 100
    property string description: ""

    readonly property int pageCount: Paging.pageCount(filtered, pageSize)
    readonly property bool tight: width < 360
    readonly property int pageSlots: Paging.pageSlots(width)
    readonly property var pageSizes: [50, 100, 200, 500, 1000]
    readonly property string summary: "图层共 " + total + " 条，当前 " + filtered + " 条；已选 " + selected
        + " 条，查询 " + queryMs.toFixed(1) + " ms；" + description
    readonly property var visiblePages: Paging.visiblePages(pageIndex, pageCount, pageSlots)

    signal pageRequested(int page)
    signal pageSizeRequested(int size)

    function requestPage(page) {
        if (page >= 0 && page < pageCount && page !== pageIndex)
            pageRequested(page)
    }

    function submitPageInput() {
        const page = Paging.typedPage(pageInput.text, pageCount)
        if (page >= 0)
            requestPage(page)
        restorePageInput()
    }

    function restorePageInput() {
        pageInput.text = Qt.binding(() => String(footer.pageIndex + 1))
    }

    implicitHeight: 28
    height: 28

    Label {
        id: summaryLabel
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.right: pagination.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: footer.width >= 700
        text: "已选 " + footer.selected + " 条   查询 " + footer.queryMs.toFixed(1) + " ms   " + footer.description
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: "#607488"
        elide: Text.ElideRight
        HoverHandler { id: summaryHover }
        ToolTip.visible: summaryHover.hovered
        ToolTip.text: footer.summary
    }

    component PageButton: AbstractButton {
        id: pageButton
        property bool current: false
        property int glyphSize: 13
        implicitWidth: Math.max(footer.tight ? 24 : 28, label.implicitWidth + 8)
        implicitHeight: 28
        hoverEnabled: true
        contentItem: Text {
            id: label
            text: pageButton.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: pageButton.glyphSize
            font.weight: pageButton.current ? Font.DemiBold : Font.Medium
            color: !pageButton.enabled ? "#c4ccd8"
                : pageButton.current || pageButton.hovered ? "#3976df" : "#34445b"
        }
        background: Rectangle {
            radius: 3
            color: pageButton.pressed ? "#eaf2ff" : pageButton.hovered && pageButton.enabled ? "#f4f6fa" : "transparent"
            border.width: pageButton.visualFocus ? 1 : 0
            border.color: "#9ab9ec"
        }
    }

    Row {
        id: pagination
        objectName: "attributePagination"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: footer.tight ? 4 : 8

        Label {
            objectName: "attributePageTotal"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, footer.tight ? 60 : 120)
            text: footer.tight ? footer.filtered + "条" : "共 " + footer.filtered + " 条"
            font.pixelSize: 12
            color: "#607488"
            elide: Text.ElideRight
            HoverHandler { id: totalHover }
            ToolTip.visible: totalHover.hovered
            ToolTip.text: footer.summary
        }

        AttributeComboBox {
            objectName: "attributePageSize"
            anchors.verticalCenter: parent.verticalCenter
            width: footer.tight ? 96 : 108
            model: footer.pageSizes.map(size => size + "条/页")
            currentIndex: Math.max(0, footer.pageSizes.indexOf(footer.pageSize))
            Accessible.name: "每页条数"
            onActivated: index => footer.pageSizeRequested(footer.pageSizes[index])
        }

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: footer.tight ? 2 : 4

            PageButton {
                objectName: "attributePreviousPage"
                text: "‹"
                glyphSize: 21
                enabled: footer.pageIndex > 0
                Accessible.name: "上一页"
                onClicked: footer.requestPage(footer.pageIndex - 1)
            }

            // A count, not the list: a new page keeps the buttons and only
            // renumbers them, where a new list would build them all again.
            Repeater {
                model: footer.visiblePages.length
                PageButton {
                    required property int index
                    readonly property int modelData: footer.visiblePages[index] || 0
                    objectName: modelData > 0 ? "attributePageButton-" + modelData : "attributePageEllipsis-" + index
                    text: modelData > 0 ? String(modelData) : "…"
                    current: modelData - 1 === footer.pageIndex
                    enabled: modelData > 0
                    Accessible.name: modelData > 0 ? "第 " + modelData + " 页" : "更多页码"
                    onClicked: footer.requestPage(modelData - 1)
                }
            }

            PageButton {
                objectName: "attributeNextPage"
                text: "›"
                glyphSize: 21
                enabled: footer.pageIndex + 1 < footer.pageCount
                Accessible.name: "下一页"
                onClicked: footer.requestPage(footer.pageIndex + 1)
            }
        }

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            Label {
                anchors.verticalCenter: parent.verticalCenter
                visible: !footer.tight
                text: "前往"
                font.pixelSize: 12
                color: "#607488"
            }

            TextField {
                id: pageInput
                objectName: "attributePageInput"
                anchors.verticalCenter: parent.verticalCenter
                implicitHeight: 28
                width: Math.max(44, String(footer.pageCount).length * 8 + 12)
                padding: 2
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                enabled: footer.filtered > 0
                text: String(footer.pageIndex + 1)
                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                Accessible.name: "跳转页码"
                background: Rectangle {
                    radius: 3
                    color: pageInput.enabled ? "white" : "#f7f9fc"
                    border.color: pageInput.activeFocus ? "#3976df" : "#dfe5ed"
                }
                onEditingFinished: footer.submitPageInput()
                Keys.onEscapePressed: footer.restorePageInput()
                onActiveFocusChanged: {
                    if (!activeFocus && Paging.typedPage(text, footer.pageCount) < 0)
                        footer.restorePageInput()
                }
            }

            Label {
                objectName: "attributePageSuffix"
                anchors.verticalCenter: parent.verticalCenter
                visible: !footer.tight
                text: "页"
                font.pixelSize: 12
                color: "#607488"
            }
        }
    }
}
