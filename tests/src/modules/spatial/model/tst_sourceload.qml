import QtQuick
import QtTest
import Tessary.Spatial 1.0

// Real files loaded into a spatial document the way the source panel loads
// them: "spatial.source.load" through executeCommand, the job followed through
// sourceJob and sourceJobChanged, its commit by "spatial.source.attach", a
// page of the attribute table through requestSourceAttributes, and single
// features and map picks through requestSourceFeature and requestSourcePick.
TestCase {
    id: testCase
    name: "SourceLoad"

    // The Natural Earth cities of python3-geopandas, as the native source tests
    // use them, and the same cities as GeoJSON (made by the script beside it).
    readonly property string naturalEarth: "/usr/lib/python3/dist-packages/geopandas/datasets/"
    readonly property string cities: naturalEarth + "naturalearth_cities/naturalearth_cities.shp"

    Component {
        id: documentComponent
        NativeSpatialDocument {}
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function spyOn(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
    }

    function build() {
        const document = createTemporaryObject(documentComponent, testCase)
        verify(document)
        return document
    }

    function waitForJob(document, jobId) {
        tryVerify(() => document.sourceJob.id === jobId && !document.sourceJob.busy, 120000,
                  "job " + jobId + " did not end")
        return document.sourceJob
    }

    function start(document, name, args) {
        const answer = document.executeCommand(name, args)
        verify(answer.ok, name + ": " + answer.error)
        return answer.value
    }

    function attributePage(document, layerId, offset, limit) {
        const pages = spyOn(document, "sourcePageReady")
        const requestId = document.requestSourceAttributes(layerId, {}, offset, limit)
        verify(requestId !== "")
        tryVerify(() => {
            for (let i = 0; i < pages.count; ++i) {
                if (pages.signalArguments[i][0] === requestId)
                    return true
            }
            return false
        }, 30000)
        for (let i = 0; i < pages.count; ++i) {
            if (pages.signalArguments[i][0] === requestId)
                return pages.signalArguments[i][1]
        }
        return undefined
    }

    function featureAnswer(document, request) {
        const features = spyOn(document, "sourceFeatureReady")
        const requestId = request()
        verify(requestId !== "")
        tryVerify(() => {
            for (let i = 0; i < features.count; ++i) {
                if (features.signalArguments[i][0] === requestId)
                    return true
            }
            return false
        }, 30000)
        for (let i = 0; i < features.count; ++i) {
            if (features.signalArguments[i][0] === requestId)
                return { id: features.signalArguments[i][1], error: features.signalArguments[i][2] }
        }
        return undefined
    }

    function layerCount(document) {
        let count = 0
        for (const group of document.groups)
            count += group.layers ? group.layers.length : 0
        return count
    }

    function test_shapefileLoadsAttachesAndPages() {
        const document = build()
        const jobs = spyOn(document, "sourceJobChanged")
        const completed = spyOn(document, "commandCompleted")
        const loaded = spyOn(document, "sourceLoaded")

        const jobId = start(document, "spatial.source.load", { path: cities })
        verify(document.sourceJob.busy)
        compare(document.sourceJob.kind, "load")
        const job = waitForJob(document, jobId)
        compare(job.error || "", "")
        compare(job.progress, 100)
        verify(jobs.count >= 2)

        // The finished load commits itself through the attach command, at
        // most once; a second attach finds nothing to commit.
        const attaches = []
        for (let i = 0; i < completed.count; ++i) {
            const record = completed.signalArguments[i][0]
            if (record.command === "spatial.source.attach")
                attaches.push(record)
        }
        compare(attaches.length, 1)
        compare(job.layerIds.length, 1)
        const layerId = job.layerIds[0]
        compare(loaded.count, 1)
        compare(loaded.signalArguments[0][0], layerId)
        compare(document.selectedId, layerId)
        const again = document.executeCommand("spatial.source.attach", { jobId: jobId })
        verify(!again.ok)
        compare(again.error, "source_job_not_ready")
        verify(job.extent.ok)
        verify(job.extent.west < -170 && job.extent.east > 170)

        const page = attributePage(document, layerId, 20, 10)
        verify(page.ok, page.error)
        compare(page.layerId, layerId)
        compare(page.total, 243)
        compare(page.items.length, 10)
        compare(page.items[0].number, 21)
        verify(page.items[0].id.startsWith(layerId + "/source/"))
        verify("attr:name" in page.items[0].cells)
        // Page rows are document nodes from now on.
        verify(document.findNode(page.items[0].id))

        // Pages start at a multiple of their size.
        const last = attributePage(document, layerId, 240, 100)
        compare(last.offset, 200)
        compare(last.items.length, 43)
    }

    function test_realGeoJsonReportsProgress() {
        const document = build()
        const target = Qt.resolvedUrl("../../../../data/source/cities.geojson").toString().replace("file://", "")
        const progress = []
        document.sourceJobChanged.connect(() => progress.push(document.sourceJob.progress))
        const jobId = start(document, "spatial.source.load", { path: target })
        const job = waitForJob(document, jobId)
        compare(job.error || "", "")
        // The start, any ticks and the end, never going back once known.
        verify(progress.length >= 2, JSON.stringify(progress))
        compare(progress[progress.length - 1], 100)
        for (let i = 1; i < progress.length; ++i)
            verify(progress[i] >= progress[i - 1] || progress[i - 1] < 0, JSON.stringify(progress))
        const layerId = job.layerIds[0]
        const page = attributePage(document, layerId, 0, 5)
        verify(page.ok, page.error)
        compare(page.total, 243)
        compare(page.items.length, 5)
    }

    function test_featuresAndPicksAnswerAsOgrinfoReads_data() {
        return [
            { tag: "shapefile", path: cities },
            { tag: "geojson",
              path: Qt.resolvedUrl("../../../../data/source/cities.geojson").toString().replace("file://", "") }
        ]
    }

    // Rows 1 and 101 of the file as ogrinfo reads them (features 0 and 100):
    // Vatican City at 12.4533865 41.9032822 and Suva at 178.4417073
    // -18.1330159.
    function test_featuresAndPicksAnswerAsOgrinfoReads(data) {
        const document = build()
        const job = waitForJob(document, start(document, "spatial.source.load", { path: data.path }))
        compare(job.error || "", "")
        const layerId = job.layerIds[0]

        const first = featureAnswer(document, () => document.requestSourceFeature(layerId, "1"))
        compare(first.error, "")
        compare(first.id, layerId + "/source/1")
        const vatican = document.featureDetails(first.id)
        compare(vatican.attributes.name, "Vatican City")
        // The GeoJSON copy keeps six decimals.
        fuzzyCompare(vatican.coordinates[0][0], 12.4533865, 1e-6)
        fuzzyCompare(vatican.coordinates[0][1], 41.9032822, 1e-6)
        const suva = featureAnswer(document, () => document.requestSourceFeature(layerId, "101"))
        compare(document.featureDetails(suva.id).attributes.name, "Suva")
        compare(featureAnswer(document, () => document.requestSourceFeature(layerId, "244")).id, "")

        // A pick at a city's point finds that row; open sea finds nothing.
        const hit = featureAnswer(document, () => document.requestSourcePick(Qt.point(178.4417073, -18.1330159), 1e-4))
        compare(hit.error, "")
        compare(hit.id, layerId + "/source/101")
        const miss = featureAnswer(document, () => document.requestSourcePick(Qt.point(-140, -40), 1e-4))
        compare(miss.id, "")
        compare(miss.error, "")
    }

    function test_cancelDuringALoadLeavesNoLayer() {
        const document = build()
        const jobId = start(document, "spatial.source.load", { path: cities })
        verify(document.sourceJob.busy)
        const cancel = document.executeCommand("spatial.source.cancel", { jobId: jobId })
        verify(cancel.ok, cancel.error)
        const job = waitForJob(document, jobId)
        compare(job.error, "canceled")
        compare(layerCount(document), 0)
        compare(document.groups.length, 0)
        // The job is over: nothing is left to cancel.
        compare(document.executeCommand("spatial.source.cancel", { jobId: jobId }).error, "source_job_not_found")
    }
}
