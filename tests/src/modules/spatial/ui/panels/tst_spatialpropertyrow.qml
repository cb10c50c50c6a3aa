import QtQuick
import QtTest
import "qrc:/qt/qml/Tessary/modules/spatial/ui/panels"

// When a property row commits, and what: only real changes are written,
// Control+Delete writes null, and the field shows the stored value after.
Item {
    id: root
    width: 400
    height: 200

    Component {
        id: rowComponent
        SpatialPropertyRow {
            width: 300
            label: "人口"
        }
    }

    Rectangle {
        id: elsewhere
        objectName: "elsewhere"
        y: 100
        width: 50
        height: 30
        activeFocusOnTab: true
    }

    SignalSpy { id: editedSpy; signalName: "edited" }

    TestCase {
        name: "SpatialPropertyRow"
        when: windowShown

        function makeRow(properties) {
            const row = createTemporaryObject(rowComponent, root, properties)
            editedSpy.target = row
            editedSpy.clear()
            return row
        }

        function editorOf(row) {
            const editor = findChild(row, "field")
            verify(editor)
            return editor
        }

        // Each case: the stored state, the keys typed after clicking into
        // the field, how editing ends, and what is written (undefined: nothing).
        function test_commit_data() {
            return [
                { tag: "null, click in and out", nullValue: true, keys: [], end: "leave", written: undefined },
                { tag: "null, 12 and Enter", nullValue: true, keys: ["1", "2"], end: "enter", written: "12" },
                { tag: "null, typed then erased", nullValue: true, keys: ["1", Qt.Key_Backspace], end: "leave",
                  written: "" },
                { tag: "value, Control+Delete and Enter", value: "abc", keys: [[Qt.Key_Delete, Qt.ControlModifier]],
                  end: "enter", written: null },
                { tag: "value, Delete at the end", value: "abc", keys: [Qt.Key_End, Qt.Key_Delete], end: "leave",
                  written: "abc" },
                { tag: "value, click in and out", value: "abc", keys: [], end: "leave", written: undefined },
                { tag: "value replaced", value: "abc", keys: [Qt.Key_End, Qt.Key_Backspace, "d"], end: "return",
                  written: "abd" },
                { tag: "read-only", value: "abc", editable: false, keys: [Qt.Key_End, "d", Qt.Key_Backspace],
                  end: "enter", written: undefined },
                { tag: "no null: Control+Delete only deletes", value: "abc", acceptsNull: false,
                  keys: [Qt.Key_Home, [Qt.Key_Delete, Qt.ControlModifier]], end: "enter", written: "" }
            ]
        }

        function test_commit(data) {
            const row = makeRow({ value: data.nullValue ? "" : data.value, nullValue: data.nullValue === true,
                                  editable: data.editable !== false, acceptsNullValue: data.acceptsNull !== false,
                                  editorName: "field" })
            const editor = editorOf(row)
            mouseClick(editor)
            verify(editor.activeFocus)
            for (const key of data.keys) {
                if (typeof key === "string")
                    keyClick(key)
                else if (Array.isArray(key))
                    keyClick(key[0], key[1])
                else
                    keyClick(key)
            }
            if (data.end === "enter")
                keyClick(Qt.Key_Enter)
            else if (data.end === "return")
                keyClick(Qt.Key_Return)
            else
                elsewhere.forceActiveFocus()
            if (data.written === undefined) {
                compare(editedSpy.count, 0)
            } else {
                compare(editedSpy.count, 1)
                compare(editedSpy.signalArguments[0][0], data.written)
            }
            // The field shows the stored value again, here the unchanged one.
            compare(editor.text, row.value)
            // Leaving after Enter writes nothing more.
            elsewhere.forceActiveFocus()
            compare(editedSpy.count, data.written === undefined ? 0 : 1)
        }

        function test_action() {
            const row = makeRow({ label: "巡检记录", actionText: "查看", actionName: "view", editorName: "field" })
            compare(row.labelWidth, 300 - 68)
            compare(editorOf(row).visible, false)
            const button = findChild(row, "view")
            compare(button.Accessible.name, "查看：巡检记录")
            let triggered = 0
            row.actionTriggered.connect(() => ++triggered)
            mouseClick(button)
            compare(triggered, 1)
            row.width = 50
            compare(row.labelWidth, 0)
        }
    }
}
