import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// A caption, a number field bound to one settings key and its unit. The
// field shows the key's value and sends each edit as typed; the editor
// stores a numeric text as a number.
RowLayout {
    id: row

    required property var dialog
    required property string key
    property string caption: ""
    property string unit: ""

    spacing: 6

    Label {
        Layout.preferredWidth: 82
        text: row.caption
        font.pixelSize: 13
        color: "#606a7a"
    }
    VelTextField {
        id: field
        objectName: "label-" + row.key
        Layout.fillWidth: true
        Layout.preferredHeight: 34
        selectByMouse: true
        readonly property var stored: row.dialog.s[row.key]
        text: stored === undefined || stored === null ? "" : String(stored)
        validator: DoubleValidator {
            locale: "C"
            notation: DoubleValidator.StandardNotation
        }
        onTextEdited: row.dialog.editor.setValue(row.key, text)
    }
    Label {
        visible: row.unit.length > 0
        Layout.preferredWidth: 34
        text: row.unit
        color: "#697383"
    }
}
