import QtQuick
import QtTest
import Tessary.Spatial 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/layers"

// The attribute table over a million points loaded as a source: pages of
// 1000 rows sorted by name, a condition applied through the condition
// dialog, the last page by number and a page turn, each from the request to
// the page on show; and how many row delegates exist while it shows. The
// wait polls every millisecond (tryVerify would round up to its 50 ms poll)
// and ends with the next frame drawn. The GeoPackage's path comes in the
// environment of run.sh, written into a copy of this file.
Item {
    id: root
    width: 1400
    height: 900

    readonly property string points: "@POINTS@"

    // Changed once a page has arrived, so that a frame is drawn and
    // waitForRendering() does not wait for a frame nothing asks for.
    Rectangle {
        id: frameTick
        property bool flip: false
        width: 1
        height: 1
        color: flip ? "#000002" : "#000001"
    }

    Component {
        id: documentComponent
        NativeSpatialDocument {}
    }

    Component {
        id: panelComponent
        SpatialAttributeTable {
            width: root.width
            height: root.height
        }
    }

    TestCase {
        name: "AttributeTableBench"
        when: windowShown

        // Looked up once: the wait polls every millisecond, and a search of
        // the item tree at each poll loads the GUI thread it measures.
        property var progress: null

        function settled(panel) {
            if (!progress)
                progress = findChild(panel, "attributeSearchProgressDialog")
            return panel.sourceRequest === "" && !panel.sourceRefreshPending && panel.summary.ok === true
                && !progress.visible
        }

        function delegates(panel) {
            const rows = findChild(panel, "attributeTableRows")
            let count = 0
            for (let i = 0; i < rows.contentItem.children.length; ++i)
                count += rows.contentItem.children[i].visible ? 1 : 0
            return count
        }

        function median(values) {
            const sorted = values.slice().sort((a, b) => a - b)
            return sorted[Math.floor(sorted.length / 2)]
        }

        // Milliseconds from step(run) until the page is on show, five times.
        function timed(panel, label, step) {
            const runs = []
            for (let i = 0; i < 5; ++i) {
                panel.setQuery({ sortField: "id", descending: false, expression: "" })
                tryVerify(() => settled(panel), 120000)
                const start = Date.now()
                step(i)
                while (!settled(panel) && Date.now() - start < 120000)
                    wait(1)
                verify(settled(panel), label)
                frameTick.flip = !frameTick.flip
                waitForRendering(root)
                runs.push(Date.now() - start)
            }
            console.info("bench", label, median(runs), "ms; query", Math.round(panel.summary.queryMs), "ms; filtered", panel.summary.filtered, "; delegates", delegates(panel))
        }

        function test_millionPoints() {
            const document = createTemporaryObject(documentComponent, root)
            const panel = createTemporaryObject(panelComponent, root, { document: document })
            const loadStart = Date.now()
            const answer = document.executeCommand("spatial.source.load", { path: root.points })
            verify(answer.ok, answer.error)
            tryVerify(() => document.sourceJob.id === answer.value && !document.sourceJob.busy, 1800000)
            compare(document.sourceJob.error || "", "")
            console.info("bench load", Date.now() - loadStart, "ms")
            const layer = document.sourceJob.layerIds[0]
            panel.viewLayer(layer)
            tryVerify(() => settled(panel), 120000)
            panel.requestPageSize(1000)
            tryVerify(() => settled(panel), 120000)
            timed(panel, "sort-name", () => panel.setQuery({ sortField: "attr:name", descending: false }))
            const dialog = findChild(panel, "attributeConditionDialog")
            // Each run writes the condition differently (trailing spaces), so
            // that no run is answered from the rows an earlier one found.
            timed(panel, "condition", run => {
                dialog.show()
                findChild(dialog.contentItem, "conditionExpression").text = "[copy] >= 2000 AND [name] >= 'S'" + " ".repeat(run)
                dialog.validate("close")
            })
            console.info("bench condition-count", panel.summary.filtered, "in the table,", dialog.matched, "in the dialog")
            timed(panel, "last-page", () => panel.requestPage(Math.ceil(panel.summary.filtered / 1000) - 1))
            timed(panel, "next-page", () => panel.requestPage(1))
        }
    }
}
