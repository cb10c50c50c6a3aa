import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A heading of the label form.
Label {
    Layout.topMargin: 12
    Layout.bottomMargin: 4
    font.pixelSize: 14
    font.bold: true
    color: "#363e4e"
}
