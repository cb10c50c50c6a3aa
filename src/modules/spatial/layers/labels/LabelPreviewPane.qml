import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../table"

// The live preview of the label dialog: a drawn backdrop, the label image
// the editor renders at its anchor, the preview scale and the sample choice.
Rectangle {
    id: pane

    required property var dialog
    readonly property var preview: dialog.previewData
    // The dialog holds two panes (beside the form and under it); only the
    // one shown carries the names.
    readonly property bool named: visible

    color: "#fafbfd"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 18
        spacing: 12

        Label {
            text: "标注预览   ·   实时更新"
            font.pixelSize: 14
            font.bold: true
            color: "#363e4e"
        }

        Rectangle {
            id: map
            objectName: pane.named ? "labelPreviewMap" : ""
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 230
            clip: true
            radius: 6
            color: "#f1f4f2"
            border.color: "#e0e5e8"

            readonly property real offsetX: pane.preview.x ? Number(pane.preview.x) : 0
            readonly property real offsetY: pane.preview.y ? Number(pane.preview.y) : 0
            readonly property real anchorX: Math.max(16, Math.min(width / 2, width - 12 - image.width - offsetX))
            readonly property real anchorY: Math.max(40 - offsetY, Math.min(height / 2, height - 44 - image.height - offsetY))

            Rectangle {
                x: map.width * 0.15
                y: -20
                width: 28
                height: map.height + 80
                rotation: 28
                color: "#dce9ee"
            }
            Rectangle {
                x: -30
                y: map.height * 0.67
                width: map.width + 60
                height: 8
                rotation: -18
                color: "#fffdf4"
                border.color: "#e8e2d6"
            }
            Text {
                x: 12
                y: 10
                text: "1 : " + (pane.preview.scale !== undefined ? pane.preview.scale : "")
                font.pixelSize: 12
                color: "#687585"
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: 10
                text: "N ↑"
                color: "#77847e"
            }
            Rectangle {
                x: map.anchorX - 4
                y: map.anchorY - 4
                width: 8
                height: 8
                radius: 4
                color: "#787fb1"
                border.color: "white"
            }
            Image {
                id: image
                objectName: pane.named ? "labelPreviewImage" : ""
                x: map.anchorX + map.offsetX
                y: map.anchorY + map.offsetY
                cache: false
                source: pane.preview.image ? pane.preview.image : ""
            }
            Label {
                anchors.centerIn: parent
                width: parent.width - 24
                visible: !!pane.preview.message
                text: pane.preview.message ? pane.preview.message : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: "#647080"
                padding: 8
                background: Rectangle {
                    color: "#eaf1f4f2"
                    radius: 4
                }
            }
            Row {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                spacing: 4
                Button {
                    width: 30
                    text: "+"
                    onClicked: pane.dialog.editor.setScale(Number(pane.preview.scale) / 2)
                }
                Button {
                    width: 30
                    text: "−"
                    onClicked: pane.dialog.editor.setScale(Number(pane.preview.scale) * 2)
                }
            }
        }

        AttributeComboBox {
            objectName: pane.named ? "labelSampleChoice" : ""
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
            text: pane.dialog.featureMode ? "预览当前要素。实际地图还受图层显隐、比例尺与标注避让影响。"
                : "使用当前图层最多三个真实要素预览。实际地图还受图层显隐、比例尺与标注避让影响。"
        }
    }
}
