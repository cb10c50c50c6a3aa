import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// Chooses the root group that receives imported layers. The choice is kept
// as a group id of its own, so that selecting something else in the layer
// tree does not move the target; a group deleted meanwhile leaves the
// picker invalid instead of silently choosing another one. Group names come
// from the project and are drawn as plain text.
RowLayout {
    id: picker

    required property var document
    property string controlName: "sourceTargetGroup"
    property string groupId: ""
    readonly property var options: (document && document.groupSummaries ? document.groupSummaries : [])
        .map(group => ({ id: String(group.id), name: String(group.name) }))
        .concat([{ id: "", name: "新建“数据源”分组" }])
    readonly property int currentIndex: options.findIndex(option => option.id === groupId)
    readonly property bool valid: currentIndex >= 0
    readonly property alias comboBox: combo

    spacing: 10

    function reset() {
        const active = document ? document.activeGroup : null
        if (active && active.id)
            groupId = String(active.id)
        else if (document && document.groupSummaries && document.groupSummaries.length > 0)
            groupId = String(document.groupSummaries[0].id)
        else
            groupId = ""
    }

    Label {
        text: "目标分组"
        font.pixelSize: 12
        color: "#687181"
    }

    ImportComboBox {
        id: combo
        objectName: picker.controlName
        Layout.fillWidth: true
        Layout.maximumWidth: 420
        implicitHeight: 32
        model: picker.options
        textRole: "name"
        valueRole: "id"
        currentIndex: picker.currentIndex
        displayText: picker.valid ? picker.options[picker.currentIndex].name : "目标分组已删除，请重新选择"
        textColor: picker.valid ? "#454953" : "#d64550"
        Accessible.name: "目标分组"
        onActivated: index => {
            picker.groupId = picker.options[index].id
            currentIndex = Qt.binding(() => picker.currentIndex)
        }
    }

    Item {
        Layout.fillWidth: picker.width > 650
        visible: picker.width > 650
    }
}
