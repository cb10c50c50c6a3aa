import QtQuick
import QtQuick.Controls

// The scroll bar of the wheel-scrolling views: draggable although the views
// do not flick, with a thumb that stays shown.
ScrollBar {
    id: bar

    interactive: true
    visible: policy === ScrollBar.AlwaysOn || (policy === ScrollBar.AsNeeded && size < 1)

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        opacity: 0.75
        color: bar.pressed ? bar.palette.dark : bar.palette.mid
    }
}
