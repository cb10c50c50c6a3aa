import QtQuick
import Tessary.AI
import "AiMessageLayout.js" as MessageLayout

// The assistant's Markdown as one text: the native parser with HTML off and
// images reduced to their alt text. The text is shown piece by piece (each
// about 800 characters, cut between top-level blocks), one read-only editor
// item each, and only a piece whose source changed is read and laid out
// again: while an answer streams that is the last one, so a refresh costs
// the same at 70,000 characters as at 2,000. A piece is read straight into
// its item's document, never through HTML. Reading it back (`length`,
// `getText`, `linkAt`) treats the pieces as one text, a line break between
// two (a piece whose item is not made yet reads as empty). Each piece has
// its own place, below the pieces before it, counted with the size measured
// for those whose items are not made yet: so the pieces within sight can be
// made first, wherever they are in a long answer, and the others after, a
// few at each frame. Only the pieces within sight (`sightTop` to
// `sightBottom`, in the body's coordinates) are in the scene: the others keep
// their place, text and layout but no scene nodes, so moving the list or
// drawing a refresh costs the same for a long answer as for a short one. A
// new width reaches the pieces in sight at once and the others a few at a
// time, a slice of each frame, so that laying a long answer out again never
// stalls the panel. Nothing is made before the body has a width: a piece
// made at none would be laid out a character to a line, and the row that
// holds it would change its height after the list has placed it.
Item {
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

    // The piece items by piece, empty for a piece whose item is not made
    // yet; as long as the pieces of the text last brought in line.
    property var slots: []
    property int madeCount: 0
    // The top of every piece, made or not, as placePieces() last set them.
    property var tops: []
    // The pieces whose item is to be made, or to be read again.
    property var pending: []
    property int pendingCount: 0
    // Whether the body's height is final: every piece made, or the ones
    // still to come reserved at their measured size.
    readonly property bool settled: pendingCount === 0 || reserved.heights !== undefined

    readonly property real contentWidth: {
        const reserved = body.reserved.widths || []
        const slots = body.slots
        let widest = body.itemRevision * 0
        for (let i = 0; i < slots.length; ++i) {
            const item = slots[i]
            if (item)
                widest = Math.max(widest, item.edit.contentWidth)
            else if (i < reserved.length)
                widest = Math.max(widest, reserved[i])
        }
        return widest
    }
    readonly property int length: {
        const slots = body.slots
        let total = Math.max(0, slots.length - 1) + body.itemRevision * 0
        for (let i = 0; i < slots.length; ++i) {
            const item = slots[i]
            if (item)
                total += item.edit.length
        }
        return total
    }

    // The plain text between two positions of the whole text.
    function getText(start, end) {
        const parts = []
        const slots = body.slots
        for (let i = 0; i < slots.length; ++i) {
            const item = slots[i]
            parts.push(item ? item.edit.getText(0, item.edit.length) : "")
        }
        return parts.join("\n").substring(start, end)
    }
    // The link under a point of the body, or "".
    function linkAt(x, y) {
        const item = body.childAt(x, y)
        if (!item || !item.edit)
            return ""
        const at = body.mapToItem(item.edit, x, y)
        return item.edit.linkAt(at.x, at.y)
    }

    // Places every piece from piece `from` on (0 if not given) below the
    // one before it, an unmade piece counted with its reserved height, and
    // takes the sum as the body's height: the message row must know its
    // height as soon as it is made. The pieces above `from` keep their
    // place, so a growing end or a piece made deep in a long answer moves
    // only those below it. Placing moves the list, which may lay pieces out
    // again at a new width and so ask for another pass: that pass follows
    // the one under way.
    property bool placing: false
    property int placeAgainFrom: -1
    function placePieces(from) {
        const slots = body.slots
        const tops = body.tops
        // From a piece whose top is known.
        let first = Math.max(0, Math.min(from === undefined ? 0 : from, tops.length - 1, slots.length))
        if (body.placing) {
            body.placeAgainFrom = body.placeAgainFrom < 0 ? first : Math.min(body.placeAgainFrom, first)
            return
        }
        body.placing = true
        for (let pass = 0; pass < 4; ++pass) {
            body.placeAgainFrom = -1
            const reserved = body.reserved.heights || []
            tops.length = slots.length
            let top = first > 0 ? tops[first] : 0
            for (let i = first; i < slots.length; ++i) {
                tops[i] = top
                const item = slots[i]
                if (item) {
                    if (item.y !== top)
                        item.y = top
                    top += item.height
                } else if (i < reserved.length) {
                    top += reserved[i]
                }
            }
            body.height = top
            if (body.placeAgainFrom < 0)
                break
            first = body.placeAgainFrom
        }
        body.placing = false
    }
    onReservedChanged: placePieces()

    // Brings the pieces in line with the text: unchanged pieces keep their
    // item and their layout. A body being made for a text of 12 pieces at
    // most (a usual answer, or one that starts streaming) takes as many as
    // it can in about 40 ms; afterwards the first changed or new piece is
    // laid out at once and any others in slices of about 8 ms, one per
    // frame, so that an answer that grew by several pieces since the last
    // refresh is laid out and drawn in steps rather than in one long stall.
    // A body made for a complete text longer than that measures its pieces
    // (a layout without items, a fraction of the cost of making them) and
    // reserves the size of those still to come: its message row must have
    // its final size the moment it is made, as the list places the row by
    // it. A row that grew afterwards would land elsewhere than placed, be
    // dropped and made again, over and over. Its pieces are then made
    // where the list shows them first (the list places the row only after
    // making it, so that waits for the next pass of the event loop), and
    // the others in slices, one per frame; whenever the list moves, the
    // pieces that came into sight go before the rest.
    // The sources shown are kept here as well, so that comparing them reads
    // no item; lengths are compared first, as comparing two script strings
    // of equal length hashes both.
    property var shownSources: []
    property var targetSources: []
    // Set while the text waits for a width to be shown at.
    property bool syncWaiting: false
    function sync() {
        if (body.width <= 0) {
            body.syncWaiting = true
            return
        }
        body.syncWaiting = false
        const next = AiMarkdown.pieces(body.markdown)
        body.targetSources = next
        const made = body.madeCount > 0
        if (!made)
            body.measuring = body.complete
        else if (!body.complete)
            body.measuring = false
        const slots = body.slots
        const shown = body.shownSources
        let removed = false
        for (let i = next.length; i < slots.length; ++i) {
            if (slots[i]) {
                body.removePiece(slots[i])
                removed = true
            }
        }
        const resized = slots.length !== next.length
        slots.length = next.length
        shown.length = next.length
        const pending = []
        let count = 0
        for (let i = 0; i < next.length; ++i) {
            const was = shown[i]
            pending[i] = was === undefined || was.length !== next[i].length || was !== next[i]
            if (pending[i])
                ++count
        }
        body.pending = pending
        body.pendingCount = count
        if (removed || resized)
            ++body.itemRevision
        if (!made && body.complete && next.length > 12) {
            body.reserveSizes()
            body.placePieces()
            sightTimer.restart()
            return
        }
        body.placePieces()
        body.applyPieces(made ? 0 : 40, made ? 1 : 12, false)
        // Only a text longer than the pieces just taken is measured.
        body.reserveSizes()
        body.placePieces()
    }
    function removePiece(item) {
        item.visible = false
        item.parent = null
        item.destroy()
        --body.madeCount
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
        if (body.measuring && body.width > 0 && body.madeCount < body.targetSources.length) {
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
    // The next piece to bring in line: the first within sight, else the
    // first of all (or, with `inSightOnly`, none: -1). A piece neither made
    // nor measured has no place of its own yet (a streaming answer's new
    // pieces all stand at its end, with no height): it comes in order.
    function nextPending(inSightOnly) {
        if (body.pendingCount === 0)
            return -1
        const pending = body.pending
        const slots = body.slots
        const tops = body.tops
        const reserved = body.reserved.heights || []
        const top = body.sightTop
        const bottom = body.sightBottom
        let first = -1
        for (let i = 0; i < pending.length; ++i) {
            if (!pending[i])
                continue
            if (first < 0)
                first = i
            const at = tops[i]
            if (at === undefined || at > bottom)
                continue
            const item = slots[i]
            if (!item && i >= reserved.length)
                continue
            const height = item ? item.height : reserved[i]
            if (at + height >= top)
                return i
        }
        return inSightOnly ? -1 : first
    }
    // Applies differences for about `budget` ms and `most` of them at most
    // (one at least), those within sight first (with `inSightOnly`, those
    // alone); the timer goes on with any left.
    function applyPieces(budget, most, inSightOnly) {
        const started = Date.now()
        let applied = 0
        for (let i = body.nextPending(inSightOnly); i >= 0; i = body.nextPending(inSightOnly)) {
            body.applyPiece(i)
            if (++applied >= most || Date.now() - started >= budget)
                break
        }
        if (body.pendingCount > 0) {
            if (!nextPiece.running)
                nextPiece.start()
        } else {
            nextPiece.stop()
        }
    }
    // Makes the item of piece `i`, or reads its new source into it.
    function applyPiece(i) {
        const source = body.targetSources[i]
        const item = body.slots[i]
        if (item) {
            item.source = source
        } else {
            body.slots[i] = pieceComponent.createObject(body, { source: source, index: i, y: body.tops[i] || 0 })
            ++body.madeCount
            ++body.itemRevision
        }
        body.shownSources[i] = source
        body.pending[i] = false
        --body.pendingCount
        body.placePieces(i)
    }

    // The slice timers repeat while work is left, and stop once none is: a
    // timer that ended and was started again from its own handler, slice
    // after slice, left the animation timer without animations and had it
    // registered again each time, and now and then its pause stopped the
    // animation driver before the stop already queued for it ran ("driver
    // is not running", during long scroll bar drags).
    Timer {
        id: nextPiece
        interval: 16
        repeat: true
        onTriggered: body.applyPieces(8, 1000, false)
    }
    // The pieces that came into sight, made at the next pass of the event
    // loop: by then the list has placed the row and the view where the
    // move ends, so that pieces only passed over on the way are not made.
    Timer {
        id: sightTimer
        interval: 0
        onTriggered: body.applyPieces(40, 1000, true)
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
        const slots = body.slots
        for (let i = 0; i < slots.length; ++i) {
            const item = slots[i]
            if (!item || item.pieceWidth === body.width)
                continue
            if (item.edit.inSight || (slice && Date.now() - started < 8))
                item.pieceWidth = body.width
            else
                left = true
        }
        body.followingWidth = false
        if (!slice)
            return
        if (!left)
            widthTimer.stop()
        else if (!widthTimer.running)
            widthTimer.start()
    }
    onWidthChanged: {
        if (body.syncWaiting) {
            body.sync()
            return
        }
        body.reserveSizes()
        followWidth(true)
    }
    onSightTopChanged: {
        if (widthTimer.running)
            followWidth(false)
        if (body.pendingCount > 0 && !sightTimer.running)
            sightTimer.start()
    }
    Timer {
        id: widthTimer
        interval: 16
        repeat: true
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

    Component {
        id: pieceComponent

        // A slot keeps the piece's place while its text item is out of the
        // scene.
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
            // The pieces below move with it (not while it is being made:
            // its place is set once it is).
            onHeightChanged: {
                if (body.slots[slot.index] === slot)
                    body.placePieces(slot.index)
            }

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
