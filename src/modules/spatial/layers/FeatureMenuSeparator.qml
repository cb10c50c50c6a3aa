import QtQuick
import "table"

// A feature menu separator that a mode may hide (no height when hidden).
AttributeMenuSeparator {
    property bool shown: true

    visible: shown
    height: shown ? implicitHeight : 0
}
