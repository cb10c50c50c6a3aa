import QtQuick
import QtTest
import "qrc:/qt/qml/Tessary/modules/spatial/model"

// A project built through the document's commands comes back whole in a
// fresh document: tree, attributes, styles, name and the stored map view.
// New projects go to the throwaway project home the test runs with.
TestCase {
    id: testCase
    name: "ProjectRoundTrip"

    Component {
        id: documentComponent
        SpatialDocument {}
    }

    SignalSpy {
        id: openedSpy
        signalName: "projectOpened"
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

    function test_reopenedProjectHasTheSameContent() {
        let first = createTemporaryObject(documentComponent, testCase)
        openedSpy.target = first
        run(first, "spatial.project.create", { name: "往返工程" })
        compare(first.projectState.busy, true)
        compare(first.projectState.operation, "create")
        waitSaved(first)
        compare(openedSpy.count, 1)
        compare(first.projectState.bound, true)
        compare(first.projectState.name, "往返工程")

        const symbol = first.symbols.find(entry => entry.geometry === "line")
        verify(symbol !== undefined)
        const roads = run(first, "spatial.layer.create", {
            groupId: "group-1", name: "道路", type: "line", symbol: symbol,
            fieldDefinitions: [
                { name: "KVR_NAME", label: "名称", type: "String", length: 255 },
                { name: "lanes", label: "车道", type: "Integer64" }
            ]
        })
        // The first change of a saved project starts its save at once.
        compare(first.projectState.operation, "save")
        const street = run(first, "spatial.feature.create", {
            layerId: roads, tool: "line", coordinates: [[116.30, 39.90], [116.50, 39.91]]
        })
        run(first, "spatial.feature.setAttribute", { id: street, key: "lanes", value: 8 })
        run(first, "spatial.feature.setAttribute", { id: street, key: "KVR_NAME", value: "长安街" })
        const places = run(first, "spatial.layer.create", { groupId: "group-1", name: "地名", type: "point" })
        run(first, "spatial.feature.create", { layerId: places, tool: "point", coordinates: [[116.39, 39.91]] })
        run(first, "spatial.project.view", { camera: { longitude: 116.4, latitude: 39.9, zoom: 12 }, imagery: false })
        waitSaved(first)

        const path = first.projectState.path
        const id = first.projectState.id
        const tree = JSON.stringify(first.groups)
        const layer = first.findNode(roads).node
        verify(layer.symbol !== null)
        compare(first.findNode(street).node.attributes.lanes, 8)
        // Closing lets the project go.
        verify(first.projectCanClose())
        first.destroy()
        first = null
        wait(0)

        const second = createTemporaryObject(documentComponent, testCase)
        openedSpy.target = second
        openedSpy.clear()
        run(second, "spatial.project.open", { path: path })
        compare(second.projectState.operation, "open")
        waitSaved(second)
        compare(openedSpy.count, 1)
        compare(second.projectState.path, path)
        compare(second.projectState.id, id)
        compare(second.projectState.name, "往返工程")
        compare(second.projectView.camera.zoom, 12)
        compare(second.projectView.camera.longitude, 116.4)
        compare(second.projectView.imagery, false)
        compare(JSON.stringify(second.groups), tree)
        compare(second.findNode(roads).node.symbol, layer.symbol)
        compare(second.findNode(street).node.attributes.lanes, 8)
        compare(second.findNode(street).node.name, "长安街")
        compare(second.activeTool, "pan")
    }
}
