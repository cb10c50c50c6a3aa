import QtQuick
import QtQuick.Controls
import "TextSelection.js" as TextSelection

// A TextArea with the program's selection colours.
TextArea {
    selectionColor: TextSelection.background
    selectedTextColor: TextSelection.foreground
}
