.pragma library
.import "../../shared/ErrorTexts.js" as ErrorTexts

// The Chinese messages of the error codes the file commands answer: the
// entry dialogs show them, and the view shows them for any failed command or
// listing without making the dialogs for it.

var messages = {
    "invalid_tag": "标签名称最多 120 个字符，不能包含空格或特殊分隔符。",
    "too_many_tags": "一次最多选择 256 个标签。",
    "not_found": "目标文件或文件夹已不存在，请重新选择。",
    "revision_conflict": "条目已更新，请重新打开后操作。",
    "edit_conflict": "正在编辑的内容已被其他操作修改，当前输入已保留，请核对后保存。",
    "invalid_edit_state": "未能读取编辑对象，请重新打开后重试。",
    "directory_not_found": "目标文件夹不存在或无法访问，请重新选择。",
    "invalid_path": "路径无效，请选择一个完整的文件夹路径。",
    "invalid_destination": "无法使用此位置：不能选条目自身或其子文件夹，移动时也不能选原文件夹。",
    "project_files_read_only": "工程附件在此页为只读，请从地图或属性表打开要素文件后编辑。",
    "catalog_folder_read_only": "此目录用于浏览工程文件；独立文件请导入“独立文件”目录。",
    "cannot_modify_catalog_root": "不能修改目录入口本身，请选择其中的文件或子文件夹。",
    "catalog_project_missing": "工程目录已不可用，请返回文件库刷新。",
    "catalog_location_invalid": "文件库位置无效，请返回文件库。",
    "outside_entity_directory": "请选择当前要素文件夹内的位置。",
    "cannot_modify_entity_root": "不能移动要素文件夹本身，请选择其中的文件或子文件夹。",
    "destination_full": "目标位置空间不足（磁盘已满或超出配额），请清理空间或选择其他位置后重试。",
    "directory_not_writable": "此位置不能写入（没有写入权限、文件夹无法读取或位于只读磁盘），请检查权限或选择其他位置。",
    "source_not_removed": "已完整复制到目标位置，但原位置的部分内容未能删除（没有权限或正被使用），请检查后手动删除。"
}

function quoted(names) {
    return names.map(function (name) { return "“" + name + "”" }).join("、")
}

// "<reason>:<path>" of an entry whose name the target disk does not take,
// told for a copy ("复制") or a move ("移动"); "" for another detail.
function refusedName(detail, action, kept) {
    const colon = detail.indexOf(":")
    const path = detail.slice(colon + 1)
    const reasons = {
        "name_refused": "目标磁盘不接受该名称（例如 FAT、exFAT 格式的磁盘，名称中不能有 : ? * 等字符）",
        "name_too_long": "名称超出目标磁盘允许的长度"
    }
    const reason = detail.slice(0, colon)
    if (colon < 0 || path.length === 0 || !reasons.hasOwnProperty(reason))
        return ""
    return "“" + path + "”未能" + action + "：" + reasons[reason] + "。已复制的部分已撤回，" + kept
        + "；请先在原位置重命名该条目，或选择其他磁盘。"
}

// Codes whose detail after ":" names entries, by their paths from the
// copied or moved entry's own name on: the sentence tells them.
var entrySentences = {
    "copy_failed": function (detail) { return refusedName(detail, "复制", "原位置未改动") },
    "move_failed": function (detail) { return refusedName(detail, "移动", "原位置的内容保持完整") },
    // A copy or move whose every free name another program took first: the
    // user chose no name, and is not asked to choose another.
    "name_conflict": function (name) {
        return "目标文件夹中“" + name + "”的可用名称接连被其他程序占用，多次尝试后仍未能复制或移动；"
            + "条目仍在原位置，请稍后重试或选择其他目标文件夹。"
    },
    // "<count>:<paths, one to a line>": what stayed where a move came from.
    "source_not_removed": function (detail) {
        const colon = detail.indexOf(":")
        const count = colon < 0 ? NaN : Number(detail.slice(0, colon))
        if (!(count > 0))
            return ""
        const names = detail.slice(colon + 1).split("\n")
        return "已完整复制到目标位置，但原位置留下了 " + count + " 项：" + quoted(names)
            + (count > names.length ? " 等" : "") + "。复制期间新建或改动的内容只在原位置，"
            + "其余是没有权限删除或正被使用的条目，请核对后手动处理。"
    }
}

// The sentence of a code whose detail names entries, or "".
function entrySentence(code) {
    const base = ErrorTexts.baseCode(code)
    if (!entrySentences.hasOwnProperty(base) || code.length <= base.length + 1)
        return ""
    const sentence = entrySentences[base](code.slice(base.length + 1))
    return sentence.length > 0 ? sentence + "（" + base + "）" : ""
}

// One failed item of a command over several entries: its name and, for a
// code that has a sentence (an unkeepable name, say), that sentence; else
// the bare code.
function itemFailure(name, code) {
    const text = String(code)
    if (messages.hasOwnProperty(text) || entrySentence(text).length > 0 || nameSentences.hasOwnProperty(ErrorTexts.baseCode(text))
            || ErrorTexts.known(text))
        return name + "：" + describe(text)
    return name + "（" + text + "）"
}

// File and folder names have rules beyond those of every other name: the
// sentence names them, followed by the code as the shared table does.
var nameSentences = {
    "invalid_name": "名称无效：不能为空，不能包含控制字符、路径分隔符或系统保留的字符与名称。"
}

function describe(value) {
    const code = String(value)
    if (messages.hasOwnProperty(code))
        return messages[code]
    const entries = entrySentence(code)
    if (entries.length > 0)
        return entries
    const base = ErrorTexts.baseCode(code)
    if (nameSentences.hasOwnProperty(base))
        return nameSentences[base] + "（" + code + "）"
    return ErrorTexts.describeOr(code, "操作未完成：")
}
