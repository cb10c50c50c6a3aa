import QtQuick
import QtQuick.Controls

// The vertical scroll bar of a WheelListView that reuses its rows. It is not
// attached to the view, which would take a drag in one move: it follows the
// view through its visible area, and its drags move the view a row at a time.
WheelScrollBar {
    id: bar

    required property WheelListView view
    // The height of one row of the view.
    property real step: 0

    orientation: Qt.Vertical
    size: view.visibleArea.heightRatio
    position: view.visibleArea.yPosition
    onPositionChanged: if (pressed) view.scrollStepwise(view.originY + position * view.contentHeight, step)
}
