import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// A colour key with its opacity key: swatch, hex field, opacity slider and
// field. A click on the swatch opens the dialog's colour picker for this row.
ColumnLayout {
    id: row

    required property var dialog
    required property string key
    required property string opacityKey
    property string caption: ""

    readonly property var opacityValue: dialog.s[opacityKey]
    readonly property real opacity100: opacityValue === undefined || opacityValue === null ? 100 : Number(opacityValue)
    readonly property string colourText: dialog.s[key] ? String(dialog.s[key]) : ""

    spacing: 6

    RowLayout {
        spacing: 6
        Label {
            Layout.preferredWidth: 82
            text: row.caption
            font.pixelSize: 13
            color: "#606a7a"
        }
        Rectangle {
            id: swatch
            objectName: "labelColorSwatch-" + row.key
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            radius: 3
            border.color: "#c6cddc"
            readonly property color base: row.colourText.length > 0 ? row.colourText : "white"
            color: Qt.rgba(base.r, base.g, base.b, row.opacity100 / 100)
            MouseArea {
                anchors.fill: parent
                enabled: row.enabled
                onClicked: row.dialog.pickColour(swatch, row.key, row.opacityKey, swatch.color)
            }
        }
        VelTextField {
            objectName: "label-" + row.key
            Layout.fillWidth: true
            Layout.preferredHeight: 34
            maximumLength: 7
            selectByMouse: true
            text: row.colourText
            onTextEdited: row.dialog.editor.setValue(row.key, text)
        }
    }
    RowLayout {
        Layout.leftMargin: 88
        spacing: 6
        Label {
            text: "不透明度"
            color: "#697383"
        }
        Slider {
            Layout.fillWidth: true
            from: 0
            to: 100
            stepSize: 1
            value: row.opacityValue === undefined || row.opacityValue === null ? 0 : Number(row.opacityValue)
            onMoved: row.dialog.editor.setValue(row.opacityKey, Math.round(value))
        }
        VelTextField {
            objectName: "label-" + row.opacityKey
            Layout.preferredWidth: 60
            Layout.preferredHeight: 30
            selectByMouse: true
            text: row.opacityValue === undefined || row.opacityValue === null ? "" : String(row.opacityValue)
            validator: DoubleValidator {
                locale: "C"
                bottom: 0
                top: 100
            }
            Accessible.name: row.caption + "不透明度"
            onTextEdited: row.dialog.editor.setValue(row.opacityKey, text)
        }
        Label {
            text: "%"
            color: "#697383"
        }
    }
}
