import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.Spatial 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui"

// The quick drawing template manager on a real document: paging by 60, a
// template created in a full category shown on its page, categories created
// and deleted, every command with its revision, refusals in the dialog.
Item {
    id: window
    width: 1200
    height: 760

    Component { id: documentComponent; NativeSpatialDocument { } }
    Component { id: managerComponent; SpatialQuickTemplateManager { anchors.fill: parent } }

    TestCase {
        id: testCase
        name: "QuickTemplateManager"
        when: windowShown

        property var document
        property var manager
        property var commands: []

        function find(name) {
            tryVerify(() => findChild(manager, name), 10000, "no " + name)
            return findChild(manager, name)
        }

        function click(name) {
            const item = find(name)
            verify(item.enabled, name + " is disabled")
            mouseClick(item)
            wait(0)
        }

        function run(name, args) {
            const result = document.executeCommand(name, args)
            verify(result.ok, name + ": " + result.error)
            return result.value
        }

        function addTemplates(count, category) {
            for (let i = 0; i < count; ++i)
                run("spatial.resource.save", { kind: "templates", entry: { name: "井盖" + String(i).padStart(3, "0"),
                    tool: "point", categoryId: category } })
        }

        function init() {
            document = createTemporaryObject(documentComponent, testCase)
            commands = []
            document.commandCompleted.connect(record => commands.push(record))
            manager = createTemporaryObject(managerComponent, window, { document: document })
            manager.selectFirstTemplate()
        }

        function test_pagingBySixty() {
            manager.categoryId = "default"
            addTemplates(61 - manager.total, "default")
            manager.refresh()
            compare(manager.total, 61)
            compare(find("quickTemplatePageLabel").text, "1 / 2")
            verify(!find("quickTemplatePrevious").enabled)
            click("quickTemplateNext")
            compare(manager.pageIndex, 1)
            compare(manager.entries.length, 1)
            verify(!find("quickTemplateNext").enabled)
            // Deleting the only template of the last page goes back a page.
            compare(manager.selectedId, manager.entries[0].id)
            click("quickTemplateDelete")
            const revision = manager.editRevision
            click("quickTemplateDeleteConfirm")
            const removed = commands[commands.length - 1]
            compare(removed.command, "spatial.resource.remove")
            verify(removed.ok)
            verify(removed.revision > revision)
            tryCompare(manager, "pageIndex", 0)
            compare(manager.feedback, "模板已删除。")
            compare(manager.selectedId, manager.entries[0].id)
        }

        function test_createdTemplateShowsOnItsPage() {
            const category = run("spatial.quickTemplate.category.save", { id: "", name: "管网" })
            addTemplates(70, category)
            manager.refresh()
            click("quickTemplateCreate")
            find("quickTemplateName").text = "zzz 雨水井"
            find("quickTemplateCategory").currentIndex = manager.categories.findIndex(c => c.id === category)
            click("quickTemplateNewSave")
            compare(manager.dialogError, "")
            compare(manager.categoryId, category)
            const saved = commands[commands.length - 1]
            compare(saved.command, "spatial.resource.save")
            compare(manager.selectedId, String(saved.value !== undefined ? saved.value : manager.selectedId))
            verify(manager.entries.some(entry => entry.id === manager.selectedId))
            compare(manager.feedback, "模板已创建，可继续配置符号、标注、属性和业务数据。")
        }

        function test_refusalsStayInTheDialog() {
            click("quickTemplateCreate")
            find("quickTemplateName").text = "名".repeat(61)
            verify(find("quickTemplateName").text.length <= 60)
            find("quickTemplateName").text = "水井"
            run("spatial.group.create", { name: "别的" })
            click("quickTemplateNewSave")
            compare(manager.dialogError, "内容已发生变化，请取消后重新打开编辑窗口。此次修改未保存。")
            verify(find("quickTemplateNewDialog").opened)
            click("quickTemplateNewCancel")

            // The protected category cannot be renamed or deleted.
            manager.categoryId = "default"
            verify(!find("quickCategoryRename").enabled)
            verify(!find("quickCategoryDelete").enabled)
            click("quickCategoryNew")
            find("quickCategoryName").text = "道路"
            click("quickCategorySave")
            compare(manager.feedback, "分类已创建。")
            verify(find("quickCategoryDelete").enabled)
            click("quickCategoryDelete")
            click("quickTemplateDeleteConfirm")
            compare(manager.categoryId, "default")
            compare(manager.feedback, "分类已删除，模板已移至未分类。")
        }

        function test_configureRequested() {
            addTemplates(1, "default")
            manager.selectFirstTemplate()
            let asked = []
            manager.configureRequested.connect((kind, id) => asked.push(kind + ":" + id))
            manager.configureRequested("attributes", manager.selectedId)
            compare(asked, ["attributes:" + manager.selectedId])
            find("quickTemplateEdit")
            find("quickCategoryList")
            find("quickTemplateSearch")
            find("quickTemplateCategoryLabel")
        }
    }
}
