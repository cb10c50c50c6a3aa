import QtQuick
import QtTest
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import Tessary.Spatial 1.0

TestCase {
    name: "SpatialDocument"

    SpatialDocument { id: document }
    NativeSpatialDocument { id: nativeDocument }

    function test_newDocument() {
        compare(document.revision, 0)
        compare(document.activeTool, "pan")
        compare(document.selectedId, "")
        compare(document.groups.length, 0)
        compare(document.coordinateDisplay, "EPSG:3857")
        compare(document.symbols[0].id, "symbol-blue")
        compare(document.quickTemplates.length, 3)
        compare(document.sourceJob.busy, false)
        compare(nativeDocument.activeLayer, null)
        verify(document.displayThreshold >= 1)
    }

    function test_catalogue() {
        const catalog = document.commandCatalog()
        compare(catalog.length, 109)
        compare(catalog[0].name, "spatial.project.create")
        compare(catalog[0].actionId, "spatial.project.create")
        compare(catalog[108].name, "spatial.coordinates.setDisplay")
        compare(catalog[108].version, 3)
        compare(typeof catalog[0].inputSchema, "object")
    }

    function test_readsOfAnEmptyDocument() {
        compare(document.nodeExtent("group-1").error, "invalid_extent_node")
        compare(document.queryFeatures("layer-1").error, "invalid_query")
        compare(document.queryFeatures("layer-1", 0, 1001).error, "invalid_query")
        // "Nothing" reads as null, never as undefined.
        const reads = {
            "findNode": document.findNode("nope"),
            "featureDetails": document.featureDetails("nope"),
            "selection": nativeDocument.selection,
            "activeGroup": nativeDocument.activeGroup,
            "activeLayer": nativeDocument.activeLayer,
            "activeLayerSummary": nativeDocument.activeLayerSummary
        }
        for (const name in reads)
            verify(reads[name] === null, name + " answers " + reads[name])
        compare(Object.keys(document.nodeSummary("nope")).length, 0)
        compare(document.filteredRows("road").length, 0)
        compare(document.resourceList("never").length, 0)
        verify(document.canUseTool("select"))
        verify(!document.canUseTool("point"))
        verify(document.allowed("line", "bezier"))
        compare(document.typeName("polygon"), "面")
    }
}
