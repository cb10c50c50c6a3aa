import QtQuick

// The inner part of a rounded rectangle, in its colour: the parent less
// `inset` at the sides and less `corner` (its radius) at top and bottom.
// Square and unsmoothed it is drawn opaque, so the parent's blended fill
// under it is not drawn.
Rectangle {
    property real inset: 1
    property real corner: 0

    x: inset
    y: corner
    width: Math.max(0, parent.width - 2 * inset)
    height: Math.max(0, parent.height - 2 * corner)
    visible: width > 0 && height > 0
    antialiasing: false
}
