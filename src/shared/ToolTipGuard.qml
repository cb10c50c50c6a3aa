import QtQuick
import QtQuick.Controls

// Decides whether a control's hover tool tip may show. A tip is a hint for a
// control the pointer merely rests on: once the control is pressed, or a popup
// opens in its window (a launcher, a list, a menu, a dialog), the tip would be
// left standing under that popup, so it stays hidden until the pointer leaves
// the control and comes back.
QtObject {
    id: guard

    required property Item control
    property bool hovered: false
    property bool pressed: false
    readonly property bool allowed: !suppressed

    property bool suppressed: false

    // Popups live as items of their window's overlay; the shared tool tip
    // does too and does not count. Reading each child's visibility makes the
    // count follow popups that are shown again without being re-parented.
    // Only a hovered control counts: a window holds a hundred and more
    // guarded controls, and every popup shown or hidden would otherwise
    // have each of them count again.
    readonly property int openPopups: hovered ? countPopups() : 0
    property int knownPopups: 0

    function countPopups() {
        const overlay = control ? control.Overlay.overlay : null
        if (!overlay)
            return 0
        const tip = control.ToolTip.toolTip
        const tipItem = tip && tip.contentItem ? tip.contentItem.parent : null
        let count = 0
        const children = overlay.children
        for (let i = 0; i < children.length; ++i) {
            if (children[i].visible && children[i] !== tipItem)
                ++count
        }
        return count
    }

    // Hiding the tip changes the overlay too, so the count is compared once
    // the change that moved it has settled (still before the next frame).
    function notePopups() {
        if (openPopups > knownPopups)
            suppressed = true
        knownPopups = openPopups
    }
    // A timer of the guard's own, so that nothing is left to run once the
    // control is gone.
    property Timer settle: Timer {
        interval: 0
        onTriggered: guard.notePopups()
    }
    onOpenPopupsChanged: settle.restart()
    onPressedChanged: {
        if (pressed)
            suppressed = true
    }
    // The popups already open when the pointer arrives are not news.
    onHoveredChanged: {
        if (!hovered)
            suppressed = false
        knownPopups = hovered ? countPopups() : 0
    }
    Component.onCompleted: knownPopups = openPopups
}
