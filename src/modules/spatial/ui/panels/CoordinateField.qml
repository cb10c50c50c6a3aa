import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// One input of the coordinate tools: a caption over a text field named
// `name`. The text goes to the document as typed; the field checks nothing.
ColumnLayout {
    id: field

    property string name
    property string caption
    property alias text: input.text

    Layout.fillWidth: true
    spacing: 5

    Text {
        text: field.caption
        font.pixelSize: 11
        color: "#687181"
    }
    AppTextField {
        id: input
        objectName: field.name
        Layout.fillWidth: true
        implicitHeight: 31
        font.pixelSize: 12
        maximumLength: 40
        selectByMouse: true
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        Accessible.name: field.caption
    }
}
