import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Ui 1.0

// The colour picker's custom panel: saturation and brightness square, hue
// slider, eyedropper and red, green and blue entry. It shows the picker's
// colour and reports edits as signals; the picker owns the colour and the
// placing of this panel.
Popup {
    id: panel

    required property real hue
    required property real saturation
    required property real brightness
    required property color selectedColor
    required property ScreenColorPicker screenPicker
    // The layer the picker lives in: it bounds the panel's height.
    required property Item overlay

    signal squarePicked(real saturation, real brightness)
    signal hueMoved(real hue)
    signal channelEdited(int channel, string text)

    // Shows whole channel values 0 to 255 in the red, green and blue fields.
    function showChannels(red, green, blue) {
        channelRepeater.itemAt(0).field.text = red
        channelRepeater.itemAt(1).field.text = green
        channelRepeater.itemAt(2).field.text = blue
    }

    objectName: "custom-color-picker"
    width: 264
    height: Math.min(column.implicitHeight + topPadding + bottomPadding, (overlay ? overlay.height : 0) - 24)
    padding: 12
    margins: 12
    focus: true
    modal: false
    // A press on the toggle (the parent) is left to the toggle's own handler.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    onAboutToHide: screenPicker.cancel()

    background: Rectangle {
        color: "white"
        radius: 10
        border.color: "#cbd3df"
    }

    contentItem: WheelScrollView {
        id: body
        contentWidth: availableWidth

        ColumnLayout {
            id: column
            width: body.availableWidth
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: "自定义颜色"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: "#17233b"
                }
                ColorPaletteButton {
                    objectName: "custom-color-close"
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    iconName: "close"
                    hint: "关闭自定义颜色"
                    onClicked: panel.close()
                }
            }

            Item {
                id: square
                objectName: "color-sv"
                Layout.fillWidth: true
                Layout.preferredHeight: 142

                Rectangle {
                    anchors.fill: parent
                    color: Qt.hsva(panel.hue, 1, 1, 1)
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#ffffffff" }
                        GradientStop { position: 1; color: "#00ffffff" }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0; color: "#00000000" }
                        GradientStop { position: 1; color: "#ff000000" }
                    }
                }

                Rectangle {
                    objectName: "color-sv-marker"
                    width: 12
                    height: 12
                    radius: 6
                    color: "transparent"
                    border.width: 2
                    border.color: "white"
                    x: Math.max(0, Math.min(square.width - width, panel.saturation * square.width - width / 2))
                    y: Math.max(0, Math.min(square.height - height, (1 - panel.brightness) * square.height - height / 2))

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 2
                        radius: 4
                        color: "transparent"
                        border.color: "#667085"
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    // The surrounding scroll view must not take the drag over.
                    preventStealing: true

                    function pick(mouse) {
                        const s = Math.max(0, Math.min(1, mouse.x / width))
                        const v = 1 - Math.max(0, Math.min(1, mouse.y / height))
                        panel.squarePicked(s, v)
                    }

                    onPressed: mouse => pick(mouse)
                    onPositionChanged: mouse => pick(mouse)
                }
            }

            RowLayout {
                Layout.fillWidth: true

                ColorPaletteButton {
                    objectName: "color-eyedropper"
                    iconName: "eyedropper"
                    hint: "屏幕取色"
                    enabled: !panel.screenPicker.active
                    onClicked: panel.screenPicker.start(panel.contentItem)
                }

                Rectangle {
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    radius: 14
                    color: panel.selectedColor
                    border.color: "#dfe5ef"
                }

                Slider {
                    id: hueSlider
                    objectName: "color-hue"
                    Layout.fillWidth: true
                    implicitHeight: 24
                    from: 0
                    to: 1
                    value: panel.hue
                    Accessible.name: "色相"
                    onMoved: panel.hueMoved(value)

                    background: Rectangle {
                        x: hueSlider.leftPadding
                        y: hueSlider.topPadding + (hueSlider.availableHeight - height) / 2
                        width: hueSlider.availableWidth
                        height: 12
                        radius: 6
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: "#ff0000" }
                            GradientStop { position: 1 / 6; color: "#ffff00" }
                            GradientStop { position: 2 / 6; color: "#00ff00" }
                            GradientStop { position: 3 / 6; color: "#00ffff" }
                            GradientStop { position: 4 / 6; color: "#0000ff" }
                            GradientStop { position: 5 / 6; color: "#ff00ff" }
                            GradientStop { position: 1; color: "#ff0000" }
                        }
                    }

                    handle: Rectangle {
                        x: hueSlider.leftPadding + hueSlider.visualPosition * (hueSlider.availableWidth - width)
                        y: hueSlider.topPadding + (hueSlider.availableHeight - height) / 2
                        width: 18
                        height: 18
                        radius: 9
                        color: Qt.hsva(panel.hue, 1, 1, 1)
                        border.width: 3
                        border.color: hueSlider.activeFocus ? "#1677ff" : "white"
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                Repeater {
                    id: channelRepeater
                    model: ["R", "G", "B"]

                    delegate: ColumnLayout {
                        id: channelColumn
                        required property int index
                        required property string modelData
                        readonly property alias field: channelField
                        Layout.fillWidth: true
                        spacing: 4

                        ColorEntryField {
                            id: channelField
                            objectName: "color-" + channelColumn.modelData
                            Layout.fillWidth: true
                            implicitWidth: 60
                            implicitHeight: 32
                            horizontalAlignment: TextInput.AlignHCenter
                            maximumLength: 3
                            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,3}/ }
                            Accessible.name: channelColumn.modelData
                            onEditingFinished: panel.channelEdited(channelColumn.index, channelField.text)
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: channelColumn.modelData
                            font.pixelSize: 11
                            color: "#667085"
                        }
                    }
                }
            }

            Label {
                objectName: "color-eyedropper-error"
                Layout.fillWidth: true
                visible: panel.screenPicker.error.length > 0
                text: panel.screenPicker.error
                color: "#b42318"
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
    }
}
