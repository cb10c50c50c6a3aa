.pragma library

// Bringing the control of an automation step into view before the pointer
// moves there.

// Scrolls every scrolling ancestor so that the target lies inside it.
function reveal(target) {
    for (let item = target.parent; item; item = item.parent) {
        if (item.contentItem === undefined || item.contentY === undefined || item.contentHeight === undefined)
            continue
        const content = item.contentItem
        if (!content || typeof content.mapFromItem !== "function")
            continue
        const box = target.mapToItem(content, 0, 0)
        const top = box.y
        const bottom = top + target.height
        if (top < item.contentY || bottom > item.contentY + item.height)
            item.contentY = Math.max(0, Math.min(top, item.contentHeight - item.height))
        if (item.contentX !== undefined && item.contentWidth > item.width) {
            const left = box.x
            if (left < item.contentX || left + target.width > item.contentX + item.width)
                item.contentX = Math.max(0, Math.min(left, item.contentWidth - item.width))
        }
    }
}
