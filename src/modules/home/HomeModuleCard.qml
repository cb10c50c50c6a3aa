import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../shared"

// One module of the home page's workbench grid.
Button {
    id: card

    required property int index
    required property var modelData
    required property bool compact
    readonly property var entry: modelData

    signal moduleRequested(string moduleKey)

    objectName: "homeCard-" + index
    Layout.fillWidth: true
    Layout.preferredWidth: 1
    implicitHeight: compact ? 82 : 96
    leftPadding: compact ? 16 : 22
    rightPadding: compact ? 12 : 20
    topPadding: 12
    bottomPadding: 12
    hoverEnabled: true
    Accessible.name: entry.title

    ToolTip.visible: hovered && description.shortened && description.text.length > 0 && tipGuard.allowed
    ToolTip.delay: 650
    ToolTip.text: description.text

    ToolTipGuard {
        id: tipGuard
        control: card
        hovered: card.hovered
        pressed: card.pressed
    }

    onClicked: {
        if (entry.key && entry.key.length > 0)
            moduleRequested(entry.key)
    }

    background: Rectangle {
        radius: 6
        color: card.pressed ? "#eef4fe" : card.hovered ? "#fbfdff" : "white"
        border.color: card.hovered || card.visualFocus ? "#a6c5f5" : "#e1e7f0"
    }

    contentItem: RowLayout {
        spacing: card.compact ? 15 : 16
        Rectangle {
            Layout.preferredWidth: card.compact ? 52 : 64
            Layout.preferredHeight: Layout.preferredWidth
            radius: 8
            color: card.entry.tint
            AppIcon {
                anchors.centerIn: parent
                width: card.compact ? 36 : 44
                height: width
                name: card.entry.icon
                stroke: card.entry.color
            }
        }
        ColumnLayout {
            id: texts
            Layout.fillWidth: true
            Layout.maximumHeight: card.availableHeight
            spacing: 6
            Label {
                id: title
                objectName: "cardTitle"
                Layout.fillWidth: true
                text: card.entry.launcherTitle || card.entry.title
                color: "#101624"
                font.pixelSize: card.compact ? 16 : 18
                font.bold: true
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            // The card keeps its height: below a title of two lines the
            // description is shown only as far as it fits, and in full in
            // the card's tool tip.
            Label {
                id: description
                objectName: "cardDescription"
                readonly property bool fits: title.implicitHeight + texts.spacing + implicitHeight <= card.availableHeight
                readonly property bool shortened: !fits || truncated
                Layout.fillWidth: true
                visible: fits && text.length > 0
                text: card.entry.description || ""
                color: "#75819a"
                font.pixelSize: card.compact ? 12 : 15
                elide: Text.ElideRight
            }
        }
    }
}
