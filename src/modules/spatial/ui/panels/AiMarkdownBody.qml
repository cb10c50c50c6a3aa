import QtQuick
import Tessary.AI
import "AiMessageLayout.js" as MessageLayout

// The assistant's Markdown as one text: the native parser with HTML off and
// images reduced to their alt text. The text is shown piece by piece (each
// about 2,000 characters, cut between top-level blocks), one read-only editor
// item each, and only a piece whose source changed is read and laid out
// again: while an answer streams that is the last one, so a refresh costs
// the same at 70,000 characters as at 2,000. A piece is read straight into
// its item's document, never through HTML. Reading it back (`length`,
// `getText`, `linkAt`) treats the pieces as one text, a line break between
// two. Only the pieces within sight (`sightTop` to `sightBottom`, in the
// body's coordinates) are in the scene: the others keep their place, text
// and layout but no scene nodes, so moving the list or drawing a refresh
// costs the same for a long answer as for a short one. A new width reaches
// the pieces in sight at once and the others a few at a time, a slice of
// each frame, so that laying a long answer out again never stalls the panel.
Column {
    id: body

    required property string markdown
    // Set while an answer is awaited: its fonts are loaded in that wait, a
    // few at each pass of the event loop once the row is made, rather than
    // all by the answer's first text, which shows at once.
    property bool awaitingText: false
    // Set for a text that no longer grows (an answer that has ended, or one
    // opened from the history): the body takes its whole size at once.
    property bool complete: false
    // Whether the body was made for a complete text, and so measures its
    // pieces until their items are made: an answer that streamed in has
    // grown in sight and needs no measuring when it ends.
    property bool measuring: false
    // The sizes ("heights", "widths") of the pieces, measured while some of
    // their items are still to be made; empty otherwise.
    property var reserved: ({})
    property int fontStep: 0
    property color textColor: "#0a0a0a"
    property real sightTop: -1e9
    property real sightBottom: 1e9
    // Raised as piece items come and go, so that the sums below see them.
    property int itemRevision: 0

    // Summed here rather than left to the column, which arranges its
    // pieces only at the next polish: the message row must know its height
    // as soon as it is made.
    // A piece whose item is not made yet counts with its reserved size.
    height: {
        const reserved = body.reserved.heights || []
        const count = Math.max(pieceRepeater.count, reserved.length)
        let total = Math.max(0, count - 1) * body.spacing + body.itemRevision * 0
        for (let i = 0; i < count; ++i) {
            const item = i < pieceRepeater.count ? pieceRepeater.itemAt(i) : null
            if (item)
                total += item.height
            else if (i < reserved.length)
                total += reserved[i]
        }
        return total
    }
    readonly property real contentWidth: {
        const reserved = body.reserved.widths || []
        const count = Math.max(pieceRepeater.count, reserved.length)
        let widest = body.itemRevision * 0
        for (let i = 0; i < count; ++i) {
            const item = i < pieceRepeater.count ? pieceRepeater.itemAt(i) : null
            if (item)
                widest = Math.max(widest, item.edit.contentWidth)
            else if (i < reserved.length)
                widest = Math.max(widest, reserved[i])
        }
        return widest
    }
    readonly property int length: {
        let total = Math.max(0, pieceRepeater.count - 1) + body.itemRevision * 0
        for (let i = 0; i < pieceRepeater.count; ++i) {
            const item = pieceRepeater.itemAt(i)
            if (item)
                total += item.edit.length
        }
        return total
    }

    // The plain text between two positions of the whole text.
    function getText(start, end) {
        const parts = []
        for (let i = 0; i < pieceRepeater.count; ++i) {
            const item = pieceRepeater.itemAt(i)
            parts.push(item ? item.edit.getText(0, item.edit.length) : "")
        }
        return parts.join("\n").substring(start, end)
    }
    // The link under a point of the body, or "".
    function linkAt(x, y) {
        const item = body.childAt(x, y)
        if (!item || item === pieceRepeater)
            return ""
        const at = body.mapToItem(item.edit, x, y)
        return item.edit.linkAt(at.x, at.y)
    }

    // Brings the pieces in line with the text: unchanged pieces keep their
    // item and their layout. A body being made takes as many pieces as it
    // can in about 40 ms, 12 at most (a usual answer: all; the count bounds
    // the work also where the pieces' items are made only after, as the
    // repeater completes); afterwards the first changed or new piece is
    // laid out at once and any others in slices of about 8 ms, one per
    // frame, so that an answer that grew by several pieces since the last
    // refresh, or a long one opened from the history, is laid out and drawn
    // in steps rather than in one long stall. A body made for a complete
    // text longer than that measures its pieces (a layout without items, a
    // fraction of the cost of making them) and reserves the size of those
    // still to come: its message row must have its final size the moment it
    // is made, as the list places the row by it. A row that grew afterwards,
    // piece by piece, would land elsewhere than placed, be dropped and made
    // again with only its first pieces, over and over, and a long answer
    // opened from the history would end where those pieces end.
    // The sources shown are kept here as well, so that comparing them reads
    // no model item; lengths are compared first, as comparing two script
    // strings of equal length hashes both.
    property var shownSources: []
    property var targetSources: []
    function sync() {
        body.targetSources = AiMarkdown.pieces(body.markdown)
        const made = pieces.count > 0
        if (!made)
            body.measuring = body.complete
        else if (!body.complete)
            body.measuring = false
        if (made)
            body.applyPieces(0, 1)
        else
            body.applyPieces(40, 12)
        // Only a text longer than the pieces just taken is measured.
        body.reserveSizes()
    }
    // Measures the pieces of a body made for a complete text while some are
    // still to be made, at the body's width; forgets the sizes otherwise.
    // The sizes are mostly known already: the list's feed has the finished
    // answers measured on worker threads before their rows are made, and
    // again at a new width. A new width whose sizes are not known yet keeps
    // the old ones until the workers have measured them; only a body made
    // for a text nothing measured has its pieces laid out here.
    property real askedWidth: -1
    function reserveSizes() {
        if (body.measuring && body.width > 0 && pieces.count < body.targetSources.length) {
            const font = MessageLayout.answerFont()
            const known = AiMarkdown.cachedPieceSizes(body.targetSources, font, body.width)
            if (known.heights !== undefined) {
                body.reserved = known
            } else if (body.reserved.heights === undefined) {
                body.reserved = AiMarkdown.pieceSizes(body.targetSources, font, body.width)
            } else if (body.askedWidth !== body.width) {
                body.askedWidth = body.width
                AiMarkdown.measurePieces([body.markdown], font, body.width)
            }
        } else if (body.reserved.heights !== undefined) {
            body.reserved = {}
        }
    }
    Connections {
        target: AiMarkdown
        enabled: body.measuring && body.reserved.heights !== undefined
        function onPiecesMeasured() {
            body.reserveSizes()
        }
    }
    // Applies differences for about `budget` ms and `most` of them at most
    // (one at least); the timer goes on with any left.
    function applyPieces(budget, most) {
        const started = Date.now()
        let applied = 0
        while (body.applyPiece()) {
            if (++applied >= most || Date.now() - started >= budget) {
                nextPiece.restart()
                return
            }
        }
        nextPiece.stop()
    }
    // Applies the first difference between the pieces shown and the pieces
    // wanted; true when another one is left.
    function applyPiece() {
        const next = body.targetSources
        const shown = body.shownSources
        if (pieces.count > next.length) {
            pieces.remove(next.length, pieces.count - next.length)
            shown.length = next.length
            body.shownSources = shown
        }
        let i = 0
        while (i < shown.length && shown[i].length === next[i].length && shown[i] === next[i])
            ++i
        if (i === next.length)
            return false
        if (i < shown.length)
            pieces.setProperty(i, "source", next[i])
        else
            pieces.append({ source: next[i] })
        shown[i] = next[i]
        body.shownSources = shown
        return i + 1 < next.length
    }

    Timer {
        id: nextPiece
        interval: 16
        onTriggered: body.applyPieces(8, 1000)
    }

    // The width each piece is laid out at follows the body's: in sight at
    // once, elsewhere in slices of about 8 ms, one per frame. A slice moves
    // the list, which moves the sight: a move brings only the pieces that
    // came into sight, never a further slice, and none while a slice runs.
    property bool followingWidth: false
    function followWidth(slice) {
        if (body.followingWidth)
            return
        body.followingWidth = true
        const started = Date.now()
        let left = false
        for (let i = 0; i < pieceRepeater.count; ++i) {
            const item = pieceRepeater.itemAt(i)
            if (!item || item.pieceWidth === body.width)
                continue
            if (item.edit.inSight || (slice && Date.now() - started < 8))
                item.pieceWidth = body.width
            else
                left = true
        }
        body.followingWidth = false
        if (left && slice)
            widthTimer.restart()
    }
    onWidthChanged: {
        body.reserveSizes()
        followWidth(true)
    }
    onSightTopChanged: {
        if (widthTimer.running)
            followWidth(false)
    }
    Timer {
        id: widthTimer
        interval: 16
        onTriggered: body.followWidth(true)
    }

    onMarkdownChanged: sync()
    // The font work starts on the next turn of the event loop through the
    // body's own timer: a body removed before then (a tab or the panel
    // switched) takes its timer with it, where a deferred call would still
    // run on a body that is gone.
    onAwaitingTextChanged: {
        if (awaitingText) {
            fontStep = 0
            fontTimer.restart()
        }
    }
    function prepareFonts() {
        if (body.awaitingText && AiMarkdown.prepareFonts(MessageLayout.answerFont(), body.width, body.fontStep++))
            fontTimer.start()
    }
    Timer {
        id: fontTimer
        interval: 0
        onTriggered: body.prepareFonts()
    }
    Component.onCompleted: {
        sync()
        if (awaitingText)
            fontTimer.restart()
    }

    ListModel {
        id: pieces
    }

    Repeater {
        id: pieceRepeater
        model: pieces
        onItemAdded: ++body.itemRevision
        onItemRemoved: ++body.itemRevision

        // A slot keeps the piece's place in the column while its text item
        // is hidden (the column skips hidden items).
        Item {
            id: slot
            required property string source
            required property int index
            objectName: "aiMessagePiece-" + index
            readonly property alias edit: piece
            // Set to the body's width as the piece is made, then by
            // followWidth().
            property real pieceWidth: body.width
            width: body.width
            height: piece.height
            Component.onCompleted: pieceWidth = body.width

            TextEdit {
                id: piece
                property bool made: false
                readonly property bool inSight: slot.y + slot.height >= body.sightTop && slot.y <= body.sightBottom
                // Out of sight the item leaves the scene: a hidden item keeps
                // its text nodes in the scene graph, which then walks them
                // whenever the list moves.
                parent: inSight ? slot : null
                width: slot.pieceWidth
                height: Math.ceil(implicitHeight)
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: false
                activeFocusOnPress: false
                font.pixelSize: 12
                color: body.textColor
                Connections {
                    target: slot
                    function onSourceChanged() {
                        if (piece.made)
                            AiMarkdown.render(piece.textDocument, slot.source)
                    }
                }
                Component.onCompleted: {
                    made = true
                    AiMarkdown.render(piece.textDocument, slot.source)
                }
                onLinkActivated: link => {
                    if (AiMarkdown.isWebLink(link))
                        Qt.openUrlExternally(link)
                }
                HoverHandler {
                    cursorShape: AiMarkdown.isWebLink(piece.hoveredLink) ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
        }
    }
}
