import QtQuick
import QtTest
import Tessary.Spatial 1.0

// readxl's real workbook the way the Excel import dialog uses it: the sheet
// "quakes" previewed with its coordinate columns guessed from the headers,
// imported with the preview's fingerprint, attached as a point layer, and a
// page of its points read back.
TestCase {
    id: testCase
    name: "ExcelImport"

    readonly property string workbook: "/usr/lib/R/site-library/readxl/extdata/datasets.xlsx"

    Component {
        id: documentComponent
        NativeSpatialDocument {}
    }

    Component {
        id: spyComponent
        SignalSpy {}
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

    function test_quakesPreviewLoadAndPage() {
        const document = createTemporaryObject(documentComponent, testCase)
        verify(document)
        const previewId = start(document, "spatial.source.excel.preview",
                                { path: workbook, mapping: { sheet: "quakes" }, limit: 10 })
        const preview = waitForJob(document, previewId)
        compare(preview.error || "", "")
        compare(preview.kind, "excelPreview")
        compare(preview.message, "Excel 预览已更新")
        compare(preview.total, 1000)
        compare(preview.items.length, 10)
        compare(preview.mapping.xColumn, 1)
        compare(preview.mapping.yColumn, 0)
        verify(preview.canImport)

        const loadId = start(document, "spatial.source.load",
                             { path: workbook, excel: preview.mapping, fingerprint: preview.fingerprint })
        compare(document.sourceJob.excel, true)
        const job = waitForJob(document, loadId)
        compare(job.error || "", "")
        compare(job.featureCount, 292)
        compare(job.excelResult.skipped, 708)
        compare(job.message, "Excel 已导入 292 个点，跳过 708 条异常，纠正 0 条颠倒坐标")
        compare(job.layerIds.length, 1)
        verify(job.extent.ok)

        const layerId = job.layerIds[0]
        const pages = createTemporaryObject(spyComponent, testCase, { target: document, signalName: "sourcePageReady" })
        const requestId = document.requestSourceAttributes(layerId, {}, 0, 20)
        verify(requestId !== "")
        tryVerify(() => pages.count > 0 && pages.signalArguments[pages.count - 1][0] === requestId, 30000)
        const page = pages.signalArguments[pages.count - 1][1]
        verify(page.ok, page.error)
        compare(page.total, 292)
        compare(page.items.length, 20)
        verify("attr:mag" in page.items[0].cells)
        verify("attr:long" in page.items[0].cells)
    }
}
