import QtQuick
import QtQuick.Controls
import "../../../../shared"
import "../templates"

// One line of the properties panel: a caption and either an editable value
// or an action button. An edit is committed when editing finishes (Enter,
// Return or leaving the field) and only when the user changed something;
// Control+Delete clears a value that may be null. After a commit the field
// shows the stored value again: the new one, or the old one after a refusal.
Rectangle {
    id: row

    property string label: ""
    property string value: ""
    property bool editable: false
    property bool acceptsNullValue: false
    property bool nullValue: false
    property string editorName: ""
    property string actionText: ""
    property string actionName: ""
    readonly property bool hasAction: actionText.length > 0
    readonly property real labelWidth: hasAction ? Math.max(0, width - 68) : 78

    // The new text, or null when the value was cleared to null.
    signal edited(var value)
    signal actionTriggered()

    // Ends an edit in progress as leaving the field would: a change is
    // written, and the field shows the stored value again.
    function finishEdit() {
        editor.finish()
    }

    implicitHeight: 32
    color: "white"

    Label {
        id: caption
        width: row.labelWidth
        height: parent.height
        leftPadding: 10
        rightPadding: 6
        text: row.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: "#626c7c"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        ToolTip.visible: captionHover.hovered && truncated
        ToolTip.text: row.label
        HoverHandler {
            id: captionHover
        }
    }

    Rectangle {
        x: row.labelWidth
        width: 1
        height: parent.height
        color: "#edf0f5"
    }

    AppTextField {
        id: editor

        // The edit will write null.
        property bool pendingNull: false
        // The user changed something since the field took the focus.
        property bool changed: false

        function finish() {
            const write = row.editable && (changed || (!pendingNull && text !== row.value))
            const value = pendingNull ? null : text
            // Reset before the write: the write re-reads the panel, which may
            // end this edit again.
            changed = false
            text = Qt.binding(() => row.value)
            if (write)
                row.edited(value)
        }

        objectName: row.editorName
        visible: !row.hasAction
        x: 79
        width: Math.max(0, row.width - x)
        height: row.height - 1
        leftPadding: 10
        rightPadding: 6
        font.pixelSize: 12
        color: "#303e53"
        selectByMouse: true
        readOnly: !row.editable
        text: row.value
        Accessible.name: row.label

        background: Rectangle {
            color: editor.activeFocus && row.editable ? "#f5f8ff" : "transparent"
            border.width: editor.activeFocus && row.editable ? 1 : 0
            border.color: "#3976df"
        }

        onActiveFocusChanged: {
            if (!activeFocus || !row.editable)
                return
            pendingNull = row.acceptsNullValue && row.nullValue
            changed = false
            if (pendingNull)
                text = ""
        }
        onTextEdited: {
            pendingNull = false
            changed = true
        }
        onEditingFinished: finish()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Delete && (event.modifiers & Qt.ControlModifier)
                    && row.editable && row.acceptsNullValue) {
                editor.text = ""
                editor.pendingNull = true
                editor.changed = true
                event.accepted = true
                return
            }
            // Counts as a change even when there is nothing to remove.
            if (event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete) {
                editor.pendingNull = false
                editor.changed = true
            }
        }
    }

    // Made only for rows that have an action: most rows never show one.
    Loader {
        active: row.hasAction
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: TemplateButton {
            objectName: row.actionName
            subtle: true
            implicitWidth: 44
            implicitHeight: 24
            leftPadding: 6
            rightPadding: 6
            text: row.actionText
            Accessible.name: row.actionText + "：" + row.label
            onClicked: row.actionTriggered()
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#edf0f5"
    }
}
