import QtQuick
import "table"

// A feature menu entry that a mode may hide: a hidden entry keeps its place
// with no height, so the menu's order stays the same in both modes.
AttributeMenuItem {
    property bool shown: true

    visible: shown
    height: shown ? implicitHeight : 0
}
