import QtQuick
import "FileArt.js" as FileArt

// The drawn folder or document icon where no real preview exists; a
// document prints its suffix on the blue band.
Image {
    id: glyph

    property bool folder: false
    property string suffix: ""

    fillMode: Image.PreserveAspectFit
    asynchronous: true
    sourceSize: Qt.size(100, 100)
    source: folder ? FileArt.folder : FileArt.document

    Text {
        objectName: "files-glyph-suffix"
        visible: !glyph.folder
        anchors.horizontalCenter: parent.horizontalCenter
        y: glyph.height * 0.68
        text: glyph.suffix.length > 0 ? glyph.suffix : "FILE"
        textFormat: Text.PlainText
        color: "white"
        font.bold: true
        font.pixelSize: Math.max(9, Math.min(18, glyph.width / 6))
    }
}
