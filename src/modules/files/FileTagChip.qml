import QtQuick
import QtQuick.Controls
import "../../shared"

// One tag drawn in its own colours. It only emits signals; its host decides
// what a click, a menu request, a removal or a drag does.
FocusScope {
    id: chip

    required property var tagData
    property real maximumWidth: Number.POSITIVE_INFINITY
    property bool dragEnabled: false
    property bool dragActive: false
    property string hint: ""
    property bool menuEnabled: true
    property bool removable: false
    property int acceptedButtons: Qt.LeftButton | Qt.RightButton

    readonly property string title: tagData && tagData.title !== undefined ? String(tagData.title) : ""
    readonly property string functionality: tagData && tagData.functionality ? String(tagData.functionality) : ""
    readonly property color background: tagData && tagData.color ? tagData.color : "#f5f7fa"
    readonly property bool hasCalendar: functionality.length > 0 || /^(?:\d{4}|\d{6}|\d{8}(?:T\d{6})?)$/.test(title)
    readonly property bool hasMenu: menuEnabled && !removable && functionality.length === 0
    readonly property bool hasAction: hasMenu || removable
    readonly property color ink: tagData && tagData.textColor ? tagData.textColor : "#17233b"

    property point pressPosition: Qt.point(0, 0)
    property bool gesture: false

    signal clicked(int modifiers)
    signal contextRequested()
    signal removeRequested()
    signal dragRequested(point hotSpot)

    objectName: "files-tag-chip-" + title
    implicitWidth: Math.max(24, Math.ceil(label.implicitWidth) + (hasCalendar ? 18 : 0) + (hasAction ? 24 : 14))
    implicitHeight: 20
    width: Math.min(implicitWidth, maximumWidth)
    height: 20
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: removable ? "取消选择标签：" + title : title
    Accessible.onPressAction: {
        if (removable)
            removeRequested()
        else
            clicked(0)
    }

    Keys.onPressed: function (event) {
        if (removable && (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace)) {
            removeRequested()
            event.accepted = true
        } else if (hasMenu && (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))) {
            contextRequested()
            event.accepted = true
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (!event.isAutoRepeat) {
                if (removable)
                    removeRequested()
                else
                    clicked(event.modifiers)
            }
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: chip.background
        border.width: chip.activeFocus ? 1 : 0
        border.color: chip.ink
    }

    // Icons and the tool tip are made only where a chip shows them: chips
    // are made by the hundred in the library and on every card in sight.
    Loader {
        active: chip.hasCalendar
        x: 4
        width: 14
        height: 14
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: AppIcon {
            name: "calendar"
            stroke: chip.ink
        }
    }

    // The title is laid out once, at its natural width, which also gives the
    // chip its width. Only a chip held narrower than its title gives it a
    // width to elide in: a width set on an eliding text lays it out again,
    // and every layout of a colour emoji decodes its glyph anew. Whether it
    // is held narrower is read from the bound, not from the chip's width,
    // which follows the title's width a moment later.
    Text {
        id: label
        objectName: "chip-title"
        readonly property bool held: chip.implicitWidth > chip.maximumWidth
        x: chip.hasCalendar ? 22 : 5
        width: held ? Math.max(0, chip.width - x - (chip.hasAction ? 14 : 5)) : implicitWidth
        anchors.verticalCenter: parent.verticalCenter
        text: chip.title
        textFormat: Text.PlainText
        elide: held ? Text.ElideRight : Text.ElideNone
        font.pixelSize: 13
        color: chip.ink
    }

    // The menu zone's three dots, made with the chip: a repeater of them
    // cost more to make than the dots themselves.
    Item {
        visible: chip.hasMenu
        x: chip.width - 7
        y: 5
        Rectangle { width: 2; height: 2; radius: 1; color: chip.ink }
        Rectangle { y: 4; width: 2; height: 2; radius: 1; color: chip.ink }
        Rectangle { y: 8; width: 2; height: 2; radius: 1; color: chip.ink }
    }

    Loader {
        active: chip.removable
        x: chip.width - 15
        width: 12
        height: 12
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: AppIcon {
            name: "close"
            stroke: chip.ink
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: chip.enabled
        hoverEnabled: true
        preventStealing: true
        acceptedButtons: chip.acceptedButtons
        cursorShape: Qt.PointingHandCursor
        onPressed: function (event) {
            chip.pressPosition = Qt.point(event.x, event.y)
            chip.gesture = false
        }
        onPositionChanged: function (event) {
            if (!(event.buttons & Qt.LeftButton) || chip.gesture)
                return
            if (Math.abs(event.x - chip.pressPosition.x) + Math.abs(event.y - chip.pressPosition.y) >= Qt.styleHints.startDragDistance) {
                chip.gesture = true
                if (chip.dragEnabled)
                    chip.dragRequested(Qt.point(event.x, event.y))
            }
        }
        onClicked: function (event) {
            if (chip.gesture || event.button !== Qt.LeftButton)
                return
            if (chip.removable && event.x >= chip.width - 16)
                chip.removeRequested()
            else if (chip.hasMenu && event.x >= chip.width - 14 && !(event.modifiers & Qt.ControlModifier))
                chip.contextRequested()
            else
                chip.clicked(event.modifiers)
        }
        onDoubleClicked: {}
    }

    Loader {
        anchors.fill: parent
        active: mouse.containsMouse
        sourceComponent: Item {
            FileToolTip {
                visible: mouse.containsMouse && !mouse.pressed && !chip.dragActive && (chip.hint.length > 0 || label.truncated)
                delay: 600
                text: chip.hint.length > 0 ? chip.hint : chip.title
            }
        }
    }
}
