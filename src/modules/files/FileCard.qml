import QtQuick
import QtQuick.Controls
import "FileArt.js" as FileArt
import "../../shared/IconPaths.js" as IconPaths

// One entry of the file workspace as a grid card or a list row. It turns
// pointer input and drops into signals; the grid decides what they do.
//
// Cards are made for the lines first shown and then handed other rows as
// the view scrolls; they hold plain items only, so that a line is cheap to
// make: the check box and menu button are drawn here rather than made as
// controls, and tool tips and the text preview are made when first shown.
Rectangle {
    id: card

    property var entry: ({})
    property int index: -1
    property var workspace: null
    property bool listMode: false
    property bool selectionShown: entry.selected === true
    property bool dropEnabled: true
    property bool tagDragActive: false

    // Rows without a thumbnail or tags share one empty value: a card is
    // handed other rows every few steps of a scroll, and each new empty
    // value (and the two texts compared for an empty list) was garbage for
    // the script collector, whose pass stalls the scroll.
    readonly property var noThumbnail: ({})
    readonly property var noTags: []
    readonly property var thumbnail: entry.thumbnail ? entry.thumbnail : noThumbnail
    readonly property bool tagDropHovered: dropEnabled && drop.containsDrag && drop.tagDrag
    // The chips stay while a card is handed a row with the same tags: a new
    // list would have the chips made again.
    property var tags: []
    // Chips are kept by position and handed the tags of the row shown; a
    // card keeps up to eight it no longer needs, hidden, for the next row
    // with tags. Making chips was most of what showing tagged rows cost (a
    // tag search, scrolling over tagged files).
    property int chipSlots: 0
    function takeTags() {
        const next = entry.tags ? entry.tags : noTags
        if (next.length !== tags.length || (next.length > 0 && JSON.stringify(next) !== JSON.stringify(tags)))
            tags = next
        chipSlots = Math.max(tags.length, Math.min(chipSlots, 8))
    }
    onEntryChanged: takeTags()
    Component.onCompleted: takeTags()
    readonly property string locationText: entry.location ? String(entry.location) : ""
    readonly property color fill: tagDropHovered ? "#f7cf00" : tagDragActive ? "#d3d3d3"
                                  : selectionShown ? (listMode ? "#cfe5ff" : "#edf5ff") : "white"
    property bool hoverReported: false

    signal selected(int index, int modifiers, bool toggle)
    signal activated(var entry)
    signal menuRequested(var entry, int index)
    signal tagRequested(var tag, var anchor, string path)
    signal tagActivated(var tag, int modifiers)
    signal tagHoverChanged(bool hovered)
    signal dropFailed(string error)
    signal importRequested(var urls, string directory)

    // A card parked for reuse, or left over at the end of the last line,
    // answers to no name, so that no two cards share one.
    property bool pooled: false
    objectName: pooled ? "" : "files-card-" + entry.name
    radius: 8
    clip: true
    color: fill
    border.width: 1
    border.color: tagDropHovered ? "#f7cf00" : tagDragActive ? "#d3d3d3" : selectionShown ? "#8ab7f5" : "#dfe5ef"

    onTagDropHoveredChanged: {
        hoverReported = tagDropHovered
        tagHoverChanged(tagDropHovered)
    }
    Component.onDestruction: {
        if (hoverReported)
            tagHoverChanged(false)
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: function (event) {
            if (event.button === Qt.RightButton)
                card.menuRequested(card.entry, card.index)
            else
                card.selected(card.index, event.modifiers, false)
        }
        onDoubleClicked: function (event) {
            if (event.button === Qt.LeftButton)
                card.activated(card.entry)
        }
    }

    // What the card draws comes a frame or two after the card is made, so
    // that a new line of cards (a wider window, a smaller zoom) does not
    // stall a frame. Pointer input and drops work from the first frame.
    Loader {
        id: content
        anchors.fill: parent
        asynchronous: true
        sourceComponent: Item {
            Rectangle {
                id: previewArea
                x: 1
                y: 1
                width: card.width - 2
                height: card.listMode ? card.height - 2 : card.height * 0.5
                radius: 7
                color: card.tagDropHovered || card.tagDragActive || card.selectionShown ? card.fill : "#f5f7fa"

                Image {
                    objectName: "files-card-image-preview"
                    readonly property bool shown: !card.listMode && card.thumbnail.previewType === "image"
                    visible: shown
                    anchors.fill: parent
                    anchors.margins: 10
                    source: shown && card.thumbnail.previewUrl ? card.thumbnail.previewUrl : ""
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    sourceSize: Qt.size(320, 200)
                }

                // Previews arrive for a batch of cards at once; their text is
                // laid out over the next frames.
                Loader {
                    active: !card.listMode && card.thumbnail.previewType === "text"
                    asynchronous: true
                    anchors.fill: parent
                    anchors.margins: 10
                    sourceComponent: textPreview
                }

                FileGlyph {
                    visible: !card.listMode && card.thumbnail.previewType !== "image" && card.thumbnail.previewType !== "text"
                    anchors.centerIn: parent
                    width: Math.min(84, 0.4 * (card.width - 2))
                    height: width
                    folder: card.entry.directory === true
                    suffix: card.entry.suffix ? card.entry.suffix : ""
                }
            }

            Flow {
                objectName: "files-card-tags"
                visible: card.tags.length > 0
                x: card.listMode ? 48 : 6
                y: card.listMode ? 32 : 6
                width: card.listMode ? card.width - 323 : card.width - 12
                height: card.listMode ? 20 : 44
                spacing: 4
                clip: true
                Repeater {
                    model: card.chipSlots
                    FileTagChip {
                        id: chip
                        required property int index
                        readonly property bool shown: index < card.tags.length
                        readonly property var modelData: shown ? card.tags[index] : ({})
                        visible: shown
                        objectName: shown ? "files-card-tag-" + modelData.title : ""
                        tagData: modelData
                        maximumWidth: parent.width
                        dragActive: card.tagDragActive
                        hint: "Ctrl+点击应用到所选条目；点击省略号显示更多操作"
                        onClicked: function (modifiers) { card.tagActivated(chip.modelData, modifiers) }
                        onContextRequested: card.tagRequested(chip.modelData, chip, card.entry.path)
                    }
                }
            }

            Column {
                x: card.listMode ? 48 : 14
                y: card.listMode ? 9 : card.height * 0.5 + 11
                width: card.listMode ? card.width - 323 : card.width - 28
                spacing: 5

                Text {
                    width: parent.width
                    text: card.entry.name !== undefined ? card.entry.name : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "#17233b"
                    font.weight: Font.DemiBold
                    font.pixelSize: card.listMode ? 14 : 16
                    HoverHandler { id: nameHover }
                    Loader {
                        active: nameHover.hovered
                        anchors.fill: parent
                        sourceComponent: Item {
                            FileToolTip {
                                visible: true
                                delay: 0
                                text: card.entry.name + (card.locationText.length > 0 ? "\n" + card.locationText : "")
                            }
                        }
                    }
                }
                // Texts of one mode hold their text only in that mode: a
                // hidden text is laid out all the same each time a card is
                // handed another row.
                Text {
                    visible: !card.listMode
                    width: parent.width
                    text: card.listMode ? ""
                          : card.entry.type + (card.entry.readOnly === true && card.entry.virtualFolder !== true ? " · 只读" : "")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "#667085"
                    font.pixelSize: 13
                }
                Text {
                    objectName: "files-card-location"
                    visible: text.length > 0
                    width: parent.width
                    text: card.listMode || card.height < 230 ? "" : card.locationText
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    color: "#8993a5"
                    font.pixelSize: 11
                    HoverHandler { id: gridLocationHover }
                    Loader {
                        active: gridLocationHover.hovered
                        anchors.fill: parent
                        sourceComponent: Item { FileToolTip { visible: true; text: card.locationText } }
                    }
                }
            }

            Text {
                objectName: "files-card-list-location"
                visible: text.length > 0
                x: 48
                y: 54
                width: card.width - 323
                text: card.listMode ? card.locationText : ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: "#8993a5"
                font.pixelSize: 11
                HoverHandler { id: listLocationHover }
                Loader {
                    active: listLocationHover.hovered
                    anchors.fill: parent
                    sourceComponent: Item { FileToolTip { visible: true; text: card.locationText } }
                }
            }

            Row {
                visible: !card.listMode
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: 42
                anchors.rightMargin: 38
                anchors.bottomMargin: 14
                Text {
                    width: parent.width - (gridSize.visible ? gridSize.implicitWidth : 0)
                    text: !card.listMode && card.entry.modified ? card.entry.modified : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "#667085"
                    font.pixelSize: 12
                }
                Text {
                    id: gridSize
                    visible: card.width >= 220
                    text: card.width >= 220 && !card.listMode && card.entry.size ? card.entry.size : ""
                    textFormat: Text.PlainText
                    color: "#667085"
                    font.pixelSize: 12
                }
            }

            Row {
                visible: card.listMode
                anchors.right: parent.right
                anchors.rightMargin: 42
                anchors.verticalCenter: parent.verticalCenter
                spacing: 18
                Text {
                    text: card.listMode && card.entry.modified ? card.entry.modified : ""
                    textFormat: Text.PlainText
                    color: "#667085"
                    font.pixelSize: 12
                }
                Text {
                    width: 56
                    horizontalAlignment: Text.AlignRight
                    text: card.listMode && card.entry.size ? card.entry.size : ""
                    textFormat: Text.PlainText
                    color: "#667085"
                    font.pixelSize: 12
                }
            }

            Item {
                objectName: "files-card-check"
                x: card.listMode ? 10 : 6
                y: card.listMode ? (card.height - height) / 2 : card.height - 35
                width: 28
                height: 28
                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: card.selectionShown
                Accessible.onToggleAction: card.selected(card.index, 0, true)
                Rectangle {
                    x: 5
                    y: 5
                    width: 18
                    height: 18
                    radius: 3
                    color: card.selectionShown ? "#0866e6" : "white"
                    border.color: card.selectionShown ? "#0866e6" : "#91a0b7"
                    Text {
                        anchors.centerIn: parent
                        visible: card.selectionShown
                        text: "✓"
                        color: "white"
                        font.pixelSize: 14
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: card.selected(card.index, 0, true)
                }
            }

            Rectangle {
                objectName: "files-card-more"
                width: 28
                height: 28
                radius: 6
                x: card.width - width - (card.listMode ? 0 : 4)
                y: card.listMode ? (card.height - height) / 2 : card.height - 33
                color: moreArea.pressed || moreArea.containsMouse ? "#edf5ff" : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: "更多操作"
                Accessible.onPressAction: card.menuRequested(card.entry, card.index)
                Image {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    rotation: 90
                    sourceSize: Qt.size(40, 40)
                    source: IconPaths.source("more", "#667085")
                }
                MouseArea {
                    id: moreArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: card.menuRequested(card.entry, card.index)
                }
                Loader {
                    active: moreArea.containsMouse
                    anchors.fill: parent
                    sourceComponent: Item { FileToolTip { visible: true; delay: 600; text: "更多操作" } }
                }
            }
        }
    }

    DropArea {
        id: drop
        objectName: "files-card-drop"
        property bool tagDrag: false
        anchors.fill: parent
        enabled: card.dropEnabled && card.entry.readOnly !== true && card.entry.virtualFolder !== true
        onEnabledChanged: if (!enabled) tagDrag = false
        onEntered: function (drag) {
            tagDrag = drag.formats.indexOf(card.workspace.tagMimeType) >= 0
            const accept = (tagDrag && card.entry.protectedRoot !== true)
                           || (card.entry.directory === true && drag.hasUrls && drag.urls.length > 0)
            if (!accept) {
                tagDrag = false
                drag.accepted = false
            } else {
                drag.accepted = true
            }
        }
        onExited: tagDrag = false
        onDropped: function (event) {
            tagDrag = false
            if (event.formats.indexOf(card.workspace.tagMimeType) >= 0) {
                const answer = card.workspace.dropTag(String(event.getDataAsString(card.workspace.tagMimeType)), card.entry.path)
                if (answer.ok) {
                    event.accept(Qt.CopyAction)
                } else {
                    event.accepted = false
                    card.dropFailed(answer.error)
                }
            } else if (card.entry.directory === true && event.hasUrls && event.urls.length > 0) {
                card.importRequested(event.urls, card.entry.path)
                event.acceptProposedAction()
            } else {
                event.accepted = false
            }
        }
    }

    Component {
        id: textPreview
        Rectangle {
            objectName: "files-card-text-preview"
            radius: 2
            color: "white"
            border.color: "#e9edf3"
            clip: true

            readonly property string content: card.thumbnail.text ? String(card.thumbnail.text) : ""
            readonly property int fontSize: Math.max(7, Math.min(11, card.width / 28))

            Text {
                x: 7
                y: 8
                width: 16
                horizontalAlignment: Text.AlignRight
                textFormat: Text.PlainText
                text: {
                    const lines = []
                    for (let i = 1; i <= (card.thumbnail.lineCount || 0); ++i)
                        lines.push(i)
                    return lines.join("\n")
                }
                font.family: "Consolas"
                font.pixelSize: parent.fontSize
                lineHeight: 1.4
                color: "#b4bdca"
            }
            Text {
                objectName: "files-card-text-content"
                x: 30
                y: 8
                width: Math.max(0, parent.width - 38)
                text: parent.content
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                font.family: "Consolas"
                font.pixelSize: parent.fontSize
                lineHeight: 1.4
                color: "#536173"
            }
            Text {
                visible: parent.content.length === 0
                anchors.centerIn: parent
                text: "空白文档"
                font.pixelSize: 11
                color: "#8993a5"
            }
        }
    }
}
