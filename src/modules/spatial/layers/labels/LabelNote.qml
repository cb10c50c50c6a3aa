import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A note of the label form.
Label {
    Layout.fillWidth: true
    font.pixelSize: 12
    color: "#697383"
    wrapMode: Text.Wrap
}
