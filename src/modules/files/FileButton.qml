import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import "../../shared"

// The button of the files module: plain, outlined, primary, active or danger.
// Built on the template button: it draws its own background and content, and
// the style's button bound padding, icon and palette for parts it never
// shows, in every one of the dozens a page makes.
T.Button {
    id: control

    property string iconName: ""
    property bool primary: false
    property bool outlined: false
    property bool active: false
    property bool danger: false
    property string hint: text

    readonly property color ink: primary ? "white" : danger ? "#b42318" : active ? "#0866e6" : "#17233b"

    implicitHeight: 36
    implicitWidth: iconName.length > 0 && text.length === 0 ? 36 : Math.max(52, contentItem.implicitWidth + 24)
    padding: 0
    hoverEnabled: true
    opacity: enabled ? 1 : 0.38

    ToolTip.visible: hint.length > 0 && hovered
    ToolTip.delay: 600
    ToolTip.text: hint

    background: Rectangle {
        radius: 6
        color: control.primary
               ? (control.danger ? (control.down ? "#912018" : "#b42318") : (control.down ? "#0057cc" : "#0866e6"))
               : control.danger && (control.hovered || control.visualFocus) ? "#fff0ee"
               : control.active ? "#e8f2ff"
               : control.hovered || control.visualFocus ? "#edf5ff" : "transparent"
        border.width: control.outlined || control.visualFocus ? 1 : 0
        border.color: control.visualFocus ? "#1677ff" : "#dfe5ef"
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            height: Math.max(control.iconName.length > 0 ? 20 : 0, caption.visible ? caption.implicitHeight : 0)
            // Most buttons of a page are words only: an icon (its drawing
            // worked out and its image loaded) is made only for those that
            // show one.
            Loader {
                active: control.iconName.length > 0
                visible: active
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: AppIcon {
                    name: control.iconName
                    stroke: control.ink
                }
            }
            Text {
                id: caption
                visible: control.text.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: control.ink
            }
        }
    }
}
