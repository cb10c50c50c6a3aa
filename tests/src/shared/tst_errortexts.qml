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
            // A mode the model made up for an attribute selection.
            { tag: "selection mode", code: "invalid_selection_mode",
              text: "选择方式无效：只能是全选（all）、反选（invert）或清除选择（clear）。（invalid_selection_mode）" },
            // A field name after ":" is told inside the sentence, Chinese or
            // not: it is no sentence of the engine's.
            { tag: "field the Shapefile cannot name", code: "export_field_failed:监测站名称",
              text: "字段“监测站名称”无法按原名写入 SHP：DBF 字段名最多 10 个字节（UTF-8 编码下一个汉字占 3 个字节），且不区分大小写，不能与其他字段重名。另存为 SHP 不改动字段名；请改用图层菜单中的“导出矢量文件”并选择 Shapefile 格式，它会缩短字段名并报告新的名称。（export_field_failed）" },
            { tag: "field named in Latin letters", code: "export_field_failed:station_nam",
              text: "字段“station_nam”无法按原名写入 SHP：DBF 字段名最多 10 个字节（UTF-8 编码下一个汉字占 3 个字节），且不区分大小写，不能与其他字段重名。另存为 SHP 不改动字段名；请改用图层菜单中的“导出矢量文件”并选择 Shapefile 格式，它会缩短字段名并报告新的名称。（export_field_failed）" },
            { tag: "field failure without a name", code: "export_field_failed",
              text: "操作未完成。（export_field_failed）" },
            { tag: "number too wide for its column",
              code: "export_record_failed:字段“w”的值 1e+36 超出 DBF 数值字段的宽度（35 位，含 15 位小数），输出已取消",
              text: "字段“w”的值 1e+36 超出 DBF 数值字段的宽度（35 位，含 15 位小数），输出已取消。（export_record_failed）" },
            // File commands: a name too long for the file system, and the
            // link that keeps a folder from being copied or moved across.
            { tag: "rename refused", code: "rename_failed",
              text: "无法重命名：文件系统拒绝了此操作（可能没有权限、条目正被使用或位于只读磁盘），请检查后重试。（rename_failed）" },
            { tag: "new name too long", code: "rename_failed:道路名称很长的说明",
              text: "新名称“道路名称很长的说明”太长：文件系统限制名称的字节数（通常最多 255 个字节，一个汉字占 3 个字节），请改用较短的名称。（rename_failed）" },
            { tag: "link inside a folder", code: "source_unavailable_or_symlink:资料/sub/link",
              text: "“资料/sub/link”是符号链接或已不存在：含有符号链接的文件夹不能复制，也不能移动到其他磁盘，请先删除该链接或换成它所指的文件后重试。（source_unavailable_or_symlink）" },
            { tag: "unknown, Chinese detail", code: "not_regular_file:锁文件是命名管道，无法读取",
              text: "锁文件是命名管道，无法读取。（not_regular_file）" },
            { tag: "workbook of an unknown date system",
              code: "excel_date_system_unknown:工作簿的日期系统标记为 2，既不是 1900 也不是 1904 日期系统，其中的日期无法确定；请在电子表格程序中打开并另存后再导入",
              text: "工作簿的日期系统标记为 2，既不是 1900 也不是 1904 日期系统，其中的日期无法确定；请在电子表格程序中打开并另存后再导入。（excel_date_system_unknown）" },
            // A backup whose name another file took meanwhile, or that is the
            // journal of a database beside it; a folder that takes no file.
            { tag: "backup target taken", code: "project_backup_publish_failed",
              text: "备份未能以所选文件名保存：该位置在备份期间出现了同名文件，或此名称不能使用。原工程未受影响，请换一个文件名后重试。（project_backup_publish_failed）" },
            { tag: "backup named as a journal", code: "project_backup_publish_failed:“/d/p.tessary-journal”是同一文件夹中数据库“/d/p.tessary”的日志文件名，SQLite 打开或保存该数据库时会把它当作残留日志删除；新文件未发布，请换一个文件名",
              text: "备份未能以所选文件名保存：该位置在备份期间出现了同名文件，或此名称不能使用。原工程未受影响，请换一个文件名后重试。“/d/p.tessary-journal”是同一文件夹中数据库“/d/p.tessary”的日志文件名，SQLite 打开或保存该数据库时会把它当作残留日志删除；新文件未发布，请换一个文件名。（project_backup_publish_failed）" },
            { tag: "backup folder takes no file", code: "backup_directory_not_writable",
              text: "备份无法写入所选文件夹（文件夹不存在、只读或没有写入权限），请选择其他文件夹。（backup_directory_not_writable）" },
            // A feature over the loader's limit, by its number when the
            // loader found it, and the road that reads the file.
            { tag: "GeoJSON feature too large", code: "geojson_feature_too_large:63",
              text: "GeoJSON 文件的第 63 个要素过大，超出加载器对单个要素的读取上限（文件本身未必损坏）。"
                    + "请用“坐标转换”将文件另存为 Shapefile，再用“加载 SHP”加载转换结果。（geojson_feature_too_large）" },
            { tag: "GeoJSON feature too large, number unknown", code: "geojson_feature_too_large",
              text: "GeoJSON 文件的一个要素过大，超出加载器对单个要素的读取上限（文件本身未必损坏）。"
                    + "请用“坐标转换”将文件另存为 Shapefile，再用“加载 SHP”加载转换结果。（geojson_feature_too_large）" },
            // A feature of more than a million points, by its number when the
            // loader knows it; an SQL dump tells its line in its own words.
            { tag: "feature over the vertex limit", code: "feature_vertex_limit:1000000:3",
              text: "数据中的第 3 个要素超过 100 万个顶点，超出加载器对单个要素的上限（文件本身未必损坏）。"
                    + "请先在其他 GIS 软件中简化该要素或把它拆成几个要素，再加载。（feature_vertex_limit）" },
            { tag: "feature over the vertex limit, number unknown", code: "feature_vertex_limit:1000000",
              text: "数据中的一个要素超过 100 万个顶点，超出加载器对单个要素的上限（文件本身未必损坏）。"
                    + "请先在其他 GIS 软件中简化该要素或把它拆成几个要素，再加载。（feature_vertex_limit）" },
            { tag: "feature over the vertex limit in an SQL dump", code: "feature_vertex_limit:第 12 行，单要素超过百万顶点",
              text: "第 12 行，单要素超过百万顶点。（feature_vertex_limit）" },
            // Another program wrote to the file while the loader read it.
            { tag: "source changed while loading", code: "source_changed_during_load",
              text: "数据文件在读取期间被其他程序改动，本次加载未完成。请等其他程序改完（保存或关闭该文件）后重试。（source_changed_during_load）" },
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
        verify(ErrorTexts.known("export_field_failed:name"))
        verify(!ErrorTexts.known("export_field_failed"))
        verify(ErrorTexts.known("feature_vertex_limit:1000000:3"))
        // An SQL dump's own sentence: no sentence of the table's.
        verify(!ErrorTexts.known("feature_vertex_limit:第 12 行，单要素超过百万顶点"))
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
            { tag: "save as refused a field", job: { message: "另存失败：export_field_failed:监测站名称",
                                                     error: "export_field_failed:监测站名称" },
              text: "另存失败：字段“监测站名称”无法按原名写入 SHP：DBF 字段名最多 10 个字节（UTF-8 编码下一个汉字占 3 个字节），且不区分大小写，不能与其他字段重名。另存为 SHP 不改动字段名；请改用图层菜单中的“导出矢量文件”并选择 Shapefile 格式，它会缩短字段名并报告新的名称。（export_field_failed）" },
            { tag: "load failed as the source changed",
              job: { message: "加载失败：source_changed_during_load", error: "source_changed_during_load" },
              text: "加载失败：数据文件在读取期间被其他程序改动，本次加载未完成。请等其他程序改完（保存或关闭该文件）后重试。（source_changed_during_load）" },
            { tag: "no job", job: null, text: "" }
        ]
    }

    function test_jobMessage(data) {
        compare(ErrorTexts.jobMessage(data.job), data.text)
    }
}
