import QtQuick
import QtTest
import "qrc:/qt/qml/Tessary/modules/spatial/model"

// Styles and symbols as the style panels drive them: a layer styled from a
// library symbol with a patch, a feature with its own symbol, undo and redo,
// a symbol saved into the library and found again, and all of it back in a
// fresh document after the project is saved and reopened.
TestCase {
    id: testCase
    name: "Styles"

    Component {
        id: documentComponent
        SpatialDocument {}
    }

    function run(document, name, args) {
        const result = document.executeCommand(name, args || {})
        verify(result.ok, name + ": " + result.error)
        return result.value
    }

    function waitSaved(document) {
        tryVerify(() => !document.projectState.busy && !document.projectState.dirty, 20000)
        compare(document.projectState.error, "")
    }

    function test_styleSaveAndReopen() {
        let first = createTemporaryObject(documentComponent, testCase)
        run(first, "spatial.project.create", { name: "样式工程" })
        waitSaved(first)
        const layer = run(first, "spatial.layer.create", { groupId: "group-1", name: "站点", type: "point" })
        const feature = run(first, "spatial.feature.create", {
            layerId: layer, tool: "point", coordinates: [[116.39, 39.91]]
        })

        run(first, "spatial.layer.style", { layerId: layer, symbolId: "p-square", style: { fill: "#12ab34", size: 30 } })
        let details = first.styleDetails(feature)
        compare(details.inherit, true)
        compare(details.layerId, layer)
        compare(details.symbol.style.fill, "#12ab34")
        compare(details.symbol.style.size, 30)
        compare(details.symbol.source.shape, "square")

        run(first, "spatial.node.style", { id: feature, inherit: false, style: { fill: "#ff0000" }, shown: false })
        details = first.styleDetails(feature)
        compare(details.inherit, false)
        compare(details.shown, false)
        compare(details.symbol.style.fill, "#ff0000")
        compare(details.symbol.style.size, 30)
        run(first, "spatial.history.undo")
        compare(first.styleDetails(feature).inherit, true)
        run(first, "spatial.history.redo")
        compare(first.styleDetails(feature).symbol.style.fill, "#ff0000")

        const entry = first.symbolDetails("p-circle")
        entry.id = ""
        entry.name = "我的站点"
        entry.tags = ["站点", "样式测试专用"]
        const symbolId = run(first, "spatial.symbol.save", { entry: entry })
        verify(symbolId.startsWith("symbol-"))
        const page = first.querySymbols({ search: "样式测试专用" }, 0, 10)
        compare(page.total, 1)
        compare(page.items[0].id, symbolId)
        compare(page.items[0].sourceKind, "basic")
        compare(first.symbolDetails(symbolId).name, "我的站点")
        compare(first.symbolPageOffset(symbolId, {}), 0)
        const menu = first.featureMenuState(feature)
        compare(menu.canStyle, true)
        compare(menu.revision, first.revision)
        waitSaved(first)

        const path = first.projectState.path
        const layerDetails = JSON.stringify(first.styleDetails(layer).symbol)
        const featureDetails = JSON.stringify(first.styleDetails(feature).symbol)
        verify(first.projectCanClose())
        first.destroy()
        first = null
        wait(0)

        const second = createTemporaryObject(documentComponent, testCase)
        run(second, "spatial.project.open", { path: path })
        waitSaved(second)
        compare(JSON.stringify(second.styleDetails(layer).symbol), layerDetails)
        compare(JSON.stringify(second.styleDetails(feature).symbol), featureDetails)
        compare(second.styleDetails(feature).shown, false)
        compare(second.symbolDetails(symbolId).name, "我的站点")
        compare(second.querySymbols({ search: "样式测试专用" }).total, 1)
    }
}
