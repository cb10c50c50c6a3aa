import QtQuick
import QtQuick.Controls

// A button that shows one colour, with a checkerboard behind translucent
// colours.
Button {
    id: swatch

    property color value: "#1677ff"

    implicitWidth: 26
    implicitHeight: 26
    padding: 0
    hoverEnabled: true

    contentItem: Item {}

    background: Item {
        Item {
            id: checks
            objectName: "swatchCheckerboard"
            anchors.fill: parent
            anchors.margins: 1
            visible: swatch.value.a < 1
            clip: true
            readonly property int columns: Math.max(1, Math.ceil(width / 6))
            readonly property int rows: Math.ceil(height / 6)

            Grid {
                columns: checks.columns
                Repeater {
                    model: checks.columns * checks.rows
                    delegate: Rectangle {
                        required property int index
                        width: 6
                        height: 6
                        color: (index % checks.columns + Math.floor(index / checks.columns)) % 2 === 1 ? "#dfe5ef" : "white"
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
