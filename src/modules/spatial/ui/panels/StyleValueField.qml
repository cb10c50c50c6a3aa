import QtQuick
import "../../../../shared"

// A text field of the style panes. It shows the stored value only while it
// has no keyboard focus and the draft is valid; otherwise it keeps what the
// user typed, so that an invalid entry stays visible until it is corrected.
AppTextField {
    id: field

    property string storedText: ""
    property bool draftValid: true
    readonly property bool showsStored: !activeFocus && draftValid

    signal userEdited(string value)

    implicitHeight: 31
    font.pixelSize: 12
    selectByMouse: true

    function refresh() {
        if (showsStored && text !== storedText)
            text = storedText
    }

    onShowsStoredChanged: refresh()
    onStoredTextChanged: refresh()
    Component.onCompleted: text = storedText
    onTextEdited: userEdited(text)
}
