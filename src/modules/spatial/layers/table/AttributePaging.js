.pragma library

// Page arithmetic of the attribute table footer, kept apart from the layout
// so that it can be tested on its own.

function pageCount(filtered, pageSize) {
    return Math.max(1, Math.ceil(filtered / Math.max(1, pageSize)))
}

function pageSlots(width) {
    return width >= 900 ? 7 : width >= 680 ? 5 : width >= 480 ? 3 : 1
}

// The page numbers of the footer's buttons, 1-based, 0 for an ellipsis.
function visiblePages(pageIndex, count, slots) {
    const current = Math.max(1, Math.min(pageIndex + 1, count))
    const n = count
    const s = slots
    const range = (from, to) => {
        const pages = []
        for (let page = from; page <= to; ++page)
            pages.push(page)
        return pages
    }
    if (s <= 1)
        return [current]
    if (n <= s || s === 3) {
        const size = Math.min(n, s)
        const start = Math.max(1, Math.min(current - Math.floor(size / 2), n - size + 1))
        return range(start, start + size - 1)
    }
    const e = s - 2
    if (current < e)
        return range(1, e).concat([0, n])
    if (current > n - e + 1)
        return [1, 0].concat(range(n - e + 1, n))
    const r = (s - 5) / 2
    return [1, 0].concat(range(current - r, current + r)).concat([0, n])
}

// The zero-based page a typed page number asks for, or -1 when the text is
// not a whole number within the result.
function typedPage(text, count) {
    if (!/^[0-9]+$/.test(text))
        return -1
    const page = Number(text)
    return page >= 1 && page <= count ? page - 1 : -1
}
