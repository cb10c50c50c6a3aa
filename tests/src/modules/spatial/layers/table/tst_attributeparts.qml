import QtQuick
import QtTest
import "qrc:/qt/qml/Tessary/modules/spatial/layers/table"
import "qrc:/qt/qml/Tessary/modules/spatial/layers/table/AttributePaging.js" as Paging
import "qrc:/qt/qml/Tessary/modules/spatial/layers/table/AttributeQueryText.js" as QueryText
import "qrc:/qt/qml/Tessary/modules/spatial/layers/table/AttributeConditionRequests.js" as Condition

// The attribute table's parts that need no document: the footer's page
// buttons and page input, the query description, what the condition dialog
// inserts, and the cell's edit rules (commit once, null by Ctrl+Delete, a new
// feature cancels, markup in values never read as markup).
Item {
    id: root
    width: 1000
    height: 400

    Component {
        id: footerComponent
        AttributeTableFooter {}
    }

    Component {
        id: cellComponent
        AttributeTableCell {
            width: 200
            height: 30
        }
    }

    TestCase {
        name: "AttributeParts"
        when: windowShown

        function test_visiblePages_data() {
            return [
                { tag: "7 slots, page 1", slots: 7, current: 1, count: 20, pages: [1, 2, 3, 4, 5, 0, 20] },
                { tag: "7 slots, page 4", slots: 7, current: 4, count: 20, pages: [1, 2, 3, 4, 5, 0, 20] },
                { tag: "7 slots, page 5", slots: 7, current: 5, count: 20, pages: [1, 0, 4, 5, 6, 0, 20] },
                { tag: "7 slots, page 10", slots: 7, current: 10, count: 20, pages: [1, 0, 9, 10, 11, 0, 20] },
                { tag: "7 slots, page 16", slots: 7, current: 16, count: 20, pages: [1, 0, 15, 16, 17, 0, 20] },
                { tag: "7 slots, page 17", slots: 7, current: 17, count: 20, pages: [1, 0, 16, 17, 18, 19, 20] },
                { tag: "7 slots, page 20", slots: 7, current: 20, count: 20, pages: [1, 0, 16, 17, 18, 19, 20] },
                { tag: "5 slots, page 2", slots: 5, current: 2, count: 20, pages: [1, 2, 3, 0, 20] },
                { tag: "5 slots, page 3", slots: 5, current: 3, count: 20, pages: [1, 0, 3, 0, 20] },
                { tag: "5 slots, page 10", slots: 5, current: 10, count: 20, pages: [1, 0, 10, 0, 20] },
                { tag: "5 slots, page 19", slots: 5, current: 19, count: 20, pages: [1, 0, 18, 19, 20] },
                { tag: "3 slots, page 1", slots: 3, current: 1, count: 20, pages: [1, 2, 3] },
                { tag: "3 slots, page 10", slots: 3, current: 10, count: 20, pages: [9, 10, 11] },
                { tag: "3 slots, page 20", slots: 3, current: 20, count: 20, pages: [18, 19, 20] },
                { tag: "8 pages, page 4", slots: 7, current: 4, count: 8, pages: [1, 2, 3, 4, 5, 0, 8] },
                { tag: "8 pages, page 5", slots: 7, current: 5, count: 8, pages: [1, 0, 4, 5, 6, 7, 8] },
                { tag: "1 slot", slots: 1, current: 7, count: 20, pages: [7] },
                { tag: "one page", slots: 7, current: 1, count: 1, pages: [1] }
            ]
        }

        function test_visiblePages(data) {
            compare(Paging.visiblePages(data.current - 1, data.count, data.slots), data.pages)
        }

        function test_footerWidths_data() {
            return [
                { tag: "wide", width: 1000, summary: true, buttons: [1, 9, 10, 11, 20], tight: false },
                { tag: "middle", width: 600, summary: false, buttons: [9, 10, 11], tight: false },
                { tag: "tight", width: 350, summary: false, buttons: [10], tight: true }
            ]
        }

        function test_footerWidths(data) {
            const footer = createTemporaryObject(footerComponent, root,
                { width: data.width, filtered: 2000, pageSize: 100, pageIndex: 9 })
            compare(footer.tight, data.tight)
            for (const page of data.buttons)
                verify(findChild(footer, "attributePageButton-" + page), "page " + page)
            compare(findChild(footer, "attributePageTotal").text, data.tight ? "2000条" : "共 2000 条")
            compare(findChild(footer, "attributePageSuffix").visible, !data.tight)
        }

        function test_pageInput_data() {
            return [
                { tag: "page 21 of 20", text: "21", asked: -1 },
                { tag: "page 0", text: "0", asked: -1 },
                { tag: "the current page", text: "10", asked: -1 },
                { tag: "empty", text: "", asked: -1 },
                { tag: "last page", text: "20", asked: 19 },
                { tag: "first page", text: "1", asked: 0 }
            ]
        }

        function test_pageInput(data) {
            const footer = createTemporaryObject(footerComponent, root,
                { width: 1000, filtered: 2000, pageSize: 100, pageIndex: 9 })
            const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"pageRequested\" }", root)
            spy.target = footer
            const input = findChild(footer, "attributePageInput")
            input.text = data.text
            footer.submitPageInput()
            compare(spy.count, data.asked < 0 ? 0 : 1)
            if (data.asked >= 0)
                compare(spy.signalArguments[0][0], data.asked)
            compare(input.text, "10")
        }

        function test_noMatches() {
            const footer = createTemporaryObject(footerComponent, root, { width: 1000, filtered: 0 })
            compare(footer.pageCount, 1)
            verify(!findChild(footer, "attributePreviousPage").enabled)
            verify(!findChild(footer, "attributeNextPage").enabled)
            verify(!findChild(footer, "attributePageInput").enabled)
        }

        function test_description_data() {
            const columns = [{ key: "id", name: "ID" }, { key: "attr:KVR_NAME", name: "KVR_NAME", displayName: "名称" }]
            return [
                { tag: "default", options: { sortField: "id", descending: false }, text: "全部要素 · ID 升序" },
                { tag: "selected, condition, name descending", columns: columns,
                  options: { selectedOnly: true, expression: "[a] > 1", sortField: "attr:KVR_NAME", descending: true },
                  text: "选中要素 · 条件筛选 · 名称 降序" },
                { tag: "search value", options: { value: "x" }, text: "全部要素 · 条件筛选 · ID 升序" },
                { tag: "empty operator", options: { operator: "empty" }, text: "全部要素 · 条件筛选 · ID 升序" },
                { tag: "unknown sort column", options: { sortField: "attr:gone" }, text: "全部要素 · ID 升序" }
            ].map(row => Object.assign({ columns: columns }, row))
        }

        function test_description(data) {
            compare(QueryText.description(data.options, data.columns), data.text)
        }

        function test_conditionInsertions() {
            compare(Condition.fieldReference("a]b"), "[a]]b] ")
            compare(Condition.operatorText("%"), "%")
            compare(Condition.operatorText("IS NULL"), " IS NULL ")
            const fields = [{ key: "id", name: "ID", type: "Integer64" }, { key: "attr:name", name: "name", type: "String" },
                { key: "attr:pop", name: "pop", displayName: "人口", type: "Double" }]
            compare(Condition.shownFields(fields, 1, "").map(field => field.key), ["attr:name"])
            compare(Condition.shownFields(fields, 0, "人口").map(field => field.key), ["attr:pop"])
            compare(Condition.shownFields(fields, 0, "POP").map(field => field.key), ["attr:pop"])
        }

        // Each row: the cell's raw value, what the user does in the editor,
        // and the value committed (undefined for no commit).
        function test_cellEdits_data() {
            return [
                { tag: "null, Return without typing", raw: null, display: "", keys: [], committed: undefined },
                { tag: "null, typed and erased", raw: null, display: "", type: "a", erase: 1, committed: "" },
                { tag: "value, Ctrl+Delete", raw: "Rome", display: "Rome", ctrlDelete: true, committed: null },
                { tag: "null, Ctrl+Delete", raw: null, display: "", ctrlDelete: true, committed: undefined },
                { tag: "number erased", raw: 5, display: "5", erase: 1, committed: "" },
                { tag: "unchanged text", raw: "Rome", display: "Rome", committed: undefined },
                { tag: "new text", raw: "Rome", display: "Rome", type: "x", committed: "Romex" },
                { tag: "escape", raw: "Rome", display: "Rome", type: "x", escape: true, committed: undefined }
            ]
        }

        function test_cellEdits(data) {
            const commits = []
            const cell = createTemporaryObject(cellComponent, root, {
                featureId: "f1", field: { key: "attr:name", editable: true }, value: data.display, rawValue: data.raw,
                editingEnabled: true, revision: 7,
                commitValue: (id, key, value, revision) => { commits.push([id, key, value, revision]); return true }
            })
            // The editor is made by the first edit only.
            verify(!findChild(cell, "attributeCellEditor-f1-attr:name"))
            cell.startEditing()
            verify(cell.editing)
            const editor = findChild(cell, "attributeCellEditor-f1-attr:name")
            verify(editor.acceptsNullValue)
            keyClick(Qt.Key_End)
            if (data.type)
                keyClick(data.type)
            for (let i = 0; i < (data.erase || 0); ++i)
                keyClick(Qt.Key_Backspace)
            if (data.ctrlDelete)
                keyClick(Qt.Key_Delete, Qt.ControlModifier)
            keyClick(data.escape ? Qt.Key_Escape : Qt.Key_Return)
            verify(!cell.editing)
            if (data.committed === undefined) {
                compare(commits.length, 0)
            } else {
                compare(commits.length, 1)
                compare(commits[0][2], data.committed)
                compare(commits[0][3], 7)
            }
        }

        function test_cellCancels() {
            const commits = []
            const cell = createTemporaryObject(cellComponent, root, {
                featureId: "f1", field: { key: "attr:name", editable: true }, value: "Rome", rawValue: "Rome",
                editingEnabled: true, commitValue: (id, key, value) => { commits.push(value); return true }
            })
            cell.startEditing()
            keyClick("x")
            cell.featureId = "f2"
            verify(!cell.editing)
            cell.startEditing()
            keyClick("y")
            cell.editingEnabled = false
            verify(!cell.editing)
            compare(commits.length, 0)
            cell.editingEnabled = true
            cell.field = { key: "id", editable: false }
            cell.startEditing()
            verify(!cell.editing)
        }

        function test_cellDrawsMarkupAsText() {
            const cell = createTemporaryObject(cellComponent, root,
                { featureId: "f1", field: { key: "attr:name" }, value: "<img src=\"http://127.0.0.1:9/x.png\">" })
            const label = findChild(cell, "attributeCellText")
            compare(label.textFormat, Text.PlainText)
            compare(label.text, cell.value)
        }
    }
}
