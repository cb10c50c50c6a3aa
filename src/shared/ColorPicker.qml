import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Ui 1.0

// The colour popup that forms open from a ColorSwatch: a fixed palette, hex
// and opacity entry, the caller's style colours and a custom panel with a
// saturation and brightness square, a hue slider, channel entry and a screen
// eyedropper. The colour lives as hue, saturation, brightness and alpha so
// that the hue survives greys; every change after `show` is reported at once
// through colorEdited, so the form previews it live.
Popup {
    id: picker

    property real hue: 0
    property real saturation: 0
    property real brightness: 1
    property real alpha: 1
    // Changes of the colour are not reported while this is set.
    property bool initializing: true
    // Where the popup's top right corner goes, in the overlay's coordinates.
    property point anchorPoint: Qt.point(0, 0)
    property var styleColors: ["#4986e7", "#008000", "#ff7537", "#ffad46", "#7bd148", "#ffcc24"]
    readonly property color selectedColor: Qt.hsva(hue, saturation, brightness, alpha)
    readonly property string hex: byteHex(selectedColor.r) + byteHex(selectedColor.g) + byteHex(selectedColor.b)

    signal colorEdited(color value)

    // Opens the picker under `anchor` with `value`; a non-empty `colors`
    // replaces the style colours. Showing reports nothing.
    function show(anchor, value, colors) {
        initializing = true
        customPanel.close()
        if (colors && colors.length > 0)
            styleColors = colors
        choose(value)
        initializing = false
        const below = anchor.mapToItem(parent, anchor.width, anchor.height + 8)
        anchorPoint = Qt.point(below.x, below.y)
        positionPopup()
        open()
    }

    // Sets the colour from a colour value or text; a grey keeps the hue. The
    // change is reported once, and only when its text form differs.
    function choose(value, keepAlpha) {
        const color = internal.toColor(value)
        if (color === null)
            return
        const wasInitializing = initializing
        const before = selectedColor.toString()
        initializing = true
        if (color.hsvHue >= 0)
            hue = color.hsvHue
        saturation = color.hsvSaturation
        brightness = color.hsvValue
        if (!keepAlpha)
            alpha = color.a
        syncInputs()
        initializing = wasInitializing
        if (!initializing && selectedColor.toString() !== before)
            colorEdited(selectedColor)
    }

    function syncInputs() {
        hexField.text = hex
        opacityField.text = String(Math.round(alpha * 100))
        customPanel.showChannels(String(Math.round(selectedColor.r * 255)), String(Math.round(selectedColor.g * 255)),
                                 String(Math.round(selectedColor.b * 255)))
    }

    // Lines the picker's right edge up with the anchor's, below it, kept 12
    // pixels inside the window.
    function positionPopup() {
        const layer = parent
        if (!layer)
            return
        x = Math.max(12, Math.min(anchorPoint.x - width, layer.width - width - 12))
        y = Math.max(12, Math.min(anchorPoint.y, layer.height - height - 12))
        if (customPanel.visible)
            internal.placeCustomPanel()
    }

    function byteHex(value) {
        const text = Math.round(value * 255).toString(16).toUpperCase()
        return text.length < 2 ? "0" + text : text
    }

    objectName: "color-picker"
    parent: Overlay.overlay
    width: 292
    height: Math.min(content.implicitHeight + topPadding + bottomPadding, (parent ? parent.height : 0) - 24)
    padding: 14
    margins: 12
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    // Input to the window behind is blocked, but it is not dimmed.
    Overlay.modal: Item {}

    background: Rectangle {
        color: "white"
        radius: 10
        border.color: "#dfe5ef"
    }

    onSelectedColorChanged: {
        if (!internal.batching)
            internal.report()
    }
    onHeightChanged: {
        if (visible)
            positionPopup()
    }
    onAboutToShow: syncInputs()
    onAboutToHide: {
        customPanel.close()
        eyedropper.cancel()
    }

    ModalWindowSupport {
        popup: picker
        dragSurface: titleRow
    }

    Connections {
        target: picker.parent
        function onWidthChanged() {
            if (picker.visible)
                picker.positionPopup()
        }
        function onHeightChanged() {
            if (picker.visible)
                picker.positionPopup()
        }
    }

    ScreenColorPicker {
        id: eyedropper
        objectName: "screen-color-picker"
        onPicked: color => picker.choose(color, true)
    }

    QtObject {
        id: internal

        // Set while one edit changes several components, so that it is
        // reported once.
        property bool batching: false

        readonly property var cells: [
            "#ffffff", "#eeeeee", "#cccccc", "#aaaaaa", "#888888", "#666666", "#444444", "#333333", "#222222", "#000000",
            "#ffe333", "#ff9999", "#99ddaa", "#00ddcc", "#99ddff", "#55cbee", "#8899cc", "#bb66cc", "#ff99cc", "#ffbbee",
            "#ffcc00", "#ff6666", "#66cc66", "#00aaaa", "#22bbdd", "#0099ee", "#4477bb", "#9933bb", "#ee66bb", "#ee99cc",
            "#ffaa00", "#ff3333", "#00aa33", "#008888", "#0099bb", "#0077cc", "#334499", "#770099", "#cc3399", "#cc66aa",
            "#ff8800", "#ee2222", "#008800", "#006666", "#007799", "#0055aa", "#222277", "#660088", "#aa2288", "#aa4488",
            "#ff6600", "#cc2222", "#006600", "#004444", "#005577", "#003388", "#111155", "#440066", "#881166", "#883366"
        ]

        // A colour value for a colour or any text the colour conversion
        // takes; null for anything else.
        function toColor(value) {
            if (value === undefined || value === null)
                return null
            const color = Qt.tint(value, "transparent")
            return color !== undefined && color !== null && color.valid !== false ? color : null
        }

        function report() {
            if (picker.initializing)
                return
            picker.syncInputs()
            picker.colorEdited(picker.selectedColor)
        }

        function wholeNumber(text) {
            return /^[0-9]{1,3}$/.test(text) ? parseInt(text, 10) : -1
        }

        function setSaturationBrightness(s, v) {
            if (s === picker.saturation && v === picker.brightness)
                return
            batching = true
            picker.saturation = s
            picker.brightness = v
            batching = false
            report()
        }

        // Editing also finishes when focus merely passes through a field; a
        // field whose text still shows the current colour leaves it exactly as
        // it is (a rounded opacity or channel would otherwise replace it).
        function applyHex(text) {
            if (/^[0-9A-Fa-f]{6}$/.test(text) && text.toUpperCase() !== picker.hex)
                picker.choose("#" + text, true)
            else
                picker.syncInputs()
        }

        function applyOpacity(text) {
            const percent = wholeNumber(text)
            if (percent >= 0 && percent <= 100 && percent !== Math.round(picker.alpha * 100))
                picker.alpha = percent / 100
            picker.syncInputs()
        }

        function applyChannel(channel, text) {
            const value = wholeNumber(text)
            if (value < 0 || value > 255) {
                picker.syncInputs()
                return
            }
            const channels = [picker.selectedColor.r, picker.selectedColor.g, picker.selectedColor.b]
            if (value === Math.round(channels[channel] * 255)) {
                picker.syncInputs()
                return
            }
            channels[channel] = value / 255
            picker.choose(Qt.rgba(channels[0], channels[1], channels[2], 1), true)
        }

        // Below the toggle; near the window's bottom beside the picker (right
        // side first, then left), and only without room there above the toggle.
        function placeCustomPanel() {
            const layer = picker.parent
            if (!layer)
                return
            const panelWidth = customPanel.width
            const panelHeight = customPanel.height
            const below = customToggle.mapToItem(layer, customToggle.width, customToggle.height + 8)
            let left = below.x - panelWidth
            let top = below.y
            if (top + panelHeight > layer.height - 12) {
                if (picker.x + picker.width + 8 + panelWidth <= layer.width - 12)
                    left = picker.x + picker.width + 8
                else if (picker.x - panelWidth - 8 >= 12)
                    left = picker.x - panelWidth - 8
                else
                    top = customToggle.mapToItem(layer, 0, 0).y - 8 - panelHeight
            }
            left = Math.max(12, Math.min(left, layer.width - panelWidth - 12))
            top = Math.max(12, Math.min(top, layer.height - panelHeight - 12))
            const local = layer.mapToItem(customToggle, left, top)
            customPanel.x = local.x
            customPanel.y = local.y
        }
    }

    contentItem: WheelScrollView {
        id: body
        contentWidth: availableWidth

        ColumnLayout {
            id: content
            width: body.availableWidth
            spacing: 12

            // Also the surface that moves the window.
            Item {
                id: titleRow
                Layout.fillWidth: true
                implicitHeight: titleLayout.implicitHeight

                RowLayout {
                    id: titleLayout
                    anchors.fill: parent

                    Label {
                        Layout.fillWidth: true
                        text: "选择颜色"
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: "#17233b"
                    }
                    ColorPaletteButton {
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        iconName: "close"
                        hint: "关闭色板"
                        onClicked: picker.close()
                    }
                }
            }

            GridLayout {
                Layout.fillWidth: true
                columns: 10
                columnSpacing: 3
                rowSpacing: 3

                Repeater {
                    model: internal.cells

                    delegate: AbstractButton {
                        id: cell
                        required property int index
                        required property string modelData
                        readonly property bool current: cell.modelData.slice(1).toUpperCase() === picker.hex

                        objectName: "color-cell-" + cell.index
                        Layout.fillWidth: true
                        implicitWidth: 23
                        implicitHeight: 23
                        hoverEnabled: true
                        Accessible.name: "颜色 " + cell.modelData

                        background: Rectangle {
                            color: cell.modelData
                            border.width: cell.activeFocus || cell.hovered || cell.current ? 2 : 1
                            border.color: cell.activeFocus || cell.hovered || cell.current ? "#1677ff" : "#e5e7eb"
                        }

                        onClicked: picker.choose(cell.modelData, true)
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 6

                Label {
                    text: "#"
                    color: "#8993a5"
                }
                ColorEntryField {
                    id: hexField
                    objectName: "color-hex"
                    Layout.fillWidth: true
                    implicitWidth: 90
                    implicitHeight: 32
                    maximumLength: 6
                    font.pixelSize: 12
                    validator: RegularExpressionValidator { regularExpression: /[0-9A-Fa-f]{0,6}/ }
                    Accessible.name: "十六进制颜色"
                    onEditingFinished: internal.applyHex(text)
                }
                ColorEntryField {
                    id: opacityField
                    objectName: "color-opacity"
                    Layout.preferredWidth: 48
                    implicitHeight: 32
                    leftPadding: 6
                    rightPadding: 6
                    horizontalAlignment: TextInput.AlignHCenter
                    maximumLength: 3
                    font.pixelSize: 12
                    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,3}/ }
                    Accessible.name: "不透明度百分比"
                    onEditingFinished: internal.applyOpacity(text)
                }
                Label {
                    text: "%"
                    font.pixelSize: 12
                    color: "#667085"
                }
                ColorSwatch {
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    enabled: false
                    value: picker.selectedColor
                }
                AbstractButton {
                    id: customToggle
                    objectName: "color-expand"
                    implicitWidth: 28
                    implicitHeight: 28
                    checkable: true
                    checked: customPanel.visible
                    hoverEnabled: true
                    Accessible.name: "自定义颜色"
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: "自定义颜色"

                    background: Item {
                        Rectangle {
                            anchors.centerIn: parent
                            width: 21
                            height: 21
                            radius: 11
                            border.color: customToggle.activeFocus ? "#1677ff" : "#cbd3df"
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: "#ff6b6b" }
                                GradientStop { position: 0.25; color: "#ffd43b" }
                                GradientStop { position: 0.5; color: "#69db7c" }
                                GradientStop { position: 0.75; color: "#4dabf7" }
                                GradientStop { position: 1; color: "#da77f2" }
                            }
                        }
                    }

                    onClicked: {
                        if (customPanel.visible) {
                            customPanel.close()
                        } else {
                            internal.placeCustomPanel()
                            customPanel.open()
                        }
                    }

                    CustomColorPanel {
                        id: customPanel
                        hue: picker.hue
                        saturation: picker.saturation
                        brightness: picker.brightness
                        selectedColor: picker.selectedColor
                        screenPicker: eyedropper
                        overlay: picker.parent
                        onSquarePicked: (s, v) => internal.setSaturationBrightness(s, v)
                        onHueMoved: value => picker.hue = value
                        onChannelEdited: (channel, text) => internal.applyChannel(channel, text)
                        onAboutToShow: picker.syncInputs()
                        onHeightChanged: {
                            if (visible)
                                internal.placeCustomPanel()
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: "#edf0f5"
            }

            Label {
                text: "当前风格"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: "#667085"
            }

            Flow {
                Layout.fillWidth: true
                spacing: 5

                Repeater {
                    model: picker.styleColors

                    delegate: ColorSwatch {
                        id: styleSwatch
                        required property int index
                        required property var modelData
                        objectName: "color-style-" + styleSwatch.index
                        width: 26
                        height: 26
                        value: styleSwatch.modelData
                        onClicked: picker.choose(styleSwatch.modelData, false)
                    }
                }
            }
        }
    }
}
