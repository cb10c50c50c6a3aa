import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/shared"

// The data-source drop area: format routing, refusals and the notice.
TestCase {
    id: testCase
    name: "SourceDropArea"
    when: windowShown

    Window {
        id: host
        width: 700
        height: 400
        visible: true

        SourceDropArea {
            id: area
            objectName: "spatialSourceDropArea"
            anchors.fill: parent
            fileFormats: ({ "shp": "shp", "qml": "layout", "tst_sourcedroparea.qml": "named", "gz": "archive" })
            directoryFormats: ({ "gdb": "gdb" })
            supportedText: "支持 SHP、GDB 目录"
        }
    }

    readonly property url thisFile: Qt.resolvedUrl("tst_sourcedroparea.qml")
    readonly property url otherFile: Qt.resolvedUrl("tst_appicon.qml")
    readonly property url thisFolder: Qt.resolvedUrl(".")

    function init() {
        area.busy = false
        area.defaultDirectoryFormat = ""
        area.notice.text = ""
        area.notice.dismissed = false
    }

    function test_formatFor_data() {
        return [
            { tag: "suffix in lower case", info: { name: "roads.shp", suffix: "shp", directory: false }, format: "shp" },
            { tag: "whole name first", info: { name: "tst_sourcedroparea.qml", suffix: "qml", directory: false }, format: "named" },
            { tag: "last suffix only", info: { name: "archive.tar.gz", suffix: "gz", directory: false }, format: "archive" },
            { tag: "gdb folder", info: { name: "parcels.gdb", suffix: "gdb", directory: true }, format: "gdb" },
            { tag: "plain folder", info: { name: "parcels", suffix: "", directory: true }, format: "" },
            { tag: "unknown file", info: { name: "a.doc", suffix: "doc", directory: false }, format: "" }
        ]
    }

    function test_formatFor(data) {
        compare(area.formatFor(data.info), data.format)
    }

    function test_acceptedFile() {
        const result = area.inspectDrop([otherFile])
        compare(result.format, "layout")
        verify(result.path.endsWith("/tests/src/shared/tst_appicon.qml"))
        compare(area.notice.visible, false)
        compare(area.inspectDrop([thisFile]).format, "named")
    }

    function test_refusals_data() {
        return [
            { tag: "two files", urls: "two", message: "请一次拖入一个数据源文件或目录。" },
            { tag: "nothing", urls: "none", message: "请一次拖入一个数据源文件或目录。" },
            { tag: "web address", urls: "web", message: "请拖入本地文件或目录。" },
            { tag: "missing file", urls: "missing", message: "文件或目录不存在，请重新选择。" },
            { tag: "folder without format", urls: "folder", message: "当前标签页不支持此类型。支持 SHP、GDB 目录" },
            { tag: "busy", urls: "busy", message: "当前数据源任务尚未结束，请稍后再拖入。" }
        ]
    }

    function test_refusals(data) {
        const urls = {
            two: [thisFile, otherFile],
            none: [],
            web: ["https://example.com/roads.shp"],
            missing: [Qt.resolvedUrl("no-such-file.shp")],
            folder: [thisFolder],
            busy: [thisFile]
        }[data.urls]
        area.busy = data.urls === "busy"
        compare(area.inspectDrop(urls), null)
        compare(area.notice.text, data.message)
        compare(area.notice.visible, true)
        compare(findChild(area, "spatialSourceDropAreaNotice"), area.notice)
    }

    function test_sameRefusalShowsAgain() {
        area.inspectDrop([thisFile, otherFile])
        area.notice.dismiss()
        area.inspectDrop([thisFile, otherFile])
        compare(area.notice.visible, true)
    }

    function test_defaultFolderFormat() {
        area.defaultDirectoryFormat = "folder"
        compare(area.inspectDrop([thisFolder]).format, "folder")
    }
}
