import QtQuick
import QtTest
import "qrc:/qt/qml/Tessary/shared/ErrorTexts.js" as ErrorTexts

// The one table of Chinese sentences for error codes: what a user reads for a
// code with and without a detail, for codes the table does not know, and in
// a job's message.
TestCase {
    name: "ErrorTexts"

    function test_describe_data() {
        return [
            { tag: "empty", code: "", text: "" },
            { tag: "nothing", code: undefined, text: "" },
            { tag: "known", code: "project_not_bound",
              text: "当前页面没有打开工程，请先新建或打开工程。（project_not_bound）" },
            // A detail that is not Chinese stays with the code, for support.
            { tag: "known, plain detail", code: "layer_not_found:layer-3",
              text: "图层已不存在，请刷新后重试。（layer_not_found:layer-3）" },
            // The engine's own Chinese sentence follows the table's.
            { tag: "known, Chinese detail", code: "canceled:导入已停止",
              text: "操作已取消。导入已停止。（canceled）" },
            { tag: "Chinese detail with its own stop", code: "canceled:导入已停止！",
              text: "操作已取消。导入已停止！（canceled）" },
            // Names of every kind: layers, groups, projects, symbols; file
            // names have a sentence of their own in the files page.
            { tag: "any name", code: "invalid_name", text: "名称无效：不能为空，也不能包含换行等控制字符。（invalid_name）" },
            { tag: "unknown", code: "no_such_code", text: "操作未完成。（no_such_code）" },
            { tag: "unknown, Chinese detail", code: "not_regular_file:锁文件是命名管道，无法读取",
              text: "锁文件是命名管道，无法读取。（not_regular_file）" },
            // The whole sentence says what the detail says, and how to go on:
            // no code is shown in front of it.
            { tag: "full sentence", code: "raster_changed:影像已变化，请重新加载",
              text: "影像文件或其附属文件（如 .aux.xml）在导入后被修改，此影像已停止显示，其他图层照常显示。"
                    + "如需重新加载，请在图层面板中删除该影像图层，再重新导入该影像文件。（raster_changed）" }
        ]
    }

    function test_describe(data) {
        compare(ErrorTexts.describe(data.code), data.text)
    }

    function test_baseAndKnown() {
        compare(ErrorTexts.baseCode("invalid_name:detail:more"), "invalid_name")
        compare(ErrorTexts.baseCode("canceled"), "canceled")
        compare(ErrorTexts.baseCode(null), "")
        verify(ErrorTexts.known("raster_changed:x"))
        verify(ErrorTexts.known("export_directory_not_writable"))
        verify(!ErrorTexts.known("no_such_code"))
        verify(!ErrorTexts.known(""))
        compare(ErrorTexts.describeOr("no_such_code:x", "导出失败："), "导出失败：no_such_code:x")
        compare(ErrorTexts.describeOr("canceled", "导出失败："), "操作已取消。（canceled）")
    }

    function test_jobMessage_data() {
        return [
            { tag: "no error", job: { message: "已导入 3 个图层" }, text: "已导入 3 个图层" },
            { tag: "error alone", job: { error: "canceled" }, text: "操作已取消。（canceled）" },
            { tag: "error inside the message", job: { message: "导入失败：canceled", error: "canceled" },
              text: "导入失败：操作已取消。（canceled）" },
            { tag: "message without the code", job: { message: "导入失败", error: "canceled" }, text: "导入失败" },
            { tag: "no job", job: null, text: "" }
        ]
    }

    function test_jobMessage(data) {
        compare(ErrorTexts.jobMessage(data.job), data.text)
    }
}
