import QtQuick
import QtQuick.Controls
import "../../../../shared"
import "../table"

// One editable cell of the create-layer field grid: a text input, or a
// choice when `choices` is given. Every edit goes to the editor's setField at
// once; the cell keeps only the text it had when it gained the focus, which
// Escape puts back (in the editor too) without reaching the dialog.
Item {
    id: cell

    required property var editor
    required property int row
    required property string fieldKey
    property string value: ""
    property string placeholder: "—"
    property var choices: []
    property var choiceValues: []
    property int maximumLength: 80

    readonly property string errorText: {
        const errors = cell.editor ? cell.editor.fieldErrors : null
        const message = errors ? errors[cell.row + "." + cell.fieldKey] : undefined
        return message ? String(message) : ""
    }
    readonly property bool invalid: errorText.length > 0
    readonly property bool choosing: !!choices && choices.length > 0
    readonly property int choiceIndex: Math.max(0, (choiceValues || []).map(String).indexOf(value))
    property string valueBeforeEditing: ""

    function focusEditor() {
        if (choosing)
            choice.forceActiveFocus()
        else
            input.forceActiveFocus()
    }

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: "#e9eaee"
    }

    AppTextField {
        id: input
        objectName: "createField-" + cell.row + "-" + cell.fieldKey
        visible: !cell.choosing
        anchors.fill: parent
        anchors.rightMargin: 1
        text: cell.value
        placeholderText: cell.placeholder
        placeholderTextColor: "#aeb1ba"
        maximumLength: cell.maximumLength
        selectByMouse: true
        font.pixelSize: 12
        color: enabled ? "#454953" : "#bdc0c8"
        leftPadding: 10
        rightPadding: 8
        topPadding: 0
        bottomPadding: 0
        Accessible.name: "第" + (cell.row + 1) + "行" + cell.fieldKey
        background: Rectangle {
            color: cell.invalid ? "#fff4f6" : !input.enabled ? "#fafafd" : input.activeFocus ? "white" : "transparent"
            border.width: input.activeFocus || cell.invalid ? 1 : 0
            border.color: cell.invalid ? "#d96b73" : "#8287ff"
        }
        ToolTip.visible: hovered && cell.invalid
        ToolTip.text: cell.errorText
        onTextEdited: cell.editor.setField(cell.row, cell.fieldKey, text)
        onActiveFocusChanged: {
            if (!activeFocus)
                return
            cell.valueBeforeEditing = text
            cell.editor.selectRow(cell.row)
        }
        onAccepted: focus = false
        Keys.onEscapePressed: event => {
            cell.editor.setField(cell.row, cell.fieldKey, cell.valueBeforeEditing)
            text = Qt.binding(() => cell.value)
            focus = false
            event.accepted = true
        }
    }

    AttributeComboBox {
        id: choice
        objectName: "createChoice-" + cell.row + "-" + cell.fieldKey
        visible: cell.choosing
        anchors.fill: parent
        anchors.rightMargin: 1
        implicitHeight: 31
        model: cell.choices
        currentIndex: cell.choiceIndex
        Accessible.name: "第" + (cell.row + 1) + "行" + cell.fieldKey
        background: Rectangle {
            color: choice.activeFocus ? "white" : "transparent"
            border.width: choice.activeFocus || cell.invalid ? 1 : 0
            border.color: cell.invalid ? "#d96b73" : "#8287ff"
        }
        palette.highlight: "#f3f3ff"
        palette.highlightedText: "#454953"
        onActivated: index => cell.editor.setField(cell.row, cell.fieldKey, String(cell.choiceValues[index]))
        onActiveFocusChanged: {
            if (activeFocus)
                cell.editor.selectRow(cell.row)
        }
    }
}
