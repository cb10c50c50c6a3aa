import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../table"

// A caption and a choice bound to one settings key: the entry whose value
// equals the key's value is shown (the first when none does); choosing
// sends the entry's value.
RowLayout {
    id: row

    required property var dialog
    required property string key
    property string caption: ""
    // [{text, value}]
    property var entries: []

    spacing: 6

    function indexOfValue(value) {
        for (let i = 0; i < entries.length; ++i) {
            if (entries[i].value === value)
                return i
        }
        return 0
    }

    Label {
        Layout.preferredWidth: 82
        text: row.caption
        font.pixelSize: 13
        color: "#606a7a"
    }
    AttributeComboBox {
        objectName: "label-" + row.key
        Layout.fillWidth: true
        Layout.preferredHeight: 36
        font.pixelSize: 13
        model: row.entries
        textRole: "text"
        currentIndex: row.indexOfValue(row.dialog.s[row.key])
        onActivated: index => row.dialog.editor.setValue(row.key, row.entries[index].value)
    }
}
