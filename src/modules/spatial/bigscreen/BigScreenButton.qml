import QtQuick
import QtQuick.Controls

// The standard button of the big screen: dark teal, sized by uiScale, with
// the hint as its tooltip.
Button {
    id: button

    property real uiScale: 1
    property string hint: text

    implicitWidth: Math.max(52 * uiScale, implicitContentWidth + 24 * uiScale)
    implicitHeight: 32 * uiScale
    padding: 6 * uiScale
    hoverEnabled: true
    font.pixelSize: 14 * uiScale

    ToolTip.visible: hovered && hint.length > 0
    ToolTip.delay: 600
    ToolTip.text: hint

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.enabled ? "#effaff" : "#718792"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 4 * button.uiScale
        color: button.down ? "#24647e"
            : button.hovered || button.visualFocus || button.checked ? "#195570" : "#b00b3548"
        border.color: button.enabled ? "#36bfdf" : "#3b5967"
        border.width: button.visualFocus ? 2 : 1
    }
}
