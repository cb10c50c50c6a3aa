import QtQuick
import QtTest
import Tessary.Test 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/ui/panels"

// The properties panel on real documents and real data, checked against
// GDAL and PROJ: a Natural Earth country against ogrinfo, terra's elevation
// raster against gdalinfo and the file size, the first vertex against cs2cs,
// edits and their refusals, and the business tables of a feature's layer.
Item {
    id: root
    width: 360
    height: 900

    // Debian's packages of the real data (tools/packages).
    readonly property string naturalEarth: "/usr/lib/python3/dist-packages/geopandas/datasets"
    readonly property string elevation: "/usr/lib/R/site-library/terra/ex/elev.tif"

    TestTools { id: tools }
    Component { id: documentComponent; SpatialDocument {} }
    Component { id: panelComponent; SpatialPropertiesPanel { anchors.fill: parent } }

    SignalSpy { id: businessSpy; signalName: "businessRequested" }
    SignalSpy { id: featureSpy; signalName: "sourceFeatureReady" }

    TestCase {
        id: testCase
        name: "SpatialPropertiesPanel"
        when: windowShown

        readonly property string home: tools.environment("TESSARY_PROJECT_HOME")
        property var document: null
        property var panel: null

        function init() {
            document = createTemporaryObject(documentComponent, testCase)
            panel = createTemporaryObject(panelComponent, root, { document: document })
            verify(panel)
            businessSpy.target = panel
            businessSpy.clear()
        }

        function load(path) {
            const answer = document.executeCommand("spatial.source.load", { path: path })
            verify(answer.ok, answer.error)
            const job = answer.value.jobId || answer.value
            tryVerify(() => document.sourceJob.id === job && !document.sourceJob.busy, 120000)
            compare(document.sourceJob.error || "", "")
            return document.sourceJob.layerIds[0]
        }

        // Reads one source row into the tree and selects it.
        function selectSourceRow(layer, row) {
            featureSpy.target = document
            featureSpy.clear()
            const request = document.requestSourceFeature(layer, String(row))
            verify(request.length > 0)
            tryVerify(() => featureSpy.count > 0 && featureSpy.signalArguments.some(args => args[0] === request), 30000)
            const answer = featureSpy.signalArguments.find(args => args[0] === request)
            compare(answer[2], "")
            document.selectNode(answer[1])
            compare(document.selectedId, answer[1])
            return answer[1]
        }

        function rowByLabel(item, label) {
            if (item.label === label && item.hasOwnProperty("edited"))
                return item
            const children = item.children || []
            for (let i = 0; i < children.length; ++i) {
                const found = rowByLabel(children[i], label)
                if (found)
                    return found
            }
            return item.contentItem && item.contentItem !== item ? rowByLabel(item.contentItem, label) : null
        }

        function editor(name) {
            const field = findChild(panel, name)
            verify(field, name)
            return field
        }

        // ogrinfo's "  key (Type) = value" lines as a map.
        function ogrValues(output) {
            const values = {}
            for (const line of output.split("\n")) {
                const match = /^  (\w+) \((\w+)\) = (.*)$/.exec(line)
                if (match)
                    values[match[1]] = match[3]
            }
            return values
        }

        function typeInto(field, text) {
            // The rows are placed once the column has laid them out.
            waitForItemPolished(field.parent.parent)
            mouseClick(field)
            verify(field.activeFocus)
            field.selectAll()
            // Test keys are ASCII only: a typed letter stands for the user's
            // edit before a Chinese text is put in.
            if (/^[\x20-\x7e]*$/.test(text)) {
                for (const ch of text)
                    keyClick(ch)
            } else {
                keyClick("x")
                field.text = text
            }
            keyClick(Qt.Key_Return)
        }

        function test_emptyAndGroup() {
            verify(findChild(panel, "propertyEmpty").visible)
            verify(!findChild(panel, "propertyScroll").visible)
            const group = document.createGroup("底图分组")
            document.selectNode(group)
            verify(!findChild(panel, "propertyEmpty").visible)
            verify(findChild(panel, "propertyScroll").visible)
            compare(findChild(panel, "propertySubtitle").text, "分组")
            compare(rowByLabel(panel, "类型").value, "分组")
            compare(editor("propertyNameInput").text, "底图分组")
            compare(panel.attributeKeys.length, 0)
            verify(!rowByLabel(panel, "符号颜色").visible)
            verify(!findChild(panel, "propertyFirstVertex").visible)
            verify(!findChild(panel, "propertyBusinessSection").visible)
            // A name of spaces is refused and the old one comes back.
            const revision = document.revision
            typeInto(editor("propertyNameInput"), "   ")
            compare(document.revision, revision)
            compare(editor("propertyNameInput").text, "底图分组")
            typeInto(editor("propertyNameInput"), "新分组")
            compare(document.findNode(group).node.name, "新分组")
            compare(findChild(panel, "propertyTitle").text, "新分组")
        }

        function test_countryMatchesOgrinfo() {
            const gpkg = home + "/properties/countries.gpkg"
            tools.run("mkdir", ["-p", home + "/properties"])
            tools.run("ogr2ogr", ["-overwrite", "-f", "GPKG", "-nln", "countries", "-nlt", "MULTIPOLYGON",
                "-where", "continent <> 'Antarctica'", gpkg,
                root.naturalEarth + "/naturalearth_lowres/naturalearth_lowres.shp"])
            const output = tools.run("ogrinfo", ["-ro", "-q", "-where", "iso_a3 = 'CIV'", gpkg, "countries"])
            const fid = /OGRFeature\(countries\):(\d+)/.exec(output)[1]
            const expected = ogrValues(output)
            compare(expected.name, "Côte d'Ivoire")

            const layer = load(gpkg)
            const id = selectSourceRow(layer, fid)
            for (const key in expected)
                compare(editor("propertyAttribute-" + key).text, expected[key], key)
            compare(findChild(panel, "propertyTitle").text, document.findNode(id).node.displayName
                || document.findNode(id).node.name)
            verify(findChild(panel, "propertySubtitle").text.startsWith("图层 · "))
            compare(rowByLabel(panel, "类型").value, "多边形")
            compare(rowByLabel(panel, "坐标系").value, document.coordinateDisplay)

            // A text that is no Integer64 is refused: the old value returns and
            // the document does not move.
            const revision = document.revision
            typeInto(editor("propertyAttribute-gdp_md_est"), "abc")
            compare(document.revision, revision)
            compare(editor("propertyAttribute-gdp_md_est").text, expected.gdp_md_est)
            typeInto(editor("propertyAttribute-gdp_md_est"), "12")
            verify(document.revision > revision)
            compare(String(document.findNode(id).node.attributes.gdp_md_est), "12")
            compare(editor("propertyAttribute-gdp_md_est").text, "12")
        }

        // terra's elevation is Int16, which the map shows only after a display
        // mapping: its Byte rendering by gdal_translate is loaded instead.
        function test_rasterMatchesGdalinfo() {
            const raster = home + "/properties/elev-byte.tif"
            tools.run("mkdir", ["-p", home + "/properties"])
            tools.run("gdal_translate", ["-q", "-ot", "Byte", "-scale", root.elevation, raster])
            const info = JSON.parse(tools.run("gdalinfo", ["-json", raster]))
            const layer = load(raster)
            document.selectNode(layer)
            compare(rowByLabel(panel, "类型").value, "栅格影像")
            compare(rowByLabel(panel, "尺寸").value, info.size[0] + " × " + info.size[1])
            compare(rowByLabel(panel, "波段").value, String(info.bands.length))
            const bytes = document.findNode(layer).node.rasterBytes
            compare(rowByLabel(panel, "文件大小").value, (bytes / 1073741824).toFixed(2) + " GiB")
            compare(bytes, tools.fileSize(raster))
            compare(rowByLabel(panel, "影像路径").value, raster)
        }

        function test_firstVertexMatchesCs2cs() {
            const group = document.createGroup("分组")
            const layer = document.createLayer(group, "地块", "polygon")
            // Wuhan, inside the Gauss-Krüger zone of EPSG:4547.
            const feature = document.addFeature(layer, "polygon",
                [[114.3055, 30.5928], [114.4, 30.5928], [114.4, 30.7]], "")
            document.selectNode(feature)
            for (const target of [{ crs: "EPSG:3857", swap: false, approximate: "" },
                                  { crs: "EPSG:4547", swap: true, approximate: "≈ " }]) {
                verify(document.executeCommand("spatial.coordinates.setDisplay",
                    { crs: target.crs, allowApproximate: true }).ok)
                const values = tools.run("cs2cs", ["-d", "2", "OGC:CRS84", target.crs], "114.3055 30.5928\n")
                    .trim().split(/\s+/)
                const shown = target.swap ? [values[1], values[0]] : [values[0], values[1]]
                compare(findChild(panel, "propertyFirstVertex").text,
                    "首个顶点  " + target.approximate + shown[0] + ", " + shown[1] + " m")
                compare(rowByLabel(panel, "坐标系").value, target.crs)
            }
        }

        // A real value reads as the attribute table's cell reads it, never in
        // the exponent form; the field left as it is writes nothing, and a
        // number typed in comes back in the same plain form.
        function test_realValuesInPlainNumbers_data() {
            return [
                { tag: "1.5e-7", value: 1.5e-7, shown: "0.00000015" },
                { tag: "1e-4", value: 0.0001, shown: "0.0001" },
                { tag: "large", value: 123456789.123, shown: "123456789.123" },
                { tag: "integral", value: 100, shown: "100" }
            ]
        }

        function test_realValuesInPlainNumbers(data) {
            const group = document.createGroup("分组")
            const created = document.executeCommand("spatial.layer.create",
                { groupId: group, name: "测量", type: "point", fieldDefinitions: [{ name: "ratio", type: "Double" }] })
            verify(created.ok, created.error)
            const feature = document.addFeature(created.value, "point", [[116.4, 39.9]], "")
            verify(document.setFeatureAttribute(feature, "ratio", data.value))
            document.selectNode(feature)
            const field = editor("propertyAttribute-ratio")
            compare(field.text, data.shown)
            const cells = document.queryAttributes(created.value, {}, 0, 1).items[0].displayCells
            compare(field.text, cells["attr:ratio"])

            const revision = document.revision
            waitForItemPolished(field.parent.parent)
            mouseClick(field)
            verify(field.activeFocus)
            keyClick(Qt.Key_Return)
            compare(document.revision, revision)
            compare(document.findNode(feature).node.attributes.ratio, data.value)

            typeInto(field, "0.00000025")
            verify(document.revision > revision)
            compare(document.findNode(feature).node.attributes.ratio, 2.5e-7)
            compare(editor("propertyAttribute-ratio").text, "0.00000025")
        }

        function test_businessTables() {
            const group = document.createGroup("分组")
            const layer = document.createLayer(group, "井盖", "point")
            const feature = document.addFeature(layer, "point", [[116.4, 39.9]], "")
            const field = { name: "code", label: "编号", type: "String", length: 50 }
            const tables = []
            for (const name of ["巡检", "维修"]) {
                const saved = document.executeCommand("spatial.business.table.save",
                    { name: name, categoryId: "default", fieldDefinitions: [field] })
                verify(saved.ok, saved.error)
                tables.push(saved.value)
            }
            verify(document.executeCommand("spatial.business.attach", { layerId: layer, tableIds: tables }).ok)
            document.selectNode(layer)
            verify(!findChild(panel, "propertyBusinessSection").visible)
            document.selectNode(feature)
            verify(findChild(panel, "propertyBusinessSection").visible)
            compare(panel.businessTables.length, 2)
            const view = findChild(panel, "propertyBusinessView-" + tables[1])
            verify(view)
            compare(rowByLabel(panel, "维修").actionName, "propertyBusinessView-" + tables[1])
            mouseClick(view)
            compare(businessSpy.count, 1)
            compare(Array.from(businessSpy.signalArguments[0]), [layer, feature, tables[1]])
        }

        // Of a layer with 254 fields only the rows in view exist; scrolling
        // brings the last one.
        function test_manyFieldsOnlyRowsInView() {
            const group = document.createGroup("分组")
            const fields = [{ name: "KVR_NAME", label: "名称", type: "String", length: 50 }]
            for (let i = 0; i < 253; ++i)
                fields.push({ name: "f" + String(i).padStart(3, "0"), label: "", type: "String", length: 20 })
            const created = document.executeCommand("spatial.layer.create",
                { groupId: group, name: "宽表", type: "point", fieldDefinitions: fields })
            verify(created.ok, created.error)
            const feature = document.addFeature(created.value, "point", [[116.4, 39.9]], "")
            verify(document.setFeatureAttribute(feature, "f252", "最后"))
            document.selectNode(feature)
            compare(panel.attributeKeys.length, 254)
            const list = findChild(panel, "propertyScroll")
            waitForItemPolished(list)
            let made = 0
            for (let i = 0; i < 253; ++i)
                made += findChild(list, "propertyAttribute-f" + String(i).padStart(3, "0")) ? 1 : 0
            verify(made > 0 && made < 60, made + " rows made")
            list.positionViewAtEnd()
            waitForItemPolished(list)
            compare(editor("propertyAttribute-f252").text, "最后")
        }

        // Switching between features of layers with other fields keeps the
        // rows in view and gives them the new keys: each shows the selected
        // feature's values, rows left over are not found by name, and an
        // edit in progress is not written to the feature selected next.
        function test_switchingLayersKeepsRows() {
            const group = document.createGroup("分组")
            const wideFields = [{ name: "KVR_NAME", label: "名称", type: "String", length: 50 }]
            for (let i = 0; i < 60; ++i)
                wideFields.push({ name: "f" + String(i).padStart(3, "0"), label: "", type: "String", length: 20 })
            const wide = document.executeCommand("spatial.layer.create",
                { groupId: group, name: "宽表", type: "point", fieldDefinitions: wideFields })
            verify(wide.ok, wide.error)
            const narrow = document.executeCommand("spatial.layer.create", {
                groupId: group, name: "道路", type: "point",
                fieldDefinitions: [
                    { name: "KVR_NAME", label: "名称", type: "String", length: 50 },
                    { name: "lanes", label: "车道", type: "Integer64" }
                ]
            })
            verify(narrow.ok, narrow.error)
            const first = document.addFeature(wide.value, "point", [[116.4, 39.9]], "")
            verify(document.setFeatureAttribute(first, "KVR_NAME", "甲"))
            verify(document.setFeatureAttribute(first, "f000", "一"))
            const second = document.addFeature(narrow.value, "point", [[116.5, 39.9]], "")
            verify(document.setFeatureAttribute(second, "KVR_NAME", "乙"))
            verify(document.setFeatureAttribute(second, "lanes", 3))
            const list = findChild(panel, "propertyScroll")

            document.selectNode(first)
            waitForItemPolished(list)
            const nameField = editor("propertyAttribute-KVR_NAME")
            compare(nameField.text, "甲")
            compare(editor("propertyAttribute-f000").text, "一")

            for (let round = 0; round < 2; ++round) {
                document.selectNode(second)
                waitForItemPolished(list)
                compare(panel.attributeKeys, ["KVR_NAME", "lanes"])
                compare(editor("propertyAttribute-KVR_NAME"), nameField)
                compare(nameField.text, "乙")
                compare(editor("propertyAttribute-lanes").text, "3")
                compare(editor("propertyAttribute-lanes").parent.label, "车道")
                compare(findChild(panel, "propertyAttribute-f000"), null)

                document.selectNode(first)
                waitForItemPolished(list)
                compare(nameField.text, "甲")
                compare(editor("propertyAttribute-f000").text, "一")
                compare(editor("propertyAttribute-f000").parent.label, "f000")
                compare(findChild(panel, "propertyAttribute-lanes"), null)
            }

            // Typed, not committed, then another feature is selected.
            document.selectNode(second)
            waitForItemPolished(list)
            const lanes = editor("propertyAttribute-lanes")
            mouseClick(lanes)
            verify(lanes.activeFocus)
            lanes.selectAll()
            keyClick("9")
            compare(lanes.text, "9")
            document.selectNode(first)
            waitForItemPolished(list)
            // The open edit went to the feature it was typed for, and
            // nothing of it reaches the feature now shown.
            compare(document.findNode(second).node.attributes.lanes, 9)
            const selected = document.revision
            keyClick(Qt.Key_Return)
            mouseClick(nameField)
            compare(document.revision, selected)
            compare(document.findNode(first).node.attributes.lanes, undefined)
            compare(document.findNode(first).node.attributes.f000, "一")
            document.selectNode(second)
            waitForItemPolished(list)
            compare(editor("propertyAttribute-lanes").text, "9")
        }

        // The list's own rows (the header's and the footer's sit in columns).
        function attributeRowItems(list) {
            const children = list.contentItem.children
            const rows = []
            for (let i = 0; i < children.length; ++i) {
                if (typeof children[i].finishEdit === "function")
                    rows.push(children[i])
            }
            return rows
        }

        // Until a feature is shown the panel makes rows ahead, hidden, of no
        // height and without names; a group selected meanwhile shows none of
        // them, and the first feature takes them over with its values.
        function test_rowsMadeAhead_data() {
            return [{ tag: "feature first", groupFirst: false }, { tag: "group first", groupFirst: true }]
        }

        function test_rowsMadeAhead(data) {
            const list = findChild(panel, "propertyScroll")
            tryVerify(() => findChild(panel, "propertyRowsAhead").done, 10000)
            const ahead = attributeRowItems(list)
            verify(ahead.length >= 20, ahead.length + " rows made ahead")
            verify(ahead.every(row => !row.visible && row.height === 0))
            verify(!list.visible)
            verify(findChild(panel, "propertyEmpty").visible)
            compare(findChild(panel, "propertyAttribute-"), null)

            const group = document.createGroup("分组")
            const layer = document.executeCommand("spatial.layer.create", {
                groupId: group, name: "道路", type: "point",
                fieldDefinitions: [
                    { name: "KVR_NAME", label: "名称", type: "String", length: 50 },
                    { name: "lanes", label: "车道", type: "Integer64" }
                ]
            }).value
            const feature = document.addFeature(layer, "point", [[116.4, 39.9]], "")
            verify(document.setFeatureAttribute(feature, "KVR_NAME", "长安街"))
            verify(document.setFeatureAttribute(feature, "lanes", 8))
            if (data.groupFirst) {
                document.selectNode(group)
                waitForItemPolished(list)
                verify(list.visible)
                compare(editor("propertyNameInput").text, "分组")
                // The footer follows the header: the rows take no room.
                verify(ahead.every(row => !row.visible))
                compare(list.contentHeight, list.headerItem.height + list.footerItem.height)
                compare(findChild(panel, "propertyAttribute-"), null)
            }
            document.selectNode(feature)
            waitForItemPolished(list)
            compare(list.count, 2)
            compare(list.itemAtIndex(2), null)
            const name = editor("propertyAttribute-KVR_NAME")
            compare(name.text, "长安街")
            compare(name.parent.label, "名称")
            compare(editor("propertyAttribute-lanes").text, "8")
            compare(editor("propertyAttribute-lanes").parent.label, "车道")
            verify(ahead.indexOf(name.parent) >= 0, "the name row is one made ahead")
            typeInto(name, "西单")
            compare(document.findNode(feature).node.name, "西单")
        }

        // Rows made ahead while a group's name is being typed leave the
        // focus, and the typing, in the name field.
        function test_rowsMadeAheadKeepTheFocus() {
            const group = document.createGroup("底图分组")
            document.selectNode(group)
            const rowsAhead = findChild(panel, "propertyRowsAhead")
            verify(!rowsAhead.done)
            const name = editor("propertyNameInput")
            name.forceActiveFocus()
            verify(name.activeFocus)
            tryVerify(() => rowsAhead.done, 10000)
            verify(attributeRowItems(findChild(panel, "propertyScroll")).length > 0)
            verify(name.activeFocus)
            name.selectAll()
            keyClick("x")
            keyClick(Qt.Key_Return)
            compare(document.findNode(group).node.name, "x")
        }

        // A feature's name is its KVR_NAME attribute, edited like any other.
        function test_featureNameAndNull() {
            const group = document.createGroup("分组")
            const layer = document.executeCommand("spatial.layer.create", {
                groupId: group, name: "道路", type: "line",
                fieldDefinitions: [
                    { name: "KVR_NAME", label: "名称", type: "String", length: 255 },
                    { name: "lanes", label: "车道", type: "Integer64" },
                    { name: "note", label: "", type: "String", length: 20 }
                ]
            }).value
            const feature = document.addFeature(layer, "line", [[116.3, 39.9], [116.5, 39.91]], "")
            document.selectNode(feature)
            verify(rowByLabel(panel, "名称") !== null)
            verify(!editor("propertyNameInput").visible || !editor("propertyNameInput").parent.visible)
            compare(editor("propertyAttribute-lanes").parent.label, "车道")
            compare(editor("propertyAttribute-note").parent.label, "note")
            typeInto(editor("propertyAttribute-KVR_NAME"), "长安街")
            compare(document.findNode(feature).node.name, "长安街")
            typeInto(editor("propertyAttribute-lanes"), "8")
            compare(document.findNode(feature).node.attributes.lanes, 8)
            const lanes = editor("propertyAttribute-lanes")
            mouseClick(lanes)
            keyClick(Qt.Key_Delete, Qt.ControlModifier)
            keyClick(Qt.Key_Return)
            const stored = document.findNode(feature).node.attributes.lanes
            verify(stored === null || stored === undefined, String(stored))
            compare(lanes.text, "")
        }
    }
}
