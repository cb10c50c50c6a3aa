.pragma library

// The documents of the symbol tests: the Natural Earth cities drawn as
// features of a point layer and the countries loaded as a source.

function readJson(path) {
    const request = new XMLHttpRequest()
    request.open("GET", "file://" + path, false)
    request.send()
    return JSON.parse(request.responseText)
}

function run(test, document, name, payload) {
    const result = document.executeCommand(name, payload, -1)
    test.verify(result.ok, name + ": " + result.error)
    return result.value
}

// Draws every city as a feature of a new point layer "城市"; answers
// {group, cities, features}.
function drawCities(test, document, collection) {
    const group = run(test, document, "spatial.group.create", { name: "自然地球" })
    const cities = run(test, document, "spatial.layer.create", { groupId: group, name: "城市", type: "point" })
    const features = []
    for (const feature of collection.features) {
        features.push(run(test, document, "spatial.feature.create",
                          { layerId: cities, tool: "point", coordinates: [feature.geometry.coordinates] }))
    }
    return { group: group, cities: cities, features: features }
}

function loadCountries(test, document, path) {
    const answer = document.executeCommand("spatial.source.load", { path: path }, -1)
    test.verify(answer.ok, answer.error)
    test.tryVerify(() => document.sourceJob.id === answer.value && !document.sourceJob.busy, 120000)
    test.compare(document.sourceJob.error || "", "")
    return document.sourceJob.layerIds[0]
}

// A copy of a stored symbol under another name and group, saved as a new
// library symbol; answers its id.
function saveCopy(test, document, base, name, groupId) {
    const entry = Object.assign({}, base)
    entry.id = ""
    entry.name = name
    entry.groupId = groupId
    return run(test, document, "spatial.symbol.save", { entry: entry })
}
