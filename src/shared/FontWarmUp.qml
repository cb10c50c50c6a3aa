import QtQuick

// Loads the font engines of the interface's text sizes and weights while
// the program is idle. A font engine (with its Chinese fallback) is made the
// first time a size and weight is laid out, and a page opened for the first
// time paid for every new one at once. One size every 20 ms, from a second
// after start, when the first window has drawn its first frames; the texts
// stay, hidden, so that the engines stay in the font cache.
Item {
    id: warmUp

    readonly property var sizes: [12, 11, 13, 14, 10, 16, 20, 15, 18]
    property int made: 0

    visible: false

    Timer {
        interval: warmUp.made === 0 ? 1000 : 20
        running: warmUp.made < warmUp.sizes.length
        repeat: true
        onTriggered: {
            sizeTexts.createObject(warmUp, { size: warmUp.sizes[warmUp.made] })
            warmUp.made += 1
        }
    }

    Component {
        id: sizeTexts
        Item {
            property int size: 12
            Text { text: "文件名称 Abc 0123"; font.pixelSize: parent.size }
            Text { text: "文件名称 Abc 0123"; font.pixelSize: parent.size; font.weight: Font.Medium }
            Text { text: "文件名称 Abc 0123"; font.pixelSize: parent.size; font.weight: Font.DemiBold }
            Text { text: "文件名称 Abc 0123"; font.pixelSize: parent.size; font.bold: true }
        }
    }
}
