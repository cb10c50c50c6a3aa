import QtQuick
import QtTest
import Tessary.Maps 1.0
import Tessary.Test 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/ui"

// The status bar's texts and their precedence, on a scripted document for
// the states that are hard to reach, and on real documents and a real map
// canvas for the rest: a project held by another document, the scale against
// GeographicLib's geodesic, coordinates in the document's display system.
Item {
    id: root
    width: 1200
    height: 200

    // What the bar reads of a document, set freely by the tests.
    component ScriptedDocument: QtObject {
        property int selectedFeatureCount: 0
        property var projectState: ({ bound: false, busy: false, dirty: false })
        property var sourceJob: ({ busy: false })
        property string coordinateDisplay: "EPSG:3857"
        property int revision: 1
        property string coordinateAnswer: ""
        function coordinateText(coordinate) { return coordinateAnswer || coordinate[0] + "|" + coordinate[1] }
    }

    component ScriptedCanvas: QtObject {
        property real metersPerPixel: 1
        property real renderMilliseconds: -1
    }

    Component { id: scriptedDocument; ScriptedDocument {} }
    Component { id: scriptedCanvas; ScriptedCanvas {} }
    Component { id: realDocument; SpatialDocument {} }
    Component { id: barComponent; SpatialStatusBar {} }
    Component { id: tools; TestTools {} }
    Component {
        id: canvasComponent
        MapCanvas {
            width: 800
            height: 500
        }
    }

    SignalSpy { id: coordinatesSpy; signalName: "coordinatesRequested" }
    SignalSpy { id: projectSpy; signalName: "projectRequested" }
    SignalSpy { id: openedSpy; signalName: "projectOpened" }

    TestCase {
        id: testCase
        name: "SpatialStatusBar"
        when: windowShown

        function makeBar(document, canvas) {
            const bar = createTemporaryObject(barComponent, root, { document: document, mapCanvas: canvas,
                width: root.width })
            verify(bar)
            coordinatesSpy.target = bar
            projectSpy.target = bar
            coordinatesSpy.clear()
            projectSpy.clear()
            return bar
        }

        function field(bar, name) {
            const item = findChild(bar, name)
            verify(item, name)
            return item
        }

        function scripted() {
            const document = createTemporaryObject(scriptedDocument, testCase)
            const canvas = createTemporaryObject(scriptedCanvas, testCase)
            return { document: document, canvas: canvas, bar: makeBar(document, canvas) }
        }

        function test_projectField_data() {
            return [
                { tag: "nothing bound", state: { bound: false, busy: false, dirty: false }, shown: false },
                { tag: "saved", state: { bound: true, name: "道路", busy: false, dirty: false },
                  text: "道路 · 已保存", color: "#667085", tip: "/p/道路.tessary" },
                { tag: "no name", state: { bound: true, name: "", busy: false, dirty: true },
                  text: "工程 · 待保存", color: "#667085" },
                { tag: "busy before dirty", state: { bound: true, name: "道路", busy: true, dirty: true, operation: "save" },
                  text: "道路 · 处理中…", color: "#667085" },
                { tag: "opening unbound", state: { bound: false, name: "", busy: true, dirty: false, operation: "open" },
                  text: "工程 · 处理中…", color: "#667085" },
                { tag: "failed save", state: { bound: true, name: "道路", busy: false, dirty: true, operation: "save",
                                               error: "project_save_failed" },
                  text: "道路 · 保存异常", color: "#b54738", tip: "无法保存工程：project_save_failed" },
                { tag: "failed open, nothing bound",
                  state: { bound: false, name: "", busy: false, dirty: false, operation: "open", error: "project_in_use" },
                  text: "工程 · 打开失败", color: "#b54738",
                  tip: "此工程正在其他标签页或窗口中使用，请关闭后再打开。" },
                { tag: "failed create", state: { bound: false, busy: false, dirty: false, operation: "create",
                                                 error: "project_directory_not_writable" },
                  text: "工程 · 新建失败", color: "#b54738" },
                { tag: "failed backup", state: { bound: true, name: "道路", busy: false, dirty: false,
                                                 operation: "backup", error: "backup_requires_new_path" },
                  text: "道路 · 备份失败", color: "#b54738", tip: "无法备份工程：backup_requires_new_path" }
            ]
        }

        function test_projectField(data) {
            const setup = scripted()
            const state = Object.assign({ path: "/p/道路.tessary" }, data.state)
            setup.document.projectState = state
            const project = field(setup.bar, "statusProject")
            const job = field(setup.bar, "statusSourceJob")
            const selection = field(setup.bar, "statusSelectionCount")
            if (data.shown === false) {
                compare(project.visible, false)
                compare(project.width, 0)
                // The job field then measures its room from the selection field.
                const left = selection.x + selection.width + 12
                compare(job.width, 2 * Math.min(root.width / 2 - left, field(setup.bar, "statusCoordinates").parent.x - 12 - root.width / 2))
                return
            }
            compare(project.visible, true)
            compare(project.width, Math.min(180, root.width * 0.2))
            compare(project.text, data.text)
            compare(String(project.color), data.color)
            if (data.tip)
                compare(project.tip, data.tip)
            mouseClick(project)
            compare(projectSpy.count, 1)
        }

        function test_sourceJob_data() {
            return [
                { tag: "reproject unknown", job: { busy: true, kind: "reproject", progress: -1 }, text: "坐标转换中 …" },
                { tag: "reproject 40", job: { busy: true, kind: "reproject", progress: 40 }, text: "坐标转换中 40%" },
                { tag: "fields", job: { busy: true, kind: "fields", progress: 5 }, text: "保存字段中 5%" },
                { tag: "export", job: { busy: true, kind: "export" }, text: "另存中 0%" },
                { tag: "load", job: { busy: true, kind: "load", progress: 12 }, text: "加载中 12%" },
                { tag: "job before display error", job: { busy: true, kind: "styles", progress: 3 },
                  sourceError: "tile_failed", rendering: true, text: "加载中 3%", color: "#ae6547" },
                { tag: "display error before rendering", job: { busy: false, message: "已完成" },
                  sourceError: "tile_failed", rendering: true, text: "数据源显示异常", color: "#ae6547",
                  tip: "操作未完成。（tile_failed）" },
                // The tip says what went wrong and how to go on, not the code.
                { tag: "changed raster", job: { busy: false }, sourceError: "raster_changed:影像已变化，请重新加载",
                  text: "数据源显示异常", color: "#ae6547",
                  tip: "影像文件或其附属文件（如 .aux.xml）在导入后被修改，此影像已停止显示，其他图层照常显示。"
                       + "如需重新加载，请在图层面板中删除该影像图层，再重新导入该影像文件。（raster_changed）" },
                { tag: "rendering before message", job: { busy: false, message: "已完成" }, rendering: true,
                  text: "读取地图细节…", color: "#7b8797" },
                { tag: "first line of message", job: { busy: false, message: "已导出 3 个要素\n/tmp/a.shp" },
                  text: "已导出 3 个要素", color: "#7b8797", tip: "已导出 3 个要素\n/tmp/a.shp" },
                { tag: "failed job", job: { busy: false, message: "导出失败：x", error: "x" },
                  text: "导出失败：操作未完成。（x）", color: "#ae6547" },
                { tag: "failed load of a known code", job: { busy: false, error: "coordinate_outside_map_extent:第 3 条记录的坐标为经度 1、纬度 86",
                  message: "加载失败：coordinate_outside_map_extent:第 3 条记录的坐标为经度 1、纬度 86" },
                  text: "加载失败：数据中有坐标超出地图范围（经度须在 ±180° 之内，纬度须在 ±85.05° 之内），请检查数据的坐标系，或剔除越界的要素后再导入。"
                        + "第 3 条记录的坐标为经度 1、纬度 86。（coordinate_outside_map_extent）", color: "#ae6547" },
                // Save as SHP refused a field: its first line names the field
                // and says what to do instead.
                { tag: "save as refused a field", job: { busy: false, kind: "export",
                                                         message: "另存失败：export_field_failed:监测站名称",
                                                         error: "export_field_failed:监测站名称" },
                  text: "另存失败：字段“监测站名称”无法按原名写入 SHP：DBF 字段名最多 10 个字节（UTF-8 编码下一个汉字占 3 个字节），且不区分大小写，不能与其他字段重名。另存为 SHP 不改动字段名；请改用图层菜单中的“导出矢量文件”并选择 Shapefile 格式，它会缩短字段名并报告新的名称。（export_field_failed）", color: "#ae6547" },
                { tag: "nothing", job: { busy: false }, text: "" },
                // A dialog's inspection that ended speaks in its dialog only.
                { tag: "ended conversion check", job: { busy: false, kind: "reprojectInspect",
                                                        message: "无法读取源文件", error: "conversion_open_failed" },
                  text: "", color: "#7b8797" },
                { tag: "ended inspection", job: { busy: false, kind: "inspect", message: "图层 3 个" }, text: "" },
                { tag: "ended Excel preview", job: { busy: false, kind: "excelPreview", message: "预览失败", error: "x" },
                  text: "", color: "#7b8797" },
                { tag: "running inspection", job: { busy: true, kind: "inspect", progress: -1 }, text: "加载中 …" },
                { tag: "ended conversion", job: { busy: false, kind: "reproject", message: "转换完成：1 个图层，3 个要素。" },
                  text: "转换完成：1 个图层，3 个要素。" }
            ]
        }

        function test_sourceJob(data) {
            const setup = scripted()
            setup.document.sourceJob = data.job
            setup.bar.sourceError = data.sourceError || ""
            setup.bar.sourceRendering = data.rendering === true
            const job = field(setup.bar, "statusSourceJob")
            compare(job.text, data.text)
            if (data.color)
                compare(String(job.color), data.color)
            if (data.tip)
                compare(job.tip, data.tip)
        }

        function test_rightGroup_data() {
            return [
                { tag: "one metre", metres: 1, render: 12.345, scale: 3780, text: "比例尺 1:3,780", render_text: "渲染 12.3 ms" },
                { tag: "large", metres: 1000, render: 0, scale: 3779528, text: "比例尺 1:3,779,528", render_text: "渲染 0.0 ms" },
                { tag: "never below one", metres: 0.0000001, render: -1, scale: 1, text: "比例尺 1:1", render_text: "渲染 —" },
                { tag: "not computable", metres: -1, render: -1, scale: 0, text: "比例尺 —", render_text: "渲染 —" }
            ]
        }

        function test_rightGroup(data) {
            const setup = scripted()
            setup.canvas.metersPerPixel = data.metres
            setup.canvas.renderMilliseconds = data.render
            compare(setup.bar.scaleDenominator, data.scale)
            compare(field(setup.bar, "statusScale").text, data.text)
            compare(field(setup.bar, "statusRenderTime").text, data.render_text)
            setup.document.selectedFeatureCount = 7
            compare(field(setup.bar, "statusSelectionCount").text, "选择 7")
            compare(field(setup.bar, "statusSelectionCount").Accessible.name, "已选中 7 个要素")
            setup.bar.coordinate = Qt.point(116.5, 39.5)
            compare(field(setup.bar, "statusCoordinates").text, "坐标 116.5|39.5")
            const crs = field(setup.bar, "statusCrs")
            compare(crs.text, "CRS EPSG:3857")
            compare(crs.Accessible.name, "配置坐标系统，当前 EPSG:3857")
        }

        // The group never takes more than half the bar less 96 px, and the
        // coordinate gives way first.
        function test_narrowBar() {
            const setup = scripted()
            setup.document.coordinateAnswer = "x".repeat(400)
            setup.bar.coordinate = Qt.point(1, 2)
            setup.bar.width = 600
            const group = field(setup.bar, "statusCoordinates").parent
            compare(group.width, 600 / 2 - 96)
            compare(group.x + group.width, 600 - 10)
            const job = field(setup.bar, "statusSourceJob")
            verify(job.x + job.width <= group.x - 12 + 0.001)
            setup.bar.width = 150
            compare(group.width, 0)
            compare(field(setup.bar, "statusCoordinates").width, 0)
        }

        function test_crsKeys_data() {
            return [
                { tag: "return", key: Qt.Key_Return, modifiers: Qt.NoModifier, count: 1 },
                { tag: "space", key: Qt.Key_Space, modifiers: Qt.NoModifier, count: 1 },
                { tag: "keypad enter", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier, count: 0 },
                { tag: "letter", key: Qt.Key_C, modifiers: Qt.NoModifier, count: 0 }
            ]
        }

        function test_crsKeys(data) {
            const setup = scripted()
            const crs = field(setup.bar, "statusCrs")
            crs.forceActiveFocus()
            verify(crs.activeFocus)
            compare(String(crs.color), "#1769cc")
            keyClick(data.key, data.modifiers)
            compare(coordinatesSpy.count, data.count)
            mouseClick(crs)
            compare(coordinatesSpy.count, data.count + 1)
        }

        // Another document holds the project: the second one's open fails,
        // nothing is bound, and the bar still says why.
        function test_projectHeldElsewhere() {
            const first = createTemporaryObject(realDocument, testCase)
            openedSpy.target = first
            openedSpy.clear()
            verify(first.executeCommand("spatial.project.create", { name: "占用工程" }).ok)
            tryCompare(openedSpy, "count", 1, 20000)
            tryVerify(() => first.projectState.busy === false, 20000)
            const second = createTemporaryObject(realDocument, testCase)
            const canvas = createTemporaryObject(scriptedCanvas, testCase)
            const bar = makeBar(second, canvas)
            const project = field(bar, "statusProject")
            compare(project.visible, false)
            verify(second.executeCommand("spatial.project.open", { path: first.projectState.path }).ok)
            tryVerify(() => second.projectState.busy === false, 20000)
            compare(second.projectState.bound, false)
            compare(second.projectState.error, "project_in_use")
            compare(project.visible, true)
            compare(project.text, "工程 · 打开失败")
            compare(String(project.color), "#b54738")
            compare(project.tip, "此工程正在其他标签页或窗口中使用，请关闭后再打开。")

            // The holder's own bar reads its name and state.
            const own = makeBar(first, canvas)
            compare(field(own, "statusProject").text, "占用工程 · 已保存")
            compare(field(own, "statusProject").tip, first.projectState.path)
        }

        // The scale is the geodesic length of the centre pixel at 96 dpi, as
        // GeographicLib's GeodSolve measures it on WGS 84.
        function test_scaleMatchesGeodesic_data() {
            return [
                { tag: "beijing 12", longitude: 116.39, latitude: 39.91, zoom: 12 },
                { tag: "equator 3", longitude: 0, latitude: 0, zoom: 3 },
                { tag: "north 16", longitude: 25.5, latitude: 65.2, zoom: 16.5 }
            ]
        }

        function test_scaleMatchesGeodesic(data) {
            const canvas = createTemporaryObject(canvasComponent, root)
            canvas.camera = { longitude: data.longitude, latitude: data.latitude, zoom: data.zoom }
            const document = createTemporaryObject(realDocument, testCase)
            const bar = makeBar(document, canvas)
            const a = canvas.coordinateAt(Qt.point(canvas.width / 2, canvas.height / 2))
            const b = canvas.coordinateAt(Qt.point(canvas.width / 2 + 1, canvas.height / 2))
            const helper = createTemporaryObject(tools, testCase)
            const answer = helper.run("GeodSolve", ["-i", "-p", "9"],
                [a.y, a.x, b.y, b.x].map(v => v.toFixed(12)).join(" ") + "\n")
            verify(answer.length > 0, "GeodSolve answered nothing")
            const metres = Number(answer.trim().split(/\s+/)[2])
            verify(metres > 0, answer)
            const expected = Math.max(1, Math.round(metres * 96 / 0.0254))
            compare(bar.scaleDenominator, expected)
            compare(field(bar, "statusScale").text,
                "比例尺 1:" + Number(expected).toLocaleString(Qt.locale("en_US"), "f", 0))
        }

        // The coordinate is shown in the document's display system and follows
        // a change of it.
        function test_coordinateFollowsDisplaySystem() {
            const document = createTemporaryObject(realDocument, testCase)
            const canvas = createTemporaryObject(scriptedCanvas, testCase)
            const bar = makeBar(document, canvas)
            // Wuhan, inside the Gauss-Krüger zone of EPSG:4547.
            bar.coordinate = Qt.point(114.3055, 30.5928)
            const helper = createTemporaryObject(tools, testCase)
            // cs2cs answers in the system's axis order: northing first for 4547.
            for (const target of [{ crs: "EPSG:3857", swap: false, approximate: "" },
                                  { crs: "EPSG:4547", swap: true, approximate: "≈ " }]) {
                const crs = target.crs
                verify(document.executeCommand("spatial.coordinates.setDisplay",
                    { crs: crs, allowApproximate: true }).ok, crs)
                const answer = helper.run("cs2cs", ["-d", "2", "OGC:CRS84", crs], "114.3055 30.5928\n")
                const values = answer.trim().split(/\s+/)
                const shown = target.swap ? [values[1], values[0]] : [values[0], values[1]]
                compare(field(bar, "statusCoordinates").text, "坐标 " + target.approximate + shown[0] + ", " + shown[1] + " m")
                compare(field(bar, "statusCrs").text, "CRS " + crs)
            }
        }
    }
}
