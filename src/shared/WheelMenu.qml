import QtQuick
import QtQuick.Controls

// A Menu whose item list scrolls by the wheel, drawn like the program's other
// popups (the launcher, the tab list): a white panel with rounded corners, a
// light border and a soft shadow, and rows of the tab list's height with a
// rounded highlight. Items declared inside the menu get the same look as the
// ones it creates itself.
Menu {
    id: menu

    readonly property real itemHeight: 40

    padding: 8
    margins: 8
    overlap: 0
    font.pixelSize: 12

    delegate: MenuItem {}

    contentItem: WheelListView {
        id: entries
        implicitHeight: contentHeight
        model: menu.contentModel
        currentIndex: menu.currentIndex
        clip: true
        // A menu cut by the window's height shows that it goes on below: a
        // bar that stays visible (an indicator shows only while it scrolls),
        // whose thumb a mouse without a wheel drags to the hidden entries.
        ScrollBar.vertical: WheelScrollBar {
            objectName: "wheelMenuScrollBar"
            policy: ScrollBar.AsNeeded
        }
    }

    background: Item {
        objectName: "wheelMenuBackground"
        implicitWidth: 200
        implicitHeight: menu.itemHeight
        Rectangle {
            x: 2
            y: 5
            width: parent.width
            height: parent.height
            radius: 9
            color: "#100f2340"
        }
        Rectangle {
            objectName: "wheelMenuPanel"
            anchors.fill: parent
            radius: 9
            color: "white"
            border.color: "#dce2eb"
        }
    }

    property Component itemBackground: Component {
        Rectangle {
            required property var control
            objectName: "wheelMenuItemBackground"
            implicitWidth: 184
            implicitHeight: menu.itemHeight
            radius: 6
            color: !control.enabled ? "transparent"
                 : control.down ? "#e9edf3"
                 : control.highlighted || control.hovered ? "#f4f6f9" : "transparent"
        }
    }

    property Component itemLabel: Component {
        Label {
            required property var control
            objectName: "wheelMenuItemLabel"
            text: control.text
            font: control.font
            color: control.enabled ? "#34445b" : "#b3b8c2"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    property Component separatorLine: Component {
        Rectangle {
            objectName: "wheelMenuSeparatorLine"
            implicitWidth: 184
            implicitHeight: 1
            color: "#e9eaee"
        }
    }

    function styleItem(item) {
        if (!item || (item.contentItem && item.contentItem.objectName.startsWith("wheelMenu")))
            return
        if (item.text === undefined) {
            // A separator.
            item.topPadding = 4
            item.bottomPadding = 4
            item.leftPadding = 6
            item.rightPadding = 6
            item.contentItem = separatorLine.createObject(item)
            return
        }
        item.hoverEnabled = true
        item.implicitHeight = Qt.binding(() => menu.itemHeight)
        item.leftPadding = 10
        item.rightPadding = 10
        item.topPadding = 0
        item.bottomPadding = 0
        item.font.pixelSize = menu.font.pixelSize
        item.background = itemBackground.createObject(item, { control: item })
        item.contentItem = itemLabel.createObject(item, { control: item })
    }

    function styleItems() {
        for (let i = 0; i < count; ++i)
            styleItem(itemAt(i))
    }

    // A menu taller than its window scrolls; each opening starts at its
    // first entry rather than where the wheel left the last one.
    onAboutToShow: entries.positionViewAtBeginning()
    onCountChanged: styleItems()
    Component.onCompleted: styleItems()
}
