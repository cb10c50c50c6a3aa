pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tessary.Spatial 1.0
import "../../../../shared"

// One cell of a field-definition table: shows, and where allowed edits, one
// key of one field held by a SpatialTemplateEditor. Every edit goes straight
// to the editor's setField; the cell keeps no value of its own. Focusing it
// selects its row. Read-only cells may be copyable.
Item {
    id: cell

    required property SpatialTemplateEditor editor
    required property int row
    required property string fieldKey
    property string value: ""
    property string placeholder: ""
    property var choices: []
    property var choiceValues: []
    property int maximumLength: 1048576
    property bool readOnly: false
    property bool selectable: false

    readonly property int valueIndex: {
        const values = cell.choiceValues || []
        for (let i = 0; i < values.length; ++i) {
            if (String(values[i]) === cell.value)
                return i
        }
        return -1
    }
    readonly property string displayValue: {
        if (cell.choices && cell.choices.length > 0) {
            const index = Math.max(0, cell.valueIndex)
            return index < cell.choices.length ? cell.choices[index] : cell.value
        }
        return cell.value.length > 0 ? cell.value : cell.placeholder
    }
    readonly property string errorText: {
        const errors = cell.editor ? cell.editor.fieldErrors : null
        const message = errors ? errors[cell.row + "." + cell.fieldKey] : undefined
        return message ? String(message) : ""
    }
    readonly property bool invalid: errorText.length > 0
    readonly property bool choosing: !readOnly && choices && choices.length > 0

    function focusEditor() {
        if (cell.choosing)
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

    Label {
        id: display
        visible: cell.readOnly && !copyInput.activeFocus
        anchors.fill: parent
        anchors.leftMargin: 9
        anchors.rightMargin: 8
        verticalAlignment: Text.AlignVCenter
        text: cell.displayValue
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: cell.selectable ? 12 : 11
        color: cell.value.length > 0 ? "#818b9c" : "#aeb1ba"

        HoverHandler { id: displayHover }
        ToolTip.visible: displayHover.hovered && cell.displayValue.length > 0 && !cell.selectable
        ToolTip.text: cell.displayValue
    }

    AppTextField {
        id: copyInput
        objectName: cell.selectable ? "templateDetailsCell-" + cell.row + "-" + cell.fieldKey : ""
        visible: cell.readOnly && cell.selectable
        enabled: visible
        anchors.fill: parent
        anchors.rightMargin: 1
        readOnly: true
        selectByMouse: true
        text: cell.displayValue
        font.pixelSize: 12
        leftPadding: 9
        rightPadding: 8
        topPadding: 0
        bottomPadding: 0
        color: activeFocus ? (cell.value.length > 0 ? "#738095" : "#a4aab6") : "transparent"
        background: null
        Accessible.name: cell.displayValue
        ToolTip.visible: hovered && cell.displayValue.length > 0
        ToolTip.text: cell.displayValue
        onActiveFocusChanged: {
            if (!activeFocus)
                deselect()
        }
    }

    AppTextField {
        id: input
        objectName: (cell.readOnly ? "templatePreviewField-" : "templateField-") + cell.row + "-" + cell.fieldKey
        readonly property bool acceptsNullValue: cell.fieldKey === "defaultValue"
        visible: !cell.readOnly && !cell.choosing
        anchors.fill: parent
        anchors.rightMargin: 1
        text: cell.value
        placeholderText: cell.placeholder
        maximumLength: cell.maximumLength
        selectByMouse: true
        font.pixelSize: 12
        leftPadding: 11
        rightPadding: 8
        topPadding: 0
        bottomPadding: 0
        color: enabled ? "#454953" : "#b3b8c2"
        placeholderTextColor: "#aeb1ba"
        background: Rectangle {
            color: !input.enabled ? "#fafafd" : cell.invalid ? "#fffafa" : input.activeFocus ? "white" : "transparent"
            border.width: input.activeFocus || cell.invalid ? 1 : 0
            border.color: cell.invalid ? "#d96b73" : "#8287ff"
        }
        ToolTip.visible: hovered && (cell.invalid || acceptsNullValue)
        ToolTip.text: cell.invalid ? cell.errorText : "Ctrl+Delete 清除默认值为未设置"
        onTextEdited: cell.editor.setField(cell.row, cell.fieldKey, String(text))
        onActiveFocusChanged: {
            if (activeFocus)
                cell.editor.selectedRow = cell.row
        }
        Keys.onPressed: event => {
            if (acceptsNullValue && event.key === Qt.Key_Delete && (event.modifiers & Qt.ControlModifier)) {
                cell.editor.setField(cell.row, "defaultValue", null)
                event.accepted = true
            }
        }
    }

    VelComboBox {
        id: choice
        objectName: (cell.readOnly ? "templatePreviewChoice-" : "templateChoice-") + cell.row + "-" + cell.fieldKey
        visible: cell.choosing
        anchors.fill: parent
        anchors.rightMargin: 1
        model: cell.choices
        currentIndex: Math.max(0, cell.valueIndex)
        font.pixelSize: 12
        leftPadding: 11
        background: Rectangle {
            color: choice.activeFocus ? "white" : "transparent"
            border.width: choice.activeFocus || cell.invalid ? 1 : 0
            border.color: cell.invalid ? "#d96b73" : "#8287ff"
        }
        onActivated: index => {
            const stored = cell.fieldKey === "defaultValue" && index === 0 ? null : cell.choiceValues[index]
            cell.editor.setField(cell.row, cell.fieldKey, stored)
        }
        onActiveFocusChanged: {
            if (activeFocus)
                cell.editor.selectedRow = cell.row
        }
    }
}
