import QtQuick
import QtQuick.Controls
import "../../../../shared"

// Showing and hiding the columns of the attribute table; the last visible
// column cannot be hidden.
VelDialog {
    id: dialog

    property var fields: []
    property var hiddenKeys: []
    readonly property int visibleCount: fields.filter(field => hiddenKeys.indexOf(field.key) < 0).length

    signal visibilityRequested(string key, bool visible)

    objectName: "attributeFieldsDialog"
    title: "显示 / 隐藏字段"
    width: parent ? Math.min(330, parent.width - 32) : 330
    height: parent ? Math.min(440, parent.height - 40) : 440
    standardButtons: Dialog.Close

    contentItem: WheelListView {
        id: list
        clip: true
        model: dialog.fields
        ScrollBar.vertical: WheelScrollBar { policy: ScrollBar.AsNeeded }
        delegate: VelCheckBox {
            required property var modelData
            readonly property bool shown: dialog.hiddenKeys.indexOf(modelData.key) < 0
            objectName: "fieldVisible-" + modelData.key
            width: list.width
            text: (modelData.displayName || modelData.name) + "  ·  " + (modelData.type || "")
            checked: shown
            enabled: !shown || dialog.visibleCount > 1
            // Field names come from files: never read as markup.
            contentItem: Text {
                text: parent.text
                textFormat: Text.PlainText
                font: parent.font
                color: parent.enabled ? "#687181" : "#b3b8c2"
                verticalAlignment: Text.AlignVCenter
                leftPadding: parent.indicator.width + parent.spacing
                elide: Text.ElideRight
            }
            onClicked: {
                const visible = checked
                checked = Qt.binding(() => shown)
                dialog.visibilityRequested(modelData.key, visible)
            }
        }
    }
}
