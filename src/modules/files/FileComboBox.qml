import QtQuick
import QtQuick.Controls
import "../../shared"

// The combo box of the files module.
ComboBox {
    id: control

    implicitWidth: 150
    implicitHeight: 36
    leftPadding: 12
    rightPadding: 32
    font.pixelSize: 14
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45

    // Whether the list is open, kept by the popup itself: the combo box
    // makes its popup (a list view, its scroll indicator and the delegate
    // model's view) only when something first reads `popup`, and a page
    // shows its combo boxes closed, so nothing here reads it before the
    // first click opens it.
    property bool popupShown: false

    background: Rectangle {
        radius: 6
        color: control.pressed ? "#edf5ff" : "white"
        border.color: control.activeFocus || control.popupShown ? "#1677ff" : control.hovered ? "#a8c9fa" : "#dfe5ef"
    }

    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: "#17233b"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: AppIcon {
        width: 16
        height: 16
        x: control.width - width - 10
        y: (control.height - height) / 2
        name: "chevron"
        rotation: control.popupShown ? 180 : 0
        stroke: control.popupShown ? "#0866e6" : "#667085"
    }

    delegate: ItemDelegate {
        id: option
        required property int index
        required property var modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        height: 36
        leftPadding: 8
        rightPadding: 24
        highlighted: control.highlightedIndex === index
        background: Rectangle {
            radius: 4
            color: option.highlighted || control.currentIndex === option.index ? "#edf5ff" : "transparent"
        }
        contentItem: Text {
            text: control.textRole ? option.modelData[control.textRole] : option.modelData
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: control.currentIndex === option.index ? "#0866e6" : "#17233b"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        Text {
            visible: control.currentIndex === option.index
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "✓"
            font.pixelSize: 14
            color: "#0866e6"
        }
    }

    popup: Popup {
        y: control.height + 6
        width: Math.max(136, control.width)
        padding: 6
        margins: 8
        onVisibleChanged: control.popupShown = visible
        implicitHeight: Math.min(288, contentItem.implicitHeight + 12)
        background: Rectangle {
            color: "white"
            radius: 8
            border.color: "#dfe5ef"
        }
        contentItem: WheelListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popupShown ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            ScrollIndicator.vertical: ScrollIndicator {}
        }
    }
}
