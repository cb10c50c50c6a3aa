import QtQuick
import QtQuick.Controls

// A button that shows one colour, with a checkerboard behind translucent
// colours. Forms show a setting's colour with it and open the ColorPicker
// when it is clicked.
Button {
    id: swatch

    property color value: "white"

    implicitWidth: 72
    implicitHeight: 34
    padding: 0
    hoverEnabled: true
    // Named through the colour's own toString(), which the script compiler
    // leaves to the interpreter: its compiled "text + colour" held the colour
    // as a script object that a collection during the conversion could free,
    // and the layer dialog's tests crashed so under load.
    Accessible.name: "选择颜色 " + value.toString()

    contentItem: Item {}

    background: Item {
        // Painted rather than built from squares so that it can be cut to the
        // rounded outline of the colour on top; otherwise its corners would
        // show outside the swatch's border.
        Canvas {
            id: checks
            objectName: "swatchCheckerboard"
            anchors.fill: parent
            anchors.margins: 1
            visible: swatch.value.a < 1

            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onVisibleChanged: if (visible) requestPaint()

            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const columns = Math.max(1, Math.ceil(width / 6))
                const rows = Math.ceil(height / 6)
                ctx.beginPath()
                ctx.roundedRect(0, 0, width, height, 5, 5)
                ctx.clip()
                for (let row = 0; row < rows; ++row) {
                    for (let column = 0; column < columns; ++column) {
                        ctx.fillStyle = (column + row) % 2 === 1 ? "#dfe5ef" : "#ffffff"
                        ctx.fillRect(column * 6, row * 6, 6, 6)
                    }
                }
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: 6
            antialiasing: true
            color: swatch.value
            border.color: swatch.activeFocus || swatch.hovered ? "#1677ff" : "#cbd3df"
        }
    }
}
