import QtQuick
import QtTest
import Tessary.Spatial 1.0

// The paste dialog's road through the paste editor: copied point features
// pasted into another layer with a field renamed, one dropped and one added,
// and the Chinese sentences the dialog shows when the paste cannot run.
Item {
    id: root

    Component { id: documentComponent; NativeSpatialDocument { } }
    Component { id: editorComponent; SpatialPasteEditor { } }

    TestCase {
        id: testCase
        name: "PasteEditor"

        // A new document, clipboard and editor for every case.
        property var document
        property var editor

        function init() {
            document = createTemporaryObject(documentComponent, testCase)
            editor = createTemporaryObject(editorComponent, testCase, { "document": document })
        }

        function run(name, args) {
            const result = document.executeCommand(name, args)
            verify(result.ok, name + ": " + result.error)
            return result.value
        }

        function field(name, type) {
            return { "name": name, "type": type }
        }

        function pointLayer(group, name, fields) {
            return run("spatial.layer.create", { "groupId": group, "name": name, "type": "point",
                                                 "fieldDefinitions": fields })
        }

        // Two cities with a population and a note, copied to the clipboard.
        function copiedCities() {
            const group = run("spatial.group.create", { "name": "G" })
            const cities = pointLayer(group, "Cities", [field("KVR_NAME", "String"), field("pop", "Integer64"),
                                                        field("note", "String")])
            const ids = [run("spatial.feature.create", { "layerId": cities, "tool": "point",
                                                         "coordinates": [[116.4, 39.9]] }),
                         run("spatial.feature.create", { "layerId": cities, "tool": "point",
                                                         "coordinates": [[121.5, 31.2]] })]
            run("spatial.attributes.update", { "layerId": cities, "updates": [
                { "id": ids[0], "key": "attr:pop", "value": 2154 }, { "id": ids[0], "key": "attr:note", "value": "北京" },
                { "id": ids[1], "key": "attr:pop", "value": 2487 }, { "id": ids[1], "key": "attr:note", "value": "上海" }] })
            document.selectFeatures(ids)
            verify(document.copySelectedFeatures())
            return { "group": group, "cities": cities }
        }

        function rowOf(source) {
            const rows = editor.state.mappings
            for (let i = 0; i < rows.length; ++i) {
                if (rows[i].source === source)
                    return i
            }
            return -1
        }

        function test_pasteWithAFieldMapping() {
            const made = copiedCities()
            const places = pointLayer(made.group, "Places", [field("KVR_NAME", "String"),
                                                             field("population", "Integer64")])
            editor.begin(places)
            compare(editor.state.targetName, "Places")
            verify(editor.state.canApply, editor.state.errorText)
            compare(editor.state.errorText, "")

            editor.setMapping(rowOf("pop"), "population")
            editor.setMapping(rowOf("note"), "")
            verify(editor.state.canApply, editor.state.errorText)
            compare(editor.state.skippedFields, 1)
            verify(editor.apply())
            // The paste itself changed the document: the dialog is done.
            verify(!editor.state.canApply)

            const page = document.queryFeatures(places)
            compare(page.total, 2)
            const populations = []
            for (const item of page.items) {
                const details = document.featureDetails(item.id)
                populations.push(details.attributes.population)
                verify(!("note" in details.attributes))
                verify(!("pop" in details.attributes))
            }
            populations.sort()
            compare(populations, [2154, 2487])

            // A name the target lacks becomes a new field of it.
            editor.begin(places)
            editor.setMapping(rowOf("note"), "remark")
            verify(editor.apply(), editor.state.errorText)
            const fields = document.featureDetails(document.queryFeatures(places, 2, 1).items[0].id).attributes
            verify(fields.remark === "北京" || fields.remark === "上海", JSON.stringify(fields))
        }

        function test_refusalsShowASentence_data() {
            return [
                { tag: "line layer", type: "line", row: "", mapping: "",
                  text: "请选择几何类型兼容的矢量图层；点、线、面不能混合粘贴到同一图层。" },
                { tag: "two fields onto one", type: "point", row: "pop", mapping: "note",
                  text: "目标字段名重复或大小写冲突，请调整映射：note" },
                { tag: "name field renamed", type: "point", row: "KVR_NAME", mapping: "title",
                  text: "名称字段 KVR_NAME 必须保留，其他属性不能映射到该字段。" },
            ]
        }

        function test_refusalsShowASentence(data) {
            const made = copiedCities()
            const target = run("spatial.layer.create", { "groupId": made.group, "name": "Target", "type": data.type })
            editor.begin(target)
            if (data.row !== "")
                editor.setMapping(rowOf(data.row), data.mapping)
            verify(!editor.state.canApply)
            compare(editor.state.errorText, data.text)
            const revision = document.revision
            verify(!editor.apply())
            compare(document.revision, revision)
            compare(document.queryFeatures(target).total, 0)
        }

        function test_changedDocumentMakesTheEditorStale() {
            const made = copiedCities()
            editor.begin(made.cities)
            verify(editor.state.canApply, editor.state.errorText)
            run("spatial.feature.create", { "layerId": made.cities, "tool": "point", "coordinates": [[113.3, 23.1]] })
            verify(!editor.state.canApply)
            compare(editor.state.errorText, "文档或剪贴板已更改，请关闭并重新打开粘贴窗口。")
            verify(!editor.apply())
            compare(document.queryFeatures(made.cities).total, 3)
        }
    }
}
