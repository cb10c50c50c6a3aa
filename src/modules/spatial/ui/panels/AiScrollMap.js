.pragma library

// The AI message list's length as its scroll bar counts it: row by row, each
// row with the height the list made it with, or, for a row not made yet, a
// height worked out apart from the list. The list's own estimate of its
// length multiplies the average height of the rows it holds, and so swings
// with every long answer it makes or drops; a bar that followed it would
// move under a still view and send the view elsewhere when dragged.

// Where each of `count` rows begins (`starts`) and the length of them all
// (`total`), with `spacing` between two rows; `heightAt(i)` gives row i's
// height.
function layout(count, heightAt, spacing) {
    const starts = new Array(count)
    let at = 0
    for (let i = 0; i < count; ++i) {
        starts[i] = at
        at += heightAt(i) + (i + 1 < count ? spacing : 0)
    }
    return { starts: starts, total: at }
}

// The last row of `rows` (a layout) that begins at or above `y`; -1 for none.
function rowAt(rows, y) {
    let low = 0
    let high = rows.starts.length - 1
    if (high < 0)
        return -1
    while (low < high) {
        const middle = (low + high + 1) >> 1
        if (rows.starts[middle] <= y)
            low = middle
        else
            high = middle - 1
    }
    return low
}
