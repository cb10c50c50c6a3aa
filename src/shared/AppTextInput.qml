import QtQuick
import "TextSelection.js" as TextSelection

// A TextInput with the program's selection colours.
TextInput {
    selectionColor: TextSelection.background
    selectedTextColor: TextSelection.foreground
}
