import QtQuick
import Tessary.AI

// The assistant's Markdown as one text: the native parser with HTML off and
// images reduced to their alt text. The text is shown piece by piece (each
// about 4,000 characters, cut between top-level blocks), one read-only editor
// item each, and only a piece whose source changed is read and laid out
// again: while an answer streams that is the last one, so a refresh costs
// the same at 70,000 characters as at 4,000. A piece is read straight into
// its item's document, never through HTML. Reading it back (`length`,
// `getText`, `linkAt`) treats the pieces as one text, a line break between
// two.
Column {
    id: body

    required property string markdown
    property color textColor: "#0a0a0a"
    // Raised as piece items come and go, so that the sums below see them.
    property int itemRevision: 0

    // Summed here rather than left to the column, which arranges its
    // pieces only at the next polish: the message row must know its height
    // as soon as it is made.
    height: {
        let total = Math.max(0, pieceRepeater.count - 1) * body.spacing + body.itemRevision * 0
        for (let i = 0; i < pieceRepeater.count; ++i) {
            const item = pieceRepeater.itemAt(i)
            if (item)
                total += item.height
        }
        return total
    }
    readonly property real contentWidth: {
        let widest = body.itemRevision * 0
        for (let i = 0; i < pieceRepeater.count; ++i) {
            const item = pieceRepeater.itemAt(i)
            if (item)
                widest = Math.max(widest, item.contentWidth)
        }
        return widest
    }
    readonly property int length: {
        let total = Math.max(0, pieceRepeater.count - 1) + body.itemRevision * 0
        for (let i = 0; i < pieceRepeater.count; ++i) {
            const item = pieceRepeater.itemAt(i)
            if (item)
                total += item.length
        }
        return total
    }

    // The plain text between two positions of the whole text.
    function getText(start, end) {
        const parts = []
        for (let i = 0; i < pieceRepeater.count; ++i) {
            const item = pieceRepeater.itemAt(i)
            parts.push(item ? item.getText(0, item.length) : "")
        }
        return parts.join("\n").substring(start, end)
    }
    // The link under a point of the body, or "".
    function linkAt(x, y) {
        const item = body.childAt(x, y)
        if (!item || item === pieceRepeater)
            return ""
        const at = body.mapToItem(item, x, y)
        return item.linkAt(at.x, at.y)
    }

    // Brings the pieces in line with the text: unchanged pieces keep their
    // item and their layout. The sources shown are kept here as well, so
    // that comparing them reads no model item; lengths are compared first,
    // as comparing two script strings of equal length hashes both.
    property var shownSources: []
    function sync() {
        const next = AiMarkdown.pieces(body.markdown)
        const shown = body.shownSources
        const common = Math.min(next.length, pieces.count)
        for (let i = 0; i < common; ++i) {
            if (shown[i].length !== next[i].length || shown[i] !== next[i])
                pieces.setProperty(i, "source", next[i])
        }
        if (pieces.count > next.length)
            pieces.remove(next.length, pieces.count - next.length)
        for (let i = common; i < next.length; ++i)
            pieces.append({ source: next[i] })
        body.shownSources = next
    }

    onMarkdownChanged: sync()
    Component.onCompleted: sync()

    ListModel {
        id: pieces
    }

    Repeater {
        id: pieceRepeater
        model: pieces
        onItemAdded: ++body.itemRevision
        onItemRemoved: ++body.itemRevision

        TextEdit {
            id: piece
            required property string source
            width: body.width
            height: Math.ceil(implicitHeight)
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: false
            activeFocusOnPress: false
            font.pixelSize: 12
            color: body.textColor
            property bool made: false
            onSourceChanged: {
                if (made)
                    AiMarkdown.render(piece.textDocument, piece.source)
            }
            Component.onCompleted: {
                made = true
                AiMarkdown.render(piece.textDocument, piece.source)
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
