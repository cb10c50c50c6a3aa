import QtQuick
import QtQuick.Controls
import "TextSelection.js" as TextSelection

// A TextField with the program's selection colours.
TextField {
    selectionColor: TextSelection.background
    selectedTextColor: TextSelection.foreground
}
