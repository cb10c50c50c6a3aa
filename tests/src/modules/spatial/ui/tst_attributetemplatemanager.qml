import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.Spatial 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui"

// The attribute template and business table managers on a real document:
// every command with its payload and expected revision, paging over 101
// templates, the object names the UI automation uses, and bad input that
// shows the editor's text and changes nothing.
Item {
    id: window
    width: 1200
    height: 760

    Component { id: documentComponent; NativeSpatialDocument { } }
    Component { id: managerComponent; SpatialAttributeTemplateManager { } }

    TestCase {
        id: testCase
        name: "AttributeTemplateManager"
        when: windowShown

        property var document
        property var manager
        property var commands: []

        function lookup(name) {
            // The confirmation is made on the first question or edit.
            const confirmation = manager.confirmation
            return findChild(manager.contentItem, name) || findChild(manager.footer, name)
                || findChild(manager.header, name) || (confirmation && findChild(confirmation.contentItem, name))
                || (confirmation && findChild(confirmation.footer, name))
        }

        function find(name) {
            tryVerify(() => lookup(name), 10000, "no " + name)
            return lookup(name)
        }

        function click(name) {
            const item = find(name)
            verify(item.enabled, name + " is disabled")
            verify(item.visible, name + " is hidden")
            mouseClick(item)
            wait(0)
        }

        function run(name, args) {
            const result = document.executeCommand(name, args)
            verify(result.ok, name + ": " + result.error)
            return result.value
        }

        function saveTemplate(name, geometry) {
            return run("spatial.attributeTemplate.save", { name: name, categoryId: "default", geometry: geometry,
                fieldDefinitions: [{ name: "code", label: "编号", type: "String", length: 20 }] })
        }

        function typeInto(name, text) {
            const field = find(name)
            mouseClick(field)
            field.selectAll()
            keySequence(StandardKey.Delete)
            // The test key path has no input method: Chinese text arrives as
            // one commit, as an input method delivers it.
            if (/^[\x20-\x7e]*$/.test(text)) {
                for (const ch of text)
                    keyClick(ch)
            } else {
                field.insert(0, text)
                field.textEdited()
            }
            wait(0)
        }

        function init() {
            document = createTemporaryObject(documentComponent, testCase)
            commands = []
            document.commandCompleted.connect(record => commands.push(record))
            // One manager for the whole run, as the page keeps its loaded one.
            if (!manager)
                manager = managerComponent.createObject(window, { document: document })
            manager.document = document
            manager.listPane.categoryId = ""
            manager.listPane.searchField.text = ""
            manager.openManager()
            tryCompare(manager, "opened", true)
        }

        function cleanup() {
            if (manager.confirmation && manager.confirmation.opened)
                manager.confirmation.close()
            manager.close()
            tryCompare(manager, "visible", false)
            if (manager.confirmation)
                tryCompare(manager.confirmation, "visible", false)
        }

        function test_createTemplateWithTypedFields() {
            compare(manager.objectName, "attributeTemplateManager")
            click("templateNew")
            verify(manager.editing)
            compare(manager.editor.count, 1)
            typeInto("templateName", "道路信息")
            compare(manager.editor.name, "道路信息")
            typeInto("templateField-0-label", "道路名称")
            typeInto("templateField-0-name", "road_name")
            click("templateAddField")
            compare(manager.editor.count, 2)
            typeInto("templateField-1-label", "宽度")
            typeInto("templateField-1-name", "width")
            manager.editor.setField(1, "type", "Integer64")
            typeInto("templateField-1-defaultValue", "7")
            const revision = document.revision
            click("templateSave")
            verify(!manager.editing, manager.editor.feedback)
            compare(manager.feedback, "已保存")
            const saved = commands[commands.length - 1]
            compare(saved.command, "spatial.attributeTemplate.save")
            const details = document.attributeTemplateDetails(manager.editor.templateId)
            compare(details.name, "道路信息")
            compare(details.fieldDefinitions[1].name, "width")
            compare(details.fieldDefinitions[1].defaultValue, 7)
            verify(document.revision > revision)
            verify(findChild(manager.contentItem, "attributeTemplateRow-" + manager.editor.templateId))
        }

        function test_badInputChangesNothing_data() {
            return [
                { tag: "a name with a blank", field: "name", text: "road name", key: "0.name",
                  message: "第 1 行：字段名称须唯一，以字母或下划线开头，仅含字母、数字、下划线" },
                { tag: "a length of abc", field: "length", text: "abc", key: "0.length",
                  message: "第 1 行：文本长度须为 1–65535 的整数" },
                { tag: "x for an Integer64", field: "defaultValue", text: "x", key: "0.defaultValue", integer: true,
                  message: "第 1 行：默认值不符合字段类型或长度" },
            ]
        }

        function test_badInputChangesNothing(data) {
            click("templateNew")
            typeInto("templateName", "坏输入")
            typeInto("templateField-0-label", "字段")
            if (data.integer)
                manager.editor.setField(0, "type", "Integer64")
            typeInto("templateField-0-" + data.field, data.text)
            const revision = document.revision
            const before = commands.length
            click("templateSave")
            verify(manager.editing)
            compare(manager.editor.feedback, data.message)
            compare(manager.editor.fieldErrors[data.key], data.message)
            compare(find("templateEditorFeedback").text, data.message)
            compare(document.revision, revision)
            compare(commands.length, before + 1)
            verify(!commands[before].ok)
            // The cell border turns red until the next edit.
            const cell = find("templateField-0-" + data.field)
            compare(String(cell.background.border.color), "#d96b73")
            // The first edit clears every mark.
            typeInto("templateField-0-label", "字段二")
            compare(Object.keys(manager.editor.fieldErrors).length, 0)
        }

        function test_nameOfSixtyOneCharacters() {
            click("templateNew")
            manager.editor.name = "名".repeat(61)
            typeInto("templateField-0-label", "字段")
            click("templateSave")
            compare(manager.editor.feedback, "请填写模板名称（最多 60 字，不含换行等控制字符）")
            compare(find("templateName").maximumLength, 60)
            verify(manager.editing)
        }

        function test_confirmedCommandsCarryTheirRevision() {
            click("templateNewCategory")
            compare(manager.pendingAction, "new-category")
            typeInto("templateCategoryName", "水利设施")
            const revision = manager.pendingRevision
            click("templateConfirmOk")
            const created = commands[commands.length - 1]
            compare(created.command, "spatial.attributeTemplate.category.save")
            verify(created.ok)
            compare(manager.listPane.categoryId.length > 0, true)
            compare(manager.feedback, "操作已完成")

            // A change made elsewhere after the confirmation opened.
            const id = saveTemplate("排水", "line")
            manager.listPane.selectedId = id
            manager.removeTemplate(id, "排水")
            run("spatial.group.create", { name: "别的" })
            click("templateConfirmOk")
            compare(find("templateConfirmationError").text, "文档已更改，请返回列表重新打开后再保存。当前草稿已保留。")
            verify(manager.confirmation.opened)
            click("templateConfirmCancel")
            manager.removeTemplate(id, "排水")
            click("templateConfirmOk")
            compare(document.attributeTemplateDetails(id).id, undefined)
            verify(revision < document.revision)
        }

        function test_dirtyLeaveAsks() {
            click("templateNew")
            typeInto("templateName", "草稿")
            click("templateEditorBack")
            compare(manager.pendingAction, "discard")
            compare(find("templateConfirmCancel").text, "继续编辑")
            click("templateConfirmCancel")
            verify(manager.editing)
            click("templateManagerClose")
            click("templateConfirmOk")
            verify(!manager.editing)
            tryCompare(manager, "opened", false)
        }

        function test_hundredAndOneTemplates() {
            for (let i = 0; i < 101; ++i)
                saveTemplate("模板" + String(i).padStart(3, "0"), "point")
            const pane = manager.listPane
            click("templateGeometryFilter-1")
            compare(pane.geometry, "point")
            const total = pane.total
            verify(total >= 101)
            verify(find("templateNextPage").visible)
            click("templateNextPage")
            compare(pane.offset, 100)
            // The second page numbers its rows on from 101.
            const rows = pane.items
            compare(rows.length, total - 100)
            verify(find("attributeTemplateRow-" + rows[0].id))
            // Typing in the search goes back to the first page.
            typeInto("templateSearch", "模板100")
            compare(pane.offset, 0)
            compare(pane.total, 1)
        }

        function test_objectNames() {
            const listNames = ["templateNewCategory", "templateCategoryList", "templateCategoryFooter",
                "templateRenameCategory", "templateDeleteCategory", "templateGeometryTabs", "templateGeometryFilter-0",
                "templateGeometryFilter-3", "templateSearch", "templateNew", "attributeTemplateList",
                "templateNextPage", "templateManagerClose", "templateCategory-"]
            for (const name of listNames)
                find(name)
            verify(!find("templateRenameCategory").enabled)
            click("templateNew")
            const editorNames = ["templateEditorBack", "templateName", "templateCategoryChoice", "templateGeometryChoice",
                "templateAddField", "templateInsertField", "templateDeleteField", "templateMoveUp", "templateMoveDown",
                "templateFieldRows", "templateField-0-label", "templateField-0-name", "templateChoice-0-type",
                "templateField-0-length", "templateField-0-defaultValue", "templateDeleteRow-0", "templateAppendField",
                "templateEditorFeedback", "templateCancel", "templateSave", "templateConfirmation"]
            for (const name of editorNames) {
                if (name !== "templateConfirmation")
                    find(name)
            }
            compare(manager.confirmation.objectName, "templateConfirmation")
            verify(!find("templateMoveUp").enabled)
            compare(find("templateField-0-defaultValue").acceptsNullValue, true)
        }

        function test_namesFromDataArePlainText() {
            const category = run("spatial.attributeTemplate.category.save", { id: "", name: "<b>粗体</b>" })
            const id = run("spatial.attributeTemplate.save", { name: "<i>斜体</i>", categoryId: category,
                geometry: "point", fieldDefinitions: [{ name: "code", label: "<u>编号</u>", type: "String", length: 20 }] })
            manager.listPane.categoryId = category
            const row = find("attributeTemplateRow-" + id)
            // The row's texts have no names: look at every label.
            let shown = []
            const walk = item => {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.text !== undefined && child.textFormat !== undefined)
                        shown.push({ text: child.text, format: child.textFormat })
                    walk(child)
                }
            }
            walk(row)
            const title = shown.find(entry => entry.text === "<i>斜体</i>")
            verify(title, JSON.stringify(shown))
            compare(title.format, Text.PlainText)
            manager.editTemplate(id)
            verify(manager.editing)
            const choice = find("templateCategoryChoice")
            compare(choice.displayText, "<b>粗体</b>")
            compare(choice.contentItem.textFormat, Text.PlainText)
            compare(find("templateField-0-label").text, "<u>编号</u>")
            manager.leave(false)
        }

        function test_businessMode() {
            const business = createTemporaryObject(managerComponent, window, { document: document, business: true })
            compare(business.objectName, "businessDataManager")
            business.openManager()
            tryCompare(business, "opened", true)
            business.editTemplate("")
            verify(business.editing)
            verify(!findChild(business.contentItem, "templateGeometryChoice").visible)
            business.editor.name = "巡检记录"
            business.editor.setField(0, "label", "巡检人")
            business.save()
            verify(!business.editing, business.editor.feedback)
            const saved = commands[commands.length - 1]
            compare(saved.command, "spatial.business.table.save")
            verify(saved.ok)
            const page = business.listPane.page
            const row = page.items.find(item => item.name === "巡检记录")
            verify(row)
            compare(row.fieldCount, 1)
            compare(business.listPane.searchField.placeholderText, "搜索业务表")
            business.close()
            tryCompare(business, "visible", false)
        }

        function test_quickTemplateFooter() {
            const quick = run("spatial.resource.save", { kind: "templates", entry: { name: "井盖", tool: "point",
                categoryId: "default" } })
            const id = saveTemplate("井盖属性", "point")
            manager.openForQuickTemplate(quick, "text")
            compare(manager.listPane.geometry, "point")
            compare(manager.feedback, "请选择要绑定的属性模板。")
            click("quickTemplateAttributeApply")
            compare(manager.feedback, "请先选择一个属性模板。")
            manager.listPane.selectedId = id
            click("quickTemplateAttributeApply")
            compare(manager.feedback, "当前没有可应用的匹配图层。")
            click("quickTemplateAttributeSave")
            compare(commands[commands.length - 1].command, "spatial.resource.save")
            const entry = document.quickTemplates.find(t => t.id === quick)
            compare(entry.attributeTemplateId, id)
        }
    }
}
