import QtQuick
import QtQuick.Controls
import "../../shared"

// A row of a files menu; `shown` false removes it without leaving a gap.
MenuItem {
    id: item

    property string iconName: ""
    property bool danger: false
    property bool shown: true

    readonly property color ink: !enabled ? "#a6b2c5" : danger ? "#d92d20" : highlighted ? "#0866e6" : "#17233b"

    visible: shown
    height: shown ? 36 : 0
    implicitHeight: shown ? 36 : 0
    padding: 0
    hoverEnabled: true

    background: Rectangle {
        radius: 4
        color: item.highlighted ? "#edf5ff" : "transparent"
    }

    // The object name keeps the shared menu from restyling this row.
    contentItem: Item {
        objectName: "wheelMenuFileItem"
        implicitHeight: 24
        AppIcon {
            visible: item.iconName.length > 0
            x: 8
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            name: item.iconName
            stroke: !item.enabled ? "#a6b2c5" : item.danger ? "#d92d20" : item.highlighted ? "#0866e6" : "#667085"
        }
        Text {
            x: item.iconName.length > 0 ? 40 : 8
            width: parent.width - x - 8
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: item.ink
            elide: Text.ElideRight
        }
    }
}
