import QtQuick
import QtTest
import Tessary.Test 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/ui/panels"

// The quick draw panel on a real document: paging by 60 with the fall-off
// correction, search, the six recent templates, the create-layer question
// and drawing started by a card, an active image or imported layer that
// does not stop a card, and the card grid's columns.
Item {
    id: root
    width: 300
    height: 700

    TestTools { id: tools }

    Component { id: documentComponent; SpatialDocument {} }
    Component { id: panelComponent; SpatialQuickDrawPanel { width: root.width; height: root.height } }

    TestCase {
        id: testCase
        name: "SpatialQuickDrawPanel"
        when: windowShown

        property var document: null
        property var panel: null

        function init() {
            document = createTemporaryObject(documentComponent, testCase)
            panel = createTemporaryObject(panelComponent, root, { document: document })
            verify(panel)
        }

        function addTemplates(count, tool) {
            const ids = []
            for (let i = 0; i < count; ++i) {
                const id = document.saveResource("templates",
                    { name: "巡检点 " + (i + 1), tool: tool || "point", categoryId: "other" })
                verify(id.length > 0)
                ids.push(id)
            }
            return ids
        }

        function card(id) {
            return findChild(panel, "quickTemplate-" + id)
        }

        function pageText() {
            return findChild(panel, "quickDrawPage").text
        }

        function clickCard(id) {
            const item = card(id)
            verify(item, id)
            waitForItemPolished(item.parent)
            item.clicked()
        }

        function test_emptyProject() {
            for (const entry of Array.from(document.quickTemplates))
                document.removeResource("templates", entry.id)
            compare(document.quickTemplates.length, 0)
            compare(panel.total, 0)
            compare(findChild(panel, "quickDrawEmpty").text, "暂无绘制模板，可在模板管理中创建。")
            verify(findChild(panel, "quickDrawEmpty").visible)
            verify(!findChild(panel, "quickDrawPager").visible)
            for (const category of panel.categories)
                verify(!findChild(panel, "quickDrawCategory-" + category.id).visible)
        }

        function test_paging() {
            const existing = document.quickTemplates.length
            const ids = addTemplates(125 - existing)
            compare(panel.total, 125)
            verify(findChild(panel, "quickDrawPager").visible)
            compare(pageText(), "1 / 3")
            compare(panel.matchingTemplates.length, 60)
            const next = findChild(panel, "quickDrawNext")
            const previous = findChild(panel, "quickDrawPrevious")
            verify(!previous.enabled)
            mouseClick(next)
            mouseClick(next)
            compare(pageText(), "3 / 3")
            verify(!next.enabled)
            compare(panel.matchingTemplates.length, 5)
            // Ten fewer leave page 3 empty: the panel falls back to page 2.
            for (const id of ids.slice(0, 10))
                document.removeResource("templates", id)
            compare(panel.total, 115)
            compare(pageText(), "2 / 2")
            compare(panel.matchingTemplates.length, 55)
            verify(!next.enabled)
            verify(previous.enabled)
            // A new search starts at the first page.
            findChild(panel, "quickDrawSearch").text = "巡检点 1"
            compare(panel.pageIndex, 0)
        }

        function test_search() {
            addTemplates(3)
            const field = findChild(panel, "quickDrawSearch")
            field.text = "巡检点 2"
            const trimmed = panel.matchingTemplates.map(entry => entry.id)
            verify(trimmed.length > 0)
            field.text = "  巡检点 2  "
            compare(panel.matchingTemplates.map(entry => entry.id), trimmed)
            field.text = "TEMPLATE"
            const upper = panel.matchingTemplates.map(entry => entry.id)
            field.text = "template"
            compare(panel.matchingTemplates.map(entry => entry.id), upper)
            field.text = "不存在的名字"
            compare(panel.matchingTemplates.length, 0)
            compare(findChild(panel, "quickDrawEmpty").text, "没有匹配的模板，试试其他关键词。")
            // The cards a narrower search leaves over are hidden and nameless;
            // clearing the search shows every template's card again.
            const all = addTemplates(0).concat(document.quickTemplates.map(entry => entry.id))
            field.text = "巡检点 2"
            for (const id of all) {
                const shown = trimmed.indexOf(id) >= 0
                const item = card(id)
                compare(!!item && item.visible, shown, id)
            }
            field.text = ""
            for (const id of all)
                verify(card(id) && card(id).visible, id)
        }

        // A grid that must show more cards than before adds the missing ones
        // and keeps those it has: remaking a page of cards stalled the first
        // search after many saves.
        function test_growingGridKeepsItsCards() {
            const first = addTemplates(3)
            const before = first.map(id => card(id))
            for (const item of before)
                verify(item && item.visible)
            const more = []
            for (let i = 0; i < 5; ++i)
                more.push(document.saveResource("templates", { name: "阀门 " + i, tool: "point", categoryId: "other" }))
            for (let i = 0; i < first.length; ++i)
                verify(card(first[i]) === before[i], first[i])
            for (const id of more)
                verify(card(id) && card(id).visible, id)
            const field = findChild(panel, "quickDrawSearch")
            field.text = "巡检点 1"
            field.text = ""
            for (let i = 0; i < first.length; ++i)
                verify(card(first[i]) === before[i], first[i])
        }

        // Each use puts the template first; seven uses keep the last six.
        function test_recentTemplates() {
            const ids = addTemplates(7)
            const group = document.createGroup("分组")
            for (let i = 0; i < 7; ++i)
                document.createLayer(group, "巡检点 " + (i + 1), "point")
            for (const id of ids)
                clickCard(id)
            compare(panel.recentIds, ids.slice(1).reverse())
            compare(panel.recentTemplates.length, 6)
            verify(findChild(panel, "quickDrawRecent").visible)
            clickCard(ids[3])
            compare(panel.recentIds[0], ids[3])
            compare(panel.recentIds.length, 6)
            compare(panel.recentIds.filter(id => id === ids[3]).length, 1)
            // A removed template leaves the list at the next change.
            document.removeResource("templates", ids[6])
            compare(panel.recentTemplates.length, 5)
            findChild(panel, "quickDrawSearch").text = "巡检"
            verify(!findChild(panel, "quickDrawRecent").visible)
            findChild(panel, "quickDrawSearch").text = ""
            mouseClick(findChild(panel, "quickDrawRecentClear"))
            compare(panel.recentIds.length, 0)
            verify(!findChild(panel, "quickDrawRecent").visible)
        }

        // A template whose layer exists starts drawing at once; one without
        // asks first and creates the layer named after it.
        function test_useTemplate() {
            const ids = addTemplates(2, "polygon")
            const group = document.createGroup("分组")
            const layer = document.createLayer(group, "巡检点 1", "polygon")
            clickCard(ids[0])
            compare(panel.selectedTemplateId, ids[0])
            compare(document.activeTool, "polygon")
            compare(document.activeLayerSummary.id, layer)
            const chosen = card(ids[0])
            compare(String(chosen.background.color), "#e9f8f3")
            compare(String(chosen.background.border.color), "#14b887")

            document.chooseTool("pan")
            clickCard(ids[1])
            const dialog = findConfirm()
            tryCompare(dialog, "opened", true)
            compare(panel.pendingTemplateId, ids[1])
            compare(findChild(dialog.contentItem, "quickTemplateLayerMessage").text,
                "当前工程中没有与“巡检点 2”模板对应的面图层。是否按模板配置创建图层后开始绘制？")
            mouseClick(findChild(dialog.contentItem, "quickTemplateLayerCancel"))
            tryCompare(dialog, "visible", false)
            compare(document.quickTemplateTarget(ids[1]).create, true)
            compare(document.activeTool, "pan")
            compare(panel.selectedTemplateId, ids[1])

            clickCard(ids[1])
            tryCompare(dialog, "opened", true)
            waitForItemPolished(dialog.contentItem)
            mouseClick(findChild(dialog.contentItem, "quickTemplateLayerCreate"))
            tryCompare(dialog, "visible", false)
            const target = document.quickTemplateTarget(ids[1])
            compare(target.create, false)
            compare(document.findNode(target.layerId).node.name, "巡检点 2")
            compare(document.activeLayerSummary.id, target.layerId)
            compare(document.activeTool, "polygon")
        }

        // The built-in templates of a new document, before any group
        // exists, as a new project opens: "创建图层" creates the layer named
        // after the template and starts drawing in it.
        function test_builtinTemplatesCreateTheirLayers_data() {
            return [
                { tag: "标记点", id: "quick-point", tool: "point" },
                { tag: "区域", id: "quick-polygon", tool: "polygon" },
            ]
        }
        function test_builtinTemplatesCreateTheirLayers(data) {
            compare(document.groups.length, 0)
            clickCard(data.id)
            const dialog = findConfirm()
            tryCompare(dialog, "opened", true)
            waitForItemPolished(dialog.contentItem)
            mouseClick(findChild(dialog.contentItem, "quickTemplateLayerCreate"))
            tryCompare(dialog, "visible", false)
            const target = document.quickTemplateTarget(data.id)
            compare(target.create, false, JSON.stringify(target))
            const layer = document.findNode(target.layerId).node
            compare(layer.name, data.tag)
            compare(document.groups.length, 1)
            compare(document.groups[0].name, "新建分组")
            compare(document.groups[0].layers[0].id, target.layerId)
            compare(document.activeLayerSummary.id, target.layerId)
            compare(document.activeTool, data.tool)
            compare(findChild(panel, "quickDrawError").text, "")
        }

        // A template removed while its create-layer question is open: the
        // panel says why nothing is drawn.
        function test_refusalIsShown() {
            const id = addTemplates(1, "point")[0]
            document.createGroup("分组")
            clickCard(id)
            const dialog = findConfirm()
            tryCompare(dialog, "opened", true)
            waitForItemPolished(dialog.contentItem)
            document.removeResource("templates", id)
            mouseClick(findChild(dialog.contentItem, "quickTemplateLayerCreate"))
            tryCompare(dialog, "visible", false)
            const error = findChild(panel, "quickDrawError")
            verify(error.visible)
            compare(error.text, "无法开始绘制：模板已不存在，或其绘制工具无效。（template_unavailable）")
            compare(panel.selectedTemplateId, "")
            compare(document.groups[0].layers.length, 0)
        }

        // A real click on the template's card, found by a search for its
        // name so that it shows at the top of the panel.
        function pressCard(id, name) {
            findChild(panel, "quickDrawSearch").text = name
            const item = card(id)
            verify(item && item.visible, id)
            waitForItemPolished(item.parent)
            mouseClick(item)
        }

        function load(path) {
            const answer = document.executeCommand("spatial.source.load", { path: path })
            verify(answer.ok, answer.error)
            const job = answer.value.jobId || answer.value
            tryVerify(() => document.sourceJob.id === job && !document.sourceJob.busy, 120000)
            compare(document.sourceJob.error || "", "")
            return document.sourceJob.layerIds[0]
        }

        // An image active on the map (Byte rendering of terra's elevation by
        // gdal_translate) is no reason to refuse a card: the template's own
        // layer becomes current and drawing starts there; a template without
        // a layer gets one in the image's group.
        function test_activeRasterDoesNotStopACard() {
            const home = tools.environment("TESSARY_PROJECT_HOME")
            const raster = home + "/quickdraw/elev-byte.tif"
            tools.run("mkdir", ["-p", home + "/quickdraw"])
            tools.run("gdal_translate", ["-q", "-ot", "Byte", "-scale", "/usr/lib/R/site-library/terra/ex/elev.tif", raster])
            const ids = addTemplates(2, "point")
            const group = document.createGroup("分组")
            const points = document.createLayer(group, "巡检点 1", "point")
            const image = load(raster)
            document.selectNode(image)
            compare(document.activeLayerSummary.id, image)

            pressCard(ids[0], "巡检点 1")
            compare(findChild(panel, "quickDrawError").text, "")
            compare(document.activeLayerSummary.id, points)
            compare(document.activeTool, "point")
            compare(panel.selectedTemplateId, ids[0])

            document.chooseTool("pan")
            document.selectNode(image)
            pressCard(ids[1], "巡检点 2")
            const dialog = findConfirm()
            tryCompare(dialog, "opened", true)
            waitForItemPolished(dialog.contentItem)
            mouseClick(findChild(dialog.contentItem, "quickTemplateLayerCreate"))
            tryCompare(dialog, "visible", false)
            compare(findChild(panel, "quickDrawError").text, "")
            const target = document.quickTemplateTarget(ids[1])
            compare(target.create, false)
            compare(document.activeLayerSummary.id, target.layerId)
            compare(document.findNode(target.layerId).group.id, document.findNode(image).group.id)
            compare(document.activeTool, "point")
        }

        // A template whose layer holds imported data cannot draw there; the
        // panel says so in words, naming the layer.
        function test_importedTargetLayerIsExplained() {
            const cities = load("/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp")
            const name = document.findNode(cities).node.name
            const id = document.saveResource("templates", { name: name, tool: "point", categoryId: "other" })
            verify(id.length > 0)
            compare(document.quickTemplateTarget(id).layerId, cities)
            pressCard(id, name)
            const error = findChild(panel, "quickDrawError")
            verify(error.visible)
            compare(error.text, "无法开始绘制：图层“" + name + "”的数据来自导入的文件，不能使用快速绘制模板。")
            compare(panel.selectedTemplateId, "")
        }

        function findConfirm() {
            // The dialog lives on the window's overlay, owned by the panel.
            for (let i = 0; i < panel.data.length; ++i) {
                if (panel.data[i].objectName === "quickTemplateLayerConfirm")
                    return panel.data[i]
            }
            return findChild(panel, "quickTemplateLayerConfirm")
        }

        function test_incompatibleCardStillWorks() {
            const ids = addTemplates(1, "point")
            const group = document.createGroup("分组")
            const polygons = document.createLayer(group, "地块", "polygon")
            document.createLayer(group, "巡检点 1", "point")
            document.selectNode(polygons)
            compare(document.activeLayerSummary.id, polygons)
            const item = card(ids[0])
            compare(item.compatible, false)
            compare(item.contentItem.opacity, 0.55)
            clickCard(ids[0])
            compare(document.activeTool, "point")
            compare(document.activeLayerSummary.name, "巡检点 1")
            compare(card(ids[0]).contentItem.opacity, 1)
        }

        function test_columns_data() {
            return [
                { tag: "269", width: 269, columns: 1 },
                { tag: "270", width: 270, columns: 2 },
                { tag: "519", width: 519, columns: 2 },
                { tag: "520", width: 520, columns: 3 }
            ]
        }

        function test_columns(data) {
            const ids = addTemplates(1)
            panel.width = data.width
            compare(panel.columns, data.columns)
            const item = card(ids[0])
            const expected = (data.width - 20 - (data.columns - 1) * 7) / data.columns
            fuzzyCompare(item.width, expected, 0.01)
        }

        // A hidden panel does no work for the document's changes and is
        // current again once shown.
        function test_hiddenPanelReadsWhenShown() {
            panel.visible = false
            const ids = addTemplates(2)
            compare(card(ids[0]), null)
            panel.visible = true
            verify(card(ids[0]))
            verify(card(ids[1]))
        }

        // A template with a symbol shows the symbol drawn for its tool's
        // geometry; one without shows its tool's icon.
        function test_symbolPreview() {
            const symbolic = document.saveResource("templates",
                { name: "带符号", tool: "point", categoryId: "other", symbolId: "p-circle" })
            verify(symbolic.length > 0)
            const plain = addTemplates(1)[0]
            const preview = findChild(card(symbolic), "quickTemplatePreview")
            verify(preview, "no symbol preview")
            compare(preview.symbol.id, "p-circle")
            compare(preview.symbol.geometry, "point")
            compare(preview.background, "plain")
            compare(findChild(card(plain), "quickTemplatePreview"), null)
            compare(panel.symbolPreview({ tool: "curve", symbolId: "p-circle" }).geometry, "line")
            compare(JSON.stringify(panel.symbolPreview({ tool: "point", symbolId: "" })), "{}")
        }

        function test_managerRequests() {
            let requests = 0
            panel.managerRequested.connect(() => ++requests)
            mouseClick(findChild(panel, "quickDrawManager"))
            compare(requests, 1)
        }
    }
}
