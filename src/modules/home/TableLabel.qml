import QtQuick
import QtQuick.Controls

// A cell text of the recent table.
Label {
    color: "#75819a"
    font.pixelSize: 14
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
}
