import QtQuick
import QtTest
import Tessary.Spatial 1.0

// The panel models as QML creates and drives them: a loaded shapefile paged
// through the layer tree rows (100 rows and "更多…", then the rest on
// request) and through the attribute page model's request/apply handshake.
TestCase {
    id: testCase
    name: "PanelModels"

    readonly property string cities: "/usr/lib/python3/dist-packages/geopandas/datasets/"
                                     + "naturalearth_cities/naturalearth_cities.shp"

    Component {
        id: documentComponent
        NativeSpatialDocument {}
    }

    Component {
        id: rowsComponent
        SpatialRowsModel {}
    }

    Component {
        id: pageComponent
        SpatialAttributePageModel {
            onSourcePageReady: (request, metadata) => {
                if (metadata.ok)
                    applySourcePage(request)
            }
        }
    }

    function load(document, path) {
        const answer = document.executeCommand("spatial.source.load", { path: path })
        verify(answer.ok, answer.error)
        tryVerify(() => document.sourceJob.id === answer.value && !document.sourceJob.busy, 120000)
        compare(document.sourceJob.error, "")
        return document.sourceJob.layerIds[0]
    }

    function node(model, row) {
        return model.data(model.index(row, 0), 256).node
    }

    function sourceRows(model, layerId) {
        const rows = []
        for (let i = 0; i < model.rowCount(); ++i) {
            const id = node(model, i).id
            if (id.startsWith(layerId + "/source/"))
                rows.push(Number(id.substring(layerId.length + 8)))
        }
        return rows
    }

    function test_rowsAndPages() {
        const document = createTemporaryObject(documentComponent, testCase)
        const layerId = load(document, cities)
        // ogrinfo -so counts 243 cities.
        const total = 243

        const rows = createTemporaryObject(rowsComponent, testCase, { document: document })
        document.toggleExpanded(layerId)
        tryVerify(() => sourceRows(rows, layerId).length === 100, 30000)
        const more = node(rows, rows.rowCount() - 1)
        compare(more.kind, "more")
        compare(more.name, "更多…")
        rows.fetchMoreSource(layerId)
        compare(node(rows, rows.rowCount() - 1).name, "正在读取…")
        tryVerify(() => sourceRows(rows, layerId).length === 200 && !node(rows, rows.rowCount() - 1).loading, 30000)
        rows.fetchMoreSource(layerId)
        tryVerify(() => sourceRows(rows, layerId).length === total, 30000)
        const numbers = sourceRows(rows, layerId)
        for (let i = 0; i < total; ++i)
            compare(numbers[i], i + 1)
        verify(node(rows, rows.rowCount() - 1).kind !== "more")

        const page = createTemporaryObject(pageComponent, testCase)
        let seen = 0
        for (let offset = 0; offset < total; offset += 100) {
            verify(page.requestSourcePage(document, layerId, {}, offset, 100) !== "")
            tryVerify(() => page.snapshot.offset === offset, 30000)
            compare(page.rowCount(), Math.min(100, total - offset))
            for (let i = 0; i < page.rowCount(); ++i) {
                const item = page.data(page.index(i, 0), 256)
                compare(item.number, offset + i + 1)
                compare(item.id, layerId + "/source/" + (offset + i + 1))
                verify(item.cells["attr:name"] !== undefined)
            }
            seen += page.rowCount()
        }
        compare(seen, total)
    }
}
