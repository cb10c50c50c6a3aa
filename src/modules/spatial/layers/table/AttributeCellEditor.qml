import QtQuick
import QtQuick.Controls
import "../../../../shared"

// The in-place editor of one attribute cell, made by the cell on its first
// edit: Enter commits, Escape drops the edit, Ctrl+Delete makes the value
// null, and leaving the field commits or drops as the cell says.
AppTextField {
    id: editor

    required property Item cell

    objectName: "attributeCellEditor-" + cell.shownFeatureId() + "-" + (cell.field.key || "")
    readonly property bool acceptsNullValue: true
    anchors.fill: parent
    // The grid draws each column's line over its rows.
    anchors.rightMargin: 1
    visible: cell.editing
    leftPadding: 9
    rightPadding: 6
    topPadding: 0
    bottomPadding: 0
    font.pixelSize: 12
    color: "#233f66"
    selectByMouse: true
    background: Rectangle {
        color: "white"
        radius: 2
        border.width: 2
        border.color: "#3976df"
    }
    onTextEdited: cell.nullValue = false
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Delete && (event.modifiers & Qt.ControlModifier)) {
            editor.clear()
            cell.nullValue = true
            event.accepted = true
        } else if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
            cell.nullValue = false
            event.accepted = false
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            cell.finish()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            cell.editing = false
            event.accepted = true
        }
    }
    onActiveFocusChanged: {
        if (activeFocus || !cell.editing)
            return
        if (cell.commitsOnFocusLoss())
            cell.finish()
        else
            cell.editing = false
    }
}
