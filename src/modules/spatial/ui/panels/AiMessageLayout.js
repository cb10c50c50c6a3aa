.pragma library

// Sizes of the AI panel's message rows that are worked out before a row is
// made: the list's feed measures finished answers at the width their text
// will have.

// The width of an answer's bubble in a list `listWidth` wide.
function answerBubbleWidth(listWidth) {
    return 0.95 * listWidth
}

// The width of an answer's text: its bubble less the padding either side.
function answerTextWidth(listWidth) {
    return answerBubbleWidth(listWidth) - 2 * bubblePadding
}

// The padding left and right of a bubble's content.
const bubblePadding = 12

// The font an answer's text is laid out in.
function answerFont() {
    return Qt.font({ pixelSize: 12 })
}

// The height of an answer's row whose text is `textHeight` high: the
// bubble's padding above and below the text and the action row under it.
function answerRowHeight(textHeight) {
    return textHeight + 16 + 28
}

// What a row of the list that is not made yet, and has no text measured,
// is counted as: a short message with its action row.
const shortRowHeight = 64
