import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../table"

// The layout preview of the expression page: one cell per region (or a name
// and a value cell per list row) whose click selects what is edited.
Rectangle {
    id: pane

    required property var page
    readonly property var dialog: page.dialog

    color: "#fafbfd"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 18
        spacing: 16

        Label {
            text: "排版预览"
            font.pixelSize: 14
            font.bold: true
            color: "#363e4e"
        }

        Rectangle {
            objectName: "labelLayoutPreview"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 180
            color: "#f7f9fc"
            border.color: "#e2e6ee"
            radius: 6
            clip: true

            ScrollView {
                id: view
                anchors.fill: parent
                anchors.margins: 13
                GridLayout {
                    width: view.availableWidth
                    columns: pane.page.layout === "three" || pane.page.list ? 2 : 1
                    columnSpacing: 4
                    rowSpacing: 4

                    Repeater {
                        model: pane.page.list ? 0 : pane.page.previewCells
                        Button {
                            required property int index
                            objectName: "labelPreviewRegion-" + index
                            Layout.fillWidth: true
                            Layout.row: pane.page.layout === "three" ? (index === 2 ? 1 : 0) : index
                            Layout.column: pane.page.layout === "three" && index > 0 ? 1 : 0
                            Layout.rowSpan: pane.page.layout === "three" && index === 0 ? 2 : 1
                            Layout.fillHeight: pane.page.layout === "three" && index === 0
                            Layout.preferredHeight: Math.max(56, cellText.implicitHeight + 26)
                            readonly property bool current: pane.dialog.region === index
                            Accessible.name: "编辑 " + pane.page.letters[index] + " 区域"
                            contentItem: Item {
                                Text {
                                    x: 5 - 8
                                    y: 2 - 13
                                    text: pane.page.letters[index]
                                    font.pixelSize: 10
                                    color: "#7b82a6"
                                }
                                Text {
                                    id: cellText
                                    anchors.fill: parent
                                    text: pane.page.previewRegions[index] ? pane.page.previewRegions[index] : "（空）"
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WrapAnywhere
                                    font.pixelSize: 14
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    color: parent.parent.current ? "#555cc0" : "#657083"
                                }
                            }
                            leftPadding: 8
                            rightPadding: 8
                            topPadding: 13
                            bottomPadding: 13
                            background: Rectangle {
                                radius: 3
                                color: parent.current ? "#eff0fc" : "#b8ffffff"
                                border.color: parent.current ? "#a4abe8" : "#c6cddc"
                            }
                            onClicked: pane.dialog.region = index
                        }
                    }

                    Repeater {
                        model: pane.page.list ? pane.page.regions.length * 2 : 0
                        Button {
                            required property int index
                            readonly property int row: Math.floor(index / 2)
                            readonly property int column: index % 2
                            readonly property bool current: pane.dialog.region === row && pane.dialog.listColumn === column
                            readonly property string name: pane.page.regions.length >= 0 ? pane.page.rowName(row) : ""
                            objectName: (column === 0 ? "labelPreviewName-" : "labelPreviewValue-") + row
                            Layout.row: row
                            Layout.column: column
                            Layout.fillWidth: true
                            Layout.preferredWidth: column === 0 ? 80 : 110
                            Layout.preferredHeight: Math.max(36, listText.implicitHeight + 26)
                            leftPadding: 10
                            rightPadding: 10
                            topPadding: 7
                            bottomPadding: 7
                            Accessible.name: "编辑第 " + (row + 1) + " 行" + (column === 0 ? "名称" : "值")
                            contentItem: Text {
                                id: listText
                                text: column === 0 ? (name.length > 0 ? name + "：" : "（名称）")
                                    : pane.page.listValues[row] ? pane.page.listValues[row] : "（值）"
                                textFormat: Text.PlainText
                                wrapMode: Text.WrapAnywhere
                                font.pixelSize: 14
                                color: "#454e60"
                            }
                            background: Rectangle {
                                radius: 3
                                color: parent.current ? "#eff0fc" : "#b8ffffff"
                                border.color: parent.current ? "#a4abe8" : "#c6cddc"
                            }
                            onClicked: pane.dialog.focusListCell(row, column)
                        }
                    }
                }
            }
        }

        Label {
            text: "示例要素"
            font.pixelSize: 12
            color: "#606a7a"
        }
        AttributeComboBox {
            Layout.fillWidth: true
            model: (pane.dialog.editor.details.samples || []).map(sample => sample.name || "")
            currentIndex: pane.dialog.editor.sampleIndex
            onActivated: index => pane.dialog.editor.setSample(index)
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#697383"
            text: "点击预览中的区域，编辑对应内容。区域边框仅用于编辑，不会出现在地图上。"
        }
    }
}
