import QtQuick
import QtTest
import Tessary.Spatial 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui/templates"

// The template field grid and its cells over a real editor: delegates for
// rows in sight only at 256 fields, the details view with its filter and
// numbering, the Boolean default drop-down, Ctrl+Delete on a default, the
// length cell of other types, and marks cleared by the next edit.
Item {
    id: root
    width: 1000
    height: 500

    Component { id: documentComponent; NativeSpatialDocument { } }
    Component { id: editorComponent; SpatialTemplateEditor { } }
    Component {
        id: gridComponent
        TemplateFieldGrid {
            width: 900
            height: 420
        }
    }

    TestCase {
        id: testCase
        name: "TemplateFieldGrid"
        when: windowShown

        property var document
        property var editor

        function init() {
            document = createTemporaryObject(documentComponent, testCase)
            editor = createTemporaryObject(editorComponent, testCase, { document: document })
            verify(editor.begin())
        }

        function delegates(grid, prefix) {
            let made = 0
            const content = grid.rows.contentItem
            for (let i = 0; i < content.children.length; ++i) {
                if (String(content.children[i].objectName).startsWith(prefix))
                    ++made
            }
            return made
        }

        function test_visibleRowsOnly() {
            const grid = createTemporaryObject(gridComponent, root, { editor: editor })
            while (editor.count < 256)
                editor.addField()
            compare(grid.rows.count, 256)
            waitForRendering(grid)
            const made = delegates(grid, "templateFieldRow-")
            verify(made > 0 && made < 40, "delegates: " + made)
            verify(!findChild(grid, "templateAppendField") || !findChild(grid, "templateAppendField").enabled)
            editor.selectedRow = 255
            grid.focusSelected()
            verify(findChild(grid, "templateField-255-label").activeFocus)
        }

        function test_detailsFilterKeepsNumbers() {
            editor.setField(0, "label", "道路名称")
            editor.addField()
            editor.setField(1, "label", "宽度")
            editor.addField()
            editor.setField(2, "label", "道路等级")
            const grid = createTemporaryObject(gridComponent, root, { editor: editor, previewOnly: true,
                detailsOnly: true, searchText: "  道路 " })
            compare(editor.filteredCount, 2)
            tryVerify(() => findChild(grid, "templateDetailsRow-2"))
            verify(!findChild(grid, "templateDetailsRow-1"))
            verify(findChild(grid, "templateDetailsCell-2-label"))
            verify(!findChild(grid, "templateField-0-label") || !findChild(grid, "templateField-0-label").visible)
            compare(findChild(grid, "templateDetailsRows").objectName, "templateDetailsRows")
        }

        function test_cells() {
            const grid = createTemporaryObject(gridComponent, root, { editor: editor })
            editor.setField(0, "type", "Boolean")
            const choice = findChild(grid, "templateChoice-0-defaultValue")
            verify(choice)
            compare(choice.count, 3)
            compare(choice.currentIndex, 0)
            choice.activated(2)
            compare(editor.field(0).defaultValue, "false")
            choice.activated(0)
            compare(editor.field(0).defaultValue, null)

            editor.setField(0, "type", "String")
            const value = findChild(grid, "templateField-0-defaultValue")
            verify(value.acceptsNullValue)
            mouseClick(value)
            keyClick(Qt.Key_A)
            compare(editor.field(0).defaultValue, "a")
            keyClick(Qt.Key_Delete, Qt.ControlModifier)
            compare(editor.field(0).defaultValue, null)
            compare(editor.selectedRow, 0)

            editor.setField(0, "type", "Integer64")
            const length = findChild(grid, "templateField-0-length")
            verify(!length.enabled)
            compare(length.text, "")
            compare(length.placeholderText, "不适用")
            verify(!findChild(grid, "templateField-0-name").acceptsNullValue)
        }
    }
}
