import QtQuick
import Tessary.AI

// The assistant's Markdown as one text: the native parser with HTML off and
// images reduced to their alt text. The text is shown piece by piece (each
// about 4,000 characters, cut between top-level blocks), one read-only editor
// item each, and only a piece whose source changed is converted and laid out
// again: while an answer streams that is the last one, so a refresh costs
// the same at 70,000 characters as at 4,000. Reading it back (`length`,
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
    // item and their layout.
    function sync() {
        const next = AiMarkdown.pieces(body.markdown)
        const common = Math.min(next.length, pieces.count)
        for (let i = 0; i < common; ++i) {
            if (pieces.get(i).source !== next[i])
                pieces.set(i, { source: next[i], html: AiMarkdown.toRichText(next[i]) })
        }
        if (pieces.count > next.length)
            pieces.remove(next.length, pieces.count - next.length)
        for (let i = common; i < next.length; ++i)
            pieces.append({ source: next[i], html: AiMarkdown.toRichText(next[i]) })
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
            required property string html
            width: body.width
            height: Math.ceil(implicitHeight)
            text: html
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: false
            activeFocusOnPress: false
            font.pixelSize: 12
            color: body.textColor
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
