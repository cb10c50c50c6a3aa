import QtQuick
import "../../shared/ErrorTexts.js" as ErrorTexts

// One line of cards of the entry view: in grid mode as many cards as fit
// across, in list mode one full-width row. The view hands a line scrolled
// out to the rows scrolled in, and the cards of the line take the new rows'
// entries; nothing is made while scrolling.
Item {
    id: line

    required property int index
    required property var host
    readonly property var workspace: host.workspace
    readonly property int columns: host.columns
    readonly property int first: index * columns
    // A line parked for reuse: its cards answer to no name.
    property bool pooled: false

    width: ListView.view ? ListView.view.width : 0
    height: host.cellHeight

    // A parked line reads nothing; taken back, it reads the rows it now
    // shows, which may be other entries of the same rows.
    ListView.onPooled: pooled = true
    ListView.onReused: {
        pooled = false
        refresh(first, first + columns - 1)
    }

    function entryAt(row) {
        return row >= 0 && row < host.entryCount ? workspace.item(row) : ({})
    }

    // Reads the entries of the rows from..to that this line shows.
    // The listing this line last read in full (the host counts them); its
    // cards read their rows when made.
    property int readListing: -1
    Component.onCompleted: readListing = host.listingStamp

    function refresh(from, to) {
        const low = Math.max(from, first)
        const high = Math.min(to, first + columns - 1)
        if (low <= first && high >= first + columns - 1)
            readListing = host.listingStamp
        for (let row = low; row <= high; ++row) {
            const card = cards.itemAt(row - first)
            if (card)
                card.entry = entryAt(row)
        }
    }

    onFirstChanged: {
        if (!pooled)
            refresh(first, first + columns - 1)
    }

    Connections {
        target: line.host
        enabled: !line.pooled
        function onListingSerialChanged() { line.refresh(line.host.refreshFrom, line.first + line.columns - 1) }
    }


    Repeater {
        id: cards
        // The last line holds only the rows left.
        model: Math.max(0, Math.min(line.columns, line.host.entryCount - line.first))

        FileCard {
            readonly property int column: modelData
            x: column * line.host.cellWidth
            width: line.host.listMode ? line.host.cellWidth : line.host.cellWidth - 16
            height: line.host.cellHeight - 12
            index: line.first + column
            visible: index < line.host.entryCount
            pooled: line.pooled || !visible
            workspace: line.workspace
            listMode: line.host.listMode
            selectionShown: line.host.rowSelection.showsSelected(index, entry.selected === true)
            dropEnabled: line.host.view.canDropTag
            tagDragActive: line.host.view.tagDragActive
            // Given when made, so that the card is laid out once; the line
            // assigns it afresh whenever its rows change.
            entry: line.entryAt(index)
            onSelected: function (row, modifiers, toggle) { line.workspace.select(row, modifiers, toggle) }
            onActivated: function (entry) { line.host.view.activate(entry) }
            onMenuRequested: function (entry, row) { line.host.view.context(entry, row) }
            onTagActivated: function (tag, modifiers) { line.host.view.activateTag(tag, modifiers) }
            onTagRequested: function (tag, anchor, path) {
                line.host.view.useAssignedTagActions().showMenu(path, tag, anchor)
            }
            onTagHoverChanged: function (hovered) {
                line.host.view.hoveredTagTargets = Math.max(0, line.host.view.hoveredTagTargets + (hovered ? 1 : -1))
            }
            onDropFailed: function (error) { line.host.view.notice = ErrorTexts.describeOr(error, "操作未完成：") }
            onImportRequested: function (urls, directory) {
                line.workspace.executeCommand("files.import", {
                    directory: directory,
                    sources: urls.map(function (url) { return String(url) })
                })
            }
        }
    }
}
