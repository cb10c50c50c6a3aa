import QtQuick
import QtTest
import "qrc:/qt/qml/Tessary/app/ModuleCatalog.js" as ModuleCatalog

// The module catalogue: group order, lookup and which entries open.
TestCase {
    name: "ModuleCatalog"

    function test_order() {
        compare(ModuleCatalog.groups.map(group => group.title), ["数据治理", "工作与应用", "数据服务"])
        compare(ModuleCatalog.modules.map(entry => entry.key),
                ["spatial", "spatial3d", "business", "operators", "files", "cim", "mining", "annotation", "training", "archive"])
        // The flat list holds the very objects of the groups.
        verify(ModuleCatalog.modules[2] === ModuleCatalog.groups[0].entries[2])
    }

    function test_find_data() {
        return [
            { tag: "files", key: "files", expected: "files" },
            { tag: "operators", key: "operators", expected: "operators" },
            { tag: "unknown", key: "nothing", expected: "spatial" },
            { tag: "empty", key: "", expected: "spatial" }
        ]
    }

    function test_find(data) {
        compare(ModuleCatalog.find(data.key).key, data.expected)
    }

    // The spatial and files modules have working pages; the others answer
    // "正在开发".
    function test_onlySpatialAndFilesAreAvailable() {
        for (const entry of ModuleCatalog.modules) {
            if (entry.key === "spatial" || entry.key === "files")
                compare(entry.available, true, entry.key)
            else if (entry.key === "spatial3d")
                compare(entry.available, false)
            else
                verify(!("available" in entry), entry.key)
        }
    }

    function test_entries() {
        const files = ModuleCatalog.find("files")
        compare(files.launcherTitle, "本地文件管理\n(非结构化数据)")
        compare(files.sections, ["文件概览", "全部文件", "最近使用", "回收站"])
        const business = ModuleCatalog.find("business")
        compare(business.color, "#16a085")
        compare(business.emptyTitle, "构建清晰的业务数据目录")
        for (const entry of ModuleCatalog.modules) {
            verify(entry.title.length > 0 && entry.description.length > 0, entry.key)
            verify(entry.icon.length > 0 && entry.tint.length === 7, entry.key)
        }
    }
}
