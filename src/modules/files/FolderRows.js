.pragma library

// Brings a ListModel of folder rows ({fileName, fileUrl}) in line with a new
// listing of the same folder by removing the rows that went and inserting
// the rows that came, each where it belongs. The rows that stay keep their
// items, so a view over the model keeps its scroll position and the row
// under the pointer; a model reset would send the view back to the top.
// Both lists are in the listing's order. When the rows that stay are no
// longer in that order (the sort changed), the rows are replaced as a whole.
function merge(model, listing) {
    const wanted = new Set(listing.map(row => row.fileUrl))
    for (let i = model.count - 1; i >= 0; --i) {
        if (!wanted.has(model.get(i).fileUrl))
            model.remove(i)
    }
    for (let i = 0; i < listing.length; ++i) {
        if (i < model.count && model.get(i).fileUrl === listing[i].fileUrl)
            continue
        model.insert(i, listing[i])
    }
    if (model.count > listing.length) {
        model.clear()
        model.append(listing)
    }
}

// The row of `model` whose fileUrl is `url`, or -1.
function indexOf(model, url) {
    for (let i = 0; i < model.count; ++i) {
        if (model.get(i).fileUrl === url)
            return i
    }
    return -1
}
