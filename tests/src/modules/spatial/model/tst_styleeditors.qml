import QtQuick
import QtTest
import Tessary.Spatial 1.0

// The style editors bound as the style, label and symbol dialogs bind them:
// a library symbol, a layer, a feature and a mixed selection styled through
// SpatialSymbolEditor with a SpatialSymbolPreview following its draft, and a
// layer and a feature labelled through SpatialLabelEditor with its preview.
Item {
    id: root
    width: 400
    height: 300

    Component { id: documentComponent; NativeSpatialDocument { } }
    Component { id: symbolEditorComponent; SpatialSymbolEditor { } }
    Component { id: labelEditorComponent; SpatialLabelEditor { } }
    Component {
        id: previewComponent
        SpatialSymbolPreview {
            width: 96
            height: 72
        }
    }

    TestCase {
        id: testCase
        name: "StyleEditors"
        when: windowShown

        property var document
        property string group
        property string points
        property string lines
        property var cities: []
        property string road

        function run(name, args) {
            const result = document.executeCommand(name, args)
            verify(result.ok, name + ": " + result.error)
            return result.value
        }

        function init() {
            document = createTemporaryObject(documentComponent, testCase)
            group = run("spatial.group.create", { "name": "城市" })
            points = run("spatial.layer.create", { "groupId": group, "name": "城市点", "type": "point" })
            lines = run("spatial.layer.create", { "groupId": group, "name": "道路", "type": "line" })
            cities = [run("spatial.feature.create", { "layerId": points, "tool": "point", "coordinates": [[116.4, 39.9]] }),
                      run("spatial.feature.create", { "layerId": points, "tool": "point", "coordinates": [[121.5, 31.2]] })]
            road = run("spatial.feature.create", { "layerId": lines, "tool": "line",
                                                   "coordinates": [[116.4, 39.9], [121.5, 31.2]] })
        }

        function test_librarySymbol() {
            const editor = createTemporaryObject(symbolEditorComponent, testCase, { "document": document })
            const preview = createTemporaryObject(previewComponent, root)
            preview.symbol = Qt.binding(() => editor.entry)
            verify(editor.begin("", "", "polygon"))
            compare(preview.symbol.geometry, "polygon")
            editor.setValue("name", "水域")
            editor.setValue("shape", "hatch")
            editor.setValue("fill", "#2266aa")
            compare(editor.activeShape, "hatch")
            compare(preview.symbol.style.fill, "#2266aa")
            verify(editor.dirty)
            verify(editor.save())
            verify(editor.entry.id.startsWith("symbol-"))
            compare(document.symbolDetails(editor.entry.id).name, "水域")
            verify(!editor.dirty)
            // A card showing the stored symbol by id.
            preview.symbol = {}
            preview.document = document
            preview.symbolId = editor.entry.id
            compare(preview.symbolId, editor.entry.id)
        }

        function test_layerAndFeature() {
            const editor = createTemporaryObject(symbolEditorComponent, testCase, { "document": document })
            verify(editor.beginTarget(points))
            compare(editor.target.kind, "layer")
            editor.setValue("size", "30")
            editor.setValue("fill", "#aa0000")
            verify(editor.canApply)
            const revision = document.revision
            verify(editor.applyTarget())
            compare(document.revision, revision + 1)
            compare(document.styleDetails(points).symbol.style.size, 30)
            compare(document.styleDetails(cities[0]).symbol.style.fill, "#aa0000")

            verify(editor.beginContext(cities[1]))
            compare(editor.target.kind, "feature")
            editor.setValue("shown", false)
            verify(editor.applyTarget())
            compare(document.styleDetails(cities[1]).shown, false)
            compare(editor.feedback, "")
        }

        function test_mixedSelection() {
            document.selectFeatures([cities[0], road])
            const editor = createTemporaryObject(symbolEditorComponent, testCase, { "document": document })
            verify(editor.beginContext(road))
            verify(editor.mixed)
            compare(editor.target.name, "已选 2 个要素 · 混合类型")
            compare(editor.shapeOptions.length, 0)
            verify(editor.availableStyleKeys.indexOf("stroke") >= 0)
            verify(editor.availableStyleKeys.indexOf("size") < 0)
            verify(!editor.canApply)
            editor.setValue("stroke", "#008800")
            verify(editor.canApply)
            verify(editor.applyTarget())
            compare(document.styleDetails(road).symbol.style.stroke, "#008800")
            compare(document.styleDetails(cities[0]).symbol.style.stroke, "#008800")
        }

        function test_labels() {
            const editor = createTemporaryObject(labelEditorComponent, testCase, { "document": document })
            verify(editor.begin(points))
            compare(editor.details.samples.length, 2)
            editor.setValue("enabled", true)
            editor.setValue("field", "id")
            compare(editor.preview.message, "")
            verify(editor.preview.image.startsWith("data:image/png;base64,"))
            const image = editor.preview.image
            editor.setValue("size", "24")
            verify(editor.preview.image !== image)
            verify(editor.dirty)
            verify(editor.save())
            compare(editor.feedback, "已应用到当前图层")
            compare(document.layerLabelDetails(points).settings.size, 24)

            verify(editor.beginContext(cities[1]))
            verify(editor.applyValues({ "bold": true }))
            compare(editor.feedback, "已应用到当前要素")
            compare(document.featureLabelDetails(cities[1]).settings.bold, true)

            editor.beginExpression()
            verify(editor.expressionEditing)
            editor.setValue("layout", "list")
            editor.setRow(0, "编号", "[id]")
            compare(editor.rowParts(0).name, "编号")
            verify(editor.endExpression(true))
            verify(editor.preview.text.startsWith("编号："))
        }
    }
}
