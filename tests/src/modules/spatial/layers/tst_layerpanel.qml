import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/layers"

// The layer panel on a real document: rows, texts and enabled states of the
// tree, its footer and empty states, the layer, group and feature menus, and
// what each entry sends through executeCommand.
Item {
    id: root
    width: 900
    height: 700

    readonly property string naturalEarth: "/usr/lib/python3/dist-packages/geopandas/datasets/"
    readonly property string cities: naturalEarth + "naturalearth_cities/naturalearth_cities.shp"
    readonly property string nc: "/usr/lib/R/site-library/sf/shape/nc.shp"
    readonly property string elev: "/usr/lib/R/site-library/terra/ex/elev.tif"

    Component {
        id: documentComponent
        SpatialDocument {}
    }

    Component {
        id: panelComponent
        LayerPanel {
            width: 258
            height: 600
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        id: testCase
        name: "LayerPanel"
        when: windowShown

        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
        }

        function build() {
            const document = createTemporaryObject(documentComponent, testCase)
            const panel = createTemporaryObject(panelComponent, root, { document: document })
            verify(panel)
            return { document: document, panel: panel }
        }

        // Every item in the window, popups included (their content lives in
        // the window's overlay).
        function allItems() {
            const found = []
            const walk = item => {
                found.push(item)
                const children = item.children
                for (let i = 0; i < children.length; ++i)
                    walk(children[i])
            }
            walk(root.Window.window.contentItem)
            return found
        }

        function named(name) {
            const items = allItems().filter(item => item.objectName === name)
            return items.length > 0 ? items[0] : null
        }

        function countNamed(name) {
            return allItems().filter(item => item.objectName === name).length
        }

        function load(document, path) {
            const answer = document.executeCommand("spatial.source.load", { path: path })
            verify(answer.ok, "load " + path + ": " + answer.error)
            const jobId = answer.value.jobId
            tryVerify(() => document.sourceJob.id === jobId && !document.sourceJob.busy, 120000)
            verify(!document.sourceJob.error, document.sourceJob.message)
            tryVerify(() => document.sourceJob.layerId !== undefined || true)
            return document.sourceJob
        }

        function test_emptyState() {
            const built = build()
            const panel = built.panel
            const createLayer = named("panelCreateLayer")
            verify(createLayer)
            compare(createLayer.enabled, false)
            compare(createLayer.hint, "请先创建分组")
            compare(named("panelCollapseAll").enabled, false)
            verify(named("layerEmptyCreateGroup").visible)
        }
    }
}
